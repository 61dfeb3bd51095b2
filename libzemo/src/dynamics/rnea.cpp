#include "dynamics/rnea.h"

#include "dynamics/vector_pair.h"
#include "model/dh.h"

namespace zemo {

namespace {

// A force and moment (f, m), one per lane, from a link's frame into its parent's, the moment
// about the parent's origin.
VectorPair moveToParent(const VectorPair& fm, const DHStep& s) {
  const VectorPair turned = s.rotate(fm);
  const Eigen::Vector3d pf = s.p.cross(turned.lane(0));
  return turned + VectorPair(Lanes{0.0, pf.x()}, Lanes{0.0, pf.y()}, Lanes{0.0, pf.z()});
}

}  // namespace

JointVector inverseDynamics(const RobotModel& model, const JointVector& q, const JointVector& qd,
                            const JointVector& qdd, const ExternalWrenches* W_env,
                            const Eigen::Vector3d& gravity) {
  const int n = model.dof;
  LinkInertial merged;
  const LinkInertial& end = endBody(model, merged);
  // Step i = T_{i,i+1}; body i lives in DH frame i+1 and turns about its z axis.
  DHSteps A;
  dhSteps(model, q, A);
  // Body i's own force and moment (f, m) in its frame, one per lane.
  std::array<VectorPair, kMaxDof> FN_body;
  // A base accelerating upwards at -g stands in for gravity on every body; body 0 moves off that
  // base at rest.
  Eigen::Vector3d a = -gravity;
  a = A[0].rotateBack(a);
  // Angular velocity and acceleration (w, wd) side by side.
  VectorPair W(Lanes{0.0, 0.0}, Lanes{0.0, 0.0}, Lanes{qd[0], qdd[0]});
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      // All in the new frame's axes, where the step's origin is R^T p = (cos(theta) a,
      // -sin(theta) a, d): one turn fewer than moving the parent's acceleration first.
      const DHStep& s = A[i];
      const Eigen::Vector3d r(s.ct * s.p.x(), -s.st * s.p.x(), s.d);
      const VectorPair Wi = s.rotateBack(W);
      const VectorPair Wr = cross(Wi, VectorPair(r));
      a = s.rotateBack(a) + Wr.lane(1) + cross(Wi, Wr).lane(0);
      const double wx = Wi.x()[0], wy = Wi.y()[0];
      W = Wi + VectorPair(Lanes{0.0, wy * qd[i]}, Lanes{0.0, -wx * qd[i]}, Lanes{qd[i], qdd[i]});
    }
    const LinkInertial& b = i == n - 1 ? end : model.links[i];
    const VectorPair Wc = cross(W, VectorPair(b.mc));
    const VectorPair IW = b.I_o * W;
    FN_body[i] = VectorPair(b.m * a + Wc.lane(1) + cross(W, Wc).lane(0),
                            IW.lane(1) + cross(W, IW).lane(0) + b.mc.cross(a));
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
  // Force and moment that body i's parent exerts on it, side by side.
  VectorPair fm(f, m);
  JointVector tau = JointVector::Zero();
  for (int i = n - 1; i >= 0; --i) {
    if (i + 1 < n) fm = moveToParent(fm, A[i + 1]);
    fm += FN_body[i];
    if (W_env) fm += VectorPair(-W_env->col(i).head<3>(), -W_env->col(i).tail<3>());
    tau[i] = fm.z()[1] + model.rotor_inertia[i] * qdd[i];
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
