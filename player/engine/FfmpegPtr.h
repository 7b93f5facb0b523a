#pragma once
// Owning handles for the FFmpeg objects the engine passes between its threads.
// Whoever holds the handle last frees the object; nothing is freed twice.
#include "platform/FfmpegPtr.h"

namespace engine {

using PacketPtr = ffmpeg::PacketPtr;
using FramePtr = ffmpeg::FramePtr;
using CodecContextPtr = ffmpeg::CodecContextPtr;
using FormatContextPtr = ffmpeg::InputFormatPtr;
using SwrPtr = ffmpeg::SwrPtr;
using SwsPtr = ffmpeg::SwsPtr;

}  // namespace engine
