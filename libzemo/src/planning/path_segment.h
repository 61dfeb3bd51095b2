// Path geometry: a segment maps a path parameter s in [0, length()] to a joint vector or a tool
// pose, with first and second derivatives with respect to s. Segments know nothing of time.
#pragma once

#include <cstddef>
#include <new>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "model/robot_model.h"
#include "planning/path_memory.h"

namespace zemo {
namespace planning {

// Below this a translation [m] or a rotation [rad] counts as none.
constexpr double kNegligibleMotion = 1e-12;

struct JointSample {
  JointVector q = JointVector::Zero();    // [rad]
  JointVector dq = JointVector::Zero();   // [rad / unit s]
  JointVector ddq = JointVector::Zero();  // [rad / unit s^2]
};

// Tool pose in the base frame; w and dw are the angular rate of R and its derivative (base axes).
struct PoseSample {
  Eigen::Vector3d p = Eigen::Vector3d::Zero();  // [m]
  Eigen::Vector3d dp = Eigen::Vector3d::Zero();
  Eigen::Vector3d ddp = Eigen::Vector3d::Zero();
  Eigen::Matrix3d R = Eigen::Matrix3d::Identity();
  Eigen::Vector3d w = Eigen::Vector3d::Zero();
  Eigen::Vector3d dw = Eigen::Vector3d::Zero();
};

// Largest rates of change along a segment per unit of s, which the time scaling turns into
// limits on the path parameter.
struct PathRates {
  JointVector joint = JointVector::Zero();  // max |dq_i/ds| [rad]
  double translation = 0.0;                 // max |dp/ds| [m]
  double rotation = 0.0;                    // max |w| [rad]
  double centripetal = 0.0;                 // |d2p/ds2| [m]: acceleration per unit s-dot^2
  // Orientations that turn at a varying rate per unit s; zero where the turn is uniform.
  double rotation_curvature = 0.0;  // max |dw/ds| [rad]
  double rotation_jerk = 0.0;       // max |d2w/ds2| [rad]
  // Higher orders of curved paths (splines, sampled curves, weaves); zero on lines and arcs.
  JointVector joint_curvature = JointVector::Zero();  // max |d2q_i/ds2| [rad]
  JointVector joint_jerk = JointVector::Zero();       // max |d3q_i/ds3| [rad]
  double translation_jerk = 0.0;                      // max |d3p/ds3| [m]
};

class Segment {
 public:
  virtual ~Segment() = default;
  // In path memory (path_memory.h): a path built during a pop takes no heap.
  static void* operator new(std::size_t bytes) {
    return allocatePath(bytes, alignof(std::max_align_t));
  }
  static void* operator new(std::size_t bytes, std::align_val_t align) {
    return allocatePath(bytes, static_cast<std::size_t>(align));
  }
  static void operator delete(void* p) noexcept { freePath(p); }
  static void operator delete(void* p, std::align_val_t) noexcept { freePath(p); }
  virtual bool cartesian() const = 0;
  // 0 for a segment that does not move, 1 otherwise (s is the fraction travelled).
  double length() const { return length_; }
  // Joint segments only.
  virtual void jointAt(double s, JointSample& out) const;
  // Cartesian segments only.
  virtual void poseAt(double s, PoseSample& out) const;
  virtual PathRates rates() const = 0;

 protected:
  double length_ = 0.0;
};

// Straight line in joint space: every axis starts and ends together.
class JointLine final : public Segment {
 public:
  JointLine(const JointVector& q_start, const JointVector& q_end);
  bool cartesian() const override { return false; }
  void jointAt(double s, JointSample& out) const override;
  PathRates rates() const override;

 private:
  JointVector q0_, q1_, dq_;
};

// Straight line of the tool point with the orientation turned about one fixed axis (slerp), both
// on the same path parameter so that they start and end together.
class CartesianLine final : public Segment {
 public:
  CartesianLine(const Eigen::Isometry3d& T_start, const Eigen::Isometry3d& T_end);
  bool cartesian() const override { return true; }
  void poseAt(double s, PoseSample& out) const override;
  PathRates rates() const override;

 private:
  Eigen::Vector3d p0_, dp_;
  Eigen::Matrix3d R0_;
  Eigen::Vector3d rot_;  // rotation vector of R_end R_start^T
};

enum class ArcStatus { Ok, PointsCoincide, PointsCollinear };

// How the tool turns along an arc.
enum class ArcOrientation {
  // From the start to the end orientation about one fixed axis; the via orientation is unused.
  StartToEnd,
  // Fixed relative to the arc's moving frame: the tool turns about the arc's axis by the swept
  // angle, as if carried by the radius. The end orientation follows from the start and the arc;
  // the one given with the end point is not used.
  FixedToPath,
  // Through the via point's orientation, reached when the tool point passes the via point: a
  // quadratic in the rotation vector about the via orientation through the three orientations,
  // so the angular rate is continuous along the whole arc.
  ThroughVia,
};

// Circular arc from the start through a via point to the end.
class CartesianArc final : public Segment {
 public:
  // status tells whether the three points define a circle; otherwise the segment is unusable.
  CartesianArc(const Eigen::Isometry3d& T_start, const Eigen::Vector3d& p_via,
               const Eigen::Isometry3d& T_end, ArcStatus& status);
  // T_via's orientation is used by ArcOrientation::ThroughVia only.
  CartesianArc(const Eigen::Isometry3d& T_start, const Eigen::Isometry3d& T_via,
               const Eigen::Isometry3d& T_end, ArcOrientation mode, ArcStatus& status);
  bool cartesian() const override { return true; }
  void poseAt(double s, PoseSample& out) const override;
  PathRates rates() const override;

  const Eigen::Vector3d& centre() const { return centre_; }
  const Eigen::Vector3d& axis() const { return axis_; }
  double radius() const { return radius_; }
  double angle() const { return angle_; }
  // Path parameter where the tool point passes the via point.
  double viaFraction() const { return via_s_; }

 private:
  // Orientation, angular rate and its derivative per unit s.
  void orientationAt(double s, Eigen::Matrix3d& R, Eigen::Vector3d& w, Eigen::Vector3d& dw) const;
  // Rotation vector about R_via and its first derivative (ThroughVia).
  Eigen::Vector3d viaRotation(double s) const;
  Eigen::Vector3d viaRotationRate(double s) const;
  Eigen::Vector3d viaAngularRate(double s) const;

  Eigen::Vector3d centre_, u_, v_;                   // p(s) = centre + r (cos(a s) u + sin(a s) v)
  Eigen::Vector3d axis_ = Eigen::Vector3d::UnitZ();  // u x v: the arc turns about it
  double radius_ = 0.0;
  double angle_ = 0.0;  // [rad] swept from start to end, in (0, 2 pi)
  double via_s_ = 0.5;
  ArcOrientation mode_ = ArcOrientation::StartToEnd;
  Eigen::Matrix3d R0_, R_via_ = Eigen::Matrix3d::Identity();
  Eigen::Vector3d rot_;  // StartToEnd: rotation vector of R_end R_start^T
  // ThroughVia: rotation vectors of R_start R_via^T and R_end R_via^T.
  Eigen::Vector3d to_start_ = Eigen::Vector3d::Zero(), to_end_ = Eigen::Vector3d::Zero();
};

// A ray from a start state at a constant rate per unit s, without end (speed moves): s counts
// seconds at the full target velocity.
class JointRay final : public Segment {
 public:
  JointRay(const JointVector& q_start, const JointVector& rate);
  bool cartesian() const override { return false; }
  void jointAt(double s, JointSample& out) const override;
  PathRates rates() const override;

 private:
  JointVector q0_, rate_;
};

class CartesianRay final : public Segment {
 public:
  // v: linear velocity [m/s], w: angular velocity [rad/s], both in base axes.
  CartesianRay(const Eigen::Isometry3d& T_start, const Eigen::Vector3d& v,
               const Eigen::Vector3d& w);
  bool cartesian() const override { return true; }
  void poseAt(double s, PoseSample& out) const override;
  PathRates rates() const override;

 private:
  Eigen::Vector3d p0_, v_, w_;
  Eigen::Matrix3d R0_;
};

}  // namespace planning
}  // namespace zemo
