// The one home of the modified-DH link transform.
#pragma once

#include <array>
#include <cmath>

#include <Eigen/Geometry>

#include "model/robot_model.h"
#include "model/sincos.h"

namespace zemo {

// T_{i-1,i} = RotX(alpha) TransX(a) RotZ(theta) TransZ(d) from cos and sin of alpha and of
// theta (joint value included), into T; its bottom row is left as it is.
inline void dhLink(double ca, double sa, double a, double d, double ct, double st,
                   Eigen::Isometry3d& T) {
  T.linear() << ct, -st, 0.0, st * ca, ct * ca, -sa, st * sa, ct * sa, ca;
  T.translation() << a, -sa * d, ca * d;
}

// The same from cos and sin of alpha and theta itself.
inline Eigen::Isometry3d dhTransform(double ca, double sa, double a, double theta, double d) {
  Eigen::Isometry3d T;
  dhLink(ca, sa, a, d, std::cos(theta), std::sin(theta), T);
  return T;
}

inline Eigen::Isometry3d dhTransform(double alpha, double a, double theta, double d) {
  return dhTransform(std::cos(alpha), std::sin(alpha), a, theta, d);
}

inline Eigen::Isometry3d dhTransform(const DHTable& dh, int i, double q) {
  return dhTransform(dh.alpha[i], dh.a[i], dh.theta[i] + q, dh.d[i]);
}

// cos and sin of a table's twists. Every kinematic and dynamic pass over an arm needs the same
// ones, so each thread keeps those of the last two tables it saw (the inverse kinematics of a
// compensated arm alternates between it and the nominal one), keyed by the exact values. The
// reference stays valid until two other tables have been asked for.
struct TwistTrig {
  std::array<double, kMaxDof> alpha, c, s;
};

// a == b entry by entry, two at a time in packed compares.
inline bool sameAngles(const std::array<double, kMaxDof>& a, const std::array<double, kMaxDof>& b) {
  sincos_detail::PackBits same = {-1, -1};
  for (int i = 0; i < kMaxDof; i += 2)
    same &= sincos_detail::Pack{a[i], a[i + 1]} == sincos_detail::Pack{b[i], b[i + 1]};
  return (same[0] & same[1]) != 0;
}

inline const TwistTrig& twistTrig(const std::array<double, kMaxDof>& alpha) {
  thread_local std::array<TwistTrig, 2> seen{{{{}, {1, 1, 1, 1, 1, 1}, {}},  //
                                              {{}, {1, 1, 1, 1, 1, 1}, {}}}};
  thread_local int older = 0;
  for (int k = 0; k < 2; ++k)
    if (sameAngles(seen[k].alpha, alpha)) {
      older = 1 - k;
      return seen[k];
    }
  TwistTrig& t = seen[older];
  for (int i = 0; i < kMaxDof; ++i) {
    t.c[i] = std::cos(alpha[i]);
    t.s[i] = std::sin(alpha[i]);
  }
  t.alpha = alpha;
  older = 1 - older;
  return t;
}

inline const TwistTrig& twistTrig(const DHTable& dh) {
  return twistTrig(dh.alpha);
}

// The constant part RotX(alpha) TransX(a) of link i's step.
inline Eigen::Isometry3d twistStep(const TwistTrig& tw, const DHTable& dh, int i) {
  Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
  T.linear() << 1.0, 0.0, 0.0, 0.0, tw.c[i], -tw.s[i], 0.0, tw.s[i], tw.c[i];
  T.translation() << dh.a[i], 0.0, 0.0;
  return T;
}

// cos and sin of each joint's DH angle theta + q: a pass over the chain takes them once.
struct JointTrig {
  std::array<double, kMaxDof> c, s;
};

// Those of the first n joints (the others are left as they are).
inline void jointTrig(const DHTable& dh, const JointVector& q, JointTrig& t, int n = kMaxDof) {
  std::array<double, kMaxDof> angle;
  for (int i = 0; i < kMaxDof; ++i) angle[i] = dh.theta[i] + q[i];
  if (n == kMaxDof) {
    sinCos(angle, t.s, t.c);
    return;
  }
  JointTrig all;
  sinCos(angle, all.s, all.c);
  for (int i = 0; i < n; ++i) {
    t.c[i] = all.c[i];
    t.s[i] = all.s[i];
  }
}

// T_out = T T_{i-1,i}, written out on the rotation columns and the origin: RotX(alpha) turns
// y and z about x, TransX(a) moves along x, RotZ(theta) turns x and y about the new z, TransZ(d)
// moves along it. T_out may be T; its bottom row is left as it is. Always inlined: a pass over
// the chain is five of these, and the frame then stays in registers.
EIGEN_ALWAYS_INLINE void dhApply(const Eigen::Isometry3d& T, double ca, double sa, double a,
                                 double d, double ct, double st, Eigen::Isometry3d& T_out) {
  const Eigen::Vector3d x = T.linear().col(0);
  const Eigen::Vector3d y = ca * T.linear().col(1) + sa * T.linear().col(2);
  const Eigen::Vector3d z = ca * T.linear().col(2) - sa * T.linear().col(1);
  T_out.translation() = T.translation() + a * x + d * z;
  T_out.linear().col(0) = ct * x + st * y;
  T_out.linear().col(1) = ct * y - st * x;
  T_out.linear().col(2) = z;
}

// The link step T_{i-1,i} = (R, p) by its factors: R = RotX(alpha) RotZ(theta), applied as two
// plane rotations (8 products, no matrix built), and the origin p = (a, -sin(alpha) d,
// cos(alpha) d). The recursions of the dynamics move every vector across each step this way;
// V is a 3-vector or anything with x(), y(), z() and a three-component constructor (a pair of
// vectors in SIMD lanes).
struct DHStep {
  double ca, sa, ct, st;
  Eigen::Vector3d p;
  double d;  // [m] the origin's offset along the link's own z axis
  // R v: from the link's frame into its parent's.
  template <class V>
  V rotate(const V& v) const {
    const auto u1 = st * v.x() + ct * v.y();
    return {ct * v.x() - st * v.y(), ca * u1 - sa * v.z(), sa * u1 + ca * v.z()};
  }
  // R^T v: from the parent's frame into the link's.
  template <class V>
  V rotateBack(const V& v) const {
    const auto u1 = ca * v.y() + sa * v.z();
    return {ct * v.x() + st * u1, ct * u1 - st * v.x(), ca * v.z() - sa * v.y()};
  }
};
using DHSteps = std::array<DHStep, kMaxDof>;

// The steps of the compensated arm at q, its table summed member by member as compensated() does
// but never copied whole, and the joint trigonometry by the bounded variant.
inline void dhSteps(const RobotModel& model, const JointVector& q, DHSteps& steps) {
  const DHTable& nominal = model.dh_nominal;
  const DHTable& comp = model.dh_comp;
  std::array<double, kMaxDof> alpha, angle, st, ct;
  for (int i = 0; i < kMaxDof; ++i) {
    alpha[i] = nominal.alpha[i] + comp.alpha[i];
    angle[i] = (nominal.theta[i] + comp.theta[i]) + q[i];
  }
  const TwistTrig& tw = twistTrig(alpha);
  sinCosBounded(angle, st, ct);
  for (int i = 0; i < kMaxDof; ++i) {
    const double a = nominal.a[i] + comp.a[i], d = nominal.d[i] + comp.d[i];
    DHStep& s = steps[i];
    s.ca = tw.c[i], s.sa = tw.s[i], s.ct = ct[i], s.st = st[i];
    s.p.x() = a, s.p.y() = -tw.s[i] * d, s.p.z() = tw.c[i] * d;
    s.d = d;
  }
}

// A[i] = T_{i,i+1} at q for the first n links.
inline void dhTransforms(const DHTable& dh, const JointVector& q, int n,
                         std::array<Eigen::Isometry3d, kMaxDof>& A) {
  const TwistTrig& trig = twistTrig(dh);
  for (int i = 0; i < n; ++i)
    A[i] = dhTransform(trig.c[i], trig.s[i], dh.a[i], dh.theta[i] + q[i], dh.d[i]);
}

}  // namespace zemo
