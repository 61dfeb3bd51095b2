#include "calibration/dynamic_identification.h"

#include <cmath>

#include <Eigen/QR>
#include <Eigen/SVD>

#include "dynamics/body_inertia.h"
#include "dynamics/rnea.h"

namespace zemo {
namespace calibration {
namespace {

Eigen::Matrix<double, kBodyParams, 1> bodyValues(const LinkInertial& l) {
  Eigen::Matrix<double, kBodyParams, 1> v;
  v << l.m, l.mc, l.I_o(0, 0), l.I_o(0, 1), l.I_o(0, 2), l.I_o(1, 1), l.I_o(1, 2), l.I_o(2, 2);
  return v;
}

// Prior-anchored least squares: x = x0 + V_r S_r^-1 U_r^T (b - A x0), through a QR of A so that
// the singular values are those of A itself (not of its normal matrix).
void anchoredSolve(const Eigen::MatrixXd& A, const Eigen::VectorXd& b, Eigen::VectorXd& x,
                   IdentificationReport& report) {
  const Eigen::VectorXd r0 = b - A * x;
  const Eigen::HouseholderQR<Eigen::MatrixXd> qr(A);
  const int n = static_cast<int>(A.cols());
  const Eigen::MatrixXd R = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
  const Eigen::VectorXd c = (qr.householderQ().transpose() * r0).head(n);
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(R, Eigen::ComputeFullU | Eigen::ComputeFullV);
  const Eigen::VectorXd& s = svd.singularValues();
  int rank = 0;
  while (rank < n && s(rank) > kIdentifiableRcond * s(0)) ++rank;
  const Eigen::MatrixXd& U = svd.matrixU();
  const Eigen::MatrixXd& V = svd.matrixV();
  Eigen::VectorXd dx = Eigen::VectorXd::Zero(n);
  for (int i = 0; i < rank; ++i) dx += V.col(i) * (U.col(i).dot(c) / s(i));
  x += dx;
  report.rank = rank;
  report.condition = rank > 0 ? s(0) / s(rank - 1) : 0.0;
  report.residual_rms = std::sqrt((b - A * x).squaredNorm() / static_cast<double>(A.rows()));
}

bool checkSamples(const std::vector<JointSample>& samples, int unknowns, int dof,
                  std::string& error) {
  if (static_cast<int>(samples.size()) * dof < unknowns) {
    error = std::to_string(samples.size()) + " samples give fewer torque values than the " +
            std::to_string(unknowns) + " parameters";
    return false;
  }
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const JointSample& s = samples[i];
    if (!s.q.allFinite() || !s.qd.allFinite() || !s.qdd.allFinite() || !s.current.allFinite()) {
      error = "sample " + std::to_string(i) + " holds a value that is not finite";
      return false;
    }
  }
  return true;
}

JointVector measuredTorque(const RobotModel& model, const JointSample& s) {
  JointVector tau = JointVector::Zero();
  for (int j = 0; j < model.dof; ++j) tau[j] = s.current[j] * model.joint_module_constant[j];
  return tau;
}

}  // namespace

bool identifyArmParameters(const RobotModel& model, const std::vector<JointSample>& samples,
                           ArmDynamicParameters& estimate, IdentificationReport& report,
                           std::string& error) {
  const int dof = model.dof;
  if (!checkSamples(samples, kRegressorColumns, dof, error)) return false;
  const int n = static_cast<int>(samples.size());
  Eigen::MatrixXd A(n * dof, kRegressorColumns);
  Eigen::VectorXd b(n * dof);
  // The known part of the torque: rotors, end sensor and tool (the model without link bodies).
  RobotModel known = model;
  known.links = {};
  RegressorRows Y;
  for (int i = 0; i < n; ++i) {
    const JointSample& s = samples[i];
    jointTorqueRegressor(model, s.q, s.qd, s.qdd, Y);
    A.middleRows(i * dof, dof) = Y.topRows(dof);
    const JointVector tau = measuredTorque(model, s) - inverseDynamics(known, s.q, s.qd, s.qdd);
    b.segment(i * dof, dof) = tau.head(dof);
  }
  Eigen::VectorXd x = Eigen::VectorXd::Zero(kRegressorColumns);
  for (int k = 0; k < dof; ++k)
    x.segment<kBodyParams>(kBodyParams * k) = bodyValues(model.links[k]);
  anchoredSolve(A, b, x, report);
  estimate.links = x.head<kLinkParams>();
  estimate.coulomb = x.segment<kMaxDof>(kLinkParams);
  estimate.viscous = x.segment<kMaxDof>(kLinkParams + kMaxDof);
  return true;
}

bool identifyPayload(const RobotModel& model, const std::vector<JointSample>& without_load,
                     const std::vector<JointSample>& with_load,
                     Eigen::Matrix<double, kBodyParams, 1>& payload, IdentificationReport& report,
                     std::string& error) {
  const int dof = model.dof;
  if (without_load.size() != with_load.size()) {
    error = "the runs without and with the payload hold " + std::to_string(without_load.size()) +
            " and " + std::to_string(with_load.size()) + " samples";
    return false;
  }
  if (!checkSamples(without_load, kBodyParams, dof, error) ||
      !checkSamples(with_load, kBodyParams, dof, error))
    return false;
  // The bare arm: its torques at either state come from the model (no tool, no sensor load).
  RobotModel bare = model;
  bare.tool = BodyInertial{};
  const int n = static_cast<int>(with_load.size());
  Eigen::MatrixXd A(n * dof, kBodyParams);
  Eigen::VectorXd b(n * dof);
  Eigen::Matrix<double, kMaxDof, kBodyParams> Y;
  for (int i = 0; i < n; ++i) {
    const JointSample& s0 = without_load[i];
    const JointSample& s1 = with_load[i];
    payloadRegressor(model, s1.q, s1.qd, s1.qdd, Y);
    A.middleRows(i * dof, dof) = Y.topRows(dof);
    JointVector dtau = measuredTorque(model, s1) - measuredTorque(model, s0);
    if (s1.q != s0.q || s1.qd != s0.qd || s1.qdd != s0.qdd)
      dtau -=
          inverseDynamics(bare, s1.q, s1.qd, s1.qdd) - inverseDynamics(bare, s0.q, s0.qd, s0.qdd);
    b.segment(i * dof, dof) = dtau.head(dof);
  }
  Eigen::VectorXd x = bodyValues(toOriginForm(model.tool));
  anchoredSolve(A, b, x, report);
  payload = x;
  return true;
}

}  // namespace calibration
}  // namespace zemo
