// Offset of a wrist force/torque sensor and the payload it carries, from static readings at
// several orientations.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Geometry>

#include "kinematics/frames.h"

namespace zemo {
namespace calibration {

// Smallest singular value, relative to the largest, of the force and the moment systems: the
// orientations must turn the sensor about two independent axes.
constexpr double kMinSensorPoseRcond = 1e-6;

// Model of a reading at pose k (sensor orientation R_k in the base): forces F_k = R_k^T G + F0
// with the payload's weight G in the base left free (so a tilted base is absorbed); moments
// M_k = c x F_k + k0, the weight acting at the centre c, and the moment offset M0 = k0 + c x F0.
struct FtSensorPayload {
  Vector6d offset = Vector6d::Zero();                       // (F0, M0), sensor frame
  Eigen::Vector3d weight_base = Eigen::Vector3d::Zero();    // [N] G
  double mass = 0.0;                                        // [kg] |G| / |gravity|
  Eigen::Vector3d centre_sensor = Eigen::Vector3d::Zero();  // [m]
  Eigen::Vector3d centre_flange = Eigen::Vector3d::Zero();  // [m]
  // Per axis (force, then moment): largest, mean and root-mean-square residual magnitude.
  double force_residual_max = 0.0, force_residual_mean = 0.0, force_residual_rms = 0.0;
  double moment_residual_max = 0.0, moment_residual_mean = 0.0, moment_residual_rms = 0.0;
};

// T_base_flange[k] and W_sensor[k] (f, m in the sensor frame) belong together; T_flange_sensor
// is the sensor's mounting; gravity_norm [m/s^2] > 0. At least three poses.
bool identifyFtSensorPayload(const std::vector<Eigen::Isometry3d>& T_base_flange,
                             const std::vector<Vector6d>& W_sensor,
                             const Eigen::Isometry3d& T_flange_sensor, double gravity_norm,
                             FtSensorPayload& out, std::string& error);

// Tilt of the base against gravity from the identified weight: rotations a about x and b about
// y with Rx(a) Ry(b) (0, 0, -1) = G / |G|.
Eigen::Vector2d baseTiltFromWeight(const Eigen::Vector3d& weight_base) noexcept;

}  // namespace calibration
}  // namespace zemo
