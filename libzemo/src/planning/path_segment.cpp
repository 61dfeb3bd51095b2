#include "planning/path_segment.h"

#include <algorithm>
#include <cmath>

#include "kinematics/frames.h"

namespace zemo {
namespace planning {

namespace {

// Rotation R0 turned by the fraction f of rot (about a fixed axis in base axes).
Eigen::Matrix3d turned(const Eigen::Matrix3d& R0, const Eigen::Vector3d& rot, double f) {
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
  r.translation = dp_.norm();
  r.rotation = rot_.norm();
  return r;
}

CartesianArc::CartesianArc(const Eigen::Isometry3d& T_start, const Eigen::Vector3d& p_via,
                           const Eigen::Isometry3d& T_end, ArcStatus& status)
    : R0_(T_start.linear()), rot_(logSo3(T_end.linear() * T_start.linear().transpose())) {
  const Eigen::Vector3d a = T_start.translation();
  const Eigen::Vector3d ab = p_via - a;
  const Eigen::Vector3d ac = T_end.translation() - a;
  const double tiny = 1e-9;  // [m]
  centre_ = a;
  u_ = v_ = Eigen::Vector3d::Zero();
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
  centre_ = a + (ac.squaredNorm() * n.cross(ab) + ab.squaredNorm() * ac.cross(n)) /
                    (2.0 * n.squaredNorm());
  radius_ = (a - centre_).norm();
  u_ = (a - centre_) / radius_;
  // start -> via -> end runs counter-clockwise about n, so the via lies before the end.
  v_ = n.normalized().cross(u_);
  const Eigen::Vector3d ce = T_end.translation() - centre_;
  angle_ = std::atan2(ce.dot(v_), ce.dot(u_));
  if (angle_ <= 0.0) angle_ += 2.0 * M_PI;
  length_ = 1.0;
  status = ArcStatus::Ok;
}

void CartesianArc::poseAt(double s, PoseSample& out) const {
  const double phi = angle_ * s;
  const double c = std::cos(phi), sn = std::sin(phi);
  const Eigen::Vector3d radial = c * u_ + sn * v_;
  const Eigen::Vector3d tangent = -sn * u_ + c * v_;
  out.p = centre_ + radius_ * radial;
  out.dp = radius_ * angle_ * tangent;
  out.ddp = -radius_ * angle_ * angle_ * radial;
  out.R = turned(R0_, rot_, s);
  out.w = rot_;
  out.dw.setZero();
}

PathRates CartesianArc::rates() const {
  PathRates r;
  r.translation = radius_ * angle_;
  r.rotation = rot_.norm();
  r.centripetal = radius_ * angle_ * angle_;
  return r;
}

JointRay::JointRay(const JointVector& q_start, const JointVector& rate)
    : q0_(q_start), rate_(rate) {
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
