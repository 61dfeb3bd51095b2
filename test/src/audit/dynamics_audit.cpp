// Dynamics results against the description's model, and the tool-point wrench of a tool that is
// not at the sensor.
#include <cmath>

#include "test/model_audit.h"

namespace ZEMO {
namespace audit {

using interface::RLJntArray;
using interface::RLWrench;

namespace {

// Relative: the description's Newton-Euler model in double precision and the library's agree to
// about 1e-13 of torques of tens of N m.
constexpr double kDynamics = 1e-9;

enum Row : std::size_t { kTorque = 1, kInertia = 2, kCoriolis = 8, kGravity = 9 };

bool zero(const std::vector<RLWrench>& wrenches) {
  for (const RLWrench& w : wrenches)
    for (double x : w)
      if (x != 0.0) return false;
  return true;
}

}  // namespace

void ModelAudit::kdCalInverseDynamics(int ret, const RLJntArray& q, const RLJntArray& qd,
                                      const RLJntArray& qdd, const std::vector<RLWrench>& ft_ext,
                                      const RLJntArray& torque) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("dynamics", q);
  if (ret < 0 || ref.size() <= kGravity || qd != q || qdd != q || !zero(ft_ext)) return;
  compare("kdCalInverseDynamics", "kdCalInverseDynamics", ref[kTorque].data(), torque.data(), 6,
          kDynamics);
}

// Forward dynamics at the reference state: the accelerations returned must give the torque that
// was asked for through the reference model, tau - tau_ref = M_ref (qdd - qdd_ref), compared in
// torque so the inertia's conditioning does not enter the tolerance.
void ModelAudit::kdCalForwardDynamics(int ret, const RLJntArray& q, const RLJntArray& qd,
                                      const RLJntArray& torque, const std::vector<RLWrench>& ft_ext,
                                      const RLJntArray& qdd) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("dynamics", q);
  if (ret < 0 || ref.size() <= kGravity || qd != q || !zero(ft_ext)) return;
  RLJntArray given{}, reached{};
  for (std::size_t i = 0; i < 6; ++i) {
    given[i] = torque[i] - ref[kTorque][i];
    for (std::size_t j = 0; j < 6; ++j) reached[i] += ref[kInertia + i][j] * (qdd[j] - q[j]);
  }
  compare("kdCalForwardDynamics",
          "kdCalForwardDynamics: M (qdd - qdd_ref) of the returned accelerations against the "
          "torque given minus the reference torque",
          given.data(), reached.data(), 6, kDynamics);
}

void ModelAudit::kdCalInertiaMatrix(int ret, const RLJntArray& q,
                                    const interface::DoubleVecVec& M) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("dynamics", q);
  if (ret < 0 || ref.size() <= kGravity) return;
  for (std::size_t r = 0; r < 6 && r < M.size(); ++r)
    if (M[r].size() == 6)
      compare("kdCalInertiaMatrix", "kdCalInertiaMatrix, row " + std::to_string(r + 1),
              ref[kInertia + r].data(), M[r].data(), 6, kDynamics);
}

void ModelAudit::kdCalCoriolisTorque(int ret, const RLJntArray& q, const RLJntArray& qd,
                                     const RLJntArray& C) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("dynamics", q);
  if (ret < 0 || ref.size() <= kGravity || qd != q) return;
  compare("kdCalCoriolisTorque", "kdCalCoriolisTorque", ref[kCoriolis].data(), C.data(), 6,
          kDynamics);
}

void ModelAudit::kdCalGravityTorque(int ret, const RLJntArray& q, const RLJntArray& G) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("dynamics", q);
  if (ret < 0 || ref.size() <= kGravity) return;
  compare("kdCalGravityTorque", "kdCalGravityTorque", ref[kGravity].data(), G.data(), 6, kDynamics);
}

// With no tool the wrench at the tool point is the reading itself, which a library that passes
// the reading through also returns. A fresh instance with a tool displaced and turned from the
// flange (sensor at the flange, no payload) must move the wrench there: f_t = R^T f,
// m_t = R^T (m - p x f), R and p the tool's pose in the flange.
void ModelAudit::kdCalTcpWrenchFromEndSensor(const RLWrench&, const RLWrench& ft_sensor,
                                             const RLJntArray& q, const RLJntArray& qd,
                                             const RLJntArray& qdd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (probed_wrench_) return;
  ZEMOIntfacePtr fresh = freshInstance();
  if (!fresh) return;
  probed_wrench_ = true;
  const interface::RLPose tool = {0.05, 0.01, 0.03, M_PI / 2, 0.0, 0.0};
  if (fresh->mdlSetToolPose(tool) < 0) return;
  const RLWrench w = fresh->kdCalTcpWrenchFromEndSensor(ft_sensor, q, qd, qdd);
  const auto R = rotationOf(tool);
  const double f[3] = {ft_sensor[0], ft_sensor[1], ft_sensor[2]};
  const double m[3] = {ft_sensor[3] - (tool[1] * f[2] - tool[2] * f[1]),
                       ft_sensor[4] - (tool[2] * f[0] - tool[0] * f[2]),
                       ft_sensor[5] - (tool[0] * f[1] - tool[1] * f[0])};
  RLWrench expected{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) {
      expected[i] += R[k][i] * f[k];
      expected[3 + i] += R[k][i] * m[k];
    }
  compare("kdCalTcpWrenchFromEndSensor",
          "kdCalTcpWrenchFromEndSensor with a tool at (0.05, 0.01, 0.03) m turned 90 deg about x",
          expected.data(), w.data(), 6, kDynamics);
}

}  // namespace audit
}  // namespace ZEMO
