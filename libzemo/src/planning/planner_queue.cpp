// Queued moves: building each from where it starts, its profile on its own, the queue.
#include "planning/planner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "planning/planner_internal.h"

namespace zemo {
namespace planning {

namespace {

constexpr int kRateSteps = 8;     // even steps of the joint-rate sampling, refined where needed
constexpr int kToolSamples = 16;  // tool positions sampled along a joint move
// A tool path on which a joint needs longer than this at its speed limit (at full ratio) crosses
// a singularity: no speed a controller would run makes it.
constexpr double kMaxPathDuration = 3600.0;  // [s]
// A tool target whose joints come back this close to the ones the caller gave ends on those.
constexpr double kSnapToTargetJoints = 1e-6;      // [rad]
constexpr std::size_t kMinPathArena = 16 * 1024;  // [bytes]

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
}

int Planner::pendingDepth() const {
  int n = 0;
  for (const auto& m : queue_) n += m->exec.state.started() ? 0 : 1;
  return n;
}

void Planner::dropNewest(std::size_t n) {
  std::size_t end = queue_.size();
  while (n-- > 0 && end > 0 && !queue_[end - 1]->exec.state.started()) --end;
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
  return queue_.back()->geometry.q_end;
}

AxisLimits Planner::effectiveLimits(const Move& m, bool emergency) const {
  if (emergency) return limits_;
  // The ratio scales the planner's limits; a move's own limits hold as given.
  return tightest(scaled(limits_, vel_ratio_, acc_ratio_), m.request().limits);
}

MotionLimits Planner::pathMotionLimits(const Move& m, bool emergency) const {
  MotionLimits lim = pathLimits(m.geometry.rates, effectiveLimits(m, emergency));
  // A move that may be blended runs at half the jerk, so that the jerks of two overlapping
  // moves (full at either end of a profile) sum to no more than the limit. The look-ahead's
  // moves overlap only on ramps checked on their sum, and keep the jerk they were planned with.
  if (!emergency && !m.plan.look_ahead &&
      (m.request().blend[0] > 0.0 || m.request().blend[1] > 0.0))
    lim.j *= 0.5;
  return lim;
}

MotionLimits Planner::speedLimits(const Move& m) const {
  if (!m.target().cartesian || !m.exec.state.started())
    return pathLimits(m.geometry.rates, effectiveLimits(m));
  // The joint rates where the arm stands now bound the ramps of a tool speed move in joint space.
  PathRates rates = m.geometry.rates;
  JointVector qd, unused;
  jointMotion(m.chain(), q_hold_, m.target().velocity, Vector6d::Zero(), qd, unused);
  // The rates change along the way: a tenth of margin.
  rates.joint = qd.cwiseAbs() / 0.9;
  return pathLimits(rates, effectiveLimits(m));
}

PlanResult Planner::buildMove(Move& m, const JointVector& q_start) const {
  m.geometry.q_start = q_start;
  const Eigen::Isometry3d T_start = toolPose(m.chain(), q_start);
  switch (m.target().kind) {
    case TargetKind::Joint: {
      emplaceSegment<JointLine>(m.geometry.path, q_start, m.target().q);
      m.geometry.rates = m.geometry.path->rates();
      m.geometry.q_end = m.target().q;
      // The tool travel of a joint move, for its corner radii: the sum of sampled chords.
      m.geometry.tool_length = 0.0;
      Eigen::Vector3d p = T_start.translation();
      for (int k = 1; k <= kToolSamples; ++k) {
        JointSample js;
        m.geometry.path->jointAt(static_cast<double>(k) / kToolSamples, js);
        const Eigen::Vector3d next = toolPose(m.chain(), js.q).translation();
        m.geometry.tool_length += (next - p).norm();
        p = next;
      }
      return PlanResult::Ok;
    }
    case TargetKind::Line:
      emplaceSegment<CartesianLine>(m.geometry.path, T_start, m.target().T);
      break;
    case TargetKind::Built: {
      std::optional<ArenaScope> scope;
      if (m.geometry.arena) scope.emplace(*m.geometry.arena);
      std::unique_ptr<Segment> built;
      if (!m.target().build(m.chain(), q_start, built, m.geometry.rates, m.geometry.q_end))
        return PlanResult::CurveInvalid;
      m.geometry.path = sharePath(std::move(built), m.geometry.arena);
      return PlanResult::Ok;
    }
    case TargetKind::Arc: {
      ArcStatus status;
      const CartesianArc arc(T_start, m.target().T_via, m.target().T, m.request().arc_orientation,
                             status);
      if (status == ArcStatus::PointsCoincide) return PlanResult::PointsCoincide;
      if (status == ArcStatus::PointsCollinear) return PlanResult::PointsCollinear;
      emplaceSegment<CartesianArc>(m.geometry.path, arc);
      break;
    }
  }
  m.geometry.rates = m.geometry.path->rates();
  m.geometry.tool_length = m.geometry.rates.translation * m.geometry.path->length();
  // A part left out of the speed plan follows on the path parameter within the joint limits.
  if (m.request().timed == TimedMotion::Translation &&
      m.geometry.rates.translation > kNegligibleMotion)
    m.geometry.rates.rotation = m.geometry.rates.rotation_curvature =
        m.geometry.rates.rotation_jerk = 0.0;
  if (m.request().timed == TimedMotion::Rotation && m.geometry.rates.rotation > kNegligibleMotion)
    m.geometry.rates.translation = m.geometry.rates.centripetal = 0.0;
  m.geometry.q_end = q_start;
  if (m.geometry.path->length() > 0.0) {
    PathRates sampled;
    if (!sampleJointRates(m.chain(), *m.geometry.path, q_start, kRateSteps, sampled,
                          m.geometry.q_end))
      return PlanResult::Unreachable;
    const AxisLimits full = tightest(limits_, m.request().limits);
    for (int i = 0; i < kMaxDof; ++i)
      if (!(sampled.joint[i] <= full.jv[i] * kMaxPathDuration)) return PlanResult::Singular;
    m.geometry.rates.joint = sampled.joint;
  }
  if (m.target().has_q &&
      (m.geometry.q_end - m.target().q).cwiseAbs().maxCoeff() < kSnapToTargetJoints)
    m.geometry.q_end = m.target().q;
  return PlanResult::Ok;
}

ProfileResult Planner::planMove(Move& m) const {
  if (m.speed) {
    m.plan.duration = m.target().duration > 0.0 ? m.target().duration : kMaxOpenSpeedMove;
    return ProfileStatus::Ok;
  }
  if (!m.geometry.path) return ProfileStatus::Ok;  // built when it starts
  m.plan.look_ahead = false;
  if (const ProfileResult r = planPathProfile(m.geometry.path->length(), pathMotionLimits(m),
                                              m.request().duration, cycle_, m.plan.profile);
      !r)
    return r;
  m.plan.duration = m.plan.profile.totalDuration();
  m.exec.profile = m.plan.profile;
  return ProfileStatus::Ok;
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

std::unique_ptr<Move> Planner::newMove(const MoveRequest& request, MoveTarget target) {
  auto m = std::make_unique<Move>();
  m->serial = next_serial_++;
  m->order = std::make_shared<const MoveOrder>(MoveOrder{request, std::move(target), chain_});
  return m;
}

// A move behind a speed move is planned when the speed move ends, from where it ends.
PlanResult Planner::queueMove(std::unique_ptr<Move> m) {
  const bool after_speed = !queue_.empty() && queue_.back()->speed;
  if (!after_speed) {
    if (const PlanResult r = buildMove(*m, tailJoints()); r != PlanResult::Ok) return r;
    if (const ProfileResult r = planMove(*m); !r) return profileFailure(r.status());
  } else {
    // Built as the speed move ends, during a pop: its segment is made now and filled in then.
    switch (m->target().kind) {
      case TargetKind::Joint:
        m->geometry.spare = std::make_shared<JointLine>(m->target().q, m->target().q);
        break;
      case TargetKind::Line:
        m->geometry.spare = std::make_shared<CartesianLine>(m->target().T, m->target().T);
        break;
      case TargetKind::Arc: {
        ArcStatus unused;
        m->geometry.spare = std::make_shared<CartesianArc>(
            m->target().T, m->target().T_via, m->target().T, m->request().arc_orientation, unused);
        break;
      }
      case TargetKind::Built: {
        // Its memory, from a trial build where the queue ends now: as much again, for a start
        // that makes a longer path.
        PathArena trial(0);
        {
          ArenaScope scope(trial);
          std::unique_ptr<Segment> path;
          PathRates rates;
          JointVector q_end;
          m->target().build(m->chain(), queueEndJoints(), path, rates, q_end);
        }
        m->geometry.arena =
            std::make_shared<PathArena>(std::max(kMinPathArena, 2 * trial.wanted()));
        break;
      }
    }
  }
  pushMove(std::move(m));
  planOverlaps();
  findCorners();
  return PlanResult::Ok;
}

PlanResult Planner::addJointMove(const MoveRequest& request, const JointVector& target) {
  if (executionDepth() >= execution_capacity_) return PlanResult::QueueFull;
  MoveTarget t;
  t.kind = TargetKind::Joint;
  t.q = target;
  t.has_q = true;
  auto m = newMove(request, std::move(t));
  m->geometry.q_end = target;
  return queueMove(std::move(m));
}

PlanResult Planner::addLine(const MoveRequest& request, const Eigen::Isometry3d& T_target,
                            const JointVector* target_joints) {
  if (executionDepth() >= execution_capacity_) return PlanResult::QueueFull;
  MoveTarget t;
  t.kind = TargetKind::Line;
  t.T = T_target;
  if (target_joints) {
    t.q = *target_joints;
    t.has_q = true;
  }
  return queueMove(newMove(request, std::move(t)));
}

PlanResult Planner::addArc(const MoveRequest& request, const Eigen::Vector3d& p_via,
                           const Eigen::Isometry3d& T_end, const JointVector* end_joints) {
  return addArc(request, Eigen::Isometry3d(Eigen::Translation3d(p_via)), T_end, end_joints);
}

PlanResult Planner::addArc(const MoveRequest& request, const Eigen::Isometry3d& T_via,
                           const Eigen::Isometry3d& T_end, const JointVector* end_joints) {
  if (executionDepth() >= execution_capacity_) return PlanResult::QueueFull;
  MoveTarget t;
  t.kind = TargetKind::Arc;
  t.T = T_end;
  t.T_via = T_via;
  if (end_joints) {
    t.q = *end_joints;
    t.has_q = true;
  }
  return queueMove(newMove(request, std::move(t)));
}

PlanResult Planner::addBuiltPath(const MoveRequest& request, PathBuilder build) {
  if (executionDepth() >= execution_capacity_) return PlanResult::QueueFull;
  MoveTarget t;
  t.kind = TargetKind::Built;
  t.build = std::move(build);
  return queueMove(newMove(request, std::move(t)));
}

PlanResult Planner::addSpeedMove(const SpeedRequest& request, ObstacleDistance obstacles) {
  if (executionDepth() >= execution_capacity_) return PlanResult::QueueFull;
  MoveRequest asked;
  asked.id = request.id;
  asked.limits = request.limits;
  MoveTarget t;
  t.duration = request.duration;
  t.guards = request.guards;
  t.obstacles = std::move(obstacles);
  // The target velocity is scaled as a whole (its direction kept) into the limits at full ratio.
  Vector6d velocity = request.velocity;
  PathRates rates;
  if (request.cartesian) {
    rates.translation = velocity.head<3>().norm();
    rates.rotation = velocity.tail<3>().norm();
  } else {
    rates.joint = velocity.cwiseAbs();
  }
  const MotionLimits full = pathLimits(rates, tightest(limits_, asked.limits));
  const double k = std::min(1.0, full.v);
  velocity *= k;
  t.velocity = velocity;
  t.cartesian = request.cartesian;
  auto m = newMove(asked, std::move(t));
  m->speed = true;
  // The start is set when the move starts (the queue before it may end anywhere).
  if (request.cartesian) {
    m->geometry.path = std::make_shared<CartesianRay>(Eigen::Isometry3d::Identity(),
                                                      velocity.head<3>(), velocity.tail<3>());
  } else {
    m->geometry.path = std::make_shared<JointRay>(JointVector::Zero(), velocity);
  }
  m->geometry.rates = m->geometry.path->rates();
  planMove(*m);
  pushMove(std::move(m));
  return PlanResult::Ok;
}

}  // namespace planning
}  // namespace zemo
