// Joints that follow a tool path: inverse kinematics continued from the previous joints (the
// branch never jumps), and joint rates from tool rates, damped so that they stay finite near a
// singularity.
#pragma once

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Geometry>

#include "kinematics/forward.h"
#include "kinematics/inverse_numeric.h"
#include "model/robot_model.h"
#include "planning/path_segment.h"

namespace zemo {
namespace planning {

// The arm as the planner sees it: kinematic table, tool and joint range.
struct Chain {
  DHTable dh;
  Eigen::Isometry3d T_flange_tool = Eigen::Isometry3d::Identity();
  JointBox range;
};

Eigen::Isometry3d toolPose(const Chain& chain, const JointVector& q);

// Joints reaching T_goal, continued from `seed`; a bounded number of iterations. False when the
// pose is not reached within 1e-9 (q_out then holds the closest joints found).
// q lies inside the joint range by at least margin [rad] on every joint.
bool insideRange(const JointVector& q, const JointBox& range, double margin);

bool followPose(const Chain& chain, const Eigen::Isometry3d& T_goal, const JointVector& seed,
                JointVector& q_out);
// The same from a prediction `guess` of the joints (seed: joints known on the path's branch);
// T receives the frames at q_out, for jointMotion.
bool followPose(const Chain& chain, const Eigen::Isometry3d& T_goal, const JointVector& guess,
                const JointVector& seed, JointVector& q_out, FrameArray& T);

// qd with J qd = xd and qdd with J qdd = xdd - Jdot qd, damped near a singularity.
void jointMotion(const Chain& chain, const JointVector& q, const Vector6d& xd, const Vector6d& xdd,
                 JointVector& qd, JointVector& qdd);
// The same at the frames of the joints.
void jointMotion(const Chain& chain, const FrameArray& T, const Vector6d& xd, const Vector6d& xdd,
                 JointVector& qd, JointVector& qdd);

// The same for several tool motions at one set of frames, the Jacobian factored once.
class JointRates {
 public:
  JointRates(const Chain& chain, const FrameArray& T);
  void solve(const Vector6d& xd, const Vector6d& xdd, JointVector& qd, JointVector& qdd) const;

 private:
  const Chain& chain_;
  const FrameArray& T_;
  Matrix6d J_;
  Eigen::LDLT<Matrix6d> solver_;
};

// Tool twist and its derivative from joint motion.
void toolMotion(const Chain& chain, const JointVector& q, const JointVector& qd,
                const JointVector& qdd, Eigen::Isometry3d& T, Vector6d& xd, Vector6d& xdd);

// Joint rates per unit s along a Cartesian segment, sampled by following it from q_start: `steps`
// even steps (at most 64), each split where the joint rates change fast across it (down to 2^-24
// of the path, at most 1024 samples), so that a peak near a singularity is found. max |dq_i/ds|,
// also over the travel between neighbouring samples, goes into rates.joint (a joint that jumps
// between the closest samples gets a rate no limit allows); the joints at the end into q_end.
// False when some sample cannot be reached.
bool sampleJointRates(const Chain& chain, const Segment& segment, const JointVector& q_start,
                      int steps, PathRates& rates, JointVector& q_end);

}  // namespace planning
}  // namespace zemo
