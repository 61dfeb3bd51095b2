#pragma once

#include <mutex>
#include <string>

#include "robot_library_interface.h"
#include "test/audit_core.h"

// Audit of the frame algebra against its closed forms, for every call a test makes: composed and
// inverted poses, vectors and wrenches moved to another frame, pose differences and increments,
// orientation conversions, and bodies moved, combined and taken to their centre of mass. Poses
// and orientations are compared by rotation matrix, since one rotation has more than one set of
// angles; bodies by mass, centre and inertia about the centre, whatever form a record is in.
// Where a test's input cannot show a fault (equal bodies, equal orientations, rotations far
// from a half turn), the first call of a test probes the same operation with inputs that can.
namespace ZEMO {
namespace audit {

class FrameAudit {
 public:
  FrameAudit() = default;
  FrameAudit(const FrameAudit&) = delete;
  FrameAudit& operator=(const FrameAudit&) = delete;

  void kdTransformOrientation(int ret, const interface::OriDescription& from,
                              const interface::OriDescription& to, const double* in,
                              const double* out, interface::ZEMOIntface& library);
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
  void kdCalDifferPose(const interface::RLPose& result, const interface::RLPose& F_a_b1,
                       const interface::RLPose& F_a_b2, interface::ZEMOIntface& library);
  void kdChangeReferenceFrameInertia(const interface::RLInertia& result,
                                     const interface::RLInertia& body_a_a,
                                     const interface::RLPose& F_b_a,
                                     interface::ZEMOIntface& library);
  void kdAddInertia(const interface::RLInertia& result, const interface::RLInertia& body_a,
                    const interface::RLInertia& body_b, interface::ZEMOIntface& library);
  void kdInertiaTransform(const interface::RLInertia& result, const interface::RLInertia& body);

 private:
  void compare(const char* operation, const double* reference, const double* result, std::size_t n);
  // The first deviation of result from reference beyond the tolerance, as a finding under key.
  bool differs(const std::string& key, const std::string& what, const double* reference,
               const double* result, std::size_t n);
  bool checkOrientation(const std::string& what, int from, int to, const double* in,
                        const double* out);
  bool checkDifferPose(const std::string& what, const interface::RLPose& result,
                       const interface::RLPose& F_a_b1, const interface::RLPose& F_a_b2);
  bool checkBody(const std::string& key, const std::string& what,
                 const interface::RLInertia& result, const interface::RLInertia& reference);

  bool orientation_probed_ = false, differ_probed_ = false, moved_body_probed_ = false,
       added_body_probed_ = false;

  TestFindings findings_;  // the proxy lives as long as the test's fixture
};

}  // namespace audit
}  // namespace ZEMO
