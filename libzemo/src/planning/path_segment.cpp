/*
 * Computes each segment kind's sample at s and the largest rates along it. Joint and Cartesian
 * lines and rays move at a constant rate per unit s, and a circular arc is built from three
 * points, with its orientation following one of three modes. Orientations are turned about
 * base-frame axes through expSo3. The constructors set length_ to 1 only when the segment moves.
 * The rates() results are maxima over the whole segment, found in closed form except for the
 * turn-rate changes of a through-via arc, which are sampled.
 */
#include "planning/path_segment.h"

#include <algorithm>
#include <cmath>

#include "kinematics/frames.h"

namespace zemo {
namespace planning {

namespace {

// Rotation R0 turned by the fraction f of rot (about a fixed axis in base axes).
Eigen::Matrix3d turned(const Eigen::Matrix3d& R0, const Eigen::Vector3d& rot, double f) {
  // At f = 0 this is R0 and at f = 1 it is exp(rot) R0, which is R_end when rot = log(R_end R0^T);
  // the turn is applied on the left, so rot is in base axes.
  return expSo3(f * rot) * R0;
}

}  // namespace

void Segment::jointAt(double, JointSample& out) const {
  out = JointSample{};
}
void Segment::poseAt(double, PoseSample& out) const {
  out = PoseSample{};
}

JointLine::JointLine(const JointVector& q_start, const JointVector& q_end)
    : q0_(q_start), q1_(q_end), dq_(q_end - q_start) {
  // A line whose largest axis change is within kNegligibleMotion gets length 0 and is treated as
  // not moving.
  length_ = dq_.cwiseAbs().maxCoeff() > kNegligibleMotion ? 1.0 : 0.0;
}

void JointLine::jointAt(double s, JointSample& out) const {
  // The end is returned exactly, not as q0 + (q1 - q0).
  out.q = s >= length_ ? q1_ : JointVector(q0_ + s * dq_);
  out.dq = dq_;
  out.ddq.setZero();
}

PathRates JointLine::rates() const {
  PathRates r;
  r.joint = dq_.cwiseAbs();
  return r;
}

CartesianLine::CartesianLine(const Eigen::Isometry3d& T_start, const Eigen::Isometry3d& T_end)
    : p0_(T_start.translation()),
      dp_(T_end.translation() - T_start.translation()),
      R0_(T_start.linear()),
      rot_(logSo3(T_end.linear() * T_start.linear().transpose())) {
  length_ = (dp_.norm() > kNegligibleMotion || rot_.norm() > kNegligibleMotion) ? 1.0 : 0.0;
}

void CartesianLine::poseAt(double s, PoseSample& out) const {
  out.p = p0_ + s * dp_;
  out.dp = dp_;
  out.ddp.setZero();
  out.R = turned(R0_, rot_, s);
  out.w = rot_;
  out.dw.setZero();
}

PathRates CartesianLine::rates() const {
  PathRates r;
  // The speeds per unit s are constant on a line, so these norms are also the maxima.
  r.translation = dp_.norm();
  r.rotation = rot_.norm();
  return r;
}

CartesianArc::CartesianArc(const Eigen::Isometry3d& T_start, const Eigen::Vector3d& p_via,
                           const Eigen::Isometry3d& T_end, ArcStatus& status)
    : CartesianArc(T_start, Eigen::Isometry3d(Eigen::Translation3d(p_via)), T_end,
                   ArcOrientation::StartToEnd, status) {}

CartesianArc::CartesianArc(const Eigen::Isometry3d& T_start, const Eigen::Isometry3d& T_via,
                           const Eigen::Isometry3d& T_end, ArcOrientation mode, ArcStatus& status)
    : mode_(mode),
      R0_(T_start.linear()),
      R_via_(T_via.linear()),
      rot_(logSo3(T_end.linear() * T_start.linear().transpose())) {
  const Eigen::Vector3d p_via = T_via.translation();
  const Eigen::Vector3d a = T_start.translation();
  const Eigen::Vector3d ab = p_via - a;
  const Eigen::Vector3d ac = T_end.translation() - a;
  const double tiny = 1e-9;  // [m]
  centre_ = a;
  u_ = v_ = Eigen::Vector3d::Zero();
  // On failure the arc keeps length 0, radius 0 and zero u and v, so it does not move and reports
  // no translation rate.
  if (ab.norm() < tiny || ac.norm() < tiny || (T_end.translation() - p_via).norm() < tiny) {
    status = ArcStatus::PointsCoincide;
    return;
  }
  const Eigen::Vector3d n = ab.cross(ac);
  // sin of the angle at the start below 1e-9: no circle through the three points.
  if (n.norm() < 1e-9 * ab.norm() * ac.norm()) {
    status = ArcStatus::PointsCollinear;
    return;
  }
  // Circumcentre of the three points. For example, start (0,0,0), via (1,1,0) and end (2,0,0) give
  // n = (0,0,-2) and a numerator (8,0,0) over 8, so the centre is (1,0,0) and the radius is 1.
  centre_ = a + (ac.squaredNorm() * n.cross(ab) + ab.squaredNorm() * ac.cross(n)) /
                    (2.0 * n.squaredNorm());
  radius_ = (a - centre_).norm();
  u_ = (a - centre_) / radius_;
  // start -> via -> end runs counter-clockwise about n, so the via lies before the end.
  axis_ = n.normalized();
  v_ = axis_.cross(u_);
  auto sweptTo = [this](const Eigen::Vector3d& p) {
    const Eigen::Vector3d cp = p - centre_;
    const double phi = std::atan2(cp.dot(v_), cp.dot(u_));
    // Angle swept from u towards v, in (0, 2 pi]. In the example u = (-1,0,0) and v = (0,1,0), so
    // the via sits at pi/2 and the end at pi, giving angle_ = pi and via_s_ = 0.5.
    return phi <= 0.0 ? phi + 2.0 * M_PI : phi;
  };
  angle_ = sweptTo(T_end.translation());
  via_s_ = std::clamp(sweptTo(p_via) / angle_, 0.0, 1.0);
  if (mode_ == ArcOrientation::ThroughVia) {
    to_start_ = logSo3(R0_ * R_via_.transpose());
    to_end_ = logSo3(T_end.linear() * R_via_.transpose());
  }
  length_ = 1.0;
  status = ArcStatus::Ok;
}

namespace {

// Left Jacobian of SO(3): the angular rate of exp(c) is J(c) dc.
Eigen::Matrix3d leftJacobian(const Eigen::Vector3d& c) {
  const double t = c.norm();
  Eigen::Matrix3d K;
  K << 0.0, -c.z(), c.y(), c.z(), 0.0, -c.x(), -c.y(), c.x(), 0.0;
  // The series for small angles avoids dividing by t^2 and t^3 near zero.
  if (t < 1e-6) return Eigen::Matrix3d::Identity() + 0.5 * K + K * K / 6.0;
  return Eigen::Matrix3d::Identity() + (1.0 - std::cos(t)) / (t * t) * K +
         (t - std::sin(t)) / (t * t * t) * K * K;
}

constexpr double kRateStep = 1e-5;          // differentiation step of the angular rate in s
constexpr int kOrientationSamples = 64;     // samples of a varying turn along an arc
constexpr double kOrientationMargin = 1.1;  // the samples see the peaks only to a few per cent

}  // namespace

// Lagrange quadratic through (0, to_start), (via_s, 0), (1, to_end).
Eigen::Vector3d CartesianArc::viaRotation(double s) const {
  // At s = 0 it gives to_start, at via_s zero, and at 1 to_end, so exp(c) R_via runs from R_start
  // through R_via to R_end.
  return (s - via_s_) * (s - 1.0) / via_s_ * to_start_ +
         s * (s - via_s_) / (1.0 - via_s_) * to_end_;
}

Eigen::Vector3d CartesianArc::viaRotationRate(double s) const {
  // Derivative of the quadratic in s, which is linear in s.
  return (2.0 * s - via_s_ - 1.0) / via_s_ * to_start_ +
         (2.0 * s - via_s_) / (1.0 - via_s_) * to_end_;
}

Eigen::Vector3d CartesianArc::viaAngularRate(double s) const {
  return leftJacobian(viaRotation(s)) * viaRotationRate(s);
}

void CartesianArc::orientationAt(double s, Eigen::Matrix3d& R, Eigen::Vector3d& w,
                                 Eigen::Vector3d& dw) const {
  switch (mode_) {
    case ArcOrientation::StartToEnd:
      R = turned(R0_, rot_, s);
      w = rot_;
      dw.setZero();
      return;
    case ArcOrientation::FixedToPath:
      // The tool turns with the radius: angle_ about the arc axis over the whole arc, at a uniform
      // rate.
      w = angle_ * axis_;
      R = turned(R0_, w, s);
      dw.setZero();
      return;
    case ArcOrientation::ThroughVia:
      R = expSo3(viaRotation(s)) * R_via_;
      w = viaAngularRate(s);
      // Central difference; at the ends it samples the quadratic a step outside [0, 1], where it
      // is still defined.
      dw = (viaAngularRate(s + kRateStep) - viaAngularRate(s - kRateStep)) / (2.0 * kRateStep);
      return;
  }
}

void CartesianArc::poseAt(double s, PoseSample& out) const {
  const double phi = angle_ * s;
  const double c = std::cos(phi), sn = std::sin(phi);
  const Eigen::Vector3d radial = c * u_ + sn * v_;
  const Eigen::Vector3d tangent = -sn * u_ + c * v_;
  out.p = centre_ + radius_ * radial;
  // dp has length radius * angle per unit s, and ddp points at the centre with length radius *
  // angle^2.
  out.dp = radius_ * angle_ * tangent;
  out.ddp = -radius_ * angle_ * angle_ * radial;
  orientationAt(s, out.R, out.w, out.dw);
}

PathRates CartesianArc::rates() const {
  PathRates r;
  r.translation = radius_ * angle_;
  // |ddp| per unit s^2: the acceleration the tool point needs towards the centre at unit s-dot.
  r.centripetal = radius_ * angle_ * angle_;
  switch (mode_) {
    case ArcOrientation::StartToEnd:
      r.rotation = rot_.norm();
      break;
    case ArcOrientation::FixedToPath:
      r.rotation = angle_;
      break;
    case ArcOrientation::ThroughVia: {
      // |J(c) x| <= |x| and dc/ds is linear in s: the rate peaks at most at an end's dc/ds.
      r.rotation = std::max(viaRotationRate(0.0).norm(), viaRotationRate(1.0).norm());
      Eigen::Matrix3d R;
      Eigen::Vector3d w, dw, last_dw = Eigen::Vector3d::Zero();
      // 65 samples at steps of 1/64; the jerk is the change of dw between neighbours divided by
      // that step, hence the factor kOrientationSamples.
      for (int k = 0; k <= kOrientationSamples; ++k) {
        orientationAt(static_cast<double>(k) / kOrientationSamples, R, w, dw);
        r.rotation_curvature = std::max(r.rotation_curvature, kOrientationMargin * dw.norm());
        if (k > 0)
          r.rotation_jerk = std::max(
              r.rotation_jerk, kOrientationMargin * kOrientationSamples * (dw - last_dw).norm());
        last_dw = dw;
      }
      break;
    }
  }
  return r;
}

JointRay::JointRay(const JointVector& q_start, const JointVector& rate)
    : q0_(q_start), rate_(rate) {
  // There is no end: s may run beyond 1, and length only tells whether the ray moves.
  length_ = rate_.cwiseAbs().maxCoeff() > kNegligibleMotion ? 1.0 : 0.0;
}

void JointRay::jointAt(double s, JointSample& out) const {
  out.q = q0_ + s * rate_;
  out.dq = rate_;
  out.ddq.setZero();
}

PathRates JointRay::rates() const {
  PathRates r;
  r.joint = rate_.cwiseAbs();
  return r;
}

CartesianRay::CartesianRay(const Eigen::Isometry3d& T_start, const Eigen::Vector3d& v,
                           const Eigen::Vector3d& w)
    : p0_(T_start.translation()), v_(v), w_(w), R0_(T_start.linear()) {
  length_ = (v_.norm() > kNegligibleMotion || w_.norm() > kNegligibleMotion) ? 1.0 : 0.0;
}

void CartesianRay::poseAt(double s, PoseSample& out) const {
  out.p = p0_ + s * v_;
  out.dp = v_;
  out.ddp.setZero();
  // The same fixed-axis turn as the line, without an end: at s the tool has turned by s * w.
  out.R = turned(R0_, w_, s);
  out.w = w_;
  out.dw.setZero();
}

PathRates CartesianRay::rates() const {
  PathRates r;
  r.translation = v_.norm();
  r.rotation = w_.norm();
  return r;
}

}  // namespace planning
}  // namespace zemo
