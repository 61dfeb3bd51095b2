// Two 3-vectors side by side, one in each SSE2 lane: the dynamics recursions push pairs of vectors
// (two columns of the mass matrix, a velocity and an acceleration, two links' bodies) through the
// same arithmetic at once, at the cost of one instruction per pair.
#pragma once

#include <Eigen/Core>

namespace zemo {

using Lanes = double __attribute__((vector_size(16)));

struct VectorPair {
  Lanes x_, y_, z_;

  VectorPair() = default;
  VectorPair(Lanes x, Lanes y, Lanes z) : x_(x), y_(y), z_(z) {}
  // u in lane 0, v in lane 1.
  VectorPair(const Eigen::Vector3d& u, const Eigen::Vector3d& v)
      : x_{u.x(), v.x()}, y_{u.y(), v.y()}, z_{u.z(), v.z()} {}
  // v in both lanes.
  explicit VectorPair(const Eigen::Vector3d& v)
      : x_{v.x(), v.x()}, y_{v.y(), v.y()}, z_{v.z(), v.z()} {}

  Lanes x() const { return x_; }
  Lanes y() const { return y_; }
  Lanes z() const { return z_; }
  Eigen::Vector3d lane(int k) const { return {x_[k], y_[k], z_[k]}; }

  VectorPair& operator+=(const VectorPair& o) {
    x_ += o.x_, y_ += o.y_, z_ += o.z_;
    return *this;
  }
};

// Lane k of u and lane k of v side by side.
inline VectorPair zip(const VectorPair& u, const VectorPair& v, int k) {
  return {Lanes{u.x()[k], v.x()[k]}, Lanes{u.y()[k], v.y()[k]}, Lanes{u.z()[k], v.z()[k]}};
}

inline VectorPair operator+(const VectorPair& a, const VectorPair& b) {
  return {a.x() + b.x(), a.y() + b.y(), a.z() + b.z()};
}

inline VectorPair operator*(Lanes s, const VectorPair& v) {
  return {s * v.x(), s * v.y(), s * v.z()};
}

// M v lane by lane, summed in the order of Eigen's fixed-size product (the same roundings).
inline VectorPair operator*(const Eigen::Matrix3d& M, const VectorPair& v) {
  const auto row = [&](int r) { return M(r, 0) * v.x() + M(r, 1) * v.y() + M(r, 2) * v.z(); };
  return {row(0), row(1), M(2, 0) * v.x() + (M(2, 1) * v.y() + M(2, 2) * v.z())};
}

// a x b lane by lane, in the order of Eigen's cross product (the same roundings).
inline VectorPair cross(const VectorPair& a, const VectorPair& b) {
  return {a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(),
          a.x() * b.y() - a.y() * b.x()};
}

}  // namespace zemo
