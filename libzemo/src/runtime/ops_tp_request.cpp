// Planning requests of the interface turned into the planner's records, with one validation for
// every planner entry point (path moves, speed moves, tracking streams and targets): the move
// record's mode, duration and vectors, its limit lists maxV/maxA/maxJ, the axis lists tarV/tarA,
// and the planner's refusals as codes with their reasons.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "runtime/convert.h"
#include "runtime/zemo_library.h"
#include "utility/argument_checks.h"

namespace zemo {
namespace runtime {

using planning::PlanResult;

namespace {

constexpr double kMaxMoveDuration = 3600;  // [s] a move of at most an hour

// A refused part of a request: its code and what is wrong.
struct Refusal {
  int code = E_PLN_OK;
  std::string why;
};

// One of maxV/maxA/maxJ as given: six values (per joint, or per tool axis x, y, z, rx, ry, rz) or
// two ({translation, rotation}, tool requests only); none leaves the planner's limits.
struct LimitList {
  std::size_t count = 0;
  std::array<double, 6> values{};
  // The value for axis i of six: a pair gives its translation to x, y, z, its rotation to rx, ry,
  // rz.
  double axis(int i) const { return count == 2 ? values[i < 3 ? 0 : 1] : values[i]; }
  double translation() const { return std::min({axis(0), axis(1), axis(2)}); }
  double rotation() const { return std::min({axis(3), axis(4), axis(5)}); }
};

// The three limit lists of a move record, each read with the same rule: six values, or two for a
// tool request; each finite and positive, or also 0 where that leaves the planner's limit
// (tracking). A list of another length is refused with E_PLN_INVALID_DIMENSION, a bad value with
// the code of its kind of limit.
Refusal readLimits(const MoveProperty& move, bool tool, bool zero_keeps,
                   std::array<LimitList, 3>& lists) {
  const struct {
    const std::vector<double>& values;
    const char* name;
    int code;
  } items[] = {{move.maxV, "maxV", tool ? E_PLN_INVALID_MAX_CART_VEL : E_PLN_INVALID_MAX_JOINT_VEL},
               {move.maxA, "maxA", tool ? E_PLN_INVALID_MAX_CART_ACC : E_PLN_INVALID_MAX_JOINT_ACC},
               {move.maxJ, "maxJ", E_PLN_INVALID_JERK_ACC_RATIO}};
  for (int k = 0; k < 3; ++k) {
    const auto& item = items[k];
    LimitList& list = lists[k];
    list = LimitList{};
    const std::size_t n = item.values.size();
    if (n == 0) continue;
    if (n != 6 && !(tool && n == 2))
      return {E_PLN_INVALID_DIMENSION, std::string(item.name) + " holds " + std::to_string(n) +
                                           " values; " +
                                           (tool ? "a tool request takes 2 or 6" : "6 expected")};
    for (std::size_t i = 0; i < n; ++i) {
      const double v = item.values[i];
      if (std::isfinite(v) && (v > 0.0 || (zero_keeps && v == 0.0))) continue;
      const char* rule = !std::isfinite(v) ? "is not finite"
                         : zero_keeps      ? "must not be negative (0 keeps the planner's)"
                                           : "must be positive";
      return {item.code,
              checks::reason(std::string(item.name) + "[" + std::to_string(i) + "]", v, rule)};
    }
    list.count = n;
    std::copy(item.values.begin(), item.values.end(), list.values.begin());
  }
  return {};
}

int toCode(PlanResult r) {
  switch (r) {
    case PlanResult::Ok:
      return E_PLN_OK;
    case PlanResult::QueueFull:
      return E_PLN_INVALID_STATUS;
    case PlanResult::Unreachable:
    case PlanResult::Singular:
      return E_PLN_INVALID_ROADPOINT;
    case PlanResult::PointsCoincide:
      return E_PLN_CIRCULAR_POINT_COINCIDENCE;
    case PlanResult::PointsCollinear:
      return E_PLN_CIRCULAR_POINT_IN_LINE;
    case PlanResult::ProfileInvalid:
      return E_PLN_CAL_VEL_PROFILE_FAILED;
    case PlanResult::ProfileFailed:
      return E_PLN_DOUBLE_S_NOT_FEASIBLE;
    case PlanResult::CurveInvalid:
      return E_PLN_INVALID_PARAMETER_SET;
    case PlanResult::UnknownPath:
      return E_PLN_INVALID_PATH_ID;
  }
  return E_PLN_INVALID_STATUS;
}

const char* resultText(PlanResult r) {
  switch (r) {
    case PlanResult::QueueFull:
      return "the execution queue is full";
    case PlanResult::Unreachable:
      return "a pose on the path has no joint solution";
    case PlanResult::Singular:
      return "the path crosses a singularity where a joint would need unbounded speed";
    case PlanResult::PointsCoincide:
      return "two points of the arc coincide";
    case PlanResult::PointsCollinear:
      return "the points of the arc lie on one line";
    case PlanResult::ProfileInvalid:
      return "the time scaling was given limits or a state it cannot plan with";
    case PlanResult::ProfileFailed:
      return "no motion within the limits meets the request (a target state out of reach, or a "
             "duration that cannot be taken)";
    case PlanResult::CurveInvalid:
      return "the curve cannot be built from where its move starts";
    case PlanResult::UnknownPath:
      return "no path with that id";
    default:
      return "";
  }
}

}  // namespace

int ZemoLibrary::refusePlan(const char* op, PlanResult r, const std::string& subject) {
  logError(op, subject.empty() ? std::string(resultText(r)) : subject + ": " + resultText(r));
  return toCode(r);
}

int ZemoLibrary::checkMove(const char* op, const MoveProperty& move) {
  if (move.move_mode != POSITION && move.move_mode != VELOCITY) {
    logError(op, "move_mode = " + std::to_string(static_cast<int>(move.move_mode)) +
                     " is not a move mode");
    return E_PLN_ERROR_MODE;
  }
  if (const std::string why =
          checks::between("move_duration", move.move_duration, 0.0, kMaxMoveDuration);
      !why.empty()) {
    logError(op, why + " s");
    return E_PLN_INVALID_DURATION;
  }
  for (const auto& [values, name] : {std::pair{&move.move_times, "move_times"},
                                     std::pair{&move.tarV, "tarV"}, std::pair{&move.tarA, "tarA"}})
    if (const std::string why = checks::finite(name, *values); !why.empty()) {
      logError(op, why);
      return E_PLN_INVALID_PARAMETER_SET;
    }
  return E_PLN_OK;
}

int ZemoLibrary::moveRequest(const char* op, const PathPoint* point, const MoveProperty& move,
                             bool joint, planning::MoveRequest& request) {
  if (const int ret = checkMove(op, move)) return ret;
  std::array<LimitList, 3> lists;
  if (const Refusal r = readLimits(move, !joint, false, lists); r.code != E_PLN_OK) {
    logError(op, r.why);
    return r.code;
  }
  request = planning::MoveRequest{};
  request.id = point ? point->id : -1.0;
  request.duration = move.move_duration;
  request.dynamic_adjust = move.dynamic_adjust_motion_constraints;
  // Six values are per joint; for a tool move also per tool axis, the tightest of x/y/z and of
  // rx/ry/rz, whichever is tighter where.
  planning::AxisLimits& l = request.limits;
  JointVector* joint_limit[] = {&l.jv, &l.ja, &l.jj};
  Eigen::Vector2d* tool_limit[] = {&l.cv, &l.ca, &l.cj};
  for (int k = 0; k < 3; ++k) {
    const LimitList& list = lists[k];
    if (list.count == 6)
      for (int i = 0; i < kMaxDof; ++i) (*joint_limit[k])[i] = list.values[i];
    if (!joint && list.count > 0)
      *tool_limit[k] = Eigen::Vector2d(list.translation(), list.rotation());
  }
  return E_PLN_OK;
}

int ZemoLibrary::readTrackingLimits(const char* op, const MoveProperty& move, bool tool,
                                    planning::TargetLimits& limits) {
  std::array<LimitList, 3> lists;
  if (const Refusal r = readLimits(move, tool, true, lists); r.code != E_PLN_OK) {
    logError(op, r.why);
    return r.code;
  }
  limits = tool ? toolTrackingLimits() : jointTrackingLimits();
  Vector6d* limit[] = {&limits.v, &limits.a, &limits.j};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; lists[k].count > 0 && i < 6; ++i) {
      const double v = lists[k].axis(i);
      if (v > 0.0) (*limit[k])[i] = std::min((*limit[k])[i], v);
    }
  return E_PLN_OK;
}

int ZemoLibrary::readAxes(const char* op, const std::vector<double>& values, const char* name,
                          AxisCount count, JointVector& out, bool* given) {
  out.setZero();
  if (given) *given = !values.empty();
  const bool size_ok = count == AxisCount::Six         ? values.size() == 6
                       : count == AxisCount::NoneOrSix ? values.empty() || values.size() == 6
                                                       : values.size() <= 6;
  if (!size_ok) {
    logError(op, std::string(name) + " holds " + std::to_string(values.size()) + " values; " +
                     (count == AxisCount::UpToSix ? "at most 6" : "6") + " expected");
    return E_PLN_INVALID_DIMENSION;
  }
  if (const std::string why = checks::finite(name, values); !why.empty()) {
    logError(op, why);
    return E_PLN_INVALID_PARAMETER_SET;
  }
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i];
  return E_PLN_OK;
}

}  // namespace runtime
}  // namespace zemo
