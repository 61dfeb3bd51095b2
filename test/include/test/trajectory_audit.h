#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "robot_library_interface.h"
#include "test/audit_core.h"

// Audit of the trajectories a planner produces against what it was asked to do. The recording
// proxy fills a PlanRecord from the calls a test makes; the controller loops hand every
// produced point to the Auditor, which checks each run when the loop ends.
namespace ZEMO {
namespace audit {

// Planner limits as set by tpSetVelAccLimits and tpSetVelAccRatio.
struct Limits {
  bool joint_set = false;
  interface::RLJntArray joint_vel {};  // [rad/s]
  interface::RLJntArray joint_acc {};  // [rad/s^2]
  bool cart_set = false;
  interface::Array2d cart_vel {};  // {[m/s], [rad/s]}
  interface::Array2d cart_acc {};  // {[m/s^2], [rad/s^2]}
  double vel_ratio = 1.0;
  double acc_ratio = 1.0;
};

enum class MoveKind { Path, Speed, Track };

// One move as it was queued.
struct QueuedMove {
  MoveKind kind = MoveKind::Path;
  std::vector<interface::PathPoint> targets;  // the last one is where a path move ends
  interface::PathProperty path;
  interface::MoveProperty move;
  int speed_space = 0;    // type argument of tpAddSpeedMove; 1: a tool twist, else joints
  Limits limits;          // in force when it was queued
  std::size_t fetch = 0;  // trajectory points fetched before it was queued
};

// A duration the planner reported.
struct DurationQuery {
  std::size_t fetch = 0;  // trajectory points fetched before the query
  std::size_t moves = 0;  // moves queued before it
  double id = 0.0;        // the path id asked for; -1: the last one queued
  double value = 0.0;     // [s] what came back
};

// What the planner was asked, in call order.
struct PlanRecord {
  bool range_set = false;
  interface::RLJntArray upper {
  }, lower{};                                                 // [rad] joint position range
  Limits limits;                                              // current settings
  std::vector<std::pair<std::size_t, Limits>> limit_changes;  // fetch count, settings from then
  std::vector<QueuedMove> moves;
  std::vector<std::size_t> stops;  // fetch counts at which a stop was requested
  std::size_t fetches = 0;         // trajectory points fetched so far
  int last_move = -1;              // move of the point fetched last, -1: none
  std::vector<DurationQuery> durations;
  struct Cursor {
    std::size_t move = 0;  // earliest move the planner may still be executing
    double time = -1.0;    // [s] time stamp of the last point matched to it
  } cursor;
};

constexpr int kMoveUnknown = -2;

// The move a point fetched as the fetch-th belongs to, -1 for none. Moves run in queue order, so
// the search starts at the cursor and moves it on; a later move that reuses the id of the
// current one takes over when the time stamp starts again. Speed points belong to a speed move;
// tracking and speed points that carry no id of a queued move belong to the tracking or speed
// move queued last.
int matchMove(const std::vector<QueuedMove>& moves, PlanRecord::Cursor& cursor,
              const interface::TrajectoryPoint& point, std::size_t fetch);

// The index of the move a duration query asks about, -1 when none was queued before it: the
// last one queued for id -1, otherwise the last one queued with a target of that id.
int queriedMove(const std::vector<QueuedMove>& moves, const DurationQuery& query);

// Tolerances of the checks the recorder makes when the test ends.
struct RecorderTolerances {
  // A tracking stream of samples spanning T seconds yields at least this share of T in points:
  // the tracker may trail the last samples by a few cycles (the reference library: 0.99 to 1.03
  // over the nine data sets), while a planner that skips or drops samples falls far short.
  double stream_share = 0.9;
};

// Fills a PlanRecord from the calls the recording proxy forwards; the tracking tests call the
// planner from two threads, so every access is locked. When the test ends (finish) it checks
// what no controller loop shows: the durations of paths never queued, a path preview that the
// test did not execute (it is executed then, from the state it was previewed from, and compared
// point by point) and the number of points a tracking stream yielded.
class PlanRecorder {
 public:
  PlanRecorder() = default;
  PlanRecorder(const PlanRecorder&) = delete;
  PlanRecorder& operator=(const PlanRecorder&) = delete;

  void tpSetInitialState(int ret, const interface::RLJntArray& q, const interface::RLJntArray& qd,
                         const interface::RLJntArray& qdd, const int& mode);
  void tpPreviewPath(int ret, const std::vector<interface::PathSegment>& segments,
                     const double& step, const std::vector<interface::PathPoint>& points);
  void tpAddTrackingPoint(int ret, const interface::PathPoint& point,
                          const interface::MoveProperty& move, const double& a, const double& b,
                          const interface::TrajectoryTrackingStatus& status);
  void tpGetDuration(double result, const double& path_id);
  // The checks of the test's end; library is the instance the recorded calls went to.
  void finish(const ZEMOIntfacePtr& library);

  void mdlSetJointPositionRange(int ret, const interface::RLJntArray& upper,
                                const interface::RLJntArray& lower);
  void tpSetVelAccLimits(int ret, const interface::RLJntArray& joint_vel,
                         const interface::RLJntArray& joint_acc, const interface::Array2d& cart_vel,
                         const interface::Array2d& cart_acc, int type);
  void tpSetVelAccRatio(int ret, const double& vel_ratio, const double& acc_ratio, int type);
  void tpAddPathPoint(int ret, const interface::PathPoint& point,
                      const interface::PathProperty& path, const interface::MoveProperty& move);
  void tpAddPathPoints(int ret, const std::vector<interface::PathPoint>& points,
                       const interface::PathProperty& path, const interface::MoveProperty& move);
  void tpAddSpeedMove(int ret, const int& space, const int& type,
                      const interface::MoveProperty& move);
  void tpPopTrajectoryPoint(int ret, const double& cycle, interface::TrajectoryPoint& point);
  void tpTrackTargetPoint(int ret, const interface::PathPoint& target,
                          const interface::MoveProperty& move, int type);
  void tpStopMove(int ret, const interface::StopType& type, const double& deceleration, int flag);

  PlanRecord snapshot() const;
  // Setting changes recorded so far: ratio and limit changes, stops.
  std::size_t settingChanges() const;
  // Number of points fetched and the move of the last one.
  std::pair<std::size_t, int> lastFetch() const;

 private:
  void queue(MoveKind kind, std::vector<interface::PathPoint> targets,
             const interface::PathProperty& path, const interface::MoveProperty& move, int space);

  void checkDurations(const PlanRecord& record);
  void checkPreview(const PlanRecord& record, const ZEMOIntfacePtr& library);
  void checkStream();

  mutable std::mutex mutex_;
  PlanRecord record_;
  RecorderTolerances tol_;
  bool initial_set_ = false;
  interface::RLJntArray initial_ {};  // [rad] the planner's state as last set
  std::size_t initial_fetch_ = 0;     // points fetched before it was set
  struct Preview {
    std::vector<interface::PathSegment> segments;
    double step = 0.0;
    std::vector<interface::PathPoint> points;
    std::size_t fetch = 0, moves = 0;  // fetched and queued before it
  };
  std::vector<Preview> previews_;  // previews that returned success
  double stream_time_ = 0.0;       // [s] span of the tracking samples queued
  std::size_t stream_points_ = 0;  // points produced since
  bool streaming_ = false;
  double pop_cycle_ = 0.0;  // [s] the cycle of the last fetch
  TestFindings findings_;
};

// One point as the controller loop saw it.
struct Sample {
  interface::TrajectoryPoint point;
  int status = 0;                    // result of the fetch
  bool has_command = false;          // the loop computed a joint command for it
  interface::RLJntArray command {};  // [rad] joint command (the measured state that follows)
  std::size_t fetch = 0;             // the record's fetch count after this point was fetched
  int move = kMoveUnknown;           // index of its move in the record, if known
};

// Tolerances of the audit. Limits are checked on differences of the sampled positions: a
// difference quotient is an average of the true derivative over its window, so it never
// exceeds a limit the trajectory keeps; the relative margin only absorbs rounding.
struct Tolerances {
  double limit_rel = 0.01;    // margin on velocity, acceleration and jerk limits
  double limit_abs = 1e-6;    // absolute margin on the same
  double joint_pos = 1e-5;    // [rad] target reached, range kept
  double cart_pos = 1e-5;     // [m] target reached, distance from a line or circle
  double cart_ori = 1e-4;     // [rad] orientation target reached
  double rest_vel = 1e-3;     // [rad/s or m/s] the run ends at rest
  double rest_acc = 1e-2;     // [rad/s^2 or m/s^2]
  double consistency = 0.02;  // reported qd, qdd against differences, relative to the run's peak
  double time = 1e-9;         // [s] time stamps one cycle apart within a move
  double speed_rel = 0.01;    // speed moves: target speed reached, never exceeded
  double joint_share = 0.9;   // a tool speed move may fall short where this share of a joint
                              // speed limit would not hold its target (look-ahead room)
  std::size_t max_reports = kMaxFindings;  // findings reported per run; the rest are counted
  double weave_rel = 0.02;                 // share of a weave's amplitude its peaks may miss it by
  double preview_joint = 1e-6;             // [rad] a preview point against the executed one
  double preview_pos = 1e-6;               // [m]
  double preview_ori = 1e-5;               // [rad]
};

// What the audit saw of one run, for its trace: each sample's move (index in the record, -1 for
// none) and the joint limits it was held to, speed, acceleration and jerk of the six joints in
// that order; infinity where none applies.
struct RunDetail {
  std::vector<int> move;
  std::vector<std::array<double, 18>> joint_limit;
};

// Checks one run of a controller loop (the samples between its start and its end, the point
// fetched with E_PLN_EXEC_EMPTY included) and returns one message per finding; fills detail
// when one is given.
std::vector<std::string> auditRun(const PlanRecord& record, const std::vector<Sample>& run,
                                  double cycle, const Tolerances& tol = Tolerances(),
                                  RunDetail* detail = nullptr);

// Compares a path preview taken with `step` [s] (the start, a point every step, the end) with
// the execution of the same moves from the same state at `cycle` [s]: the preview's point k
// must be where the executed run is at k step, its last point where the run ends. Joint points
// are compared by their joints, tool points by their poses. One message per finding.
std::vector<std::string> comparePreview(const std::vector<interface::PathPoint>& preview,
                                        double step, const std::vector<Sample>& run, double cycle,
                                        const Tolerances& tol = Tolerances());

// Collects the samples of one loop and reports its findings as failures of the running test.
class Auditor {
 public:
  Auditor(const PlanRecorder& recorder, double cycle) : recorder_(recorder), cycle_(cycle) {}
  Auditor(const Auditor&) = delete;
  Auditor& operator=(const Auditor&) = delete;
  ~Auditor() { finish(); }

  void add(const interface::TrajectoryPoint& point, int status,
           const interface::RLJntArray* command);
  // Around each call of the loop's per-point callback: a run whose callback never changed a
  // planner setting (ratio, limits, stop) is a finding, since the callbacks trigger on the
  // time stamps of the points and exist to change the motion while it runs.
  void beforeCallback();
  void afterCallback();
  // Audits what was collected, once; the destructor calls it for a loop left early.
  void finish();

 private:
  const PlanRecorder& recorder_;
  double cycle_;
  std::vector<Sample> run_;
  bool done_ = false;
  std::size_t changes_before_ = 0;  // setting changes recorded when the callback was entered
  std::size_t callbacks_ = 0, fired_ = 0;
};

// In audit mode, runs the probe that compares a path preview with the execution of the same
// moves (SUITE_AUDIT_PROBES::PreviewMatchesExecution) within the running test; otherwise nothing.
void runPreviewProbe();

// The recorder of the recording proxy behind robot, or null when robot is the plain library.
const PlanRecorder* recorderOf(const ZEMOIntfacePtr& robot);

}  // namespace audit
}  // namespace ZEMO
