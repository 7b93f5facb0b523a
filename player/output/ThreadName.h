#pragma once
// Names the calling thread (at most 15 characters), as tools that list a
// process's threads show it (top -H, the debugger, the play bench's wake-ups
// by thread). Best effort.
#include <pthread.h>

namespace output {

inline void NameThisThread(const char* pszName) { (void)pthread_setname_np(pthread_self(), pszName); }

}  // namespace output
