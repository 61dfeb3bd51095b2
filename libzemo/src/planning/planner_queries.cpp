// Queries and previews: durations, points of queued paths, runs on a copy.
#include "planning/planner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/planner_internal.h"

namespace zemo {
namespace planning {

// Searches the queue newest first, then the finished history, so a repeated id gives its latest
// move. A negative id matches any move, giving the last queued move's duration, or the newest
// finished one's when the queue is empty. History entries before history_from_ are left out of the
// search, and -1 means nothing matched.
double Planner::duration(double id) const {
  auto match = [&](const std::unique_ptr<Move>& m) { return id < 0.0 || m->request().id == id; };
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it)
    if (match(*it)) return (*it)->plan.duration;
  for (auto it = history_.rbegin(); it != history_.rend() - history_from_; ++it)
    if (match(*it)) return (*it)->plan.duration;
  return -1.0;
}

// Sums the time left until the queue empties, in seconds. Each waiting move adds its planned
// duration less the cycles it overlaps its predecessor: 2.0 s with 10 overlap cycles at 0.004 s
// gives 1.96 s. An open-ended speed move counts up to kMaxOpenSpeedMove, and any remainder is
// floored at zero.
double Planner::remainingDuration() const {
  double sum = 0.0;
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    const Move* m = queue_[i].get();
    // A move blended into the next one ends while the next one runs.
    const bool next_running = i + 1 < queue_.size() && queue_[i + 1]->exec.state.started();
    if (!m->exec.state.started()) {
      sum += m->plan.duration - m->plan.overlap_cycles * cycle_;
    } else if (next_running) {
      continue;
    } else if (m->speed) {
      const double end = m->target().duration > 0.0 ? m->target().duration : kMaxOpenSpeedMove;
      sum += std::max(0.0, end - m->exec.move_time);
    } else {
      sum += std::max(0.0, m->exec.profile.totalDuration() - m->exec.profile_time);
    }
  }
  return sum;
}

// A joint path is sampled directly. A Cartesian pose is reached by stepping from the seed's tool
// pose, with the gap measured as translation distance plus rotation angle. It takes ceil(gap /
// 0.02) steps, at least one, so a gap of 0.05 takes 3 steps. Each step interpolates position
// linearly and rotation by slerp, and feeds the previous joints to followPose. At or past the
// path's length, q_end is used instead.
PathSample Planner::pathSampleAt(const Move& m, double s, const JointVector& seed) const {
  PathSample out;
  out.id = m.request().id;
  out.cartesian = m.geometry.path->cartesian();
  if (!out.cartesian) {
    JointSample js;
    m.geometry.path->jointAt(s, js);
    out.q = s >= m.geometry.path->length() ? m.geometry.q_end : js.q;
    out.T = toolPose(m.chain(), out.q);
    return out;
  }
  PoseSample x;
  m.geometry.path->poseAt(s, x);
  out.T = poseOf(x);
  // Continued from the seed in steps short enough to stay on the seed's branch.
  const Eigen::Isometry3d T_seed = toolPose(m.chain(), seed);
  const double gap = (out.T.translation() - T_seed.translation()).norm() +
                     logSo3(out.T.linear() * T_seed.linear().transpose()).norm();
  const int steps = std::max(1, static_cast<int>(std::ceil(gap / 0.02)));
  JointVector q = seed;
  Eigen::Quaterniond r0(T_seed.linear()), r1(out.T.linear());
  for (int k = 1; k <= steps; ++k) {
    const double f = static_cast<double>(k) / steps;
    Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
    T.linear() = r0.slerp(f, r1).toRotationMatrix();
    T.translation() = (1.0 - f) * T_seed.translation() + f * out.T.translation();
    JointVector next;
    followPose(m.chain(), T, q, next);
    q = next;
  }
  out.q = s >= m.geometry.path->length() ? m.geometry.q_end : q;
  return out;
}

// The ratio scales the planned duration, so 0.5 of a 2 s move samples the profile at 1 s. Joints
// are continued from the move's start joints. Unknown ids, speed moves and moves without a path
// give UnknownPath.
PlanResult Planner::sampleMove(double id, double ratio, PathSample& out) const {
  const Move* found = nullptr;
  for (auto it = queue_.rbegin(); it != queue_.rend() && !found; ++it)
    if ((*it)->request().id == id) found = it->get();
  for (auto it = history_.rbegin(); it != history_.rend() - history_from_ && !found; ++it)
    if ((*it)->request().id == id) found = it->get();
  if (!found || found->speed || !found->geometry.path) return PlanResult::UnknownPath;
  const MotionState st = found->plan.profile.at(ratio * found->plan.duration);
  out = pathSampleAt(*found, st.p, found->geometry.q_start);
  return PlanResult::Ok;
}

// Samples every dt along the queued paths, starting from the hold joints and stopping at the first
// speed move or pathless move. A started first move begins at its current profile time. Leftover
// time carries into the next move: with total 1.0, start 0.8 and t at 0.25, t becomes 0.05 into
// the next move, seeded at the finished move's q_end.
void Planner::sampleQueued(double dt, unsigned count, std::vector<PathSample>& out) const {
  out.clear();
  JointVector seed = q_hold_;
  double t = 0.0;  // time into the move at hand
  std::size_t index = 0;
  bool first_move = true;
  while (out.size() < count && index < queue_.size()) {
    const Move& m = *queue_[index];
    if (m.speed || !m.geometry.path) break;  // its path is not known in advance
    const JerkProfile& profile = m.exec.state.started() ? m.exec.profile : m.plan.profile;
    const double start = (first_move && m.exec.state.started()) ? m.exec.profile_time : 0.0;
    const double total = profile.totalDuration();
    if (start + t > total + kTimeEpsilon) {
      t -= total - start;
      ++index;
      first_move = false;
      seed = m.geometry.q_end;
      continue;
    }
    PathSample p = pathSampleAt(m, profile.at(start + t).p, seed);
    seed = p.q;
    out.push_back(p);
    t += dt;
  }
}

// Copies the settings but no moves, with unlimited execution capacity. It starts from the queue's
// tail joints, except when the queue ends in a speed move, where the current hold joints are used.
std::unique_ptr<Planner> Planner::emptyCopy() const {
  auto copy = std::make_unique<Planner>();
  copy->chain_ = chain_;
  copy->limits_ = limits_;
  copy->vel_ratio_ = vel_ratio_;
  copy->acc_ratio_ = acc_ratio_;
  copy->cycle_ = cycle_;
  copy->look_ahead_ = look_ahead_;
  copy->execution_capacity_ = std::numeric_limits<int>::max();
  const bool speed_tail = !queue_.empty() && queue_.back()->speed;
  copy->q_hold_ = speed_tail ? q_hold_ : tailJoints();
  return copy;
}

// The first sample is the current hold pose. Each pop runs one cycle of this planner, and a sample
// is kept once the popped time reaches the next multiple of dt. With a 0.004 s cycle and dt of
// 0.01, pops 3 and 5 are kept. The run stops at a front speed move, a failed pop or the bound.
void Planner::runToSamples(double dt, std::vector<PathSample>& out) {
  out.clear();
  PathSample p;
  p.q = q_hold_;
  p.T = toolPose(chain_, q_hold_);
  if (!queue_.empty()) {
    p.id = queue_.front()->request().id;
    p.cartesian = queue_.front()->geometry.path && queue_.front()->geometry.path->cartesian();
  }
  out.push_back(p);
  // Pops of the planner's own cycle; a bound on them keeps a planner that never empties finite.
  const double bound = 2.0 * remainingDuration() / cycle_ + 1000.0;
  long pops = 0, kept = 0;
  bool last_kept = true;
  TrajectorySample s;
  while (!queue_.empty() && !queue_.front()->speed && pops < bound) {
    const Move& m = *queue_.front();
    const bool cartesian = m.geometry.path && m.geometry.path->cartesian();
    if (!pop(cycle_, s)) break;
    ++pops;
    p.id = s.id;
    p.cartesian = cartesian;
    p.q = s.q;
    p.T = s.T;
    last_kept = pops * cycle_ >= (kept + 1) * dt - kTimeEpsilon;
    if (last_kept) {
      out.push_back(p);
      ++kept;
    }
  }
  // The final pose is always included, even when its pop fell between kept samples.
  if (!last_kept) out.push_back(p);
}

}  // namespace planning
}  // namespace zemo
