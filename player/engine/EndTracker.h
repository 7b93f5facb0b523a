#pragma once
// The end of playback: posted once both decoding threads have played
// everything of the current seek generation, and never after a seek has been
// asked for until that seek has been carried out and played to the end in
// turn. One lock; the post is made under it, so a seek asked for on the owner
// thread cannot slip in between the check and the post.
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/Lock.h"

namespace engine {

class EndTracker {
 public:
  enum class Part { Video, Sound };

  explicit EndTracker(std::function<void()> post) : m_post(std::move(post)) {}

  // A source opens, or a seek has been carried out: generation nGeneration
  // plays from here. Also after a seek that could not be carried out: the end
  // of what plays is posted as before.
  void Arm(uint32_t nGeneration, bool bHasSound) {
    platform::Guard g(m_cs);
    if (!m_bKnown || nGeneration != m_nGeneration) {
      m_bKnown = true;
      m_nGeneration = nGeneration;
      m_bVideoDone = false;
      m_bSoundDone = !bHasSound;
      m_bPosted = false;
    }
    m_bHeld = false;
    PostIfDoneLocked();
  }
  // A seek has been asked for: nothing is posted until it is carried out.
  void Hold() {
    platform::Guard g(m_cs);
    m_bHeld = true;
  }
  // One decoding thread has played everything of generation nGeneration.
  void Done(Part part, uint32_t nGeneration) {
    platform::Guard g(m_cs);
    if (!m_bKnown || nGeneration != m_nGeneration) return;
    (part == Part::Video ? m_bVideoDone : m_bSoundDone) = true;
    PostIfDoneLocked();
  }
  // The end has been posted and no seek has been asked for since.
  bool Ended() const {
    platform::Guard g(m_cs);
    return m_bPosted && !m_bHeld;
  }
  void Reset() {
    platform::Guard g(m_cs);
    m_bKnown = false;
    m_bHeld = false;
    m_bPosted = false;
  }

 private:
  void PostIfDoneLocked() {
    if (m_bHeld || m_bPosted || !m_bVideoDone || !m_bSoundDone) return;
    m_bPosted = true;
    if (m_post) m_post();
  }

  mutable platform::CriticalSection m_cs;
  const std::function<void()> m_post;
  bool m_bKnown = false;  // armed since the last Reset
  uint32_t m_nGeneration = 0;
  bool m_bHeld = false;
  bool m_bVideoDone = false;
  bool m_bSoundDone = false;
  bool m_bPosted = false;
};

}  // namespace engine
