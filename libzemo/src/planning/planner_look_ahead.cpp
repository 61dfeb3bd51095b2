// The look-ahead over the waiting moves and the corners between them, replanned as limits change.
#include "planning/planner.h"

#include <algorithm>

#include "planning/blend.h"
#include "planning/look_ahead.h"
#include "planning/planner_internal.h"

namespace zemo {
namespace planning {

namespace {

// Share of the joint acceleration limit a look-ahead tool move gives to its path's tangent.
constexpr double kJointBendShare = 0.9;

}  // namespace

void Planner::planOverlap(std::size_t index) {
  if (index == 0 || index >= queue_.size()) return;
  Move& b = *queue_[index];
  if (b.exec.state.started()) return;
  b.plan.overlap_cycles = 0;
  const Move& a = *queue_[index - 1];
  if (a.speed || b.speed || !a.geometry.path || !b.geometry.path || a.exec.state.braking() ||
      a.exec.state.paused() || b.exec.state.paused())
    return;
  // The overlap starts in the future and after a's own overlap with its predecessor.
  const double ta0 =
      a.exec.state.started() ? a.exec.profile_time + cycle_ : (a.plan.overlap_cycles + 1) * cycle_;
  b.plan.overlap_cycles =
      overlapCycles(a, a.exec.state.started() ? a.exec.profile : a.plan.profile, ta0, b,
                    b.plan.profile, tightest(effectiveLimits(a), effectiveLimits(b)), cycle_);
}

WindowMove Planner::windowMove(Move& m) const {
  WindowMove w;
  w.move = &m;
  w.plain = m.request.duration > 0.0 || m.geometry.path->length() <= 0.0;
  // Only the ramps run together with a neighbour (checked on the sum): the rest of a move
  // takes its full jerk. A tool move entering at speed leaves part of the joint acceleration
  // to the bending of its joint path (d2q/ds2 s'^2, not in its rates).
  AxisLimits own = effectiveLimits(m);
  if (m.geometry.path->cartesian()) own.ja *= kJointBendShare;
  w.lim = w.plain ? pathMotionLimits(m) : pathLimits(m.geometry.rates, own);
  w.corner_limits = effectiveLimits(m);
  return w;
}

void Planner::findCorners() {
  // Done here, in the caller's thread, the window that slides on as a move starts finds its new
  // corner known: the pop of that cycle only replans the window's profiles.
  for (std::size_t i = 1; i < queue_.size(); ++i) {
    Move& a = *queue_[i - 1];
    Move& b = *queue_[i];
    if (a.exec.state.started() || b.exec.state.started() || a.speed || b.speed ||
        !a.geometry.path || !b.geometry.path)
      continue;
    if (b.corner.from == a.serial && b.corner.generation == generation_) continue;
    WindowMove wa = windowMove(a);
    const WindowMove wb = windowMove(b);
    wa.corner_limits = tightest(wa.corner_limits, wb.corner_limits);
    if (cacheCorner(wa, wb, cycle_, generation_)) ++corners_found_;
  }
}

std::size_t Planner::firstWaiting() const {
  std::size_t first = 0;
  while (first < queue_.size() && queue_[first]->exec.state.started()) ++first;
  return first;
}

void Planner::releaseLostRamp(std::size_t first) {
  // A running move whose ramp into the next corner lost its partner (dropped, replanned) brakes
  // within its own limits instead.
  if (first == 0) return;
  Move& a = *queue_[first - 1];
  if (a.plan.ramp_out_cycles > 0 && !a.exec.replanned &&
      (first >= queue_.size() || queue_[first]->plan.ramp_in_cycles != a.plan.ramp_out_cycles ||
       queue_[first]->exec.state.paused()))
    replanActive(a);
}

void Planner::planFrontCorner() {
  const std::size_t first = firstWaiting();
  releaseLostRamp(first);
  if (first < queue_.size() && queue_[first]->plan.ramp_in_cycles == 0) planOverlap(first);
}

void Planner::planOverlaps(bool every_corner) {
  ++events_;
  const std::size_t first = firstWaiting();
  releaseLostRamp(first);
  if (first >= queue_.size()) return;
  // The corner into the first waiting move stays as planned while the move before it runs on
  // its plan.
  double v_in = 0.0;
  int cycles_in = 0;
  if (first > 0) {
    const Move& a = *queue_[first - 1];
    const Move& b = *queue_[first];
    if (!a.exec.replanned && !a.exec.state.braking() && !a.exec.state.paused() &&
        a.plan.ramp_out_cycles > 0 && b.plan.ramp_in_cycles == a.plan.ramp_out_cycles) {
      v_in = b.plan.corner_in_v;
      cycles_in = b.plan.ramp_in_cycles;
    }
  }
  std::vector<WindowMove>& window = window_.window;
  window.clear();
  std::size_t end = first;
  for (; end < queue_.size() && static_cast<int>(window.size()) < std::max(look_ahead_, 2); ++end) {
    Move& m = *queue_[end];
    if (m.speed || !m.geometry.path || m.exec.state.paused()) break;
    const WindowMove w = windowMove(m);
    if (!window.empty())
      window.back().corner_limits = tightest(window.back().corner_limits, w.corner_limits);
    window.push_back(w);
  }
  // A first move that cannot be replanned behind its fixed corner keeps its plan; so does the
  // corner after it.
  std::size_t kept = 0;
  while (kept < window.size()) {
    if (planWindow(window.data() + kept, window.size() - kept, window_, v_in, cycles_in, cycle_,
                   generation_, corners_found_))
      break;
    v_in = window[kept].move->plan.corner_out_v;
    cycles_in = window[kept].move->plan.ramp_out_cycles;
    ++kept;
  }
  // Moves past the window start and end at rest until it reaches them.
  for (std::size_t i = end; i < queue_.size(); ++i) {
    Move& m = *queue_[i];
    if (m.exec.state.started() || (m.plan.ramp_in_cycles == 0 && m.plan.ramp_out_cycles == 0))
      continue;
    m.plan.ramp_in_cycles = m.plan.ramp_out_cycles = 0;
    m.plan.corner_in_v = m.plan.corner_out_v = 0.0;
    planMove(m);
  }
  const std::size_t last = every_corner ? queue_.size() : std::min(queue_.size(), end + 1);
  for (std::size_t i = first; i < last; ++i) {
    Move& b = *queue_[i];
    if (b.plan.ramp_in_cycles > 0)
      b.plan.overlap_cycles = b.plan.ramp_in_cycles;
    else
      planOverlap(i);
  }
}

void Planner::setLimits(const AxisLimits& limits) {
  limits_ = limits;
  ++generation_;
  ++limit_changes_;
  for (auto& m : queue_) {
    if (m->exec.state.started())
      replanActive(*m);
    else
      planMove(*m);
  }
  planOverlaps(true);
  findCorners();
}

void Planner::setRatio(double vel_ratio, double acc_ratio) {
  vel_ratio_ = vel_ratio;
  acc_ratio_ = acc_ratio;
  // The ratio scales the limits: the same replanning.
  setLimits(AxisLimits(limits_));
}

}  // namespace planning
}  // namespace zemo
