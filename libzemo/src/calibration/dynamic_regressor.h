// The rigid-body model of the arm written linear in its parameters: joint torques =
// Y(q, qd, qdd) * pi, with pi the ten inertial values of every link and the Coulomb and viscous
// friction of every joint.
#pragma once

#include <Eigen/Core>

#include "kinematics/frames.h"
#include "model/robot_model.h"

namespace zemo {
namespace calibration {

// Inertial values of one body in its DH frame about the frame origin, in the order of the
// form-0 parameter vector: m, m cx, m cy, m cz, XX, XY, XZ, YY, YZ, ZZ.
constexpr int kBodyParams = 10;
constexpr int kLinkParams = kMaxDof * kBodyParams;  // 60: body k at 10 k
// Friction per joint j: Coulomb level at kLinkParams + j, viscous slope at kLinkParams + 6 + j.
constexpr int kFrictionParams = 2 * kMaxDof;
constexpr int kRegressorColumns = kLinkParams + kFrictionParams;  // 72

using RegressorRows = Eigen::Matrix<double, kMaxDof, kRegressorColumns>;
using BodyRegressor = Eigen::Matrix<double, 6, kBodyParams>;  // body wrench (f, n) per value

// Wrench (force, moment about the frame origin) a body must receive to move with angular
// velocity w, angular acceleration wd and origin acceleration minus gravity a, all in its frame,
// per inertial value: f = m a + wd x mc + w x (w x mc), n = I wd + w x (I w) + mc x a.
BodyRegressor bodyWrenchRegressor(const Eigen::Vector3d& w, const Eigen::Vector3d& wd,
                                  const Eigen::Vector3d& a);

// Rows of the joint torques of the model's compensated arm at (q, qd, qdd) under its gravity:
// the link bodies (columns 0..59) and the friction tanh(qd / kFrictionSmoothingVelocity), qd
// (60..71). Rotor inertia, tool and sensor are not in it: their torques are known. Rows and
// link columns beyond dof are zero.
void jointTorqueRegressor(const RobotModel& model, const JointVector& q, const JointVector& qd,
                          const JointVector& qdd, RegressorRows& Y);

// Rows of the wrench the links load the base with (force, then moment about the base origin,
// base coordinates) per link value (columns 0..59): the negated sum over the bodies of the
// wrench each must receive, moved to the base. Joint friction and rotors are internal to the arm.
using BaseWrenchRows = Eigen::Matrix<double, 6, kLinkParams>;
void baseWrenchRegressor(const RobotModel& model, const JointVector& q, const JointVector& qd,
                         const JointVector& qdd, BaseWrenchRows& W);

// Rows of the wrench a body fixed beyond the end sensor loads the sensor with (force, then moment
// about the sensor origin, sensor coordinates), per value of that body in sensor coordinates
// about the sensor origin.
void endSensorRegressor(const RobotModel& model, const JointVector& q, const JointVector& qd,
                        const JointVector& qdd, BodyRegressor& K);

// The body columns of the last body only: a payload fixed to the flange (DH frame dof), the
// ten values in that frame about its origin.
void payloadRegressor(const RobotModel& model, const JointVector& q, const JointVector& qd,
                      const JointVector& qdd, Eigen::Matrix<double, kMaxDof, kBodyParams>& Y);

}  // namespace calibration
}  // namespace zemo
