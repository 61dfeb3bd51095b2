// The chains the planner tests plan on: a described model with its compensation applied and a
// joint range wide enough that only a test's own range binds.
#pragma once

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "model/model_loader.h"
#include "planning/joint_follower.h"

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

}  // namespace zemo::planning
