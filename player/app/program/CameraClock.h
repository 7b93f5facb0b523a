#pragma once
// The camera's clock of the file being played, as the go-to-time dialog needs
// it: which wall times of the camera the file holds, and where each is. A
// recording stamps every record with the camera's time (milliseconds since
// 1970 on the camera's own clock, local wall time); a container may carry a
// creation time. The engine knows these as it reads the file; the panel asks
// the engine for this interface and answers times of day with it.
#include <cstdint>
#include <optional>

class ICameraClock {
 public:
  virtual ~ICameraClock() = default;
  // The camera's times of the first and the last picture; nullopt when the
  // file carries no camera time.
  struct Span {
    int64_t firstMs = 0;
    int64_t lastMs = 0;
  };
  virtual std::optional<Span> GetSpan() = 0;
  // The position (ms from the start) of the picture the camera took at
  // cameraMs; nullopt when the file holds no picture then (a gap).
  virtual std::optional<int64_t> PositionOf(int64_t cameraMs) = 0;
};
