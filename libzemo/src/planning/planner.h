// The planner of one library instance: queued moves, their time scaling under the current limits
// and speed ratio, and the executor that hands back one set-point per control cycle. The per-cycle
// path (pop) allocates nothing and does a bounded amount of work.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "planning/look_ahead.h"
#include "planning/move.h"

namespace zemo {
namespace planning {

enum class PlanResult {
  Ok,
  QueueFull,        // the execution queue holds its capacity of moves
  Unreachable,      // a tool pose on the path has no joint solution
  Singular,         // the path crosses a singularity where a joint would need unbounded speed
  PointsCoincide,   // arc: two of its points coincide
  PointsCollinear,  // arc: its points lie on one line
  ProfileInvalid,   // the time scaling was given limits or a state it cannot plan with
  ProfileFailed,    // no motion within the limits meets the request (a target state out of
                    // reach, a duration that cannot be taken)
  CurveInvalid,     // a ready-made path cannot be built where its move starts
  UnknownPath,      // no move with that id
};

// The result of a request whose profile could not be planned.
inline PlanResult profileFailure(ProfileStatus status) {
  return status == ProfileStatus::InvalidInput ? PlanResult::ProfileInvalid
                                               : PlanResult::ProfileFailed;
}

// One set-point. q, qd, qdd are authoritative; the tool fields follow from them.
struct TrajectorySample {
  double id = -1.0;
  double time = 0.0;  // [s] within its move
  bool velocity_mode = false;
  JointVector q = JointVector::Zero();
  JointVector qd = JointVector::Zero();
  JointVector qdd = JointVector::Zero();
  Eigen::Isometry3d T = Eigen::Isometry3d::Identity();  // tool pose in the base
  Vector6d xd = Vector6d::Zero();
  Vector6d xdd = Vector6d::Zero();
  double path_v = 0.0;  // rate of the path parameter [1/s]
  double path_a = 0.0;  // [1/s^2]
};

// A point of a queued path sampled without executing it.
struct PathSample {
  double id = -1.0;
  bool cartesian = false;
  JointVector q = JointVector::Zero();
  Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
};

class Planner {
 public:
  static constexpr double kDefaultCycle = 0.005;         // [s]
  static constexpr int kDefaultLookAhead = 10;           // moves
  static constexpr int kDefaultExecutionCapacity = 100;  // moves
  static constexpr double kMaxOpenSpeedMove = 600.0;     // [s] cap of an open-ended speed move
  static constexpr double kObstacleMargin = 0.01;        // [m] kept free before an obstacle
  static constexpr double kJointRangeMargin = 1e-3;      // [rad] kept inside the joint range

  Planner();

  // Kinematics of the arm; queued moves keep the chain they were planned with.
  void setChain(const Chain& chain) { chain_ = chain; }
  const Chain& chain() const { return chain_; }
  // Drops every move and holds at rest at q.
  void setInitialState(const JointVector& q);
  void setCycle(double cycle) {
    cycle_ = cycle;
    ++generation_;
    findCorners();
  }
  double cycle() const { return cycle_; }
  // Replans the queued moves and, smoothly, the one in progress.
  void setLimits(const AxisLimits& limits);
  const AxisLimits& limits() const { return limits_; }
  void setRatio(double vel_ratio, double acc_ratio);
  double velRatio() const { return vel_ratio_; }
  double accRatio() const { return acc_ratio_; }
  void setLookAhead(int size) {
    look_ahead_ = size;
    reserveScratch();
  }
  int lookAhead() const { return look_ahead_; }
  void setExecutionCapacity(int size) { execution_capacity_ = size; }
  int executionCapacity() const { return execution_capacity_; }

  int executionDepth() const { return static_cast<int>(queue_.size()); }
  int pendingDepth() const;  // queued moves not started yet

  PlanResult addJointMove(const MoveRequest& request, const JointVector& target);
  // Tool line to T_target; target_joints, when given, are the joints the caller means there.
  PlanResult addLine(const MoveRequest& request, const Eigen::Isometry3d& T_target,
                     const JointVector* target_joints);
  PlanResult addArc(const MoveRequest& request, const Eigen::Vector3d& p_via,
                    const Eigen::Isometry3d& T_end, const JointVector* end_joints);
  // The via pose's orientation counts where request.arc_orientation asks for it.
  PlanResult addArc(const MoveRequest& request, const Eigen::Isometry3d& T_via,
                    const Eigen::Isometry3d& T_end, const JointVector* end_joints);
  PlanResult addSpeedMove(const SpeedRequest& request, ObstacleDistance obstacles);
  // A move along a path that `build` makes from the joints where the move starts.
  PlanResult addBuiltPath(const MoveRequest& request, PathBuilder build);
  // Removes the n newest moves that have not started (undoes a partly queued request).
  void dropNewest(std::size_t n);
  // Joints where the queued motion ends (where the last move starts when it follows a speed move).
  const JointVector& queueEndJoints() const;

  // The next set-point, `dt` after the previous one. False when nothing is left to execute: out
  // is then the hold point (the last planned joints at rest).
  bool pop(double dt, TrajectorySample& out);
  void stop(StopKind kind);

  // Planned duration of the newest move with that id (id < 0: the newest move); < 0 if none.
  double duration(double id) const;
  // Time still queued for execution [s].
  double remainingDuration() const;
  // Point at `ratio` of the planned duration of the newest move with that id.
  PlanResult sampleMove(double id, double ratio, PathSample& out) const;
  // Points at 0, dt, 2 dt, ... along what is queued for execution, at most `count`.
  void sampleQueued(double dt, unsigned count, std::vector<PathSample>& out) const;
  // A planner with the same settings that starts at rest where this one's queue ends.
  std::unique_ptr<Planner> emptyCopy() const;
  // Runs the queue as execution would, corner blends included, and keeps its start, a set-point
  // every dt and the last one; a speed move ends it (its path is not known in advance). The queue
  // is used up: call it on a copy.
  void runToSamples(double dt, std::vector<PathSample>& out);

  // Planning aside. Whatever replans (queuing, ratio, limit and cycle changes, queries) may work on
  // a copy made under the lock that the pops take, outside that lock, and hand the result back in
  // a short step under it: a pop never waits behind planning it did not ask for.
  // The copy: this planner's settings and queue, segments shared; no history. Under the lock.
  std::unique_ptr<Planner> aside() const;
  // The same in two steps, so that the lock is held for the copying alone: an empty planner with
  // room for a copy of `moves` queued moves, made outside the lock (pops only shorten the queue
  // meanwhile), and the copy into it, under the lock. That copy allocates only for a queue longer
  // than the room and for the segments a pop fills in (moves queued behind a speed move).
  static std::unique_ptr<Planner> asideRoom(std::size_t moves);
  void asideInto(Planner& copy) const;
  // Plans now, in the caller's thread, what the pop that starts the first waiting move would
  // plan: the look-ahead window slid on by one move (the costly part of such a pop). The pop takes
  // it over when what it was planned from still holds (the same moves, limits and entry corner),
  // else it plans the slide itself.
  void prepareSlide();
  // What publish() made of a copy.
  enum class Handoff {
    Published,
    Stale,   // a pop started, ended, stopped or paused a move since the copy: nothing changed
    Behind,  // pops advanced the running moves since the copy (catchUp() first): nothing changed
  };
  // Takes over the settings and the queue of `copy` (made by aside() and changed since), under
  // the lock. When pops advanced the running moves meanwhile, only the waiting moves are taken
  // and the running ones brought to the new settings here, unless `whole_only` asks for Behind
  // instead. The moves replaced go to `garbage`, to be freed outside the lock.
  Handoff publish(Planner& copy, std::vector<std::unique_ptr<Move>>& garbage,
                  bool whole_only = false);
  // Pops advance the running moves while a change is planned; bringing them to the new settings
  // costs what a slide does, which publish() would do under the lock. Instead: catchUp() copies
  // their state as the pops left it into `copy`, under the lock (the running moves alone: a
  // bounded copy; false when the copy is stale), and settleRunning() replans them on the copy,
  // outside it. When no pop came since, publish() takes the copy whole.
  bool catchUp(Planner& copy) const;
  void settleRunning();

  // What the last pop did besides sampling its moves (PopWork bits), to tell where a slow pop's
  // time went.
  enum PopWork : unsigned {
    kPopStart = 1u << 0,       // a move started (its profile taken over)
    kPopBuild = 1u << 1,       // a move queued behind a speed move was built where it starts
    kPopBlendStart = 1u << 2,  // the next move started into a corner blend
    kPopSlide = 1u << 3,       // the look-ahead window slid on: its moves were replanned
    kPopStaged = 1u << 4,      // ... from the plan made for that slide when moves were queued
    kPopDeferred = 1u << 5,    // a stop or replan that waited for the end of a corner's ramp
    kPopSpeedPlan = 1u << 6,   // a speed move replanned its speed or braked at a guard
    kPopFinish = 1u << 7,      // a move ended
  };
  unsigned lastPopWork() const { return pop_work_; }

  const JointVector& holdJoints() const { return q_hold_; }
  // Corner speeds the look-ahead has had to find so far, each by running the kinematics along the
  // corner. They are found when moves are queued and when the limits change, so that a pop only
  // replans the profiles of the window it slides on.
  long cornersFound() const { return corners_found_; }

 private:
  void pushMove(std::unique_ptr<Move> move);
  // Takes queue_[from..] off the queue without freeing them (a pop may do it).
  void retire(std::size_t from);
  // Sizes the look-ahead's buffers for the longest window the queue and its capacity allow.
  void reserveScratch();
  std::unique_ptr<Move> newMove(const MoveRequest& request, MoveTarget target);
  PlanResult queueMove(std::unique_ptr<Move> move);
  const JointVector& tailJoints() const;
  AxisLimits effectiveLimits(const Move& m, bool emergency = false) const;
  MotionLimits pathMotionLimits(const Move& m, bool emergency = false) const;
  PlanResult buildMove(Move& m, const JointVector& q_start) const;
  ProfileResult planMove(Move& m) const;
  MotionLimits speedLimits(const Move& m) const;
  void activate(Move& m);
  void replanActive(Move& m);
  MotionState pathState(const Move& m) const;
  // Samples the active move at its profile time; true when the move is over.
  bool samplePath(Move& m, TrajectorySample& out);
  bool sampleSpeed(Move& m, TrajectorySample& out);
  // Corner blends (blend.h): the overlap of queue_[index] with the move before it, and the
  // move that runs together with the front one this cycle (started here when its time came).
  void planOverlap(std::size_t index);
  // Cycles by which b starts before a ends (0: an exact stop between them).
  int overlapWith(const Move& a, const Move& b) const;
  // Look-ahead (look_ahead.h) over the waiting moves, then the overlaps of the corners it does
  // not take at speed: those next to the window, or every one (after the limits changed). A
  // slide (a move started during a pop) takes the plan prepareSlide() made when it fits.
  void planOverlaps(bool every_corner = false, bool slide = false);
  void slideWindow();
  // The corner into queue_[first] as the move before it runs: tool speed and ramp cycles, 0 when
  // it starts from rest.
  void entryCorner(std::size_t first, double& v_in, int& cycles_in) const;
  // End of the look-ahead window that starts at queue_[first].
  std::size_t windowEnd(std::size_t first) const;
  void addToWindow(std::vector<WindowMove>& window, Move& m) const;
  bool takeStagedSlide(std::size_t first, std::size_t end, double v_in, int cycles_in);
  // The corner between the last running move and the first waiting one.
  void planFrontCorner();
  std::size_t firstWaiting() const;  // index of the first move not started (size(): none)
  void releaseLostRamp(std::size_t first);
  // What the look-ahead knows of a waiting move (look_ahead.h), its corner limits its own.
  WindowMove windowMove(Move& m) const;
  // The corner speeds of every pair of waiting moves that are not known yet for these limits.
  void findCorners();
  void stopMoves(StopKind kind);
  // The front move and the next one run through a corner taken at speed.
  bool atSpeedCorner() const;
  // What waited for the end of the ramp of m, now the front move.
  void applyDeferred(Move& m);
  Move* blendPartner(double dt);
  bool sampleBlend(Move& a, Move& b, TrajectorySample& out);
  // Brakes m to rest (then paused, with pause), unless it would reach its end first.
  void brake(Move& m, bool emergency, bool pause = false);
  void finishFront();
  void hold(TrajectorySample& out) const;
  void fillTool(const Chain& chain, TrajectorySample& out) const;
  void geometryAt(const Move& m, const MotionState& st, const JointVector& seed,
                  TrajectorySample& out) const;
  PathSample pathSampleAt(const Move& m, double s, const JointVector& seed) const;

  Chain chain_;
  AxisLimits limits_;
  double vel_ratio_ = 1.0;
  double acc_ratio_ = 1.0;
  double cycle_ = kDefaultCycle;
  int look_ahead_ = kDefaultLookAhead;
  int execution_capacity_ = kDefaultExecutionCapacity;
  long generation_ = 0;  // counts the changes of limits, ratio and cycle

  std::vector<std::unique_ptr<Move>> queue_;    // [0] is executing or next
  std::vector<std::unique_ptr<Move>> history_;  // finished moves, for the queries by id
  std::size_t history_from_ = 0;                // history_[<from] dropped by a reset
  std::vector<std::unique_ptr<Move>> retired_;  // dropped during pops, freed when one is queued
  WindowScratch window_;
  // The slide prepareSlide() planned, and what it was planned from.
  struct StagedSlide {
    std::vector<long> window;     // serials of the window's moves; empty: nothing staged
    std::vector<MovePlan> plans;  // their plans, overlaps included
    long generation = -1;         // of the limits
    double v_in = 0.0;            // the entry corner
    int cycles_in = 0;
    long after = -1;  // serial of the move after the window, with its overlap
    int after_overlap = 0;
    std::vector<Move> moves;  // scratch: the copies planned on
    WindowScratch scratch;
  };
  StagedSlide staged_;
  JointVector q_hold_ = JointVector::Zero();  // where the executed motion ends
  double carry_ = 0.0;                        // [s] of the last pop already spent in the next move
  long corners_found_ = 0;
  long next_serial_ = 0;
  // Pops, and the changes pops made to which moves run and how; a copy's values at its making.
  long pops_ = 0, events_ = 0;
  long limit_changes_ = 0;  // of the limits and the ratio: running moves are replanned
  long copied_pops_ = -1, copied_events_ = -1;
  // A copy's running moves as catchUp() left them: how many, and whether the limits changed.
  std::size_t caught_up_running_ = 0;
  bool caught_up_limits_ = false;
  unsigned pop_work_ = 0;
};

// Limits when the caller never set any: joint velocities from the model, accelerations five times
// the velocity per second, tool {1 m/s, pi rad/s} and five times that per second; every jerk is
// eight times its acceleration per second.
AxisLimits defaultLimits(const JointVector& joint_velocity);
// Jerk of a limit set given as velocities and accelerations only: eight times the acceleration.
void deriveJerk(AxisLimits& limits);

}  // namespace planning
}  // namespace zemo
