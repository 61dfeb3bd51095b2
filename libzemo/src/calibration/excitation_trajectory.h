// Excitation trajectories for dynamic identification: a finite Fourier series per moved joint.
//
// Parameter layout (the vector calibGenerateExciteTraj hands back and accepts): for each moved
// joint in the order of the configuration's axes, the N sine coefficients a_1..a_N, then the N
// cosine coefficients b_1..b_N [rad/s]; 2 N values per joint. With w = 2 pi / period:
//   q(t)   = q_init + sum_l ( a_l / (w l) sin(w l t) - b_l / (w l) (cos(w l t) - 1) )
//   qd(t)  = sum_l ( a_l cos(w l t) + b_l sin(w l t) )
//   qdd(t) = sum_l w l ( b_l cos(w l t) - a_l sin(w l t) )
// so every joint starts at its initial position. Generated coefficients also satisfy
// sum_l a_l = 0 and sum_l l b_l = 0: the trajectory starts and ends each period at rest.
// Joints not moved hold their initial position. Samples: t = k / fs for k = 0 .. cycles * period
// * fs - 1; a row is q (dof values), qd (dof), qdd (dof).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "model/robot_model.h"

namespace zemo {
namespace calibration {

struct ExcitationSpec {
  std::vector<int> axes;                     // moved joints, indices from 0
  JointVector q_init = JointVector::Zero();  // [rad]
  std::vector<double> lower, upper;          // [rad] position bounds per moved joint
  std::vector<double> max_velocity;          // [rad/s] per moved joint
  std::vector<double> max_acceleration;      // [rad/s^2] per moved joint
  int harmonics = 5;
  double period = 10.0;  // [s]
  int cycles = 5;
  double sample_frequency = 200.0;  // [Hz]
};

// Joint positions of the trajectory that must also pass a check the series cannot express
// (Cartesian box, collision); true when q is admissible.
using PoseCheck = std::function<bool(const JointVector& q)>;

// Condition number of the identification regressor over a trajectory's samples (rows q, qd,
// qdd), the quantity the optimisation lowers.
using ExcitationCost =
    std::function<double(const std::vector<JointVector>& q, const std::vector<JointVector>& qd,
                         const std::vector<JointVector>& qdd)>;

int excitationParameterCount(const ExcitationSpec& design);

// Positions, velocities and accelerations at time t [s].
void evaluateExcitation(const ExcitationSpec& design, const std::vector<double>& para, double t,
                        JointVector& q, JointVector& qd, JointVector& qdd);

// All samples, one row of 3 dof values each.
std::vector<std::vector<double>> sampleExcitation(const ExcitationSpec& design, int dof,
                                                  const std::vector<double>& para);

// Every sample of one period within the position, velocity and acceleration bounds and passing
// the pose check; otherwise false with the first violation in error.
bool excitationWithinBounds(const ExcitationSpec& design, const std::vector<double>& para,
                            const PoseCheck& admissible, std::string& error);

struct ExcitationResult {
  std::vector<double> para;
  double cost = 0.0;
  int candidates = 0;
};

// Seeded random search over the coefficients, each candidate scaled to the largest amplitude
// the bounds allow, then a local refinement of the best; the cost is evaluated on a coarse
// sampling of one period and the pose check on every sample of it. False when no candidate
// passes the pose check.
bool optimiseExcitation(const ExcitationSpec& design, const PoseCheck& admissible,
                        const ExcitationCost& cost, ExcitationResult& out, std::string& error);

}  // namespace calibration
}  // namespace zemo
