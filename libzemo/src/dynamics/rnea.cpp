#include "dynamics/rnea.h"

#include "model/dh.h"

namespace zemo {

JointVector inverseDynamics(const RobotModel& model, const JointVector& q, const JointVector& qd,
                            const JointVector& qdd, const ExternalWrenches* W_env,
                            const Eigen::Vector3d& gravity) {
  const int n = model.dof;
  const LinkInertial end = endBody(model);
  // Step i = T_{i,i+1}; body i lives in DH frame i+1 and turns about its z axis.
  const DHTable dh = compensated(model);
  DHSteps A;
  dhSteps(dh, q, A);
  std::array<Eigen::Vector3d, kMaxDof> F_body, N_body;
  // A base accelerating upwards at -g stands in for gravity on every body; body 0 moves off that
  // base at rest.
  Eigen::Vector3d a = -gravity;
  a = A[0].rotateBack(a);
  Eigen::Vector3d w(0.0, 0.0, qd[0]);
  Eigen::Vector3d wd(0.0, 0.0, qdd[0]);
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      // All in the new frame's axes, where the step's origin is R^T p = (cos(theta) a,
      // -sin(theta) a, d): one turn fewer than moving the parent's acceleration first.
      const DHStep& s = A[i];
      const Eigen::Vector3d r(s.ct * dh.a[i], -s.st * dh.a[i], dh.d[i]);
      const Eigen::Vector3d wi = s.rotateBack(w);
      const Eigen::Vector3d wdi = s.rotateBack(wd);
      a = s.rotateBack(a) + wdi.cross(r) + wi.cross(wi.cross(r));
      wd = wdi + Eigen::Vector3d(wi.y() * qd[i], -wi.x() * qd[i], qdd[i]);
      w = wi + Eigen::Vector3d(0.0, 0.0, qd[i]);
    }
    const LinkInertial& b = i == n - 1 ? end : model.links[i];
    F_body[i] = b.m * a + wd.cross(b.mc) + w.cross(w.cross(b.mc));
    N_body[i] = b.I_o * wd + w.cross(b.I_o * w) + b.mc.cross(a);
  }

  Eigen::Vector3d f = Eigen::Vector3d::Zero();
  Eigen::Vector3d m = Eigen::Vector3d::Zero();
  if (W_env) {
    // End wrench from tool coordinates to flange coordinates, moment about the flange origin.
    const Eigen::Matrix3d& R = model.T_flange_tool.linear();
    const Eigen::Vector3d f_end = R * W_env->col(n).head<3>();
    f = -f_end;
    m = -(R * W_env->col(n).tail<3>() + model.T_flange_tool.translation().cross(f_end));
  }
  JointVector tau = JointVector::Zero();
  for (int i = n - 1; i >= 0; --i) {
    if (i + 1 < n) {
      f = A[i + 1].rotate(f);
      m = A[i + 1].rotate(m) + A[i + 1].p.cross(f);
    }
    f += F_body[i];
    m += N_body[i];
    if (W_env) {
      f -= W_env->col(i).head<3>();
      m -= W_env->col(i).tail<3>();
    }
    tau[i] = m.z() + model.rotor_inertia[i] * qdd[i];
  }
  return tau;
}

JointVector inverseDynamics(const RobotModel& model, const JointVector& q, const JointVector& qd,
                            const JointVector& qdd, const ExternalWrenches* W_env) {
  return inverseDynamics(model, q, qd, qdd, W_env, model.gravity);
}

JointVector coriolisTorque(const RobotModel& model, const JointVector& q, const JointVector& qd) {
  return inverseDynamics(model, q, qd, JointVector::Zero(), nullptr, Eigen::Vector3d::Zero());
}

JointVector gravityTorque(const RobotModel& model, const JointVector& q) {
  return inverseDynamics(model, q, JointVector::Zero(), JointVector::Zero(), nullptr,
                         model.gravity);
}

}  // namespace zemo
