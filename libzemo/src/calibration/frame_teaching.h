// Teaching calibrations from flange poses and taught points: a frame from three points, the
// tool-centre point and the tool orientation in the flange. Poses are base-frame transforms.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Geometry>

namespace zemo {
namespace calibration {

// Shortest distance [m] between taught points, and the smallest share of the third point's
// offset that must lie off the first axis, for the points to define a frame.
constexpr double kMinTeachDistance = 1e-6;
constexpr double kMinTeachSine = 1e-6;
// Smallest singular value, relative to the largest, of the tool-point system: below it the
// orientations do not fix the tool point (all alike, or turned about one axis only).
constexpr double kMinToolPointRcond = 1e-6;

// Method codes of the interface: O_<a>_<ab>, the origin, a point on +a, a point in the ab plane
// on the +b side. 0 O_X_XY, 1 O_X_XZ, 2 O_Y_YZ, 3 O_Y_YX, 4 O_Z_ZX, 5 O_Z_ZY.
bool knownTeachMethod(int method) noexcept;

// Orientation of the frame the three points teach (columns: x, y, z in the points' frame).
// False, with the reason in error, for an unknown method or points that define no frame.
bool frameFromThreePoints(int method, const Eigen::Vector3d& p_origin,
                          const Eigen::Vector3d& p_axis, const Eigen::Vector3d& p_plane,
                          Eigen::Matrix3d& R, std::string& error);

// Tool point t in the flange and the fixed point w in the base from flange poses whose tool
// point touched w: R_k t + p_k = w, stacked over all poses and solved by least squares.
// residual_rms: root mean square of |R_k t + p_k - w| [m].
struct ToolPointFit {
  Eigen::Vector3d t_flange = Eigen::Vector3d::Zero();
  Eigen::Vector3d w_base = Eigen::Vector3d::Zero();
  double residual_rms = 0.0;
};
bool toolPointInFlange(const std::vector<Eigen::Isometry3d>& T_base_flange, ToolPointFit& fit,
                       std::string& error);

// Tool orientation in the flange from three flange poses that move the tool point along its
// taught axes: the flange origins, expressed in the first flange's orientation, teach the frame.
bool toolOrientationInFlange(int method, const std::vector<Eigen::Isometry3d>& T_base_flange,
                             Eigen::Matrix3d& R_flange_tool, std::string& error);

}  // namespace calibration
}  // namespace zemo
