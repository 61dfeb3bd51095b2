/*
 * Teaches frames from measured points. frameFromThreePoints builds a right-handed orthonormal
 * rotation from an origin, a point on the first axis and a point in a plane. toolPointInFlange
 * fits a flange point that reaches one base point in every pose. toolOrientationInFlange passes
 * three flange positions, taken in the first pose's orientation, to frameFromThreePoints.
 */
#include "calibration/frame_teaching.h"

#include <cmath>

#include <Eigen/SVD>

namespace zemo {
namespace calibration {
namespace {

// Axis index (x 0, y 1, z 2) of the first axis and of the plane's second axis per method.
constexpr int kFirstAxis[6] = {0, 0, 1, 1, 2, 2};
// Each method is an ordered axis pair, e.g. 1 puts e1 on x and e2 on z.
constexpr int kSecondAxis[6] = {1, 2, 2, 0, 0, 1};

}  // namespace

bool knownTeachMethod(int method) noexcept {
  return method >= 0 && method < 6;
}

bool frameFromThreePoints(int method, const Eigen::Vector3d& p_origin,
                          const Eigen::Vector3d& p_axis, const Eigen::Vector3d& p_plane,
                          Eigen::Matrix3d& R, std::string& error) {
  if (!knownTeachMethod(method)) {
    error = "unknown teaching method " + std::to_string(method);
    return false;
  }
  const Eigen::Vector3d u = p_axis - p_origin;
  const Eigen::Vector3d w = p_plane - p_origin;
  if (!u.allFinite() || !w.allFinite()) {
    error = "point coordinates not finite";
    return false;
  }
  if (u.norm() < kMinTeachDistance || w.norm() < kMinTeachDistance) {
    error = "points coincide (distance below " + std::to_string(kMinTeachDistance) + " m)";
    return false;
  }
  const Eigen::Vector3d e1 = u.normalized();
  const Eigen::Vector3d v = w - w.dot(e1) * e1;
  // v is w with its e1 part removed; |v| / |w| is the sine of the angle between the two
  // directions.
  if (v.norm() < kMinTeachSine * w.norm()) {
    error = "the three points are collinear";
    return false;
  }
  const Eigen::Vector3d e2 = v.normalized();
  const int a = kFirstAxis[method];
  const int b = kSecondAxis[method];
  const int c = 3 - a - b;
  // (a, b, c) cyclic: c = a x b; otherwise the right-handed third axis is b x a.
  const bool cyclic = (b - a + 3) % 3 == 1;
  R.col(a) = e1;
  R.col(b) = e2;
  R.col(c) = cyclic ? e1.cross(e2) : e2.cross(e1);
  return true;
}

bool toolPointInFlange(const std::vector<Eigen::Isometry3d>& T_base_flange, ToolPointFit& fit,
                       std::string& error) {
  const int n = static_cast<int>(T_base_flange.size());
  if (n < 3) {
    error = "needs at least 3 flange poses, got " + std::to_string(n);
    return false;
  }
  // Unknowns (t_flange, w_base): R_k t + p_k = w per pose gives R_k t - w = -p_k, three rows each.
  Eigen::MatrixXd A(3 * n, 6);
  Eigen::VectorXd b(3 * n);
  for (int k = 0; k < n; ++k) {
    A.block<3, 3>(3 * k, 0) = T_base_flange[k].linear();
    A.block<3, 3>(3 * k, 3) = -Eigen::Matrix3d::Identity();
    b.segment<3>(3 * k) = -T_base_flange[k].translation();
  }
  if (!A.allFinite() || !b.allFinite()) {
    error = "flange poses not finite";
    return false;
  }
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
  const Eigen::VectorXd& s = svd.singularValues();
  // s(5) is the smallest, since JacobiSVD sorts in decreasing order; with identical orientations a
  // shifted w absorbs any t.
  if (s(5) < kMinToolPointRcond * s(0)) {
    error = "the flange orientations do not fix the tool point (too alike)";
    return false;
  }
  const Eigen::VectorXd x = svd.solve(b);
  fit.t_flange = x.head<3>();
  fit.w_base = x.tail<3>();
  fit.residual_rms = std::sqrt((A * x - b).squaredNorm() / n);
  return true;
}

bool toolOrientationInFlange(int method, const std::vector<Eigen::Isometry3d>& T_base_flange,
                             Eigen::Matrix3d& R_flange_tool, std::string& error) {
  if (T_base_flange.size() != 3) {
    error = "needs 3 flange poses, got " + std::to_string(T_base_flange.size());
    return false;
  }
  // Only pose 0's rotation is used; translating is unneeded because only point differences matter.
  const Eigen::Matrix3d R0t = T_base_flange[0].linear().transpose();
  return frameFromThreePoints(method, R0t * T_base_flange[0].translation(),
                              R0t * T_base_flange[1].translation(),
                              R0t * T_base_flange[2].translation(), R_flange_tool, error);
}

}  // namespace calibration
}  // namespace zemo
