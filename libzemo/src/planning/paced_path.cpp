/*
 * Re-times a path so that it moves slower where the axis limits allow less path speed. PacedPath
 * maps its own parameter sigma in [0,1] onto the base path through a warp whose rate follows a
 * pace, a uniform cubic B-spline over control values. The constructor tabulates the running
 * integral of the inverse pace. warp inverts that table to get the base parameter and its first
 * two derivatives, which jointAt and poseAt apply by the chain rule. fastestPace builds the pace
 * from per-sample path limits, smooths it at two widths and keeps whichever path, warped or not,
 * ends a rest-to-rest double-S motion soonest.
 */
#include "planning/paced_path.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/curve_segment.h"
#include "planning/double_s.h"

namespace zemo {
namespace planning {

namespace {

// The slowest pace kept relative to the fastest: beyond this a uniform pace loses little.
constexpr double kMaxPaceRatio = 25.0;
// A pace that varies less than this gains too little to be worth the warp.
constexpr double kMinPaceRatio = 1.05;
constexpr int kTableRefinement = 4;  // table cells per sample

}  // namespace

PacedPath::PacedPath(std::shared_ptr<const Segment> base, const PathVector<double>& pace,
                     int samples)
    : base_(std::move(base)), c_(pace), samples_(samples) {
  base_length_ = base_->length();
  length_ = base_length_ > 0.0 ? 1.0 : 0.0;
  // Four table cells per control interval: 25 control values give 96 cells and 97 table points.
  const int cells = kTableRefinement * (static_cast<int>(c_.size()) - 1);
  s_.assign(cells + 1, 0.0);
  sigma_.assign(cells + 1, 0.0);
  for (int i = 1; i <= cells; ++i) {
    s_[i] = static_cast<double>(i) / cells;
    // sigma_ is the running integral of 1/pace up to s_, one Simpson panel per cell; it rises as
    // long as the pace stays positive.
    sigma_[i] = sigma_[i - 1] + inverseBetween(s_[i - 1], s_[i]);
  }
  s_.back() = 1.0;
  // warp scales sigma by total_, so sigma 0..1 spans the whole table.
  total_ = sigma_.back();
}

// Uniform cubic B-spline over c_ with the end values repeated beyond either end; dg and ddg are
// per unit s, hence the factors n and n*n.
void PacedPath::paceAt(double s, double& g, double& dg, double& ddg) const {
  const int n = static_cast<int>(c_.size()) - 1;
  const double x = std::clamp(s, 0.0, 1.0) * n;
  // k stays at most n - 1, so s = 1 evaluates the last interval at u = 1.
  const int k = std::min(static_cast<int>(x), n - 1);
  const double u = x - k;
  auto c = [this, n](int i) { return c_[std::clamp(i, 0, n)]; };
  const double a = c(k - 1), b = c(k), d = c(k + 1), e = c(k + 2);
  const double v = 1.0 - u;
  g = (v * v * v * a + (3 * u * u * u - 6 * u * u + 4) * b +
       (-3 * u * u * u + 3 * u * u + 3 * u + 1) * d + u * u * u * e) /
      6.0;
  dg = n *
       (-3 * v * v * a + (9 * u * u - 12 * u) * b + (-9 * u * u + 6 * u + 3) * d + 3 * u * u * e) /
       6.0;
  ddg = n * n * (6 * v * a + (18 * u - 12) * b + (6 - 18 * u) * d + 6 * u * e) / 6.0;
}

double PacedPath::paceAt(double s) const {
  double g, dg, ddg;
  paceAt(s, g, dg, ddg);
  return g;
}

// Simpson's rule for the integral of 1/pace over [s_a, s_b]; the table and warp's Newton steps use
// the same rule, so they agree.
double PacedPath::inverseBetween(double s_a, double s_b) const {
  return (s_b - s_a) / 6.0 *
         (1.0 / paceAt(s_a) + 4.0 / paceAt(0.5 * (s_a + s_b)) + 1.0 / paceAt(s_b));
}

void PacedPath::warp(double sigma, double& s, double& ds, double& dds) const {
  double g, dg, ddg;
  if (sigma <= 0.0 || sigma >= 1.0) {
    // Beyond the ends the warp goes on at its end rate.
    const double end = sigma <= 0.0 ? 0.0 : 1.0;
    // Beyond the ends the warp is linear: sigma = 1.2 gives s = 1 + 0.2 * total_ * g(1) and no
    // curvature.
    paceAt(end, g, dg, ddg);
    ds = total_ * g;
    s = end + (sigma - end) * ds;
    dds = 0.0;
    return;
  }
  const double target = sigma * total_;
  const auto it = std::upper_bound(sigma_.begin(), sigma_.end(), target);
  // The cell whose table range holds target, kept within 0..size-2 so that i + 1 is a valid index.
  const std::size_t i =
      std::min<std::size_t>(std::max<std::ptrdiff_t>(it - sigma_.begin(), 1), sigma_.size() - 1) -
      1;
  const double span = sigma_[i + 1] - sigma_[i];
  s = s_[i] + (span > 0.0 ? (target - sigma_[i]) / span : 0.0) * (s_[i + 1] - s_[i]);
  // Newton steps on the cell's Simpson integral, whose rate in s is 1/pace, so each step is the
  // miss times the pace; each result stays inside the cell.
  for (int iter = 0; iter < 3; ++iter) {
    const double miss = sigma_[i] + inverseBetween(s_[i], s) - target;
    s = std::clamp(s - miss * paceAt(s), s_[i], s_[i + 1]);
  }
  paceAt(s, g, dg, ddg);
  ds = total_ * g;
  // ds/dsigma = total_ g(s), so its derivative is total_ dg ds = total_^2 g dg.
  dds = total_ * total_ * g * dg;
}

void PacedPath::baseWarp(double sigma, double& s, double& ds, double& dds) const {
  warp(sigma, s, ds, dds);
  s *= base_length_;
  ds *= base_length_;
  dds *= base_length_;
}

void PacedPath::jointAt(double sigma, JointSample& out) const {
  double s, a, b;
  baseWarp(sigma, s, a, b);
  JointSample x;
  base_->jointAt(s, x);
  out.q = x.q;
  // Chain rule through s(sigma): first derivative q_s ds, second q_ss ds^2 + q_s dds.
  out.dq = a * x.dq;
  out.ddq = a * a * x.ddq + b * x.dq;
}

void PacedPath::poseAt(double sigma, PoseSample& out) const {
  double s, a, b;
  baseWarp(sigma, s, a, b);
  PoseSample x;
  base_->poseAt(s, x);
  out.p = x.p;
  out.R = x.R;
  out.dp = a * x.dp;
  out.ddp = a * a * x.ddp + b * x.dp;
  out.w = a * x.w;
  out.dw = a * a * x.dw + b * x.w;
}

PathRates PacedPath::rates() const {
  return cartesian() ? sampleToolRates(*this, samples_) : sampleJointPathRates(*this, samples_);
}

PathVector<double> paceOf(const PathVector<PathRates>& local, const AxisLimits& limits) {
  PathVector<double> pace;
  pace.reserve(local.size());
  for (const PathRates& r : local) {
    const bool still = r.joint.maxCoeff() <= kNegligibleMotion &&
                       r.translation <= kNegligibleMotion && r.rotation <= kNegligibleMotion;
    // A sample where nothing moves gets an infinite pace; fastestPace clamps it to the fastest
    // finite one.
    pace.push_back(still ? std::numeric_limits<double>::infinity() : pathLimits(r, limits).v);
  }
  return pace;
}

namespace {

// The pace eroded over twice the radius w, then smoothed by two box passes of radius w, so that
// it stays below the pace the limits allow at each sample; empty when it hardly varies.
PathVector<double> smoothedPace(const PathVector<double>& g, int w) {
  const int n = static_cast<int>(g.size());
  PathVector<double> eroded(n), box(n);
  // Each eroded value is the minimum of g within 2w; the two box passes then average eroded values
  // within 2w of k, each at most g[k], so the result never exceeds the pace at k.
  for (int k = 0; k < n; ++k) {
    eroded[k] = g[k];
    for (int j = std::max(0, k - 2 * w); j <= std::min(n - 1, k + 2 * w); ++j)
      eroded[k] = std::min(eroded[k], g[j]);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 0; k < n; ++k) {
      double sum = 0.0;
      int count = 0;
      for (int j = std::max(0, k - w); j <= std::min(n - 1, k + w); ++j, ++count) sum += eroded[j];
      box[k] = sum / count;
    }
    eroded.swap(box);
  }
  const auto [lo, hi] = std::minmax_element(eroded.begin(), eroded.end());
  // A pace between 1.0 and 1.04 returns empty, so no warp is built for it.
  if (*hi < kMinPaceRatio * *lo) return {};
  return eroded;
}

double restToRest(const Segment& path, const PathRates& rates, const AxisLimits& limits) {
  JerkProfile profile;
  // A failed plan counts as infinitely slow, so that path never wins.
  if (!planDoubleS(path.length(), 0.0, 0.0, pathLimits(rates, limits), profile))
    return std::numeric_limits<double>::infinity();
  return profile.totalDuration();
}

}  // namespace

std::unique_ptr<Segment> fastestPace(const MakePath& make, const PathVector<PathRates>& local,
                                     const AxisLimits& limits, int samples,
                                     const PathRatesOf& ratesOf, PathRates& rates) {
  std::unique_ptr<Segment> base = make();
  // Only here is nullptr returned; later failures fall back to the unwarped base.
  if (!base || !ratesOf(*base, rates)) return nullptr;
  if (base->length() <= 0.0 || local.size() < 2) return base;
  PathVector<double> g = paceOf(local, limits);
  double fastest = 0.0;
  for (double v : g)
    if (std::isfinite(v)) fastest = std::max(fastest, v);
  if (fastest <= 0.0) return base;
  // Caps the slowest pace at 1/25 of the fastest and turns infinite paces into the fastest.
  for (double& v : g) v = std::clamp(v, fastest / kMaxPaceRatio, fastest);
  // Candidates share a second path from make, leaving the first to be returned as it is if no
  // candidate beats it.
  std::shared_ptr<const Segment> shared = sharePath<const Segment>(make());
  std::unique_ptr<Segment> best = std::move(base);
  double best_time = restToRest(*best, rates, limits);
  const int n = static_cast<int>(g.size());
  // A narrow smoothing follows the limits closely, a wide one keeps the warp's own derivatives
  // small; which pays depends on the path.
  for (const int w : {std::max(2, n / 48), std::max(2, n / 16)}) {
    const PathVector<double> pace = smoothedPace(g, w);
    if (pace.empty()) continue;
    auto candidate = std::make_unique<PacedPath>(shared, pace, samples);
    PathRates candidate_rates;
    if (!ratesOf(*candidate, candidate_rates)) continue;
    const double t = restToRest(*candidate, candidate_rates, limits);
    if (t < best_time) {
      best_time = t;
      // rates follows best, so it always holds the returned path's rates.
      best = std::move(candidate);
      rates = candidate_rates;
    }
  }
  return best;
}

}  // namespace planning
}  // namespace zemo
