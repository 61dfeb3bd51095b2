#include "collision/hull_distance.h"

#include <cmath>
#include <limits>

namespace zemo {
namespace collision {

namespace {

// The iteration stops once the support point no longer brings the segment's squared length down
// by more than this share; the lower bound is then within half of it of the length.
constexpr double kRelativeGap = 1e-12;
// A polytope pair converges in a few dozen steps; the cap only guards against rounding cycles.
constexpr int kMaxIterations = 128;

struct Vertex {
  Eigen::Vector3d w;  // point of a minus point of b
  int ia, ib;
};

struct Simplex {
  std::array<Vertex, 4> v;
  std::array<double, 4> weight{};
  int n = 0;
};

int support(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& direction) {
  int best = 0;
  double top = points[0].dot(direction);
  for (int i = 1; i < static_cast<int>(points.size()); ++i) {
    const double s = points[i].dot(direction);
    if (s > top) top = s, best = i;
  }
  return best;
}

// Barycentric weights of the origin's projection onto the affine hull of the listed vertices;
// false when those vertices are too close to degenerate for it.
bool projectOrigin(const Simplex& s, const int* idx, int k, double* weight) {
  const Eigen::Vector3d& p0 = s.v[idx[0]].w;
  if (k == 1) {
    weight[0] = 1.0;
    return true;
  }
  Eigen::Vector3d e[3];
  for (int j = 1; j < k; ++j) e[j - 1] = s.v[idx[j]].w - p0;
  double mu[3] = {0.0, 0.0, 0.0};
  if (k == 2) {
    const double g = e[0].squaredNorm();
    if (!(g > 0.0)) return false;
    mu[0] = -e[0].dot(p0) / g;
  } else if (k == 3) {
    const double g00 = e[0].squaredNorm(), g11 = e[1].squaredNorm(), g01 = e[0].dot(e[1]);
    const double det = g00 * g11 - g01 * g01;
    if (!(det > 1e-12 * g00 * g11)) return false;
    const double r0 = -e[0].dot(p0), r1 = -e[1].dot(p0);
    mu[0] = (r0 * g11 - r1 * g01) / det;
    mu[1] = (g00 * r1 - g01 * r0) / det;
  } else {
    Eigen::Matrix3d E;
    E << e[0], e[1], e[2];
    const double det = E.determinant();
    if (!(std::abs(det) > 1e-9 * e[0].norm() * e[1].norm() * e[2].norm())) return false;
    const Eigen::Vector3d m = E.inverse() * -p0;
    mu[0] = m[0], mu[1] = m[1], mu[2] = m[2];
  }
  weight[0] = 1.0;
  for (int j = 1; j < k; ++j) {
    weight[j] = mu[j - 1];
    weight[0] -= mu[j - 1];
  }
  return true;
}

// Reduces s to the vertices of the face nearest the origin and sets v to that nearest point; the
// face is the one whose projection of the origin falls inside it and lies nearest. False when the
// origin lies inside the tetrahedron.
bool nearestFace(Simplex& s, Eigen::Vector3d& v) {
  double best = std::numeric_limits<double>::infinity();
  int best_idx[4] = {0, 0, 0, 0}, best_k = 0;
  double best_weight[4] = {0.0, 0.0, 0.0, 0.0};
  for (int mask = 1; mask < (1 << s.n); ++mask) {
    int idx[4] = {0, 0, 0, 0}, k = 0;
    for (int i = 0; i < s.n; ++i)
      if (mask & (1 << i)) idx[k++] = i;
    double weight[4] = {0.0, 0.0, 0.0, 0.0};
    if (!projectOrigin(s, idx, k, weight)) continue;
    bool inside = true;
    for (int j = 0; j < k; ++j) inside = inside && weight[j] > 0.0;
    if (!inside) continue;
    if (k == 4) return false;
    Eigen::Vector3d x = Eigen::Vector3d::Zero();
    for (int j = 0; j < k; ++j) x += weight[j] * s.v[idx[j]].w;
    const double d = x.squaredNorm();
    if (d < best) {
      best = d;
      best_k = k;
      v = x;
      for (int j = 0; j < k; ++j) best_idx[j] = idx[j], best_weight[j] = weight[j];
    }
  }
  Simplex reduced;
  for (int j = 0; j < best_k; ++j) {
    reduced.v[j] = s.v[best_idx[j]];
    reduced.weight[j] = best_weight[j];
  }
  reduced.n = best_k;
  s = reduced;
  return true;
}

HullDistance finished(HullDistance& out, const Simplex& s, const Eigen::Vector3d& v) {
  out.upper = v.norm();
  for (int i = 0; i < s.n; ++i) {
    out.witness_a[i] = s.v[i].ia;
    out.witness_b[i] = s.v[i].ib;
  }
  out.witnesses = s.n;
  return out;
}

}  // namespace

HullDistance hullDistance(const std::vector<Eigen::Vector3d>& a, const Eigen::Vector3d& inner_a,
                          const Eigen::Isometry3d& T_a, const std::vector<Eigen::Vector3d>& b,
                          const Eigen::Vector3d& inner_b, const Eigen::Isometry3d& T_b) {
  const Eigen::Matrix3d Ra_t = T_a.linear().transpose(), Rb_t = T_b.linear().transpose();
  auto place = [&](int ia, int ib) { return Vertex{T_a * a[ia] - T_b * b[ib], ia, ib}; };
  HullDistance out;
  Simplex s;
  const Eigen::Vector3d start = T_a * inner_a - T_b * inner_b;
  s.v[0] = place(support(a, Ra_t * -start), support(b, Rb_t * start));
  s.weight[0] = 1.0;
  s.n = 1;
  Eigen::Vector3d v = s.v[0].w;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    const double vv = v.squaredNorm();
    if (!(vv > 0.0)) break;
    const Vertex w = place(support(a, Ra_t * -v), support(b, Rb_t * v));
    const double vw = v.dot(w.w);
    // Every support point bounds the distance from below along v.
    out.lower = std::max(out.lower, vw / std::sqrt(vv));
    bool seen = false;
    for (int i = 0; i < s.n; ++i) seen = seen || (s.v[i].ia == w.ia && s.v[i].ib == w.ib);
    if (seen || vv - vw <= kRelativeGap * vv) return finished(out, s, v);
    const Simplex previous = s;
    const Eigen::Vector3d previous_v = v;
    s.v[s.n++] = w;
    if (!nearestFace(s, v)) break;
    // Nearly coplanar points (a flat face rounded to single precision) can leave the new point
    // no nearer within rounding: the last simplex then is the answer.
    if (!(v.squaredNorm() < vv)) return finished(out, previous, previous_v);
  }
  out.overlap = true;
  out.lower = 0.0;
  return out;
}

}  // namespace collision
}  // namespace zemo
