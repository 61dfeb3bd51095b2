#include <algorithm>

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
  record_.limit_changes.emplace_back(record_.fetches, l);
}

void PlanRecorder::tpSetVelAccRatio(int ret, const double& vel_ratio, const double& acc_ratio,
                                    int) {
  if (ret < 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  record_.limits.vel_ratio = vel_ratio;
  record_.limits.acc_ratio = acc_ratio;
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
  if (ret >= 0 && !points.empty()) queue(MoveKind::Path, points, path, move, 0);
}

void PlanRecorder::tpAddSpeedMove(int ret, const int&, const int& type, const MoveProperty& move) {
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

void PlanRecorder::tpPopTrajectoryPoint(int ret, const double&, TrajectoryPoint& point) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++record_.fetches;
  record_.last_move = ret >= 0 && ret != E_PLN_EXEC_EMPTY
                          ? matchMove(record_.moves, record_.cursor, point, record_.fetches)
                          : -1;
}

PlanRecord PlanRecorder::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}

std::pair<std::size_t, int> PlanRecorder::lastFetch() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {record_.fetches, record_.last_move};
}

int matchMove(const std::vector<QueuedMove>& moves, PlanRecord::Cursor& cursor,
              const TrajectoryPoint& point, std::size_t fetch) {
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
  for (std::size_t m = cursor.move; m < moves.size(); ++m) {
    if (!matches(moves[m])) continue;
    if (m == cursor.move && point.time < cursor.time)
      for (std::size_t later = m + 1; later < moves.size(); ++later)
        if (matches(moves[later])) return take(later);
    return take(m);
  }
  for (std::size_t m = std::min(cursor.move, moves.size()); m-- > 0;)
    if (matches(moves[m])) return static_cast<int>(m);
  for (std::size_t m = moves.size(); m-- > 0;) {
    if (moves[m].fetch >= fetch) continue;
    if (moves[m].kind == MoveKind::Path) return -1;
    return m >= cursor.move ? take(m) : static_cast<int>(m);
  }
  return -1;
}

const PlanRecorder* recorderOf(const ZEMOIntfacePtr& robot) {
  const auto* proxy = dynamic_cast<const RecordingIntface*>(robot.get());
  return proxy ? &proxy->recorder() : nullptr;
}

}  // namespace audit
}  // namespace ZEMO
