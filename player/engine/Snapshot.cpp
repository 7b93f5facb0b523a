// Snapshots: the picture shown now, as a JPEG file.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/File.h"
#include "player/engine/PlayEngine.h"
#include "player/engine/Demuxer.h"
#include "player/engine/SnapshotHolder.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace {
constexpr int kJpegQuality = 80;

struct TjFree {
  void operator()(void* h) const { tjDestroy(h); }
};
}  // namespace

bool CPlayEngine::Snapshot(const std::string& strPath) {
  if (strPath.empty()) return false;
  return m_snapshot.Write(strPath, m_nPictureWidth, m_nPictureHeight, m_llCameraStartMs);
}

namespace engine {
namespace {

void Put16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(static_cast<uint8_t>(x & 0xff));
  v.push_back(static_cast<uint8_t>((x >> 8) & 0xff));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xffff);
  Put16(v, x >> 16);
}
// One IFD entry, little-endian: tag, type, count, value or offset.
void Entry(std::vector<uint8_t>& v, unsigned tag, unsigned type, uint32_t count, uint32_t value) {
  Put16(v, tag);
  Put16(v, type);
  Put32(v, count);
  Put32(v, value);
}

}  // namespace

std::vector<uint8_t> ExifTakenAt(int64_t llCameraMs) {
  // Cameras set their clocks from the network; one that counts from its own
  // start (a few hours after 1970) dates nothing.
  constexpr int64_t kYear2000Ms = 946'684'800'000;
  constexpr int64_t kYear2100Ms = 4'102'444'800'000;
  if (llCameraMs < kYear2000Ms || llCameraMs >= kYear2100Ms) return {};
  const time_t secs = static_cast<time_t>(llCameraMs / 1000);
  std::tm t{};
  if (::gmtime_r(&secs, &t) == nullptr) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  // TIFF header, the first IFD pointing at the Exif IFD, which holds
  // DateTimeOriginal (19 characters and the terminating zero).
  constexpr uint32_t kFirstIfd = 8;
  constexpr uint32_t kExifIfd = kFirstIfd + 2 + 12 + 4;
  constexpr uint32_t kText = kExifIfd + 2 + 12 + 4;
  std::vector<uint8_t> tiff = {'I', 'I', 0x2a, 0x00};
  Put32(tiff, kFirstIfd);
  Put16(tiff, 1);
  Entry(tiff, 0x8769, 4, 1, kExifIfd);  // ExifIFDPointer, LONG
  Put32(tiff, 0);
  Put16(tiff, 1);
  Entry(tiff, 0x9003, 2, 20, kText);  // DateTimeOriginal, ASCII
  Put32(tiff, 0);
  tiff.insert(tiff.end(), text, text + 19);
  tiff.push_back(0);
  std::vector<uint8_t> app1 = {0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  const size_t nLen = app1.size() - 2;  // the length counts itself, not the marker
  app1[2] = static_cast<uint8_t>(nLen >> 8);
  app1[3] = static_cast<uint8_t>(nLen & 0xff);
  return app1;
}

std::vector<uint8_t> WithExif(const uint8_t* pJpeg, size_t nLen, const std::vector<uint8_t>& exif) {
  std::vector<uint8_t> out;
  if (exif.empty() || nLen < 2 || pJpeg[0] != 0xff || pJpeg[1] != 0xd8) return std::vector<uint8_t>(pJpeg, pJpeg + nLen);
  out.reserve(nLen + exif.size());
  out.insert(out.end(), pJpeg, pJpeg + 2);
  out.insert(out.end(), exif.begin(), exif.end());
  out.insert(out.end(), pJpeg + 2, pJpeg + nLen);
  return out;
}

void SnapshotHolder::Keep(const AVFrame* pFrame, int64_t llTimeMs) {
  platform::Guard g(m_cs);
  if (!m_pFrame) m_pFrame.reset(av_frame_alloc());
  if (!m_pFrame) return;
  av_frame_unref(m_pFrame.get());
  if (av_frame_ref(m_pFrame.get(), pFrame) < 0) m_pFrame.reset();
  m_llTimeMs = llTimeMs;
}

void SnapshotHolder::Clear() {
  platform::Guard g(m_cs);
  m_pFrame.reset();
}

bool SnapshotHolder::Write(const std::string& strPath, int nMaxWidth, int nMaxHeight, int64_t llCameraStartMs) {
  std::vector<uint8_t> out;
  int nLen = 0;
  int64_t llTimeMs = 0;
  {
    platform::Guard g(m_cs);  // the video thread cannot replace the picture meanwhile
    if (!m_pFrame) return false;
    llTimeMs = m_llTimeMs;
    // The picture's own size where it is smaller than the size announced for
    // the source (a coded size above the visible one, a header that claims
    // more): the conversion never reads beyond its planes.
    const int w = std::min(nMaxWidth, m_pFrame->width);
    const int h = std::min(nMaxHeight, m_pFrame->height);
    if (w <= 0 || h <= 0) return false;
    const size_t nCapacity = static_cast<size_t>(w) * static_cast<size_t>(h) * 5;
    try {
      out.resize(nCapacity);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (CPlayEngine::FrameToJpeg(out.data(), static_cast<int>(std::min<size_t>(nCapacity, INT32_MAX)), &nLen,
                                 m_pFrame.get(), w, h) != 0) {
      return false;
    }
  }
  const std::vector<uint8_t> file =
      WithExif(out.data(), static_cast<size_t>(nLen),
               llCameraStartMs == kNoCameraTime ? std::vector<uint8_t>{} : ExifTakenAt(llCameraStartMs + llTimeMs));
  platform::File f;
  if (!f.Open(strPath, platform::File::kWrite | platform::File::kCreate)) return false;
  return f.Write(file.data(), file.size()) == file.size();
}

}  // namespace engine

int CPlayEngine::FrameToJpeg(uint8_t* pOut, int nCapacity, int* pnLen, const AVFrame* pFrame, int nWidth,
                             int nHeight) {
  if (pFrame == nullptr || pOut == nullptr || pnLen == nullptr || nWidth <= 0 || nHeight <= 0 || nCapacity <= 0) {
    return -1;
  }
  if (nWidth > pFrame->width || nHeight > pFrame->height) return -1;
  const int nSize = av_image_get_buffer_size(AV_PIX_FMT_RGB24, nWidth, nHeight, 1);
  if (nSize < 0) return -1;
  std::unique_ptr<uint8_t, decltype(&av_free)> rgb(static_cast<uint8_t*>(av_malloc(static_cast<size_t>(nSize))),
                                                   &av_free);
  if (!rgb) return -1;
  // The scaler reads the picture in its own layout and writes red, green, blue,
  // the order the compressor is told to read.
  ffmpeg::SwsPtr sws(sws_getCachedContext(nullptr, nWidth, nHeight, static_cast<AVPixelFormat>(pFrame->format), nWidth,
                                          nHeight, AV_PIX_FMT_RGB24, SWS_X, nullptr, nullptr, nullptr));
  ffmpeg::FramePtr dst(av_frame_alloc());
  if (!sws || !dst) return -1;
  av_image_fill_arrays(dst->data, dst->linesize, rgb.get(), AV_PIX_FMT_RGB24, nWidth, nHeight, 1);
  sws_scale(sws.get(), pFrame->data, pFrame->linesize, 0, nHeight, dst->data, dst->linesize);
  return EncodeJpeg(pOut, nCapacity, pnLen, rgb.get(), nWidth, nHeight) == 0 ? 0 : -1;
}

int CPlayEngine::EncodeJpeg(uint8_t* pOut, int nCapacity, int* pnLen, const uint8_t* pRgb, int nWidth, int nHeight) {
  if (nCapacity <= 0 || pnLen == nullptr || pOut == nullptr || pRgb == nullptr) return -1;
  std::unique_ptr<void, TjFree> tj(tjInitCompress());
  if (!tj) return -1;
  const unsigned long nBufSize = tjBufSize(nWidth, nHeight, TJSAMP_444);
  std::unique_ptr<unsigned char, decltype(&tjFree)> buf(tjAlloc(static_cast<int>(nBufSize)), &tjFree);
  if (!buf) return -1;
  unsigned char* pJpeg = buf.get();
  unsigned long nJpegSize = nBufSize;
  const int r = tjCompress2(tj.get(), pRgb, nWidth, nWidth * 3, nHeight, TJPF_RGB, &pJpeg, &nJpegSize, TJSAMP_444,
                            kJpegQuality, TJFLAG_NOREALLOC);
  if (r != 0 || nJpegSize > static_cast<unsigned long>(nCapacity)) return -1;
  std::copy_n(pJpeg, nJpegSize, pOut);
  *pnLen = static_cast<int>(nJpegSize);
  return 0;
}
