/*
 * Builds the saddle seam from three points and four pipe parameters. The constructor checks the
 * parameters and derives the unit frame e_n, e_u, e_t and the origin on the branch axis from the
 * points. It sets H so that the curve passes through p0, then hands the shape to finish() to
 * tabulate its arc length. On any failed check it sets the status and returns with the frame left
 * zero and finish() not called.
 */
#include "planning/intersection_curve.h"

#include <cmath>

namespace zemo {
namespace planning {

namespace {
constexpr double kMinSinAlpha = 0.05;
constexpr double kRadiusTolerance = 1e-6;  // [m] of p0 from the branch surface
constexpr double kTiny = 1e-9;             // [m]
}  // namespace

IntersectionCurve::IntersectionCurve(const Eigen::Isometry3d& T_start, const Eigen::Vector3d& c,
                                     const Eigen::Vector3d& p0, const Eigen::Vector3d& a,
                                     const IntersectionParameters& parameters,
                                     IntersectionStatus& status)
    : par_(parameters) {
  o_ = eu_ = et_ = en_ = Eigen::Vector3d::Zero();
  const IntersectionParameters& q = par_;
  if (!(std::isfinite(q.r) && std::isfinite(q.R) && std::isfinite(q.alpha) && std::isfinite(q.D) &&
        q.r > 0.0 && q.R > 0.0 && q.r + std::abs(q.D) < q.R && q.alpha > 0.0 && q.alpha < M_PI &&
        std::sin(q.alpha) >= kMinSinAlpha)) {
    status = IntersectionStatus::BadParameters;
    return;
  }
  const Eigen::Vector3d axis = a - p0;
  if (axis.norm() < kTiny) {
    status = IntersectionStatus::PointsCollinear;
    return;
  }
  en_ = axis.normalized();
  const Eigen::Vector3d d = p0 - c;
  // The part of p0 - c perpendicular to the branch axis; its length must equal r within 1e-6 m.
  const Eigen::Vector3d radial = d - d.dot(en_) * en_;
  if (radial.norm() < kTiny) {
    status = IntersectionStatus::PointsCollinear;
    return;
  }
  if (std::abs(radial.norm() - q.r) > kRadiusTolerance) {
    status = IntersectionStatus::RadiusMismatch;
    return;
  }
  eu_ = radial.normalized();
  et_ = en_.cross(eu_);
  o_ = p0 - q.r * eu_;
  // Example: r = 0.05, R = 0.1, D = 0, alpha = pi/2 give H = sqrt(0.0075) = 0.0866, and h(0) =
  // 0.0866 - H = 0.
  H_ = std::sqrt(q.R * q.R - (q.r - q.D) * (q.r - q.D)) / std::sin(q.alpha);
  // One feature, since the seam is a single loop.
  finish(p0, T_start.linear(), 1.0);
  status = IntersectionStatus::Ok;
}

Eigen::Vector3d IntersectionCurve::mainPoint() const {
  return o_ + par_.D * eu_ - H_ * en_;
}

Eigen::Vector3d IntersectionCurve::mainAxis() const {
  return std::cos(par_.alpha) * en_ + std::sin(par_.alpha) * et_;
}

// Relative to p0, so that the first point is p0 exactly.
Eigen::Vector3d IntersectionCurve::pointAt(double u) const {
  const double theta = 2.0 * M_PI * u;
  const double ct = std::cos(theta), st = std::sin(theta);
  const double g = par_.r * ct - par_.D;
  const double h = (par_.r * st * std::cos(par_.alpha) + std::sqrt(par_.R * par_.R - g * g)) /
                       std::sin(par_.alpha) -
                   H_;
  return par_.r * (ct - 1.0) * eu_ + par_.r * st * et_ + h * en_;
}

}  // namespace planning
}  // namespace zemo
