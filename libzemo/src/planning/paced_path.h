// A path taken at a pace that follows its own limits. The path parameter sigma in [0, 1] maps to
// the base path's s through a smooth monotone warp whose rate ds/dsigma is proportional to the
// path speed the limits allow at s (eroded and smoothed, so it rises only where the limits stay
// loose for a while). One rest-to-rest profile on sigma at uniform limits then runs the path fast
// where it is easy and slows it only where its limits bind, with the acceleration and jerk of
// the warp counted in the warped path's own rates.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "planning/path_segment.h"
#include "planning/path_timing.h"

namespace zemo {
namespace planning {

class PacedPath final : public Segment {
 public:
  // pace[k]: the highest path speed at the fraction k / (pace.size() - 1) of the base path, at
  // least two values; `samples` is the sampling of the warped path's rates.
  PacedPath(std::shared_ptr<const Segment> base, const PathVector<double>& pace, int samples);
  PacedPath(std::shared_ptr<const Segment> base, const std::vector<double>& pace, int samples)
      : PacedPath(std::move(base), PathVector<double>(pace.begin(), pace.end()), samples) {}
  bool cartesian() const override { return base_->cartesian(); }
  void jointAt(double sigma, JointSample& out) const override;
  void poseAt(double sigma, PoseSample& out) const override;
  PathRates rates() const override;

  // The travelled fraction of the base path, and its first two derivatives, at sigma.
  void warp(double sigma, double& s, double& ds, double& dds) const;

 private:
  // As warp, in the base path's own parameter.
  void baseWarp(double sigma, double& s, double& ds, double& dds) const;
  // The smoothed pace (a uniform cubic B-spline) and its first two derivatives in s.
  void paceAt(double s, double& g, double& dg, double& ddg) const;
  double paceAt(double s) const;
  // Integral of 1 / pace from s_a to s_b (Simpson).
  double inverseBetween(double s_a, double s_b) const;

  std::shared_ptr<const Segment> base_;
  double base_length_ = 0.0;
  PathVector<double> c_;          // B-spline control values, one per sample
  PathVector<double> s_, sigma_;  // table of sigma(s) * total_
  double total_ = 1.0;            // integral of 1 / pace over [0, 1]
  int samples_ = 0;
};

// The highest path speed at each sample under `limits`, from that sample's local rates (first
// orders in joint, translation and rotation; second and third orders where the path curves).
// Infinite where nothing moves.
PathVector<double> paceOf(const PathVector<PathRates>& local, const AxisLimits& limits);

// Rates of a path for its time scaling; false when the path cannot be followed.
using PathRatesOf = FunctionRef<bool(const Segment& path, PathRates& rates)>;

// Makes the path to pace, afresh on each call.
using MakePath = FunctionRef<std::unique_ptr<Segment>()>;

// The fastest under `limits` (rest to rest) of the path as `make` makes it and paced with a few
// smoothing widths from its local rates; `rates` receives its rates. Null when `make` gives no
// path or ratesOf refuses it.
std::unique_ptr<Segment> fastestPace(const MakePath& make, const PathVector<PathRates>& local,
                                     const AxisLimits& limits, int samples,
                                     const PathRatesOf& ratesOf, PathRates& rates);

}  // namespace planning
}  // namespace zemo
