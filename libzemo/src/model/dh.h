// The one home of the modified-DH link transform.
#pragma once

#include <array>
#include <cmath>

#include <Eigen/Geometry>

#include "model/robot_model.h"

namespace zemo {

// T_{i-1,i} = RotX(alpha) TransX(a) RotZ(theta) TransZ(d) from cos and sin of alpha, theta
// including the joint value.
inline Eigen::Isometry3d dhTransform(double ca, double sa, double a, double theta, double d) {
  const double ct = std::cos(theta), st = std::sin(theta);
  Eigen::Isometry3d T;
  T.linear() << ct, -st, 0.0, st * ca, ct * ca, -sa, st * sa, ct * sa, ca;
  T.translation() << a, -sa * d, ca * d;
  return T;
}

inline Eigen::Isometry3d dhTransform(double alpha, double a, double theta, double d) {
  return dhTransform(std::cos(alpha), std::sin(alpha), a, theta, d);
}

inline Eigen::Isometry3d dhTransform(const DHTable& dh, int i, double q) {
  return dhTransform(dh.alpha[i], dh.a[i], dh.theta[i] + q, dh.d[i]);
}

// cos and sin of a table's twists. Every kinematic and dynamic pass over an arm needs the same
// ones, so each thread keeps those of the last table it saw, keyed by the exact values.
struct TwistTrig {
  std::array<double, kMaxDof> alpha, c, s;
};

inline const TwistTrig& twistTrig(const DHTable& dh) {
  thread_local TwistTrig last{{}, {1, 1, 1, 1, 1, 1}, {}};
  if (last.alpha != dh.alpha) {
    for (int i = 0; i < kMaxDof; ++i) {
      last.c[i] = std::cos(dh.alpha[i]);
      last.s[i] = std::sin(dh.alpha[i]);
    }
    last.alpha = dh.alpha;
  }
  return last;
}

// A[i] = T_{i,i+1} at q for the first n links.
inline void dhTransforms(const DHTable& dh, const JointVector& q, int n,
                         std::array<Eigen::Isometry3d, kMaxDof>& A) {
  const TwistTrig& trig = twistTrig(dh);
  for (int i = 0; i < n; ++i)
    A[i] = dhTransform(trig.c[i], trig.s[i], dh.a[i], dh.theta[i] + q[i], dh.d[i]);
}

}  // namespace zemo
