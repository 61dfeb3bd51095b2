// Kinematics, inverse kinematics and self-collision results against the description's model.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "test/data_file.h"
#include "test/model_audit.h"

namespace ZEMO {
namespace audit {

using interface::IKConfigInfo;
using interface::RLJntArray;
using interface::RLPose;
using interface::RLTwist;

namespace {

// Absolute, in m, rad and their rates: the description's model in double precision and the
// library's agree to about 1e-14 on lengths below a metre; the references are written with 17
// digits and the acceleration's Jdot qd comes from differences accurate to 1e-12.
constexpr double kKinematics = 1e-9;
// A seed this far from a solution on every joint does not reach the goal.
constexpr double kSeedOffset = 0.05;  // [rad]

enum Row : std::size_t {
  kFlange = 1,
  kFrames = 2,  // 7 rows
  kTwist = 9,
  kTwists = 10,  // 7 rows
  kAcceleration = 17,
  kJacobian = 18,  // 6 rows
  kDeterminant = 24,
};

// Rows first..first+5 of the reference times x.
RLTwist times(const std::vector<std::vector<double>>& ref, std::size_t first, const RLJntArray& x) {
  RLTwist out{};
  for (std::size_t r = 0; r < 6; ++r)
    for (std::size_t c = 0; c < 6 && c < ref[first + r].size(); ++c)
      out[r] += ref[first + r][c] * x[c];
  return out;
}

std::vector<double> poseRow(const RLPose& p) {
  std::vector<double> row(p.begin(), p.begin() + 3);
  for (const auto& r : rotationOf(p)) row.insert(row.end(), r.begin(), r.end());
  return row;
}

// Distance between the positions and rotation angle between two poses.
void poseError(const RLPose& a, const RLPose& b, double& position, double& angle) {
  position = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                       (a[2] - b[2]) * (a[2] - b[2]));
  const auto Ra = rotationOf(a), Rb = rotationOf(b);
  double frobenius = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) frobenius += (Ra[i][j] - Rb[i][j]) * (Ra[i][j] - Rb[i][j]);
  // |Ra - Rb|_F = 2 sqrt(2) sin(angle / 2), exact also for small angles.
  angle = 2.0 * std::asin(std::min(1.0, std::sqrt(frobenius) / (2.0 * std::sqrt(2.0))));
}

std::string joints(const RLJntArray& q) {
  return listed(q.data(), q.size(), 8);
}

}  // namespace

void ModelAudit::comparePose(const std::string& key, const std::string& what,
                             const std::vector<double>& reference, const RLPose& pose) {
  if (reference.size() != 12) return;
  const std::vector<double> row = poseRow(pose);
  compare(key, what + " (position, then rotation matrix by rows)", reference.data(), row.data(), 12,
          kKinematics);
}

void ModelAudit::kdCalForwardPosition(int ret, const RLJntArray& q, bool, bool,
                                      const RLPose& T_out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("kinematics", q);
  if (ret < 0 || ref.size() <= kFlange) return;
  comparePose("kdCalForwardPosition", "kdCalForwardPosition", ref[kFlange], T_out);
}

void ModelAudit::kdCalForwardPositions(int ret, const RLJntArray& q, bool,
                                       const std::vector<RLPose>& T_out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("kinematics", q);
  if (ret < 0 || ref.size() <= kTwist) return;
  for (std::size_t i = 0; i < 7 && i < T_out.size(); ++i)
    comparePose("kdCalForwardPositions", "kdCalForwardPositions, pose " + std::to_string(i),
                ref[kFrames + i], T_out[i]);
}

void ModelAudit::kdCalForwardVelocity(int ret, const RLJntArray& q, const RLJntArray& qd,
                                      const RLTwist& v) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("kinematics", q);
  if (ret < 0 || ref.size() <= kTwist || qd != q) return;
  compare("kdCalForwardVelocity", "kdCalForwardVelocity", ref[kTwist].data(), v.data(), 6,
          kKinematics);
}

void ModelAudit::kdCalForwardVelocities(int ret, const RLJntArray& q, const RLJntArray& qd,
                                        const std::vector<RLTwist>& v) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("kinematics", q);
  if (ret < 0 || ref.size() <= kAcceleration || qd != q) return;
  for (std::size_t i = 0; i < 7 && i < v.size(); ++i)
    compare("kdCalForwardVelocities", "kdCalForwardVelocities, twist " + std::to_string(i),
            ref[kTwists + i].data(), v[i].data(), 6, kKinematics);
}

void ModelAudit::kdSpaceTransform(int ret, const RLJntArray& q, const RLJntArray& qd,
                                  const RLJntArray& qdd, const RLPose& T_out, const RLTwist& v,
                                  const RLTwist& a) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("kinematics", q);
  if (ret < 0 || ref.size() <= kAcceleration || qd != q || qdd != q) return;
  comparePose("kdSpaceTransform/pose", "kdSpaceTransform pose", ref[kFlange], T_out);
  compare("kdSpaceTransform/twist", "kdSpaceTransform twist", ref[kTwist].data(), v.data(), 6,
          kKinematics);
  compare("kdSpaceTransform/acc", "kdSpaceTransform acceleration", ref[kAcceleration].data(),
          a.data(), 6, kKinematics);
}

// The joint rates returned must produce the twist asked for, J qd = v, and the accelerations the
// acceleration asked for, J qdd + Jdot qd = a; the reference's Jdot qd holds for qd = q, which the
// tests' twist asks for (the returned qd is checked first).
void ModelAudit::kdCalInverseVelocity(int ret, const RLJntArray& q, const RLTwist& v,
                                      const RLJntArray& qd) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("kinematics", q);
  if (ret < 0 || ref.size() <= kDeterminant) return;
  const RLTwist twist = times(ref, kJacobian, qd);
  compare("kdCalInverseVelocity", "kdCalInverseVelocity: J qd of the returned rates", v.data(),
          twist.data(), 6, kKinematics);
}

void ModelAudit::kdCalInverseAcceleration(int ret, const RLJntArray& q, const RLTwist& v,
                                          const RLTwist& a, const RLJntArray& qd,
                                          const RLJntArray& qdd) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("kinematics", q);
  if (ret < 0 || ref.size() <= kDeterminant) return;
  const RLTwist twist = times(ref, kJacobian, qd);
  compare("kdCalInverseAcceleration/qd", "kdCalInverseAcceleration: J qd of the returned rates",
          v.data(), twist.data(), 6, kKinematics);
  for (std::size_t j = 0; j < 6; ++j)
    if (std::fabs(qd[j] - q[j]) > kKinematics) return;  // Jdot qd of the reference does not apply
  const RLTwist jq = times(ref, kJacobian, q), jqdd = times(ref, kJacobian, qdd);
  RLTwist acc{};
  for (std::size_t i = 0; i < 6; ++i) acc[i] = jqdd[i] + ref[kAcceleration][i] - jq[i];
  compare("kdCalInverseAcceleration/qdd",
          "kdCalInverseAcceleration: J qdd + Jdot qd of the returned accelerations", a.data(),
          acc.data(), 6, kKinematics);
}

void ModelAudit::kdCalJacobian(int ret, const RLJntArray& q, bool in_base, const double* jac) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("kinematics", q);
  if (ret < 0 || !in_base || !jac || ref.size() <= kDeterminant) return;
  for (std::size_t r = 0; r < 6; ++r)
    compare("kdCalJacobian", "kdCalJacobian, row " + std::to_string(r + 1),
            ref[kJacobian + r].data(), jac + 6 * r, 6, kKinematics);
}

void ModelAudit::kdCalJacobianDeterminant(double det, const RLJntArray& q, bool in_base) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto ref = reference("kinematics", q);
  if (!in_base || ref.size() <= kDeterminant || ref[kDeterminant].empty()) return;
  compare("kdCalJacobianDeterminant", "kdCalJacobianDeterminant", ref[kDeterminant].data(), &det, 1,
          kKinematics);
}

// A solution reaches the goal within the tolerance the call asked for; the forward kinematics it
// is measured with is the instance's own, in the same state (compensation, tool) as the call's.
void ModelAudit::checkIkSolution(const char* operation, const IKConfigInfo& config, bool real_ik,
                                 const RLJntArray& q, interface::ZEMOIntface& library) {
  RLPose reached{};
  if (library.kdCalForwardPosition(q, real_ik, true, reached) < 0) return;
  double position = 0.0, angle = 0.0;
  poseError(reached, config.goal, position, angle);
  const double tol_p = std::fabs(config.sol_tolerance[0]) + 1e-9,
               tol_r = std::fabs(config.sol_tolerance[1]) + 1e-9;
  if (position <= tol_p && angle <= tol_r) return;
  std::ostringstream m;
  m.precision(6);
  m << operation << " returned " << joints(q) << ", whose tool point is " << position << " m and "
    << angle << " rad from the goal (tolerance " << tol_p << " m, " << tol_r << " rad)";
  if (q == config.q_ref) m << "; that is the seed";
  findings_.add(std::string("ik/") + operation, m.str());
}

void ModelAudit::kdCalInversePosition(int ret, const IKConfigInfo& config, bool real_ik,
                                      const RLJntArray& joint_res,
                                      interface::ZEMOIntface& library) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret < 0) return;
  checkIkSolution("kdCalInversePosition", config, real_ik, joint_res, library);
  // The tests seed with the answer: seeded a little off, the solver must still reach the goal
  // rather than hand the seed back.
  if (probed_seed_ || !config.upper_bound.empty() || !config.lower_bound.empty() ||
      config.config != interface::NONE)
    return;
  probed_seed_ = true;
  IKConfigInfo off = config;
  for (std::size_t j = 0; j < off.q_ref.size(); ++j) off.q_ref[j] = joint_res[j] + kSeedOffset;
  RLJntArray solution{};
  if (library.kdCalInversePosition(off, real_ik, solution) < 0) {
    findings_.add("ik/seed",
                  "kdCalInversePosition found no solution for a goal it had solved, "
                  "seeded " +
                      std::to_string(kSeedOffset) + " rad from that solution on every joint");
    return;
  }
  checkIkSolution("kdCalInversePosition (seeded off the solution)", off, real_ik, solution,
                  library);
}

void ModelAudit::kdCalInversePositionAll(int ret, const IKConfigInfo& config, bool real_ik,
                                         const std::vector<RLJntArray>& joint_res,
                                         interface::ZEMOIntface& library) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret < 0) return;
  for (const RLJntArray& q : joint_res)
    checkIkSolution("kdCalInversePositionAll", config, real_ik, q, library);
}

// Postures where links the description does not exempt overlap by a margin: a self-collision
// query on that instance must report them.
void ModelAudit::mdlCheckRobotCollision(int ret, const RLJntArray&, bool checkSelf,
                                        const interface::CollisionResult&,
                                        interface::ZEMOIntface& library) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret < 0 || !checkSelf || probed_collision_ || robot_.empty()) return;
  std::vector<std::vector<double>> postures;
  ReadFromFile2D("./test/data/audit/self_collision_" + robot_ + ".csv", ",", postures);
  probed_collision_ = true;
  for (const auto& row : postures) {
    if (row.size() != 6) continue;
    RLJntArray q{};
    std::copy(row.begin(), row.end(), q.begin());
    interface::CollisionResult result;
    const int status = library.mdlCheckRobotCollision(q, true, result);
    if (status >= 0 && result.collision) continue;
    findings_.add("collision", "mdlCheckRobotCollision reported no self-collision at " + joints(q) +
                                   " (status " + std::to_string(status) +
                                   "), where links of the description overlap by a margin");
    return;
  }
}

}  // namespace audit
}  // namespace ZEMO
