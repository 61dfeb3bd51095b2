// A mutex whose holder inherits the priority of the threads waiting for it.
//
// A controller runs its cycle at a real-time priority and shares a lock with threads of normal
// priority. With a plain mutex, a normal thread preempted while it holds the lock keeps the
// cycle waiting until the scheduler lets it run again (milliseconds on a busy machine). With
// priority inheritance the holder runs at the waiter's priority until it lets go, so the wait is
// bounded by the holder's own work inside the lock. Where the system offers no inheritance the
// mutex behaves as a plain one.
#pragma once

#include <pthread.h>

namespace zemo {
namespace utility {

class PriorityInheritanceMutex {
 public:
  PriorityInheritanceMutex() noexcept {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    inherits_ = pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) == 0 &&
                pthread_mutex_init(&mutex_, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    if (!inherits_) pthread_mutex_init(&mutex_, nullptr);
  }
  ~PriorityInheritanceMutex() { pthread_mutex_destroy(&mutex_); }
  PriorityInheritanceMutex(const PriorityInheritanceMutex&) = delete;
  PriorityInheritanceMutex& operator=(const PriorityInheritanceMutex&) = delete;

  void lock() noexcept { pthread_mutex_lock(&mutex_); }
  bool try_lock() noexcept { return pthread_mutex_trylock(&mutex_) == 0; }
  void unlock() noexcept { pthread_mutex_unlock(&mutex_); }

  // Whether the holder inherits waiters' priority (false: a plain mutex).
  bool inherits() const noexcept { return inherits_; }

 private:
  pthread_mutex_t mutex_;
  bool inherits_ = false;
};

}  // namespace utility
}  // namespace zemo
