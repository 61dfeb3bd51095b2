/*
 * Calibrates the closed chain of two arms holding one tool by Levenberg-Marquardt on the six-value
 * closure residual of each sample. closureResidual builds both sides of the loop from the
 * 72-parameter vector. linearise stacks the residuals of all samples and differentiates them by
 * forward differences in the selected parameters only. calibrateDualArm checks the selection
 * against the samples, rejects it when the Jacobian's reciprocal condition number is too small
 * before or after the fit, and reports per-sample errors from the final residuals.
 */
#include "calibration/kinematic_calibration.h"

#include <cmath>

#include <Eigen/Cholesky>
#include <Eigen/Geometry>
#include <Eigen/SVD>

namespace zemo {
namespace calibration {
namespace {

// Cap on outer iterations; the step tolerance ends the loop once the largest parameter change
// falls below it; the difference step perturbs one parameter at a time.
constexpr int kMaxIterations = 100;
constexpr double kStepTolerance = 1e-14;
constexpr double kJacobianStep = 1e-7;

Eigen::Isometry3d rotX(double t) {
  return Eigen::Isometry3d(Eigen::AngleAxisd(t, Eigen::Vector3d::UnitX()));
}
Eigen::Isometry3d rotY(double t) {
  return Eigen::Isometry3d(Eigen::AngleAxisd(t, Eigen::Vector3d::UnitY()));
}
Eigen::Isometry3d rotZ(double t) {
  return Eigen::Isometry3d(Eigen::AngleAxisd(t, Eigen::Vector3d::UnitZ()));
}
Eigen::Isometry3d trans(double x, double y, double z) {
  return Eigen::Isometry3d(Eigen::Translation3d(x, y, z));
}

// Six-parameter frame F(p) in the order of the model: RotZ p0, TransZ p1, RotX p2, TransX p3, RotZ
// p4, TransZ p5.
Eigen::Isometry3d sixFrame(const double* p) {
  return rotZ(p[0]) * trans(0, 0, p[1]) * rotX(p[2]) * trans(p[3], 0, 0) * rotZ(p[4]) *
         trans(0, 0, p[5]);
}

// dh: 30 values, joint by joint alpha, a, d, theta, beta.
Eigen::Isometry3d chain(const double* dh, const JointVector& q) {
  // Reads kMaxDof links of five values each, post-multiplying from base towards the flange; theta
  // is an offset added to the joint value.
  Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
  for (int i = 0; i < kMaxDof; ++i) {
    const double* l = dh + 5 * i;
    T = T * rotX(l[0]) * trans(l[1], 0, 0) * rotY(l[4]) * rotZ(l[3] + q[i]) * trans(0, 0, l[2]);
  }
  return T;
}

Eigen::Vector3d rotationVector(const Eigen::Matrix3d& R) {
  const Eigen::AngleAxisd aa(R);
  // Angle times unit axis, so the vector's norm is the rotation angle and no rotation gives zero.
  return aa.angle() * aa.axis();
}

// Stacked residuals and the Jacobian of the selected parameters (forward differences).
void linearise(const KinCalibVector& x, const std::vector<int>& sel,
               const std::vector<DualSample>& samples, Eigen::VectorXd& r, Eigen::MatrixXd& J) {
  // Column c belongs to parameter sel[c]; each column costs one extra residual evaluation per
  // sample.
  const int n = static_cast<int>(samples.size());
  r.resize(6 * n);
  J.resize(6 * n, static_cast<int>(sel.size()));
  for (int k = 0; k < n; ++k) r.segment<6>(6 * k) = closureResidual(x, samples[k]);
  for (std::size_t c = 0; c < sel.size(); ++c) {
    KinCalibVector xp = x;
    xp[sel[c]] += kJacobianStep;
    for (int k = 0; k < n; ++k)
      J.block<6, 1>(6 * k, c) =
          (closureResidual(xp, samples[k]) - r.segment<6>(6 * k)) / kJacobianStep;
  }
}

double rcondOf(const Eigen::MatrixXd& J) {
  // Only singular values are computed, sorted decreasing; an all-zero Jacobian gives 0, which
  // fails the identifiability test.
  const Eigen::VectorXd s = Eigen::JacobiSVD<Eigen::MatrixXd>(J).singularValues();
  return s(0) > 0.0 ? s(s.size() - 1) / s(0) : 0.0;
}

}  // namespace

Eigen::Matrix<double, 6, 1> closureResidual(const KinCalibVector& x, const DualSample& s) {
  // Left side: base frame (0-5), arm 1 chain (6-35) at q1, tool frame (36-41); right side: arm 2
  // chain (42-71) at q2, both in arm 2's base frame.
  const Eigen::Isometry3d L =
      sixFrame(x.data()) * chain(x.data() + 6, s.q1) * sixFrame(x.data() + 36);
  const Eigen::Isometry3d R = chain(x.data() + 42, s.q2);
  Eigen::Matrix<double, 6, 1> e;
  // First three values are the position difference, last three the rotation vector of R_right^T
  // R_left, zero when orientations agree.
  e << L.translation() - R.translation(), rotationVector(R.linear().transpose() * L.linear());
  return e;
}

bool calibrateDualArm(const KinCalibVector& x0, const std::array<bool, kKinCalibParams>& selected,
                      const std::vector<DualSample>& samples, KinCalibResult& result,
                      std::string& error) {
  // Unselected parameters keep the values of x0 throughout.
  std::vector<int> sel;
  for (int i = 0; i < kKinCalibParams; ++i)
    if (selected[i]) sel.push_back(i);
  const int m = static_cast<int>(sel.size());
  if (m == 0) {
    error = "no parameter is selected";
    return false;
  }
  // Each sample gives six residuals: e.g. 2 samples give 12 rows, too few for 13 selected
  // parameters.
  if (6 * samples.size() < sel.size()) {
    error = std::to_string(samples.size()) + " samples give fewer residuals than the " +
            std::to_string(m) + " selected parameters";
    return false;
  }
  for (std::size_t k = 0; k < samples.size(); ++k)
    if (!samples[k].q1.allFinite() || !samples[k].q2.allFinite()) {
      error = "sample " + std::to_string(k) + " holds a joint value that is not finite";
      return false;
    }
  KinCalibVector x = x0;
  Eigen::VectorXd r;
  Eigen::MatrixXd J;
  linearise(x, sel, samples, r, J);
  result.rcond = rcondOf(J);
  // The negated comparison also rejects a NaN condition number.
  if (!(result.rcond > kKinCalibMinRcond)) {
    error =
        "the selected parameters are not jointly identifiable from these samples "
        "(reciprocal condition number " +
        std::to_string(result.rcond) + ")";
    return false;
  }
  // Damping starts at 1e-3 of the diagonal, shrinks tenfold after an accepted step down to 1e-12
  // and grows tenfold after a rejected one, with at most 20 tries per iteration.
  double lambda = 1e-3;
  int it = 0;
  for (; it < kMaxIterations; ++it) {
    const Eigen::MatrixXd H = J.transpose() * J;
    const Eigen::VectorXd g = J.transpose() * r;
    const double cost = r.squaredNorm();
    bool improved = false;
    Eigen::VectorXd step;
    for (int tries = 0; tries < 20 && !improved; ++tries) {
      Eigen::MatrixXd A = H;
      A.diagonal() += lambda * H.diagonal();
      // Solves (H + lambda diag(H)) step = -g for the selected parameters.
      step = -A.ldlt().solve(g);
      KinCalibVector xn = x;
      for (int c = 0; c < m; ++c) xn[sel[c]] += step[c];
      double ncost = 0.0;
      for (const DualSample& s : samples) ncost += closureResidual(xn, s).squaredNorm();
      // Equal cost is accepted too, so x can still move across a flat region.
      if (ncost <= cost) {
        x = xn;
        lambda = std::max(lambda * 0.1, 1e-12);
        improved = true;
      } else {
        lambda *= 10.0;
      }
    }
    // Ends when no damped step lowered the cost or the accepted step was tiny; it then holds the
    // index of the iteration that broke out, or kMaxIterations.
    if (!improved || step.cwiseAbs().maxCoeff() < kStepTolerance) break;
    linearise(x, sel, samples, r, J);
  }
  // Relinearises at the final x so r and J match it even after an early break; r then yields the
  // per-sample errors.
  linearise(x, sel, samples, r, J);
  // Away from closure a redundant pair can look independent; at the solution it cannot.
  result.rcond = rcondOf(J);
  if (!(result.rcond > kKinCalibMinRcond)) {
    error =
        "the selected parameters are not jointly identifiable from these samples "
        "(reciprocal condition number " +
        std::to_string(result.rcond) + " at the solution)";
    return false;
  }
  result.x = x;
  result.iterations = it;
  result.position_error.clear();
  result.rotation_error.clear();
  for (std::size_t k = 0; k < samples.size(); ++k) {
    // Norm of each 3-block: position error in m, rotation angle in rad.
    result.position_error.push_back(r.segment<3>(6 * k).norm());
    result.rotation_error.push_back(r.segment<3>(6 * k + 3).norm());
  }
  return true;
}

}  // namespace calibration
}  // namespace zemo
