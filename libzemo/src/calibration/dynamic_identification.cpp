/*
 * Estimates the dynamic parameters of an arm, or of the payload it carries, by linear least
 * squares on regressor rows. Each identify function checks its samples, stacks one row block per
 * sample (joint torques from currents, or six-value wrenches) after subtracting what the model
 * already accounts for, and takes the model's values as a prior. It then calls anchoredSolve,
 * which moves the prior only along the directions the data can resolve and fills the report.
 * regressorCondition builds the same matrices from states alone to rate a trajectory beforehand,
 * and accelerationsFromVelocities supplies qdd by finite differences.
 */
#include "calibration/dynamic_identification.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/QR>
#include <Eigen/SVD>

#include "dynamics/body_inertia.h"
#include "dynamics/rnea.h"

namespace zemo {
namespace calibration {
namespace {

// Order: mass, the three entries of mc, then the upper triangle of I_o row by row (xx, xy, xz, yy,
// yz, zz). bodyInFrame reads the vector back in this same order.
Eigen::Matrix<double, kBodyParams, 1> bodyValues(const LinkInertial& l) {
  Eigen::Matrix<double, kBodyParams, 1> v;
  v << l.m, l.mc, l.I_o(0, 0), l.I_o(0, 1), l.I_o(0, 2), l.I_o(1, 1), l.I_o(1, 2), l.I_o(2, 2);
  return v;
}

// Prior-anchored least squares: x = x0 + V_r S_r^-1 U_r^T (b - A x0), through a QR of A so that
// the singular values are those of A itself (not of its normal matrix).
void anchoredSolve(const Eigen::MatrixXd& A, const Eigen::VectorXd& b, Eigen::VectorXd& x,
                   IdentificationReport& report) {
  // The residual of the prior. Only a correction dx is fitted to it, so directions that A cannot
  // see keep their prior values.
  const Eigen::VectorXd r0 = b - A * x;
  const Eigen::HouseholderQR<Eigen::MatrixXd> qr(A);
  const int n = static_cast<int>(A.cols());
  // With A = QR, minimizing |A dx - r0| reduces to |R dx - c|, since the rows of Q^T r0 beyond n
  // add only a constant. This needs A.rows() >= n, which the sample checks guarantee.
  const Eigen::MatrixXd R = qr.matrixQR().topRows(n).triangularView<Eigen::Upper>();
  const Eigen::VectorXd c = (qr.householderQ().transpose() * r0).head(n);
  // The small n×n R has the same singular values as A, so A itself is never decomposed.
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(R, Eigen::ComputeFullU | Eigen::ComputeFullV);
  const Eigen::VectorXd& s = svd.singularValues();
  // JacobiSVD sorts singular values in descending order, so rank counts the leading values above
  // kIdentifiableRcond times the largest. With s = (100, 10, 1e-9) and a ratio of 1e-6, rank is 2.
  // An all-zero A gives rank 0 and leaves x at the prior.
  int rank = 0;
  while (rank < n && s(rank) > kIdentifiableRcond * s(0)) ++rank;
  const Eigen::MatrixXd& U = svd.matrixU();
  const Eigen::MatrixXd& V = svd.matrixV();
  Eigen::VectorXd dx = Eigen::VectorXd::Zero(n);
  // This is a truncated pseudo-inverse: each kept direction adds V_i (U_i·c)/s_i, and the dropped
  // directions add nothing.
  for (int i = 0; i < rank; ++i) dx += V.col(i) * (U.col(i).dot(c) / s(i));
  x += dx;
  report.rank = rank;
  // The condition is the largest singular value over the smallest kept one, and 0 when none is
  // kept.
  report.condition = rank > 0 ? s(0) / s(rank - 1) : 0.0;
  // The RMS is taken over all rows after the update, so for weighted rows it is in weighted units.
  report.residual_rms = std::sqrt((b - A * x).squaredNorm() / static_cast<double>(A.rows()));
}

// Fails when samples × dof rows are fewer than the unknowns, or on the first sample holding a NaN
// or an infinity; error names that sample's index.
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

// Same as checkSamples, counting six rows per sample.
bool checkWrenchSamples(const std::vector<WrenchSample>& samples, int unknowns,
                        std::string& error) {
  if (static_cast<int>(samples.size()) * 6 < unknowns) {
    error = std::to_string(samples.size()) + " samples give fewer wrench values than the " +
            std::to_string(unknowns) + " parameters";
    return false;
  }
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const WrenchSample& s = samples[i];
    if (!s.q.allFinite() || !s.qd.allFinite() || !s.qdd.allFinite() || !s.wrench.allFinite()) {
      error = "sample " + std::to_string(i) + " holds a value that is not finite";
      return false;
    }
  }
  return true;
}

// The end sensor and the tool payload as one body in the flange (known, not identified).
Eigen::Matrix<double, kBodyParams, 1> knownEndBody(const RobotModel& model) {
  LinkInertial end;
  // The sensor and the tool are each added only when isPresent, after conversion by toOriginForm.
  for (const BodyInertial* b : {&model.sensor, &model.tool})
    if (isPresent(*b)) addInertial(end, toOriginForm(*b));
  return bodyValues(end);
}

// Root mean square of the residual rows r(first + stride k), k = 0, 1, ...
double strideRms(const Eigen::VectorXd& r, int first, int stride) {
  double sum = 0.0;
  int n = 0;
  // For 12 rows, first = 1 and stride = 6 visit rows 1 and 7.
  for (int i = first; i < r.size(); i += stride, ++n) sum += r(i) * r(i);
  // Returns 0 when first is beyond the last row.
  return n > 0 ? std::sqrt(sum / n) : 0.0;
}

// Force and moment residual (root mean square) of stacked six-value wrench rows.
void wrenchResiduals(const Eigen::VectorXd& r, double& force, double& moment) {
  double sum[2] = {0.0, 0.0};
  // Rows whose index mod 6 is 0 to 2 are force rows; 3 to 5 are moment rows.
  for (Eigen::Index i = 0; i < r.size(); ++i) sum[i % 6 < 3 ? 0 : 1] += r(i) * r(i);
  // Each half holds r.size()/2 values, so 12 rows give n = 6 per sum. The floor of 1 avoids
  // dividing by zero on an empty residual.
  const double n = std::max<double>(1.0, static_cast<double>(r.size()) / 2.0);
  force = std::sqrt(sum[0] / n);
  moment = std::sqrt(sum[1] / n);
}

// Base wrench rows of all samples, less the known end bodies.
void stackBaseWrench(const RobotModel& model, const std::vector<WrenchSample>& samples,
                     Eigen::MatrixXd& A, Eigen::VectorXd& b) {
  const int n = static_cast<int>(samples.size());
  // Only link columns are used; friction does not load the base.
  A.resize(6 * n, kLinkParams);
  b.resize(6 * n);
  const Eigen::Matrix<double, kBodyParams, 1> known = knownEndBody(model);
  // The known end body rides on the last link, so its wrench is that link's columns times the
  // known values. Removing it leaves the links to explain the remainder.
  const int last = kBodyParams * (model.dof - 1);
  BaseWrenchRows W;
  for (int i = 0; i < n; ++i) {
    const WrenchSample& s = samples[i];
    baseWrenchRegressor(model, s.q, s.qd, s.qdd, W);
    A.middleRows<6>(6 * i) = W;
    b.segment<6>(6 * i) = s.wrench - W.middleCols<kBodyParams>(last) * known;
  }
}

Eigen::VectorXd linkPrior(const RobotModel& model, int size) {
  // Blocks of links beyond dof, and any columns past the links (friction when size is
  // kRegressorColumns), start at zero.
  Eigen::VectorXd x = Eigen::VectorXd::Zero(size);
  for (int k = 0; k < model.dof; ++k)
    x.segment<kBodyParams>(kBodyParams * k) = bodyValues(model.links[k]);
  return x;
}

JointVector measuredTorque(const RobotModel& model, const JointSample& s) {
  JointVector tau = JointVector::Zero();
  // Entries beyond dof stay zero.
  for (int j = 0; j < model.dof; ++j) tau[j] = s.current[j] * model.joint_module_constant[j];
  return tau;
}

// Joint torque rows of all samples, less what the model knows (rotors, end sensor, tool).
void stackJointTorques(const RobotModel& model, const std::vector<JointSample>& samples,
                       Eigen::MatrixXd& A, Eigen::VectorXd& b) {
  const int dof = model.dof;
  const int n = static_cast<int>(samples.size());
  A.resize(n * dof, kRegressorColumns);
  b.resize(n * dof);
  // A copy with the links emptied makes inverseDynamics return the torque of everything except the
  // links. That torque is subtracted so the regressor explains only the identified parameters.
  RobotModel known = model;
  known.links = {};
  RegressorRows Y;
  for (int i = 0; i < n; ++i) {
    const JointSample& s = samples[i];
    jointTorqueRegressor(model, s.q, s.qd, s.qdd, Y);
    // Y has kMaxDof rows; only the first dof rows belong to this arm.
    A.middleRows(i * dof, dof) = Y.topRows(dof);
    const JointVector tau = measuredTorque(model, s) - inverseDynamics(known, s.q, s.qd, s.qdd);
    b.segment(i * dof, dof) = tau.head(dof);
  }
}

}  // namespace

// Maps body parameters from frame S to frame F, where p and R come from T_F_S. Mass stays the
// same, the first moment is rotated and shifted by m p, and the inertia gains the parallel-axis
// terms. Example: m = 2, a zero first moment and inertia, R = identity and p = (1,0,0) give first
// moment (2,0,0) and J = diag(0,2,2).
Eigen::Matrix<double, kBodyParams, 1> bodyInFrame(const Eigen::Matrix<double, kBodyParams, 1>& v,
                                                  const Eigen::Isometry3d& T_F_S) {
  const Eigen::Matrix3d& R = T_F_S.linear();
  const Eigen::Vector3d& p = T_F_S.translation();
  const double m = v(0);
  const Eigen::Vector3d h = R * v.segment<3>(1);
  Eigen::Matrix3d I;
  I << v(4), v(5), v(6), v(5), v(7), v(8), v(6), v(8), v(9);
  const Eigen::Matrix3d E = Eigen::Matrix3d::Identity();
  const Eigen::Matrix3d J = R * I * R.transpose() + m * (p.squaredNorm() * E - p * p.transpose()) +
                            2.0 * p.dot(h) * E - p * h.transpose() - h * p.transpose();
  Eigen::Matrix<double, kBodyParams, 1> out;
  out << m, h + m * p, J(0, 0), J(0, 1), J(0, 2), J(1, 1), J(1, 2), J(2, 2);
  return out;
}

bool identifyArmParameters(const RobotModel& model, const std::vector<JointSample>& samples,
                           ArmDynamicParameters& estimate, IdentificationReport& report,
                           std::string& error) {
  const int dof = model.dof;
  if (!checkSamples(samples, kRegressorColumns, dof, error)) return false;
  Eigen::MatrixXd A;
  Eigen::VectorXd b;
  stackJointTorques(model, samples, A, b);
  Eigen::VectorXd x = linkPrior(model, kRegressorColumns);
  anchoredSolve(A, b, x, report);
  // x is laid out as kLinkParams link values, then kMaxDof Coulomb coefficients, then kMaxDof
  // viscous coefficients.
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
  // Samples are paired by index, so both runs must hold the same number of samples.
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
    // Regressor rows are taken at the loaded state.
    payloadRegressor(model, s1.q, s1.qd, s1.qdd, Y);
    A.middleRows(i * dof, dof) = Y.topRows(dof);
    JointVector dtau = measuredTorque(model, s1) - measuredTorque(model, s0);
    // When the two states match exactly, the arm's own torques cancel and need no model. Otherwise
    // the modelled difference of the bare arm is removed, so only the payload's effect remains.
    if (s1.q != s0.q || s1.qd != s0.qd || s1.qdd != s0.qdd)
      dtau -=
          inverseDynamics(bare, s1.q, s1.qd, s1.qdd) - inverseDynamics(bare, s0.q, s0.qd, s0.qdd);
    b.segment(i * dof, dof) = dtau.head(dof);
  }
  // The prior is the model's current tool.
  Eigen::VectorXd x = bodyValues(toOriginForm(model.tool));
  anchoredSolve(A, b, x, report);
  payload = x;
  return true;
}

bool identifyArmFromBaseWrench(const RobotModel& model, const std::vector<WrenchSample>& samples,
                               Eigen::Matrix<double, kLinkParams, 1>& links,
                               IdentificationReport& report, std::string& error) {
  if (!checkWrenchSamples(samples, kLinkParams, error)) return false;
  Eigen::MatrixXd A;
  Eigen::VectorXd b;
  stackBaseWrench(model, samples, A, b);
  Eigen::VectorXd x = linkPrior(model, kLinkParams);
  anchoredSolve(A, b, x, report);
  const Eigen::VectorXd r = b - A * x;
  // The force RMS goes to force_residual_rms, and the moment RMS replaces the residual_rms that
  // anchoredSolve set.
  wrenchResiduals(r, report.force_residual_rms, report.residual_rms);
  links = x;
  return true;
}

bool identifyArmCombined(const RobotModel& model, const std::vector<JointSample>& joints,
                         const std::vector<Vector6d>& base_wrench, ArmDynamicParameters& estimate,
                         IdentificationReport& report, std::string& error) {
  const int dof = model.dof;
  if (joints.size() != base_wrench.size()) {
    error = std::to_string(joints.size()) + " joint samples but " +
            std::to_string(base_wrench.size()) + " base wrenches";
    return false;
  }
  std::vector<WrenchSample> wrenches(joints.size());
  for (std::size_t i = 0; i < joints.size(); ++i)
    wrenches[i] = {joints[i].q, joints[i].qd, joints[i].qdd, base_wrench[i]};
  if (!checkSamples(joints, kRegressorColumns, dof, error) ||
      !checkWrenchSamples(wrenches, kLinkParams, error))
    return false;
  Eigen::MatrixXd At, Aw;
  Eigen::VectorXd bt, bw;
  stackJointTorques(model, joints, At, bt);
  stackBaseWrench(model, wrenches, Aw, bw);
  const Eigen::VectorXd prior = linkPrior(model, kRegressorColumns);

  // Noise per channel from each measurement's own fit (friction does not load the base).
  IdentificationReport own;
  Eigen::VectorXd xt = prior, xw = prior.head<kLinkParams>();
  // These fits serve only to measure noise; their report is discarded.
  anchoredSolve(At, bt, xt, own);
  anchoredSolve(Aw, bw, xw, own);
  const Eigen::VectorXd rt = bt - At * xt, rw = bw - Aw * xw;
  Eigen::VectorXd sigma(dof + 6);
  // sigma(j) is the residual RMS of joint j over rows j, j+dof, and so on; sigma(dof+c) is the
  // same for wrench component c.
  for (int j = 0; j < dof; ++j) sigma(j) = strideRms(rt, j, dof);
  for (int c = 0; c < 6; ++c) sigma(dof + c) = strideRms(rw, c, 6);
  // A channel fitted exactly would take all the weight: floor at a millionth of the largest.
  const double floor = std::max(1e-6 * sigma.maxCoeff(), 1e-12);
  // Each row is scaled by 1/sigma of its channel, so noise of 0.5 and 2 gives weights 2 and 0.5,
  // evening out the noise across channels.
  const Eigen::VectorXd weight = sigma.cwiseMax(floor).cwiseInverse();

  const Eigen::Index nt = At.rows(), nw = Aw.rows();
  // Zero-filled, so the friction columns of the wrench rows stay zero.
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(nt + nw, kRegressorColumns);
  Eigen::VectorXd b(nt + nw);
  for (Eigen::Index i = 0; i < nt; ++i) {
    A.row(i) = weight(i % dof) * At.row(i);
    b(i) = weight(i % dof) * bt(i);
  }
  for (Eigen::Index i = 0; i < nw; ++i) {
    A.row(nt + i).head<kLinkParams>() = weight(dof + i % 6) * Aw.row(i);
    b(nt + i) = weight(dof + i % 6) * bw(i);
  }
  Eigen::VectorXd x = prior;
  anchoredSolve(A, b, x, report);
  // The reported residual is unweighted and covers torque rows only, replacing the weighted value
  // anchoredSolve wrote.
  report.residual_rms = std::sqrt((bt - At * x).squaredNorm() / static_cast<double>(nt));
  const Eigen::VectorXd r = bw - Aw * x.head<kLinkParams>();
  double moment_rms = 0.0;
  // The moment RMS is computed but not reported.
  wrenchResiduals(r, report.force_residual_rms, moment_rms);
  estimate.links = x.head<kLinkParams>();
  estimate.coulomb = x.segment<kMaxDof>(kLinkParams);
  estimate.viscous = x.segment<kMaxDof>(kLinkParams + kMaxDof);
  return true;
}

bool identifyEndSensorPayload(const RobotModel& model, const std::vector<WrenchSample>& samples,
                              Eigen::Matrix<double, kBodyParams, 1>& payload, Vector6d& offset,
                              IdentificationReport& report, std::string& error) {
  // The unknowns are the body parameters plus a constant six-value sensor offset.
  constexpr int kUnknowns = kBodyParams + 6;
  if (!checkWrenchSamples(samples, kUnknowns, error)) return false;
  const int n = static_cast<int>(samples.size());
  Eigen::MatrixXd A(6 * n, kUnknowns);
  Eigen::VectorXd b(6 * n);
  BodyRegressor K;
  for (int i = 0; i < n; ++i) {
    const WrenchSample& s = samples[i];
    endSensorRegressor(model, s.q, s.qd, s.qdd, K);
    A.block<6, kBodyParams>(6 * i, 0) = K;
    // Identity columns add the same offset to every sample's wrench.
    A.block<6, 6>(6 * i, kBodyParams).setIdentity();
    b.segment<6>(6 * i) = s.wrench;
  }
  // Prior: the model's tool payload moved into the sensor frame, no offset.
  Eigen::VectorXd x = Eigen::VectorXd::Zero(kUnknowns);
  x.head<kBodyParams>() =
      bodyInFrame(bodyValues(toOriginForm(model.tool)), model.T_flange_sensor.inverse());
  anchoredSolve(A, b, x, report);
  const Eigen::VectorXd r = b - A * x;
  // The force RMS goes to force_residual_rms and the moment RMS to residual_rms.
  wrenchResiduals(r, report.force_residual_rms, report.residual_rms);
  // The estimate is solved in the sensor frame and returned in the flange frame.
  payload = bodyInFrame(x.head<kBodyParams>(), model.T_flange_sensor);
  offset = x.tail<6>();
  return true;
}

// Builds the matrix the chosen identification would solve, from states alone, and returns its
// condition over the kept singular values. With no kept value, for example when q is empty, it
// returns infinity. qd and qdd must hold at least q.size() entries.
double regressorCondition(const RobotModel& model, Identified what,
                          const std::vector<JointVector>& q, const std::vector<JointVector>& qd,
                          const std::vector<JointVector>& qdd) {
  const int dof = model.dof;
  const int n = static_cast<int>(q.size());
  const bool joint_rows =
      what != Identified::ArmFromBaseWrench && what != Identified::PayloadFromEndSensor;
  const bool wrench_rows = what == Identified::ArmFromBaseWrench ||
                           what == Identified::ArmFromBoth ||
                           what == Identified::PayloadFromEndSensor;
  int cols = kRegressorColumns;
  if (what == Identified::ArmFromBaseWrench) cols = kLinkParams;
  if (what == Identified::PayloadFromJointTorques) cols = kBodyParams;
  if (what == Identified::PayloadFromEndSensor) cols = kBodyParams + 6;
  // Example: ArmFromBoth on a 6-joint arm gives 6 + 6 = 12 rows per sample.
  const int per_sample = (joint_rows ? dof : 0) + (wrench_rows ? 6 : 0);
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(n) * per_sample, cols);
  RegressorRows Y;
  Eigen::Matrix<double, kMaxDof, kBodyParams> Yp;
  BaseWrenchRows W;
  BodyRegressor K;
  for (int k = 0; k < n; ++k) {
    auto rows = A.middleRows(static_cast<Eigen::Index>(k) * per_sample, per_sample);
    switch (what) {
      case Identified::PayloadFromJointTorques:
        payloadRegressor(model, q[k], qd[k], qdd[k], Yp);
        rows = Yp.topRows(dof);
        break;
      case Identified::PayloadFromEndSensor:
        endSensorRegressor(model, q[k], qd[k], qdd[k], K);
        rows.leftCols<kBodyParams>() = K;
        // The offset columns match identifyEndSensorPayload.
        rows.rightCols<6>().setIdentity();
        break;
      default:
        if (joint_rows) {
          jointTorqueRegressor(model, q[k], qd[k], qdd[k], Y);
          rows.topRows(dof) = Y.topRows(dof);
        }
        if (wrench_rows) {
          baseWrenchRegressor(model, q[k], qd[k], qdd[k], W);
          // Wrench rows fill only the link columns; friction columns stay zero.
          rows.bottomRows<6>().leftCols<kLinkParams>() = W;
        }
    }
  }
  const Eigen::VectorXd s = Eigen::JacobiSVD<Eigen::MatrixXd>(A).singularValues();
  int rank = 0;
  while (rank < s.size() && s(rank) > kIdentifiableRcond * s(0)) ++rank;
  return rank > 0 ? s(0) / s(rank - 1) : std::numeric_limits<double>::infinity();
}

void accelerationsFromVelocities(std::vector<JointSample>& samples, double frequency) {
  const std::size_t n = samples.size();
  // Fewer than two samples are left unchanged.
  if (n < 2) return;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lo = i == 0 ? 0 : i - 1, hi = i + 1 == n ? i : i + 1;
    // Central difference inside, one-sided at both ends. At 100 Hz an interior sample gets
    // (qd[i+1] - qd[i-1]) × 50, and the first sample gets (qd[1] - qd[0]) × 100.
    samples[i].qdd = (samples[hi].qd - samples[lo].qd) * (frequency / static_cast<double>(hi - lo));
  }
}

}  // namespace calibration
}  // namespace zemo
