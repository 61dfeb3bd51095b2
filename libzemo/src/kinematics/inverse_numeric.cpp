#include "kinematics/inverse_numeric.h"

#include <array>
#include <cmath>
#include <utility>

#include "kinematics/forward.h"

namespace zemo {

namespace {

constexpr double kInitialDamping = 1e-3;
constexpr double kMinDamping = 1e-12;
constexpr double kMaxDamping = 1e6;
constexpr int kMaxDampingTries = 12;  // raises of the damping before a step counts as failed

Eigen::Isometry3d endPose(const FrameArray& T, const Eigen::Isometry3d& T_flange_end,
                          bool end_is_flange) {
  return end_is_flange ? T[kMaxDof] : T[kMaxDof] * T_flange_end;
}

}  // namespace

// x with A x = b by Gaussian elimination with partial pivoting. Written for the fixed size: the
// general LU spent most of a Newton step in its blocked loops, and every loop is unrolled (the
// same operations in the same order, without the loop control). False on a zero pivot.
bool solveSquare(Matrix6d A, Vector6d b, Vector6d& x) noexcept {
#pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) {
    int p = k;
#pragma GCC unroll 6
    for (int i = k + 1; i < 6; ++i)
      if (std::abs(A(i, k)) > std::abs(A(p, k))) p = i;
    if (!(A(p, k) != 0.0)) return false;
    if (p != k) {
#pragma GCC unroll 6
      for (int j = k; j < 6; ++j) std::swap(A(k, j), A(p, j));
      std::swap(b[k], b[p]);
    }
    const double inv = 1.0 / A(k, k);
#pragma GCC unroll 6
    for (int i = k + 1; i < 6; ++i) {
      const double f = A(i, k) * inv;
#pragma GCC unroll 6
      for (int j = k + 1; j < 6; ++j) A(i, j) -= f * A(k, j);
      b[i] -= f * b[k];
    }
  }
#pragma GCC unroll 6
  for (int k = 5; k >= 0; --k) {
    double v = b[k];
#pragma GCC unroll 6
    for (int j = k + 1; j < 6; ++j) v -= A(k, j) * x[j];
    x[k] = v / A(k, k);
  }
  return true;
}

// x with H x = g for a symmetric positive definite H, by Cholesky factors written for the fixed
// size (the general LDLT took half of a damped step), unrolled as solveSquare is. False when H is
// not positive definite.
bool solveSpd(Matrix6d H, const Vector6d& g, Vector6d& x) noexcept {
#pragma GCC unroll 6
  for (int j = 0; j < 6; ++j) {
    double d = H(j, j);
#pragma GCC unroll 6
    for (int k = 0; k < j; ++k) d -= H(j, k) * H(j, k);
    if (!(d > 0.0)) return false;
    const double l = std::sqrt(d);
    H(j, j) = l;
#pragma GCC unroll 6
    for (int i = j + 1; i < 6; ++i) {
      double v = H(i, j);
#pragma GCC unroll 6
      for (int k = 0; k < j; ++k) v -= H(i, k) * H(j, k);
      H(i, j) = v / l;
    }
  }
  Vector6d y;
#pragma GCC unroll 6
  for (int i = 0; i < 6; ++i) {
    double v = g[i];
#pragma GCC unroll 6
    for (int k = 0; k < i; ++k) v -= H(i, k) * y[k];
    y[i] = v / H(i, i);
  }
#pragma GCC unroll 6
  for (int i = 5; i >= 0; --i) {
    double v = y[i];
#pragma GCC unroll 6
    for (int k = i + 1; k < 6; ++k) v -= H(k, i) * x[k];
    x[i] = v / H(i, i);
  }
  return true;
}

bool isFlange(const Eigen::Isometry3d& T_flange_end) noexcept {
  return T_flange_end.linear().isIdentity(0.0) && T_flange_end.translation().isZero(0.0);
}

// The rotation vector of R_goal R^T. The refinements evaluate it at every step, nearly always
// for a small rotation: there the skew part of R, sin(angle) times the axis, scaled by
// angle / sin(angle) from its series needs neither a quaternion nor an arctangent.
Vector6d poseError(const Eigen::Isometry3d& T, const Eigen::Isometry3d& T_goal) noexcept {
  // [-] sin^2(angle) below which the series (terms to sin^10) is exact to rounding (< 1e-17)
  constexpr double kSeriesMaxSin2 = 2.5e-3;
  Vector6d e;
  e.head<3>() = T_goal.translation() - T.translation();
  const Eigen::Matrix3d R = T_goal.linear() * T.linear().transpose();
  const Eigen::Vector3d v(0.5 * (R(2, 1) - R(1, 2)), 0.5 * (R(0, 2) - R(2, 0)),
                          0.5 * (R(1, 0) - R(0, 1)));
  const double s2 = v.squaredNorm();
  if (s2 < kSeriesMaxSin2 && R.trace() > 1.0) {
    // asin(s) / s = 1 + s^2/6 + 3 s^4/40 + 5 s^6/112 + 35 s^8/1152 + 63 s^10/2816
    const double f =
        1.0 + s2 * (1.0 / 6 +
                    s2 * (3.0 / 40 + s2 * (5.0 / 112 + s2 * (35.0 / 1152 + s2 * (63.0 / 2816)))));
    e.tail<3>() = f * v;
  } else {
    e.tail<3>() = logSo3(R);
  }
  return e;
}

bool withinTolerance(const Vector6d& err, const PoseTolerance& tol) noexcept {
  return err.head<3>().norm() <= tol.position && err.tail<3>().norm() <= tol.orientation;
}

bool solveLeastSquares(const DHTable& dh, const Eigen::Isometry3d& T_flange_end,
                       const Eigen::Isometry3d& T_goal, const JointVector& seed,
                       const JointBox& box, const PoseTolerance& tol, int max_iterations,
                       int& budget, JointVector& q_out) noexcept {
  const bool end_is_flange = isFlange(T_flange_end);
  JointVector q = seed.cwiseMax(box.lower).cwiseMin(box.upper);
  // The current frames and a trial's, swapped when a trial is taken instead of copied.
  std::array<FrameArray, 2> frames;
  int cur = 0;
  forwardFrames(dh, q, frames[cur]);
  Eigen::Isometry3d T_end = endPose(frames[cur], T_flange_end, end_is_flange);
  Vector6d e = poseError(T_end, T_goal);
  double cost = e.squaredNorm();
  double lambda = kInitialDamping;
  for (int it = 0; it < max_iterations && budget > 0; ++it) {
    if (withinTolerance(e, tol)) break;
    --budget;
    Matrix6d J;
    jacobianFromFrames(frames[cur], T_end.translation(), J);
    const Matrix6d A = J.transpose() * J;
    const JointVector g = J.transpose() * e;
    bool improved = false;
    for (int tries = 0; tries < kMaxDampingTries && lambda < kMaxDamping; ++tries) {
      Matrix6d H = A;
      H.diagonal() += lambda * (A.diagonal() + JointVector::Ones());
      JointVector dq;
      if (!solveSpd(H, g, dq)) {  // rounding at a rank-deficient J: more damping mends it
        lambda *= 4.0;
        continue;
      }
      const JointVector q_new = (q + dq).cwiseMax(box.lower).cwiseMin(box.upper);
      FrameArray& T_new = frames[1 - cur];
      forwardFrames(dh, q_new, T_new);
      const Eigen::Isometry3d T_end_new = endPose(T_new, T_flange_end, end_is_flange);
      const Vector6d e_new = poseError(T_end_new, T_goal);
      const double cost_new = e_new.squaredNorm();
      if (cost_new < cost) {
        q = q_new;
        cur = 1 - cur;
        T_end = T_end_new;
        e = e_new;
        cost = cost_new;
        lambda = std::max(lambda / 3.0, kMinDamping);
        improved = true;
        break;
      }
      lambda *= 4.0;
    }
    if (!improved) break;  // a local minimum (or the bounds) stops the descent
  }
  q_out = q;
  return withinTolerance(e, tol);
}

bool solveNewton(const DHTable& dh, const Eigen::Isometry3d& T_flange_end,
                 const Eigen::Isometry3d& T_goal, const JointVector& seed, const PoseTolerance& tol,
                 int max_iterations, int& budget, JointVector& q_out, FrameArray& T_out,
                 JointTrig& trig_out) noexcept {
  const bool end_is_flange = isFlange(T_flange_end);
  JointVector q = seed;
  FrameArray& T = T_out;  // worked in place: the caller reads them only on success
  JointTrig& trig = trig_out;
  forwardFrames(dh, q, T, trig);
  Eigen::Isometry3d T_end = endPose(T, T_flange_end, end_is_flange);
  Vector6d e = poseError(T_end, T_goal);
  double cost = e.squaredNorm();
  for (int it = 0;; ++it) {
    if (withinTolerance(e, tol)) break;
    if (it == max_iterations || budget <= 0) return false;
    --budget;
    Matrix6d J;
    jacobianFromFrames(T, T_end.translation(), J);
    Vector6d dq;
    if (!solveSquare(J, e, dq)) return false;
    q += dq;
    forwardFrames(dh, q, T, trig);
    T_end = endPose(T, T_flange_end, end_is_flange);
    e = poseError(T_end, T_goal);
    const double cost_new = e.squaredNorm();
    if (!(cost_new < cost)) return false;  // also stops on a NaN from a near-singular Jacobian
    cost = cost_new;
  }
  q_out = q;
  return true;
}

bool solveNewton(const DHTable& dh, const Eigen::Isometry3d& T_flange_end,
                 const Eigen::Isometry3d& T_goal, const JointVector& seed, const PoseTolerance& tol,
                 int max_iterations, int& budget, JointVector& q_out) noexcept {
  FrameArray T;
  JointTrig trig;
  return solveNewton(dh, T_flange_end, T_goal, seed, tol, max_iterations, budget, q_out, T, trig);
}

JointVector SeedSequence::next(const JointBox& box) noexcept {
  JointVector q;
  for (int i = 0; i < kMaxDof; ++i) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    const double u = static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
    q[i] = box.lower[i] + u * (box.upper[i] - box.lower[i]);
  }
  return q;
}

}  // namespace zemo
