// Identification of the arm's dynamic parameters from recorded joint data and force/torque
// sensors (a sensor under the base, a sensor at the wrist).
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
#include <Eigen/Geometry>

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

// One sample of a wrench measurement: joint positions, velocities, accelerations and the
// sensor's reading (force [N], then moment [N m]).
struct WrenchSample {
  JointVector q = JointVector::Zero(), qd = JointVector::Zero(), qdd = JointVector::Zero();
  Vector6d wrench = Vector6d::Zero();
};

struct IdentificationReport {
  int rank = 0;                     // identified directions
  double condition = 0.0;           // largest over smallest identified singular value
  double residual_rms = 0.0;        // [N m] torque (or sensor moment) residual after identification
  double force_residual_rms = 0.0;  // [N] sensor force residual, wrench measurements only
};

// Link bodies (form-0 order, 60 values) and friction (Coulomb, then viscous, 6 each).
struct ArmDynamicParameters {
  Eigen::Matrix<double, kLinkParams, 1> links = Eigen::Matrix<double, kLinkParams, 1>::Zero();
  JointVector coulomb = JointVector::Zero();  // [N m]
  JointVector viscous = JointVector::Zero();  // [N m s / rad]
};

// The ten values of a body given in frame S about its origin, in frame F about F's origin, where
// T_F_S is the pose of S in F.
Eigen::Matrix<double, kBodyParams, 1> bodyInFrame(const Eigen::Matrix<double, kBodyParams, 1>& v,
                                                  const Eigen::Isometry3d& T_F_S);

// What an identification fits from which measurement.
enum class Identified {
  ArmFromJointTorques,      // links and friction from joint currents
  PayloadFromJointTorques,  // a flange payload from joint currents without and with it
  ArmFromBaseWrench,        // links from a sensor under the base
  ArmFromBoth,              // links and friction from joint currents and the base sensor
  PayloadFromEndSensor,     // a payload and the sensor offset from the end sensor
};

// Condition number of that identification's regressor over the states (largest over smallest
// singular value of the directions they identify; infinite when none).
double regressorCondition(const RobotModel& model, Identified what,
                          const std::vector<JointVector>& q, const std::vector<JointVector>& qd,
                          const std::vector<JointVector>& qdd);

// Joint accelerations of samples taken at frequency [Hz] from their velocities: central
// differences, one-sided at both ends. Needs two samples or more.
void accelerationsFromVelocities(std::vector<JointSample>& samples, double frequency);

// Needs at least as many torque values// Needs at least as many torque values (samples x dof) as
// parameters.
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

// The links from a six-axis sensor under the base (its frame the base frame, its offset removed):
// the reading is the wrench the arm loads it with, the sum over all bodies of baseWrenchRegressor
// plus the known end sensor and tool bodies. Result: the 60 link values, the model's as prior.
bool identifyArmFromBaseWrench(const RobotModel& model, const std::vector<WrenchSample>& samples,
                               Eigen::Matrix<double, kLinkParams, 1>& links,
                               IdentificationReport& report, std::string& error);

// Joint currents and the base sensor of the same states together (sample i of both): links and
// joint friction. Every measured channel (each joint torque, each base force and moment axis) is
// weighted by the inverse of its noise, estimated from the residual of that measurement's own
// identification.
bool identifyArmCombined(const RobotModel& model, const std::vector<JointSample>& joints,
                         const std::vector<Vector6d>& base_wrench, ArmDynamicParameters& estimate,
                         IdentificationReport& report, std::string& error);

// A payload beyond the end sensor (mounted at T_flange_sensor) from the sensor's readings, with
// the sensor's constant offset: the ten values in the flange (DH frame dof) about its origin,
// the model's tool payload as the prior.
bool identifyEndSensorPayload(const RobotModel& model, const std::vector<WrenchSample>& samples,
                              Eigen::Matrix<double, kBodyParams, 1>& payload, Vector6d& offset,
                              IdentificationReport& report, std::string& error);

}  // namespace calibration
}  // namespace zemo
