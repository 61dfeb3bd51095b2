#include "dynamics/rnea.h"

#include "dynamics/vector_pair.h"
#include "model/dh.h"

// GCC and Clang on x86-64 build a second recursion for CPUs with AVX2 and FMA.
#if defined(__x86_64__) && defined(__GNUC__)
#define ZEMO_RNEA_AVX2 1
#else
#define ZEMO_RNEA_AVX2 0
#endif

namespace zemo {

namespace {

// A force and moment (f, m), one per lane, from a link's frame into its parent's, the moment
// about the parent's origin.
EIGEN_ALWAYS_INLINE VectorPair moveToParent(const VectorPair& fm, const DHStep& s) {
  const VectorPair turned = s.rotate(fm);
  const Eigen::Vector3d pf = s.p.cross(turned.lane(0));
  return turned + VectorPair(Lanes{0.0, pf.x()}, Lanes{0.0, pf.y()}, Lanes{0.0, pf.z()});
}

// Force and moment (F, N) that bodies u and v need for their motion, both at once: lane 0 of each
// argument belongs to u, lane 1 to v. w, wd: angular velocity and acceleration; a: acceleration of
// the frame origin (gravity included), all in each body's own frame. F and N side by side, for u
// into FN_u and for v into FN_v.
EIGEN_ALWAYS_INLINE void bodyForces(const LinkInertial& u, const LinkInertial& v,
                                    const VectorPair& w, const VectorPair& wd, const VectorPair& a,
                                    VectorPair& FN_u, VectorPair& FN_v) {
  const VectorPair h(u.mc, v.mc);
  // The inertias are symmetric: their six entries paired once serve both products.
  const auto I = [&](int r, int c) { return Lanes{u.I_o(r, c), v.I_o(r, c)}; };
  const Lanes xx = I(0, 0), yy = I(1, 1), zz = I(2, 2), xy = I(0, 1), xz = I(0, 2), yz = I(1, 2);
  const auto inertiaTimes = [&](const VectorPair& x) {
    return VectorPair(xx * x.x() + xy * x.y() + xz * x.z(), xy * x.x() + yy * x.y() + yz * x.z(),
                      xz * x.x() + yz * x.y() + zz * x.z());
  };
  const VectorPair F = Lanes{u.m, v.m} * a + cross(wd, h) + cross(w, cross(w, h));
  const VectorPair N = inertiaTimes(wd) + cross(w, inertiaTimes(w)) + cross(h, a);
  FN_u = zip(F, N, 0);
  FN_v = zip(F, N, 1);
}

// The recursion, built once for any x86-64 CPU and once for those with AVX2 and FMA below. kDof:
// the chain's length when fixed at compile time (the six-axis arm's loops then unroll), else 0.
template <int kDof>
EIGEN_ALWAYS_INLINE JointVector rnea(const RobotModel& model, const JointVector& q,
                                     const JointVector& qd, const JointVector& qdd,
                                     const ExternalWrenches* W_env,
                                     const Eigen::Vector3d& gravity) {
  const int n = kDof > 0 ? kDof : model.dof;
  LinkInertial merged;
  const LinkInertial& end = endBody(model, merged);
  // Step i = T_{i,i+1}; body i lives in DH frame i+1 and turns about its z axis.
  DHSteps A;
  dhSteps(model, q, A);
  // Angular velocity and acceleration (w, wd) of body i side by side, and the acceleration of its
  // frame origin, all in its frame.
  std::array<VectorPair, kMaxDof> W;
  std::array<Eigen::Vector3d, kMaxDof> a;
  // A base accelerating upwards at -g stands in for gravity on every body; body 0 moves off that
  // base at rest.
  a[0] = A[0].rotateBack(Eigen::Vector3d(-gravity));
  W[0] = VectorPair(Lanes{0.0, 0.0}, Lanes{0.0, 0.0}, Lanes{qd[0], qdd[0]});
  for (int i = 1; i < n; ++i) {
    // All in the new frame's axes, where the step's origin is R^T p = (cos(theta) a,
    // -sin(theta) a, d): one turn fewer than moving the parent's acceleration first.
    const DHStep& s = A[i];
    const Eigen::Vector3d r(s.ct * s.p.x(), -s.st * s.p.x(), s.d);
    const VectorPair Wi = s.rotateBack(W[i - 1]);
    const VectorPair Wr = cross(Wi, VectorPair(r));
    a[i] = s.rotateBack(a[i - 1]) + Wr.lane(1) + cross(Wi, Wr).lane(0);
    const double wx = Wi.x()[0], wy = Wi.y()[0];
    W[i] = Wi + VectorPair(Lanes{0.0, wy * qd[i]}, Lanes{0.0, -wx * qd[i]}, Lanes{qd[i], qdd[i]});
  }
  // Body i's own force and moment (f, m) in its frame, one per lane. The bodies go two at a time,
  // one per lane, so that no lane idles; an odd last one is paired with itself.
  std::array<VectorPair, kMaxDof> FN_body;
  for (int i = 0; i < n; i += 2) {
    const int j = i + 1 < n ? i + 1 : i;
    const LinkInertial& bi = i == n - 1 ? end : model.links[i];
    const LinkInertial& bj = j == n - 1 ? end : model.links[j];
    // An odd last body is written twice, its own result both times.
    bodyForces(bi, bj, zip(W[i], W[j], 0), zip(W[i], W[j], 1), VectorPair(a[i], a[j]), FN_body[i],
               FN_body[j]);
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

JointVector rneaPlain(const RobotModel& model, const JointVector& q, const JointVector& qd,
                      const JointVector& qdd, const ExternalWrenches* W_env,
                      const Eigen::Vector3d& gravity) {
  return model.dof == kMaxDof ? rnea<kMaxDof>(model, q, qd, qdd, W_env, gravity)
                              : rnea<0>(model, q, qd, qdd, W_env, gravity);
}

#if ZEMO_RNEA_AVX2
// Three-operand instructions need none of the register copies two-operand SSE2 spends on the
// recursion's pairs, and a product and a sum fuse into one instruction (this file is compiled
// with contraction on: results differ from the plain build's by rounding). The target is set
// on this function alone, never on the translation unit: an inline function instantiated here
// (Eigen's, ours) that the linker keeps out of line stays plain, so none can reach a CPU
// without these instructions. Flattened, so that the joints' trigonometry and the link steps are
// built for these CPUs too.
__attribute__((target("avx2,fma"), flatten)) JointVector rneaAvx2(
    const RobotModel& model, const JointVector& q, const JointVector& qd, const JointVector& qdd,
    const ExternalWrenches* W_env, const Eigen::Vector3d& gravity) {
  return model.dof == kMaxDof ? rnea<kMaxDof>(model, q, qd, qdd, W_env, gravity)
                              : rnea<0>(model, q, qd, qdd, W_env, gravity);
}

bool cpuHasAvx2Fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#endif

}  // namespace

bool inverseDynamicsUsesAvx2() noexcept {
#if ZEMO_RNEA_AVX2
  static const bool avx2 = cpuHasAvx2Fma();
  return avx2;
#else
  return false;
#endif
}

JointVector inverseDynamics(const RobotModel& model, const JointVector& q, const JointVector& qd,
                            const JointVector& qdd, const ExternalWrenches* W_env,
                            const Eigen::Vector3d& gravity) {
#if ZEMO_RNEA_AVX2
  if (inverseDynamicsUsesAvx2()) return rneaAvx2(model, q, qd, qdd, W_env, gravity);
#endif
  return rneaPlain(model, q, qd, qdd, W_env, gravity);
}

JointVector inverseDynamicsPlain(const RobotModel& model, const JointVector& q,
                                 const JointVector& qd, const JointVector& qdd,
                                 const ExternalWrenches* W_env, const Eigen::Vector3d& gravity) {
  return rneaPlain(model, q, qd, qdd, W_env, gravity);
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
