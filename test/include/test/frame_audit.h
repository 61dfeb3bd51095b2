#pragma once

#include <mutex>

#include "robot_library_interface.h"
#include "test/audit_core.h"

// Audit of the frame algebra against its closed forms, for every call a test makes: composed and
// inverted poses, vectors and wrenches moved to another frame, pose and orientation increments,
// and the rotation matrix of a roll-pitch-yaw triple. Poses are compared by position and rotation
// matrix, since one rotation has more than one set of angles.
namespace ZEMO {
namespace audit {

class FrameAudit {
 public:
  FrameAudit() = default;
  FrameAudit(const FrameAudit&) = delete;
  FrameAudit& operator=(const FrameAudit&) = delete;

  void kdTransformOrientation(int ret, const interface::OriDescription& from,
                              const interface::OriDescription& to, const double* in,
                              const double* out);
  void kdChangeReferenceFrame(const interface::RLPose& result, const interface::RLPose& F_b_a,
                              const interface::RLPose& F_c_b);
  void kdInverseFrame(const interface::RLPose& result, const interface::RLPose& F_b_a);
  void kdChangeWrenchBase(const interface::RLWrench& result, const interface::RLWrench& ft_in_a,
                          const interface::RLPose& F_b_a);
  void kdChangeVectorBase(const interface::Array3d& result, const interface::Array3d& V_in_a,
                          const interface::RLPose& F_b_a);
  void kdChangeWrenchFrame(const interface::RLWrench& result, const interface::RLWrench& ft_in_a,
                           const interface::RLPose& F_b_a);
  void kdAddDeltaPose(const interface::RLPose& result, const interface::RLPose& F_w_a,
                      const interface::RLTwist& da_w);
  void kdAddDeltaOri(const interface::Array3d& result, const interface::Array3d& R_w_a,
                     const interface::Array3d& ra_w, double dt);

 private:
  void compare(const char* operation, const double* reference, const double* result, std::size_t n);

  TestFindings findings_;  // the proxy lives as long as the test's fixture
};

}  // namespace audit
}  // namespace ZEMO
