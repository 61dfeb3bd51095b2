/*
 * Identifies a wrist force/torque sensor's offset and its payload from static readings in two
 * linear least-squares stages. The force stage stacks R_k^T G + F0 = F_k over all poses to get the
 * weight in the base and the force offset. The moment stage then stacks c x F_k + k0 = M_k, using
 * the measured forces, to get the centre and a moment constant from which M0 is assembled. Both
 * stages pass the same singular-value check, so a pose set that leaves a direction free fails
 * instead of returning an arbitrary solution.
 */
#include "calibration/ft_sensor_payload.h"

#include <algorithm>
#include <cmath>

#include <Eigen/SVD>

namespace zemo {
namespace calibration {
namespace {

// Cross-product matrix: skew(v) * w equals v x w.
Eigen::Matrix3d skew(const Eigen::Vector3d& v) {
  Eigen::Matrix3d S;
  S << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
  return S;
}

// Least squares A x = b; false when A has a direction the data leave free.
bool solveWellPosed(const Eigen::MatrixXd& A, const Eigen::VectorXd& b, Eigen::VectorXd& x) {
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
  const Eigen::VectorXd& s = svd.singularValues();
  // Singular values come sorted descending, so the last is the smallest; the negated test also
  // rejects NaN. Example: s = (2, 1e-7) gives 1e-7 < 2e-6, so the system is refused.
  if (!(s(s.size() - 1) >= kMinSensorPoseRcond * s(0))) return false;
  x = svd.solve(b);
  return true;
}

// Treats r as consecutive 3-vector blocks, one per pose, and takes each block's norm; mean and rms
// are accumulated already divided by n, and the caller guarantees n >= 3.
void residualStats(const Eigen::VectorXd& r, double& max, double& mean, double& rms) {
  const int n = static_cast<int>(r.size() / 3);
  max = mean = rms = 0.0;
  for (int k = 0; k < n; ++k) {
    const double e = r.segment<3>(3 * k).norm();
    max = std::max(max, e);
    mean += e / n;
    rms += e * e / n;
  }
  rms = std::sqrt(rms);
}

}  // namespace

bool identifyFtSensorPayload(const std::vector<Eigen::Isometry3d>& T_base_flange,
                             const std::vector<Vector6d>& W_sensor,
                             const Eigen::Isometry3d& T_flange_sensor, double gravity_norm,
                             FtSensorPayload& out, std::string& error) {
  const int n = static_cast<int>(T_base_flange.size());
  if (n != static_cast<int>(W_sensor.size())) {
    error = std::to_string(n) + " poses but " + std::to_string(W_sensor.size()) + " wrenches";
    return false;
  }
  if (n < 3) {
    error = "needs at least 3 poses, got " + std::to_string(n);
    return false;
  }
  if (!(gravity_norm > 0.0)) {
    error = "gravity is zero: a payload has no weight to identify";
    return false;
  }
  // Unknowns: columns 0-2 are G in the base, 3-5 the force offset F0 in the sensor frame; rows 3k
  // to 3k+2 belong to pose k.
  Eigen::MatrixXd A(3 * n, 6);
  Eigen::VectorXd b(3 * n);
  for (int k = 0; k < n; ++k) {
    // Sensor orientation in the base; only the rotation enters the force model.
    const Eigen::Matrix3d R = T_base_flange[k].linear() * T_flange_sensor.linear();
    A.block<3, 3>(3 * k, 0) = R.transpose();
    A.block<3, 3>(3 * k, 3).setIdentity();
    b.segment<3>(3 * k) = W_sensor[k].head<3>();
  }
  if (!A.allFinite() || !b.allFinite()) {
    error = "poses or wrenches not finite";
    return false;
  }
  Eigen::VectorXd xf;
  if (!solveWellPosed(A, b, xf)) {
    error =
        "the orientations do not separate the weight from the force offset "
        "(turn the sensor about two different axes)";
    return false;
  }
  Eigen::MatrixXd B(3 * n, 6);
  Eigen::VectorXd m(3 * n);
  for (int k = 0; k < n; ++k) {
    // c x F = -F x c = -skew(F) c makes the moment model linear in c; the measured force is used,
    // not the fitted one.
    B.block<3, 3>(3 * k, 0) = -skew(W_sensor[k].head<3>());
    B.block<3, 3>(3 * k, 3).setIdentity();
    m.segment<3>(3 * k) = W_sensor[k].tail<3>();
  }
  Eigen::VectorXd xm;
  if (!solveWellPosed(B, m, xm)) {
    error = "the measured forces do not fix the payload centre (forces too alike)";
    return false;
  }
  out.weight_base = xf.head<3>();
  const Eigen::Vector3d F0 = xf.tail<3>();
  out.centre_sensor = xm.head<3>();
  out.offset.head<3>() = F0;
  // M0 = k0 + c x F0: the fitted constant k0 excludes the moment of the force offset acting at c,
  // so it is added back.
  out.offset.tail<3>() = xm.tail<3>() + out.centre_sensor.cross(F0);
  // Example: |G| = 19.62 N with gravity_norm 9.81 gives 2 kg.
  out.mass = out.weight_base.norm() / gravity_norm;
  out.centre_flange = T_flange_sensor * out.centre_sensor;
  residualStats(A * xf - b, out.force_residual_max, out.force_residual_mean,
                out.force_residual_rms);
  residualStats(B * xm - m, out.moment_residual_max, out.moment_residual_mean,
                out.moment_residual_rms);
  return true;
}

Eigen::Vector2d baseTiltFromWeight(const Eigen::Vector3d& weight_base) noexcept {
  const double norm = weight_base.norm();
  // A zero or NaN weight yields zero tilt instead of a division.
  if (!(norm > 0.0)) return Eigen::Vector2d::Zero();
  const Eigen::Vector3d g = weight_base / norm;
  // Rx(a) Ry(b) (0,0,-1) = (-sin b, sin a cos b, -cos a cos b), so b = asin(-g.x) and a =
  // atan2(g.y, -g.z); the clamp keeps asin's argument in range against rounding.
  return {std::atan2(g.y(), -g.z()), std::asin(std::clamp(-g.x(), -1.0, 1.0))};
}

}  // namespace calibration
}  // namespace zemo
