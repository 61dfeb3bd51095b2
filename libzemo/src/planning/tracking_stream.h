// A stream of joint samples sent one by one while the arm moves, turned into one set-point per
// control cycle. Each sample closes a quintic segment that starts where the previous one ended
// (position, velocity and acceleration), so the motion stays smooth whatever the caller's
// timing. A consumer that drains everything sent so far gets no point (underrun) and the stream
// waits, in the state it reached, for the next sample; only the end sample closes the stream.
#pragma once

#include <array>
#include <vector>

#include "planning/jerk_profile.h"
#include "planning/planner.h"

namespace zemo {
namespace planning {

// Per-axis limits of a stream, each > 0 and finite.
struct StreamLimits {
  JointVector v = JointVector::Constant(1.0);  // [rad/s]
  JointVector a = JointVector::Constant(1.0);  // [rad/s^2]
  JointVector j = JointVector::Constant(1.0);  // [rad/s^3]
};

struct StreamSample {
  double id = -1.0;
  JointVector q = JointVector::Zero();
  // Velocities given; otherwise estimated from this sample and its neighbours, so that the
  // segment to a sample of positions only is queued when the next sample arrives.
  bool has_qd = false;
  JointVector qd = JointVector::Zero();
  bool has_qdd = false;  // accelerations given; otherwise estimated
  JointVector qdd = JointVector::Zero();
  double interval = 0.0;  // [s] > 0 after the previous sample
  StreamLimits limits;
};

class TrackingStream {
 public:
  static constexpr int kMaxStretch = 8;  // times a segment is lengthened to keep the limits

  bool active() const { return active_; }
  // Starts a stream at rest at q, dropping whatever was queued.
  void start(const JointVector& q);
  // Keeps the segment buffer (a pop may end the stream; nothing is freed then).
  void reset();
  // Queues the segment to the next sample. False when the samples ask more than the limits
  // allow: beyond the velocity or acceleration limit the segment is lengthened, and a sample
  // still out of reach is approached as fast as the limits allow and reached at rest; a jerk
  // beyond its limit that the samples' positions demand is kept (reported only).
  bool add(const StreamSample& sample);
  // Queues the final motion to rest at sample.q, jerk-limited from where the stream ends.
  // No sample is taken after it. When no profile was found (InvalidInput: invalid limits) the
  // stream stops at once where the queued samples end.
  ProfileResult end(const StreamSample& sample);
  bool ending() const { return ending_; }
  int depth() const { return static_cast<int>(segments_.size() - front_); }

  // The point dt after the previous one. False when fewer than dt seconds are queued: out is
  // then the hold point (where the stream stands, at rest) and the stream is unchanged, or,
  // after end(), the stream is over (finished()).
  bool pop(double dt, TrajectorySample& out);
  bool finished() const { return ending_ && depth() == 0; }
  // Ended and every point handed out (the next pop reports the end).
  bool drained() const { return ending_ && remaining() == 0.0; }
  // Time queued and not executed yet [s]; below a nanosecond none.
  double remaining() const;
  // Joints of the newest sample taken (where the stream starts before any).
  const JointVector& lastSample() const { return pending_ ? pending_sample_.q : tail_q_; }
  // The last point handed out.
  const JointVector& position() const { return q_; }
  const JointVector& velocity() const { return qd_; }
  const JointVector& acceleration() const { return qdd_; }

 private:
  struct Segment {
    double id = -1.0;
    double duration = 0.0;
    bool profiled = false;                       // the final motion: jerk profiles per axis
    std::array<JointVector, 6> c{};              // quintic coefficients c0..c5 per axis
    std::array<JerkProfile, kMaxDof> profile{};  // when profiled
  };
  // Queues the segment from where the queue ends to s.q, reaching it at v1 and a1.
  bool queue(const StreamSample& s, JointVector v1, JointVector a1);
  // Queues the segment of a sample of positions only that waits for its successor.
  bool flush();
  // Queues a jerk-limited motion from where the queue ends to rest at s.q, every axis arriving
  // together. InvalidInput (nothing queued) when the limits are invalid.
  ProfileResult restAt(const StreamSample& s);
  void push(const Segment& seg);
  static void evaluate(const Segment& s, double t, JointVector& q, JointVector& qd,
                       JointVector& qdd);

  bool active_ = false;
  bool ending_ = false;
  // Queued segments: [front_, size). A pop only advances front_; the next sample compacts.
  std::vector<Segment> segments_;
  std::size_t front_ = 0;
  double t_ = 0.0;      // [s] into the front segment
  double clock_ = 0.0;  // [s] since the stream started
  double last_id_ = -1.0;
  // Where the queued segments end, and the sample before that (for the estimates).
  JointVector tail_q_ = JointVector::Zero(), tail_qd_ = JointVector::Zero(),
              tail_qdd_ = JointVector::Zero(), tail_sample_qd_ = JointVector::Zero();
  JointVector prev_q_ = JointVector::Zero();
  double prev_interval_ = 0.0;
  bool pending_ = false;  // a sample of positions only waits for the next one
  StreamSample pending_sample_;
  // Where the consumer stands.
  JointVector q_ = JointVector::Zero(), qd_ = JointVector::Zero(), qdd_ = JointVector::Zero();
};

}  // namespace planning
}  // namespace zemo
