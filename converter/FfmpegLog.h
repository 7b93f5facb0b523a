#pragma once
// FFmpeg talks on standard error by default: encoder statistics at the end of
// every file ("[aac @ 0x...] Qavg: ..."), notes on streams. Those mean nothing
// to the person converting; warnings and errors may.
namespace conv {

// From now on FFmpeg prints only warnings and errors on standard error; with
// the debug trace on, all it says at its usual level goes to the trace
// instead. Call once, before any conversion starts.
void RouteFfmpegLog();

}  // namespace conv
