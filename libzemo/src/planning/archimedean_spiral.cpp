/*
 * Builds a spiral frame from the start pose, the centre and the second point. Bad parameters and
 * degenerate geometry are reported through status, and the early returns skip finish. On success
 * it passes the base class the centre, the start orientation and alpha / 2pi turns as the feature
 * count. pointAt gives the offset from the centre at parameter u in [0, 1], sweeping phi = u
 * alpha.
 */
#include "planning/archimedean_spiral.h"

#include <cmath>

namespace zemo {
namespace planning {

namespace {
constexpr double kTinyRadius = 1e-9;  // [m]
}  // namespace

ArchimedeanSpiral::ArchimedeanSpiral(const Eigen::Isometry3d& T_start,
                                     const Eigen::Vector3d& centre, const Eigen::Vector3d& second,
                                     const SpiralParameters& parameters, SpiralStatus& status)
    : par_(parameters) {
  // Zeroed first so that every failed construction still leaves the axes defined.
  e1_ = e2_ = n_ = Eigen::Vector3d::Zero();
  if (!(std::isfinite(par_.stepsize) && std::isfinite(par_.alpha) &&
        std::isfinite(par_.growthrate) && par_.stepsize >= 0.0 && par_.alpha > 0.0)) {
    status = SpiralStatus::BadParameters;
    return;
  }
  const Eigen::Vector3d d0 = T_start.translation() - centre;
  const Eigen::Vector3d dq = second - centre;
  r0_ = d0.norm();
  if (r0_ < kTinyRadius) {
    status = SpiralStatus::StartAtCentre;
    return;
  }
  const Eigen::Vector3d n = d0.cross(dq);
  // sin of the angle between the two directions below 1e-9: no plane.
  if (n.norm() < 1e-9 * r0_ * dq.norm() || dq.norm() < kTinyRadius) {
    status = SpiralStatus::PointsCollinear;
    return;
  }
  n_ = n.normalized();
  e1_ = d0 / r0_;
  e2_ = n_.cross(e1_);
  finish(centre, T_start.linear(), par_.alpha / (2.0 * M_PI));
  status = SpiralStatus::Ok;
}

Eigen::Vector3d ArchimedeanSpiral::pointAt(double u) const {
  const double phi = u * par_.alpha;
  const double turns = phi / (2.0 * M_PI);
  // The radius grows by stepsize per turn: with alpha = 4 pi, u = 0.5 gives phi = 2 pi, one turn,
  // so r = r0 + stepsize.
  const double r = r0_ + par_.stepsize * turns;
  return r * (std::cos(phi) * e1_ + std::sin(phi) * e2_) + par_.growthrate * turns * n_;
}

}  // namespace planning
}  // namespace zemo
