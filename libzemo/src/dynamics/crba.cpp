#include "dynamics/crba.h"

#include "dynamics/body_inertia.h"
#include "dynamics/vector_pair.h"
#include "model/dh.h"

namespace zemo {

JointMatrix massMatrix(const RobotModel& model, const JointVector& q) {
  const int n = model.dof;
  DHSteps A;
  dhSteps(model, q, A);

  // Composite body i (bodies i..n-1) in DH frame i+1.
  std::array<RigidBody, kMaxDof> composite;
  LinkInertial merged;
  composite[n - 1] = RigidBody::of(endBody(model, merged));
  for (int i = n - 2; i >= 0; --i)
    composite[i] = withBodyAcrossStep(model.links[i], composite[i + 1], A[i + 1]);

  JointMatrix M = JointMatrix::Zero();
  for (int i = 0; i < n; ++i) M(i, i) = composite[i].I.zz + model.rotor_inertia[i];
  // Column i is the momentum (f, m) of composite i turning at unit rate about its own z axis,
  // carried down the chain: M(i, j) is the z moment in frame j+1. Columns go two at a time, hi in
  // lane 0 and lo = hi-1 in lane 1, which joins once column hi has reached frame lo+1.
  const auto force = [&](int i) {
    return Eigen::Vector3d(-composite[i].h.y(), composite[i].h.x(), 0.0);
  };
  const auto moment = [&](int i) { return composite[i].I.col2(); };
  for (int hi = n - 1; hi >= 1; hi -= 2) {
    const int lo = hi - 1;
    VectorPair f(force(hi), Eigen::Vector3d::Zero()), m(moment(hi), Eigen::Vector3d::Zero());
    for (int j = hi - 1; j >= 0; --j) {
      const DHStep& s = A[j + 1];
      f = s.rotate(f);
      m = s.rotate(m) + cross(VectorPair(s.p), f);
      M(hi, j) = M(j, hi) = m.z()[0];
      if (j < lo) M(lo, j) = M(j, lo) = m.z()[1];
      if (j == lo && j > 0) {
        f = VectorPair(f.lane(0), force(lo));
        m = VectorPair(m.lane(0), moment(lo));
      }
    }
  }
  return M;
}

}  // namespace zemo
