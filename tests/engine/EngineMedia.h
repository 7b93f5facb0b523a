#pragma once
// Short media for the engine suites, made once and shared between test
// processes: camera recordings from the synthetic writer, containers from the
// ffmpeg command line.
#include <string>

#include "tools/synth/SynthMedia.h"

namespace enginetest {

// A recording of the given content, kept under its name.
std::string Recording(const std::string& name, const synth::SyntheticOptions& options);
// A recording of another file's content (RecordingFromInput), kept under its name.
std::string RecordingOf(const std::string& name, const synth::InputOptions& options);
// A recording of the given content, and in *video the path of a copy of its
// video as an elementary stream (to decode with FFmpeg: what must be shown).
std::string RecordingWithVideo(const std::string& name, synth::SyntheticOptions options, std::string* video);
// A short recording with the usual test defaults changed by the caller.
synth::SyntheticOptions SmallRecording(double seconds = 2.0);

// A container made by `ffmpeg <args> FILE`, kept under its name (with extension).
std::string Container(const std::string& name, const std::string& ffmpegArgs);

// The usual sources.
std::string RecordingMuLaw();     // H.264 + G.711 mu-law, 2 s, key frame every second
std::string RecordingFiveSeconds();  // the same, 5 s: room for seeks, pauses and speeds
std::string RecordingSilent();    // H.264 without sound, 2 s
std::string Mp4WithSound();       // H.264 + AAC, 2 s, key frame every second
std::string Mp4WithoutSound();    // H.264 only
// A container long enough that its reading thread is still at work when a
// seek comes (it ends at the end of the file, and seeks end with it).
std::string LongMp4(const std::string& name, int seconds, int gop);

// A recording whose clock jumps forward by jumpMs at atMs after its start (a
// camera that paused): every record from there on is stamped jumpMs later.
std::string RecordingWithJump(const std::string& name, const synth::SyntheticOptions& options, int64_t atMs,
                              int64_t jumpMs);

// A copy of a recording whose header claims another picture size.
std::string WithHeaderSize(const std::string& name, const std::string& source, int width, int height);

std::string MediaDir();
std::string TempDir();  // a fresh folder for this process's outputs

}  // namespace enginetest
