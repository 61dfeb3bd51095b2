// Archimedean spiral around a centre point, starting where the tool stands.
//
// The plane holds the centre c, the start point p0 and a second point q; the spiral turns from
// p0 towards q (counter-clockwise about n = (p0 - c) x (q - c)). With e1 the unit vector from c
// to p0, e2 = n x e1, r0 = |p0 - c| and phi running from 0 to `alpha`:
//   p(phi) = c + r(phi) (cos(phi) e1 + sin(phi) e2) + z(phi) n,
//   r(phi) = r0 + stepsize phi / (2 pi),  z(phi) = growthrate phi / (2 pi).
// So `stepsize` is the distance between neighbouring turns (the radius grows by it per turn),
// `alpha` the angle swept and `growthrate` the rise per turn along n (0: a flat spiral). The
// second point gives the plane and the sense of turning only, not an end point.
#pragma once

#include "planning/curve_segment.h"

namespace zemo {
namespace planning {

struct SpiralParameters {
  double stepsize = 0.0;    // [m] per turn, >= 0
  double alpha = 0.0;       // [rad] swept, > 0
  double growthrate = 0.0;  // [m] per turn along the plane normal
};

enum class SpiralStatus { Ok, BadParameters, StartAtCentre, PointsCollinear };

class ArchimedeanSpiral final : public ArcLengthCurve {
 public:
  ArchimedeanSpiral(const Eigen::Isometry3d& T_start, const Eigen::Vector3d& centre,
                    const Eigen::Vector3d& second, const SpiralParameters& parameters,
                    SpiralStatus& status);

  const Eigen::Vector3d& normal() const { return n_; }
  double startRadius() const { return r0_; }

 protected:
  Eigen::Vector3d pointAt(double u) const override;

 private:
  Eigen::Vector3d e1_, e2_, n_;
  double r0_ = 0.0;
  SpiralParameters par_;
};

}  // namespace planning
}  // namespace zemo
