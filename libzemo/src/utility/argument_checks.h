// The one home of value validation: what makes an argument, a setting or a loaded description
// value acceptable, per kind of value (finite numbers, sizes, inertia, joint limits, rotation
// matrices, covariances, thresholds). Header-only on Eigen and the interface, so every module
// (the description loader included) and every interface adapter uses the same rules. The check*
// functions return an empty text for a valid value, else the reason naming argument and value.
#pragma once

#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>

#include "zemo_utility.h"

namespace zemo {

// True when every value of the container is finite.
template <class Container>
bool allFinite(const Container& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// "v0, v1, ..." for log and error texts.
template <class Container>
std::string listValues(const Container& values) {
  std::string s;
  for (double v : values) s += (s.empty() ? "" : ", ") + std::to_string(v);
  return s;
}

// A number as a stream prints it ("1.25", "1e+300") for log and error texts.
inline std::string text(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

inline bool isPositiveFinite(double v) {
  return v > 0.0 && std::isfinite(v);
}

// The most values of one kind (trajectory points, sample rows, trials) a single call may
// produce or work through: a controller asks for a plan or a recording, never for a stream
// without end, and a call past this cap is refused with the reason instead of allocating or
// running for as long as the numbers say.
constexpr double kMaxValuesPerCall = 1e6;

// The cycle of a controller: 0.1 ms (10 kHz) to 1 s. A shorter one asks for work without bound
// (a one-radian move would be a trillion points at 1e-12 s), a longer one is no control loop.
constexpr double kMinControlCycle = 1e-4;  // [s]
constexpr double kMaxControlCycle = 1.0;   // [s]

// Sets `error` to "<name> = <value> <rule>" and returns `code`.
template <class T>
int rejectArgument(std::string& error, const std::string& name, const T& value, const char* rule,
                   int code = ZEMO::E_ERR_ERROR) {
  std::ostringstream os;
  os << name << " = " << value << " " << rule;
  error = os.str();
  return code;
}

namespace checks {

template <class T>
std::string reason(const std::string& name, const T& value, const char* rule) {
  std::ostringstream os;
  os << name << " = " << value << " " << rule;
  return os.str();
}

// Every value finite (optionally also >= 0).
template <class Container>
std::string finite(const std::string& name, const Container& values, bool non_negative = false) {
  std::size_t i = 0;
  for (double v : values) {
    if (!std::isfinite(v)) return reason(name + "[" + std::to_string(i) + "]", v, "is not finite");
    if (non_negative && v < 0.0)
      return reason(name + "[" + std::to_string(i) + "]", v, "must not be negative");
    ++i;
  }
  return {};
}

// A count of values: exactly `expected`, or within [min, max].
inline std::string size(const std::string& name, long long actual, long long min, long long max) {
  if (actual >= min && actual <= max) return {};
  std::ostringstream rule;
  if (min == max)
    rule << "must be " << min;
  else
    rule << "must be in [" << min << ", " << max << "]";
  return reason(name + " size", actual, rule.str().c_str());
}

// A rigid body about its centre of mass: mass finite and >= 0, the centre finite, the tensor
// finite and symmetric with principal moments >= 0 (round-off of a few ulps accepted). Bodies
// reduced to a line or a point (one or two moments zero) are accepted: recorded payloads and
// identified links are often given that way.
inline std::string inertia(const std::string& name, double mass, const Eigen::Vector3d& centre,
                           const Eigen::Matrix3d& I_c) {
  if (!std::isfinite(mass) || mass < 0.0)
    return reason(name + " mass", mass, "must be finite and >= 0");
  if (!centre.allFinite()) return reason(name + " centre", centre.transpose(), "is not finite");
  if (!I_c.allFinite())
    return reason(name + " inertia", I_c.reshaped().transpose(), "is not finite");
  const double scale = std::max(1.0, I_c.cwiseAbs().maxCoeff());
  const double tol = 1e-9 * scale;
  if ((I_c - I_c.transpose()).cwiseAbs().maxCoeff() > tol)
    return reason(name + " inertia", I_c.reshaped().transpose(), "is not symmetric");
  const Eigen::Vector3d p =
      Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(I_c, Eigen::EigenvaluesOnly).eigenvalues();
  if (p.minCoeff() < -tol)
    return reason(name + " principal moments", p.transpose(), "must not be negative");
  return {};
}

// The same for a body given about a frame origin: mass m, first moment m c and the tensor I_o
// about the origin.
inline std::string inertiaAboutOrigin(const std::string& name, double m, const Eigen::Vector3d& mc,
                                      const Eigen::Matrix3d& I_o) {
  if (!std::isfinite(m) || m < 0.0) return reason(name + " mass", m, "must be finite and >= 0");
  if (!mc.allFinite()) return reason(name + " first moment", mc.transpose(), "is not finite");
  if (m == 0.0 && !mc.isZero())
    return reason(name + " first moment", mc.transpose(), "must be zero without mass");
  const Eigen::Vector3d c = m > 0.0 ? Eigen::Vector3d(mc / m) : Eigen::Vector3d::Zero();
  const Eigen::Matrix3d I_c =
      I_o - m * (c.squaredNorm() * Eigen::Matrix3d::Identity() - c * c.transpose());
  return inertia(name, m, c, I_c);
}

// Joint position limits: finite and lower <= upper for every joint.
template <class Container>
std::string limits(const std::string& name, const Container& lower, const Container& upper) {
  for (std::size_t i = 0; i < lower.size() && i < upper.size(); ++i) {
    const std::string joint = name + " of joint " + std::to_string(i + 1);
    if (!std::isfinite(lower[i]) || !std::isfinite(upper[i]))
      return reason(joint, std::to_string(lower[i]) + ".." + std::to_string(upper[i]),
                    "is not finite");
    if (lower[i] > upper[i])
      return reason(joint, std::to_string(lower[i]) + ".." + std::to_string(upper[i]),
                    "has its lower limit above the upper");
  }
  return {};
}

// A value within [lower, upper] (NaN is not).
inline std::string between(const std::string& name, double v, double lower, double upper) {
  if (v >= lower && v <= upper) return {};
  std::ostringstream rule;
  rule << "must lie in [" << lower << ", " << upper << "]";
  return reason(name, v, rule.str().c_str());
}

// A controller's cycle time [s] within [kMinControlCycle, kMaxControlCycle].
inline std::string controlCycle(const std::string& name, double v) {
  return between(name, v, kMinControlCycle, kMaxControlCycle);
}

// Joint values within a joint range: finite and lower[i] <= q[i] <= upper[i] for every joint.
// A set-point outside the range is one the arm may not reach, so it is refused, never clamped.
template <class Joints, class Bound>
std::string withinRange(const std::string& name, const Joints& q, const Bound& lower,
                        const Bound& upper) {
  for (int i = 0; i < static_cast<int>(q.size()); ++i) {
    if (q[i] >= lower[i] && q[i] <= upper[i]) continue;
    std::ostringstream rule;
    rule << "lies outside the range [" << lower[i] << ", " << upper[i] << "] of joint " << i + 1;
    return reason(name + "[" + std::to_string(i) + "]", q[i], rule.str().c_str());
  }
  return {};
}

// A rotation matrix: finite, orthonormal and right-handed (to 1e-6).
inline std::string rotation(const std::string& name, const Eigen::Matrix3d& R) {
  if (!R.allFinite()) return reason(name, R.reshaped().transpose(), "is not finite");
  if ((R.transpose() * R - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff() > 1e-6 ||
      std::abs(R.determinant() - 1.0) > 1e-6)
    return reason(name, R.reshaped().transpose(), "is not a rotation matrix");
  return {};
}

// A covariance (n x n, row-major): finite, symmetric and positive semi-definite; with
// `definite` also positive definite. A diagonal one may be given as its n variances.
inline std::string covariance(const std::string& name, const Eigen::MatrixXd& C,
                              bool definite = false) {
  if (!C.allFinite()) return reason(name, C.reshaped().transpose(), "is not finite");
  const double tol = 1e-9 * std::max(1.0, C.cwiseAbs().maxCoeff());
  if ((C - C.transpose()).cwiseAbs().maxCoeff() > tol)
    return reason(name, C.reshaped().transpose(), "is not symmetric");
  const double least =
      Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(C, Eigen::EigenvaluesOnly).eigenvalues()(0);
  if (definite ? !(least > 0.0) : least < -tol)
    return reason(name, C.reshaped().transpose(),
                  definite ? "is not positive definite" : "is not positive semi-definite");
  return {};
}

// A bound compared against (a distance or force threshold): any number or +inf; NaN and -inf
// would make every comparison fail and an empty answer look like a result.
inline std::string threshold(const std::string& name, double v) {
  if (std::isnan(v) || v == -INFINITY) return reason(name, v, "must be a number or +inf");
  return {};
}

}  // namespace checks
}  // namespace zemo
