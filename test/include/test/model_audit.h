#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "robot_library_interface.h"
#include "test/audit_core.h"

// Audit of the model, kinematics and dynamics a test reads through the recording proxy:
// - results at the reference inputs of a model loaded by name and not changed since, against the
//   NumPy model of the description (tools/gen_audit_references.py);
// - inverse kinematics: every solution reaches its goal within the requested tolerance, and a
//   nearby seed that does not reach the goal is not handed back as a solution;
// - setters whose inputs equal the model's defaults (dynamic parameters in forms 1, 2 and 10, the
//   gravity vector, the control period, the joint speed limits) and the end-sensor wrench, probed
//   on a fresh instance of the same model, so the test's own instance keeps what the test made
//   of it;
// - a self-collision query must see a posture whose links overlap in the description.
namespace ZEMO {
namespace audit {

class ModelAudit {
 public:
  ModelAudit() = default;
  ModelAudit(const ModelAudit&) = delete;
  ModelAudit& operator=(const ModelAudit&) = delete;

  void rlInitialRobot(int ret, const std::string& robot_name);
  void rlInitialRobotFromString(int ret);
  // Any accepted change of the model's kinematic or dynamic parameters.
  void changed(int ret);
  void mdlGetRobotDOF(unsigned int dof);
  void mdlSetDynamicPara(int ret, const std::vector<double>& para);
  void mdlSetGravityVectorInbase(int ret);
  void mcSetControlPeriod(int ret, double period);
  void mcSetMaxJointSpeed(int ret, const interface::RLJntArray& speed);

  void kdCalForwardPosition(int ret, const interface::RLJntArray& q, bool real_fk, bool end_in_base,
                            const interface::RLPose& T_out);
  void kdCalForwardPositions(int ret, const interface::RLJntArray& q, bool real_fk,
                             const std::vector<interface::RLPose>& T_out);
  void kdCalForwardVelocity(int ret, const interface::RLJntArray& q,
                            const interface::RLJntArray& qd, const interface::RLTwist& v);
  void kdCalForwardVelocities(int ret, const interface::RLJntArray& q,
                              const interface::RLJntArray& qd,
                              const std::vector<interface::RLTwist>& v);
  void kdSpaceTransform(int ret, const interface::RLJntArray& q, const interface::RLJntArray& qd,
                        const interface::RLJntArray& qdd, const interface::RLPose& T_out,
                        const interface::RLTwist& v, const interface::RLTwist& a);
  void kdCalInverseVelocity(int ret, const interface::RLJntArray& q, const interface::RLTwist& v,
                            const interface::RLJntArray& qd);
  void kdCalInverseAcceleration(int ret, const interface::RLJntArray& q,
                                const interface::RLTwist& v, const interface::RLTwist& a,
                                const interface::RLJntArray& qd, const interface::RLJntArray& qdd);
  void kdCalJacobian(int ret, const interface::RLJntArray& q, bool in_base, const double* jac);
  void kdCalJacobianDeterminant(double det, const interface::RLJntArray& q, bool in_base);
  void kdCalInversePosition(int ret, const interface::IKConfigInfo& config, bool real_ik,
                            const interface::RLJntArray& joint_res,
                            interface::ZEMOIntface& library);
  void kdCalInversePositionAll(int ret, const interface::IKConfigInfo& config, bool real_ik,
                               const std::vector<interface::RLJntArray>& joint_res,
                               interface::ZEMOIntface& library);
  void mdlCheckRobotCollision(int ret, const interface::RLJntArray& q, bool checkSelf,
                              const interface::CollisionResult& result,
                              interface::ZEMOIntface& library);

  void kdCalTcpWrenchFromEndSensor(const interface::RLWrench& wrench,
                                   const interface::RLWrench& ft_sensor,
                                   const interface::RLJntArray& q, const interface::RLJntArray& qd,
                                   const interface::RLJntArray& qdd);
  void kdCalInverseDynamics(int ret, const interface::RLJntArray& q,
                            const interface::RLJntArray& qd, const interface::RLJntArray& qdd,
                            const std::vector<interface::RLWrench>& ft_ext,
                            const interface::RLJntArray& torque);
  void kdCalForwardDynamics(int ret, const interface::RLJntArray& q,
                            const interface::RLJntArray& qd, const interface::RLJntArray& torque,
                            const std::vector<interface::RLWrench>& ft_ext,
                            const interface::RLJntArray& qdd);
  void kdCalInertiaMatrix(int ret, const interface::RLJntArray& q,
                          const interface::DoubleVecVec& M);
  void kdCalCoriolisTorque(int ret, const interface::RLJntArray& q, const interface::RLJntArray& qd,
                           const interface::RLJntArray& C);
  void kdCalGravityTorque(int ret, const interface::RLJntArray& q, const interface::RLJntArray& G);

 private:
  // Rows of a reference file of the loaded model when it is unchanged since its load and q is
  // the file's joint vector (row 0); empty otherwise.
  std::vector<std::vector<double>> reference(const char* kind, const interface::RLJntArray& q);
  // A fresh instance with the loaded model, or none.
  ZEMOIntfacePtr freshInstance();
  // One finding per key (an operation): the first value off the reference by more than tol
  // relative.
  void compare(const std::string& key, const std::string& what, const double* reference,
               const double* result, std::size_t n, double tol);
  void comparePose(const std::string& key, const std::string& what,
                   const std::vector<double>& reference, const interface::RLPose& pose);
  void checkIkSolution(const char* operation, const interface::IKConfigInfo& config, bool real_ik,
                       const interface::RLJntArray& q, interface::ZEMOIntface& library);

  TestFindings findings_;  // the proxy lives as long as the test's fixture
  std::mutex mutex_;
  std::string robot_;           // the model loaded by name, empty when none
  bool pristine_ = false;       // no parameter changed since that load
  std::set<int> probed_forms_;  // dynamic-parameter forms probed
  bool probed_gravity_ = false, probed_period_ = false, probed_wrench_ = false,
       probed_seed_ = false, probed_collision_ = false, probed_speed_ = false;
};

}  // namespace audit
}  // namespace ZEMO
