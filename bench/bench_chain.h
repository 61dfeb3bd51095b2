// The planner benchmarks' arm: vire_r5 as described, with its compensation applied and a joint
// range wide enough never to bind.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/model_loader.h"
#include "planning/joint_follower.h"

inline zemo::planning::Chain vireR5Chain() {
  zemo::RobotModel model;
  std::string error;
  if (zemo::loadRobotModel("vire_r5", ZEMO_DESCRIPTION_DIR, model, error) != 0) {
    std::fprintf(stderr, "cannot load vire_r5: %s\n", error.c_str());
    std::exit(1);
  }
  zemo::planning::Chain chain;
  chain.dh = zemo::compensated(model);
  chain.range.lower = zemo::JointVector::Constant(-2 * M_PI);
  chain.range.upper = zemo::JointVector::Constant(2 * M_PI);
  return chain;
}
