#include "dynamics/crba.h"

#include "dynamics/body_inertia.h"
#include "model/dh.h"

namespace zemo {

JointMatrix massMatrix(const RobotModel& model, const JointVector& q) {
  const int n = model.dof;
  DHSteps A;
  dhSteps(compensated(model), q, A);

  // Composite body i (bodies i..n-1) in DH frame i+1.
  std::array<RigidBody, kMaxDof> composite;
  composite[n - 1] = RigidBody::of(endBody(model));
  for (int i = n - 2; i >= 0; --i) {
    composite[i] = RigidBody::of(model.links[i]);
    addAcrossStep(composite[i], composite[i + 1], A[i + 1]);
  }

  JointMatrix M;
  for (int i = 0; i < n; ++i) {
    // Momentum of composite i turning at unit rate about its own z axis.
    const RigidBody& c = composite[i];
    Eigen::Vector3d f(-c.h.y(), c.h.x(), 0.0);
    Eigen::Vector3d m = c.I.col2();
    M(i, i) = m.z() + model.rotor_inertia[i];
    for (int j = i - 1; j >= 0; --j) {
      f = A[j + 1].rotate(f);
      m = A[j + 1].rotate(m) + A[j + 1].p.cross(f);
      M(i, j) = M(j, i) = m.z();
    }
  }
  for (int i = n; i < kMaxDof; ++i) M.row(i).setZero(), M.col(i).setZero();
  return M;
}

}  // namespace zemo
