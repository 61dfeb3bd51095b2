// Closed-form inverse kinematics of the offset-wrist arm family: joint 2 perpendicular to
// joint 1, joints 2, 3 and 4 parallel, joints 5 and 6 perpendicular to their predecessors, no
// link length on the last link. Up to eight branches (shoulder x elbow x wrist).
#pragma once

#include <array>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "model/dh.h"
#include "model/robot_model.h"

namespace zemo {

// Below these the branch is singular and a joint is free (set to its reference value).
constexpr double kIkWristSingularSin = 1e-10;  // |sin| of joint 5's DH angle: q6 free
constexpr double kIkShoulderSingular = 1e-10;  // [m] wrist centre on axis 1: q1 free
// Elbow: cosine of joint 3's DH angle may exceed 1 by this much (stretched or folded arm)
// before the target counts as out of reach.
constexpr double kIkElbowReachTol = 1e-9;
// Shoulder: the wrist centre may come this much inside the offset cylinder about axis 1.
constexpr double kIkShoulderReachTol = 1e-9;  // [m]
// Overshoot still turned into a refinement seed: a compensation moves the reach this little.
constexpr double kIkSeedReachSlack = 1e-2;  // [m] on the shoulder, [-] on the elbow cosine
// Seeds keep this distance from the shoulder and elbow singularities, so that the two branches
// meeting there start apart and refine to the two distinct solutions of the real arm.
constexpr double kIkSeedSingularMargin = 2e-2;  // [rad]

constexpr int kOffsetWristBranches = 8;

// [m], [rad] a pose error above every rounding error of an exact branch of the closed form.
constexpr double kIkClosedFormExact = 1e-9;
// [m], [-] how far from a configuration boundary an exact branch must lie (the wrist centre's x
// in frame 1, the elbow's and the wrist's sine), so that a forward pass, rounding differently,
// finds the same configuration.
constexpr double kIkConfigurationMargin = 1e-6;

struct OffsetWristSolutions {
  std::array<JointVector, kOffsetWristBranches> q;
  // cos and sin of each q's DH angles as the closed form took them (not for seeds): a forward
  // pass that verifies a branch needs no trigonometry of its own.
  std::array<JointTrig, kOffsetWristBranches> trig;
  int count = 0;
  // Not for seeds: the branches met without clamping a reach or taking a free joint from q_ref,
  // away from the boundaries of the arm configuration, and their configuration. Such a branch
  // reaches the target to rounding (a few 1e-15 m and rad on random poses, the kinematics tests
  // measure it): a caller accepting errors of kIkClosedFormExact may take it without a forward
  // pass.
  std::array<bool, kOffsetWristBranches> exact{};
  std::array<int, kOffsetWristBranches> config{};
  bool free_shoulder = false;  // the wrist centre on axis 1: joint 1 took q_ref's value
  // Seeds only: which branch each q is (4 shoulder + 2 wrist + elbow, 0 for the first of each),
  // and the branches whose elbow the table misses by more than the seed slack, fully stretched
  // or folded. Close to the reach limit a compensation moves the elbow cosine of the nominal
  // closed form by far more than it moves the arm, so such a branch may still be a solution.
  std::array<int, kOffsetWristBranches> branch{};
  std::array<JointVector, kOffsetWristBranches> far;
  std::array<int, kOffsetWristBranches> far_branch{};
  int far_count = 0;
};

// True when the table belongs to the family (within 1e-9 on the angles and lengths).
bool isOffsetWristArm(const DHTable& dh) noexcept;

// The family member nearest to a calibrated table `dh` outside the family whose nominal table
// `family` is in it: dh with family's twists and last link length. Its closed form takes the
// calibrated joint offsets and lengths exactly, so refinement on dh has only the twists' small
// changes left to remove. False (out untouched) when that table is not in the family.
bool nearestOffsetWristArm(const DHTable& family, const DHTable& dh, DHTable& out) noexcept;

// All branches reaching T_base_flange, angles in (-pi, pi]; free joints take q_ref's value.
// Branches that coincide (singular postures) are returned once. The table must satisfy
// isOffsetWristArm. With `seeds_only` a target slightly out of reach still gives the nearest
// (stretched) branches, as starting points for refinement on a compensated table.
void solveOffsetWrist(const DHTable& dh, const Eigen::Isometry3d& T_base_flange,
                      const JointVector& q_ref, OffsetWristSolutions& out,
                      bool seeds_only = false) noexcept;

}  // namespace zemo
