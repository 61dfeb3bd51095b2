/*
 * Turns curves given by a parameter u into paths run by arc-length fraction s, and samples the
 * tool and joint rate bounds that planning uses. finish must run before any other ArcLengthCurve
 * call. It tabulates arc length with Gauss quadrature and picks a differentiation step from the
 * tightest curvature. paramAt inverts that table with Newton steps; poseAt then differentiates by
 * five-point stencils. The builders wrap a segment's construction, sampling and optional pacing
 * into a PathBuilder closure.
 */
#include "planning/curve_segment.h"

#include <algorithm>
#include <cmath>

#include "planning/joint_spline.h"
#include "planning/paced_path.h"

namespace zemo {
namespace planning {

namespace {

// Arc-length table pieces per feature; samples are capped at kMaxSamples in total.
constexpr int kPiecesPerFeature = 256;
constexpr int kSamplesPerFeature = 96;
constexpr int kMaxSamples = 8192;
// Sampling sees the peaks of the higher derivatives only to within a few per cent.
constexpr double kSampledMargin = 1.1;
// First-derivative peaks get a 2% margin.
constexpr double kSlopeMargin = 1.02;

// Three-point Gauss-Legendre nodes and weights on [-1, 1].
constexpr double kGaussNode = 0.7745966692414834;
// The weights sum to 2, the width of [-1, 1].
constexpr double kGaussOuter = 5.0 / 9.0;
constexpr double kGaussInner = 8.0 / 9.0;

Vector6d twistOf(const PoseSample& x) {
  Vector6d t;
  t << x.dp, x.w;
  return t;
}

}  // namespace

// Evaluates point five times, up to 2h beyond s on each side, so the curve must be defined
// slightly past both ends.
void differentiate(const std::function<Eigen::Vector3d(double)>& point, double s, double h,
                   Eigen::Vector3d& p, Eigen::Vector3d& dp, Eigen::Vector3d& ddp) {
  // Five-point stencils: errors of order h^4.
  const Eigen::Vector3d m2 = point(s - 2.0 * h), m1 = point(s - h);
  const Eigen::Vector3d p1 = point(s + h), p2 = point(s + 2.0 * h);
  p = point(s);
  dp = (m2 - 8.0 * m1 + 8.0 * p1 - p2) / (12.0 * h);
  ddp = (-m2 + 16.0 * m1 - 30.0 * p + 16.0 * p1 - p2) / (12.0 * h * h);
}

int curveSamples(double features) {
  // Features 3.5 give ceil(336) = 336 samples; features 0.2 give 96; above about 85 features the
  // cap of 8192 applies.
  const double n = std::ceil(kSamplesPerFeature * std::max(1.0, features));
  return static_cast<int>(std::min<double>(kMaxSamples, n));
}

double ArcLengthCurve::speedAt(double u) const {
  const double h = 1e-6;
  // The speed is |dp/du| by a central difference.
  return ((pointAt(u + h) - pointAt(u - h)) / (2.0 * h)).norm();
}

double ArcLengthCurve::lengthBetween(double u0, double u1) const {
  // Three-point Gauss on [u0, u1], which is exact for polynomial speed up to degree 5.
  const double mid = 0.5 * (u0 + u1), half = 0.5 * (u1 - u0);
  return half *
         (kGaussOuter * (speedAt(mid - kGaussNode * half) + speedAt(mid + kGaussNode * half)) +
          kGaussInner * speedAt(mid));
}

void ArcLengthCurve::finish(const Eigen::Vector3d& origin, const Eigen::Matrix3d& R,
                            double features) {
  origin_ = origin;
  R_ = R;
  features_ = std::max(1.0, features);
  // For example, features = 2 gives 512 pieces with uniform u.
  const int pieces = static_cast<int>(std::ceil(kPiecesPerFeature * std::max(1.0, features)));
  u_.assign(pieces + 1, 0.0);
  len_.assign(pieces + 1, 0.0);
  for (int k = 1; k <= pieces; ++k) {
    u_[k] = static_cast<double>(k) / pieces;
    len_[k] = len_[k - 1] + lengthBetween(u_[k - 1], u_[k]);
  }
  arc_length_ = len_.back();
  // Paths are parameterised by fraction, so the length is 1, or 0 when the arc is negligible.
  length_ = arc_length_ > kNegligibleMotion ? 1.0 : 0.0;
  // The differentiation step: a small share of the tightest radius of curvature, far above
  // rounding.
  double tightest = arc_length_;
  const double hu = 0.25 / pieces;
  for (int k = 0; k <= pieces; ++k) {
    const Eigen::Vector3d a = pointAt(u_[k] - hu), b = pointAt(u_[k]), c = pointAt(u_[k] + hu);
    const Eigen::Vector3d d1 = (c - a) / (2.0 * hu), d2 = (c - 2.0 * b + a) / (hu * hu);
    const double bend = d1.cross(d2).norm();
    // The radius of curvature is |d1|^3 / |d1 x d2|; straight stretches have zero bend and leave
    // tightest at the arc length.
    if (bend > 0.0) tightest = std::min(tightest, std::pow(d1.norm(), 3) / bend);
  }
  // The step is in fraction s: a tightest radius of 0.01 m on a 1 m curve gives 5e-4. A
  // zero-length curve gets 1e-4.
  h_ = arc_length_ > 0.0 ? std::clamp(0.05 * tightest / arc_length_, 1e-6, 1e-2) : 1e-4;
}

double ArcLengthCurve::paramAt(double s) const {
  const double target = s * arc_length_;
  if (arc_length_ <= 0.0) return 0.0;
  std::size_t k = 0;
  double u = 0.0;
  if (s <= 0.0) {
    // Beyond the ends the curve goes on (the differences reach a little past them).
    u = target / speedAt(0.0);
  } else if (s >= 1.0) {
    k = len_.size() - 1;
    u = 1.0 + (target - arc_length_) / speedAt(1.0);
  } else {
    const auto it = std::upper_bound(len_.begin(), len_.end(), target);
    // k is the table piece containing target, clamped to [0, size - 2].
    k = std::min<std::size_t>(std::max<std::ptrdiff_t>(it - len_.begin(), 1), len_.size() - 1) - 1;
    const double span = len_[k + 1] - len_[k];
    // The start guess interpolates linearly within the piece.
    u = u_[k] + (span > 0.0 ? (target - len_[k]) / span : 0.0) * (u_[k + 1] - u_[k]);
  }
  // Newton steps on len_[k] + length(u_[k], u) - target, whose derivative is the speed; a zero
  // speed stops them.
  for (int i = 0; i < 3; ++i) {
    const double speed = speedAt(u);
    if (speed <= 0.0) break;
    u -= (len_[k] + lengthBetween(u_[k], u) - target) / speed;
  }
  return u;
}

Eigen::Vector3d ArcLengthCurve::pointAtFraction(double s) const {
  return origin_ + pointAt(paramAt(s));
}

void ArcLengthCurve::poseAt(double s, PoseSample& out) const {
  Eigen::Vector3d p, dp, ddp;
  // Derivatives are taken with respect to the fraction s. The orientation stays R_, so the angular
  // rates are zero.
  differentiate([this](double f) { return pointAt(paramAt(f)); }, s, h_, p, dp, ddp);
  out.p = origin_ + p;
  out.dp = dp;
  out.ddp = ddp;
  out.R = R_;
  out.w.setZero();
  out.dw.setZero();
}

PathRates ArcLengthCurve::rates() const {
  return sampleToolRates(*this, curveSamples(features_));
}

PathRates sampleToolRates(const Segment& segment, int samples) {
  PathRates r;
  Eigen::Vector3d last_ddp = Eigen::Vector3d::Zero();
  PoseSample x;
  for (int k = 0; k <= samples; ++k) {
    segment.poseAt(segment.length() * k / samples, x);
    r.translation = std::max(r.translation, kSlopeMargin * x.dp.norm());
    r.rotation = std::max(r.rotation, kSlopeMargin * x.w.norm());
    r.centripetal = std::max(r.centripetal, kSampledMargin * x.ddp.norm());
    // The jerk is the change in ddp between neighbouring samples times the sample count.
    if (k > 0)
      r.translation_jerk =
          std::max(r.translation_jerk, kSampledMargin * samples * (x.ddp - last_ddp).norm());
    last_ddp = x.ddp;
  }
  return r;
}

bool sampleCurveRates(const Chain& chain, const Segment& segment, const JointVector& q_start,
                      int samples, PathRates& rates, JointVector& q_end,
                      PathVector<PathRates>* local) {
  // The tool rates come first; the joint peaks are then added to the same result.
  rates = sampleToolRates(segment, samples);
  JointVector q = q_start, last_ddq = JointVector::Zero();
  Eigen::Vector3d last_ddp = Eigen::Vector3d::Zero();
  PoseSample x;
  if (local) local->assign(samples + 1, PathRates{});
  for (int k = 0; k <= samples; ++k) {
    const double s = segment.length() * k / samples;
    segment.poseAt(s, x);
    Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
    T.linear() = x.R;
    T.translation() = x.p;
    JointVector next;
    // Each sample seeds the inverse kinematics with the previous joints; one failure rejects the
    // whole path.
    if (!followPose(chain, T, q, next)) return false;
    q = next;
    Vector6d xdd;
    xdd << x.ddp, x.dw;
    JointVector dq, ddq;
    jointMotion(chain, q, twistOf(x), xdd, dq, ddq);
    // cwiseMax keeps each joint's peak across samples.
    rates.joint = rates.joint.cwiseMax(kSlopeMargin * dq.cwiseAbs());
    rates.joint_curvature = rates.joint_curvature.cwiseMax(kSampledMargin * ddq.cwiseAbs());
    if (k > 0)
      rates.joint_jerk =
          rates.joint_jerk.cwiseMax(kSampledMargin * samples * (ddq - last_ddq).cwiseAbs());
    if (local) {
      // Per-sample values are stored without margins, for pacing.
      PathRates& r = (*local)[k];
      r.joint = dq.cwiseAbs();
      r.joint_curvature = ddq.cwiseAbs();
      r.translation = x.dp.norm();
      r.centripetal = x.ddp.norm();
      r.rotation = x.w.norm();
      if (k > 0) {
        r.joint_jerk = samples * (ddq - last_ddq).cwiseAbs();
        r.translation_jerk = samples * (x.ddp - last_ddp).norm();
      }
    }
    last_ddq = ddq;
    last_ddp = x.ddp;
  }
  q_end = q;
  return true;
}

PathRates sampleJointPathRates(const Segment& segment, int samples, PathVector<PathRates>* local) {
  PathRates rates;
  JointVector last_ddq = JointVector::Zero();
  JointSample x;
  if (local) local->assign(samples + 1, PathRates{});
  for (int k = 0; k <= samples; ++k) {
    segment.jointAt(segment.length() * k / samples, x);
    rates.joint = rates.joint.cwiseMax(kSlopeMargin * x.dq.cwiseAbs());
    rates.joint_curvature = rates.joint_curvature.cwiseMax(kSampledMargin * x.ddq.cwiseAbs());
    // The change in ddq divided by the step, length / samples.
    const JointVector jerk = samples / segment.length() * (x.ddq - last_ddq).cwiseAbs();
    if (k > 0) rates.joint_jerk = rates.joint_jerk.cwiseMax(kSampledMargin * jerk);
    if (local) {
      PathRates& r = (*local)[k];
      r.joint = x.dq.cwiseAbs();
      r.joint_curvature = x.ddq.cwiseAbs();
      if (k > 0) r.joint_jerk = jerk;
    }
    last_ddq = x.ddq;
  }
  return rates;
}

PathBuilder toolPathBuilder(MakeToolPath make, std::optional<AxisLimits> pace) {
  return [make = std::move(make), pace](const Chain& chain, const JointVector& q_start,
                                        std::unique_ptr<Segment>& path, PathRates& rates,
                                        JointVector& q_end) {
    double features = 1.0;
    const Eigen::Isometry3d T_start = toolPose(chain, q_start);
    // make may raise features, which sets the sample count.
    std::unique_ptr<Segment> seg = make(T_start, features);
    if (!seg) return false;
    q_end = q_start;
    rates = seg->rates();
    // A zero-length segment is accepted, with q_end at the start.
    if (seg->length() <= 0.0) {
      path = std::move(seg);
      return true;
    }
    const int samples = curveSamples(features);
    PathVector<PathRates> local;
    if (!sampleCurveRates(chain, *seg, q_start, samples, rates, q_end, pace ? &local : nullptr))
      return false;
    if (pace) {
      // Re-samples a candidate from q_start, overwriting q_end on each call.
      auto ratesOf = [&](const Segment& s, PathRates& r) {
        r = s.rates();
        return sampleCurveRates(chain, s, q_start, samples, r, q_end);
      };
      seg = fastestPace(
          [&]() {
            // Later builds discard their feature count; the first build's count fixes the samples.
            double unused = 1.0;
            return make(T_start, unused);
          },
          local, *pace, samples, ratesOf, rates);
      if (!seg) return false;
    }
    path = std::move(seg);
    return true;
  };
}

PathBuilder jointSplineBuilder(std::vector<JointVector> points, std::optional<AxisLimits> pace) {
  return [points = std::move(points), pace](const Chain&, const JointVector& q_start,
                                            std::unique_ptr<Segment>& path, PathRates& rates,
                                            JointVector& q_end) {
    auto spline = std::make_unique<JointSpline>(q_start, points);
    // A zero-length spline leaves q_end at the start.
    q_end = spline->length() > 0.0 ? spline->end() : q_start;
    rates = spline->rates();
    if (pace && spline->length() > 0.0) {
      // The number of points serves as the feature count.
      const int samples = curveSamples(static_cast<double>(points.size()));
      PathVector<PathRates> local;
      sampleJointPathRates(*spline, samples, &local);
      path = fastestPace([&]() { return std::make_unique<JointSpline>(q_start, points); }, local,
                         *pace, samples,
                         [](const Segment& s, PathRates& r) {
                           r = s.rates();
                           return true;
                         },
                         rates);
      return path != nullptr;
    }
    path = std::move(spline);
    return true;
  };
}

}  // namespace planning
}  // namespace zemo
