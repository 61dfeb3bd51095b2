/*
 * Implements the helpers declared in geometry.h. searchPoint and definePlane both start with
 * checkPoints, which requires exactly three finite points. They then reject degenerate layouts by
 * comparing lengths with kGeometryDegenerateRatio times the points' own sizes, so the test does
 * not depend on units. vectorNorm has no error text and returns -1 for bad input.
 */
#include "utility/geometry.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

#include "utility/argument_checks.h"

namespace zemo {
namespace {

int checkPoints(const std::vector<Eigen::Vector3d>& points, std::string& error) {
  if (points.size() != 3)
    return rejectArgument(error, "point count", points.size(), "must be 3",
                          ZEMO::E_DIMENSION_DISMATCH);
  for (std::size_t i = 0; i < points.size(); ++i)
    if (!points[i].allFinite())
      return rejectArgument(error, "point " + std::to_string(i), points[i].transpose(),
                            "is not finite");
  return ZEMO::E_NO_ERROR;
}

}  // namespace

int searchPoint(const std::vector<Eigen::Vector3d>& points, double alpha, Eigen::Vector3d& out,
                std::string& error) {
  int ret = checkPoints(points, error);
  if (ret < 0) return ret;
  // Near 0 or pi, sin(alpha) tends to zero and cot(alpha) grows without bound, so such angles are
  // refused along with those outside the open interval.
  if (!(alpha > 0.0 && alpha < M_PI) || std::sin(alpha) <= kGeometryDegenerateRatio)
    return rejectArgument(error, "alpha", alpha, "must be within (0, pi)");
  const Eigen::Vector3d axis = points[1] - points[0];
  const Eigen::Vector3d w = points[2] - points[0];
  const double length = axis.norm();
  if (length == 0.0) return rejectArgument(error, "points 0 and 1", "equal", "must differ");
  const Eigen::Vector3d u = axis / length;
  // The part of p0 -> p2 perpendicular to the axis; its length h is the distance of p2 from the
  // axis line.
  const Eigen::Vector3d offset = w - w.dot(u) * u;
  const double h = offset.norm();
  // Collinearity is judged relative to the longer of the two spans, not as an absolute length.
  if (h <= kGeometryDegenerateRatio * std::max(length, w.norm()))
    return rejectArgument(error, "points", "collinear", "must span a plane");
  // Example: p0 = (0,0,0), p1 = (1,0,0), p2 = (0,1,0), alpha = pi/4 gives u = (1,0,0), h = 1, out
  // = (2,1,0), which is 45 degrees from u as seen from p1.
  out = points[1] + h * (std::cos(alpha) / std::sin(alpha) * u + offset / h);
  return ZEMO::E_NO_ERROR;
}

double vectorNorm(const double* values, int n) {
  if (n < 0 || (n > 0 && values == nullptr)) return -1.0;
  if (n == 0) return 0.0;
  const Eigen::Map<const Eigen::VectorXd> v(values, n);
  // Infinities pass this check and give an infinite norm; stableNorm rescales so that large finite
  // entries do not overflow.
  if (v.hasNaN()) return -1.0;
  return v.stableNorm();
}

int definePlane(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& direction,
                Eigen::Vector4d& plane, std::string& error) {
  int ret = checkPoints(points, error);
  if (ret < 0) return ret;
  if (!direction.allFinite())
    return rejectArgument(error, "direction point", direction.transpose(), "is not finite");
  const Eigen::Vector3d e1 = points[1] - points[0];
  const Eigen::Vector3d e2 = points[2] - points[0];
  const Eigen::Vector3d normal = e1.cross(e2);
  const double area = normal.norm();
  // area = |e1||e2| sin(angle), so this compares the sine of the angle between the edges with the
  // ratio; area == 0 catches coincident points, where the product is also zero.
  if (area <= kGeometryDegenerateRatio * e1.norm() * e2.norm() || area == 0.0)
    return rejectArgument(error, "points", "collinear", "must span a plane");
  const double d = -normal.dot(points[0]);
  const double scale =
      std::max({points[0].norm(), points[1].norm(), points[2].norm(), e1.norm(), e2.norm()});
  // |d| equals area times the plane's distance from the origin, so this rejects planes that pass
  // within a relative distance of the origin.
  if (std::abs(d) <= kGeometryDegenerateRatio * area * scale)
    return rejectArgument(error, "plane offset d", d, "is zero (plane through the origin)");
  // Example: points (1,0,0), (0,1,0), (0,0,1) give normal (1,1,1) and d = -1, so plane =
  // (-1,-1,-1,1).
  plane << normal / d, 1.0;
  // The origin is on the normal's side; flip when the direction point is strictly on the other.
  if (plane.head<3>().dot(direction) + 1.0 < 0.0) plane = -plane;
  return ZEMO::E_NO_ERROR;
}

}  // namespace zemo
