/*
 * Generates, checks and optimises Fourier-series excitation trajectories. Each candidate is a
 * coefficient vector laid out per moved joint, a before b. fitCandidate forces rest at t = 0,
 * scales the vector to the largest amplitude the position, velocity and acceleration bounds allow,
 * and shrinks it until the optional pose check passes. optimiseExcitation keeps the fitted
 * candidate with the lowest finite cost from seeded random draws, then perturbs it. Joint offsets,
 * velocities and accelerations are all linear in the coefficients, and both the scaling and the
 * rest conditions rely on that.
 */
#include "calibration/excitation_trajectory.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace zemo {
namespace calibration {
namespace {

// A fixed seed makes the search deterministic: the same spec and callbacks give the same
// coefficients.
constexpr unsigned kSeed = 20240611u;
constexpr int kRandomCandidates = 24;
constexpr int kRefinementSteps = 40;
constexpr int kCostSamplesPerPeriod = 120;
// Share of the largest admissible amplitude used: keeps sampled extremes off the bounds.
constexpr double kAmplitudeMargin = 0.97;
// Amplitude reduction per failed pose check, and how often it is tried.
constexpr double kShrink = 0.8;
// The full-scale amplitude is checked first and then eleven shrunk ones, so the smallest amplitude
// tried is 0.8^11, about 0.086 of the fitted one.
constexpr int kShrinkSteps = 12;

// Rest at the start: a_N and b_N absorb sum a_l = 0 and sum l b_l = 0.
void enforceRestStart(const ExcitationSpec& design, std::vector<double>& para) {
  // qd(0) = sum a_l and qdd(0) = w sum l b_l, so zeroing both starts at rest; e.g. N = 2, b_1 =
  // 0.5 gives b_2 = -0.25. With N = 1 both coefficients become zero and the candidate is rejected
  // later.
  const int N = design.harmonics;
  for (std::size_t j = 0; j < design.axes.size(); ++j) {
    double* a = &para[2 * N * j];
    double* b = a + N;
    double sa = 0.0, sb = 0.0;
    for (int l = 0; l < N - 1; ++l) {
      sa += a[l];
      sb += (l + 1) * b[l];
    }
    a[N - 1] = -sa;
    b[N - 1] = -sb / N;
  }
}

// Deviation from q_init, velocity and acceleration of moved joint j per unit coefficient scale.
void axisValues(const ExcitationSpec& design, const std::vector<double>& para, std::size_t j,
                double t, double& dq, double& v, double& acc) {
  const int N = design.harmonics;
  const double w = 2.0 * M_PI / design.period;
  const double* a = &para[2 * N * j];
  const double* b = a + N;
  dq = v = acc = 0.0;
  for (int l = 1; l <= N; ++l) {
    const double wl = w * l;
    const double s = std::sin(wl * t), c = std::cos(wl * t);
    // dq integrates the velocity series from 0, so it is zero at t = 0 and again after each full
    // period.
    dq += a[l - 1] / wl * s - b[l - 1] / wl * (c - 1.0);
    v += a[l - 1] * c + b[l - 1] * s;
    acc += wl * (b[l - 1] * c - a[l - 1] * s);
  }
}

// Largest factor the coefficients may be multiplied by with every bound held on the samples.
double admissibleScale(const ExcitationSpec& design, const std::vector<double>& para, int samples) {
  double scale = std::numeric_limits<double>::infinity();
  for (int k = 0; k < samples; ++k) {
    const double t = design.period * k / samples;
    for (std::size_t j = 0; j < design.axes.size(); ++j) {
      double dq, v, acc;
      axisValues(design, para, j, t, dq, v, acc);
      const double q0 = design.q_init[design.axes[j]];
      // Scale s turns the offset into s dq, so q0 + s dq <= upper gives s <= (upper - q0) / dq;
      // e.g. upper 1.0, q0 0.5, dq 0.25 allows 2. Bounds are indexed by moved joint, q_init by
      // axis.
      if (dq > 0.0) scale = std::min(scale, (design.upper[j] - q0) / dq);
      if (dq < 0.0) scale = std::min(scale, (design.lower[j] - q0) / dq);
      if (v != 0.0) scale = std::min(scale, design.max_velocity[j] / std::abs(v));
      if (acc != 0.0) scale = std::min(scale, design.max_acceleration[j] / std::abs(acc));
    }
  }
  return scale;
}

int periodSamples(const ExcitationSpec& design) {
  // For example, 10 s at 200 Hz gives 2000 samples; the floor of 1 keeps t = 0 checked.
  return std::max(1, static_cast<int>(std::lround(design.period * design.sample_frequency)));
}

// The pose check on every sample of one period; false at the first pose that fails it.
bool posesAdmissible(const ExcitationSpec& design, const std::vector<double>& para,
                     const PoseCheck& admissible) {
  // An empty check accepts every pose.
  if (!admissible) return true;
  const int samples = periodSamples(design);
  JointVector q, qd, qdd;
  for (int k = 0; k < samples; ++k) {
    evaluateExcitation(design, para, k / design.sample_frequency, q, qd, qdd);
    if (!admissible(q)) return false;
  }
  return true;
}

double evaluateCost(const ExcitationSpec& design, const std::vector<double>& para,
                    const ExcitationCost& cost) {
  std::vector<JointVector> q(kCostSamplesPerPeriod), qd(kCostSamplesPerPeriod),
      qdd(kCostSamplesPerPeriod);
  // The cost uses 120 points per period whatever the sample frequency, which keeps each evaluation
  // cheap.
  for (int k = 0; k < kCostSamplesPerPeriod; ++k)
    evaluateExcitation(design, para, design.period * k / kCostSamplesPerPeriod, q[k], qd[k],
                       qdd[k]);
  return cost(q, qd, qdd);
}

// Scales a candidate to its bounds and then down until the pose check passes; false if it never
// does.
bool fitCandidate(const ExcitationSpec& design, const PoseCheck& admissible,
                  std::vector<double>& para) {
  enforceRestStart(design, para);
  const double scale = admissibleScale(design, para, periodSamples(design));
  // An all-zero candidate gives an infinite scale, and a start on or outside a bound gives one at
  // or below zero; both are rejected.
  if (!std::isfinite(scale) || !(scale > 0.0)) return false;
  // Scaling after enforceRestStart keeps the rest conditions, since they are linear and
  // homogeneous.
  for (double& p : para) p *= kAmplitudeMargin * scale;
  for (int step = 0; step < kShrinkSteps; ++step) {
    if (posesAdmissible(design, para, admissible)) return true;
    // Each bound holds on the whole range from zero to the admissible scale, so shrinking can only
    // affect the pose check.
    for (double& p : para) p *= kShrink;
  }
  return false;
}

}  // namespace

int excitationParameterCount(const ExcitationSpec& design) {
  return 2 * design.harmonics * static_cast<int>(design.axes.size());
}

void evaluateExcitation(const ExcitationSpec& design, const std::vector<double>& para, double t,
                        JointVector& q, JointVector& qd, JointVector& qdd) {
  q = design.q_init;
  qd.setZero();
  qdd.setZero();
  for (std::size_t j = 0; j < design.axes.size(); ++j) {
    double dq, v, acc;
    axisValues(design, para, j, t, dq, v, acc);
    q[design.axes[j]] += dq;
    qd[design.axes[j]] = v;
    qdd[design.axes[j]] = acc;
  }
}

std::vector<std::vector<double>> sampleExcitation(const ExcitationSpec& design, int dof,
                                                  const std::vector<double>& para) {
  // Times k / fs run on across cycles; e.g. 5 cycles of 2000 samples give 10000 rows.
  const int total = design.cycles * periodSamples(design);
  std::vector<std::vector<double>> rows(total, std::vector<double>(3 * dof));
  JointVector q, qd, qdd;
  for (int k = 0; k < total; ++k) {
    evaluateExcitation(design, para, k / design.sample_frequency, q, qd, qdd);
    for (int j = 0; j < dof; ++j) {
      rows[k][j] = q[j];
      rows[k][dof + j] = qd[j];
      rows[k][2 * dof + j] = qdd[j];
    }
  }
  return rows;
}

bool excitationWithinBounds(const ExcitationSpec& design, const std::vector<double>& para,
                            const PoseCheck& admissible, std::string& error) {
  // A relative tolerance: coefficients written with a few digits may touch a bound.
  constexpr double kTolerance = 1e-6;
  // Coefficients are checked as given: no rest condition is imposed and nothing is rescaled.
  const int samples = periodSamples(design);
  for (int k = 0; k < samples; ++k) {
    const double t = k / design.sample_frequency;
    for (std::size_t j = 0; j < design.axes.size(); ++j) {
      double dq, v, acc;
      axisValues(design, para, j, t, dq, v, acc);
      const double q = design.q_init[design.axes[j]] + dq;
      const std::string at =
          " of joint " + std::to_string(design.axes[j] + 1) + " at t = " + std::to_string(t) + " s";
      // Position margin is added in radians, velocity and acceleration use the factor 1 +
      // kTolerance; joints are reported counting from 1.
      if (q > design.upper[j] + kTolerance || q < design.lower[j] - kTolerance) {
        error = "position " + std::to_string(q) + at + " outside [" +
                std::to_string(design.lower[j]) + ", " + std::to_string(design.upper[j]) + "]";
        return false;
      }
      if (std::abs(v) > design.max_velocity[j] * (1 + kTolerance)) {
        error = "velocity " + std::to_string(v) + at + " above " +
                std::to_string(design.max_velocity[j]);
        return false;
      }
      if (std::abs(acc) > design.max_acceleration[j] * (1 + kTolerance)) {
        error = "acceleration " + std::to_string(acc) + at + " above " +
                std::to_string(design.max_acceleration[j]);
        return false;
      }
    }
  }
  if (!posesAdmissible(design, para, admissible)) {
    error = "a pose leaves the Cartesian bounds or collides";
    return false;
  }
  return true;
}

bool optimiseExcitation(const ExcitationSpec& design, const PoseCheck& admissible,
                        const ExcitationCost& cost, ExcitationResult& out, std::string& error) {
  std::mt19937 rng(kSeed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const int n = excitationParameterCount(design);
  std::vector<double> best;
  double best_cost = std::numeric_limits<double>::infinity();
  int tried = 0;
  // Every call counts, so a successful search reports 24 + 40 = 64 candidates; only a finite cost
  // strictly below the best replaces it.
  auto consider = [&](std::vector<double> para) {
    ++tried;
    if (!fitCandidate(design, admissible, para)) return;
    const double c = evaluateCost(design, para, cost);
    if (std::isfinite(c) && c < best_cost) {
      best_cost = c;
      best = std::move(para);
    }
  };
  for (int k = 0; k < kRandomCandidates; ++k) {
    std::vector<double> para(n);
    // Higher harmonics drawn smaller: their accelerations grow with the order.
    for (int i = 0; i < n; ++i) para[i] = normal(rng) / (1 + i % design.harmonics);
    consider(std::move(para));
  }
  if (best.empty()) {
    error = "no candidate trajectory passes the Cartesian bounds and the collision check";
    return false;
  }
  for (int step = 0; step < kRefinementSteps; ++step) {
    std::vector<double> para = best;
    double size = 0.0;
    for (double p : para) size = std::max(size, std::abs(p));
    // Noise has standard deviation 0.2 times the largest coefficient magnitude; consider reimposes
    // rest and rescales, so only the shape changes.
    for (double& p : para) p += 0.2 * size * normal(rng);
    consider(std::move(para));
  }
  out.para = best;
  out.cost = best_cost;
  out.candidates = tried;
  return true;
}

}  // namespace calibration
}  // namespace zemo
