/*
 * Lays a periodic sideways swing over a Cartesian base segment whose s runs from 0 to 1. The
 * constructor validates the parameters and reads the base's path length from its rate at s = 0. It
 * then fits a whole number of periods and sizes the holds, the running quarters and the
 * differentiation step. On any refusal it returns early, leaving only the status set. poseAt takes
 * the base pose and adds the offset from pointAt, differentiated numerically in s. pointAt
 * combines offsetAt (phase from phaseAt, then shape) with directionsAt. The orientation stays the
 * base's.
 */
#include "planning/weave_segment.h"

#include <algorithm>
#include <cmath>

#include "planning/curve_segment.h"

namespace zemo {
namespace planning {

namespace {

constexpr double kRampBlend = 0.2;  // share of a straight swing spent easing in, and out

// 0 -> 1 with zero first and second derivatives at both ends.
double easeInOut(double x) {
  x = std::clamp(x, 0.0, 1.0);
  // Horner form of 10x³ − 15x⁴ + 6x⁵. For example, x = 0.5 gives 0.125 · 4 = 0.5, the midpoint of
  // the curve.
  return x * x * x * (10.0 + x * (-15.0 + 6.0 * x));
}

// 0 -> 1 at constant slope in the middle, eased over kRampBlend at either end (the slope
// follows easeInOut there, so the ramp is twice continuously differentiable).
double easedRamp(double x) {
  x = std::clamp(x, 0.0, 1.0);
  const double b = kRampBlend;
  const double slope = 1.0 / (1.0 - b);
  // Integral of easeInOut from 0 to z.
  auto rise = [](double z) { return z * z * z * z * (2.5 + z * (-3.0 + z)); };
  // The ramp is point-symmetric about (0.5, 0.5), so only the lower half is computed: x = 0.8
  // gives 1 − easedRamp(0.2) = 0.875.
  if (x > 0.5) return 1.0 - easedRamp(1.0 - x);
  // With b = 0.2 the slope is 1.25 and rise(1) = 0.5, so the blend ends at 1.25 · 0.2 · 0.5 =
  // 0.125. That is exactly where the straight part below starts, and the straight part reaches
  // 1.25 · 0.4 = 0.5 at x = 0.5.
  if (x < b) return slope * b * rise(x / b);
  return slope * (0.5 * b + (x - b));
}

}  // namespace

WeaveSegment::WeaveSegment(std::unique_ptr<Segment> base, const WeaveParameters& parameters,
                           WeaveStatus& status)
    : base_(std::move(base)), par_(parameters) {
  const WeaveParameters& w = par_;
  const bool finite = std::isfinite(w.step) && w.amplitude.allFinite() && w.hold.allFinite() &&
                      std::isfinite(w.angle) && std::isfinite(w.belta);
  // A non-positive step and negative amplitudes or holds are refused before the base is looked at.
  // The early return leaves periods_ at 0.
  if (!finite || w.step <= 0.0 || (w.amplitude.array() < 0.0).any() ||
      (w.hold.array() < 0.0).any()) {
    status = WeaveStatus::BadParameters;
    return;
  }
  if (!base_ || !base_->cartesian() || base_->length() <= 0.0) {
    status = WeaveStatus::NoTravel;
    return;
  }
  PoseSample x;
  // One sample is enough because the base moves at a constant rate per unit s over [0, 1], so the
  // norm of dp equals its path length in metres.
  base_->poseAt(0.0, x);
  travel_ = x.dp.norm();
  if (travel_ <= kNegligibleMotion) {
    status = WeaveStatus::NoTravel;
    return;
  }
  // There is at least one period. For example, a 0.1 m path with a 0.012 m step gives lround(8.33)
  // = 8 periods of 0.0125 m.
  periods_ = std::max(1, static_cast<int>(std::lround(travel_ / w.step)));
  period_ = travel_ / periods_;
  const bool rests = w.shape != WeaveShape::Triangle;
  // The holds scale with the stretched step, here by 0.0125 / 0.012. A triangle never rests, so
  // its holds are dropped.
  hold_ = rests ? Eigen::Vector2d(w.hold * (period_ / w.step)) : Eigen::Vector2d::Zero();
  quarter_ = 0.25 * (period_ - hold_.sum());
  // The two holds may not use up the period: each running quarter must keep more than a thousandth
  // of it.
  if (quarter_ <= 1e-3 * period_) {
    status = WeaveStatus::BadParameters;
    return;
  }
  length_ = 1.0;
  // A small share of the shortest swing: far below the pattern's features, far above rounding.
  h_ = 2e-3 * quarter_ / travel_;
  status = WeaveStatus::Ok;
}

void WeaveSegment::phaseAt(double x, double& psi, int& quarter, double& f) const {
  // The six pieces of one period, in order, sum to period_. The -1 entries mark the two rests.
  const double bounds[] = {quarter_, hold_[0], quarter_, quarter_, hold_[1], quarter_};
  const int quarter_of_piece[] = {0, -1, 1, 2, -1, 3};
  x = std::clamp(x, 0.0, period_);
  int piece = 0;
  // The strict comparison keeps an x that lies exactly on a boundary in the earlier piece, where f
  // comes out as 1.
  while (piece < 5 && x > bounds[piece]) {
    x -= bounds[piece];
    ++piece;
  }
  quarter = quarter_of_piece[piece];
  // A rest holds psi at the end of the quarter before it: pi/2 after the first quarter and 3 pi/2
  // after the third.
  if (quarter < 0) {
    // Resting at a turning point.
    quarter = piece == 1 ? 0 : 2;
    f = 1.0;
  } else {
    f = x / quarter_;
  }
  psi = 0.5 * M_PI * (quarter + easeInOut(f));
}

void WeaveSegment::offsetAt(double s, double& across, double& along) const {
  const double a0 = par_.amplitude[0], a1 = par_.amplitude[1];
  // Periods repeat along the path; before the start and after the end the pattern continues.
  const double travelled = s * travel_;
  // Floor wraps any s, negative or beyond 1, into one period.
  const double x = travelled - period_ * std::floor(travelled / period_);
  double psi, f;
  int quarter;
  phaseAt(x, psi, quarter, f);
  along = 0.0;
  switch (par_.shape) {
    case WeaveShape::Sine:
    case WeaveShape::Spiral:
      // The first half of the period (sin >= 0) swings to the first side with a0; the second half
      // swings to the other side with a1.
      across = (psi <= M_PI ? a0 : a1) * std::sin(psi);
      // The along offset is zero at psi = 0 and 2 pi and lies back by a0 + a1 at psi = pi, which
      // closes each loop along the tangent.
      if (par_.shape == WeaveShape::Spiral) along = 0.5 * (a0 + a1) * (std::cos(psi) - 1.0);
      break;
    case WeaveShape::Triangle:
    case WeaveShape::Trapezoidal: {
      const double r = easedRamp(f);
      // Quarter 0 rises from 0 to a0 and quarter 1 returns to 0. Quarter 2 goes to −a1 and quarter
      // 3 returns. During a rest f is 1, so the offset holds a0 or −a1.
      const double levels[] = {a0 * r, a0 * (1.0 - r), -a1 * r, -a1 * (1.0 - r)};
      across = levels[quarter];
      break;
    }
  }
  if (par_.direction != 0) across = -across;
}

void WeaveSegment::directionsAt(double s, Eigen::Vector3d& d, Eigen::Vector3d& t) const {
  PoseSample x;
  base_->poseAt(s, x);
  t = x.dp.normalized();
  Eigen::Vector3d up = -x.R.col(2);
  const Eigen::Vector3d fallbacks[] = {Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitX()};
  for (const Eigen::Vector3d& fallback : fallbacks) {
    // When the tool axis runs along the tangent the cross product vanishes, so up falls back to
    // the base z axis and then to the base x axis.
    if (up.cross(t).norm() > 1e-6) break;
    up = fallback;
  }
  const Eigen::Vector3d left = up.cross(t).normalized();
  // Turns left about t by angle, then leans the result towards t by belta. d stays a unit vector
  // because left, t x left and t are orthonormal.
  const Eigen::Vector3d lateral =
      std::cos(par_.angle) * left + std::sin(par_.angle) * t.cross(left);
  d = std::cos(par_.belta) * lateral + std::sin(par_.belta) * t;
}

Eigen::Vector3d WeaveSegment::pointAt(double s) const {
  double across, along;
  offsetAt(s, across, along);
  Eigen::Vector3d d, t;
  directionsAt(s, d, t);
  return across * d + along * t;
}

void WeaveSegment::poseAt(double s, PoseSample& out) const {
  base_->poseAt(s, out);
  Eigen::Vector3d p, dp, ddp;
  // The offset's position and its first and second derivatives in s, taken with step h_, are added
  // to the base's values. out.R stays as the base set it.
  differentiate([this](double f) { return pointAt(f); }, s, h_, p, dp, ddp);
  out.p += p;
  out.dp += dp;
  out.ddp += ddp;
}

PathRates WeaveSegment::rates() const {
  // The sample count grows with the number of periods, so the rate sampling covers every swing.
  return sampleToolRates(*this, curveSamples(4.0 * periods_));
}

}  // namespace planning
}  // namespace zemo
