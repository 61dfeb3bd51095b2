#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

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

void PlanRecorder::tpAddSpeedMove(int ret, const int& space, const int&, const MoveProperty& move) {
  if (ret >= 0) queue(MoveKind::Speed, {}, PathProperty(), move, space);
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

void PlanRecorder::tpPopTrajectoryPoint(int, const double&, TrajectoryPoint&) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++record_.fetches;
}

PlanRecord PlanRecorder::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_;
}

std::size_t PlanRecorder::fetches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return record_.fetches;
}

const PlanRecorder* recorderOf(const ZEMOIntfacePtr& robot) {
  const auto* proxy = dynamic_cast<const RecordingIntface*>(robot.get());
  return proxy ? &proxy->recorder() : nullptr;
}

bool auditMode() {
  static const bool on = [] {
    const char* v = std::getenv("ZEMO_AUDIT");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
}

ZEMOIntfacePtr forTest(ZEMOIntfacePtr library) {
  if (!auditMode() || !library) return library;
  return std::make_shared<RecordingIntface>(std::move(library));
}

}  // namespace audit
}  // namespace ZEMO
