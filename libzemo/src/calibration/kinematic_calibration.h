// Kinematic calibration of two arms that hold one rigid tool between them.
//
// Measurement model: a sample is a pair of joint vectors (q1, q2) at which the chain closes,
//   F(base) * FK(dh1, q1) * F(tcp) = FK(dh2, q2),
// base: arm 1's base frame in arm 2's base frame; tcp: the tool on arm 1's flange, whose tip
// frame is arm 2's flange frame. F(p) = RotZ(p0) TransZ(p1) RotX(p2) TransX(p3) RotZ(p4)
// TransZ(p5) is a six-parameter frame (a DH step and a screw about the new z; singular only for
// p2 = 0 or pi). Each link is RotX(alpha) TransX(a) RotY(beta) RotZ(theta + q) TransZ(d): beta
// turns about y for nearly parallel consecutive axes, where d is not identifiable.
// Residual per sample: the position difference [m] and the rotation vector of
// R_right^T R_left [rad], six values.
//
// Parameter vector (72 values, the order of the selection mask): base 0-5, dh1 6-35 (joint by
// joint: alpha, a, d, theta, beta), tcp 36-41, dh2 42-71. Joint torques of the samples are not
// part of this rigid model.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "model/robot_model.h"

namespace zemo {
namespace calibration {

constexpr int kKinCalibParams = 72;
using KinCalibVector = Eigen::Matrix<double, kKinCalibParams, 1>;
// Smallest singular value, relative to the largest, of the selected Jacobian columns for the
// selection to count as jointly identifiable: far above the 1e-9 that the difference quotients
// leave in an exactly redundant direction, far below a usable selection's 1e-2.
constexpr double kKinCalibMinRcond = 1e-6;

struct DualSample {
  JointVector q1 = JointVector::Zero(), q2 = JointVector::Zero();  // [rad]
};

struct KinCalibResult {
  KinCalibVector x = KinCalibVector::Zero();
  int iterations = 0;
  double rcond = 0.0;  // of the selected Jacobian at the solution
  // Per sample after calibration: position error [m] and rotation error [rad].
  std::vector<double> position_error, rotation_error;
};

// Closure residual of one sample (6 values).
Eigen::Matrix<double, 6, 1> closureResidual(const KinCalibVector& x, const DualSample& s);

// Levenberg-Marquardt over the selected parameters from x0 (the others stay as given). False,
// with the reason, when the selection is empty, the samples are too few for it, or its
// parameters are not jointly identifiable from the samples.
bool calibrateDualArm(const KinCalibVector& x0, const std::array<bool, kKinCalibParams>& selected,
                      const std::vector<DualSample>& samples, KinCalibResult& result,
                      std::string& error);

}  // namespace calibration
}  // namespace zemo
