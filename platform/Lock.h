#pragma once
// A re-entrant lock: several owners in the engines take their own lock again.
#include <mutex>

namespace platform {

class CriticalSection {
 public:
  void Enter() { m_mutex.lock(); }
  bool TryEnter() { return m_mutex.try_lock(); }
  void Leave() { m_mutex.unlock(); }
  // BasicLockable, so std::lock_guard and std::scoped_lock work too.
  void lock() { Enter(); }
  bool try_lock() { return TryEnter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex m_mutex;
};

using Guard = std::lock_guard<CriticalSection>;

}  // namespace platform
