#include "planning/path_timing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/double_s.h"

namespace zemo {
namespace planning {

AxisLimits tightest(const AxisLimits& a, const AxisLimits& b) {
  AxisLimits r;
  r.jv = a.jv.cwiseMin(b.jv);
  r.ja = a.ja.cwiseMin(b.ja);
  r.jj = a.jj.cwiseMin(b.jj);
  r.cv = a.cv.cwiseMin(b.cv);
  r.ca = a.ca.cwiseMin(b.ca);
  r.cj = a.cj.cwiseMin(b.cj);
  return r;
}

AxisLimits scaled(const AxisLimits& limits, double vel_ratio, double acc_ratio) {
  AxisLimits r = limits;
  r.jv *= vel_ratio;
  r.cv *= vel_ratio;
  r.ja *= acc_ratio;
  r.ca *= acc_ratio;
  r.jj *= acc_ratio;
  r.cj *= acc_ratio;
  return r;
}

namespace {

void capBy(MotionLimits& m, double rate, double v, double a, double j) {
  if (rate <= kNegligibleMotion) return;
  m.v = std::min(m.v, v / rate);
  m.a = std::min(m.a, a / rate);
  m.j = std::min(m.j, j / rate);
}

}  // namespace

MotionLimits pathLimits(const PathRates& rates, const AxisLimits& limits) {
  const double inf = std::numeric_limits<double>::infinity();
  MotionLimits m{inf, inf, inf};
  for (int i = 0; i < kMaxDof; ++i)
    capBy(m, rates.joint[i], limits.jv[i], limits.ja[i], limits.jj[i]);
  capBy(m, rates.translation, limits.cv[0], limits.ca[0], limits.cj[0]);
  capBy(m, rates.rotation, limits.cv[1], limits.ca[1], limits.cj[1]);
  // On an arc the tool point also accelerates towards the centre: the tangential part gets half
  // of the translation acceleration and jerk, the centripetal terms (C s'^2, 3 C s' s'', C phi
  // s'^3 with C = r phi^2) share the rest.
  if (rates.centripetal > kNegligibleMotion && rates.translation > kNegligibleMotion) {
    const double c = rates.centripetal;
    const double phi = c / rates.translation;
    m.a = std::min(m.a, 0.5 * limits.ca[0] / rates.translation);
    m.j = std::min(m.j, 0.5 * limits.cj[0] / rates.translation);
    m.v = std::min(
        {m.v, std::sqrt(0.5 * limits.ca[0] / c), std::cbrt(0.25 * limits.cj[0] / (c * phi))});
    m.a = std::min(m.a, 0.25 * limits.cj[0] / (3.0 * c * m.v));
  }
  // Curved paths: the velocity of an axis is d1 s', its acceleration d1 s'' + d2 s'^2 and its
  // jerk d1 s''' + 3 d2 s' s'' + d3 s'^3; each term gets an equal share of the axis limit.
  auto capCurved = [&m](double d1, double d2, double d3, double a, double j) {
    if (d2 <= kNegligibleMotion && d3 <= kNegligibleMotion) return;
    if (d1 > kNegligibleMotion) {
      m.a = std::min(m.a, 0.5 * a / d1);
      m.j = std::min(m.j, j / (3.0 * d1));
    }
    if (d2 > kNegligibleMotion) m.v = std::min(m.v, std::sqrt(0.5 * a / d2));
    if (d3 > kNegligibleMotion) m.v = std::min(m.v, std::cbrt(j / (3.0 * d3)));
    if (d2 > kNegligibleMotion && std::isfinite(m.v)) m.a = std::min(m.a, j / (9.0 * d2 * m.v));
  };
  for (int i = 0; i < kMaxDof; ++i)
    capCurved(rates.joint[i], rates.joint_curvature[i], rates.joint_jerk[i], limits.ja[i],
              limits.jj[i]);
  if (rates.translation_jerk > kNegligibleMotion)
    capCurved(rates.translation, rates.centripetal, rates.translation_jerk, limits.ca[0],
              limits.cj[0]);
  capCurved(rates.rotation, rates.rotation_curvature, rates.rotation_jerk, limits.ca[1],
            limits.cj[1]);
  // A segment without any rate does not move; any finite limits will do.
  if (!std::isfinite(m.v)) m.v = 1.0;
  if (!std::isfinite(m.a)) m.a = 1.0;
  if (!std::isfinite(m.j)) m.j = 1.0;
  return m;
}

double ceilToCycle(double t, double cycle) {
  const double n = std::ceil(t / cycle - 1e-9);
  return std::max(0.0, n) * cycle;
}

ProfileResult planPathProfile(double length, const MotionLimits& limits, double requested_duration,
                              double cycle, JerkProfile& out) {
  out = JerkProfile{};
  if (length <= 0.0) return ProfileStatus::Ok;
  JerkProfile fastest;
  if (const ProfileResult r = planDoubleS(length, 0.0, 0.0, limits, fastest); !r) return r;
  const double duration = ceilToCycle(std::max(fastest.totalDuration(), requested_duration), cycle);
  if (duration <= fastest.totalDuration()) {
    out = fastest;
    return ProfileStatus::Ok;
  }
  return planDoubleSInDuration(length, 0.0, 0.0, limits, duration, out);
}

}  // namespace planning
}  // namespace zemo
