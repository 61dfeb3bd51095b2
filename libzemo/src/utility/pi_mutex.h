// A mutex whose holder inherits the priority of the threads waiting for it, and a priority boost
// for the short sections other threads hold it in.
//
// A controller runs its cycle at a real-time priority and shares a lock with threads of normal
// priority. With a plain mutex, a normal thread preempted while it holds the lock keeps the
// cycle waiting until the scheduler lets it run again (milliseconds on a busy machine). With
// priority inheritance the holder runs at the waiter's priority until it lets go, so the wait is
// bounded by the holder's own work inside the lock. Where the system offers no inheritance the
// mutex behaves as a plain one.
#pragma once

#include <pthread.h>
#include <sched.h>
#include <sys/types.h>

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

// Runs the calling thread, while it lives, at least at the real-time priority of another thread
// (by its kernel id; 0 or a thread of normal priority: nothing changes). For short sections of
// bounded work under a lock that thread takes: inheritance lifts a holder only once that thread
// waits, and by then a holder that the scheduler preempted inside the section (a thread of normal
// priority on a busy machine) keeps it waiting until it is running again; a holder at its
// priority is not preempted there. Where the system refuses the priority nothing changes.
class PriorityBoost {
 public:
  explicit PriorityBoost(pid_t thread) noexcept {
    sched_param theirs{};
    const int policy = thread > 0 ? sched_getscheduler(thread) : -1;
    if ((policy != SCHED_FIFO && policy != SCHED_RR) || sched_getparam(thread, &theirs) != 0)
      return;
    if (pthread_getschedparam(pthread_self(), &policy_, &own_) != 0) return;
    const bool realtime = policy_ == SCHED_FIFO || policy_ == SCHED_RR;
    if (realtime && own_.sched_priority >= theirs.sched_priority) return;
    raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &theirs) == 0;
  }
  ~PriorityBoost() {
    if (raised_) pthread_setschedparam(pthread_self(), policy_, &own_);
  }
  PriorityBoost(const PriorityBoost&) = delete;
  PriorityBoost& operator=(const PriorityBoost&) = delete;

  bool raised() const noexcept { return raised_; }

 private:
  int policy_ = SCHED_OTHER;
  sched_param own_{};
  bool raised_ = false;
};

}  // namespace utility
}  // namespace zemo
