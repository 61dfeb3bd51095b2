// Kinematics kernels against KDL's recursive solvers on the same modified-DH chain: forward
// kinematics, Jacobian, all-solutions IK, single IK on a compensated arm (random and near-singular
// poses), how often that single solution is farther than the nearest of all, and the success rate
// of the IK on random reachable poses.
// Run: bench_kinematics --benchmark_repetitions=20
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/chainjnttojacsolver.hpp>

#include "kdl_ratio.h"
#include "kinematics/forward.h"
#include "kinematics/inverse.h"
#include "kinematics/inverse_offset_wrist.h"
#include "model/dh.h"
#include "test_kinematics_model.h"

namespace {

using namespace zemo;

using test::calibrationCompensation;
using test::vireR5;

// Each modified-DH link as a fixed RotX(alpha) TransX(a) segment and a joint segment
// RotZ(q) RotZ(theta) TransZ(d).
KDL::Chain kdlChain(const DHTable& dh) {
  KDL::Chain chain;
  for (int i = 0; i < kMaxDof; ++i) {
    chain.addSegment(
        KDL::Segment(KDL::Joint(KDL::Joint::None),
                     KDL::Frame(KDL::Rotation::RotX(dh.alpha[i]), KDL::Vector(dh.a[i], 0, 0))));
    chain.addSegment(
        KDL::Segment(KDL::Joint(KDL::Joint::RotZ),
                     KDL::Frame(KDL::Rotation::RotZ(dh.theta[i]), KDL::Vector(0, 0, dh.d[i]))));
  }
  return chain;
}

const std::vector<JointVector>& samples() {
  static const std::vector<JointVector> qs = [] {
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(-M_PI, M_PI);
    std::vector<JointVector> v(10000);
    for (JointVector& q : v)
      for (int i = 0; i < kMaxDof; ++i) q[i] = u(rng);
    return v;
  }();
  return qs;
}

KDL::JntArray toKdl(const JointVector& q) {
  KDL::JntArray a(kMaxDof);
  for (int i = 0; i < kMaxDof; ++i) a(i) = q[i];
  return a;
}

void BM_Fk(benchmark::State& state) {
  const DHTable dh = vireR5().dh_nominal;
  const auto& qs = samples();
  std::size_t k = 0;
  for (auto _ : state) {
    Eigen::Isometry3d T = forwardFlange(dh, qs[k++ % qs.size()]);
    benchmark::DoNotOptimize(T);
  }
}

void BM_Fk_KDL(benchmark::State& state) {
  const KDL::Chain chain = kdlChain(vireR5().dh_nominal);
  KDL::ChainFkSolverPos_recursive fk(chain);
  std::vector<KDL::JntArray> qs;
  for (const JointVector& q : samples()) qs.push_back(toKdl(q));
  KDL::Frame F;
  const DHTable dh = vireR5().dh_nominal;
  for (std::size_t i = 0; i < qs.size(); ++i) {
    fk.JntToCart(qs[i], F);
    const Eigen::Isometry3d T = forwardFlange(dh, samples()[i]);
    for (int r = 0; r < 3; ++r) {
      bool same = std::abs(F.p(r) - T.translation()[r]) <= 1e-12;
      for (int c = 0; c < 3; ++c) same &= std::abs(F.M(r, c) - T.linear()(r, c)) <= 1e-12;
      if (!same) return state.SkipWithError("forward kinematics differs from KDL's");
    }
  }
  std::size_t k = 0;
  for (auto _ : state) {
    fk.JntToCart(qs[k++ % qs.size()], F);
    benchmark::DoNotOptimize(F);
  }
}

// The floor under any forward pass (the library's and KDL's alike): cos and sin of the six
// joint angles, nothing else.
void BM_Fk_TrigFloor(benchmark::State& state) {
  const DHTable dh = vireR5().dh_nominal;
  const auto& qs = samples();
  JointTrig trig;
  std::size_t k = 0;
  for (auto _ : state) {
    jointTrig(dh, qs[k++ % qs.size()], trig);
    benchmark::DoNotOptimize(trig);
  }
}

void BM_Jacobian(benchmark::State& state) {
  const DHTable dh = vireR5().dh_nominal;
  const auto& qs = samples();
  Matrix6d J;
  std::size_t k = 0;
  for (auto _ : state) {
    jacobian(dh, qs[k++ % qs.size()], Eigen::Isometry3d::Identity(), J);
    benchmark::DoNotOptimize(J);
  }
}

void BM_Jacobian_KDL(benchmark::State& state) {
  const KDL::Chain chain = kdlChain(vireR5().dh_nominal);
  KDL::ChainJntToJacSolver solver(chain);
  std::vector<KDL::JntArray> qs;
  for (const JointVector& q : samples()) qs.push_back(toKdl(q));
  KDL::Jacobian J(kMaxDof);
  std::size_t k = 0;
  for (auto _ : state) {
    solver.JntToJac(qs[k++ % qs.size()], J);
    benchmark::DoNotOptimize(J.data);
  }
}

std::vector<Eigen::Isometry3d> goals(const DHTable& dh) {
  std::vector<Eigen::Isometry3d> T;
  for (const JointVector& q : samples()) T.push_back(forwardFlange(dh, q));
  return T;
}

// All branches, verified and sorted: the library's full all-solutions path.
void BM_IkAll(benchmark::State& state) {
  const RobotModel model = vireR5();
  const auto T = goals(model.dh_nominal);
  const auto& qs = samples();
  IkSolutionSet set;
  std::size_t k = 0;
  for (auto _ : state) {
    IkRequest req;
    req.T_base_goal = T[k % T.size()];
    req.q_ref = qs[k % qs.size()];
    ++k;
    benchmark::DoNotOptimize(inverseKinematicsAll(model, false, req, set));
  }
}

// The compensated arm: closed-form branches of the nominal arm refined on the real table.
void BM_IkSingleCompensated(benchmark::State& state) {
  RobotModel model = vireR5();
  model.dh_comp = calibrationCompensation();
  const auto T = goals(compensated(model));
  const auto& qs = samples();
  std::mt19937 rng(1);
  std::normal_distribution<double> n(0.0, 0.05);
  std::vector<JointVector> refs;
  for (const JointVector& q : qs)
    refs.push_back(q + JointVector::NullaryExpr([&] { return n(rng); }));
  JointVector q;
  std::size_t k = 0;
  for (auto _ : state) {
    IkRequest req;
    req.T_base_goal = T[k % T.size()];
    req.q_ref = refs[k % refs.size()];
    ++k;
    benchmark::DoNotOptimize(inverseKinematics(model, true, req, q));
  }
}

// The same close to the elbow or wrist singularity (joint 3 or 5 within 2 mrad of it), where
// refinement may cross to a neighbouring root and the search does more.
void BM_IkSingleCompensatedNearSingular(benchmark::State& state) {
  RobotModel model = vireR5();
  model.dh_comp = calibrationCompensation();
  const DHTable dh = compensated(model);
  std::mt19937 rng(1);
  std::normal_distribution<double> n(0.0, 0.05);
  std::uniform_real_distribution<double> small(-2e-3, 2e-3);
  std::vector<IkRequest> reqs;
  for (std::size_t k = 0; k < 2000; ++k) {
    JointVector q = samples()[k];
    q[k % 2 == 0 ? 2 : 4] = small(rng);
    IkRequest req;
    req.T_base_goal = forwardFlange(dh, q);
    req.q_ref = q + JointVector::NullaryExpr([&] { return n(rng); });
    reqs.push_back(req);
  }
  JointVector q;
  std::size_t k = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(inverseKinematics(model, true, reqs[k++ % reqs.size()], q));
}

// How often the single solution on the compensated arm is farther from the reference than the
// nearest of all solutions (by more than 1e-6 rad), and by how much at worst: 12 000 poses,
// random and with joint 3, joint 5 or both within 2 mrad of their singularity, references 0.05,
// 0.3 and 1 rad about the posture, a quarter asking for a random configuration, tolerance 1e-9.
void BM_IkSingleNearestOfAll(benchmark::State& state) {
  RobotModel model = vireR5();
  model.dh_comp = calibrationCompensation();
  const DHTable dh = compensated(model);
  int farther = 0;
  double worst = 0.0;
  for (auto _ : state) {
    std::mt19937 rng(2026);
    std::uniform_real_distribution<double> u(-1.0, 1.0), small(-2e-3, 2e-3);
    std::uniform_int_distribution<int> any_config(0, 7);
    const auto joints = [&](double range) {
      return JointVector(range * JointVector::NullaryExpr([&] { return u(rng); }));
    };
    farther = 0;
    worst = 0.0;
    for (int kind = 0; kind < 4; ++kind)  // random, elbow, wrist, both singular
      for (const double spread : {0.05, 0.3, 1.0})
        for (int trial = 0; trial < 1000; ++trial) {
          JointVector q = joints(M_PI);
          if (kind == 1 || kind == 3) q[2] = small(rng);
          if (kind == 2 || kind == 3) q[4] = small(rng);
          IkRequest req;
          req.T_base_goal = forwardFlange(dh, q);
          req.q_ref = q + joints(spread);
          req.tol = {1e-9, 1e-9};
          if (trial % 4 == 3) req.config = any_config(rng);
          IkSolutionSet all;
          JointVector single;
          if (inverseKinematicsAll(model, true, req, all) != IkStatus::kOk ||
              inverseKinematics(model, true, req, single) != IkStatus::kOk)
            continue;
          const double excess = (single - req.q_ref).norm() - (all.q[0] - req.q_ref).norm();
          if (excess > 1e-6) {
            ++farther;
            worst = std::max(worst, excess);
          }
        }
  }
  state.counters["farther"] = farther;
  state.counters["worst_rad"] = worst;
}

// KDL's Levenberg-Marquardt from a seed near the answer: one solution, not all of them.
void BM_IkSingle_KDL_LMA(benchmark::State& state) {
  RobotModel model = vireR5();
  model.dh_comp = calibrationCompensation();
  const DHTable dh = compensated(model);
  const KDL::Chain chain = kdlChain(dh);
  KDL::ChainIkSolverPos_LMA ik(chain);
  KDL::ChainFkSolverPos_recursive fk(chain);
  std::mt19937 rng(1);
  std::normal_distribution<double> n(0.0, 0.05);
  std::vector<KDL::Frame> T;
  std::vector<KDL::JntArray> seeds;
  for (const JointVector& q : samples()) {
    KDL::Frame F;
    fk.JntToCart(toKdl(q), F);
    T.push_back(F);
    seeds.push_back(toKdl(q + JointVector::NullaryExpr([&] { return n(rng); })));
  }
  KDL::JntArray out(kMaxDof);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ik.CartToJnt(seeds[k % seeds.size()], T[k % T.size()], out));
    ++k;
  }
}

// Success on the 10000 reachable poses: every returned branch reaches the pose to 1e-9 and the
// joint vector that produced the pose is among them (nominal), or is found (compensated).
void BM_IkSuccessRate(benchmark::State& state) {
  const bool real = state.range(0) != 0;
  RobotModel model = vireR5();
  if (real) model.dh_comp = calibrationCompensation();
  const DHTable dh = kinematicTable(model, real);
  const auto& qs = samples();
  double ok = 0;
  for (auto _ : state) {
    ok = 0;
    for (const JointVector& q : qs) {
      IkRequest req;
      req.T_base_goal = forwardFlange(dh, q);
      req.q_ref = q;
      req.tol = {1e-9, 1e-9};
      IkSolutionSet set;
      if (inverseKinematicsAll(model, real, req, set) != IkStatus::kOk) continue;
      bool all_reach = true, self = false;
      for (int s = 0; s < set.count; ++s) {
        const Vector6d e = poseError(forwardFlange(dh, set.q[s]), req.T_base_goal);
        all_reach &= e.head<3>().norm() <= 1e-9 && e.tail<3>().norm() <= 1e-9;
        self |= (set.q[s] - q).cwiseAbs().maxCoeff() < 1e-7;
      }
      ok += all_reach && self;
    }
  }
  state.counters["success_pct"] = 100.0 * ok / static_cast<double>(qs.size());
  if (ok != static_cast<double>(qs.size())) state.SkipWithError("IK success rate below 100 %");
}

}  // namespace

BENCHMARK(BM_Fk);
BENCHMARK(BM_Fk_KDL);
BENCHMARK(BM_Fk_TrigFloor);
BENCHMARK(BM_Jacobian);
BENCHMARK(BM_Jacobian_KDL);
BENCHMARK(BM_IkAll);
BENCHMARK(BM_IkSingleCompensated);
BENCHMARK(BM_IkSingleCompensatedNearSingular);
BENCHMARK(BM_IkSingleNearestOfAll)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IkSingle_KDL_LMA);
BENCHMARK(BM_IkSuccessRate)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::KdlRatioReporter reporter({{"BM_Fk", "BM_Fk_KDL"},
                                    {"BM_Jacobian", "BM_Jacobian_KDL"},
                                    {"BM_IkSingleCompensated", "BM_IkSingle_KDL_LMA"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
