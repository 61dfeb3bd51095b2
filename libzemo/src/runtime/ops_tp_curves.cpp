// Queuing of joint splines, intersection lines, spirals and woven tool paths: the request is
// checked and its geometry built once here, where the queue ends, so that a bad request is
// refused with its reason; the planner builds it again where its move actually starts.
#include "runtime/zemo_library.h"

#include <cmath>
#include <sstream>
#include <string>

#include "planning/archimedean_spiral.h"
#include "planning/curve_segment.h"
#include "planning/intersection_curve.h"
#include "planning/joint_spline.h"
#include "planning/weave_segment.h"
#include "runtime/convert.h"

namespace zemo {
namespace runtime {

using planning::PlanResult;

namespace {

// How far the tool may stand from an intersection line's start point; the curve is moved onto
// the tool by that much.
constexpr double kCurveStartTolerance = 1e-5;  // [m]

bool weaveActive(const SuperimposedParameters& sp) {
  return sp.enable && (sp.amplitude[0] != 0.0 || sp.amplitude[1] != 0.0);
}

// The base path, woven when asked; a path that does not travel (a turn on the spot) has
// nothing to weave along and stays as it is.
std::unique_ptr<planning::Segment> weaveOver(std::unique_ptr<planning::Segment> base, bool weave_on,
                                             const planning::WeaveParameters& weave,
                                             double& features) {
  if (!base || !weave_on || base->length() <= 0.0) return base;
  planning::PoseSample x;
  base->poseAt(0.0, x);
  if (x.dp.norm() <= planning::kNegligibleMotion) return base;
  planning::WeaveStatus status;
  auto w = std::make_unique<planning::WeaveSegment>(std::move(base), weave, status);
  if (status != planning::WeaveStatus::Ok) return nullptr;
  // The swings carry the highest rates: several samples per eased quarter.
  features = std::max(features, 4.0 * w->periods());
  return w;
}

}  // namespace

bool ZemoLibrary::curvePath(const PathProperty& path) {
  const CurveType c = path.curProp.type;
  return c == BSPLINE || c == INTERSECTION_LINE || c == ARCHIMEDEAN_SPIRAL ||
         ((c == LINE || c == ARC) && path.describe_space == CARTESIAN &&
          weaveActive(path.curProp.sp));
}

int ZemoLibrary::queueCurve(const char* op, planning::Planner& planner,
                            const std::vector<PathPoint>& points, const PathProperty& path,
                            planning::MoveRequest request, PlanResult& result) {
  const CurveType curve = path.curProp.type;
  const Eigen::Isometry3d T_frame = toTransform(path.coord);
  const planning::Chain& chain = planner.chain();
  auto toolTarget = [&](const PathPoint& p) {
    return p.type == JOINT ? planning::toolPose(chain, toJoints(p.joint))
                           : Eigen::Isometry3d(T_frame * toTransform(p.pose));
  };
  const JointVector q_tail = planner.queueEndJoints();
  const Eigen::Isometry3d T_tail = planning::toolPose(chain, q_tail);
  result = PlanResult::Ok;
  // Curves and woven paths stop exactly at their ends: they are not blended with neighbours.
  request.blend = Eigen::Vector2d::Constant(-1.0);
  // Each curve is taken at the speed its limits allow along it, not at one set by its tightest
  // point.
  const planning::AxisLimits pace = planning::tightest(planner.limits(), request.limits);

  if (curve == BSPLINE) {
    // Tool targets become joints continued from the point before.
    std::vector<JointVector> qs;
    JointVector seed = q_tail;
    for (const PathPoint& p : points) {
      JointVector q = toJoints(p.joint);
      if (p.type != JOINT && !planning::followPose(chain, toolTarget(p), seed, q)) {
        logError(op, "point " + text(p.id) + ": a pose on the path has no joint solution");
        return E_PLN_INVALID_ROADPOINT;
      }
      qs.push_back(q);
      seed = q;
    }
    result = planner.addBuiltPath(request, planning::jointSplineBuilder(qs, pace));
    return E_PLN_OK;
  }

  // The weave, checked once for every tool path kind.
  const SuperimposedParameters& sp = path.curProp.sp;
  const bool weave_on = weaveActive(sp);
  planning::WeaveParameters weave;
  if (weave_on) {
    const int shape = static_cast<int>(sp.type);
    if (shape < SINE || shape > TRAPEZOIDAL) {
      logError(op, "sp.type = " + std::to_string(shape) + " is not a weave type");
      return E_PLN_INVALID_PARAMETER_SET;
    }
    weave.shape = static_cast<planning::WeaveShape>(shape);
    weave.step = sp.step;
    // Without a step the frequency sets it at the move's speed limit.
    if (sp.step == 0.0 && sp.frequency > 0.0 && std::isfinite(sp.frequency)) {
      const double speed = std::min(request.limits.cv[0], planner.limits().cv[0]);
      weave.step = speed / sp.frequency;
    }
    weave.amplitude = Eigen::Vector2d(sp.amplitude[0], sp.amplitude[1]);
    weave.hold = Eigen::Vector2d(sp.hold_distance[0], sp.hold_distance[1]);
    weave.angle = sp.angle;
    weave.belta = sp.belta;
    weave.direction = sp.direction;
    // A straight test path of one period shows whether the parameters make a weave at all.
    Eigen::Isometry3d T_probe = T_tail;
    T_probe.translation() += T_tail.linear().col(0) * std::max(weave.step, 1e-3);
    planning::WeaveStatus status;
    planning::WeaveSegment probe(std::make_unique<planning::CartesianLine>(T_tail, T_probe), weave,
                                 status);
    if (status == planning::WeaveStatus::BadParameters) {
      logError(op, "weave: step " + text(sp.step) + ", frequency " + text(sp.frequency) +
                       ", amplitude " + listValues(sp.amplitude) + ", hold_distance " +
                       listValues(sp.hold_distance) +
                       ": the step must be positive (or given by a frequency), amplitudes and "
                       "holds non-negative, the holds shorter than the step");
      return E_PLN_INVALID_PARAMETER_SET;
    }
  }

  using MakeBase =
      std::function<std::unique_ptr<planning::Segment>(const Eigen::Isometry3d& T_start)>;
  auto queue = [&](double id, MakeBase make, double base_features) {
    request.id = id;
    result = planner.addBuiltPath(
        request,
        planning::toolPathBuilder(
            [make, weave_on, weave, base_features](const Eigen::Isometry3d& T, double& features) {
              features = base_features;
              return weaveOver(make(T), weave_on, weave, features);
            },
            pace));
  };

  if (curve == ARCHIMEDEAN_SPIRAL) {
    if (points.size() != 2) {
      logError(op, "a spiral takes its centre and a second point; " +
                       std::to_string(points.size()) + " points given");
      return E_PLN_POINT_NOT_ENOUGH;
    }
    planning::SpiralParameters sp_par;
    sp_par.stepsize = path.curProp.ap.stepsize;
    sp_par.alpha = path.curProp.ap.alpha;
    sp_par.growthrate = path.curProp.ap.growthrate;
    const Eigen::Vector3d centre = toolTarget(points[0]).translation();
    const Eigen::Vector3d second = toolTarget(points[1]).translation();
    planning::SpiralStatus status;
    planning::ArchimedeanSpiral probe(T_tail, centre, second, sp_par, status);
    const char* why = status == planning::SpiralStatus::BadParameters
                          ? "stepsize must be >= 0 and alpha > 0"
                      : status == planning::SpiralStatus::StartAtCentre
                          ? "the tool stands on the centre: no plane"
                      : status == planning::SpiralStatus::PointsCollinear
                          ? "the centre, the tool and the second point lie on one line"
                          : nullptr;
    if (why) {
      logError(op, "spiral {stepsize " + text(sp_par.stepsize) + ", alpha " + text(sp_par.alpha) +
                       ", growthrate " + text(sp_par.growthrate) + "}: " + why);
      return status == planning::SpiralStatus::BadParameters ? E_PLN_INVALID_PARAMETER_SET
                                                             : E_PLN_POINTS_COLLINEAR;
    }
    queue(
        points[1].id,
        [centre, second, sp_par](const Eigen::Isometry3d& T) -> std::unique_ptr<planning::Segment> {
          planning::SpiralStatus st;
          auto s = std::make_unique<planning::ArchimedeanSpiral>(T, centre, second, sp_par, st);
          if (st != planning::SpiralStatus::Ok) return nullptr;
          return s;
        },
        sp_par.alpha / (2.0 * M_PI));
    return E_PLN_OK;
  }

  if (curve == INTERSECTION_LINE) {
    if (points.size() != 3) {
      logError(op,
               "an intersection line takes a point on the branch axis, the start point and "
               "a point along the branch axis; " +
                   std::to_string(points.size()) + " points given");
      return E_PLN_POINT_NOT_ENOUGH;
    }
    planning::IntersectionParameters ip;
    ip.r = path.curProp.ip.r;
    ip.R = path.curProp.ip.R;
    ip.alpha = path.curProp.ip.alpha;
    ip.D = path.curProp.ip.D;
    const Eigen::Vector3d c = toolTarget(points[0]).translation();
    const Eigen::Vector3d p0 = toolTarget(points[1]).translation();
    const Eigen::Vector3d a = toolTarget(points[2]).translation();
    const double gap = (T_tail.translation() - p0).norm();
    if (gap > kCurveStartTolerance) {
      logError(op, "intersection line: the start point " + text(points[1].id) + " lies " +
                       text(gap) + " m from where the tool stands (at most 1e-5 m)");
      return E_PLN_INVALID_ROADPOINT;
    }
    // Built on the tool's own position: the three points shifted by the small gap.
    MakeBase make = [c, p0, a,
                     ip](const Eigen::Isometry3d& T) -> std::unique_ptr<planning::Segment> {
      const Eigen::Vector3d shift = T.translation() - p0;
      if (shift.norm() > kCurveStartTolerance) return nullptr;
      planning::IntersectionStatus st;
      auto curve = std::make_unique<planning::IntersectionCurve>(T, c + shift, p0 + shift,
                                                                 a + shift, ip, st);
      if (st != planning::IntersectionStatus::Ok) return nullptr;
      return curve;
    };
    planning::IntersectionStatus status;
    planning::IntersectionCurve probe(T_tail, c, p0, a, ip, status);
    if (status != planning::IntersectionStatus::Ok) {
      const char* why =
          status == planning::IntersectionStatus::BadParameters
              ? "r and R must be positive with r + |D| < R, alpha in (0, pi) and not grazing"
          : status == planning::IntersectionStatus::RadiusMismatch
              ? "the start point does not lie r from the branch axis"
              : "the points give no branch axis (coincident or in line)";
      logError(op, "intersection {r " + text(ip.r) + ", R " + text(ip.R) + ", alpha " +
                       text(ip.alpha) + ", D " + text(ip.D) + "}: " + why);
      return status == planning::IntersectionStatus::PointsCollinear ? E_PLN_POINTS_COLLINEAR
                                                                     : E_PLN_INVALID_PARAMETER_SET;
    }
    queue(points[2].id, make, 1.0);
    return E_PLN_OK;
  }

  // Woven lines (one per point) and arcs (via and end point per move).
  const bool arc = curve == ARC;
  for (std::size_t i = 0; i < points.size() && result == PlanResult::Ok; i += arc ? 2 : 1) {
    const Eigen::Isometry3d T_end = toolTarget(points[arc ? i + 1 : i]);
    MakeBase make;
    if (arc) {
      const Eigen::Isometry3d via = toolTarget(points[i]);
      const planning::ArcOrientation mode = toArcOrientation(path.curProp.ori_int_type);
      make = [via, T_end, mode](const Eigen::Isometry3d& T) -> std::unique_ptr<planning::Segment> {
        planning::ArcStatus st;
        auto seg = std::make_unique<planning::CartesianArc>(T, via, T_end, mode, st);
        if (st != planning::ArcStatus::Ok) return nullptr;
        return seg;
      };
    } else {
      make = [T_end](const Eigen::Isometry3d& T) -> std::unique_ptr<planning::Segment> {
        return std::make_unique<planning::CartesianLine>(T, T_end);
      };
    }
    // Every move after the first starts where the one before ends.
    if (i == 0 && !make(T_tail)) {
      logError(op,
               "point " + text(points[i + 1].id) + ": the arc's points coincide or lie in line");
      return E_PLN_CIRCULAR_POINT_IN_LINE;
    }
    queue(points[arc ? i + 1 : i].id, make, 1.0);
  }
  return E_PLN_OK;
}

}  // namespace runtime
}  // namespace zemo
