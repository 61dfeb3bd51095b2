// The model state the kinematics and dynamics audits rely on, and the probes of setters whose
// test inputs equal the model's defaults.
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unittest/unittest.h>

#include "test/data_file.h"
#include "test/model_audit.h"

namespace ZEMO {
namespace audit {

using interface::Array3d;
using interface::RLJntArray;

namespace {

// A posture where every joint's gravity and inertia terms matter.
const RLJntArray kProbePosture = {0.6641, 0.393, -1.1606, 0.0172, -1.5708, 0.6641};

// Relative: a stored double comes back as it went in.
constexpr double kStored = 1e-12;
// Relative: one rigid-body model in double precision computed by two recursions (or a recursion
// and its own matrices) agrees to about 1e-13; torques are tens of N m.
constexpr double kSameModel = 1e-9;
// A speed limit may be met with the rounding of a command computed from it.
constexpr double kSpeedMargin = 1e-6;
// The share of the speed limits set that a probe reference asks for.
constexpr double kOverspeedShare = 2.2;

bool near(double a, double b, double rel) {
  return std::fabs(a - b) <= rel * (1.0 + std::fabs(b));  // a NaN is never near
}

// Form-0 slot of each value of the forms 1 and 2 (0: not a link value). Form 0 holds per link
// m, m cx, m cy, m cz, XX, XY, XZ, YY, YZ, ZZ; forms 1 and 2 hold only the values the joint
// torques determine, plus drive values (rotor inertia, friction, offsets) the link set lacks.
std::vector<double> toForm0(const std::vector<double>& para) {
  std::vector<double> out(61, 0.0);
  if (para.empty()) return out;
  const int tag = static_cast<int>(para[0]);
  auto slot = [](int link, int k) { return 1 + 10 * (link - 1) + k; };
  enum { MX = 1, MY = 2, XX = 4, XY = 5, XZ = 6, YZ = 8, ZZ = 9 };
  std::vector<std::pair<std::size_t, int>> map;  // (index in para, form-0 index)
  if (tag == 1) {
    std::size_t k = 1;
    map.push_back({k, slot(1, ZZ)});
    k += 4;  // the first joint's friction values follow
    for (int link = 2; link <= 6; ++link) {
      for (int s : {MX, MY, XX, XY, XZ, YZ, ZZ}) map.push_back({k++, slot(link, s)});
      k += link == 2 ? 3 : 4;  // (rotor inertia,) friction and offset
    }
  } else if (tag == 2) {
    map = {{1, slot(1, ZZ)}, {2, slot(1, MX)}, {3, slot(1, MY)}};
    std::size_t k = 4;
    for (int link = 2; link <= 6; ++link)
      for (int s : {XX, XY, XZ, YZ, ZZ, MX, MY}) map.push_back({k++, slot(link, s)});
  } else {
    for (std::size_t i = 1; i < 61 && i < para.size(); ++i) out[i] = para[i];
    return out;
  }
  for (const auto& m : map)
    if (m.first < para.size()) out[m.second] = para[m.first];
  return out;
}

}  // namespace

void ModelAudit::rlInitialRobot(int ret, const std::string& robot_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  robot_ = ret >= 0 ? robot_name : std::string();
  pristine_ = ret >= 0;
}

void ModelAudit::rlInitialRobotFromString(int ret) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret < 0) return;
  robot_.clear();  // named by its description, which the audit does not read
  pristine_ = false;
}

void ModelAudit::changed(int ret) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret >= 0) pristine_ = false;
}

std::vector<std::vector<double>> ModelAudit::reference(const char* kind, const RLJntArray& q) {
  std::vector<std::vector<double>> rows;
  if (!pristine_ || robot_.empty()) return rows;
  ReadFromFile2D(std::string("./test/data/audit/") + kind + "_" + robot_ + ".csv", ",", rows);
  if (rows.empty() || rows[0].size() != q.size()) return {};
  for (std::size_t j = 0; j < q.size(); ++j)
    if (rows[0][j] != q[j]) return {};
  return rows;
}

ZEMOIntfacePtr ModelAudit::freshInstance() {
  if (robot_.empty()) return nullptr;
  ZEMOIntfacePtr fresh = CreateZEMOIntfacePtr();
  if (!fresh || fresh->rlInitialRobot(robot_, urdf_path) < 0) return nullptr;
  return fresh;
}

void ModelAudit::compare(const std::string& key, const std::string& what, const double* reference,
                         const double* result, std::size_t n, double tol) {
  for (std::size_t i = 0; i < n; ++i) {
    if (near(result[i], reference[i], tol)) continue;
    std::ostringstream m;
    m.precision(12);
    m << what << ": value " << i + 1 << " is " << result[i] << ", the reference " << reference[i]
      << " (tolerance " << tol << " relative)";
    findings_.add(key, m.str());
    return;
  }
}

// The number of joints the loaded description declares.
void ModelAudit::mdlGetRobotDOF(unsigned int dof) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (robot_.empty()) return;
  std::ifstream in(urdf_path + "urdf/" + robot_ + ".urdf");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned int joints = 0;
  for (const char* type : {"type=\"revolute\"", "type=\"prismatic\"", "type=\"continuous\""})
    for (std::size_t at = text.find(type); at != std::string::npos; at = text.find(type, at + 1))
      ++joints;
  if (joints == 0 || dof == joints) return;
  findings_.add("dof", "mdlGetRobotDOF returned " + std::to_string(dof) + " for " + robot_ +
                           ", whose description has " + std::to_string(joints) + " joints");
}

// Forms 1, 2 and 10 describe the same link set as their form-0 image: a fresh instance given the
// form must read back that image and compute the same inverse dynamics as one given the image.
void ModelAudit::mdlSetDynamicPara(int ret, const std::vector<double>& para) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret < 0) return;
  pristine_ = false;
  if (para.empty()) return;
  const int tag = static_cast<int>(para[0]);
  if ((tag != 1 && tag != 2 && tag != 10) || !probed_forms_.insert(tag).second) return;
  ZEMOIntfacePtr given = freshInstance(), image = freshInstance();
  if (!given || !image) return;
  const std::vector<double> form0 = toForm0(para);
  const std::string form = "form " + std::to_string(tag);
  if (given->mdlSetDynamicPara(para) < 0 || image->mdlSetDynamicPara(form0) < 0) {
    findings_.add("forms/" + form, "mdlSetDynamicPara accepted the " + form +
                                       " vector of the test but refused it (or its form-0 image) "
                                       "on a fresh instance of " +
                                       robot_);
    return;
  }
  const std::vector<double> back = given->mdlGetDynamicPara();
  for (std::size_t i = 0; i < form0.size(); ++i)
    if (back.size() != form0.size() || !near(back[i], form0[i], kStored)) {
      std::ostringstream m;
      m.precision(10);
      m << "after a " << form << " vector, mdlGetDynamicPara returned "
        << (i < back.size() ? std::to_string(back[i]) : std::string("nothing")) << " as value " << i
        << " of form 0, which the " << form << " vector sets to " << form0[i]
        << " (the dynamics kept the previous parameters)";
      findings_.add("forms/" + form, m.str());
      return;
    }
  RLJntArray t_given{}, t_image{};
  const std::vector<interface::RLWrench> none(7, interface::RLWrench{});
  given->kdCalInverseDynamics(kProbePosture, kProbePosture, kProbePosture, none, t_given);
  image->kdCalInverseDynamics(kProbePosture, kProbePosture, kProbePosture, none, t_image);
  for (std::size_t j = 0; j < 6; ++j)
    if (!near(t_given[j], t_image[j], kSameModel)) {
      findings_.add("forms/" + form,
                    "inverse dynamics after the " + form + " vector " + listed(t_given.data(), 6) +
                        " differs from that after its form-0 " + "image " +
                        listed(t_image.data(), 6) + " (joint " + std::to_string(j + 1) + ")");
      return;
    }
}

// Gravity torques are linear in the gravity vector: G(a) + G(b) = G(a + b) for vectors set on a
// fresh instance, which a setter that keeps the default vector cannot meet.
void ModelAudit::mdlSetGravityVectorInbase(int ret) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret < 0) return;
  pristine_ = false;
  if (probed_gravity_) return;
  ZEMOIntfacePtr fresh = freshInstance();
  if (!fresh) return;
  probed_gravity_ = true;
  const Array3d a = {2.5, 0.0, -4.0}, b = {0.0, -1.5, -5.81}, ab = {2.5, -1.5, -9.81};
  RLJntArray G[3] = {};
  const Array3d* vectors[3] = {&a, &b, &ab};
  for (int k = 0; k < 3; ++k) {
    if (fresh->mdlSetGravityVectorInbase(*vectors[k]) < 0) {
      findings_.add("gravity", "mdlSetGravityVectorInbase refused the gravity vector " +
                                   listed(vectors[k]->data(), 3) + " on a fresh instance");
      return;
    }
    fresh->kdCalGravityTorque(kProbePosture, G[k]);
  }
  for (std::size_t j = 0; j < 6; ++j)
    if (!near(G[0][j] + G[1][j], G[2][j], kSameModel)) {
      findings_.add("gravity", "gravity torques do not follow the gravity vector: G" +
                                   listed(a.data(), 3) + " + G" + listed(b.data(), 3) + " = " +
                                   std::to_string(G[0][j] + G[1][j]) + " on joint " +
                                   std::to_string(j + 1) + ", G" + listed(ab.data(), 3) + " = " +
                                   std::to_string(G[2][j]));
      return;
    }
}

// The period the test sets is the default: a fresh instance must keep another one.
void ModelAudit::mcSetControlPeriod(int ret, double period) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret < 0 || probed_period_) return;
  ZEMOIntfacePtr fresh = freshInstance();
  if (!fresh) return;
  probed_period_ = true;
  const double other = period == 0.004 ? 0.002 : 0.004;
  if (fresh->mcSetControlPeriod(other) < 0) {
    findings_.add("period",
                  "mcSetControlPeriod refused " + std::to_string(other) + " s on a fresh instance");
    return;
  }
  const double back = fresh->mcGetControlPeriod();
  if (!near(back, other, kStored))
    findings_.add("period", "mcGetControlPeriod returned " + std::to_string(back) +
                                " s after the period was set to " + std::to_string(other) + " s");
}

// A joint reference at more than twice the joint speed limits set (yet within the model's own
// limits, 2.6 rad/s and more) must not come back as an accepted command at that speed: it is
// refused or held within the limits. Position control may let a reference run up to twice its
// limits before it calls the step a swing through a singularity; a limit that was never stored
// leaves the model's. The same reference at half the limits must be accepted, so a controller
// that refuses everything does not pass.
void ModelAudit::mcSetMaxJointSpeed(int ret, const RLJntArray& speed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ret < 0 || probed_speed_) return;
  for (double s : speed)
    if (!(s > 0.0)) return;
  probed_speed_ = true;
  for (const double share : {0.5, kOverspeedShare}) {
    ZEMOIntfacePtr fresh = freshInstance();
    if (!fresh) return;
    if (fresh->mcSetMaxJointSpeed(speed) < 0) {
      findings_.add("speed", "mcSetMaxJointSpeed refused the test's limits " +
                                 listed(speed.data(), 6) + " on a fresh instance");
      return;
    }
    RLJntArray qd_ref{}, q{}, qd{}, qdd{};
    for (std::size_t j = 0; j < 6; ++j) qd_ref[j] = share * speed[j];
    const RLJntArray zero{};
    fresh->rsInitialRobotState();
    fresh->rsUpdateJointPVA(kProbePosture, zero, zero, false);
    fresh->rsSetRefTraj(interface::CoordType::JOINT, interface::RLPose{}, kProbePosture.data(),
                        qd_ref.data(), zero.data());
    const int status = fresh->rsCalJointCommand(q, qd, qdd, {0.00002, 0.0001});
    if (share < 1.0) {
      if (status < 0) {
        findings_.add("speed",
                      "rsCalJointCommand refused a joint reference at half the joint "
                      "speed limits set (status " +
                          std::to_string(status) + ")");
        return;
      }
      continue;
    }
    if (status < 0) continue;
    for (std::size_t j = 0; j < 6; ++j)
      if (!(std::fabs(qd[j]) <= speed[j] * (1.0 + kSpeedMargin))) {
        findings_.add("speed", "after mcSetMaxJointSpeed" + listed(speed.data(), 6) +
                                   ", rsCalJointCommand accepted a joint reference at " +
                                   std::to_string(kOverspeedShare) +
                                   " times those limits and commands " + std::to_string(qd[j]) +
                                   " rad/s on joint " + std::to_string(j + 1));
        return;
      }
  }
}

}  // namespace audit
}  // namespace ZEMO
