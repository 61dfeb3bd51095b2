// One queued move: what was asked, its geometry, its corner, its plan and its execution.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "planning/jerk_profile.h"
#include "planning/joint_follower.h"
#include "planning/path_segment.h"
#include "planning/path_timing.h"

namespace zemo {
namespace planning {

// Smallest distance [m] between the arm and the fixed obstacles at joints q.
using ObstacleDistance = std::function<double(const JointVector& q)>;

// How a path move reaches its target; a move queued behind a speed move is built when it starts.
enum class TargetKind { Joint, Line, Arc, Built };

// Builds a ready-made path (spline, curve, weave) from the joints where its move starts: the
// segment, its rates with the joint rates, and the joints at its end. False: no usable path there.
using PathBuilder =
    std::function<bool(const Chain& chain, const JointVector& q_start,
                       std::unique_ptr<Segment>& path, PathRates& rates, JointVector& q_end)>;

// Limits no move asks for: the planner's limits alone then apply.
inline AxisLimits unlimited() {
  const double inf = std::numeric_limits<double>::infinity();
  AxisLimits l;
  l.jv = l.ja = l.jj = JointVector::Constant(inf);
  l.cv = l.ca = l.cj = Eigen::Vector2d::Constant(inf);
  return l;
}

// Which part of a tool move its speed plan follows: both (the slower one sets the pace), or
// only the translation or only the rotation (the other follows on the same path parameter,
// bounded by the joint limits alone).
enum class TimedMotion { Both, Translation, Rotation };

// What the caller asks of a move besides its target.
struct MoveRequest {
  double id = -1.0;
  AxisLimits limits = unlimited();  // the move's own limits, infinite where it sets none
  double duration = 0.0;            // [s] requested; 0: as fast as the limits allow
  bool dynamic_adjust = false;      // Cartesian: cap the path speed by the joint limits
  // Corner radii [m] of the tool point {at the start, at the end}; <= 0: exact stop (blend.h).
  Eigen::Vector2d blend = Eigen::Vector2d::Constant(-1.0);
  TimedMotion timed = TimedMotion::Both;
  ArcOrientation arc_orientation = ArcOrientation::StartToEnd;  // arcs only
};

enum class StopKind { Pause, Resume, Stop, Emergency };

// Which limits end a speed move (bits); the joint range, singularities and the time cap of an
// open-ended move always do.
enum SpeedGuard : int {
  kGuardObstacles = 1,  // stop before the obstacles of link "world"
};

struct SpeedRequest {
  double id = -1.0;
  bool cartesian = false;
  Vector6d velocity =
      Vector6d::Zero();  // joints [rad/s], or tool (v [m/s], w [rad/s]) in base axes
  AxisLimits limits = unlimited();
  double duration = 0.0;  // [s] 0: until stopped or a limit is reached
  int guards = kGuardObstacles;
};

// Where a move goes: its target, or for a speed move its velocity and what ends it.
struct MoveTarget {
  TargetKind kind = TargetKind::Joint;
  JointVector q = JointVector::Zero();  // Joint target, or the joints meant at a tool target
  bool has_q = false;
  Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
  Eigen::Isometry3d T_via = Eigen::Isometry3d::Identity();  // arcs: its orientation by mode
  PathBuilder build;                                        // Built moves
  // Speed moves.
  double duration = 0.0;  // [s] 0: until stopped or a limit is reached
  int guards = 0;
  bool cartesian = false;
  Vector6d velocity = Vector6d::Zero();  // at path speed 1, within the limits at full ratio
  ObstacleDistance obstacles;
};

// The path built from where the move starts.
struct MoveGeometry {
  // Null until built; shared with the copies planned aside (a built segment never changes, but for
  // the ray of a speed move, set where it starts: a copy holds its own).
  std::shared_ptr<Segment> path;
  std::shared_ptr<Segment> spare;  // the segment to build into when the move starts
  // A ready-made path queued behind a speed move: the memory it is built in as it starts.
  std::shared_ptr<PathArena> arena;
  bool unusable = false;  // could not be built where it starts: passed over
  PathRates rates;
  double tool_length = 0.0;  // [m] travelled by the tool point
  JointVector q_start = JointVector::Zero();
  JointVector q_end = JointVector::Zero();  // path moves: the joints at the end
};

// The corner speed the move before it allows with this one (look_ahead.h), kept for one set of
// limits.
struct CornerCache {
  long from = -1;  // serial of that move
  long generation = -1;
  double v = 0.0;
  int cycles = 0;
};

// The move's profile as planned before it runs.
struct MovePlan {
  JerkProfile profile;    // s(t)
  double duration = 0.0;  // [s]
  // Look-ahead (look_ahead.h): the ramps shared with the neighbours at full overlap, in cycles (0:
  // that corner is not taken at speed), and the tool speed [m/s] planned at each corner.
  bool look_ahead = false;  // planned by the look-ahead (full jerk), not on its own
  int ramp_in_cycles = 0;
  int ramp_out_cycles = 0;
  double corner_in_v = 0.0;
  double corner_out_v = 0.0;
  int overlap_cycles = 0;  // cycles this move runs together with the one before it
};

// Where a move stands in its execution.
class ExecutionState {
 public:
  enum class Phase {
    Waiting,  // not started
    Held,     // paused before it started
    Running,  // on its profile
    Braking,  // braking to rest, then over (a stop, the end of a speed move)
    Pausing,  // braking to rest, then paused
    Paused,   // at rest after a pause, waiting to resume
  };
  Phase phase() const { return phase_; }
  bool started() const { return phase_ != Phase::Waiting && phase_ != Phase::Held; }
  bool braking() const { return phase_ >= Phase::Braking; }
  bool pausing() const { return phase_ == Phase::Pausing || phase_ == Phase::Paused; }
  bool paused() const { return phase_ == Phase::Paused || phase_ == Phase::Held; }

  void start() { phase_ = Phase::Running; }
  void hold() { phase_ = Phase::Held; }
  void brake(bool pause) { phase_ = pause ? Phase::Pausing : Phase::Braking; }
  void rest() { phase_ = Phase::Paused; }  // a pausing move came to rest
  // Held: waits again; pausing or paused: runs on (replanned by the caller).
  void resume() { phase_ = phase_ == Phase::Held ? Phase::Waiting : Phase::Running; }
  // A stop during a pause: the braking ends the move instead.
  void dropPause() {
    if (pausing()) phase_ = Phase::Braking;
    if (phase_ == Phase::Held) phase_ = Phase::Waiting;
  }

 private:
  Phase phase_ = Phase::Waiting;
};

// The running of a move.
struct MoveExecution {
  ExecutionState state;
  JerkProfile profile;     // s(t) being executed (replanned on changes)
  bool replanned = false;  // profile no longer the planned one: its ramp out is gone
  // Changes that reach a move on its ramp into a corner taken at speed wait for the ramp's end
  // (only the sum with the ending move keeps the limits there): a stop, a replan.
  std::optional<StopKind> deferred_stop;
  bool replan_pending = false;
  double profile_time = 0.0;
  double move_time = 0.0;                    // [s] since the move started
  JointVector q_path = JointVector::Zero();  // the move's own joints, while it is overlapped
  double sigma_target = 0.0;                 // speed moves: path speed aimed at (1: full velocity)
};

// What a move was queued with; it never changes after, so the copies planned aside share it.
// The obstacle check of a speed move keeps scratch of its own: it runs only in pops, which the
// pops' lock keeps apart, and only on the live planner's moves (a copy's once published).
struct MoveOrder {
  MoveRequest request;  // what the caller asked (a speed move: its id and limits)
  MoveTarget target;
  Chain chain;  // the planner's when the move was queued
};

// One queued move: what it was queued with, shared, and its state, each copy's own.
struct Move {
  long serial = -1;  // unique within a planner and the copies it plans aside on
  bool speed = false;
  std::shared_ptr<const MoveOrder> order;
  MoveGeometry geometry;
  CornerCache corner;
  MovePlan plan;
  MoveExecution exec;

  const MoveRequest& request() const { return order->request; }
  const MoveTarget& target() const { return order->target; }
  const Chain& chain() const { return order->chain; }
};

}  // namespace planning
}  // namespace zemo
