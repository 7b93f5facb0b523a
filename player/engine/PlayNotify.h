#pragma once
// How the playback engine tells its owner (the player's main panel) what
// happened. The engine calls these from its own threads; an implementation must
// only queue the notification to the owner's thread and return at once, never
// call back into the engine from inside the call.
#include <cstdint>

namespace engine {

// Command posted when everything has been played (the panel answers with Stop);
// its lParam is the sending engine's CPlayEngine::Id(), so that an end still
// queued from an engine the panel has since replaced is told apart.
inline constexpr unsigned kCmdPlaybackEnded = 65;
// Message posted when the reading thread returns (WM_USER + 1000); nobody needs to act on it.
inline constexpr unsigned kMsgReaderDone = 0x0400 + 1000;

}  // namespace engine

class IPlayNotify {
 public:
  virtual ~IPlayNotify() = default;
  // A command, as a control posts one to its parent (wParam = nCommand; lParam
  // 0, or the engine's Id() with kCmdPlaybackEnded).
  virtual void PostCommand(unsigned nCommand, intptr_t lParam) = 0;
  // Any other message with its two parameters.
  virtual void PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) = 0;
};
