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

int Planner::overlapWith(const Move& a, const Move& b) const {
  if (a.speed || b.speed || !a.geometry.path || !b.geometry.path || a.exec.state.braking() ||
      a.exec.state.paused() || b.exec.state.paused())
    return 0;
  // The overlap starts in the future and after a's own overlap with its predecessor.
  const double ta0 =
      a.exec.state.started() ? a.exec.profile_time + cycle_ : (a.plan.overlap_cycles + 1) * cycle_;
  return overlapCycles(a, a.exec.state.started() ? a.exec.profile : a.plan.profile, ta0, b,
                       b.plan.profile, tightest(effectiveLimits(a), effectiveLimits(b)), cycle_);
}

void Planner::planOverlap(std::size_t index) {
  if (index == 0 || index >= queue_.size()) return;
  Move& b = *queue_[index];
  if (b.exec.state.started()) return;
  b.plan.overlap_cycles = 0;
  b.plan.overlap_cycles = overlapWith(*queue_[index - 1], b);
}

WindowMove Planner::windowMove(Move& m) const {
  WindowMove w;
  w.move = &m;
  w.plain = m.request().duration > 0.0 || m.geometry.path->length() <= 0.0;
  // Only the ramps run together with a neighbour (checked on the sum): the rest of a move
  // takes its full jerk. A tool move entering at speed leaves part of the joint acceleration
  // to the bending of its joint path (d2q/ds2 s'^2, not in its rates).
  AxisLimits own = effectiveLimits(m);
  if (m.geometry.path->cartesian()) own.ja *= kJointBendShare;
  w.lim = w.plain ? pathMotionLimits(m) : pathLimits(m.geometry.rates, own);
  w.corner_limits = effectiveLimits(m);
  return w;
}

void Planner::slideWindow() {
  pop_work_ |= kPopSlide;
  planOverlaps(false, true);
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

void Planner::entryCorner(std::size_t first, double& v_in, int& cycles_in) const {
  // The corner into the first waiting move stays as planned while the move before it runs on
  // its plan.
  v_in = 0.0;
  cycles_in = 0;
  if (first == 0 || first >= queue_.size()) return;
  const Move& a = *queue_[first - 1];
  const Move& b = *queue_[first];
  if (!a.exec.replanned && !a.exec.state.braking() && !a.exec.state.paused() &&
      a.plan.ramp_out_cycles > 0 && b.plan.ramp_in_cycles == a.plan.ramp_out_cycles) {
    v_in = b.plan.corner_in_v;
    cycles_in = b.plan.ramp_in_cycles;
  }
}

std::size_t Planner::windowEnd(std::size_t first) const {
  std::size_t end = first;
  const std::size_t n = std::max(look_ahead_, 2);
  for (; end < queue_.size() && end - first < n; ++end) {
    const Move& m = *queue_[end];
    if (m.speed || !m.geometry.path || m.exec.state.paused()) break;
  }
  return end;
}

void Planner::addToWindow(std::vector<WindowMove>& window, Move& m) const {
  const WindowMove w = windowMove(m);
  if (!window.empty())
    window.back().corner_limits = tightest(window.back().corner_limits, w.corner_limits);
  window.push_back(w);
}

void Planner::prepareSlide() {
  StagedSlide& st = staged_;
  st.window.clear();
  // The slide that comes when the first waiting move starts with a whole window behind it.
  const std::size_t f = firstWaiting();
  if (f >= queue_.size() || pendingDepth() - 1 < look_ahead_) return;
  const Move& a = *queue_[f];
  if (a.speed || !a.geometry.path || a.exec.state.paused()) return;
  const std::size_t first = f + 1, end = windowEnd(first), n = end - first;
  if (n == 0) return;
  // Planned on copies of the window's moves, as the pop would plan them once `a` runs (on its
  // plan, not replanned).
  std::vector<Move>& copies = st.moves;
  copies.clear();
  copies.reserve(n);
  for (std::size_t i = first; i < end; ++i) copies.push_back(*queue_[i]);
  double v_in = 0.0;
  int cycles_in = 0;
  if (a.plan.ramp_out_cycles > 0 && copies[0].plan.ramp_in_cycles == a.plan.ramp_out_cycles) {
    v_in = copies[0].plan.corner_in_v;
    cycles_in = copies[0].plan.ramp_in_cycles;
  }
  st.scratch.reserve(n);
  st.scratch.window.clear();
  for (Move& m : copies) addToWindow(st.scratch.window, m);
  long corners = 0;  // all found already (findCorners); none is counted twice
  // An overlap after a move whose own overlap the pop finds (from where the running move stands)
  // starts where that one ends: such a slide is left to the pop, as is one that keeps a plan.
  if (!planWindow(st.scratch.window.data(), n, st.scratch, v_in, cycles_in, cycle_, generation_,
                  corners) ||
      copies[0].plan.ramp_in_cycles == 0) {
    copies.clear();
    return;
  }
  for (std::size_t k = 1; k < n; ++k)
    if (copies[k].plan.ramp_in_cycles == 0)
      copies[k].plan.overlap_cycles = overlapWith(copies[k - 1], copies[k]);
  st.after = -1;
  if (end < queue_.size()) {
    const Move& b = *queue_[end];
    // A move past the window that still has ramps is replanned by the slide: its overlap too.
    if (b.plan.ramp_in_cycles == 0 && b.plan.ramp_out_cycles == 0) {
      st.after = b.serial;
      st.after_overlap = overlapWith(copies[n - 1], b);
    }
  }
  st.generation = generation_;
  st.v_in = v_in;
  st.cycles_in = cycles_in;
  st.plans.clear();
  for (const Move& m : copies) {
    st.window.push_back(m.serial);
    st.plans.push_back(m.plan);
  }
  copies.clear();
}

bool Planner::takeStagedSlide(std::size_t first, std::size_t end, double v_in, int cycles_in) {
  const StagedSlide& st = staged_;
  if (st.window.empty() || st.generation != generation_ || st.v_in != v_in ||
      st.cycles_in != cycles_in || st.window.size() != end - first)
    return false;
  for (std::size_t k = 0; k < st.window.size(); ++k)
    if (queue_[first + k]->serial != st.window[k]) return false;
  for (std::size_t k = 0; k < st.window.size(); ++k) {
    Move& m = *queue_[first + k];
    m.plan = st.plans[k];
    m.exec.profile = m.plan.profile;
  }
  return true;
}

void Planner::planOverlaps(bool every_corner, bool slide) {
  ++events_;
  const std::size_t first = firstWaiting();
  releaseLostRamp(first);
  if (first >= queue_.size()) return;
  double v_in = 0.0;
  int cycles_in = 0;
  entryCorner(first, v_in, cycles_in);
  const std::size_t end = windowEnd(first);
  const bool staged = slide && takeStagedSlide(first, end, v_in, cycles_in);
  if (staged) {
    pop_work_ |= kPopStaged;
  } else {
    std::vector<WindowMove>& window = window_.window;
    window.clear();
    for (std::size_t i = first; i < end; ++i) addToWindow(window, *queue_[i]);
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
  }
  // Moves past the window start and end at rest until it reaches them.
  bool reset = false;
  for (std::size_t i = end; i < queue_.size(); ++i) {
    Move& m = *queue_[i];
    if (m.exec.state.started() || (m.plan.ramp_in_cycles == 0 && m.plan.ramp_out_cycles == 0))
      continue;
    m.plan.ramp_in_cycles = m.plan.ramp_out_cycles = 0;
    m.plan.corner_in_v = m.plan.corner_out_v = 0.0;
    planMove(m);
    reset = true;
  }
  const std::size_t last = every_corner ? queue_.size() : std::min(queue_.size(), end + 1);
  for (std::size_t i = first; i < last; ++i) {
    Move& b = *queue_[i];
    if (b.plan.ramp_in_cycles > 0)
      b.plan.overlap_cycles = b.plan.ramp_in_cycles;
    else if (staged && i > first && i < end)
      continue;  // planned with the slide
    else if (staged && i == end && !reset && b.serial == staged_.after)
      b.plan.overlap_cycles = staged_.after_overlap;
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
