#include "kinematics/inverse_offset_wrist.h"

#include <algorithm>
#include <cmath>

#include "kinematics/forward.h"
#include "model/atan2.h"
#include "model/dh.h"
#include "model/sincos.h"

namespace zemo {

namespace {

constexpr double kFamilyTol = 1e-9;
constexpr double kDuplicateTol = 1e-9;  // [rad] branches closer than this are one

// An exact branch lies away from the singular postures where two branches meet (the margins on
// the elbow's and wrist's sines and the wrist centre's distance from the shoulder's plane hold
// for both branches of each pair alike): it is new.
void addUnique(const JointVector& q, const JointTrig& trig, bool exact, int config,
               OffsetWristSolutions& out) {
  for (int k = 0; k < out.count && !exact; ++k) {
    int i = 0;
    while (i < kMaxDof && std::abs(wrapAngle(q[i] - out.q[k][i])) < kDuplicateTol) ++i;
    if (i == kMaxDof) return;  // every joint within the tolerance: the same branch
  }
  if (out.count < kOffsetWristBranches) {
    out.trig[out.count] = trig;
    out.exact[out.count] = exact;
    out.config[out.count] = config;
    out.q[out.count++] = q;
  }
}

// The isometry products below are formed entry by entry, each sum in the order of Eigen's
// product (the same roundings), but only the entries the closed form reads. Eigen sums rows 0
// and 1 as a vector lane pair from the left, row 2 from the right.
inline double rowSum(int row, double x0, double x1, double x2) {
  return row < 2 ? (x0 + x1) + x2 : x0 + (x1 + x2);
}

// Rotation and origin of A^-1 B.
void inverseTimes(const Eigen::Isometry3d& A, const Eigen::Isometry3d& B, Eigen::Matrix3d& R,
                  Eigen::Vector3d& p) {
  const auto Ra = A.linear();
  const auto Rb = B.linear();
  const Eigen::Vector3d a = A.translation(), b = B.translation();
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j)
      R(i, j) = rowSum(i, Ra(0, i) * Rb(0, j), Ra(1, i) * Rb(1, j), Ra(2, i) * Rb(2, j));
    const double t = -rowSum(i, Ra(0, i) * a[0], Ra(1, i) * a[1], Ra(2, i) * a[2]);
    p[i] = rowSum(i, Ra(0, i) * b[0], Ra(1, i) * b[1], Ra(2, i) * b[2]) + t;
  }
}

// Rows 0 and 1 of the rotation and origin of A (R_b, p_b).
void timesTopRows(const Eigen::Isometry3d& A, const Eigen::Matrix3d& Rb, const Eigen::Vector3d& pb,
                  Eigen::Matrix<double, 2, 3>& R, Eigen::Vector2d& p) {
  const auto Ra = A.linear();
#pragma GCC unroll 3
  for (int i = 0; i < 2; ++i) {
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j)
      R(i, j) = Ra(i, 0) * Rb(0, j) + Ra(i, 1) * Rb(1, j) + Ra(i, 2) * Rb(2, j);
    p[i] = Ra(i, 0) * pb[0] + Ra(i, 1) * pb[1] + Ra(i, 2) * pb[2] + A.translation()[i];
  }
}

// Of (R_a, p_a) (A B)^-1, rows 0 and 1: the first column of the rotation, and the origin.
void timesInverseOfProduct(const Eigen::Matrix<double, 2, 3>& Ra, const Eigen::Vector2d& pa,
                           const Eigen::Isometry3d& A, const Eigen::Isometry3d& B,
                           Eigen::Vector2d& x_axis, Eigen::Vector2d& p) {
  const auto R1 = A.linear();
  const auto R2 = B.linear();
  Eigen::Matrix3d R;
  Eigen::Vector3d o;
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j)
      R(i, j) = rowSum(i, R1(i, 0) * R2(0, j), R1(i, 1) * R2(1, j), R1(i, 2) * R2(2, j));
    o[i] = rowSum(i, R1(i, 0) * B.translation()[0], R1(i, 1) * B.translation()[1],
                  R1(i, 2) * B.translation()[2]) +
           A.translation()[i];
  }
  Eigen::Vector3d t;
#pragma GCC unroll 3
  for (int k = 0; k < 3; ++k) t[k] = -rowSum(k, R(0, k) * o[0], R(1, k) * o[1], R(2, k) * o[2]);
#pragma GCC unroll 3
  for (int i = 0; i < 2; ++i) {
    x_axis[i] = Ra(i, 0) * R(0, 0) + Ra(i, 1) * R(0, 1) + Ra(i, 2) * R(0, 2);
    p[i] = Ra(i, 0) * t[0] + Ra(i, 1) * t[1] + Ra(i, 2) * t[2] + pa[i];
  }
}

// cos and sin of angle = atan2(y, x), from the direction (x, y) where it has a length.
void directionTrig(double y, double x, double angle, double& c, double& s) {
  const double h = std::sqrt(x * x + y * y);
  if (h > 0.0 && std::isfinite(h)) {
    c = x / h;
    s = y / h;
  } else {
    c = std::cos(angle);
    s = std::sin(angle);
  }
}

}  // namespace

bool isOffsetWristArm(const DHTable& dh) noexcept {
  const TwistTrig& tw = twistTrig(dh);
  return std::abs(tw.c[1]) < kFamilyTol && std::abs(tw.s[2]) < kFamilyTol &&
         std::abs(tw.s[3]) < kFamilyTol && std::abs(tw.c[4]) < kFamilyTol &&
         std::abs(tw.c[5]) < kFamilyTol && std::abs(dh.a[5]) < kFamilyTol &&
         std::abs(dh.a[2]) > kFamilyTol && std::abs(dh.a[3]) > kFamilyTol;
}

bool nearestOffsetWristArm(const DHTable& family, const DHTable& dh, DHTable& out) noexcept {
  DHTable t = dh;
  // All twists, not only those the family fixes: the twist cache then keeps one entry for both.
  t.alpha = family.alpha;
  t.a[5] = family.a[5];
  if (!isOffsetWristArm(t)) return false;
  out = t;
  return true;
}

void solveOffsetWrist(const DHTable& dh, const Eigen::Isometry3d& T_base_flange,
                      const JointVector& q_ref, OffsetWristSolutions& out,
                      bool seeds_only) noexcept {
  out.count = 0;
  out.far_count = 0;
  out.free_shoulder = false;
  const TwistTrig& tw = twistTrig(dh);
  // The constant part of the first link moves into the target.
  Eigen::Matrix3d R_0_6;
  Eigen::Vector3d p_0_6;
  inverseTimes(twistStep(tw, dh, 0), T_base_flange, R_0_6, p_0_6);
  Eigen::Isometry3d T;
  T.linear() = R_0_6;
  T.translation() = p_0_6;

  const double s_a1 = tw.s[1], s_a4 = tw.s[4], s_a5 = tw.s[5];
  const double e2 = tw.c[2] > 0.0 ? 1.0 : -1.0;
  const double e3 = tw.c[3] > 0.0 ? 1.0 : -1.0;
  const double a2 = dh.a[2], a3 = dh.a[3];

  // Offset of the wrist centre along the parallel axes (y of frame 1, which z2 follows):
  // the same for every joint vector.
  const double Y = -s_a1 * (dh.d[1] + e2 * dh.d[2] + e2 * e3 * dh.d[3]);

  const Eigen::Vector3d z6 = T.linear().col(2);
  const Eigen::Vector3d p5 = T.translation() - dh.d[5] * z6;
  const double px = p5.x(), py = p5.y();
  const double r = std::hypot(px, py);

  // Whether the shoulder angle needed no clamping (nor a free joint 1).
  const bool shoulder_exact = std::abs(Y) <= r && r >= kIkShoulderSingular;
  const double shoulder_tol = seeds_only ? kIkSeedReachSlack : kIkShoulderReachTol;
  const double elbow_tol = seeds_only ? kIkSeedReachSlack : kIkElbowReachTol;
  std::array<double, 2> phi1{}, s1, c1;
  int n1 = 0;
  bool phi1_trig = false;  // s1, c1 known
  if (r < kIkShoulderSingular && std::abs(Y) < kIkShoulderSingular) {
    phi1[n1++] = dh.theta[0] + q_ref[0];
    out.free_shoulder = true;
  } else {
    if (r < std::abs(Y) - shoulder_tol) return;
    const double s_beta = std::clamp(Y / r, -1.0, 1.0);
    double beta = std::asin(s_beta);
    if (seeds_only)
      beta = std::clamp(beta, -M_PI / 2 + kIkSeedSingularMargin, M_PI / 2 - kIkSeedSingularMargin);
    const double psi = std::atan2(py, px);
    phi1[n1++] = psi - beta;
    phi1[n1++] = psi - M_PI + beta;
    if (!seeds_only && r > 0.0) {
      // cos and sin of psi -+ beta by the sum formulas (cos beta >= 0 from the factored form,
      // accurate near the shoulder singularity).
      const double c_psi = px / r, s_psi = py / r;
      const double c_beta = std::sqrt((1.0 - s_beta) * (1.0 + s_beta));
      c1 = {c_psi * c_beta + s_psi * s_beta, s_psi * s_beta - c_psi * c_beta};
      s1 = {s_psi * c_beta - c_psi * s_beta, -(s_psi * c_beta + c_psi * s_beta)};
      phi1_trig = true;
    }
  }

  // Joint 4's axis in frame 1, whatever the joint values.
  const Eigen::Vector3d z4_in_1 = e2 * e3 * Eigen::Vector3d(0.0, -s_a1, tw.c[1]);
  const Eigen::Isometry3d C1_inv = twistStep(tw, dh, 1).inverse();
  const double kappa = -s_a4 * s_a5;

  // The angles come in pairs, one per shoulder or per wrist branch: their sines, cosines and
  // atan2 are taken two at a time.
  if (!phi1_trig) sinCos(phi1, s1, c1);
  std::array<Eigen::Matrix3d, 2> R_1_6;
  std::array<Eigen::Vector3d, 2> p_1_6;
  std::array<Eigen::Vector3d, 2> m;
  std::array<double, 2> s5{1.0, 1.0}, c5{1.0, 1.0}, angle5;
  std::array<double, 2> x_wrist{};  // the wrist centre's x in frame 1, for the configuration
  for (int i1 = 0; i1 < n1; ++i1) {
    Eigen::Isometry3d T_0_1;
    dhLink(1.0, 0.0, 0.0, dh.d[0], c1[i1], s1[i1], T_0_1);
    inverseTimes(T_0_1, T, R_1_6[i1], p_1_6[i1]);
    const Eigen::Vector3d z6_in_1 = R_1_6[i1].col(2);
    c5[i1] = kappa * z4_in_1.dot(z6_in_1);
    s5[i1] = z4_in_1.cross(z6_in_1).norm();
    m[i1] = R_1_6[i1].transpose() * z4_in_1;
    x_wrist[i1] = p_1_6[i1].x() - dh.d[5] * R_1_6[i1](0, 2);
  }
  atan2Packed(s5, c5, angle5);
  std::array<double, 2> sin_angle5, cos_angle5;
  for (int i1 = 0; i1 < 2; ++i1)
    directionTrig(s5[i1], c5[i1], angle5[i1], cos_angle5[i1], sin_angle5[i1]);

  for (int i1 = 0; i1 < n1; ++i1) {
    // Both wrist branches take +-angle5 (sin is odd, cos even).
    const std::array<double, 2> phi5{angle5[i1], -angle5[i1]};
    const std::array<double, 2> sin5{sin_angle5[i1], -sin_angle5[i1]};
    const double cos5 = cos_angle5[i1];
    std::array<double, 2> y6, x6, phi6;
    for (int w = 0; w < 2; ++w) {
      const double g = (s_a4 * sin5[w]) > 0.0 ? 1.0 : -1.0;
      y6[w] = -m[i1].y() * g;
      x6[w] = m[i1].x() * g;
    }
    atan2Packed(y6, x6, phi6);
    std::array<double, 2> s6, c6;
    bool free6 = false;
    for (int w = 0; w < 2; ++w) {
      if (std::abs(sin5[w]) < kIkWristSingularSin) {
        phi6[w] = dh.theta[5] + q_ref[5];
        free6 = true;
      }
      directionTrig(y6[w], x6[w], phi6[w], c6[w], s6[w]);
    }
    if (free6) sinCos(phi6, s6, c6);
    // atan2 arguments of both wrist branches: Phi, then psi2, then the elbow.
    std::array<double, 6> ay, ax, angle;
    std::array<double, 2> c3;
    // T_2_4 = T_2_6 T_4_6^-1 in the plane of the parallel axes.
    Eigen::Matrix<double, 2, 3> R_2_6;
    Eigen::Vector2d p_2_6;
    timesTopRows(C1_inv, R_1_6[i1], p_1_6[i1], R_2_6, p_2_6);
    for (int w = 0; w < 2; ++w) {
      Eigen::Isometry3d T_4_5, T_5_6;
      dhLink(tw.c[4], s_a4, dh.a[4], dh.d[4], cos5, sin5[w], T_4_5);
      dhLink(tw.c[5], s_a5, dh.a[5], dh.d[5], c6[w], s6[w], T_5_6);
      Eigen::Vector2d x_4, p_4;
      timesInverseOfProduct(R_2_6, p_2_6, T_4_5, T_5_6, x_4, p_4);
      const double Px = p_4.x(), Py = p_4.y();
      c3[w] = (Px * Px + Py * Py - a2 * a2 - a3 * a3) / (2.0 * a2 * a3);
      const double c3c = std::clamp(c3[w], -1.0, 1.0);
      // Phi, the sum of the parallel joints' angles, is that of frame 4's x axis in frame 2: the
      // twists of joints 3 and 4 turn about x and leave that axis as it is.
      ay[w] = x_4.y();
      ax[w] = x_4.x();
      ay[2 + w] = Py;
      ax[2 + w] = Px;
      ay[4 + w] = std::sqrt(1.0 - c3c * c3c);
      ax[4 + w] = c3c;
    }
    atan2Packed(ay, ax, angle);
    std::array<double, 2> elbow{angle[4], angle[5]};
    if (seeds_only)
      for (double& v : elbow)
        v = std::clamp(v, kIkSeedSingularMargin, M_PI - kIkSeedSingularMargin);
    // Unclamped, the elbow's cos and sin are the direction its atan2 took.
    std::array<double, 2> sin_elbow{ay[4], ay[5]}, cos3{ax[4], ax[5]}, y2, x2, lift;
    if (seeds_only) sinCos(elbow, sin_elbow, cos3);
    for (int w = 0; w < 2; ++w) {
      y2[w] = e2 * a3 * sin_elbow[w];
      x2[w] = a2 + a3 * cos3[w];
    }
    atan2Packed(y2, x2, lift);
    // Joints 2 and 4 of both elbow branches of each wrist branch: [4 w + 2 e] and [4 w + 2 e + 1].
    std::array<double, 8> angle24, s24{}, c24{};
    for (int w = 0; w < 2; ++w) {
      const double Phi = angle[w], psi2 = angle[2 + w];
      // Their cos and sin by the sum formulas from those of Phi, psi2 and the lift, which are
      // the directions their atan2 took, and the elbow's.
      double c_phi = 1.0, s_phi = 0.0, c_psi = 1.0, s_psi = 0.0, c_lift = 1.0, s_lift = 0.0;
      if (!seeds_only) {
        directionTrig(ay[w], ax[w], Phi, c_phi, s_phi);
        directionTrig(ay[2 + w], ax[2 + w], psi2, c_psi, s_psi);
        directionTrig(y2[w], x2[w], lift[w], c_lift, s_lift);
      }
      for (int e = 0; e < 2; ++e) {
        const double phi3 = e == 0 ? elbow[w] : -elbow[w];
        // atan2 is odd in its first argument: the second elbow branch negates the first's.
        const double phi2 = psi2 - (e == 0 ? lift[w] : -lift[w]);
        const int k = 4 * w + 2 * e;
        angle24[k] = phi2;
        angle24[k + 1] = e2 * e3 * (Phi - phi2 - e2 * phi3);
        if (seeds_only) continue;
        const double s_l = e == 0 ? s_lift : -s_lift;
        c24[k] = c_psi * c_lift + s_psi * s_l;
        s24[k] = s_psi * c_lift - c_psi * s_l;
        // Phi - phi2, then less e2 phi3.
        const double c_d = c_phi * c24[k] + s_phi * s24[k];
        const double s_d = s_phi * c24[k] - c_phi * s24[k];
        const double s_3 = e2 * (e == 0 ? sin_elbow[w] : -sin_elbow[w]);
        c24[k + 1] = c_d * cos3[w] + s_d * s_3;
        s24[k + 1] = e2 * e3 * (s_d * cos3[w] - c_d * s_3);
      }
    }
    for (int w = 0; w < 2; ++w) {
      const bool far = std::abs(c3[w]) > 1.0 + elbow_tol;
      if (far && !seeds_only) continue;
      for (int e = 0; e < 2; ++e) {
        const double phi3 = e == 0 ? elbow[w] : -elbow[w];
        const double phi2 = angle24[4 * w + 2 * e], phi4 = angle24[4 * w + 2 * e + 1];
        JointVector q;
        q << phi1[i1] - dh.theta[0], phi2 - dh.theta[1], phi3 - dh.theta[2], phi4 - dh.theta[3],
            phi5[w] - dh.theta[4], phi6[w] - dh.theta[5];
        for (int i = 0; i < kMaxDof; ++i) q[i] = wrapAngle(q[i]);
        const int branch = 4 * i1 + 2 * w + e;
        if (far) {
          out.far_branch[out.far_count] = branch;
          out.far[out.far_count++] = q;
        } else if (seeds_only) {
          out.branch[out.count] = branch;
          out.exact[out.count] = false;
          out.q[out.count++] = q;
        } else {
          const int k = 4 * w + 2 * e;
          const JointTrig trig{
              {c1[i1], c24[k], cos3[w], c24[k + 1], cos5, c6[w]},
              {s1[i1], s24[k], e == 0 ? sin_elbow[w] : -sin_elbow[w], s24[k + 1], sin5[w], s6[w]}};
          const bool exact = shoulder_exact && std::abs(c3[w]) <= 1.0 &&
                             std::abs(x_wrist[i1]) > kIkConfigurationMargin &&
                             std::abs(trig.s[2]) > kIkConfigurationMargin &&
                             std::abs(trig.s[4]) > kIkConfigurationMargin;
          addUnique(q, trig, exact, configurationCode(x_wrist[i1], trig), out);
        }
      }
    }
  }
}

}  // namespace zemo
