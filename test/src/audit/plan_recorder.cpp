/*
 * Records what successful planner calls queued and set, stamping each entry with the number of
 * trajectory fetches made so far, then checks the record when the test ends. The hooks run under
 * mutex_ while the test drives the library: setters and add-point calls append to record_, and
 * tpPopTrajectoryPoint counts fetches and assigns each fetched point to a queued move through
 * matchMove and the record's cursor. finish is meant to run afterwards: it copies the record once,
 * then checks duration queries against the queued ids, replays the last path preview on the given
 * library, and compares the tracking stream's output with the time streamed.
 */
#include <algorithm>
#include <cmath>
#include <sstream>

#include "test/plan_util.h"
#include "test/recording_proxy.h"
#include "test/trajectory_audit.h"

namespace ZEMO {
namespace audit {

using namespace interface;

// Refused calls change nothing in the planner, so they are not recorded either.
void PlanRecorder::mdlSetJointPositionRange(int ret, const RLJntArray& upper,
                                            const RLJntArray& lower) {
  if (ret < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  record_.range_set = true;
  record_.upper = upper;
  record_.lower = lower;
}

void PlanRecorder::tpSetVelAccLimits(int ret, const RLJntArray& joint_vel,
                                     const RLJntArray& joint_acc, const Array2d& cart_vel,
                                     const Array2d& cart_acc, int) {
  if (ret < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Limits& l = record_.limits;
  l.joint_set = l.cart_set = true;
  l.joint_vel = joint_vel;
  l.joint_acc = joint_acc;
  l.cart_vel = cart_vel;
  l.cart_acc = cart_acc;
  // Each change stores the complete Limits after it, together with the fetch count at which it
  // took effect, so later samples can be judged against the limits in force at that point.
  record_.limit_changes.emplace_back(record_.fetches, l);
}

void PlanRecorder::tpSetVelAccRatio(int ret, const double& vel_ratio, const double& acc_ratio,
                                    int) {
  if (ret < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  record_.limits.vel_ratio = vel_ratio;
  record_.limits.acc_ratio = acc_ratio;
  // A ratio change is also stored as a full Limits copy, with whatever joint and Cartesian limits
  // were set before it.
  record_.limit_changes.emplace_back(record_.fetches, record_.limits);
}

void PlanRecorder::queue(MoveKind kind, std::vector<PathPoint> targets, const PathProperty& path,
                         const MoveProperty& move, int space) {
  std::lock_guard<std::mutex> lock(mutex_);
  QueuedMove m;
  m.kind = kind;
  m.targets = std::move(targets);
  m.path = path;
  m.move = move;
  m.speed_space = space;
  // The move keeps the limits in force and the fetch count at queue time; matchMove uses that
  // count to ignore moves queued after a point was fetched.
  m.limits = record_.limits;
  m.fetch = record_.fetches;
  record_.moves.push_back(std::move(m));
}

void PlanRecorder::tpAddPathPoint(int ret, const PathPoint& point, const PathProperty& path,
                                  const MoveProperty& move) {
  if (ret >= 0) queue(MoveKind::Path, {point}, path, move, 0);
}

void PlanRecorder::tpAddPathPoints(int ret, const std::vector<PathPoint>& points,
                                   const PathProperty& path, const MoveProperty& move) {
  // An empty point list queues nothing, so it cannot later be matched or counted.
  if (ret >= 0 && !points.empty()) queue(MoveKind::Path, points, path, move, 0);
}

void PlanRecorder::tpAddSpeedMove(int ret, const int&, const int& type, const MoveProperty& move) {
  // The second int (type) becomes the move's speed space; the first int is not used.
  if (ret >= 0) queue(MoveKind::Speed, {}, PathProperty(), move, type);
}

void PlanRecorder::tpTrackTargetPoint(int ret, const PathPoint& target, const MoveProperty& move,
                                      int) {
  if (ret >= 0) queue(MoveKind::Track, {target}, PathProperty(), move, 0);
}

void PlanRecorder::tpStopMove(int ret, const StopType&, const double&, int) {
  if (ret < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  record_.stops.push_back(record_.fetches);
}

void PlanRecorder::tpPopTrajectoryPoint(int ret, const double& cycle, TrajectoryPoint& point) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The count goes up before matching. A move queued when fetches was 3 has fetch 3 and can match
  // this pop, which makes the count 4. A move queued after it has fetch 4 and cannot.
  ++record_.fetches;
  pop_cycle_ = cycle;
  // Only a sample counts as stream output: a negative return or E_PLN_EXEC_EMPTY adds nothing and
  // leaves last_move at -1.
  if (streaming_ && ret >= 0 && ret != E_PLN_EXEC_EMPTY) ++stream_points_;
  record_.last_move = ret >= 0 && ret != E_PLN_EXEC_EMPTY
                          ? matchMove(record_.moves, record_.cursor, point, record_.fetches)
                          : -1;
}

void PlanRecorder::tpSetInitialState(int ret, const RLJntArray& q, const RLJntArray&,
                                     const RLJntArray&, const int&) {
  if (ret < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  initial_set_ = true;
  initial_ = q;
  // checkPreview replays the preview only if this fetch stamp still equals the final fetch count.
  initial_fetch_ = record_.fetches;
}

void PlanRecorder::tpPreviewPath(int ret, const std::vector<PathSegment>& segments,
                                 const double& step, const std::vector<PathPoint>& points) {
  if (ret < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Each preview stores the fetch count and the number of moves queued when it was taken.
  previews_.push_back({segments, step, points, record_.fetches, record_.moves.size()});
}

void PlanRecorder::tpAddTrackingPoint(int ret, const PathPoint&, const MoveProperty& move,
                                      const double&, const double&,
                                      const TrajectoryTrackingStatus& status) {
  if (ret < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  streaming_ = true;
  // Only TRACK points add time, and only their first finite move time.
  if (status == TRACK && !move.move_times.empty() && std::isfinite(move.move_times[0]))
    stream_time_ += move.move_times[0];
}

void PlanRecorder::tpGetDuration(double result, const double& path_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // moves.size() is stored so that queriedMove considers only moves queued before this query.
  record_.durations.push_back({record_.fetches, record_.moves.size(), path_id, result});
}

void PlanRecorder::finish(const ZEMOIntfacePtr& library) {
  // The checks work on this copy, taken once under the lock.
  const PlanRecord record = snapshot();
  checkDurations(record);
  checkPreview(record, library);
  checkStream();
}

// A duration is a result only for a path that exists: asked for an id no move was queued with
// (or for the last path with none queued), the planner must say there is none (a negative
// value), not report a length of nothing.
void PlanRecorder::checkDurations(const PlanRecord& record) {
  for (const DurationQuery& q : record.durations) {
    // Non-finite ids are skipped, and so are ids that name a move queued before the query.
    if (!std::isfinite(q.id) || queriedMove(record.moves, q) >= 0) continue;
    // Of the negative ids, only -1 is checked, and only when no tracking stream ran. queriedMove
    // returns -1 for it only when no move was queued before the query.
    if (q.id < 0.0 && (q.id != -1.0 || streaming_)) continue;
    if (q.value < 0.0) continue;
    std::ostringstream m;
    m << "tpGetDuration(" << q.id << ") returned " << q.value << " s although "
      << (q.id < 0.0 ? "no path was queued" : "no path with that id was queued")
      << " (a negative value says there is none)";
    findings_.add("duration/unknown", m.str());
  }
}

// A preview that nothing was queued or fetched after is executed from the state it was taken
// from, at a cycle that divides its step, and compared point by point (comparePreview).
void PlanRecorder::checkPreview(const PlanRecord& record, const ZEMOIntfacePtr& library) {
  if (previews_.empty() || !library) return;
  const Preview& p = previews_.back();
  // Replays only when the preview is the last thing that happened: an initial state was set, no
  // move was ever queued, and no point was fetched after either the preview or the initial state.
  if (!initial_set_ || !record.moves.empty() || p.fetch != record.fetches ||
      initial_fetch_ != record.fetches)
    return;
  if (p.points.empty()) {
    findings_.add("preview/empty", "tpPreviewPath reported success for " +
                                       std::to_string(p.segments.size()) +
                                       " segments and returned no point");
    return;
  }
  // Point 0 is where the arm stands when the preview is taken (the execution's samples begin a
  // cycle later, so comparePreview starts at point 1).
  const Tolerances tol;
  if (p.points[0].type == JOINT)
    for (std::size_t j = 0; j < 6; ++j) {
      const double d = std::fabs(p.points[0].joint[j] - initial_[j]);
      if (d <= tol.preview_joint) continue;
      std::ostringstream m;
      m.precision(6);
      m << "path preview: its first point has joint " << j + 1 << " at " << p.points[0].joint[j]
        << " rad, " << d << " rad from where the arm stands (" << initial_[j] << ")";
      findings_.add("preview/start", m.str());
      break;
    }
  if (!(std::isfinite(p.step) && p.step > 0.0)) return;
  // The cycle is the step divided into roughly 5 ms parts, so it divides the step exactly. For
  // example, step 0.02 gives n=4 and cycle 0.005, step 0.012 gives n=round(2.4)=2 and cycle 0.006,
  // and step 0.002 gives round(0.4)=0, raised to 1, so cycle 0.002.
  const double n = std::max(1.0, std::round(p.step / 0.005));
  const double cycle = p.step / n;
  for (const PathSegment& s : p.segments) {
    const int ret = library->tpAddPathPoints(std::get<0>(s), std::get<1>(s), std::get<2>(s));
    if (ret < 0) {
      findings_.add("preview/queue", "a previewed segment was refused (" + std::to_string(ret) +
                                         ") when queued for execution");
      return;
    }
  }
  library->tpEndPathInput();
  std::vector<TrajectoryPoint> points;
  JointRows pos, vel, acc;
  std::vector<double> t;
  generateTrajectoryPoints(library, initial_, cycle, points, pos, vel, acc, t);
  std::vector<Sample> executed(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    executed[i].point = points[i];
    // Points past the last position row have no command to compare.
    executed[i].has_command = i < pos.size();
    if (executed[i].has_command)
      for (std::size_t j = 0; j < 6; ++j) executed[i].command[j] = pos[i][j];
  }
  // Each finding text also serves as its own key.
  for (const std::string& finding : comparePreview(p.points, p.step, executed, cycle))
    findings_.add(finding, finding + " (the test's preview, executed when the test ended)");
}

void PlanRecorder::checkStream() {
  // The negated comparisons also skip the check when a value is NaN.
  if (!streaming_ || !(stream_time_ > 0.0) || !(pop_cycle_ > 0.0)) return;
  // Output time is the number of points times the pop cycle. For example, 500 points at 0.002 s
  // give 1 s, which fails against a 2 s stream unless stream_share is at most 0.5.
  const double produced = static_cast<double>(stream_points_) * pop_cycle_;
  if (produced >= tol_.stream_share * stream_time_) return;
  std::ostringstream m;
  m.precision(4);
  m << "a tracking stream of " << stream_time_ << " s of samples yielded " << stream_points_
    << " points (" << produced << " s at the cycle " << pop_cycle_ << " s), less than "
    << tol_.stream_share << " of the stream";
  findings_.add("stream", m.str());
}

int queriedMove(const std::vector<QueuedMove>& moves, const DurationQuery& query) {
  // Only moves queued before the query are considered.
  const std::size_t n = std::min(query.moves, moves.size());
  // A negative id asks for the last queued path, which is index n-1, or -1 when there is none.
  if (query.id < 0.0) return n > 0 ? static_cast<int>(n) - 1 : -1;
  // The search runs newest first, so an id used twice resolves to its latest move.
  for (std::size_t m = n; m-- > 0;)
    for (const PathPoint& t : moves[m].targets)
      if (t.id == query.id) return static_cast<int>(m);
  return -1;
}

PlanRecord PlanRecorder::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}

std::size_t PlanRecorder::settingChanges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Limit changes and stops are counted together.
  return record_.limit_changes.size() + record_.stops.size();
}

std::pair<std::size_t, int> PlanRecorder::lastFetch() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {record_.fetches, record_.last_move};
}

int matchMove(const std::vector<QueuedMove>& moves, PlanRecord::Cursor& cursor,
              const TrajectoryPoint& point, std::size_t fetch) {
  // Velocity-mode points match only speed moves; any other point matches a move that has a target
  // with its id.
  auto matches = [&](const QueuedMove& q) {
    if (q.fetch >= fetch) return false;  // queued after the point was fetched
    if (point.mode == VELOCITY) return q.kind == MoveKind::Speed;
    for (const PathPoint& t : q.targets)
      if (t.id == point.point.id) return true;
    return false;
  };
  auto take = [&](std::size_t m) {
    cursor.move = m;
    cursor.time = point.time;
    return static_cast<int>(m);
  };
  // The search runs forward from the cursor. It stays on the cursor's move unless the point's time
  // is earlier than the cursor's last time; then a later matching move is preferred, since a new
  // move has restarted the clock.
  for (std::size_t m = cursor.move; m < moves.size(); ++m) {
    if (!matches(moves[m])) continue;
    if (m == cursor.move && point.time < cursor.time)
      for (std::size_t later = m + 1; later < moves.size(); ++later)
        if (matches(moves[later])) return take(later);
    return take(m);
  }
  // A match behind the cursor is returned without moving the cursor.
  for (std::size_t m = std::min(cursor.move, moves.size()); m-- > 0;)
    if (matches(moves[m])) return static_cast<int>(m);
  // As a fallback, the newest move queued before the fetch is used. A path move there means the id
  // matched nothing, so the result is -1. A speed or track move is taken, and it moves the cursor
  // only if it is not behind it.
  for (std::size_t m = moves.size(); m-- > 0;) {
    if (moves[m].fetch >= fetch) continue;
    if (moves[m].kind == MoveKind::Path) return -1;
    return m >= cursor.move ? take(m) : static_cast<int>(m);
  }
  return -1;
}

const PlanRecorder* recorderOf(const ZEMOIntfacePtr& robot) {
  // A recorder exists only when the interface is a RecordingIntface; otherwise the result is
  // nullptr.
  const auto* proxy = dynamic_cast<const RecordingIntface*>(robot.get());
  return proxy ? &proxy->recorder() : nullptr;
}

}  // namespace audit
}  // namespace ZEMO
