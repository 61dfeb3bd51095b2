/*
 * Builds the rows that write the arm's rigid-body dynamics linear in its inertial and friction
 * values. bodyMotions runs forward kinematics on the compensated DH table and brings each body's
 * angular velocity, angular acceleration and origin acceleration minus gravity into that body's
 * frame. bodyWrenchRegressor turns these into a 6 x 10 block of the wrench the body needs per
 * value. The public functions then project these blocks onto joint axes, keep only the last one,
 * move them to the base origin, or shift the flange motion to the sensor first.
 */
#include "calibration/dynamic_regressor.h"

#include <cmath>

#include "dynamics/friction.h"
#include "kinematics/forward.h"

namespace zemo {
namespace calibration {
namespace {

// skew(v) * x equals v x x; it supplies the wd x, w x and a x terms of the wrench.
Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
  Eigen::Matrix3d S;
  S << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
  return S;
}

// I v as a 3 x 6 matrix on (XX, XY, XZ, YY, YZ, ZZ).
Eigen::Matrix<double, 3, 6> inertiaTimes(const Eigen::Vector3d& v) {
  Eigen::Matrix<double, 3, 6> L;
  L << v.x(), v.y(), v.z(), 0, 0, 0,  //
      0, v.x(), 0, v.y(), v.z(), 0,   //
      0, 0, v.x(), 0, v.y(), v.z();
  return L;
}

// Per body k: its frame, and w, wd, a - g in that frame, at (q, qd, qdd).
struct BodyMotion {
  Eigen::Isometry3d T_base_body;
  Eigen::Vector3d w, wd, a;
};

void bodyMotions(const RobotModel& model, const JointVector& q, const JointVector& qd,
                 const JointVector& qdd, FrameArray& T, std::array<BodyMotion, kMaxDof>& bodies) {
  const DHTable dh = compensated(model);
  forwardFrames(dh, q, T);
  TwistArray twists, accels;
  frameMotions(dh, q, qd, qdd, Eigen::Isometry3d::Identity(), twists, &accels);
  for (int k = 0; k < model.dof; ++k) {
    const Eigen::Matrix3d Rt = T[k + 1].linear().transpose();
    bodies[k].T_base_body = T[k + 1];
    bodies[k].w = Rt * twists[k].tail<3>();
    bodies[k].wd = Rt * accels[k].tail<3>();
    // Subtracting gravity makes it act as an origin acceleration, so the rows give gravity loads
    // even at rest with qd = qdd = 0.
    bodies[k].a = Rt * (accels[k].head<3>() - model.gravity);
  }
}

// Torque rows of joints 0..k from the wrench regressor K of body k (its frame).
template <class Rows>
void projectBody(const FrameArray& T, int k, const BodyRegressor& K, Rows&& Y) {
  const Eigen::Matrix3d& R = T[k + 1].linear();
  const Eigen::Vector3d& p = T[k + 1].translation();
  // Body k loads only joints 0..k, so rows above k keep the caller's zeros; the axis is column 2
  // of frame j + 1 and d runs from that frame's origin to the body's.
  for (int j = 0; j <= k; ++j) {
    const Eigen::Vector3d z = T[j + 1].linear().col(2);
    const Eigen::Vector3d d = p - T[j + 1].translation();
    // z . (R n + d x R f) = (R^T z) . n + (R^T (z x d)) . f
    Y.row(j) = (R.transpose() * z).transpose() * K.bottomRows<3>() +
               (R.transpose() * z.cross(d)).transpose() * K.topRows<3>();
  }
}

}  // namespace

BodyRegressor bodyWrenchRegressor(const Eigen::Vector3d& w, const Eigen::Vector3d& wd,
                                  const Eigen::Vector3d& a) {
  BodyRegressor K = BodyRegressor::Zero();
  const Eigen::Matrix3d W = skew(w);
  K.block<3, 1>(0, 0) = a;
  K.block<3, 3>(0, 1) = skew(wd) + W * W;
  K.block<3, 3>(3, 1) = -skew(a);
  K.block<3, 6>(3, 4) = inertiaTimes(wd) + W * inertiaTimes(w);
  return K;
}

void jointTorqueRegressor(const RobotModel& model, const JointVector& q, const JointVector& qd,
                          const JointVector& qdd, RegressorRows& Y) {
  Y.setZero();
  FrameArray T;
  std::array<BodyMotion, kMaxDof> bodies;
  bodyMotions(model, q, qd, qdd, T, bodies);
  for (int k = 0; k < model.dof; ++k) {
    const BodyRegressor K = bodyWrenchRegressor(bodies[k].w, bodies[k].wd, bodies[k].a);
    projectBody(T, k, K, Y.block(0, kBodyParams * k, kMaxDof, kBodyParams));
  }
  for (int j = 0; j < model.dof; ++j) {
    // tanh smooths the sign of qd: qd = kFrictionSmoothingVelocity gives tanh(1), about 0.76 of
    // the Coulomb level, and qd = 0 gives zero.
    Y(j, kLinkParams + j) = std::tanh(qd[j] / kFrictionSmoothingVelocity);
    Y(j, kLinkParams + kMaxDof + j) = qd[j];
  }
}

void payloadRegressor(const RobotModel& model, const JointVector& q, const JointVector& qd,
                      const JointVector& qdd, Eigen::Matrix<double, kMaxDof, kBodyParams>& Y) {
  Y.setZero();
  FrameArray T;
  std::array<BodyMotion, kMaxDof> bodies;
  bodyMotions(model, q, qd, qdd, T, bodies);
  // A payload fixed to the flange adds its values to the last link's in the same frame, so its
  // columns are that body's block.
  const int k = model.dof - 1;
  projectBody(T, k, bodyWrenchRegressor(bodies[k].w, bodies[k].wd, bodies[k].a), Y);
}

void baseWrenchRegressor(const RobotModel& model, const JointVector& q, const JointVector& qd,
                         const JointVector& qdd, BaseWrenchRows& W) {
  W.setZero();
  FrameArray T;
  std::array<BodyMotion, kMaxDof> bodies;
  bodyMotions(model, q, qd, qdd, T, bodies);
  for (int k = 0; k < model.dof; ++k) {
    const BodyRegressor K = bodyWrenchRegressor(bodies[k].w, bodies[k].wd, bodies[k].a);
    const Eigen::Matrix3d& R = T[k + 1].linear();
    const Eigen::Matrix<double, 3, kBodyParams> f = R * K.topRows<3>();
    // The base receives the opposite of what each body needs; R takes the force to base
    // coordinates, and the moment about the base origin adds p x f.
    W.block<3, kBodyParams>(0, kBodyParams * k) = -f;
    W.block<3, kBodyParams>(3, kBodyParams * k) =
        -(R * K.bottomRows<3>() + skew(T[k + 1].translation()) * f);
  }
}

void endSensorRegressor(const RobotModel& model, const JointVector& q, const JointVector& qd,
                        const JointVector& qdd, BodyRegressor& K) {
  FrameArray T;
  std::array<BodyMotion, kMaxDof> bodies;
  bodyMotions(model, q, qd, qdd, T, bodies);
  const BodyMotion& flange = bodies[model.dof - 1];
  const Eigen::Matrix3d Rt = model.T_flange_sensor.linear().transpose();
  const Eigen::Vector3d& p = model.T_flange_sensor.translation();
  // With the sensor origin at p in the flange frame, its acceleration gains wd x p + w x (w x p);
  // w and wd do not change with the offset.
  const Eigen::Vector3d a = flange.a + flange.wd.cross(p) + flange.w.cross(flange.w.cross(p));
  K = -bodyWrenchRegressor(Rt * flange.w, Rt * flange.wd, Rt * a);
}

}  // namespace calibration
}  // namespace zemo
