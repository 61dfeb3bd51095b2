#include "runtime/zemo_library.h"

#include <mutex>

namespace ZEMO {
double phase_vv[2] = {0.0, 0.0};
}  // namespace ZEMO

namespace zemo {
namespace runtime {

int ZemoLibrary::tpSetInitialState(const RLJntArray&, const RLJntArray&, const RLJntArray&,
                                   const int&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpSetInitialState")) return ret;
  return notBuilt("tpSetInitialState");
}

int ZemoLibrary::tpSetCycleTime(const double&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpSetCycleTime")) return ret;
  return notBuilt("tpSetCycleTime");
}

int ZemoLibrary::tpSetVelAccLimits(const RLJntArray&, const RLJntArray&, const Array2d&,
                                   const Array2d&, int) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpSetVelAccLimits")) return ret;
  return notBuilt("tpSetVelAccLimits");
}

int ZemoLibrary::tpSetVelAccRatio(const double&, const double&, int) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpSetVelAccRatio")) return ret;
  return notBuilt("tpSetVelAccRatio");
}

int ZemoLibrary::tpSetPlannerCapacity(const PlannerCapacity&, const int&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpSetPlannerCapacity")) return ret;
  return notBuilt("tpSetPlannerCapacity");
}

int ZemoLibrary::tpGetPlannerCapacity(const PlannerCapacity&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpGetPlannerCapacity")) return ret;
  return notBuilt("tpGetPlannerCapacity");
}

int ZemoLibrary::tpGetPlannerDepth(const PlannerQueue&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpGetPlannerDepth")) return ret;
  return notBuilt("tpGetPlannerDepth");
}

// A duration is never negative: the code tells the caller that nothing was computed.
double ZemoLibrary::tpGetDuration(const double&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return notBuilt("tpGetDuration");
}

double ZemoLibrary::tpGetRemainingDuration() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return notBuilt("tpGetRemainingDuration");
}

int ZemoLibrary::tpAddPathPoint(const PathPoint&, const PathProperty&, const MoveProperty&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpAddPathPoint")) return ret;
  return notBuilt("tpAddPathPoint");
}

int ZemoLibrary::tpAddPathPoints(const std::vector<PathPoint>&, const PathProperty&,
                                 const MoveProperty&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpAddPathPoints")) return ret;
  return notBuilt("tpAddPathPoints");
}

int ZemoLibrary::tpAddSpeedMove(const int&, const int&, const MoveProperty&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpAddSpeedMove")) return ret;
  return notBuilt("tpAddSpeedMove");
}

int ZemoLibrary::tpEndPathInput() {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpEndPathInput")) return ret;
  return notBuilt("tpEndPathInput");
}

int ZemoLibrary::tpPopTrajectoryPoint(const double&, TrajectoryPoint&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpPopTrajectoryPoint")) return ret;
  return notBuilt("tpPopTrajectoryPoint");
}

int ZemoLibrary::tpGetTrajectoryAtGivenTime(const int&, const double&, PathPoint&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpGetTrajectoryAtGivenTime")) return ret;
  return notBuilt("tpGetTrajectoryAtGivenTime");
}

int ZemoLibrary::tpGetPathPointAtGivenTime(const double&, const unsigned int&,
                                           std::vector<PathPoint>&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpGetPathPointAtGivenTime")) return ret;
  return notBuilt("tpGetPathPointAtGivenTime");
}

int ZemoLibrary::tpPreviewPath(const std::vector<PathSegment>&, const double&,
                               std::vector<PathPoint>&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpPreviewPath")) return ret;
  return notBuilt("tpPreviewPath");
}

int ZemoLibrary::tpTrackTargetPoint(const PathPoint&, const MoveProperty&, int) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpTrackTargetPoint")) return ret;
  return notBuilt("tpTrackTargetPoint");
}

int ZemoLibrary::tpStopMove(const StopType&, const double&, int) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpStopMove")) return ret;
  return notBuilt("tpStopMove");
}

int ZemoLibrary::tpAddTrackingPoint(const PathPoint&, const MoveProperty&, const double&,
                                    const double&, const TrajectoryTrackingStatus&) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (const int ret = requireModel("tpAddTrackingPoint")) return ret;
  return notBuilt("tpAddTrackingPoint");
}

}  // namespace runtime
}  // namespace zemo
