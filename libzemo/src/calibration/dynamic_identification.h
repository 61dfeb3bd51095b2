// Identification of the arm's dynamic parameters from recorded joint data.
//
// Measurement: each sample holds q, qd, qdd and the motor current i per joint; the joint torque
// is tau = i * k (k: the joint module constant). The model is
//   tau = Y(q, qd, qdd) pi + tau_known,
// Y the regressor of dynamic_regressor.h (link bodies, Coulomb + viscous friction per joint),
// tau_known the torque of what the model already knows and is not identified: the rotor
// inertia, the end sensor and the tool payload. The link parameters of an arm are
// not all identifiable from joint torques (a link's mass, for instance, only shows in sums with
// its neighbours): the estimate is the loaded model's parameters changed only along the
// directions the data determine, i.e. pi = pi0 + V_r S_r^-1 U_r^T (tau - Ia qdd - Y pi0) with
// the singular directions of Y whose singular value exceeds kIdentifiableRcond times the
// largest. Noise-free data from a model whose parameters differ from pi0 by identifiable
// directions are recovered exactly.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Core>

#include "calibration/dynamic_regressor.h"
#include "model/robot_model.h"

namespace zemo {
namespace calibration {

// Singular values of the regressor below this share of the largest count as unidentifiable.
constexpr double kIdentifiableRcond = 1e-8;

// One recorded sample: joint positions, velocities, accelerations and motor currents.
struct JointSample {
  JointVector q = JointVector::Zero(), qd = JointVector::Zero(), qdd = JointVector::Zero();
  JointVector current = JointVector::Zero();  // [A]
};

struct IdentificationReport {
  int rank = 0;               // identified directions
  double condition = 0.0;     // largest over smallest identified singular value
  double residual_rms = 0.0;  // [N m] torque residual after identification
};

// Link bodies (form-0 order, 60 values) and friction (Coulomb, then viscous, 6 each).
struct ArmDynamicParameters {
  Eigen::Matrix<double, kLinkParams, 1> links = Eigen::Matrix<double, kLinkParams, 1>::Zero();
  JointVector coulomb = JointVector::Zero();  // [N m]
  JointVector viscous = JointVector::Zero();  // [N m s / rad]
};

// Needs at least as many torque values (samples x dof) as parameters.
bool identifyArmParameters(const RobotModel& model, const std::vector<JointSample>& samples,
                           ArmDynamicParameters& estimate, IdentificationReport& report,
                           std::string& error);

// Payload on the flange from the same trajectory run without and with it (sample i of both
// belong together): the torque difference, less the model's own torque difference of the two
// states (zero when they coincide), is the payload's. Friction is taken as equal in both runs.
// Result: the ten values of the payload in the flange (DH frame dof) about its origin, the
// model's tool payload as the prior.
bool identifyPayload(const RobotModel& model, const std::vector<JointSample>& without_load,
                     const std::vector<JointSample>& with_load,
                     Eigen::Matrix<double, kBodyParams, 1>& payload, IdentificationReport& report,
                     std::string& error);

}  // namespace calibration
}  // namespace zemo
