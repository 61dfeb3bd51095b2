// What the planner tests share: the chain they plan on (a described model with its compensation
// applied, a joint range wide enough that only a test's own range binds), a dexterous random
// start, and a dry run of the planner.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/model_loader.h"
#include "planning/joint_follower.h"
#include "planning/planner.h"

namespace zemo::planning {

// Fails the calling test (use ASSERT_NO_FATAL_FAILURE) when the description does not load.
inline void loadPlanningChain(const std::string& model_name, Chain& chain) {
  RobotModel model;
  std::string error;
  ASSERT_EQ(loadRobotModel(model_name, ZEMO_DESCRIPTION_DIR, model, error), 0) << error;
  chain.dh = compensated(model);
  chain.range.lower = JointVector::Constant(-2 * M_PI);
  chain.range.upper = JointVector::Constant(2 * M_PI);
}

// A start with the elbow bent and the wrist turned, away from singularities.
inline JointVector dexterousStart(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  JointVector q;
  for (int i = 0; i < kMaxDof; ++i) q[i] = u(rng);
  q[2] = 1.5 + 0.3 * u(rng);
  q[4] = 1.0 + 0.3 * u(rng);
  return q;
}

// Every set-point a planner hands out until its queue is empty, and the hold point after them.
struct Trace {
  std::vector<TrajectorySample> points;
  TrajectorySample hold;
};

// Runs the planner dry; a planner still producing after max_points fails the test.
inline Trace execute(Planner& planner, double dt = Planner::kDefaultCycle,
                     int max_points = 200000) {
  Trace run;
  TrajectorySample s;
  while (planner.pop(dt, s)) {
    run.points.push_back(s);
    if (static_cast<int>(run.points.size()) > max_points) {
      ADD_FAILURE() << "the planner never reported its queue empty";
      break;
    }
  }
  run.hold = s;
  return run;
}

}  // namespace zemo::planning
