#include "test/frame_audit.h"

#include <array>
#include <cmath>
#include <sstream>

namespace ZEMO {
namespace audit {

using interface::Array3d;
using interface::RLPose;
using interface::RLTwist;
using interface::RLWrench;

namespace {

// Absolute, on values of order one: a few products of sines and cosines in double precision
// agree to about 1e-15; the tests' 1e-4 lets a wrong sign of a small term pass.
constexpr double kFrames = 1e-9;

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

Vector rotate(const Matrix& R, const Vector& v) {
  Vector out{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) out[i] += R[i][k] * v[k];
  return out;
}

Matrix transposed(const Matrix& R) {
  Matrix out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = R[j][i];
  return out;
}

Matrix rpy(double rx, double ry, double rz) {
  return rotationOf(RLPose{0, 0, 0, rx, ry, rz});
}

// The rotation by |w| about w / |w|.
Matrix exp(const Vector& w) {
  const double angle = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  if (angle == 0.0) return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  return rotationAbout({w[0] / angle, w[1] / angle, w[2] / angle}, angle);
}

// Position, then the rotation matrix by rows.
std::array<double, 12> flat(const Vector& p, const Matrix& R) {
  std::array<double, 12> out{};
  for (int i = 0; i < 3; ++i) out[i] = p[i];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[3 + 3 * i + j] = R[i][j];
  return out;
}

std::array<double, 12> flat(const RLPose& pose) {
  return flat({pose[0], pose[1], pose[2]}, rotationOf(pose));
}

Vector position(const RLPose& pose) {
  return {pose[0], pose[1], pose[2]};
}

}  // namespace

void FrameAudit::compare(const char* operation, const double* reference, const double* result,
                         std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const double off = std::fabs(result[i] - reference[i]);
    if (off <= kFrames) continue;  // a NaN is never within
    std::ostringstream m;
    m.precision(12);
    m << operation << ": value " << i + 1 << " is " << result[i] << ", the closed form gives "
      << reference[i] << " (tolerance " << kFrames << ")";
    findings_.add(operation, m.str());
    return;
  }
}

// Only the roll-pitch-yaw to matrix direction has one answer; the others follow from it.
void FrameAudit::kdTransformOrientation(int ret, const interface::OriDescription& from,
                                        const interface::OriDescription& to, const double* in,
                                        const double* out) {
  if (ret < 0 || !in || !out || from != interface::RPY || to != interface::ROTATION) return;
  const Matrix R = rpy(in[0], in[1], in[2]);
  compare("kdTransformOrientation (roll-pitch-yaw to matrix)", &R[0][0], out, 9);
}

void FrameAudit::kdChangeReferenceFrame(const RLPose& result, const RLPose& F_b_a,
                                        const RLPose& F_c_b) {
  const Matrix Rcb = rotationOf(F_c_b);
  Vector p = rotate(Rcb, position(F_b_a));
  for (int i = 0; i < 3; ++i) p[i] += F_c_b[i];
  const auto reference = flat(p, product(Rcb, rotationOf(F_b_a)));
  const auto got = flat(result);
  compare("kdChangeReferenceFrame (position, then rotation matrix by rows)", reference.data(),
          got.data(), 12);
}

void FrameAudit::kdInverseFrame(const RLPose& result, const RLPose& F_b_a) {
  const Matrix Rt = transposed(rotationOf(F_b_a));
  Vector p = rotate(Rt, position(F_b_a));
  for (double& x : p) x = -x;
  const auto reference = flat(p, Rt);
  const auto got = flat(result);
  compare("kdInverseFrame (position, then rotation matrix by rows)", reference.data(), got.data(),
          12);
}

void FrameAudit::kdChangeWrenchBase(const RLWrench& result, const RLWrench& ft_in_a,
                                    const RLPose& F_b_a) {
  const Matrix R = rotationOf(F_b_a);
  const Vector f = rotate(R, Vector{ft_in_a[0], ft_in_a[1], ft_in_a[2]}),
               m = rotate(R, Vector{ft_in_a[3], ft_in_a[4], ft_in_a[5]});
  const double reference[6] = {f[0], f[1], f[2], m[0], m[1], m[2]};
  compare("kdChangeWrenchBase", reference, result.data(), 6);
}

void FrameAudit::kdChangeVectorBase(const Array3d& result, const Array3d& V_in_a,
                                    const RLPose& F_b_a) {
  const Vector v = rotate(rotationOf(F_b_a), Vector{V_in_a[0], V_in_a[1], V_in_a[2]});
  compare("kdChangeVectorBase", v.data(), result.data(), 3);
}

void FrameAudit::kdChangeWrenchFrame(const RLWrench& result, const RLWrench& ft_in_a,
                                     const RLPose& F_b_a) {
  const Matrix R = rotationOf(F_b_a);
  const Vector f = rotate(R, Vector{ft_in_a[0], ft_in_a[1], ft_in_a[2]});
  Vector m = rotate(R, Vector{ft_in_a[3], ft_in_a[4], ft_in_a[5]});
  const Vector pf = cross(position(F_b_a), f);
  for (int i = 0; i < 3; ++i) m[i] += pf[i];
  const double reference[6] = {f[0], f[1], f[2], m[0], m[1], m[2]};
  compare("kdChangeWrenchFrame", reference, result.data(), 6);
}

void FrameAudit::kdAddDeltaPose(const RLPose& result, const RLPose& F_w_a, const RLTwist& da_w) {
  const Vector p = {F_w_a[0] + da_w[0], F_w_a[1] + da_w[1], F_w_a[2] + da_w[2]};
  const auto reference = flat(p, product(exp({da_w[3], da_w[4], da_w[5]}), rotationOf(F_w_a)));
  const auto got = flat(result);
  compare("kdAddDeltaPose (position, then rotation matrix by rows)", reference.data(), got.data(),
          12);
}

void FrameAudit::kdAddDeltaOri(const Array3d& result, const Array3d& R_w_a, const Array3d& ra_w,
                               double dt) {
  const Matrix reference =
      product(exp({ra_w[0] * dt, ra_w[1] * dt, ra_w[2] * dt}), rpy(R_w_a[0], R_w_a[1], R_w_a[2]));
  const Matrix got = rpy(result[0], result[1], result[2]);
  compare("kdAddDeltaOri (rotation matrix by rows)", &reference[0][0], &got[0][0], 9);
}

}  // namespace audit
}  // namespace ZEMO
