// Inertial bookkeeping shared by the dynamics algorithms: the bodies as the recursions see them.
#pragma once

#include <array>

#include <Eigen/Core>

#include "kinematics/frames.h"
#include "model/dh.h"
#include "model/robot_model.h"

namespace zemo {

// Wrench (fx, fy, fz, mx, my, mz) [N, N m].
using Wrench = Vector6d;
// Column k < dof: wrench of the environment on body k, in DH frame k+1, moment about its origin.
// Column dof: wrench of the environment on the end (tool point, the flange while no tool is set),
// in end coordinates, moment about the end origin. Unused columns must be zero.
using ExternalWrenches = Eigen::Matrix<double, 6, kMaxDof + 1>;

// Centre-of-mass form to the origin form used by the recursions (same frame).
inline LinkInertial toOriginForm(const BodyInertial& b) {
  LinkInertial l;
  l.m = b.m;
  l.mc = b.m * b.c;
  l.I_o = inertiaCentreToOrigin(b.m, b.c, b.I_c);
  return l;
}

inline void addInertial(LinkInertial& acc, const LinkInertial& l) {
  acc.m += l.m;
  acc.mc += l.mc;
  acc.I_o += l.I_o;
}

// An absent body (no mass, no inertia) would add zeros: skipped.
inline bool isPresent(const BodyInertial& b) {
  return b.m != 0.0 || b.I_c.cwiseAbs().sum() != 0.0;
}

// The last link body with the end sensor and the tool payload (flange coordinates) merged in.
inline LinkInertial endBody(const RobotModel& model) {
  LinkInertial end = model.links[model.dof - 1];
  for (const BodyInertial* b : {&model.sensor, &model.tool})
    if (isPresent(*b)) addInertial(end, toOriginForm(*b));
  return end;
}

// The same without a copy while neither is present (the last link's own body), else merged.
inline const LinkInertial& endBody(const RobotModel& model, LinkInertial& merged) {
  if (!isPresent(model.sensor) && !isPresent(model.tool)) return model.links[model.dof - 1];
  merged = endBody(model);
  return merged;
}

// The link bodies, the last one with the end sensor and the tool payload.
inline std::array<LinkInertial, kMaxDof> effectiveBodies(const RobotModel& model) {
  std::array<LinkInertial, kMaxDof> bodies = model.links;
  bodies[model.dof - 1] = endBody(model);
  return bodies;
}

// Inertia about a frame origin by its six independent entries: the composite-body recursion
// turns and shifts these across each link step instead of forming full 3x3 products.
struct SymmetricInertia {
  double xx, yy, zz, xy, xz, yz;

  static SymmetricInertia of(const Eigen::Matrix3d& I) {
    return {I(0, 0), I(1, 1), I(2, 2), I(0, 1), I(0, 2), I(1, 2)};
  }
  Eigen::Vector3d col2() const { return {xz, yz, zz}; }
};

// A rigid body in some frame: mass [kg], first moment h = m c [kg m] and inertia about the frame
// origin [kg m^2].
struct RigidBody {
  double m;
  Eigen::Vector3d h;
  SymmetricInertia I;

  static RigidBody of(const LinkInertial& l) { return {l.m, l.mc, SymmetricInertia::of(l.I_o)}; }
};

// R I R^T for the plane rotation R of the axes (u, v) by (c, s): u' = c u - s v, v' = s u + c v;
// w is the untouched axis.
inline void turnInPlane(double c, double s, double& uu, double& vv, double& uv, double& uw,
                        double& vw) {
  const double cc = c * c, ss = s * s, cs = c * s;
  const double uu0 = uu, vv0 = vv, uv0 = uv, uw0 = uw;
  const double cross = 2.0 * cs * uv0;
  uu = cc * uu0 - cross + ss * vv0;
  vv = ss * uu0 + cross + cc * vv0;
  uv = cs * (uu0 - vv0) + (cc - ss) * uv0;
  uw = c * uw0 - s * vw;
  vw = s * uw0 + c * vw;
}

// Body l of a link's parent (in the parent's frame) together with b carried across the link
// step (b given in the link's frame). The step's rotation RotX(alpha) RotZ(theta) turns the
// inertia in two planes. The origin shift is the parallel-axis rule with the first moment h turned
// into the parent's axes, I_a = I_b + m (p.p E - p p^T) + 2 (p.h) E - (p h^T + h p^T), which with
// k = h + m p / 2 is I_b + 2 (p.k) E - (p k^T + k p^T).
EIGEN_ALWAYS_INLINE RigidBody withBodyAcrossStep(const LinkInertial& l, const RigidBody& b,
                                                 const DHStep& step) {
  SymmetricInertia I = b.I;
  turnInPlane(step.ct, step.st, I.xx, I.yy, I.xy, I.xz, I.yz);
  turnInPlane(step.ca, step.sa, I.yy, I.zz, I.yz, I.xy, I.xz);
  const Eigen::Vector3d h = step.rotate(b.h);
  const Eigen::Vector3d& p = step.p;
  const Eigen::Vector3d k = h + 0.5 * b.m * p;
  const double xk = p.x() * k.x(), yk = p.y() * k.y(), zk = p.z() * k.z();
  const Eigen::Matrix3d& I_l = l.I_o;
  RigidBody sum;
  sum.I.xx = I_l(0, 0) + (I.xx + 2.0 * (yk + zk));
  sum.I.yy = I_l(1, 1) + (I.yy + 2.0 * (xk + zk));
  sum.I.zz = I_l(2, 2) + (I.zz + 2.0 * (xk + yk));
  sum.I.xy = I_l(0, 1) + (I.xy - (p.x() * k.y() + k.x() * p.y()));
  sum.I.xz = I_l(0, 2) + (I.xz - (p.x() * k.z() + k.x() * p.z()));
  sum.I.yz = I_l(1, 2) + (I.yz - (p.y() * k.z() + k.y() * p.z()));
  sum.h = l.mc + (h + b.m * p);
  sum.m = l.m + b.m;
  return sum;
}

}  // namespace zemo
