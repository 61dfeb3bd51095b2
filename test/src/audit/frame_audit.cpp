#include "test/frame_audit.h"

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>

namespace ZEMO {
namespace audit {

using interface::Array3d;
using interface::RLInertia;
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

bool finite(const double* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

bool within(const double* a, const double* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!(std::fabs(a[i] - b[i]) <= kFrames)) return false;
  return true;
}

// Orientation forms whose layout the interface fixes; ZYZ and ZYX are the library's own.
const char* formName(int form) {
  switch (form) {
    case interface::ROTATION:
      return "ROTATION";
    case interface::RPY:
      return "RPY";
    case interface::QUATERNION:
      return "QUATERNION";
    case interface::AXIS_ANGLE:
      return "AXIS_ANGLE";
    default:
      return nullptr;
  }
}

std::size_t formLength(int form) {
  return form == interface::ROTATION ? 9 : form == interface::RPY ? 3 : 4;
}

Matrix quaternionRotation(double w, double x, double y, double z) {
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

double norm(const double* v, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += v[i] * v[i];
  return std::sqrt(sum);
}

// The rotation an orientation array stands for, a quaternion and an axis taken at unit length;
// false when the array is no rotation (a zero quaternion or axis, a matrix that is not
// orthonormal with determinant 1).
bool rotationFrom(int form, const double* v, Matrix& R) {
  if (form == interface::ROTATION) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) R[i][j] = v[3 * i + j];
    const Matrix RRt = product(R, transposed(R));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (!(std::fabs(RRt[i][j] - (i == j)) <= kFrames)) return false;
    const Vector normal = cross(R[0], R[1]);  // a reflection has determinant -1
    return normal[0] * R[2][0] + normal[1] * R[2][1] + normal[2] * R[2][2] > 0.0;
  }
  if (form == interface::RPY) {
    R = rpy(v[0], v[1], v[2]);
    return true;
  }
  if (form == interface::QUATERNION) {
    const double n = norm(v, 4);
    if (!(n > kFrames)) return false;
    R = quaternionRotation(v[0] / n, v[1] / n, v[2] / n, v[3] / n);
    return true;
  }
  const double n = norm(v + 1, 3);  // axis-angle: the angle, then the axis
  if (!(n > kFrames)) return false;
  R = rotationAbout({v[1] / n, v[2] / n, v[3] / n}, v[0]);
  return true;
}

// A body by its mass, centre and inertia about the centre, whatever form its record is in.
struct Body {
  double m = 0.0;
  Vector c{};
  Matrix I{};
};

Matrix tensor(const interface::Array6d& v) {  // Ixx, Iyy, Izz, Ixy, Ixz, Iyz
  return {{{v[0], v[3], v[4]}, {v[3], v[1], v[5]}, {v[4], v[5], v[2]}}};
}

// m (|c|^2 E - c c^T): what an inertia about the centre gains about a point at -c from it.
Matrix shift(double m, const Vector& c) {
  const double c2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  Matrix out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = m * ((i == j) * c2 - c[i] * c[j]);
  return out;
}

Matrix plus(const Matrix& a, const Matrix& b, double sign = 1.0) {
  Matrix out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][j] + sign * b[i][j];
  return out;
}

Body centreForm(const RLInertia& in) {
  Body b{in.mass, {in.center[0], in.center[1], in.center[2]}, tensor(in.inertia)};
  if (in.mhi) b.I = plus(b.I, shift(b.m, b.c), -1.0);
  return b;
}

RLInertia record(const Body& b) {
  RLInertia out;
  out.mass = b.m;
  out.center = {b.c[0], b.c[1], b.c[2]};
  out.inertia = {b.I[0][0], b.I[1][1], b.I[2][2], b.I[0][1], b.I[0][2], b.I[1][2]};
  return out;
}

bool finite(const RLInertia& in) {
  return std::isfinite(in.mass) && finite(in.center.data(), 3) && finite(in.inertia.data(), 6);
}

// The same body seen from frame b: centre R c + p, inertia about the centre R I R^T.
Body moved(const Body& body, const RLPose& F_b_a) {
  const Matrix R = rotationOf(F_b_a);
  Body out{body.m, rotate(R, body.c), product(product(R, body.I), transposed(R))};
  for (int i = 0; i < 3; ++i) out.c[i] += F_b_a[i];
  return out;
}

// Two bodies given in one frame as one: the mass-weighted centre, each inertia moved there.
Body combined(const Body& a, const Body& b) {
  Body out;
  out.m = a.m + b.m;
  for (int i = 0; i < 3; ++i) out.c[i] = (a.m * a.c[i] + b.m * b.c[i]) / out.m;
  Vector da{}, db{};
  for (int i = 0; i < 3; ++i) da[i] = a.c[i] - out.c[i], db[i] = b.c[i] - out.c[i];
  out.I = plus(plus(a.I, shift(a.m, da)), plus(b.I, shift(b.m, db)));
  return out;
}

// Probe bodies: inertias about the centre that are physical (positive, triangle inequality).
const Body kBodyA{2.0,
                  {0.1, -0.05, 0.2},
                  {{{0.03, -0.004, 0.001}, {-0.004, 0.025, 0.002}, {0.001, 0.002, 0.02}}}};
const Body kBodyB{3.5,
                  {-0.04, 0.12, 0.05},
                  {{{0.012, 0.002, -0.003}, {0.002, 0.018, 0.001}, {-0.003, 0.001, 0.015}}}};

// The record of a body in origin form.
RLInertia originRecord(const Body& b) {
  RLInertia out = record({b.m, b.c, plus(b.I, shift(b.m, b.c))});
  out.mhi = true;
  return out;
}

}  // namespace

bool FrameAudit::differs(const std::string& key, const std::string& what, const double* reference,
                         const double* result, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const double off = std::fabs(result[i] - reference[i]);
    if (off <= kFrames) continue;  // a NaN is never within
    std::ostringstream m;
    m.precision(12);
    m << what << ": value " << i + 1 << " is " << result[i] << ", the closed form gives "
      << reference[i] << " (tolerance " << kFrames << ")";
    findings_.add(key, m.str());
    return true;
  }
  return false;
}

void FrameAudit::compare(const char* operation, const double* reference, const double* result,
                         std::size_t n) {
  differs(operation, operation, reference, result, n);
}

// One rotation has many sets of angles, so every result is compared by the rotation it stands
// for. A quaternion comes back at unit length with w >= 0 (the test's round trip from a matrix
// must give back the quaternion its parameters name, whatever rotation short of a half turn they
// name), an axis at unit length with the angle in [0, pi].
bool FrameAudit::checkOrientation(const std::string& what, int from, int to, const double* in,
                                  const double* out) {
  Matrix R_in{}, R_out{};
  if (!formName(from) || !formName(to) || !finite(in, formLength(from)) ||
      !rotationFrom(from, in, R_in))
    return false;
  const std::string key =
      std::string("kdTransformOrientation ") + formName(from) + " to " + formName(to);
  const std::string head = key + " " + what + " gives " + listed(out, formLength(to));
  if (to == interface::QUATERNION || to == interface::AXIS_ANGLE) {
    const bool quaternion = to == interface::QUATERNION;
    const double n = quaternion ? norm(out, 4) : norm(out + 1, 3);
    if (!(std::fabs(n - 1.0) <= kFrames)) {
      findings_.add(key, head + (quaternion ? ": not a unit quaternion"
                                            : ": the axis is no unit "
                                              "vector"));
      return true;
    }
    if (quaternion && out[0] < -kFrames) {
      findings_.add(key, head + ": w < 0 where the rotation has a quaternion with w > 0");
      return true;
    }
    if (!quaternion && !(out[0] >= -kFrames && out[0] <= M_PI + kFrames)) {
      findings_.add(key, head + ": the angle lies outside [0, pi]");
      return true;
    }
  }
  if (to == interface::ROTATION) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) R_out[i][j] = out[3 * i + j];
  } else {
    rotationFrom(to, out, R_out);
  }
  return differs(key, head + " (rotation matrix by rows)", &R_in[0][0], &R_out[0][0], 9);
}

void FrameAudit::kdTransformOrientation(int ret, const interface::OriDescription& from,
                                        const interface::OriDescription& to, const double* in,
                                        const double* out, interface::ZEMOIntface& library) {
  if (ret < 0 || !in || !out) return;
  if (formName(from) && formName(to))
    checkOrientation("of " + listed(in, formLength(from)), from, to, in, out);
  if (orientation_probed_) return;
  orientation_probed_ = true;
  // Where the test's rotations, far from a half turn, cannot tell: no rotation, half turns, a
  // quaternion given with w < 0, and the branches of the extraction from a matrix.
  struct Turn {
    const char* name;
    Vector axis;
    double angle;
  };
  const double third = 1.0 / 3.0;
  const Turn turns[] = {
      {"no rotation", {0, 0, 1}, 0.0},
      {"a half turn about x", {1, 0, 0}, M_PI},
      {"a half turn about y", {0, 1, 0}, M_PI},
      {"a half turn about z", {0, 0, 1}, M_PI},
      {"a half turn about (1, 2, 2)/3", {third, 2 * third, 2 * third}, M_PI},
      {"2.5 rad about (1, 2, 2)/3", {third, 2 * third, 2 * third}, 2.5},
      {"2.5 rad about (-1, -2, -2)/3", {-third, -2 * third, -2 * third}, 2.5},
      {"3 rad about (0.6, 0, -0.8)", {0.6, 0.0, -0.8}, 3.0},
      {"pi - 1e-7 rad about (2, -1, 2)/3", {2 * third, -third, 2 * third}, M_PI - 1e-7}};
  const int forms[] = {interface::ROTATION, interface::RPY, interface::QUATERNION,
                       interface::AXIS_ANGLE};
  for (const Turn& turn : turns) {
    const Matrix R = rotationAbout(turn.axis, turn.angle);
    const double c = std::cos(turn.angle / 2), s = std::sin(turn.angle / 2);
    const double quaternion[4] = {c, s * turn.axis[0], s * turn.axis[1], s * turn.axis[2]};
    const double negated[4] = {-c, -s * turn.axis[0], -s * turn.axis[1], -s * turn.axis[2]};
    const double axis_angle[4] = {turn.angle, turn.axis[0], turn.axis[1], turn.axis[2]};
    const std::pair<int, const double*> inputs[] = {{interface::ROTATION, &R[0][0]},
                                                    {interface::QUATERNION, quaternion},
                                                    {interface::QUATERNION, negated},
                                                    {interface::AXIS_ANGLE, axis_angle}};
    for (const auto& [source, in_probe] : inputs)
      for (const int target : forms) {
        if (target == source) continue;
        double out_probe[9] = {};
        const std::string what = std::string("(probe: ") + turn.name + " as " +
                                 listed(in_probe, formLength(source)) + ")";
        const int status = library.kdTransformOrientation(
            static_cast<interface::OriDescription>(source),
            static_cast<interface::OriDescription>(target), in_probe, out_probe);
        if (status >= 0) {
          checkOrientation(what, source, target, in_probe, out_probe);
          continue;
        }
        const std::string key =
            std::string("kdTransformOrientation ") + formName(source) + " to " + formName(target);
        findings_.add(key, key + " " + what + " returns " + std::to_string(status));
      }
  }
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

// The difference of two poses given in frame a: p2 - p1, and the rotation from the first to the
// second, either as seen in a (R2 R1^T) or in the first pose's frame (R1^T R2): "the rotation from
// the first pose to the second" reads both ways.
bool FrameAudit::checkDifferPose(const std::string& what, const RLPose& result,
                                 const RLPose& F_a_b1, const RLPose& F_a_b2) {
  if (!finite(F_a_b1.data(), 6) || !finite(F_a_b2.data(), 6)) return false;
  const Matrix R1 = rotationOf(F_a_b1), R2 = rotationOf(F_a_b2);
  const Vector p = {F_a_b2[0] - F_a_b1[0], F_a_b2[1] - F_a_b1[1], F_a_b2[2] - F_a_b1[2]};
  const auto in_a = flat(p, product(R2, transposed(R1)));
  const auto in_b1 = flat(p, product(transposed(R1), R2));
  const auto got = flat(result);
  if (within(in_b1.data(), got.data(), 12)) return false;
  return differs("kdCalDifferPose",
                 "kdCalDifferPose " + what + " (position, then rotation matrix by rows)",
                 in_a.data(), got.data(), 12);
}

void FrameAudit::kdCalDifferPose(const RLPose& result, const RLPose& F_a_b1, const RLPose& F_a_b2,
                                 interface::ZEMOIntface& library) {
  checkDifferPose("of " + listed(F_a_b1.data(), 6) + " and " + listed(F_a_b2.data(), 6), result,
                  F_a_b1, F_a_b2);
  if (differ_probed_) return;
  differ_probed_ = true;
  // The test's poses share their orientation, so no rotation difference is ever seen there.
  const RLPose F1 = {0.1, 0.2, 0.3, 0.3, -0.4, 0.8}, F2 = {-0.2, 0.5, 0.1, -0.6, 0.2, 1.9};
  checkDifferPose("(probe: " + listed(F1.data(), 6) + " and " + listed(F2.data(), 6) + ")",
                  library.kdCalDifferPose(F1, F2), F1, F2);
}

bool FrameAudit::checkBody(const std::string& key, const std::string& what, const RLInertia& result,
                           const RLInertia& reference) {
  const Body got = centreForm(result), want = centreForm(reference);
  const double a[10] = {got.m,       got.c[0],    got.c[1],    got.c[2],    got.I[0][0],
                        got.I[1][1], got.I[2][2], got.I[0][1], got.I[0][2], got.I[1][2]};
  const double b[10] = {want.m,       want.c[0],    want.c[1],    want.c[2],    want.I[0][0],
                        want.I[1][1], want.I[2][2], want.I[0][1], want.I[0][2], want.I[1][2]};
  return differs(key,
                 key + " " + what +
                     " (mass, centre, inertia about the centre Ixx Iyy Izz Ixy Ixz Iyz, from the "
                     "result's own form)",
                 b, a, 10);
}

void FrameAudit::kdChangeReferenceFrameInertia(const RLInertia& result, const RLInertia& body_a_a,
                                               const RLPose& F_b_a,
                                               interface::ZEMOIntface& library) {
  if (finite(body_a_a) && finite(F_b_a.data(), 6))
    checkBody("kdChangeReferenceFrameInertia", "of the test's body", result,
              record(moved(centreForm(body_a_a), F_b_a)));
  if (moved_body_probed_) return;
  moved_body_probed_ = true;
  // The test moves a body in centre form whose centre lies 4 mm from the origin; a body in
  // origin form, far from it, shows where the result's inertia is taken about.
  const RLPose F = {0.3, -0.2, 0.5, 0.4, -0.7, 1.1};
  const RLInertia origin = originRecord(kBodyA);
  checkBody(
      "kdChangeReferenceFrameInertia",
      "(probe: 2 kg at (0.1, -0.05, 0.2) in origin form, moved by " + listed(F.data(), 6) + ")",
      library.kdChangeReferenceFrameInertia(origin, F), record(moved(kBodyA, F)));
}

void FrameAudit::kdAddInertia(const RLInertia& result, const RLInertia& body_a,
                              const RLInertia& body_b, interface::ZEMOIntface& library) {
  if (finite(body_a) && finite(body_b) && body_a.mass >= 0.0 && body_b.mass >= 0.0 &&
      body_a.mass + body_b.mass > 0.0)
    checkBody("kdAddInertia", "of the test's bodies", result,
              record(combined(centreForm(body_a), centreForm(body_b))));
  if (added_body_probed_) return;
  added_body_probed_ = true;
  // The test adds two equal bodies, whose centres are the common centre: unequal ones show how
  // the centre is weighted and each inertia moved to it.
  const RLInertia want = record(combined(kBodyA, kBodyB));
  checkBody("kdAddInertia", "(probe: 2 kg at (0.1, -0.05, 0.2) and 3.5 kg at (-0.04, 0.12, 0.05))",
            library.kdAddInertia(record(kBodyA), record(kBodyB)), want);
  checkBody("kdAddInertia", "(probe: the same bodies, the second in origin form)",
            library.kdAddInertia(record(kBodyA), originRecord(kBodyB)), want);
}

void FrameAudit::kdInertiaTransform(const RLInertia& result, const RLInertia& body) {
  if (!finite(body)) return;
  if (result.mhi) {
    findings_.add(
        "kdInertiaTransform",
        "kdInertiaTransform returns the origin form (mhi true); the centre form is asked");
    return;
  }
  checkBody("kdInertiaTransform",
            std::string("of a body in ") + (body.mhi ? "origin" : "centre") + " form", result,
            record(centreForm(body)));
}

}  // namespace audit
}  // namespace ZEMO
