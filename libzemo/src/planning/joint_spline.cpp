/*
 * Builds a natural cubic spline through the start joints and the given points, then evaluates it
 * by path parameter. The constructor drops negligible points, places knots at normalised
 * cumulative chord lengths and solves once for the second derivatives m_ at the knots. jointAt and
 * rates only read these arrays. With fewer than two knots the length is zero and the spline stays
 * at the start joints.
 */
#include "planning/joint_spline.h"

#include <algorithm>
#include <cmath>

namespace zemo {
namespace planning {

JointSpline::JointSpline(const JointVector& q_start, const std::vector<JointVector>& points) {
  q_.reserve(points.size() + 1);
  s_.reserve(points.size() + 1);
  q_.push_back(q_start);
  s_.push_back(0.0);
  for (const JointVector& p : points) {
    const double chord = (p - q_.back()).norm();
    // Dropping such points keeps every piece's width h above zero, so the divisions below never
    // meet a zero width.
    if ((p - q_.back()).cwiseAbs().maxCoeff() <= kNegligibleMotion) continue;
    q_.push_back(p);
    s_.push_back(s_.back() + chord);
  }
  const std::size_t n = q_.size();
  m_.assign(n, JointVector::Zero());
  if (n < 2) {
    length_ = 0.0;
    return;
  }
  const double total = s_.back();
  for (double& s : s_) s /= total;
  // Division can leave the last knot just off 1; pinning it keeps s = 1 inside the last piece.
  s_.back() = 1.0;
  length_ = 1.0;
  // Natural end conditions: the tridiagonal system for the inner second derivatives (Thomas).
  if (n > 2) {
    PathVector<double> diag(n, 0.0), upper(n, 0.0);
    PathVector<JointVector> rhs(n, JointVector::Zero());
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const double h0 = s_[i] - s_[i - 1], h1 = s_[i + 1] - s_[i];
      diag[i] = 2.0 * (h0 + h1);
      upper[i] = h1;
      rhs[i] = 6.0 * ((q_[i + 1] - q_[i]) / h1 - (q_[i] - q_[i - 1]) / h0);
    }
    // Row i's sub-diagonal equals row i-1's upper entry, the width of the piece between them.
    for (std::size_t i = 2; i + 1 < n; ++i) {
      const double lower = s_[i] - s_[i - 1];
      const double w = lower / diag[i - 1];
      diag[i] -= w * upper[i - 1];
      rhs[i] -= w * rhs[i - 1];
    }
    for (std::size_t i = n - 2; i >= 1; --i) {
      m_[i] = (rhs[i] - upper[i] * m_[i + 1]) / diag[i];
      // The unsigned index would wrap below zero; m_[0] and m_[n-1] stay zero, the natural ends.
      if (i == 1) break;
    }
  }
}

void JointSpline::jointAt(double s, JointSample& out) const {
  if (q_.size() < 2) {
    out = JointSample{};
    out.q = q_.front();
    return;
  }
  if (s >= 1.0) {
    // The end exactly, with the end derivatives.
    s = 1.0;
  }
  s = std::max(0.0, s);
  // Finds k with s_[k] <= s < s_[k+1], and clamps s = 1 into the last piece. With knots {0, 0.4,
  // 1}, s = 0.4 gives k = 1.
  const auto it = std::upper_bound(s_.begin(), s_.end(), s);
  const std::size_t k =
      std::min<std::size_t>(std::max<std::ptrdiff_t>(it - s_.begin(), 1), s_.size() - 1) - 1;
  const double h = s_[k + 1] - s_[k];
  const double a = (s_[k + 1] - s) / h, b = (s - s_[k]) / h;
  const JointVector& q0 = q_[k];
  const JointVector& q1 = q_[k + 1];
  const JointVector& m0 = m_[k];
  const JointVector& m1 = m_[k + 1];
  out.q = a * q0 + b * q1 + ((a * a * a - a) * m0 + (b * b * b - b) * m1) * (h * h / 6.0);
  out.dq = (q1 - q0) / h + ((1.0 - 3.0 * a * a) * m0 + (3.0 * b * b - 1.0) * m1) * (h / 6.0);
  out.ddq = a * m0 + b * m1;
  if (s >= 1.0) out.q = q_.back();
}

PathRates JointSpline::rates() const {
  PathRates r;
  for (std::size_t k = 0; k + 1 < q_.size(); ++k) {
    const double h = s_[k + 1] - s_[k];
    const JointVector jerk = (m_[k + 1] - m_[k]) / h;
    r.joint_jerk = r.joint_jerk.cwiseMax(jerk.cwiseAbs());
    r.joint_curvature = r.joint_curvature.cwiseMax(m_[k].cwiseAbs()).cwiseMax(m_[k + 1].cwiseAbs());
    // dq/ds is quadratic on the piece: its extremes lie at the ends or where ddq = 0.
    JointSample js;
    for (double s : {s_[k], s_[k + 1]}) {
      jointAt(s, js);
      r.joint = r.joint.cwiseMax(js.dq.cwiseAbs());
    }
    for (int i = 0; i < kMaxDof; ++i) {
      const double d0 = m_[k][i], d1 = m_[k + 1][i];
      // Where ddq keeps its sign, dq is monotonic and the ends bound it; otherwise f is the zero
      // of the linear ddq, e.g. d0 = 2, d1 = -1 gives f = 2/3.
      if ((d0 < 0.0) == (d1 < 0.0) || d0 == d1) continue;
      const double f = d0 / (d0 - d1);
      jointAt(s_[k] + f * h, js);
      r.joint[i] = std::max(r.joint[i], std::abs(js.dq[i]));
    }
  }
  return r;
}

}  // namespace planning
}  // namespace zemo
