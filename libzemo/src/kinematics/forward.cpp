/*
 * Computes forward kinematics by chaining the link steps dhLink and dhApply over the joints' cos
 * and sin from jointTrig and the twists' cos and sin from twistTrig. The frames of one
 * forwardFrames pass feed the Jacobian, the velocity and acceleration recursion and the
 * configuration code, so a caller that needs several of these can reuse one pass. Inverse velocity
 * and acceleration solve with an LU factorization of the Jacobian and refuse near singularity. A
 * two-lane version writes the same chain out component by component to handle two joint vectors at
 * once.
 */
#include "kinematics/forward.h"

#include <Eigen/LU>

#include "model/dh.h"

namespace zemo {

namespace {

// T_base_k for k = 0..6 from the joints' cos and sin: the chain of link steps.
void chainFrames(const DHTable& dh, const JointTrig& trig, FrameArray& T_base_k) {
  const TwistTrig& tw = twistTrig(dh);
  // [0] is the base. Link 0 is built from scratch by dhLink, and each later step takes frame i and
  // writes frame i+1.
  T_base_k[0].setIdentity();
  dhLink(tw.c[0], tw.s[0], dh.a[0], dh.d[0], trig.c[0], trig.s[0], T_base_k[1]);
  for (int i = 1; i < kMaxDof; ++i)
    dhApply(T_base_k[i], tw.c[i], tw.s[i], dh.a[i], dh.d[i], trig.c[i], trig.s[i], T_base_k[i + 1]);
}

}  // namespace

void forwardFrames(const DHTable& dh, const JointVector& q, FrameArray& T_base_k,
                   JointTrig& trig) noexcept {
  jointTrig(dh, q, trig);
  chainFrames(dh, trig, T_base_k);
}

void forwardFrames(const DHTable& dh, const JointVector& q, FrameArray& T_base_k) noexcept {
  JointTrig trig;
  forwardFrames(dh, q, T_base_k, trig);
}

// The chain of chainFrames without keeping the frames on the way.
Eigen::Isometry3d forwardFlange(const DHTable& dh, const JointVector& q) noexcept {
  JointTrig trig;
  jointTrig(dh, q, trig);
  const TwistTrig& tw = twistTrig(dh);
  Eigen::Isometry3d T;
  // The same steps as chainFrames, but T is overwritten each step, so only the flange remains.
  dhLink(tw.c[0], tw.s[0], dh.a[0], dh.d[0], trig.c[0], trig.s[0], T);
  for (int i = 1; i < kMaxDof; ++i)
    dhApply(T, tw.c[i], tw.s[i], dh.a[i], dh.d[i], trig.c[i], trig.s[i], T);
  return T;
}

void jacobianFromFrames(const FrameArray& T_base_k, const Eigen::Vector3d& p_end,
                        Matrix6d& J) noexcept {
  // Column i uses frame i+1, whose z is joint i's axis. The linear part is that axis crossed with
  // the lever from the frame's origin to the end point.
  for (int i = 0; i < kMaxDof; ++i) {
    const Eigen::Vector3d z = T_base_k[i + 1].linear().col(2);
    J.block<3, 1>(0, i) = z.cross(p_end - T_base_k[i + 1].translation());
    J.block<3, 1>(3, i) = z;
  }
}

void jacobian(const DHTable& dh, const JointVector& q, const Eigen::Isometry3d& T_flange_end,
              Matrix6d& J) noexcept {
  // The columns take the axes and origins of the frames and the end point. The last joint's
  // turn moves only the flange's x and y, so it is needed only for a tool offset across them;
  // without one the last frame is built unturned (its x and y are then not the flange's).
  const Eigen::Vector3d t = T_flange_end.translation();
  JointTrig trig;
  // A zero angle (cos 1, sin 0) is preset for the last joint, so it keeps this value when only
  // kMaxDof - 1 joints are filled.
  trig.c[kMaxDof - 1] = 1.0;
  trig.s[kMaxDof - 1] = 0.0;
  // A tool offset of (0, 0, 0.1) has zero x and y and skips the last joint's trig; an offset of
  // (0.05, 0, 0) fills all six.
  jointTrig(dh, q, trig, t.x() != 0.0 || t.y() != 0.0 ? kMaxDof : kMaxDof - 1);
  FrameArray T;
  chainFrames(dh, trig, T);
  // The end point in the base frame is the flange rotation times t plus the flange origin.
  jacobianFromFrames(T, T[kMaxDof].linear() * t + T[kMaxDof].translation(), J);
}

namespace {

// frameMotions from the frames of its forward pass.
void motionsFromFrames(const FrameArray& T, const JointVector& qd, const JointVector& qdd,
                       const Eigen::Isometry3d& T_flange_end, TwistArray& twists,
                       TwistArray* accels) {
  // The recursion starts from a base at rest. w and wd are the link's angular velocity and
  // acceleration, v and a the velocity and acceleration of its origin, and p is the previous
  // origin.
  Eigen::Vector3d w = Eigen::Vector3d::Zero(), wd = Eigen::Vector3d::Zero();
  Eigen::Vector3d v = Eigen::Vector3d::Zero(), a = Eigen::Vector3d::Zero();
  Eigen::Vector3d p = Eigen::Vector3d::Zero();
  for (int i = 0; i < kMaxDof; ++i) {
    const Eigen::Vector3d z = T[i + 1].linear().col(2);
    const Eigen::Vector3d pn = T[i + 1].translation();
    const Eigen::Vector3d r = pn - p;
    // Origin i+1 lies on joint i+1's axis, so it moves with the link before that joint.
    v += w.cross(r);
    // Both transfers use w and wd before joint i's own contribution, since origin i+1 still rides
    // on the earlier link.
    a += wd.cross(r) + w.cross(w.cross(r));
    // wd is updated before w because its term w x (qd z) needs the angular velocity from before
    // this joint.
    wd += qdd[i] * z + w.cross(qd[i] * z);
    w += qd[i] * z;
    p = pn;
    // Entry i belongs to frame i+1 and is packed as v then w.
    twists[i] << v, w;
    if (accels) (*accels)[i] << a, wd;
  }
  // The end point is the flange times the tool pose; the last segment carries only the final
  // link's motion.
  const Eigen::Vector3d r = (T[kMaxDof] * T_flange_end).translation() - p;
  twists[kMaxDof] << v + w.cross(r), w;
  if (accels) (*accels)[kMaxDof] << a + wd.cross(r) + w.cross(w.cross(r)), wd;
}

}  // namespace

void frameMotions(const DHTable& dh, const JointVector& q, const JointVector& qd,
                  const JointVector& qdd, const Eigen::Isometry3d& T_flange_end, TwistArray& twists,
                  TwistArray* accels) noexcept {
  FrameArray T;
  forwardFrames(dh, q, T);
  motionsFromFrames(T, qd, qdd, T_flange_end, twists, accels);
}

Vector6d jacobianDotTimesQd(const DHTable& dh, const JointVector& q, const JointVector& qd,
                            const Eigen::Isometry3d& T_flange_end) noexcept {
  FrameArray T;
  forwardFrames(dh, q, T);
  return jacobianDotTimesQd(T, qd, T_flange_end);
}

Vector6d jacobianDotTimesQd(const FrameArray& T_base_k, const JointVector& qd,
                            const Eigen::Isometry3d& T_flange_end) noexcept {
  TwistArray tw, acc;
  // With qdd zero the end acceleration is exactly Jdot qd; the twists are discarded.
  motionsFromFrames(T_base_k, qd, JointVector::Zero(), T_flange_end, tw, &acc);
  return acc[kMaxDof];
}

namespace {

bool solveJacobian(const Matrix6d& J, const Vector6d& rhs, JointVector& x) {
  const Eigen::PartialPivLU<Matrix6d> lu(J);
  // The negated test also refuses a NaN rcond. On refusal x is not written.
  if (!(lu.rcond() >= kJacobianMinRcond)) return false;
  x = lu.solve(rhs);
  return true;
}

}  // namespace

bool inverseVelocity(const DHTable& dh, const JointVector& q, const Eigen::Isometry3d& T_flange_end,
                     const Vector6d& v, JointVector& qd) noexcept {
  Matrix6d J;
  jacobian(dh, q, T_flange_end, J);
  return solveJacobian(J, v, qd);
}

bool inverseAcceleration(const DHTable& dh, const JointVector& q,
                         const Eigen::Isometry3d& T_flange_end, const Vector6d& v,
                         const Vector6d& a, JointVector& qd, JointVector& qdd) noexcept {
  // One forward pass serves the Jacobian and Jdot qd.
  FrameArray T;
  forwardFrames(dh, q, T);
  Matrix6d J;
  // The end point comes from the same frames, so no second forward pass is needed.
  jacobianFromFrames(T, (T[kMaxDof] * T_flange_end).translation(), J);
  const Eigen::PartialPivLU<Matrix6d> lu(J);
  // On refusal neither qd nor qdd is written.
  if (!(lu.rcond() >= kJacobianMinRcond)) return false;
  const JointVector qd_sol = lu.solve(v);
  TwistArray tw, acc;
  // Jdot qd is evaluated at the solved qd, and qdd reuses the same factorization for J qdd = a -
  // Jdot qd.
  motionsFromFrames(T, qd_sol, JointVector::Zero(), T_flange_end, tw, &acc);
  qdd = lu.solve(a - acc[kMaxDof]);
  qd = qd_sol;
  return true;
}

int armConfiguration(const DHTable& dh, const JointVector& q) noexcept {
  FrameArray T;
  JointTrig trig;
  forwardFrames(dh, q, T, trig);
  return armConfigurationFromFrames(T, trig);
}

int armConfigurationFromFrames(const FrameArray& T, const JointTrig& trig) noexcept {
  // The wrist centre (origin of frame 5) is taken relative to frame 1's origin and projected on
  // frame 1's x axis.
  const Eigen::Vector3d r = T[5].translation() - T[1].translation();
  return configurationCode(T[1].linear().col(0).dot(r), trig);
}

Eigen::Isometry3d flangeAndConfiguration(const DHTable& dh, const TwistTrig& tw,
                                         const JointTrig& trig, int& config) noexcept {
  // x1 and p1 are kept after the first link. After the loop T is frame 5, the wrist centre, which
  // gives the configuration code before the last link is applied.
  Eigen::Isometry3d T;
  dhLink(tw.c[0], tw.s[0], dh.a[0], dh.d[0], trig.c[0], trig.s[0], T);
  const Eigen::Vector3d x1 = T.linear().col(0), p1 = T.translation();
  for (int i = 1; i < kMaxDof - 1; ++i)
    dhApply(T, tw.c[i], tw.s[i], dh.a[i], dh.d[i], trig.c[i], trig.s[i], T);
  const Eigen::Vector3d r = T.translation() - p1;
  config = configurationCode(x1.dot(r), trig);
  dhApply(T, tw.c[5], tw.s[5], dh.a[5], dh.d[5], trig.c[5], trig.s[5], T);
  return T;
}

namespace {

using sincos_detail::Pack;

// A frame of each lane: its axes and origin, component by component.
struct FramePair {
  // Each Pack holds one component for both lanes.
  std::array<Pack, 3> x, y, z, p;
};

}  // namespace

// dhLink and dhApply written out on the lanes, each component formed as they form it.
void flangeAndConfiguration(const DHTable& dh, const TwistTrig& tw,
                            const std::array<const JointTrig*, 2>& trig,
                            std::array<Eigen::Isometry3d, 2>& T_base_flange,
                            std::array<int, 2>& config) noexcept {
  // Gathers joint i's cos and sin from both lanes into packs.
  const auto joint = [&](int i, Pack& ct, Pack& st) {
    ct = Pack{trig[0]->c[i], trig[1]->c[i]};
    st = Pack{trig[0]->s[i], trig[1]->s[i]};
  };
  Pack ct, st;
  joint(0, ct, st);
  const double ca0 = tw.c[0], sa0 = tw.s[0];
  FramePair F;
  // The first frame in closed form: x = (ct, st ca, st sa), y = (-st, ct ca, ct sa), z = (0, -sa,
  // ca) and origin (a0, -sa d0, ca d0).
  F.x = {ct, st * ca0, st * sa0};
  F.y = {-st, ct * ca0, ct * sa0};
  F.z = {Pack{0.0, 0.0}, Pack{-sa0, -sa0}, Pack{ca0, ca0}};
  F.p = {Pack{dh.a[0], dh.a[0]}, Pack{-sa0 * dh.d[0], -sa0 * dh.d[0]},
         Pack{ca0 * dh.d[0], ca0 * dh.d[0]}};
  const std::array<Pack, 3> x1 = F.x, p1 = F.p;
#pragma GCC unroll 5
  for (int i = 1; i < kMaxDof; ++i) {
    // At this step F still holds frame 5, the wrist centre, before the last link, in the same
    // order as the single-lane version.
    if (i == kMaxDof - 1) {
      std::array<Pack, 3> r;
      for (int k = 0; k < 3; ++k) r[k] = F.p[k] - p1[k];
      const Pack x_wrist_in_1 = x1[0] * r[0] + x1[1] * r[1] + x1[2] * r[2];
      for (int lane = 0; lane < 2; ++lane)
        config[lane] = configurationCode(x_wrist_in_1[lane], *trig[lane]);
    }
    joint(i, ct, st);
    const double ca = tw.c[i], sa = tw.s[i], a = dh.a[i], d = dh.d[i];
    std::array<Pack, 3> y, z;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      // Twisting by alpha about the previous x turns y and z.
      y[k] = ca * F.y[k] + sa * F.z[k];
      z[k] = ca * F.z[k] - sa * F.y[k];
    }
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      // The origin moves a along the previous x and d along the twisted z. x and y then turn by
      // the joint angle about that z; the old x is saved because F.y still needs it.
      F.p[k] = F.p[k] + a * F.x[k] + d * z[k];
      const Pack x = F.x[k];
      F.x[k] = ct * x + st * y[k];
      F.y[k] = ct * y[k] - st * x;
      F.z[k] = z[k];
    }
  }
  for (int lane = 0; lane < 2; ++lane) {
    Eigen::Isometry3d& T = T_base_flange[lane];
    // The comma initializer fills row by row, so the matrix columns are x, y and z.
    T.linear() << F.x[0][lane], F.y[0][lane], F.z[0][lane], F.x[1][lane], F.y[1][lane],
        F.z[1][lane], F.x[2][lane], F.y[2][lane], F.z[2][lane];
    T.translation() << F.p[0][lane], F.p[1][lane], F.p[2][lane];
    // Sets the bottom row to 0 0 0 1.
    T.makeAffine();
  }
}

}  // namespace zemo
