// Planning aside: the copy a change is planned on outside the pops' lock, and its publication.
#include "planning/planner.h"

#include <algorithm>

#include "planning/planner_internal.h"

namespace zemo {
namespace planning {

namespace {

// A copy of a segment that a pop fills in: the ray of a speed move, the line or arc of a move
// built as it starts.
template <class T>
bool copyAs(const Segment& s, std::shared_ptr<Segment>& out) {
  const T* same = dynamic_cast<const T*>(&s);
  if (same) out = std::make_shared<T>(*same);
  return same != nullptr;
}

std::shared_ptr<Segment> ownCopy(const Segment& s) {
  std::shared_ptr<Segment> out;
  copyAs<JointRay>(s, out) || copyAs<CartesianRay>(s, out) || copyAs<JointLine>(s, out) ||
      copyAs<CartesianLine>(s, out) || copyAs<CartesianArc>(s, out);
  return out;
}

}  // namespace

std::unique_ptr<Planner> Planner::aside() const {
  std::unique_ptr<Planner> copy = asideRoom(queue_.size());
  asideInto(*copy);
  return copy;
}

std::unique_ptr<Planner> Planner::asideRoom(std::size_t moves) {
  auto copy = std::make_unique<Planner>();
  copy->queue_.reserve(moves + 1);
  for (std::size_t i = 0; i < moves; ++i) copy->queue_.push_back(std::make_unique<Move>());
  copy->retired_.reserve(moves);  // the room a shorter queue leaves, freed with the copy
  return copy;
}

void Planner::asideInto(Planner& copy) const {
  copy.chain_ = chain_;
  copy.limits_ = limits_;
  copy.vel_ratio_ = vel_ratio_;
  copy.acc_ratio_ = acc_ratio_;
  copy.cycle_ = cycle_;
  copy.look_ahead_ = look_ahead_;
  copy.execution_capacity_ = execution_capacity_;
  copy.generation_ = generation_;
  copy.q_hold_ = q_hold_;
  copy.carry_ = carry_;
  copy.corners_found_ = corners_found_;
  copy.next_serial_ = next_serial_;
  copy.limit_changes_ = limit_changes_;
  copy.copied_pops_ = pops_;
  copy.copied_events_ = events_;
  const std::size_t room = copy.queue_.size();
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    const Move& m = *queue_[i];
    if (i < room)
      *copy.queue_[i] = m;
    else
      copy.queue_.push_back(std::make_unique<Move>(m));
    Move& clone = *copy.queue_[i];
    // What a pop fills in as the move starts is the copy's own.
    if (clone.speed && !clone.exec.state.started()) clone.geometry.path = ownCopy(*m.geometry.path);
    if (m.geometry.spare) clone.geometry.spare = ownCopy(*m.geometry.spare);
    // A path still to be built: in memory of its own (a pop may be building the original's).
    if (m.geometry.arena && !m.geometry.path)
      clone.geometry.arena = std::make_shared<PathArena>(m.geometry.arena->capacity());
  }
  for (std::size_t i = queue_.size(); i < room; ++i)
    copy.retired_.push_back(std::move(copy.queue_[i]));
  copy.queue_.resize(queue_.size());
}

bool Planner::catchUp(Planner& copy) const {
  if (copy.copied_events_ != events_) return false;
  // No move started or ended since the copy: the running moves are the copy's first ones.
  const std::size_t running = firstWaiting();
  if (copy.queue_.size() < running) return false;
  for (std::size_t i = 0; i < running; ++i) {
    if (copy.queue_[i]->serial != queue_[i]->serial) return false;
    *copy.queue_[i] = *queue_[i];
  }
  copy.q_hold_ = q_hold_;
  copy.carry_ = carry_;
  copy.copied_pops_ = pops_;
  copy.caught_up_running_ = running;
  copy.caught_up_limits_ = copy.limit_changes_ != limit_changes_;
  return true;
}

void Planner::settleRunning() {
  if (caught_up_limits_)
    for (std::size_t i = 0; i < caught_up_running_; ++i) replanActive(*queue_[i]);
  planFrontCorner();
}

Planner::Handoff Planner::publish(Planner& copy, std::vector<std::unique_ptr<Move>>& garbage,
                                  bool whole_only) {
  if (copy.copied_events_ != events_) return Handoff::Stale;
  // Without pops meanwhile the copy is this planner as the change left it; otherwise the moves
  // running now are this planner's own (the copy's are where they stood when it was made).
  const bool whole = copy.copied_pops_ == pops_;
  if (!whole && whole_only) return Handoff::Behind;
  const std::size_t running = whole ? 0 : firstWaiting();
  const bool new_limits = copy.limit_changes_ != limit_changes_;
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    if (i < running) std::swap(queue_[i], copy.queue_[i]);
    garbage.push_back(std::move(queue_[i]));
  }
  queue_.swap(copy.queue_);
  // The slide the copy prepared; this planner's old one is freed with the copy.
  std::swap(staged_, copy.staged_);
  for (auto& m : retired_) garbage.push_back(std::move(m));
  retired_.clear();
  const std::size_t old =
      std::max(history_from_, history_.size() - std::min(history_.size(), kHistory));
  for (std::size_t i = 0; i < old; ++i) garbage.push_back(std::move(history_[i]));
  history_.erase(history_.begin(), history_.begin() + old);
  history_from_ = 0;
  limits_ = copy.limits_;
  vel_ratio_ = copy.vel_ratio_;
  acc_ratio_ = copy.acc_ratio_;
  cycle_ = copy.cycle_;
  look_ahead_ = copy.look_ahead_;
  execution_capacity_ = copy.execution_capacity_;
  generation_ = copy.generation_;
  corners_found_ = copy.corners_found_;
  next_serial_ = copy.next_serial_;
  limit_changes_ = copy.limit_changes_;
  if (whole) {
    q_hold_ = copy.q_hold_;
    carry_ = copy.carry_;
  }
  // Room for what pops do with the new queue.
  history_.reserve(history_.size() + queue_.size());
  retired_.reserve(queue_.size());
  queue_.reserve(queue_.size() + 1);
  reserveScratch();
  if (!whole) {
    if (new_limits)
      for (std::size_t i = 0; i < running; ++i) replanActive(*queue_[i]);
    planFrontCorner();
  }
  return Handoff::Published;
}

}  // namespace planning
}  // namespace zemo
