// The reference library behind the interface: one instance per controller, the robot model
// it loaded and the state of every module. Definitions are split by family into ops_*.cpp.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "collision/collision_world.h"
#include "control/control_parameters.h"
#include "control/assembly.h"
#include "control/cartesian_admittance.h"
#include "control/curved_fit.h"
#include "control/free_drive.h"
#include "model/robot_model.h"
#include "planning/planner.h"
#include "planning/target_tracker.h"
#include "planning/tracking_stream.h"
#include "robot_library_interface.h"
#include "state/robot_state.h"
#include "utility/pi_mutex.h"
#include "zemo_utility.h"

namespace ZEMO {
namespace pack {
struct FreeDriveEnable;
struct FreeDrive;
struct RobotCommand;
struct CurvedFit;
struct FCcontrollerParam;
struct AssemblyStateParams;
struct AssemblyCraftParams;
enum AssembleStatus : int;
}  // namespace pack
}  // namespace ZEMO

namespace zemo {
namespace runtime {

using namespace ZEMO::interface;
namespace geometric_shapes = ZEMO::geometric_shapes;
// The general codes by their plain names, as the interface's module codes are.
using ZEMO::E_DIMENSION_DISMATCH;
using ZEMO::E_ERR_ERROR;
using ZEMO::E_FILE_NOT_EXIST;
using ZEMO::E_FUNC_NOT_IMPL;
using ZEMO::E_INT_NOT_IMPL;
using ZEMO::E_INVALID_FUNCTION;
using ZEMO::E_LIBRARY_INITIAL_FAILED;
using ZEMO::E_MAJOR_DISMATCH;
using ZEMO::E_MINOR_DISMATCH;
using ZEMO::E_NO_ERROR;
using ZEMO::E_PARSE_PLUGIN_FAILED;
using ZEMO::E_PATCH_DISMATCH;
using ZEMO::E_VERSION_DISMATCH;

class ZemoLibrary final : public ZEMOIntface {
 public:
  ZemoLibrary();
  ~ZemoLibrary() override;

  // The instance's logger, for the feature packs that run on it.
  ZEMO::Logger& logger() { return logger_; }
  // Longest time [s] a planner entry point other than the pop held what the pop needs.
  double longestExecHold() const { return 1e-9 * static_cast<double>(longest_exec_hold_ns_); }
  // The source line (in ops_tp*.cpp) where that hold was taken.
  int longestExecHoldLine() const { return longest_exec_hold_line_; }
  // The holding thread's own CPU time [s] in that hold: far below it, the holder was preempted.
  double longestExecHoldCpu() const {
    return 1e-9 * static_cast<double>(longest_exec_hold_cpu_ns_);
  }
  // What the planner's last pop did besides sampling (planning::Planner::PopWork bits).
  unsigned lastPopWork() {
    std::lock_guard<ExecMutex> lock(exec_mutex_);
    return planner_.lastPopWork();
  }

  // runtime (ops_rl.cpp)
  int rlInitialRobot(const std::string& robot_name, const std::string& description_dir) override;
  int rlInitialRobotFromString(const std::string& urdf, const std::string& srdf) override;
  int rlSetLogLevel(const LogLevel& level) override;
  int rlSetLogHandler(const ZEMO::LogHandler& handler) override;
  std::string rlGetErrDescription(int code) override;
  int rlGetVersionNumber() override;
  std::string rlGetModuleVersion(int flag) override;

  // robot parameters (ops_mdl.cpp)
  const std::string& mdlGetRobotName() override;
  unsigned int mdlGetRobotDOF() override;
  int mdlSetGravityVectorInbase(const Array3d& gravity) override;
  Array3d mdlGetGravityVectorInbase() override;
  DHPara mdlGetRobotDHPara(bool compensated) override;
  int mdlSetRobotDHPara(const DHPara& compensation) override;
  int mdlSetJointRotorInertia(const RLJntArray& inertia) override;
  RLJntArray mdlGetJointRotorInertia() override;
  int mdlSetSegmentPara(const std::string& link_name, const RLInertia& inertia) override;
  int mdlGetSegmentPara(const std::string& link_name, RLInertia& inertia) override;
  int mdlSetDynamicPara(const std::vector<double>& para) override;
  std::vector<double> mdlGetDynamicPara() override;
  int mdlSetJointStartStopTorque(const RLJntArray& torque) override;
  int mdlGetJointStartStopTorque(RLJntArray& torque) override;
  RLJntArray mdlGetJointMaximumVelocity() override;
  int mdlSetJointModuleConstant(const RLJntArray& constant) override;
  RLJntArray mdlGetJointModuleConstant() override;
  int mdlSetJointPositionRange(const RLJntArray& upper, const RLJntArray& lower) override;
  int mdlGetJointPositionRange(RLJntArray& upper, RLJntArray& lower) override;
  int mdlGetJointMaximumAverageTorque(RLJntArray& torque) override;
  int mdlSetWorkpieceMode(int mode) override;
  int mdlSetWorkpiecePose(const RLPose& F_feature_in_base) override;
  int mdlSetToolPose(const RLPose& T_flange_tool) override;
  int mdlGetToolPose(RLPose& T_flange_tool) override;
  int mdlSetEndSensorPose(const RLPose& T_flange_sensor) override;
  int mdlSetToolInertia(const RLInertia& inertia) override;
  int mdlSetEndSensorInertia(const RLInertia& inertia) override;
  int mdlSetFrictionPara(const std::vector<FrictionParam>& para) override;

  // links, geometry and collision (ops_mdl_collision.cpp)
  int mdlSetLinkGeometryModel(const std::string& link_name,
                              const std::vector<geometric_shapes::ShapePtr>& shapes,
                              const std::vector<RLPose>& origins) override;
  int mdlGetLinkGeometryModel(const std::string& link_name,
                              std::vector<geometric_shapes::ShapeConstPtr>& shapes,
                              std::vector<RLPose>& origins) override;
  int mdlUnloadLinkGeometryModel(const std::string& link_name,
                                 const std::vector<std::string>& shape_names) override;
  const std::vector<std::string>& mdlGetLinkNames() override;
  OBBModel mdlGetLinkOBB(const std::string& link_name) override;
  OBBModel mdlCalOBBModel(const RLJntArray& q, int type) override;
  int mdlCheckRobotCollision(const RLJntArray& q, const bool& checkSelf,
                             CollisionResult& result) override;
  int mdlCalMinimunDistance(const RLJntArray& q, const double& threshold, const bool& checkSelf,
                            DistanceResult& result) override;
  RLJntArray mdlGetLinkMass() override;
  int mdlComputeNeverInCollisionLinkPairs(int num_trials, bool verbose, LinkPairMap& map,
                                          double min_collisioon_fraction) override;

  // kinematics and frame transforms (ops_kd_kin.cpp)
  int kdCalForwardPosition(const RLJntArray& q, bool real_fk, bool end_in_base,
                           RLPose& T_out) override;
  int kdCalForwardPositions(const RLJntArray& q, bool real_fk, std::vector<RLPose>& T_out,
                            std::vector<RLPose>& T_add) override;
  int kdCalForwardVelocity(const RLJntArray& q, const RLJntArray& qd, RLTwist& v) override;
  int kdCalForwardVelocities(const RLJntArray& q, const RLJntArray& qd,
                             std::vector<RLTwist>& v) override;
  int kdSpaceTransform(const RLJntArray& q, const RLJntArray& qd, const RLJntArray& qdd,
                       RLPose& T_out, RLTwist& v, RLTwist& a) override;
  int kdCalInverseVelocity(const RLJntArray& q, const RLTwist& v, RLJntArray& qd) override;
  int kdCalInverseAcceleration(const RLJntArray& q, const RLTwist& v, const RLTwist& a,
                               RLJntArray& qd, RLJntArray& qdd) override;
  int kdCalJacobian(const RLJntArray& q, bool in_base, double* jac) override;
  double kdCalJacobianDeterminant(const RLJntArray& q, bool in_base) override;
  RobotConfiguration kdGetRobotConfiguration(const RLJntArray& q) override;
  int kdCalInversePosition(const IKConfigInfo& config, const bool& real_ik,
                           RLJntArray& joint_res) override;
  int kdCalInversePositionAll(const IKConfigInfo& config, bool real_ik,
                              std::vector<RLJntArray>& joint_res) override;
  int kdTransformOrientation(const OriDescription& from, const OriDescription& to, const double* in,
                             double* out) override;
  RLPose kdChangeReferenceFrame(const RLPose& F_b_a, const RLPose& F_c_b) override;
  RLInertia kdChangeReferenceFrameInertia(const RLInertia& body_a_a, const RLPose& F_b_a) override;
  RLPose kdInverseFrame(const RLPose& F_b_a) override;
  RLPose kdCalDifferPose(const RLPose& F_a_b1, const RLPose& F_a_b2) override;
  RLWrench kdChangeWrenchBase(const RLWrench& ft_in_a, const RLPose& F_b_a) override;
  Array3d kdChangeVectorBase(const Array3d& V_in_a, const RLPose& F_b_a) override;
  RLInertia kdAddInertia(const RLInertia& body_a, const RLInertia& body_b) override;
  RLInertia kdInertiaTransform(const RLInertia& body) override;
  RLWrench kdChangeWrenchFrame(const RLWrench& ft_in_a, const RLPose& F_b_a) override;
  int kdTransferReferenceFrame(const RLPose& F_b_a_old, const Array3d& V_in_a, const int& type,
                               RLPose& F_b_a_new) override;
  RLPose kdAddDeltaPose(const RLPose& F_w_a, const RLTwist& da_w) override;
  Array3d kdAddDeltaOri(const Array3d& R_w_a, const Array3d& ra_w, const double& dt) override;

  // dynamics (ops_kd_dyn.cpp)
  RLWrench kdCalTcpWrenchFromEndSensor(const RLWrench& ft_sensor, const RLJntArray& q,
                                       const RLJntArray& qd, const RLJntArray& qdd) override;
  int kdCalInertiaMatrix(const RLJntArray& q, DoubleVecVec& M) override;
  int kdCalInverseDynamics(const RLJntArray& q, const RLJntArray& qd, const RLJntArray& qdd,
                           const std::vector<RLWrench>& ft_ext, RLJntArray& torque) override;
  int kdCalForwardDynamics(const RLJntArray& q, const RLJntArray& qd, const RLJntArray& torque,
                           const std::vector<RLWrench>& ft_ext, RLJntArray& qdd) override;
  int kdCalCoriolisTorque(const RLJntArray& q, const RLJntArray& qd, RLJntArray& C) override;
  int kdCalGravityTorque(const RLJntArray& q, RLJntArray& G) override;
  int kdCalFriction(const RLJntArray& q, const RLJntArray& qd, const RLJntArray& temperature,
                    const RLJntArray& load, RLJntArray& friction) override;

  // calibration and identification (ops_calib.cpp)
  int calibUserFrameInBase(const CoordCalibMethod& method, const std::vector<RLPose>& T_b_points,
                           RLPose& T_b_user) override;
  int calibToolPosInFlange(const std::vector<RLPose>& T_b_f, Array3d& P_f_t,
                           double& error) override;
  int calibToolOriInFlange(const CoordCalibMethod& method, const std::vector<RLPose>& T_b_f,
                           Array3d& rpy_f_t) override;
  int calibToolWithFTSensor(const std::vector<RLPose>& T_b_f, const std::vector<RLWrench>& wrenches,
                            FtSensorCalibResult& result) override;
  int calibGenerateExciteTraj(const CalibConfig& config, DoubleVecVec& trajectory,
                              DoubleVec& para) override;
  int calibDynamicParameter(const CalibConfig& config, const DoubleVecVec& samples,
                            std::vector<double>& para_est) override;
  int calibRobotKinematicParameter(const RobotKinCalibPara& nominal,
                                   const std::vector<RobotKinCalibDualInput>& samples,
                                   RobotKinCalibPara& estimate,
                                   std::vector<DataFeature>& residuals) override;

  // force control (ops_fc.cpp)
  int fcSetSelectVector(const DescribeSpace& space, const int* select) override;
  const int* fcGetSelectVector(const DescribeSpace& space) override;
  int fcSetSensitivity(const double* sensitivity) override;
  int fcSetThreshold(const DescribeSpace& space, const double* threshold) override;
  const double* fcGetThreshold(const DescribeSpace& space) override;
  int fcSetLimit(const DescribeSpace& space, const double* limit) override;
  const double* fcGetLimit(const DescribeSpace& space) override;
  int fcSetStiffness(const DescribeSpace& space, const double* stiffness) override;
  const double* fcGetStiffness(const DescribeSpace& space) override;
  int fcSetDamp(const DescribeSpace& space, const double* damp) override;
  const double* fcGetDamp(const DescribeSpace& space) override;
  int fcSetOverEstimatedDis(double distance) override;
  int fcSetMaxAdjustSpeed(const double* speed, bool symmetry) override;
  int fcEnableSingularityConsistent(bool enable, const Array6d& value) override;
  int fcAddVirtualForce(const CoordType& frame, const double* force) override;
  int fcSetForceLoopPIDVGains(const double* P, const double* I, const double* D,
                              const double* V) override;
  int fcSetDampingCoe(const std::vector<double>& damping) override;
  const double* fcGetDampingCoe() override;
  int fcSetGainCoe(const std::vector<double>& gain) override;
  const double* fcGetGainCoe() override;
  int fcSetJointTorqCoe(const double* coeff) override;
  const double* fcGetJointTorqCoe() override;

  // motion control (ops_mc.cpp)
  int mcSetControlPeriod(double period) override;
  const double& mcGetControlPeriod() override;
  int mcSetControlType(const ControlMode& mode) override;
  ControlMode mcGetControlType() override;
  int mcSetMaxJointSpeed(const RLJntArray& speed) override;
  int mcSetMaxTranSpeed(const double& speed) override;
  const double& mcGetMaxTranSpeed() override;
  int mcSetMaxRotSpeed(const double& speed) override;
  const double& mcGetMaxRotSpeed() override;

  // robot state (ops_rs.cpp)
  int rsInitialRobotState() override;
  int rsUpdateJointPVA(const RLJntArray& q, const RLJntArray& qd, const RLJntArray& qdd,
                       const bool& flag) override;
  int rsUpdateJointCT(const RLJntArray& current, const RLJntArray& temperature,
                      const RLJntArray& friction) override;
  int rsUpdateFTSensorData(const FTSensorType& sensor, const double* data) override;
  int rsSetExternalForceEstimationGain(const RLJntArray& gain) override;
  RLWrench rsGetTCPWrench() override;
  int rsSetRefTraj(const CoordType& type, const RLPose& frame, const double* q, const double* qd,
                   const double* qdd) override;
  int rsSetGoalForce(const CoordType& type, const RLPose& frame, const RLWrench& force) override;
  int rsCalJointCommand(RLJntArray& q, RLJntArray& qd, RLJntArray& qdd,
                        const Array2d& tolerance) override;
  int rsDetectRobotCollision(const RLJntArray& collision_threshold,
                             JointCollisionResult& result) override;
  RLJntArray rsGetExternalForceEstimate() override;

  // trajectory planning (ops_tp.cpp)
  int tpSetInitialState(const RLJntArray& q, const RLJntArray& qd, const RLJntArray& qdd,
                        const int& mode) override;
  int tpSetCycleTime(const double& cycle) override;
  int tpSetVelAccLimits(const RLJntArray& joint_vel, const RLJntArray& joint_acc,
                        const Array2d& cart_vel, const Array2d& cart_acc, int type) override;
  int tpSetVelAccRatio(const double& vel_ratio, const double& acc_ratio, int type) override;
  int tpSetPlannerCapacity(const PlannerCapacity& which, const int& size) override;
  int tpGetPlannerCapacity(const PlannerCapacity& which) override;
  int tpGetPlannerDepth(const PlannerQueue& queue) override;
  double tpGetDuration(const double& path_id) override;
  double tpGetRemainingDuration() override;
  int tpAddPathPoint(const PathPoint& point, const PathProperty& path,
                     const MoveProperty& move) override;
  int tpAddPathPoints(const std::vector<PathPoint>& points, const PathProperty& path,
                      const MoveProperty& move) override;
  int tpAddSpeedMove(const int& space, const int& type, const MoveProperty& move) override;
  int tpEndPathInput() override;
  int tpPopTrajectoryPoint(const double& cycle, TrajectoryPoint& point) override;
  int tpGetTrajectoryAtGivenTime(const int& path_id, const double& ratio,
                                 PathPoint& point) override;
  int tpGetPathPointAtGivenTime(const double& sample_time, const unsigned int& count,
                                std::vector<PathPoint>& points) override;
  int tpPreviewPath(const std::vector<PathSegment>& segments, const double& step,
                    std::vector<PathPoint>& points) override;
  int tpTrackTargetPoint(const PathPoint& target, const MoveProperty& move, int type) override;
  int tpStopMove(const StopType& type, const double& deceleration, int flag) override;
  int tpAddTrackingPoint(const PathPoint& point, const MoveProperty& move, const double& a,
                         const double& b, const TrajectoryTrackingStatus& status) override;

  // feature packs (ops_fp.cpp): the pack functions run on the instance behind the pointer
  int fpFreeDriveEnable(const ZEMO::pack::FreeDriveEnable& param);
  int fpFreeDrive(const ZEMO::pack::FreeDrive& drive, ZEMO::pack::RobotCommand& command);
  int fpCurvedFit(ZEMO::pack::CurvedFit& fit, std::array<double, 6>& cmd_q,
                  std::array<double, 6>& cmd_qd);
  int fpAssembleEnable(const ZEMO::pack::AssembleStatus& status,
                       const ZEMO::pack::FCcontrollerParam& param);
  int fpAssembleCmdOut(const ZEMO::pack::AssemblyStateParams& state,
                       const ZEMO::pack::AssemblyCraftParams& craft, std::array<double, 6>& cmd_q,
                       std::array<double, 6>& cmd_qd, bool& contact, bool& over,
                       std::array<double, 6>& cmd_pos);

  // filters and geometry (ops_utl.cpp)
  int utlKalmanFilterPVA(const int& type, const double& sample_time, const double* Q,
                         const double* R, const double& x_last, const double& xd_last,
                         const double& xdd_last, double& x, double& xd, double& xdd,
                         double* P) override;
  int utlLowpassFilter(const double& sample_time, const double& cutoff_frequency, const int& count,
                       const double* x_last, double* x) override;
  int utlIIRFilter(const int& order, const double& fd, const double& fs, const DoubleVecVec& input,
                   DoubleVecVec& output) override;
  int utlNotchFilter(const double& notch_frequency, const double& depth, const double& fbb,
                     const double& K, const double& fs, const DoubleVecVec& input,
                     DoubleVecVec& output) override;
  int utlNotchFilterStep(const double& notch_frequency, const double& depth, const double& fbb,
                         const double& K, const double& fs, const double& x_lastlast,
                         const double& x_last, const double& x, const double& y_lastlast,
                         const double& y_last, double& y) override;
  int utlSearchPoint(const std::vector<Array3d>& points, const double& alpha,
                     Array3d& point_out) override;
  double utlVectorNorm(const double* values, const int& count) override;
  int utlDefinePlane(const std::vector<Array3d>& points, const Array3d& direction,
                     geometric_shapes::Plane& plane) override;

 private:
  // The log helpers below record the caller's source file and line (taken at the call site by
  // the default arguments), so a log line points at the check that refused, not at the helper.
  // Logs that the operation is not built yet and returns E_FUNC_NOT_IMPL.
  int notBuilt(const char* op, const char* file = __builtin_FILE(), int line = __builtin_LINE());
  // 0 with a model loaded; otherwise logs and returns E_LIBRARY_INITIAL_FAILED.
  int requireModel(const char* op, const char* file = __builtin_FILE(),
                   int line = __builtin_LINE());
  // Logs at error level, naming the operation.
  void logError(const char* op, const std::string& message, const char* file = __builtin_FILE(),
                int line = __builtin_LINE());
  // Logs at warning level, naming the operation.
  void logWarning(const char* op, const std::string& message, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE());
  // Installs a loaded model; the caller holds state_mutex_.
  void installModel(RobotModel&& model);
  // Index of a moving link (0 = body of joint 1) by name; -1 when the model has none.
  int linkIndex(const std::string& link_name) const;
  // The collision world of the loaded model, built from its description on first use.
  int collisionWorld(const char* op, collision::CollisionWorld*& world);
  // Link frames at q (compensated arm), one per link name; false for a non-finite q.
  bool linkPoses(const RLJntArray& q, std::vector<Eigen::Isometry3d>& T_base_link) const;
  // calibration (ops_calib.cpp): the check an excitation's poses must pass (the tool point in
  // the configuration's Cartesian box, the attached end effector clear of the arm); empty when
  // there is nothing to check.
  std::function<bool(const JointVector&)> excitationPoseCheck(const CalibConfig& config);

  RobotModel model_;
  bool loaded_ = false;
  ZEMO::Logger logger_;
  LogLevel log_level_ = LogLevel::WARN;
  // Taken by the planner and robot-state entry points, which two threads may call at once.
  std::mutex state_mutex_;

  // Module state follows: each family adds its plain state struct here.
  ControlParameters control_;                        // fc and mc settings
  std::array<bool, kMaxDof> segment_origin_form_{};  // form of the last mdlSetSegmentPara per link
  collision::CollisionWorld collision_world_;        // link and environment geometry
  bool collision_ready_ = false;                     // collision_world_ belongs to the loaded model
  RobotStateData state_;                             // feedback; under state_mutex_

  // Trajectory planner (ops_tp.cpp). The pops take exec_mutex_ alone: every other planner entry
  // point holds planner_mutex_ (one at a time) and takes exec_mutex_ only for what it reads or
  // changes of the state the pops use, replanning on a copy outside it (planAside).
  planning::Planner& planner();  // built for the loaded model on first use
  planning::Chain plannerChain() const;
  // Requests turned into the planner's records (ops_tp_request.cpp), refusals logged with their
  // reason. checkMove: the fields every planner entry point checks, used by its request or not (a
  // NaN anywhere is the caller's bug): the mode, the duration and the vectors other than the
  // limits. moveRequest: a path or speed move's request, its limits infinite where it sets none.
  int checkMove(const char* op, const MoveProperty& move);
  int moveRequest(const char* op, const PathPoint* point, const MoveProperty& move, bool joint,
                  planning::MoveRequest& request);
  // An axis list of the move record (tarV, tarA), finite, of the accepted length (missing values
  // zero); `given` (when asked) tells whether it holds any.
  enum class AxisCount { Six, NoneOrSix, UpToSix };
  int readAxes(const char* op, const std::vector<double>& values, const char* name, AxisCount count,
               JointVector& out, bool* given = nullptr);
  // A refusal of the planner: logged ("<subject>: <why>"), its code returned.
  int refusePlan(const char* op, planning::PlanResult r, const std::string& subject);
  int checkPoint(const char* op, const PathPoint& point);
  // The joint range every planner set-point must lie in, and its check (logged as `name`, with
  // "point <id>" before it unless id is NaN, from the caller's line): E_PLN_INVALID_ROADPOINT for
  // a joint outside it, else 0.
  JointBox jointRange() const;
  int checkJointRange(const char* op, const char* name, double id, const JointVector& q,
                      const char* file = __builtin_FILE(), int line = __builtin_LINE());
  int checkPath(const char* op, const PathProperty& path);
  int queuePath(const char* op, planning::Planner& planner, const std::vector<PathPoint>& points,
                const PathProperty& path, const MoveProperty& move);
  // Splines, sampled curves and weaves (ops_tp_curves.cpp): whether `path` asks for one, and
  // its queuing. A refused request returns its code (logged); else 0, `result` the planner's.
  static bool curvePath(const PathProperty& path);
  int queueCurve(const char* op, planning::Planner& planner, const std::vector<PathPoint>& points,
                 const PathProperty& path, planning::MoveRequest request,
                 planning::PlanResult& result);
  std::mutex planner_mutex_;
  // The pop's lock inherits priority: a controller's real-time pop thread that waits for it
  // lifts a normal-priority holder (a planner entry point publishing) until it lets go.
  using ExecMutex = utility::PriorityInheritanceMutex;
  ExecMutex exec_mutex_;
  // A hold of exec_mutex_ by a planner entry point, timed (the longest is kept). kBounded: a short
  // hold of bounded work (a copy, a hand-over, a query), taken and held at the popping thread's
  // real-time priority (utility::PriorityBoost), so that the scheduler cannot leave the pop
  // waiting behind it; the others (stops, resets, planning that could not be done aside) rely on
  // the mutex's inheritance alone.
  enum HoldKind { kPlain, kBounded };
  class ExecHold {
   public:
    explicit ExecHold(ZemoLibrary& lib, HoldKind kind = kPlain, int line = __builtin_LINE())
        : lib_(lib),
          boost_(kind == kBounded ? lib.pop_thread_.load(std::memory_order_relaxed) : 0),
          lock_(lib.exec_mutex_),
          line_(line) {}
    ~ExecHold();

   private:
    ZemoLibrary& lib_;
    utility::PriorityBoost boost_;  // dropped after the lock
    std::lock_guard<ExecMutex> lock_;
    int line_;  // where the hold was taken (ops_tp*.cpp)
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    long cpu_start_ns_ = threadCpuNs();
  };
  // The thread that pops (its kernel id; 0 before the first pop), and its handle, under
  // exec_mutex_, to notice a new one.
  std::atomic<pid_t> pop_thread_{0};
  pthread_t pop_handle_{};
  std::atomic<long> longest_exec_hold_ns_{0};
  std::atomic<long> longest_exec_hold_cpu_ns_{0};
  std::atomic<int> longest_exec_hold_line_{0};
  static long threadCpuNs();
  // Runs `plan` on a copy of the planner outside exec_mutex_ and publishes what it changed in a
  // short step under it; the running moves that pops advanced meanwhile are caught up and
  // replanned on the copy outside it (Planner::catchUp); a copy that a pop made stale (by starting
  // or ending a move meanwhile) is replanned, a few times, then `plan` runs on the planner itself.
  // A failed plan (< 0) is not published. Caller holds planner_mutex_.
  int planAside(const std::function<int(planning::Planner&)>& plan);
  // A copy of the planner to read from outside exec_mutex_. Caller holds planner_mutex_.
  std::unique_ptr<planning::Planner> plannerCopy();
  planning::Planner planner_;
  bool planner_ready_ = false;  // planner_ belongs to the loaded model

  // Tracking (ops_tp_tracking.cpp), under planner_mutex_: a streamed or target-tracking session
  // runs instead of the planner's queue, which is empty meanwhile and holds where it ended.
  bool trackingActive() const { return stream_.active() || tracker_.active(); }
  // The next point of the session or of the planner's queue; false when there is none.
  bool popMotion(double cycle, planning::TrajectorySample& s, bool& cartesian);
  double remainingMotion();
  void settleTracking();
  // E_PLN_INVALID_STATUS (logged) while a session runs, else 0.
  int refuseWhileTracking(const char* op);
  // Ends a session; the planner holds at rest where it stood.
  void endTracking();
  // Brakes a session to rest (a stream is taken over by the target tracker to brake).
  void stopTracking();
  // Joint and tool limits of a tracking request: the planner's, tightened by the request's
  // (ops_tp_request.cpp: a limit of 0 keeps the planner's).
  planning::TargetLimits jointTrackingLimits();
  planning::TargetLimits toolTrackingLimits();
  int readTrackingLimits(const char* op, const MoveProperty& move, bool tool,
                         planning::TargetLimits& limits);
  planning::TrackingStream stream_;
  planning::TargetTracker tracker_;
  // Logging from two threads: the logger builds one message at a time.
  std::mutex log_mutex_;

  // Feature packs (control): hand-guiding settings and state, curved-surface following and
  // assembly states; reset when a model is loaded.
  FreeDriveSettings free_drive_settings_;
  FreeDriveState free_drive_state_;
  AdmittanceState admittance_state_;  // rsCalJointCommand in ADM; under state_mutex_
  CurvedFitState curved_fit_state_;
  AssemblyState assembly_state_;
};

// Logs "<op> is not built yet" at error level, from the caller's source line, and returns
// E_FUNC_NOT_IMPL.
int reportNotBuilt(ZEMO::Logger& log, const char* op, const char* file = __builtin_FILE(),
                   int line = __builtin_LINE());

// Neutral results of the pointer and reference getters while their module is not built.
extern const double kZeroValues[6];
extern const int kZeroFlags[6];

}  // namespace runtime
}  // namespace zemo
