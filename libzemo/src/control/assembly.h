// Peg-in-hole assembly: a state machine of phases, each an admittance around the caller's joint
// reference in the task frame,
//   M dv/dt + D v + K x = f - f_goal   on the phase's force-controlled directions,
// x the offset of the commanded tool pose from the reference (held, not reset, on the other
// directions and from phase to phase, so a phase change never makes the command jump). f is the
// contact wrench of the end sensor (payload weight removed, at the tool point) in task
// coordinates, zero inside the dead band `threshold`. The peg's axis is the tool's z axis,
// pointing into the hole. The phases run in this order; each ends on its own event:
//   1 locate_z             axial force reaches the sensor limit: the surface is found
//   2 local_insert_detect  the tool point has moved sideways by the axle offset
//   3 locate_xy            sideways force reaches the sensor limit: the hole's edge is found
//                          (moving a peg diameter sideways without one stops the assembly)
//   4 locate_move          the reference has moved and come to rest (the goal force is not
//                          applied: the phase carries the peg, it does not push)
//   5 search_z             axial force reaches the sensor limit (moving the seek distance
//                          without touching stops the assembly)
//   6 search_insert_detect the alternative to search_xy after search_z: the task x and y offsets
//                          run an Archimedean spiral (pitch: the craft's axle offset, else
//                          kSpiralDefaultPitch; kSpiralSpeed along it) while z presses with the
//                          goal force; the peg has dropped in once the axial support, felt
//                          above the sensor limit, falls below it with the tool point advanced
//                          kSearchDropDepth along the axis (the spiral then stops where it is
//                          and insert follows). A spiral beyond the seek distance (else
//                          kSpiralDefaultRadius) without a drop stops the assembly
//   7 search_xy            the axial support, once above the sensor limit, falls below it: the
//                          peg has dropped into the hole's mouth
//   8 insert               the tool point has advanced the hole depth along the axis: inserted
// A finished phase holds its last command until the next phase is enabled. A force beyond the
// limit on any direction stops the assembly the same way until a phase is enabled again.
#pragma once

#include <array>

#include "control/cartesian_offset.h"
#include "model/robot_model.h"

namespace zemo {

enum class AssemblyPhase : int {
  kNone = 0,
  kLocateZ = 1,
  kLocalInsertDetect = 2,
  kLocateXY = 3,
  kLocateMove = 4,
  kSearchZ = 5,
  kSearchInsertDetect = 6,
  kSearchXY = 7,
  kInsert = 8,
};

// The phase that follows `phase` (kNone after insert); after search_z also search_insert_detect
// may follow, which ends into insert.
AssemblyPhase nextAssemblyPhase(AssemblyPhase phase);

constexpr double kAssemblyMaxOffset = 0.05;    // [m | rad] largest offset from the reference
constexpr double kSpiralDefaultPitch = 0.001;  // [m] radius gained per turn
constexpr double kSpiralDefaultRadius = 0.01;  // [m] largest spiral radius
constexpr double kSpiralSpeed = 0.005;         // [m/s] along the spiral
constexpr double kSearchDropDepth = 0.0005;    // [m] axial advance of a peg that dropped in
constexpr double kReferenceAtRest = 1e-6;      // [rad/s] reference joint speeds below it: at rest

struct AssemblyPhaseParams {
  std::array<bool, 6> enable{};
  Vector6d M = Vector6d::Ones();          // [kg | kg m^2]
  Vector6d D = Vector6d::Zero();          // [N s/m | N m s/rad]
  Vector6d K = Vector6d::Zero();          // [N/m | N m/rad]
  Vector6d limit = Vector6d::Zero();      // [N | N m] stop beyond it
  Vector6d threshold = Vector6d::Zero();  // [N | N m] dead band
};

// The library's parameters of a phase (the process the phases were tuned on).
AssemblyPhaseParams defaultAssemblyParams(AssemblyPhase phase);

struct AssemblyCraft {
  double sensor_limit = 0.0;   // [N]
  double axle_offset = 0.0;    // [m]
  double diameter = 0.0;       // [m]
  double seek_distance = 0.0;  // [m]
  double hole_depth = 0.0;     // [m]
};

struct AssemblyInput {
  JointVector q, ref_q, ref_qd;
  Vector6d sensor = Vector6d::Zero();  // end sensor: force and moment in sensor coordinates
  Vector6d goal = Vector6d::Zero();    // [N | N m] task coordinates
  Eigen::Isometry3d T_base_task = Eigen::Isometry3d::Identity();
  AssemblyCraft craft;
};

enum class AssemblyEvent {
  kRunning,          // the phase goes on
  kDone,             // the phase has ended on its event; its command is held
  kForceLimit,       // stopped: a force beyond the limit
  kNothingFound,     // stopped: the travel ran out before the phase's event
  kNoJointSolution,  // the offset pose has no joint command near the last one; nothing changed
};

struct AssemblyState {
  AssemblyPhase phase = AssemblyPhase::kNone;  // the enabled phase
  AssemblyPhaseParams params;
  bool done = false;
  AssemblyEvent stop = AssemblyEvent::kRunning;  // kForceLimit or kNothingFound once stopped
  bool started = false;                          // the phase's first cycle has been seen
  bool armed = false;  // locate_move: the reference moved; search_xy: the support was felt
  Vector6d offset = Vector6d::Zero();  // task coordinates
  Vector6d rate = Vector6d::Zero();
  bool commanded = false;  // q_cmd and T_cmd hold a command
  JointVector q_cmd = JointVector::Zero();
  Eigen::Isometry3d T_cmd = Eigen::Isometry3d::Identity();
  Eigen::Vector3d p_start = Eigen::Vector3d::Zero();  // measured tool point at the phase's start
  double spiral_angle = 0.0;                          // search_insert_detect: [rad] swept
  Eigen::Vector2d spiral_centre = Eigen::Vector2d::Zero();  // task x, y offset at its start
};

enum class AssemblyEnableResult { kEnabled, kUnknownPhase, kOutOfOrder };

// Locate_z starts an assembly anew; the phase already enabled may be enabled again (new
// parameters, the phase restarts, a stop is cleared); any other phase only right after the one
// before it has ended. Refused: the state is untouched.
AssemblyEnableResult enableAssemblyPhase(AssemblyState& state, int phase,
                                         const AssemblyPhaseParams& params);

struct AssemblyOutput {
  OffsetCommand command;
  bool contact = false;  // a force beyond the dead band
  bool over = false;     // the phase has ended on its event
};

// One cycle of dt [s] of the enabled phase (state.phase != kNone). On a stop the output is the
// held command.
AssemblyEvent assemblyStep(const RobotModel& model, const AssemblyInput& in, double dt,
                           AssemblyState& state, AssemblyOutput& out);

}  // namespace zemo
