// What the planner's files share (planner_*.cpp); not for use elsewhere.
#pragma once

#include <memory>

#include "planning/planner.h"

namespace zemo {
namespace planning {

constexpr std::size_t kHistory = 64;  // finished moves kept for the queries by id

inline Eigen::Isometry3d poseOf(const PoseSample& x) {
  Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
  T.linear() = x.R;
  T.translation() = x.p;
  return T;
}

// Puts a T made of args into slot, in place when the slot holds a T already (so that a move built
// as it starts, during a pop, reuses the segment it was given when it was queued).
template <class T, class... Args>
void emplaceSegment(std::shared_ptr<Segment>& slot, Args&&... args) {
  T* same = dynamic_cast<T*>(slot.get());
  if (same && slot.use_count() == 1)
    *same = T(std::forward<Args>(args)...);
  else
    slot = std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace planning
}  // namespace zemo
