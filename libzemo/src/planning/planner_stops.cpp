// Stops, pauses and resumes of the running moves.
#include "planning/planner.h"

#include <algorithm>

#include "planning/online_generator.h"
#include "planning/planner_internal.h"

namespace zemo {
namespace planning {

void Planner::brake(Move& m, bool emergency, bool pause) {
  ++events_;
  const MotionState st = pathState(m);
  MotionLimits lim = m.speed ? speedLimits(m) : pathMotionLimits(m, emergency);
  if (m.speed && emergency) lim = pathLimits(m.geometry.rates, limits_);
  if (!m.speed && st.p + stoppingDistance(st, lim) >= m.geometry.path->length()) {
    // Braking would not stop before the end anyway: the move simply finishes.
    return;
  }
  planToVelocity(st, 0.0, lim, m.exec.profile);
  m.exec.profile_time = 0.0;
  m.exec.state.brake(pause);
  m.exec.replanned = true;
}

void Planner::stop(StopKind kind) {
  stopMoves(kind);
  // The move waiting behind a stopped one starts from rest.
  planOverlaps();
}

bool Planner::atSpeedCorner() const {
  if (queue_.size() < 2 || !queue_[1]->exec.state.started()) return false;
  const Move& a = *queue_[0];
  const Move& b = *queue_[1];
  return b.plan.ramp_in_cycles > 0 && a.plan.ramp_out_cycles == b.plan.ramp_in_cycles &&
         !a.exec.replanned;
}

void Planner::applyDeferred(Move& m) {
  if (m.exec.deferred_stop) {
    const StopKind kind = *m.exec.deferred_stop;
    m.exec.deferred_stop.reset();
    m.exec.replan_pending = false;
    stop(kind);
  } else if (m.exec.replan_pending) {
    m.exec.replan_pending = false;
    replanActive(m);
    planOverlaps();
  }
}

void Planner::stopMoves(StopKind kind) {
  if (queue_.empty()) return;
  if (atSpeedCorner()) {
    // Either ramp alone may exceed the limits that their sum keeps: the next move is stopped
    // when its ramp ends (at most the corner's ramp time later); the queue after it goes now.
    Move& next = *queue_[1];
    if (kind == StopKind::Resume) {
      if (next.exec.deferred_stop == StopKind::Pause) next.exec.deferred_stop.reset();
      return;
    }
    if (kind != StopKind::Pause) retire(2);
    if (!next.exec.deferred_stop || *next.exec.deferred_stop < kind) next.exec.deferred_stop = kind;
    return;
  }
  Move& m = *queue_.front();
  // In the middle of a blend the ending move runs out its braking; the next one is stopped.
  Move* next = queue_.size() > 1 && queue_[1]->exec.state.started() ? queue_[1].get() : nullptr;
  if (next) {
    switch (kind) {
      case StopKind::Pause:
        if (!next->exec.state.braking()) {
          brake(*next, false, true);
        }
        return;
      case StopKind::Resume:
        if (next->exec.state.paused() || next->exec.state.pausing()) {
          next->exec.state.resume();
          replanActive(*next);
        }
        return;
      case StopKind::Stop:
      case StopKind::Emergency:
        retire(2);
        next->exec.state.dropPause();
        if (!next->exec.state.braking()) brake(*next, kind == StopKind::Emergency);
        return;
    }
  }
  switch (kind) {
    case StopKind::Pause:
      if (!m.exec.state.started()) {
        m.exec.state.hold();
      } else if (!m.exec.state.braking()) {
        brake(m, false, true);
      }
      return;
    case StopKind::Resume:
      if (m.exec.state.paused() || m.exec.state.pausing()) {
        m.exec.state.resume();
        if (m.exec.state.started()) replanActive(m);
      }
      return;
    case StopKind::Stop:
    case StopKind::Emergency:
      retire(1);
      if (!m.exec.state.started() || !m.geometry.path) {
        retire(0);
        return;
      }
      m.exec.state.dropPause();
      if (!m.exec.state.braking()) brake(m, kind == StopKind::Emergency);
      return;
  }
}

}  // namespace planning
}  // namespace zemo
