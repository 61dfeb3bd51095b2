#include "planning/planner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/blend.h"
#include "planning/look_ahead.h"
#include "planning/online_generator.h"

namespace zemo {
namespace planning {

namespace {

constexpr std::size_t kHistory = 64;   // finished moves kept for the queries by id
constexpr int kRateSamples = 32;       // joint-rate samples along a Cartesian segment
constexpr int kToolSamples = 16;       // tool positions sampled along a joint move
constexpr double kTimeEpsilon = 1e-9;  // [s]
// Below this fraction of the target speed that the joint limits allow, a Cartesian speed move
// counts as having run into a singularity and ends.
constexpr double kSingularSpeedFraction = 0.02;
// Share of the joint-limited path speed a speed move aims at, leaving room for the braking lag.
constexpr double kSpeedCapMargin = 0.9;
// A tool target whose joints come back this close to the ones the caller gave ends on those.
constexpr double kSnapToTargetJoints = 1e-6;  // [rad]
// Share of the joint acceleration limit a look-ahead tool move gives to its path's tangent.
constexpr double kJointBendShare = 0.9;

Vector6d twistPerS(const PoseSample& x) {
  Vector6d t;
  t << x.dp, x.w;
  return t;
}

Eigen::Isometry3d poseOf(const PoseSample& x) {
  Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
  T.linear() = x.R;
  T.translation() = x.p;
  return T;
}

// Puts a T made of args into slot, in place when the slot holds a T already (so that a move built
// as it starts, during a pop, reuses the segment it was given when it was queued).
template <class T, class... Args>
void emplaceSegment(std::shared_ptr<Segment>& slot, Args&&... args) {
  T* same = dynamic_cast<T*>(slot.get());
  if (same && slot.use_count() == 1)
    *same = T(std::forward<Args>(args)...);
  else
    slot = std::make_shared<T>(std::forward<Args>(args)...);
}

// A copy of a segment that a pop fills in: the ray of a speed move, the line or arc of a move
// built as it starts.
template <class T>
bool copyAs(const Segment& s, std::shared_ptr<Segment>& out) {
  const T* same = dynamic_cast<const T*>(&s);
  if (same) out = std::make_shared<T>(*same);
  return same != nullptr;
}

std::shared_ptr<Segment> ownCopy(const Segment& s) {
  std::shared_ptr<Segment> out;
  copyAs<JointRay>(s, out) || copyAs<CartesianRay>(s, out) || copyAs<JointLine>(s, out) ||
      copyAs<CartesianLine>(s, out) || copyAs<CartesianArc>(s, out);
  return out;
}

bool insideRange(const JointVector& q, const JointBox& range, double margin) {
  return ((q - range.lower).array() >= margin).all() && ((range.upper - q).array() >= margin).all();
}

}  // namespace

AxisLimits defaultLimits(const JointVector& joint_velocity) {
  AxisLimits l;
  for (int i = 0; i < kMaxDof; ++i)
    l.jv[i] =
        joint_velocity[i] > 0.0 && std::isfinite(joint_velocity[i]) ? joint_velocity[i] : M_PI;
  l.ja = 5.0 * l.jv;
  l.cv = Eigen::Vector2d(1.0, M_PI);
  l.ca = 5.0 * l.cv;
  deriveJerk(l);
  return l;
}

void deriveJerk(AxisLimits& limits) {
  limits.jj = 8.0 * limits.ja;
  limits.cj = 8.0 * limits.ca;
}

Planner::Planner() : limits_(defaultLimits(JointVector::Constant(M_PI))) {}

void Planner::setInitialState(const JointVector& q) {
  // Nothing is freed here (the end of a tracking session resets the planner during a pop).
  retire(0);
  history_from_ = history_.size();
  q_hold_ = q;
  carry_ = 0.0;
  input_ended_ = false;
}

int Planner::pendingDepth() const {
  int n = 0;
  for (const auto& m : queue_) n += m->active ? 0 : 1;
  return n;
}

void Planner::dropNewest(std::size_t n) {
  std::size_t end = queue_.size();
  while (n-- > 0 && end > 0 && !queue_[end - 1]->active) --end;
  retire(end);
  planOverlaps();
}

void Planner::retire(std::size_t from) {
  ++events_;
  for (std::size_t i = from; i < queue_.size(); ++i) retired_.push_back(std::move(queue_[i]));
  queue_.resize(std::min(from, queue_.size()));
}

void Planner::reserveScratch() {
  const std::size_t window = std::min<std::size_t>(std::max(look_ahead_, 2), queue_.size());
  window_.reserve(window);
}

const JointVector& Planner::queueEndJoints() const {
  if (!queue_.empty() && queue_.back()->speed) return q_hold_;
  return tailJoints();
}

const JointVector& Planner::tailJoints() const {
  if (queue_.empty()) return q_hold_;
  return queue_.back()->q_end;
}

AxisLimits Planner::effectiveLimits(const Move& m, bool emergency) const {
  if (emergency) return limits_;
  // The ratio scales the planner's limits; a move's own limits hold as given.
  return tightest(scaled(limits_, vel_ratio_, acc_ratio_), m.own);
}

MotionLimits Planner::pathMotionLimits(const Move& m, bool emergency) const {
  MotionLimits lim = pathLimits(m.rates, effectiveLimits(m, emergency));
  // A move that may be blended runs at half the jerk, so that the jerks of two overlapping
  // moves (full at either end of a profile) sum to no more than the limit. The look-ahead's
  // moves overlap only on ramps checked on their sum, and keep the jerk they were planned with.
  if (!emergency && !m.look_ahead && (m.blend[0] > 0.0 || m.blend[1] > 0.0)) lim.j *= 0.5;
  return lim;
}

MotionLimits Planner::speedLimits(const Move& m) const {
  if (!m.cartesian_speed || !m.active) return pathLimits(m.rates, effectiveLimits(m));
  // The joint rates where the arm stands now bound the ramps of a tool speed move in joint space.
  PathRates rates = m.rates;
  JointVector qd, unused;
  jointMotion(m.chain, q_hold_, m.velocity, Vector6d::Zero(), qd, unused);
  // The rates change along the way: a tenth of margin.
  rates.joint = qd.cwiseAbs() / 0.9;
  return pathLimits(rates, effectiveLimits(m));
}

PlanResult Planner::buildMove(Move& m, const JointVector& q_start) const {
  m.q_start = q_start;
  const Eigen::Isometry3d T_start = toolPose(m.chain, q_start);
  switch (m.target_kind) {
    case TargetKind::Joint: {
      emplaceSegment<JointLine>(m.path, q_start, m.target_q);
      m.rates = m.path->rates();
      m.q_end = m.target_q;
      // The tool travel of a joint move, for its corner radii: the sum of sampled chords.
      m.tool_length = 0.0;
      Eigen::Vector3d p = T_start.translation();
      for (int k = 1; k <= kToolSamples; ++k) {
        JointSample js;
        m.path->jointAt(static_cast<double>(k) / kToolSamples, js);
        const Eigen::Vector3d next = toolPose(m.chain, js.q).translation();
        m.tool_length += (next - p).norm();
        p = next;
      }
      return PlanResult::Ok;
    }
    case TargetKind::Line:
      emplaceSegment<CartesianLine>(m.path, T_start, m.T_target);
      break;
    case TargetKind::Built: {
      std::unique_ptr<Segment> built;
      if (!m.build(m.chain, q_start, built, m.rates, m.q_end)) return PlanResult::CurveInvalid;
      m.path = std::move(built);
      return PlanResult::Ok;
    }
    case TargetKind::Arc: {
      ArcStatus status;
      const CartesianArc arc(T_start, m.T_via, m.T_target, m.arc_orientation, status);
      if (status == ArcStatus::PointsCoincide) return PlanResult::PointsCoincide;
      if (status == ArcStatus::PointsCollinear) return PlanResult::PointsCollinear;
      emplaceSegment<CartesianArc>(m.path, arc);
      break;
    }
  }
  m.rates = m.path->rates();
  m.tool_length = m.rates.translation * m.path->length();
  // A part left out of the speed plan follows on the path parameter within the joint limits.
  if (m.timed == TimedMotion::Translation && m.rates.translation > kNegligibleMotion)
    m.rates.rotation = m.rates.rotation_curvature = m.rates.rotation_jerk = 0.0;
  if (m.timed == TimedMotion::Rotation && m.rates.rotation > kNegligibleMotion)
    m.rates.translation = m.rates.centripetal = 0.0;
  m.q_end = q_start;
  if (m.path->length() > 0.0) {
    PathRates sampled;
    if (!sampleJointRates(m.chain, *m.path, q_start, kRateSamples, sampled, m.q_end))
      return PlanResult::Unreachable;
    m.rates.joint = sampled.joint;
  }
  if (m.has_target_q && (m.q_end - m.target_q).cwiseAbs().maxCoeff() < kSnapToTargetJoints)
    m.q_end = m.target_q;
  return PlanResult::Ok;
}

bool Planner::planMove(Move& m) const {
  if (m.speed) {
    m.planned_duration = m.speed_duration > 0.0 ? m.speed_duration : kMaxOpenSpeedMove;
    return true;
  }
  if (!m.path) return true;  // built when it starts
  m.look_ahead = false;
  if (!planPathProfile(m.path->length(), pathMotionLimits(m), m.requested_duration, cycle_,
                       m.planned))
    return false;
  m.planned_duration = m.planned.totalDuration();
  m.profile = m.planned;
  return true;
}

void Planner::pushMove(std::unique_ptr<Move> move) {
  // What pops took off the queue is freed here, in the caller's thread.
  retired_.clear();
  const std::size_t old =
      std::max(history_from_, history_.size() - std::min(history_.size(), kHistory));
  history_.erase(history_.begin(), history_.begin() + old);
  history_from_ = 0;
  queue_.push_back(std::move(move));
  // Room for every queued move, so that finishing or dropping one during a pop never allocates.
  history_.reserve(history_.size() + queue_.size());
  retired_.reserve(queue_.size());
  queue_.reserve(queue_.size() + 1);
  reserveScratch();
}

std::unique_ptr<Move> Planner::newMove(const MoveRequest& request, TargetKind kind) {
  auto m = std::make_unique<Move>();
  m->id = request.id;
  m->serial = next_serial_++;
  m->chain = chain_;
  m->own = request.limits;
  m->requested_duration = request.duration;
  m->dynamic_adjust = request.dynamic_adjust;
  m->blend = request.blend;
  m->timed = request.timed;
  m->target_kind = kind;
  return m;
}

// A move behind a speed move is planned when the speed move ends, from where it ends.
PlanResult Planner::queueMove(std::unique_ptr<Move> m) {
  const bool after_speed = !queue_.empty() && queue_.back()->speed;
  if (!after_speed) {
    if (const PlanResult r = buildMove(*m, tailJoints()); r != PlanResult::Ok) return r;
    if (!planMove(*m)) return PlanResult::ProfileFailed;
  } else {
    // Built as the speed move ends, during a pop: its segment is made now and filled in then.
    switch (m->target_kind) {
      case TargetKind::Joint:
        m->spare = std::make_shared<JointLine>(m->target_q, m->target_q);
        break;
      case TargetKind::Line:
        m->spare = std::make_shared<CartesianLine>(m->T_target, m->T_target);
        break;
      case TargetKind::Arc: {
        ArcStatus unused;
        m->spare = std::make_shared<CartesianArc>(m->T_target, m->T_via, m->T_target,
                                                  m->arc_orientation, unused);
        break;
      }
      case TargetKind::Built:
        break;
    }
  }
  pushMove(std::move(m));
  planOverlaps();
  findCorners();
  return PlanResult::Ok;
}

void Planner::planOverlap(std::size_t index) {
  if (index == 0 || index >= queue_.size()) return;
  Move& b = *queue_[index];
  if (b.active) return;
  b.overlap_cycles = 0;
  const Move& a = *queue_[index - 1];
  if (a.speed || b.speed || !a.path || !b.path || a.stopping || a.paused || b.paused) return;
  // The overlap starts in the future and after a's own overlap with its predecessor.
  const double ta0 = a.active ? a.profile_time + cycle_ : (a.overlap_cycles + 1) * cycle_;
  b.overlap_cycles = overlapCycles(a, a.active ? a.profile : a.planned, ta0, b, b.planned,
                                   tightest(effectiveLimits(a), effectiveLimits(b)), cycle_);
}

WindowMove Planner::windowMove(Move& m) const {
  WindowMove w;
  w.move = &m;
  w.plain = m.requested_duration > 0.0 || m.path->length() <= 0.0;
  // Only the ramps run together with a neighbour (checked on the sum): the rest of a move
  // takes its full jerk. A tool move entering at speed leaves part of the joint acceleration
  // to the bending of its joint path (d2q/ds2 s'^2, not in its rates).
  AxisLimits own = effectiveLimits(m);
  if (m.path->cartesian()) own.ja *= kJointBendShare;
  w.lim = w.plain ? pathMotionLimits(m) : pathLimits(m.rates, own);
  w.corner_limits = effectiveLimits(m);
  return w;
}

void Planner::findCorners() {
  // Done here, in the caller's thread, the window that slides on as a move starts finds its new
  // corner known: the pop of that cycle only replans the window's profiles.
  for (std::size_t i = 1; i < queue_.size(); ++i) {
    Move& a = *queue_[i - 1];
    Move& b = *queue_[i];
    if (a.active || b.active || a.speed || b.speed || !a.path || !b.path) continue;
    if (b.cap_from == a.serial && b.cap_generation == generation_) continue;
    WindowMove wa = windowMove(a);
    const WindowMove wb = windowMove(b);
    wa.corner_limits = tightest(wa.corner_limits, wb.corner_limits);
    if (cacheCorner(wa, wb, cycle_, generation_)) ++corners_found_;
  }
}

std::size_t Planner::firstWaiting() const {
  std::size_t first = 0;
  while (first < queue_.size() && queue_[first]->active) ++first;
  return first;
}

void Planner::releaseLostRamp(std::size_t first) {
  // A running move whose ramp into the next corner lost its partner (dropped, replanned) brakes
  // within its own limits instead.
  if (first == 0) return;
  Move& a = *queue_[first - 1];
  if (a.ramp_out_cycles > 0 && !a.replanned &&
      (first >= queue_.size() || queue_[first]->ramp_in_cycles != a.ramp_out_cycles ||
       queue_[first]->paused))
    replanActive(a);
}

void Planner::planFrontCorner() {
  const std::size_t first = firstWaiting();
  releaseLostRamp(first);
  if (first < queue_.size() && queue_[first]->ramp_in_cycles == 0) planOverlap(first);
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
    if (!a.replanned && !a.stopping && !a.paused && a.ramp_out_cycles > 0 &&
        b.ramp_in_cycles == a.ramp_out_cycles) {
      v_in = b.corner_in_v;
      cycles_in = b.ramp_in_cycles;
    }
  }
  std::vector<WindowMove>& window = window_.window;
  window.clear();
  std::size_t end = first;
  for (; end < queue_.size() && static_cast<int>(window.size()) < std::max(look_ahead_, 2); ++end) {
    Move& m = *queue_[end];
    if (m.speed || !m.path || m.paused) break;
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
    v_in = window[kept].move->corner_out_v;
    cycles_in = window[kept].move->ramp_out_cycles;
    ++kept;
  }
  // Moves past the window start and end at rest until it reaches them.
  for (std::size_t i = end; i < queue_.size(); ++i) {
    Move& m = *queue_[i];
    if (m.active || (m.ramp_in_cycles == 0 && m.ramp_out_cycles == 0)) continue;
    m.ramp_in_cycles = m.ramp_out_cycles = 0;
    m.corner_in_v = m.corner_out_v = 0.0;
    planMove(m);
  }
  const std::size_t last = every_corner ? queue_.size() : std::min(queue_.size(), end + 1);
  for (std::size_t i = first; i < last; ++i) {
    Move& b = *queue_[i];
    if (b.ramp_in_cycles > 0)
      b.overlap_cycles = b.ramp_in_cycles;
    else
      planOverlap(i);
  }
}

PlanResult Planner::addJointMove(const MoveRequest& request, const JointVector& target) {
  if (executionDepth() >= execution_capacity_) return PlanResult::QueueFull;
  auto m = newMove(request, TargetKind::Joint);
  m->target_q = target;
  m->has_target_q = true;
  m->q_end = target;
  return queueMove(std::move(m));
}

PlanResult Planner::addLine(const MoveRequest& request, const Eigen::Isometry3d& T_target,
                            const JointVector* target_joints) {
  if (executionDepth() >= execution_capacity_) return PlanResult::QueueFull;
  auto m = newMove(request, TargetKind::Line);
  m->T_target = T_target;
  if (target_joints) {
    m->target_q = *target_joints;
    m->has_target_q = true;
  }
  return queueMove(std::move(m));
}

PlanResult Planner::addArc(const MoveRequest& request, const Eigen::Vector3d& p_via,
                           const Eigen::Isometry3d& T_end, const JointVector* end_joints) {
  return addArc(request, Eigen::Isometry3d(Eigen::Translation3d(p_via)), T_end, end_joints);
}

PlanResult Planner::addArc(const MoveRequest& request, const Eigen::Isometry3d& T_via,
                           const Eigen::Isometry3d& T_end, const JointVector* end_joints) {
  if (executionDepth() >= execution_capacity_) return PlanResult::QueueFull;
  auto m = newMove(request, TargetKind::Arc);
  m->T_target = T_end;
  m->T_via = T_via;
  m->arc_orientation = request.arc_orientation;
  if (end_joints) {
    m->target_q = *end_joints;
    m->has_target_q = true;
  }
  return queueMove(std::move(m));
}

PlanResult Planner::addBuiltPath(const MoveRequest& request, PathBuilder build) {
  if (executionDepth() >= execution_capacity_) return PlanResult::QueueFull;
  auto m = newMove(request, TargetKind::Built);
  m->build = std::move(build);
  return queueMove(std::move(m));
}

PlanResult Planner::addSpeedMove(const SpeedRequest& request, ObstacleDistance obstacles) {
  if (executionDepth() >= execution_capacity_) return PlanResult::QueueFull;
  auto m = std::make_unique<Move>();
  m->id = request.id;
  m->serial = next_serial_++;
  m->speed = true;
  m->chain = chain_;
  m->own = request.limits;
  m->speed_duration = request.duration;
  m->guards = request.guards;
  m->obstacles = std::move(obstacles);
  // The target velocity is scaled as a whole (its direction kept) into the limits at full ratio.
  Vector6d velocity = request.velocity;
  PathRates rates;
  if (request.cartesian) {
    rates.translation = velocity.head<3>().norm();
    rates.rotation = velocity.tail<3>().norm();
  } else {
    rates.joint = velocity.cwiseAbs();
  }
  const MotionLimits full = pathLimits(rates, tightest(limits_, m->own));
  const double k = std::min(1.0, full.v);
  velocity *= k;
  // The start is set when the move starts (the queue before it may end anywhere).
  if (request.cartesian) {
    m->path = std::make_shared<CartesianRay>(Eigen::Isometry3d::Identity(), velocity.head<3>(),
                                             velocity.tail<3>());
  } else {
    m->path = std::make_shared<JointRay>(JointVector::Zero(), velocity);
  }
  m->rates = m->path->rates();
  m->velocity = velocity;
  m->cartesian_speed = request.cartesian;
  planMove(*m);
  pushMove(std::move(m));
  return PlanResult::Ok;
}

void Planner::setLimits(const AxisLimits& limits) {
  limits_ = limits;
  ++generation_;
  for (auto& m : queue_) {
    if (m->active)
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
  ++generation_;
  for (auto& m : queue_) {
    if (m->active)
      replanActive(*m);
    else
      planMove(*m);
  }
  planOverlaps(true);
  findCorners();
}

MotionState Planner::pathState(const Move& m) const {
  const double total = m.profile.totalDuration();
  if (m.profile_time <= total) return m.profile.at(m.profile_time);
  // A speed move cruises on after its ramp: the profile ends at constant velocity.
  MotionState st = m.profile.end();
  st.p += st.v * (m.profile_time - total);
  st.a = 0.0;
  return st;
}

void Planner::activate(Move& m) {
  ++events_;
  m.active = true;
  m.move_time = carry_;
  m.profile_time = carry_;
  carry_ = 0.0;
  if (m.speed) {
    const Vector6d& velocity = m.velocity;
    if (m.cartesian_speed)
      emplaceSegment<CartesianRay>(m.path, toolPose(m.chain, q_hold_),
                                   Eigen::Vector3d(velocity.head<3>()),
                                   Eigen::Vector3d(velocity.tail<3>()));
    else
      emplaceSegment<JointRay>(m.path, q_hold_, velocity);
    m.q_start = m.q_end = q_hold_;
    const MotionLimits lim = speedLimits(m);
    m.sigma_target = std::min(1.0, lim.v);
    planToVelocity(MotionState{}, m.sigma_target, lim, m.profile);
    return;
  }
  if (!m.path) {
    m.path = std::move(m.spare);
    // A move that cannot be built there is passed over (its segment left unmoving).
    if (buildMove(m, q_hold_) != PlanResult::Ok || !planMove(m)) m.unusable = true;
  }
  if (m.path) m.profile = m.planned;
  m.replanned = false;
}

void Planner::replanActive(Move& m) {
  if (!m.path || m.stopping || m.paused) return;
  if (atSpeedCorner()) {
    // The ending move finishes its ramp as planned; the next one is replanned after its ramp.
    if (&m == queue_[1].get()) m.replan_pending = true;
    if (&m == queue_[0].get() || &m == queue_[1].get()) return;
  }
  m.replanned = true;
  const MotionState st = pathState(m);
  if (m.speed) {
    const MotionLimits lim = speedLimits(m);
    m.sigma_target = std::min(1.0, lim.v);
    planToVelocity(st, m.sigma_target, lim, m.profile);
    m.profile_time = 0.0;
    return;
  }
  const MotionLimits lim = pathMotionLimits(m);
  const double length = m.path->length();
  JerkProfile fastest;
  if (!planToPosition(st, length, lim, fastest)) return;
  double duration = fastest.totalDuration();
  if (m.requested_duration > 0.0) duration = std::max(duration, m.requested_duration - m.move_time);
  // The move keeps ending on its cycle grid.
  duration = ceilToCycle(duration, cycle_);
  JerkProfile timed;
  if (duration > fastest.totalDuration() &&
      planToPositionInDuration(st, length, lim, duration, timed))
    m.profile = timed;
  else
    m.profile = fastest;
  m.profile_time = 0.0;
}

void Planner::brake(Move& m, bool emergency) {
  ++events_;
  const MotionState st = pathState(m);
  MotionLimits lim = m.speed ? speedLimits(m) : pathMotionLimits(m, emergency);
  if (m.speed && emergency) lim = pathLimits(m.rates, limits_);
  if (!m.speed && st.p + stoppingDistance(st, lim) >= m.path->length()) {
    // Braking would not stop before the end anyway: the move simply finishes.
    if (m.pausing) m.pausing = false;
    return;
  }
  planToVelocity(st, 0.0, lim, m.profile);
  m.profile_time = 0.0;
  m.stopping = true;
  m.replanned = true;
}

void Planner::stop(StopKind kind) {
  stopMoves(kind);
  // The move waiting behind a stopped one starts from rest.
  planOverlaps();
}

bool Planner::atSpeedCorner() const {
  if (queue_.size() < 2 || !queue_[1]->active) return false;
  const Move& a = *queue_[0];
  const Move& b = *queue_[1];
  return b.ramp_in_cycles > 0 && a.ramp_out_cycles == b.ramp_in_cycles && !a.replanned;
}

void Planner::applyDeferred(Move& m) {
  if (m.deferred_stop > 0) {
    const StopKind kind = static_cast<StopKind>(m.deferred_stop - 1);
    m.deferred_stop = 0;
    m.replan_pending = false;
    stop(kind);
  } else if (m.replan_pending) {
    m.replan_pending = false;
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
      if (next.deferred_stop == 1 + static_cast<int>(StopKind::Pause)) next.deferred_stop = 0;
      return;
    }
    if (kind != StopKind::Pause) retire(2);
    next.deferred_stop = std::max(next.deferred_stop, 1 + static_cast<int>(kind));
    return;
  }
  Move& m = *queue_.front();
  // In the middle of a blend the ending move runs out its braking; the next one is stopped.
  Move* next = queue_.size() > 1 && queue_[1]->active ? queue_[1].get() : nullptr;
  if (next) {
    switch (kind) {
      case StopKind::Pause:
        if (!next->stopping) {
          next->pausing = true;
          brake(*next, false);
        }
        return;
      case StopKind::Resume:
        if (next->paused || next->pausing) {
          next->paused = next->pausing = next->stopping = false;
          replanActive(*next);
        }
        return;
      case StopKind::Stop:
      case StopKind::Emergency:
        retire(2);
        next->pausing = next->paused = false;
        if (!next->stopping) brake(*next, kind == StopKind::Emergency);
        return;
    }
  }
  switch (kind) {
    case StopKind::Pause:
      if (!m.active) {
        m.paused = true;
      } else if (!m.stopping) {
        m.pausing = true;
        brake(m, false);
      }
      return;
    case StopKind::Resume:
      if (m.paused || m.pausing) {
        m.paused = m.pausing = m.stopping = false;
        if (m.active) replanActive(m);
      }
      return;
    case StopKind::Stop:
    case StopKind::Emergency:
      retire(1);
      if (!m.active || !m.path) {
        retire(0);
        return;
      }
      m.pausing = m.paused = false;
      if (!m.stopping) brake(m, kind == StopKind::Emergency);
      return;
  }
}

void Planner::fillTool(const Chain& chain, TrajectorySample& out) const {
  toolMotion(chain, out.q, out.qd, out.qdd, out.T, out.xd, out.xdd);
}

void Planner::geometryAt(const Move& m, const MotionState& st, const JointVector& seed,
                         TrajectorySample& out) const {
  out.path_v = st.v;
  out.path_a = st.a;
  if (!m.path->cartesian()) {
    JointSample js;
    m.path->jointAt(st.p, js);
    out.q = js.q;
    out.qd = js.dq * st.v;
    out.qdd = js.dq * st.a + js.ddq * st.v * st.v;
    fillTool(m.chain, out);
    return;
  }
  PoseSample x;
  m.path->poseAt(st.p, x);
  out.T = poseOf(x);
  out.xd << x.dp * st.v, x.w * st.v;
  out.xdd << x.ddp * st.v * st.v + x.dp * st.a, x.dw * st.v * st.v + x.w * st.a;
  // Off the reachable set the closest joints are kept: the arm stops short instead of jumping.
  followPose(m.chain, out.T, seed, out.q);
  jointMotion(m.chain, out.q, out.xd, out.xdd, out.qd, out.qdd);
}

bool Planner::samplePath(Move& m, TrajectorySample& out) {
  MotionState st = pathState(m);
  const bool over = m.profile_time >= m.profile.totalDuration() - kTimeEpsilon;
  bool done = false;
  if (over) {
    if (m.stopping) {
      st.v = st.a = 0.0;
      if (m.pausing) {
        m.paused = true;
        ++events_;
      } else {
        done = true;
      }
    } else {
      st = MotionState{m.path->length(), 0.0, 0.0};
      done = true;
    }
  }
  geometryAt(m, st, q_hold_, out);
  if (done && !m.stopping) {
    // The end is the target exactly, and the start of whatever was queued after it.
    out.q = m.q_end;
    out.qd.setZero();
    out.qdd.setZero();
    fillTool(m.chain, out);
  }
  q_hold_ = out.q;
  if (done && m.stopping) m.q_end = out.q;
  return done;
}

bool Planner::sampleSpeed(Move& m, TrajectorySample& out) {
  MotionState st = pathState(m);
  const bool over = m.profile_time >= m.profile.totalDuration() - kTimeEpsilon;
  if (m.stopping && over) st.v = st.a = 0.0;
  geometryAt(m, st, q_hold_, out);
  q_hold_ = out.q;
  m.q_end = out.q;
  if (m.stopping) {
    if (over && m.pausing) {
      m.paused = true;
      ++events_;
    }
    return over && !m.pausing;
  }

  const MotionLimits lim = speedLimits(m);
  bool end = (m.speed_duration > 0.0 && m.move_time >= m.speed_duration - kTimeEpsilon) ||
             m.move_time >= kMaxOpenSpeedMove;

  // Joint rates per unit s here, and the joints where braking from now would come to rest.
  JointVector dq_ds;
  if (m.path->cartesian()) {
    PoseSample x;
    m.path->poseAt(st.p, x);
    JointVector unused;
    jointMotion(m.chain, out.q, twistPerS(x), Vector6d::Zero(), dq_ds, unused);
  } else {
    dq_ds = m.velocity;
  }
  const double dt_reaction = cycle_;
  const double s_ahead = std::max(0.0, stoppingDistance(st, lim)) + std::abs(st.v) * dt_reaction;
  const JointVector q_stop = out.q + dq_ds * s_ahead;
  if (!insideRange(q_stop, m.chain.range, kJointRangeMargin)) end = true;

  double sigma = std::min(1.0, lim.v);
  if (!end && m.path->cartesian()) {
    // The joint speeds grow towards a singularity: the path speed is capped by the joint limits
    // here and where braking from now would end, and the move ends when even braking at once
    // would exceed them there.
    const AxisLimits eff = effectiveLimits(m);
    auto capAt = [&](const JointVector& rates) {
      double cap = std::numeric_limits<double>::infinity();
      for (int i = 0; i < kMaxDof; ++i)
        if (std::abs(rates[i]) > kNegligibleMotion)
          cap = std::min(cap, eff.jv[i] / std::abs(rates[i]));
      return cap;
    };
    const double cap_here = capAt(dq_ds);
    double cap_ahead = cap_here;
    for (double f : {1.0, 2.0}) {
      JointVector dq_ds_ahead, unused;
      PoseSample x_ahead;
      m.path->poseAt(st.p + f * s_ahead, x_ahead);
      jointMotion(m.chain, out.q + f * dq_ds * s_ahead, twistPerS(x_ahead), Vector6d::Zero(),
                  dq_ds_ahead, unused);
      cap_ahead = std::min(cap_ahead, capAt(dq_ds_ahead));
    }
    const double cap = kSpeedCapMargin * std::min(cap_here, cap_ahead);
    if (cap < kSingularSpeedFraction * sigma || cap_ahead < std::abs(st.v))
      end = true;
    else
      sigma = std::min(sigma, cap);
  }
  if (!end && (m.guards & kGuardObstacles) && m.obstacles) {
    Matrix6d J;
    jacobian(m.chain.dh, out.q, m.chain.T_flange_tool, J);
    const Vector6d x_per_s = J * dq_ds;
    // Points of the arm move at most as fast as the tool point plus half a metre of lever.
    const double travel = s_ahead * (x_per_s.head<3>().norm() + 0.5 * x_per_s.tail<3>().norm());
    if (m.obstacles(out.q) - travel < kObstacleMargin) end = true;
  }
  if (end) {
    brake(m, false);
    return false;
  }
  if (std::abs(sigma - m.sigma_target) > 1e-3 * std::max(sigma, m.sigma_target)) {
    m.sigma_target = sigma;
    planToVelocity(st, sigma, lim, m.profile);
    m.profile_time = 0.0;
  }
  return false;
}

Move* Planner::blendPartner(double dt) {
  if (queue_.size() < 2) return nullptr;
  Move& a = *queue_[0];
  Move& b = *queue_[1];
  if (b.active) {
    b.move_time += dt;
    b.profile_time += dt;
    return &b;
  }
  if (a.speed || !a.path || a.stopping || b.overlap_cycles <= 0 || !b.path) return nullptr;
  const double start = a.profile.totalDuration() - b.overlap_cycles * cycle_;
  if (a.profile_time <= start + kTimeEpsilon) return nullptr;
  ++events_;
  b.active = true;
  b.profile = b.planned;
  // Starts from rest on this cycle even when its start passed unnoticed (a, slowed down while
  // it overlapped its own predecessor, ran past it): late is safe, a jump is not.
  b.move_time = b.profile_time = std::min(a.profile_time - start, dt);
  b.q_path = b.q_start;
  a.q_path = q_hold_;
  b.replanned = false;
  if (pendingDepth() >= look_ahead_) planOverlaps();
  return &b;
}

bool Planner::sampleBlend(Move& a, Move& b, TrajectorySample& out) {
  MotionState sa = pathState(a);
  const bool done = a.profile_time >= a.profile.totalDuration() - kTimeEpsilon;
  if (done) sa = MotionState{a.stopping ? sa.p : a.path->length(), 0.0, 0.0};
  MotionState sb = pathState(b);
  if (b.stopping && b.profile_time >= b.profile.totalDuration() - kTimeEpsilon) {
    sb.v = sb.a = 0.0;
    if (b.pausing) {
      b.paused = true;
      ++events_;
    }
  }
  blendedSample(a, sa, b, sb, q_hold_, out);
  q_hold_ = out.q;
  return done;
}

void Planner::finishFront() {
  ++events_;
  history_.push_back(std::move(queue_.front()));
  queue_.erase(queue_.begin());
}

void Planner::hold(TrajectorySample& out) const {
  out = TrajectorySample{};
  if (history_.size() > history_from_) out.id = history_.back()->id;
  out.q = q_hold_;
  fillTool(chain_, out);
}

bool Planner::pop(double dt, TrajectorySample& out) {
  ++pops_;
  while (!queue_.empty()) {
    Move& m = *queue_.front();
    if (m.paused) {
      hold(out);
      return false;
    }
    if (!m.active) {
      activate(m);
      if (!m.path || m.unusable || m.path->length() <= 0.0) {
        m.q_end = q_hold_;
        finishFront();
        continue;
      }
      if (pendingDepth() >= look_ahead_) planOverlaps();
    }
    m.move_time += dt;
    m.profile_time += dt;
    Move* next = blendPartner(dt);
    const bool done =
        next ? sampleBlend(m, *next, out) : (m.speed ? sampleSpeed(m, out) : samplePath(m, out));
    out.id = m.id;
    out.time = m.move_time;
    out.velocity_mode = m.speed;
    if (done) {
      carry_ = next ? 0.0 : std::max(0.0, m.profile_time - m.profile.totalDuration());
      if (carry_ < kTimeEpsilon || carry_ >= dt) carry_ = 0.0;
      finishFront();
      if (next) applyDeferred(*next);
    }
    return true;
  }
  hold(out);
  return false;
}

double Planner::duration(double id) const {
  auto match = [&](const std::unique_ptr<Move>& m) { return id < 0.0 || m->id == id; };
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it)
    if (match(*it)) return (*it)->planned_duration;
  for (auto it = history_.rbegin(); it != history_.rend() - history_from_; ++it)
    if (match(*it)) return (*it)->planned_duration;
  return -1.0;
}

double Planner::remainingDuration() const {
  double sum = 0.0;
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    const Move* m = queue_[i].get();
    // A move blended into the next one ends while the next one runs.
    const bool next_running = i + 1 < queue_.size() && queue_[i + 1]->active;
    if (!m->active) {
      sum += m->planned_duration - m->overlap_cycles * cycle_;
    } else if (next_running) {
      continue;
    } else if (m->speed) {
      const double end = m->speed_duration > 0.0 ? m->speed_duration : kMaxOpenSpeedMove;
      sum += std::max(0.0, end - m->move_time);
    } else {
      sum += std::max(0.0, m->profile.totalDuration() - m->profile_time);
    }
  }
  return sum;
}

PathSample Planner::pathSampleAt(const Move& m, double s, const JointVector& seed) const {
  PathSample out;
  out.id = m.id;
  out.cartesian = m.path->cartesian();
  if (!out.cartesian) {
    JointSample js;
    m.path->jointAt(s, js);
    out.q = s >= m.path->length() ? m.q_end : js.q;
    out.T = toolPose(m.chain, out.q);
    return out;
  }
  PoseSample x;
  m.path->poseAt(s, x);
  out.T = poseOf(x);
  // Continued from the seed in steps short enough to stay on the seed's branch.
  const Eigen::Isometry3d T_seed = toolPose(m.chain, seed);
  const double gap = (out.T.translation() - T_seed.translation()).norm() +
                     logSo3(out.T.linear() * T_seed.linear().transpose()).norm();
  const int steps = std::max(1, static_cast<int>(std::ceil(gap / 0.02)));
  JointVector q = seed;
  Eigen::Quaterniond r0(T_seed.linear()), r1(out.T.linear());
  for (int k = 1; k <= steps; ++k) {
    const double f = static_cast<double>(k) / steps;
    Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
    T.linear() = r0.slerp(f, r1).toRotationMatrix();
    T.translation() = (1.0 - f) * T_seed.translation() + f * out.T.translation();
    JointVector next;
    followPose(m.chain, T, q, next);
    q = next;
  }
  out.q = s >= m.path->length() ? m.q_end : q;
  return out;
}

PlanResult Planner::sampleMove(double id, double ratio, PathSample& out) const {
  const Move* found = nullptr;
  for (auto it = queue_.rbegin(); it != queue_.rend() && !found; ++it)
    if ((*it)->id == id) found = it->get();
  for (auto it = history_.rbegin(); it != history_.rend() - history_from_ && !found; ++it)
    if ((*it)->id == id) found = it->get();
  if (!found || found->speed || !found->path) return PlanResult::UnknownPath;
  const MotionState st = found->planned.at(ratio * found->planned_duration);
  out = pathSampleAt(*found, st.p, found->q_start);
  return PlanResult::Ok;
}

void Planner::sampleQueued(double dt, unsigned count, std::vector<PathSample>& out) const {
  out.clear();
  JointVector seed = q_hold_;
  double t = 0.0;  // time into the move at hand
  std::size_t index = 0;
  bool first_move = true;
  while (out.size() < count && index < queue_.size()) {
    const Move& m = *queue_[index];
    if (m.speed || !m.path) break;  // its path is not known in advance
    const JerkProfile& profile = m.active ? m.profile : m.planned;
    const double start = (first_move && m.active) ? m.profile_time : 0.0;
    const double total = profile.totalDuration();
    if (start + t > total + kTimeEpsilon) {
      t -= total - start;
      ++index;
      first_move = false;
      seed = m.q_end;
      continue;
    }
    PathSample p = pathSampleAt(m, profile.at(start + t).p, seed);
    seed = p.q;
    out.push_back(p);
    t += dt;
  }
}

std::unique_ptr<Planner> Planner::aside() const {
  auto copy = std::make_unique<Planner>();
  copy->chain_ = chain_;
  copy->limits_ = limits_;
  copy->vel_ratio_ = vel_ratio_;
  copy->acc_ratio_ = acc_ratio_;
  copy->cycle_ = cycle_;
  copy->look_ahead_ = look_ahead_;
  copy->execution_capacity_ = execution_capacity_;
  copy->input_ended_ = input_ended_;
  copy->generation_ = generation_;
  copy->q_hold_ = q_hold_;
  copy->carry_ = carry_;
  copy->corners_found_ = corners_found_;
  copy->next_serial_ = next_serial_;
  copy->copied_pops_ = pops_;
  copy->copied_events_ = events_;
  copy->queue_.reserve(queue_.size() + 1);
  for (const auto& m : queue_) {
    auto c = std::make_unique<Move>(*m);
    // What a pop fills in as the move starts is the copy's own.
    if (c->speed && !c->active) c->path = ownCopy(*m->path);
    if (m->spare) c->spare = ownCopy(*m->spare);
    copy->queue_.push_back(std::move(c));
  }
  return copy;
}

bool Planner::publish(Planner& copy, std::vector<std::unique_ptr<Move>>& garbage) {
  if (copy.copied_events_ != events_) return false;
  // Without pops meanwhile the copy is this planner as the change left it; otherwise the moves
  // running now are this planner's own (the copy's are where they stood when it was made).
  const bool whole = copy.copied_pops_ == pops_;
  const std::size_t running = whole ? 0 : firstWaiting();
  const bool new_limits = copy.generation_ != generation_;
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    if (i < running) std::swap(queue_[i], copy.queue_[i]);
    garbage.push_back(std::move(queue_[i]));
  }
  queue_.swap(copy.queue_);
  for (auto& m : retired_) garbage.push_back(std::move(m));
  retired_.clear();
  const std::size_t old =
      std::max(history_from_, history_.size() - std::min(history_.size(), kHistory));
  for (std::size_t i = 0; i < old; ++i) garbage.push_back(std::move(history_[i]));
  history_.erase(history_.begin(), history_.begin() + old);
  history_from_ = 0;
  limits_ = copy.limits_;
  vel_ratio_ = copy.vel_ratio_;
  acc_ratio_ = copy.acc_ratio_;
  cycle_ = copy.cycle_;
  look_ahead_ = copy.look_ahead_;
  execution_capacity_ = copy.execution_capacity_;
  input_ended_ = copy.input_ended_;
  generation_ = copy.generation_;
  corners_found_ = copy.corners_found_;
  next_serial_ = copy.next_serial_;
  if (whole) {
    q_hold_ = copy.q_hold_;
    carry_ = copy.carry_;
  }
  // Room for what pops do with the new queue.
  history_.reserve(history_.size() + queue_.size());
  retired_.reserve(queue_.size());
  queue_.reserve(queue_.size() + 1);
  reserveScratch();
  if (!whole) {
    if (new_limits)
      for (std::size_t i = 0; i < running; ++i) replanActive(*queue_[i]);
    planFrontCorner();
  }
  return true;
}

std::unique_ptr<Planner> Planner::emptyCopy() const {
  auto copy = std::make_unique<Planner>();
  copy->chain_ = chain_;
  copy->limits_ = limits_;
  copy->vel_ratio_ = vel_ratio_;
  copy->acc_ratio_ = acc_ratio_;
  copy->cycle_ = cycle_;
  copy->look_ahead_ = look_ahead_;
  copy->execution_capacity_ = std::numeric_limits<int>::max();
  const bool speed_tail = !queue_.empty() && queue_.back()->speed;
  copy->q_hold_ = speed_tail ? q_hold_ : tailJoints();
  return copy;
}

void Planner::runToSamples(double dt, std::vector<PathSample>& out) {
  out.clear();
  PathSample p;
  p.q = q_hold_;
  p.T = toolPose(chain_, q_hold_);
  if (!queue_.empty()) {
    p.id = queue_.front()->id;
    p.cartesian = queue_.front()->path && queue_.front()->path->cartesian();
  }
  out.push_back(p);
  // Pops of the planner's own cycle; a bound on them keeps a planner that never empties finite.
  const double bound = 2.0 * remainingDuration() / cycle_ + 1000.0;
  long pops = 0, kept = 0;
  bool last_kept = true;
  TrajectorySample s;
  while (!queue_.empty() && !queue_.front()->speed && pops < bound) {
    const Move& m = *queue_.front();
    const bool cartesian = m.path && m.path->cartesian();
    if (!pop(cycle_, s)) break;
    ++pops;
    p.id = s.id;
    p.cartesian = cartesian;
    p.q = s.q;
    p.T = s.T;
    last_kept = pops * cycle_ >= (kept + 1) * dt - kTimeEpsilon;
    if (last_kept) {
      out.push_back(p);
      ++kept;
    }
  }
  if (!last_kept) out.push_back(p);
}

}  // namespace planning
}  // namespace zemo
