#include "runtime/zemo_library.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "runtime/convert.h"

namespace ZEMO {
double phase_vv[2] = {0.0, 0.0};
}  // namespace ZEMO

namespace zemo {
namespace runtime {

using planning::PlanResult;

namespace {

// What a controller can mean, and so what the planner takes: a controller's cycle
// (checks::controlCycle), a move of at most an hour (ops_tp_request.cpp), at most a million queued
// moves and a million points per preview or sampling request (kMaxValuesPerCall). Values past
// these are refused with their bound named.
constexpr int kMaxCapacity = 1000000;    // moves
constexpr double kObstacleSearch = 1.0;  // [m] distances beyond this count as free

// Empty when every value is finite and positive; otherwise what is wrong.
template <class Container>
std::string checkLimits(const char* name, const Container& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i];
    if (std::isfinite(v) && v > 0.0) continue;
    return std::string(name) + "[" + std::to_string(i) + "] = " + text(v) +
           (std::isfinite(v) ? " must be positive" : " is not finite");
  }
  return {};
}

}  // namespace

// The planner state of the instance: built for the loaded model on first use.
planning::Planner& ZemoLibrary::planner() {
  if (!planner_ready_) {
    planner_ = planning::Planner();
    planner_.setChain(plannerChain());
    planner_.setLimits(planning::defaultLimits(toJoints(model_.limits.velocity)));
    planner_ready_ = true;
  }
  planner_.setChain(plannerChain());
  return planner_;
}

planning::Chain ZemoLibrary::plannerChain() const {
  planning::Chain chain;
  chain.dh = compensated(model_);
  chain.T_flange_tool = model_.T_flange_tool;
  chain.range = jointRange();
  return chain;
}

// The model's joint range (mdlSetJointPositionRange); a description without one: one turn
// either way.
JointBox ZemoLibrary::jointRange() const {
  JointBox range;
  const JointVector lower = toJoints(model_.limits.lower);
  const JointVector upper = toJoints(model_.limits.upper);
  if ((upper - lower).minCoeff() > 0.0) {
    range.lower = lower;
    range.upper = upper;
  } else {
    range.lower = JointVector::Constant(-2.0 * M_PI);
    range.upper = JointVector::Constant(2.0 * M_PI);
  }
  return range;
}

// The one rule for joint set-points of every planner entry point (moves, start state, tracking).
// Called once a cycle while a stream is fed: nothing is allocated unless it refuses.
int ZemoLibrary::checkJointRange(const char* op, const char* name, double id, const JointVector& q,
                                 const char* file, int line) {
  const JointBox range = jointRange();
  if ((q.array() >= range.lower.array()).all() && (q.array() <= range.upper.array()).all())
    return E_PLN_OK;
  const std::string named = std::isnan(id) ? name : "point " + text(id) + " " + name;
  logError(op, checks::withinRange(named, q, range.lower, range.upper), file, line);
  return E_PLN_INVALID_ROADPOINT;
}

// Both fields of a point must be finite, the one its type names and the other; a joint target
// must lie in the joint range.
int ZemoLibrary::checkPoint(const char* op, const PathPoint& point) {
  if (!std::isfinite(point.id)) {
    logError(op, "point id = " + text(point.id) + " is not finite");
    return E_PLN_INVALID_POINT;
  }
  if (point.type != JOINT && point.type != CARTESIAN) {
    logError(op, "point " + text(point.id) +
                     ": type = " + std::to_string(static_cast<int>(point.type)) +
                     " is neither JOINT nor CARTESIAN");
    return E_PLN_INVALID_POINT;
  }
  if (!allFinite(point.joint) || !allFinite(point.pose)) {
    const std::string name = "point " + text(point.id);
    std::string why = checks::finite(name + " joint", point.joint);
    if (why.empty()) why = checks::finite(name + " pose", point.pose);
    logError(op, why);
    return E_PLN_INVALID_POINT;
  }
  if (point.type == JOINT) return checkJointRange(op, "joint", point.id, toJoints(point.joint));
  return E_PLN_OK;
}

int ZemoLibrary::checkPath(const char* op, const PathProperty& path) {
  if (path.describe_space != JOINT && path.describe_space != CARTESIAN) {
    logError(op, "describe_space = " + std::to_string(static_cast<int>(path.describe_space)) +
                     " is neither JOINT nor CARTESIAN");
    return E_PLN_INVALID_PATH_TYPE;
  }
  const int curve = static_cast<int>(path.curProp.type);
  if (curve < LINE || curve > ARCHIMEDEAN_SPIRAL) {
    logError(op, "curProp.type = " + std::to_string(curve) + " is not a curve type");
    return E_PLN_INVALID_PATH_TYPE;
  }
  if (path.describe_space == JOINT && curve != LINE && curve != MOVEP && curve != BSPLINE) {
    logError(op, "curve type " + std::to_string(curve) + " needs describe_space CARTESIAN");
    return E_PLN_INVALID_PATH_TYPE;
  }
  if (path.describe_space == CARTESIAN && curve == BSPLINE) {
    logError(op, "a spline runs in joint space: describe_space must be JOINT");
    return E_PLN_INVALID_PATH_TYPE;
  }
  // Every number of the record, used by this path or not.
  const CurveProperty& c = path.curProp;
  const SuperimposedParameters& sp = c.sp;
  const struct {
    const char* name;
    std::vector<double> values;
  } numbers[] = {
      {"coord", {path.coord.begin(), path.coord.end()}},
      {"blend_radius", {path.blend_radius.begin(), path.blend_radius.end()}},
      {"curProp.ip (r, R, alpha, D)", {c.ip.r, c.ip.R, c.ip.alpha, c.ip.D}},
      {"curProp.ap (stepsize, alpha, growthrate)", {c.ap.stepsize, c.ap.alpha, c.ap.growthrate}},
      {"curProp.sp (step, amplitude, hold_distance, angle, belta, frequency)",
       {sp.step, sp.amplitude[0], sp.amplitude[1], sp.hold_distance[0], sp.hold_distance[1],
        sp.angle, sp.belta, sp.frequency}}};
  for (const auto& n : numbers)
    if (const std::string why = checks::finite(n.name, n.values); !why.empty()) {
      logError(op, why);
      return E_PLN_INVALID_PARAMETER_SET;
    }
  if (!(path.bow_high_err >= 0.0) || !std::isfinite(path.bow_high_err)) {
    logError(op, "bow_high_err = " + text(path.bow_high_err) + " must be finite and >= 0");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  if (sp.type < SINE || sp.type > TRAPEZOIDAL) {
    logError(op, "curProp.sp.type = " + std::to_string(static_cast<int>(sp.type)) +
                     " is not a weave type");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  if (path.curProp.sp.enable && path.describe_space != CARTESIAN) {
    logError(op, "a weave needs a tool path: describe_space must be CARTESIAN");
    return E_PLN_INVALID_PATH_TYPE;
  }
  if (path.eq_radius != POSITON_ORIENTATION_SYNCHRONIZATION_PLAN &&
      path.eq_radius != ONLY_POSITION_PLAN && path.eq_radius != ONLY_ORIENTATION_PLAN) {
    logError(op, "eq_radius = " + std::to_string(static_cast<int>(path.eq_radius)) +
                     " is not a speed plan mode");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  const int ori = static_cast<int>(path.curProp.ori_int_type);
  if (ori < VARIABLE_ORIENTATION_AROUND_AXIS || ori > VARIABLE_ORIENTATION_VIA_SOME_POINT_ORI) {
    logError(op, "curProp.ori_int_type = " + std::to_string(ori) + " is not an orientation mode");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  return E_PLN_OK;
}

// Queues the points of one path: an arc takes them in pairs (via, end); otherwise every point
// is a move of its own (MOVEP: a tool line, taken at its process speed and blended like any
// other). blend_radius is {entry, exit} [m] of the tool point at the move's corners, -1 or 0 an
// exact stop there (planning/blend.h). eq_radius ONLY_POSITION_PLAN times a tool move by its
// translation alone, ONLY_ORIENTATION_PLAN by its rotation alone. Either every move is queued
// or, on a refusal, none.
int ZemoLibrary::queuePath(const char* op, planning::Planner& planner,
                           const std::vector<PathPoint>& points, const PathProperty& path,
                           const MoveProperty& move) {
  if (const int ret = checkPath(op, path)) return ret;
  if (points.empty()) {
    logError(op, "no path points");
    return E_PLN_POINT_NOT_ENOUGH;
  }
  const bool arc = path.curProp.type == ARC;
  if (arc && points.size() % 2 != 0) {
    logError(op, "an arc takes a via point and an end point; " + std::to_string(points.size()) +
                     " points given");
    return E_PLN_POINT_NOT_ENOUGH;
  }
  for (const PathPoint& p : points)
    if (const int ret = checkPoint(op, p)) return ret;
  const bool joint = path.describe_space == JOINT;
  planning::MoveRequest request;
  if (const int ret = moveRequest(op, &points.back(), move, joint, request)) return ret;
  request.blend = Eigen::Vector2d(path.blend_radius[0], path.blend_radius[1]);
  if (path.eq_radius == ONLY_POSITION_PLAN) request.timed = planning::TimedMotion::Translation;
  if (path.eq_radius == ONLY_ORIENTATION_PLAN) request.timed = planning::TimedMotion::Rotation;
  request.arc_orientation = toArcOrientation(path.curProp.ori_int_type);

  const Eigen::Isometry3d T_frame = toTransform(path.coord);
  const planning::Chain& chain = planner.chain();
  // A JOINT point means the tool pose of its joints; a CARTESIAN point its pose in `coord`.
  auto toolTarget = [&](const PathPoint& p) {
    return p.type == JOINT ? planning::toolPose(chain, toJoints(p.joint))
                           : Eigen::Isometry3d(T_frame * toTransform(p.pose));
  };
  const std::size_t depth = planner.executionDepth();
  PlanResult result = PlanResult::Ok;
  double failed_id = points.back().id;
  if (curvePath(path)) {
    if (const int ret = queueCurve(op, planner, points, path, request, result)) return ret;
  }
  for (std::size_t i = 0; i < points.size() && result == PlanResult::Ok && !curvePath(path);
       i += arc ? 2 : 1) {
    const PathPoint& p = points[arc ? i + 1 : i];
    request.id = p.id;
    failed_id = p.id;
    const JointVector q = toJoints(p.joint);
    if (arc) {
      const PathPoint& via = points[i];
      result =
          planner.addArc(request, toolTarget(via), toolTarget(p), p.type == JOINT ? &q : nullptr);
    } else if (!joint) {
      result = planner.addLine(request, toolTarget(p), p.type == JOINT ? &q : nullptr);
    } else if (p.type == JOINT) {
      result = planner.addJointMove(request, q);
    } else {
      JointVector target;
      if (!planning::followPose(chain, toolTarget(p), planner.queueEndJoints(), target))
        result = PlanResult::Unreachable;
      else
        result = planner.addJointMove(request, target);
    }
  }
  if (result != PlanResult::Ok) {
    planner.dropNewest(planner.executionDepth() - depth);
    return refusePlan(op, result, "point " + text(failed_id));
  }
  return E_PLN_OK;
}

ZemoLibrary::ExecHold::~ExecHold() {
  const long ns = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - start_)
                                        .count());
  long longest = lib_.longest_exec_hold_ns_.load(std::memory_order_relaxed);
  while (ns > longest && !lib_.longest_exec_hold_ns_.compare_exchange_weak(longest, ns)) {
  }
  if (ns > longest) {
    lib_.longest_exec_hold_cpu_ns_.store(threadCpuNs() - cpu_start_ns_, std::memory_order_relaxed);
    lib_.longest_exec_hold_line_.store(line_, std::memory_order_relaxed);
  }
}

long ZemoLibrary::threadCpuNs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1000000000L * t.tv_sec + t.tv_nsec;
}

std::unique_ptr<planning::Planner> ZemoLibrary::plannerCopy() {
  // The room is made before the hold: only pops change the queue meanwhile, and they shorten it.
  std::size_t moves;
  {
    ExecHold hold(*this, kBounded);
    moves = planner().executionDepth();
  }
  std::unique_ptr<planning::Planner> copy = planning::Planner::asideRoom(moves);
  ExecHold hold(*this, kBounded);
  planner().asideInto(*copy);
  return copy;
}

int ZemoLibrary::planAside(const std::function<int(planning::Planner&)>& plan) {
  using Handoff = planning::Planner::Handoff;
  // A copy goes stale only when a pop starts, ends, stops or pauses a move while it is planned;
  // on a loaded machine (planning slowed tenfold) half the copies may, so it is tried often
  // before the pop is made to wait.
  constexpr int kTries = 16;
  // Pops in between leave the copy's running moves behind: they are caught up with the pops and
  // replanned outside the hold, and only after that many tries replanned under it.
  constexpr int kCatchUps = 4;
  for (int k = 0; k < kTries; ++k) {
    const std::unique_ptr<planning::Planner> copy = plannerCopy();
    const int ret = plan(*copy);
    if (ret < 0) return ret;
    copy->prepareSlide();
    std::vector<std::unique_ptr<planning::Move>> replaced;  // freed here, after the hold
    replaced.reserve(2 * static_cast<std::size_t>(copy->executionDepth()) + 128);
    Handoff handoff = Handoff::Behind;
    for (int c = 0; handoff == Handoff::Behind; ++c) {
      if (c > 0) {
        bool current;
        {
          ExecHold hold(*this, kBounded);
          current = planner().catchUp(*copy);
        }
        if (!current) break;
        copy->settleRunning();
      }
      // The last try replans the running moves under the hold: not bounded by a copy.
      const bool last = c + 1 == kCatchUps;
      ExecHold hold(*this, last ? kPlain : kBounded);
      handoff = planner().publish(*copy, replaced, !last);
    }
    if (handoff == Handoff::Published) return ret;
  }
  ExecHold hold(*this);
  return plan(planner());
}

int ZemoLibrary::tpSetInitialState(const RLJntArray& q, const RLJntArray& qd, const RLJntArray& qdd,
                                   const int& mode) {
  const char* op = "tpSetInitialState";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  ExecHold hold(*this);
  if (const int ret = requireModel(op)) return ret;
  if (!allFinite(q) || !allFinite(qd) || !allFinite(qdd)) {
    logError(op, "q, qd or qdd not finite: q " + listValues(q) + "; qd " + listValues(qd) +
                     "; qdd " + listValues(qdd));
    return E_PLN_INVALID_POINT;
  }
  if (mode != POSITION && mode != VELOCITY) {
    logError(op, "mode = " + std::to_string(mode) + " is not a move mode (0 or 1)");
    return E_PLN_ERROR_MODE;
  }
  if (const int ret = checkJointRange(op, "q", NAN, toJoints(q))) return ret;
  // Every move starts from rest; a moving start state cannot be taken over.
  if (toJoints(qd).cwiseAbs().maxCoeff() > 0.0 || toJoints(qdd).cwiseAbs().maxCoeff() > 0.0) {
    logError(op, "the planner starts at rest; qd " + listValues(qd) + ", qdd " + listValues(qdd) +
                     " must be zero");
    return E_PLN_INITIAL_SPEED_ADJUST;
  }
  endTracking();
  planner().setInitialState(toJoints(q));
  return E_PLN_OK;
}

int ZemoLibrary::tpSetCycleTime(const double& cycle) {
  const char* op = "tpSetCycleTime";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  if (const int ret = requireModel(op)) return ret;
  if (const std::string why = checks::controlCycle("cycle", cycle); !why.empty()) {
    logError(op, why + " s");
    return E_PLN_INVALID_CYCLE_TIME;
  }
  return planAside([&](planning::Planner& p) -> int {
    p.setCycle(cycle);
    return E_PLN_OK;
  });
}

int ZemoLibrary::tpSetVelAccLimits(const RLJntArray& joint_vel, const RLJntArray& joint_acc,
                                   const Array2d& cart_vel, const Array2d& cart_acc, int type) {
  const char* op = "tpSetVelAccLimits";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  if (const int ret = requireModel(op)) return ret;
  const struct {
    std::string why;
    int code;
  } checks[] = {{checkLimits("joint_vel", joint_vel), E_PLN_INVALID_MAX_JOINT_VEL},
                {checkLimits("joint_acc", joint_acc), E_PLN_INVALID_MAX_JOINT_ACC},
                {checkLimits("cart_vel", cart_vel), E_PLN_INVALID_MAX_CART_VEL},
                {checkLimits("cart_acc", cart_acc), E_PLN_INVALID_MAX_CART_ACC}};
  for (const auto& c : checks)
    if (!c.why.empty()) {
      logError(op, c.why);
      return c.code;
    }
  if (type != 0) {
    logError(op, "type = " + std::to_string(type) + " (reserved, must be 0)");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  planning::AxisLimits l;
  l.jv = toJoints(joint_vel);
  l.ja = toJoints(joint_acc);
  l.cv = Eigen::Vector2d(cart_vel[0], cart_vel[1]);
  l.ca = Eigen::Vector2d(cart_acc[0], cart_acc[1]);
  planning::deriveJerk(l);
  return planAside([&](planning::Planner& p) -> int {
    p.setLimits(l);
    return E_PLN_OK;
  });
}

// type: which ratios to take, as bits: 1 the velocity ratio, 2 the acceleration ratio; 0 both.
int ZemoLibrary::tpSetVelAccRatio(const double& vel_ratio, const double& acc_ratio, int type) {
  const char* op = "tpSetVelAccRatio";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  if (const int ret = requireModel(op)) return ret;
  if (type < 0 || type > 3) {
    logError(op, "type = " + std::to_string(type) + " must be 0 to 3");
    return E_PLN_INVALID_SACLE_VEL_ACC;
  }
  const bool take_vel = type == 0 || (type & 1);
  const bool take_acc = type == 0 || (type & 2);
  for (const auto& [name, value, taken] :
       {std::tuple<const char*, double, bool>{"vel_ratio", vel_ratio, take_vel},
        std::tuple<const char*, double, bool>{"acc_ratio", acc_ratio, take_acc}}) {
    if (taken && !(value > 0.0 && value <= 1.0)) {
      logError(op, std::string(name) + " = " + text(value) + " must lie in (0, 1]");
      return E_PLN_INVALID_SACLE_VEL_ACC;
    }
  }
  return planAside([&](planning::Planner& p) -> int {
    p.setRatio(take_vel ? vel_ratio : p.velRatio(), take_acc ? acc_ratio : p.accRatio());
    return E_PLN_OK;
  });
}

int ZemoLibrary::tpSetPlannerCapacity(const PlannerCapacity& which, const int& size) {
  const char* op = "tpSetPlannerCapacity";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  ExecHold hold(*this);
  if (const int ret = requireModel(op)) return ret;
  if (which != LookAhead && which != ExecutionTrajectory) {
    logError(op, "which = " + std::to_string(static_cast<int>(which)) + " is no capacity");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  if (size < 1 || size > kMaxCapacity) {
    logError(op, "size = " + std::to_string(size) + " must lie in [1, 1000000]");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  if (which == LookAhead)
    planner().setLookAhead(size);
  else
    planner().setExecutionCapacity(size);
  return E_PLN_OK;
}

int ZemoLibrary::tpGetPlannerCapacity(const PlannerCapacity& which) {
  const char* op = "tpGetPlannerCapacity";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  ExecHold hold(*this, kBounded);
  if (const int ret = requireModel(op)) return ret;
  if (which == LookAhead) return planner().lookAhead();
  if (which == ExecutionTrajectory) return planner().executionCapacity();
  logError(op, "which = " + std::to_string(static_cast<int>(which)) + " is no capacity");
  return E_PLN_INVALID_PARAMETER_SET;
}

// ExecutionQueue: moves not finished; PathQueue: moves not started; BufferQueue: moves waiting in
// a look-ahead buffer (none: every move is planned, with its corner, when it is queued).
int ZemoLibrary::tpGetPlannerDepth(const PlannerQueue& queue) {
  const char* op = "tpGetPlannerDepth";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  ExecHold hold(*this, kBounded);
  if (const int ret = requireModel(op)) return ret;
  switch (queue) {
    case ExecutionQueue:
      return planner().executionDepth();
    case PathQueue:
      return planner().pendingDepth();
    case BufferQueue:
      return 0;
  }
  logError(op, "queue = " + std::to_string(static_cast<int>(queue)) + " is no queue");
  return E_PLN_INVALID_PARAMETER_SET;
}

// A duration is never negative: a negative value is the code saying why there is none.
double ZemoLibrary::tpGetDuration(const double& path_id) {
  const char* op = "tpGetDuration";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  ExecHold hold(*this, kBounded);
  if (const int ret = requireModel(op)) return ret;
  const double d = !std::isfinite(path_id)              ? -1.0
                   : path_id < 0.0 && tracker_.active() ? tracker_.duration()
                                                        : planner().duration(path_id);
  if (d < 0.0) {
    logError(op, "path_id = " + text(path_id) + ": no path with that id");
    return E_PLN_INVALID_PATH_ID;
  }
  return d;
}

double ZemoLibrary::tpGetRemainingDuration() {
  const char* op = "tpGetRemainingDuration";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  ExecHold hold(*this, kBounded);
  if (const int ret = requireModel(op)) return ret;
  return remainingMotion();
}

int ZemoLibrary::tpAddPathPoint(const PathPoint& point, const PathProperty& path,
                                const MoveProperty& move) {
  const char* op = "tpAddPathPoint";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  if (const int ret = requireModel(op)) return ret;
  {
    ExecHold hold(*this, kBounded);
    if (const int ret = refuseWhileTracking(op)) return ret;
  }
  if (path.curProp.type == ARC) {
    logError(op, "an arc needs a via point and an end point (tpAddPathPoints)");
    return E_PLN_POINT_NOT_ENOUGH;
  }
  return planAside(
      [&](planning::Planner& p) -> int { return queuePath(op, p, {point}, path, move); });
}

int ZemoLibrary::tpAddPathPoints(const std::vector<PathPoint>& points, const PathProperty& path,
                                 const MoveProperty& move) {
  const char* op = "tpAddPathPoints";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  if (const int ret = requireModel(op)) return ret;
  {
    ExecHold hold(*this, kBounded);
    if (const int ret = refuseWhileTracking(op)) return ret;
  }
  return planAside(
      [&](planning::Planner& p) -> int { return queuePath(op, p, points, path, move); });
}

// space: the limits that end the move besides its duration, as bits: 1 stops before the obstacles
// of link "world"; -1 means all of them. The joint range, a singularity and, for an open-ended
// move (duration 0), ten minutes of motion always end it.
// type: 0 tarV holds joint velocities [rad/s]; 1 a tool twist (vx, vy, vz [m/s], wx, wy, wz
// [rad/s]) in base axes.
int ZemoLibrary::tpAddSpeedMove(const int& space, const int& type, const MoveProperty& move) {
  const char* op = "tpAddSpeedMove";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  if (const int ret = requireModel(op)) return ret;
  {
    ExecHold hold(*this, kBounded);
    if (const int ret = refuseWhileTracking(op)) return ret;
  }
  if (type != 0 && type != 1) {
    logError(op, "type = " + std::to_string(type) + " must be 0 (joint) or 1 (tool twist)");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  if (space < -1) {
    logError(op, "space = " + std::to_string(space) + " must be -1 or a set of bits");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  planning::SpeedRequest request;
  if (const int ret = readAxes(op, move.tarV, "tarV", AxisCount::Six, request.velocity)) return ret;
  planning::MoveRequest limits;
  if (const int ret = moveRequest(op, nullptr, move, type == 0, limits)) return ret;
  request.cartesian = type == 1;
  request.limits = limits.limits;
  request.duration = move.move_duration;
  request.guards = space < 0 ? ~0 : space;
  planning::ObstacleDistance obstacles;
  collision::CollisionWorld* world = nullptr;
  if ((request.guards & planning::kGuardObstacles) && collisionWorld(op, world) == 0 &&
      world->hasGeometry(world->linkIndex(collision::CollisionWorld::kWorldLink))) {
    // The poses vector is the guard's own scratch, sized here: the guard runs in the pops.
    obstacles = [this, world, poses = std::vector<Eigen::Isometry3d>(model_.link_names.size())](
                    const JointVector& q) mutable {
      RLJntArray qa = fromJoints(q);
      collision::DistanceReport report;
      if (!linkPoses(qa, poses) || world->minimumDistance(poses, kObstacleSearch, false, true,
                                                          report) != collision::GeometryStatus::Ok)
        return 0.0;  // an unknown distance stops the move
      return report.found ? report.distance : kObstacleSearch;
    };
  }
  return planAside([&](planning::Planner& p) -> int {
    const PlanResult r = p.addSpeedMove(request, obstacles);
    return r == PlanResult::Ok ? E_PLN_OK : refusePlan(op, r, "");
  });
}

int ZemoLibrary::tpEndPathInput() {
  const char* op = "tpEndPathInput";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  ExecHold hold(*this, kBounded);
  // Every queued move is planned to end at rest: there is no input to wait for.
  if (const int ret = requireModel(op)) return ret;
  return E_PLN_OK;
}

int ZemoLibrary::tpPopTrajectoryPoint(const double& cycle, TrajectoryPoint& point) {
  const char* op = "tpPopTrajectoryPoint";
  std::lock_guard<ExecMutex> lock(exec_mutex_);
  if (const pthread_t self = pthread_self();
      pop_thread_ == 0 || !pthread_equal(self, pop_handle_)) {
    pop_handle_ = self;
    pop_thread_.store(gettid(), std::memory_order_relaxed);
  }
  if (const int ret = requireModel(op)) return ret;
  if (const std::string why = checks::controlCycle("cycle", cycle); !why.empty()) {
    logError(op, why + " s");
    return E_PLN_INVALID_CYCLE_TIME;
  }
  planning::TrajectorySample s;
  bool cartesian = false;
  const bool moving = popMotion(cycle, s, cartesian);
  point.mode = s.velocity_mode ? VELOCITY : POSITION;
  point.time = s.time;
  point.point.id = s.id;
  point.point.type = cartesian ? CARTESIAN : JOINT;
  point.point.joint = fromJoints(s.q);
  point.point.pose = fromTransform(s.T);
  point.xd = fromVector6(s.xd);
  point.xdd = fromVector6(s.xdd);
  point.qd = fromJoints(s.qd);
  point.qdd = fromJoints(s.qdd);
  point.effort = {};
  point.wrench = {};
  ZEMO::phase_vv[0] = s.path_v;
  ZEMO::phase_vv[1] = s.path_a;
  return moving ? E_PLN_OK : E_PLN_EXEC_EMPTY;
}

namespace {

ZEMO::interface::PathPoint toPathPoint(const planning::PathSample& s) {
  ZEMO::interface::PathPoint p;
  p.id = s.id;
  p.type = s.cartesian ? CARTESIAN : JOINT;
  p.joint = fromJoints(s.q);
  p.pose = fromTransform(s.T);
  return p;
}

}  // namespace

int ZemoLibrary::tpGetTrajectoryAtGivenTime(const int& path_id, const double& ratio,
                                            PathPoint& point) {
  const char* op = "tpGetTrajectoryAtGivenTime";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  if (const int ret = requireModel(op)) return ret;
  if (!(ratio >= 0.0 && ratio <= 1.0)) {
    logError(op, "ratio = " + text(ratio) + " must lie in [0, 1]");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  planning::PathSample s;
  ExecHold hold(*this);
  const PlanResult r = planner().sampleMove(path_id, ratio, s);
  if (r != PlanResult::Ok) return refusePlan(op, r, "path_id = " + std::to_string(path_id));
  point = toPathPoint(s);
  return E_PLN_OK;
}

// Points at 0, sample_time, 2 sample_time, ... along what is queued, from where execution stands;
// fewer than `count` when the queue ends first. E_PLN_EXEC_EMPTY when nothing is queued.
int ZemoLibrary::tpGetPathPointAtGivenTime(const double& sample_time, const unsigned int& count,
                                           std::vector<PathPoint>& points) {
  const char* op = "tpGetPathPointAtGivenTime";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  if (const int ret = requireModel(op)) return ret;
  if (!(sample_time > 0.0 && std::isfinite(sample_time))) {
    logError(op, "sample_time = " + text(sample_time) + " must be positive");
    return E_PLN_INVALID_SAMPLE_PERIOD;
  }
  if (count > kMaxValuesPerCall) {
    logError(op, "count = " + std::to_string(count) + " exceeds 1000000");
    return E_PLN_INVALID_PARAMETER_SET;
  }
  const std::unique_ptr<planning::Planner> copy = plannerCopy();
  std::vector<planning::PathSample> samples;
  copy->sampleQueued(sample_time, count, samples);
  points.clear();
  for (const auto& s : samples) points.push_back(toPathPoint(s));
  return copy->executionDepth() == 0 ? E_PLN_EXEC_EMPTY : E_PLN_OK;
}

// The segments are planned from where the queue ends, as if queued after it, and run on a copy of
// the planner, so the preview shows the corner blends as execution takes them: the start, a point
// every `step` seconds and the end. Nothing is queued.
int ZemoLibrary::tpPreviewPath(const std::vector<PathSegment>& segments, const double& step,
                               std::vector<PathPoint>& points) {
  const char* op = "tpPreviewPath";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  if (const int ret = requireModel(op)) return ret;
  if (!(step > 0.0 && std::isfinite(step))) {
    logError(op, "step = " + text(step) + " must be positive");
    return E_PLN_INVALID_SAMPLE_PERIOD;
  }
  std::unique_ptr<planning::Planner> preview;
  {
    ExecHold hold(*this, kBounded);
    preview = planner().emptyCopy();
  }
  for (const PathSegment& segment : segments)
    if (const int ret = queuePath(op, *preview, std::get<0>(segment), std::get<1>(segment),
                                  std::get<2>(segment)))
      return ret;
  if (preview->remainingDuration() / step > kMaxValuesPerCall) {
    logError(op, "step = " + text(step) + " gives more than 1000000 points");
    return E_PLN_INVALID_SAMPLE_PERIOD;
  }
  std::vector<planning::PathSample> samples;
  preview->runToSamples(step, samples);
  points.clear();
  for (const auto& s : samples) points.push_back(toPathPoint(s));
  return E_PLN_OK;
}

// deceleration: finite and >= 0, 0 meaning the planner's own limits. The planner always brakes
// with its own limits (PAUSE and STOP within the limits in force, EMERGENCY with its full
// limits), so a positive value asks nothing more; a negative one or NaN is refused. flag: with
// PAUSE, 0 pauses and 1 resumes the paused motion; the other types ignore it.
int ZemoLibrary::tpStopMove(const StopType& type, const double& deceleration, int flag) {
  const char* op = "tpStopMove";
  std::lock_guard<std::mutex> lock(planner_mutex_);
  ExecHold hold(*this);
  if (const int ret = requireModel(op)) return ret;
  if (!(deceleration >= 0.0 && std::isfinite(deceleration))) {
    logError(op, "deceleration = " + text(deceleration) + " must be finite and >= 0");
    return E_PLN_USR_DEC_TOO_SMALL;
  }
  planning::StopKind kind;
  switch (type) {
    case PAUSE:
      if (flag != 0 && flag != 1) {
        logError(op, "flag = " + std::to_string(flag) + " must be 0 (pause) or 1 (resume)");
        return E_PLN_INVALID_PARAMETER_SET;
      }
      kind = flag == 1 ? planning::StopKind::Resume : planning::StopKind::Pause;
      break;
    case STOP:
      kind = planning::StopKind::Stop;
      break;
    case EMERGENCY:
      kind = planning::StopKind::Emergency;
      break;
    default:
      logError(op, "type = " + std::to_string(static_cast<int>(type)) + " is no stop type");
      return E_PLN_INVALID_PARAMETER_SET;
  }
  if (trackingActive()) {
    // A session brakes to rest whatever the type; a paused session cannot resume.
    if (kind != planning::StopKind::Resume) stopTracking();
    return E_PLN_OK;
  }
  planner().stop(kind);
  return E_PLN_OK;
}

}  // namespace runtime
}  // namespace zemo
