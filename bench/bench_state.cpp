// One control cycle of the robot state on vire_r5: the position-mode command for a joint and a
// tool-point reference, a step of the momentum observer, and the joint-torque law.
// Run in Release: bench_state --benchmark_repetitions=20 reports median and max per kernel.
#include <cmath>
#include <string>

#include <benchmark/benchmark.h>

#include "control/joint_torque_law.h"
#include "kinematics/forward.h"
#include "model/model_loader.h"
#include "state/momentum_observer.h"
#include "state/position_command.h"

namespace {

using zemo::JointVector;

zemo::RobotModel benchModel() {
  zemo::RobotModel model;
  std::string error;
  zemo::loadRobotModel("vire_r5", ZEMO_DESCRIPTION_DIR, model, error);
  model.friction.assign(zemo::kMaxDof, zemo::FrictionSetting{1, {1.5, 2.0}});
  return model;
}

const JointVector kQ = (JointVector() << 0.3, -0.5, 1.2, 0.4, 1.1, -0.7).finished();
const JointVector kQd = (JointVector() << 0.4, -0.3, 0.5, 0.8, -0.6, 1.0).finished();

// A reference one 5 ms cycle ahead of the measured joints, as a moving line gives it.
void positionCommandCartesian(benchmark::State& state) {
  const zemo::RobotModel model = benchModel();
  zemo::PositionCommandSettings settings;
  for (int i = 0; i < zemo::kMaxDof; ++i) settings.speed_limit[i] = model.limits.velocity[i];
  zemo::JointReference ref;
  ref.kind = zemo::ReferenceKind::kCartesian;
  ref.T_base_tcp =
      zemo::forwardEnd(zemo::compensated(model), kQ + 0.005 * kQd, model.T_flange_tool);
  zemo::JointCommand cmd;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zemo::positionCommand(model, kQ, ref, settings, cmd));
    benchmark::DoNotOptimize(cmd.q.data());
  }
}
BENCHMARK(positionCommandCartesian);

void momentumObserverStep(benchmark::State& state) {
  const zemo::RobotModel model = benchModel();
  zemo::MomentumObserver obs;
  const JointVector tau = JointVector::Constant(10.0), temp = JointVector::Constant(30.0);
  const JointVector gain = JointVector::Constant(50.0);
  zemo::observeMomentum(model, kQ, kQd, tau, temp, gain, 0.005, obs);
  for (auto _ : state) {
    zemo::observeMomentum(model, kQ, kQd, tau, temp, gain, 0.005, obs);
    benchmark::DoNotOptimize(obs.residual.data());
  }
}
BENCHMARK(momentumObserverStep);

void jointTorqueLaw(benchmark::State& state) {
  const zemo::RobotModel model = benchModel();
  zemo::JointTorqueInput in;
  in.q = kQ;
  in.qd = kQd;
  in.damping.setConstant(0.5);
  in.speed_limit.setConstant(2.0);
  for (auto _ : state) benchmark::DoNotOptimize(zemo::jointTorqueCommand(model, in).data());
}
BENCHMARK(jointTorqueLaw);

}  // namespace

BENCHMARK_MAIN();
