#include "planning/tracking_stream.h"

#include <algorithm>
#include <cmath>

#include "planning/online_generator.h"

namespace zemo {
namespace planning {
namespace {

constexpr double kStretch = 1.25;  // growth of a segment's duration per try
constexpr int kPeakSamples = 32;   // samples of a segment searched for its peaks

// Quintic from (p0, v0, a0) to (p1, v1, a1) over d: coefficients of t^0 .. t^5.
void quintic(double p0, double v0, double a0, double p1, double v1, double a1, double d,
             std::array<double, 6>& c) {
  const double d2 = d * d, d3 = d2 * d;
  const double dp = p1 - p0;
  c[0] = p0;
  c[1] = v0;
  c[2] = 0.5 * a0;
  c[3] = (20.0 * dp - (8.0 * v1 + 12.0 * v0) * d - (3.0 * a0 - a1) * d2) / (2.0 * d3);
  c[4] = (-30.0 * dp + (14.0 * v1 + 16.0 * v0) * d + (3.0 * a0 - 2.0 * a1) * d2) / (2.0 * d3 * d);
  c[5] = (12.0 * dp - 6.0 * (v1 + v0) * d + (a1 - a0) * d2) / (2.0 * d3 * d2);
}

// Peaks of |velocity|, |acceleration| and |jerk| of the quintic over [0, d].
std::array<double, 3> peaks(const std::array<double, 6>& c, double d) {
  std::array<double, 3> m{};
  for (int k = 0; k <= kPeakSamples; ++k) {
    const double t = d * k / kPeakSamples;
    const double vel = c[1] + t * (2 * c[2] + t * (3 * c[3] + t * (4 * c[4] + t * 5 * c[5])));
    const double acc = 2 * c[2] + t * (6 * c[3] + t * (12 * c[4] + t * 20 * c[5]));
    const double jerk = 6 * c[3] + t * (24 * c[4] + t * 60 * c[5]);
    m = {std::max(m[0], std::fabs(vel)), std::max(m[1], std::fabs(acc)),
         std::max(m[2], std::fabs(jerk))};
  }
  return m;
}

}  // namespace

void TrackingStream::reset() {
  std::vector<Segment> buffer = std::move(segments_);
  *this = TrackingStream();
  buffer.clear();
  segments_ = std::move(buffer);
}

void TrackingStream::start(const JointVector& q) {
  reset();
  active_ = true;
  tail_q_ = prev_q_ = q_ = q;
}

bool TrackingStream::add(const StreamSample& s) {
  if (s.has_qd) {
    const bool flushed = flush();
    const JointVector a1 = s.has_qdd ? s.qdd : JointVector((s.qd - tail_sample_qd_) / s.interval);
    const bool within = queue(s, s.qd, a1);
    tail_sample_qd_ = s.qd;
    return flushed && within;
  }
  // Positions only: a sample's velocity and acceleration are those of the parabola through it
  // and its neighbours, so its segment waits for the next sample.
  if (!pending_) {
    pending_ = true;
    pending_sample_ = s;
    return true;
  }
  const double h0 = pending_sample_.interval, h1 = s.interval;
  const JointVector d0 = (pending_sample_.q - tail_q_) / h0;
  const JointVector d1 = (s.q - pending_sample_.q) / h1;
  const JointVector acc = 2.0 * (d1 - d0) / (h0 + h1);
  JointVector vel = (d0 * h1 + d1 * h0) / (h0 + h1);
  // At a steady pace the sample before adds an order: a velocity error of the parabola's size
  // would make every segment jerk to make up for it.
  const bool steady = prev_interval_ > 0.0 && std::fabs(prev_interval_ - h0) <= 1e-12 * h0 &&
                      std::fabs(h1 - h0) <= 1e-12 * h0;
  if (steady) vel = (prev_q_ - 6.0 * tail_q_ + 3.0 * pending_sample_.q + 2.0 * s.q) / (6.0 * h0);
  const bool within = queue(pending_sample_, vel, acc);
  tail_sample_qd_ = tail_qd_;
  pending_sample_ = s;
  return within;
}

bool TrackingStream::flush() {
  if (!pending_) return true;
  pending_ = false;
  // The last sample of positions only: the parabola through it and the two before it.
  const StreamSample& s = pending_sample_;
  const double h0 = prev_interval_ > 0.0 ? prev_interval_ : s.interval, h1 = s.interval;
  const JointVector d0 = (tail_q_ - prev_q_) / h0;
  const JointVector d1 = (s.q - tail_q_) / h1;
  const JointVector acc = 2.0 * (d1 - d0) / (h0 + h1);
  const bool within = queue(s, d1 + 0.5 * h1 * acc, acc);
  tail_sample_qd_ = tail_qd_;
  return within;
}

bool TrackingStream::queue(const StreamSample& s, JointVector v1, JointVector a1) {
  v1 = v1.cwiseMax(-s.limits.v).cwiseMin(s.limits.v);
  a1 = a1.cwiseMax(-s.limits.a).cwiseMin(s.limits.a);
  // Velocity and acceleration limits hold; the jerk is the samples' own (positions that step
  // their acceleration cannot be passed otherwise) and only reported.
  const double margin = 1.0 + 1e-9;
  Segment seg;
  seg.id = s.id;
  bool within = false, smooth = true;
  double d = s.interval;
  for (int tries = 0; tries <= kMaxStretch && !within; ++tries, d *= kStretch) {
    within = true;
    smooth = true;
    for (int i = 0; i < kMaxDof; ++i) {
      std::array<double, 6> c;
      quintic(tail_q_[i], tail_qd_[i], tail_qdd_[i], s.q[i], v1[i], a1[i], d, c);
      for (int k = 0; k < 6; ++k) seg.c[k][i] = c[k];
      const std::array<double, 3> m = peaks(c, d);
      within = within && m[0] <= s.limits.v[i] * margin && m[1] <= s.limits.a[i] * margin;
      smooth = smooth && m[2] <= s.limits.j[i] * margin;
    }
    seg.duration = d;
  }
  prev_q_ = tail_q_;
  prev_interval_ = s.interval;
  if (!within && restAt(s)) return false;
  push(seg);
  tail_q_ = s.q;
  tail_qd_ = v1;
  tail_qdd_ = a1;
  return within && smooth;
}

ProfileResult TrackingStream::end(const StreamSample& s) {
  flush();
  ending_ = true;
  return restAt(s);
}

ProfileResult TrackingStream::restAt(const StreamSample& s) {
  Segment seg;
  seg.id = s.id;
  seg.profiled = true;
  // Every axis arrives together at rest.
  AxisStates from, to;
  AxisLimitSet lim;
  for (int i = 0; i < kMaxDof; ++i) {
    from[i] = MotionState{tail_q_[i], tail_qd_[i], tail_qdd_[i]};
    to[i] = MotionState{s.q[i], 0.0, 0.0};
    lim[i] = MotionLimits{s.limits.v[i], s.limits.a[i], s.limits.j[i]};
  }
  double longest = 0.0;
  if (const ProfileResult r = planAxesTogether(from, to, lim, seg.profile, longest); !r) return r;
  if (longest <= 0.0) return ProfileStatus::Ok;  // at rest at the end point already
  seg.duration = longest;
  push(seg);
  tail_q_ = s.q;
  tail_qd_.setZero();
  tail_qdd_.setZero();
  return ProfileStatus::Ok;
}

void TrackingStream::push(const Segment& seg) {
  segments_.erase(segments_.begin(), segments_.begin() + front_);
  front_ = 0;
  segments_.push_back(seg);
}

void TrackingStream::evaluate(const Segment& s, double t, JointVector& q, JointVector& qd,
                              JointVector& qdd) {
  if (s.profiled) {
    for (int i = 0; i < kMaxDof; ++i) {
      const MotionState st = s.profile[i].at(t);
      q[i] = st.p;
      qd[i] = st.v;
      qdd[i] = st.a;
    }
    return;
  }
  const auto& c = s.c;
  q = c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * (c[4] + t * c[5]))));
  qd = c[1] + t * (2.0 * c[2] + t * (3.0 * c[3] + t * (4.0 * c[4] + t * 5.0 * c[5])));
  qdd = 2.0 * c[2] + t * (6.0 * c[3] + t * (12.0 * c[4] + t * 20.0 * c[5]));
}

double TrackingStream::remaining() const {
  double sum = -t_;
  for (std::size_t i = front_; i < segments_.size(); ++i) sum += segments_[i].duration;
  return sum > kTimeEpsilon ? sum : 0.0;
}

bool TrackingStream::pop(double dt, TrajectorySample& out) {
  const double available = remaining();
  double step = dt;
  if (dt > available + kTimeEpsilon) {
    // The last partial cycle of an ending stream reaches its end point, at rest from there on.
    if (!ending_ || available <= 0.0) {
      if (ending_) front_ = segments_.size();
      out = TrajectorySample{};
      out.id = last_id_;
      out.time = clock_;
      out.q = q_;
      return false;
    }
    step = available;
  }
  t_ += step;
  clock_ += dt;
  while (depth() > 1 && t_ > segments_[front_].duration + kTimeEpsilon) {
    t_ -= segments_[front_].duration;
    ++front_;
  }
  const Segment& s = segments_[front_];
  t_ = std::min(t_, s.duration);
  out = TrajectorySample{};
  evaluate(s, t_, out.q, out.qd, out.qdd);
  out.id = last_id_ = s.id;
  out.time = clock_;
  q_ = out.q;
  qd_ = out.qd;
  qdd_ = out.qdd;
  return true;
}

}  // namespace planning
}  // namespace zemo
