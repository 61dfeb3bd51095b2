#include "kinematics/inverse.h"

#include <algorithm>
#include <cmath>

#include "kinematics/forward.h"
#include "kinematics/inverse_offset_wrist.h"
#include "model/sincos.h"

namespace zemo {

namespace {

constexpr double kRefineTolerance = 1e-12;     // [m], [rad] aim of a refinement
constexpr double kNumericDuplicateTol = 1e-6;  // [rad] numeric solutions closer are one
constexpr double kBoundSlack = 1e-12;          // [rad] a value this far outside is on the bound
constexpr int kNumericStallSeeds = 64;         // seeds without a new solution end the search
constexpr std::uint64_t kNumericSeed = 0x5EED5EEDull;
constexpr int kIkTargetCorrections = 3;     // closed-form passes per compensated branch
constexpr int kIkReferenceIterations = 15;  // descent from q_ref: it converges fast or not at all
// [rad] how far refinement on a compensated arm may move a branch in the distance ordering
constexpr double kIkSelectionSlack = 0.2;
constexpr double kIkNearSingularSin = 0.2;  // below it the single search takes every branch
// [rad] how far the damped descent from a branch close to a singular posture, or out of the
// seed table's reach, may move joints 1, 2, 3 and 5 on its way to a nearer solution (up to a
// radian seen on random poses with references 0.05 to 1 rad away; 0.5 was too little).
constexpr double kIkSingularSlack = 1.5;
// Newton steps from a seed branch: a calibration moves the solution by milliradians, which
// quadratic convergence brings to the refinement tolerance in three or four.
constexpr int kIkNewtonIterations = 8;
// Closed-form passes that bring a branch out of the seed table's reach within the seed slack,
// and the step [rad] below which the passes have settled outside it.
constexpr int kIkFarCorrections = 8;
constexpr double kIkFarStall = 1e-4;

struct Search {
  DHTable dh;
  // The family table whose closed form seeds refinement on a table outside the family.
  DHTable seed;
  Eigen::Isometry3d T_flange_end;
  bool end_is_flange = false;  // T_flange_end is exactly the identity: no product needed
  Eigen::Isometry3d T_goal;
  bool bounded = false;
  JointBox box;
  int config = kIkConfigAny;
  int budget = 0;
  // What became of the candidates, for the status of an empty result.
  int reached = 0, in_bounds = 0;
};

bool modelHasLimits(const RobotModel& model) {
  for (int i = 0; i < kMaxDof; ++i)
    if (!(model.limits.upper[i] > model.limits.lower[i])) return false;
  return true;
}

// The family member nearest to dh when there is one, else the nominal table.
DHTable seedTable(const RobotModel& model, const DHTable& dh) {
  DHTable t = model.dh_nominal;
  nearestOffsetWristArm(model.dh_nominal, dh, t);
  return t;
}

Search makeSearch(const RobotModel& model, bool real, const IkRequest& req) {
  Search s;
  s.dh = kinematicTable(model, real);
  s.T_flange_end = model.T_flange_tool;
  s.end_is_flange = isFlange(s.T_flange_end);
  s.T_goal = req.T_base_goal;
  if (req.bounded) {
    s.bounded = true;
    s.box = req.box;
  } else if (modelHasLimits(model)) {
    s.bounded = true;
    for (int i = 0; i < kMaxDof; ++i) {
      s.box.lower[i] = model.limits.lower[i];
      s.box.upper[i] = model.limits.upper[i];
    }
  }
  s.config = req.config == kIkConfigOfReference ? armConfiguration(s.dh, req.q_ref) : req.config;
  s.budget = req.budget <= 0 ? kIkDefaultBudget : std::min(req.budget, kIkMaxBudget);
  return s;
}

// Whole turns that bring each joint inside the bounds, nearest to the reference.
bool shiftTurns(JointVector& q, const JointVector& q_ref, const Search& s) {
  if (!s.bounded) {
    // At most one turn either way; the first of equally near values, as in the bounded loop.
    for (int i = 0; i < kMaxDof; ++i) {
      // Nearer than 3 rad: a whole turn either way is farther than pi, whatever the rounding.
      if (std::abs(q[i] - q_ref[i]) < 3.0) continue;
      const double down = q[i] - 2.0 * M_PI, up = q[i] + 2.0 * M_PI;
      const double d_down = std::abs(down - q_ref[i]), d_here = std::abs(q[i] - q_ref[i]);
      const double d_up = std::abs(up - q_ref[i]);
      if (!std::isfinite(d_here)) return false;
      if (d_down <= d_here && d_down <= d_up)
        q[i] = down;
      else if (!(d_here <= d_up))
        q[i] = up;
    }
    return true;
  }
  for (int i = 0; i < kMaxDof; ++i) {
    double best = 0.0, best_dist = INFINITY;
    for (int k = -2; k <= 2; ++k) {
      double v = q[i] + 2.0 * M_PI * k;
      if (s.bounded) {
        if (v < s.box.lower[i] - kBoundSlack || v > s.box.upper[i] + kBoundSlack) continue;
        v = std::clamp(v, s.box.lower[i], s.box.upper[i]);
      } else if (std::abs(k) > 1) {
        continue;
      }
      const double dist = std::abs(v - q_ref[i]);
      if (dist < best_dist) {
        best_dist = dist;
        best = v;
      }
    }
    if (!std::isfinite(best_dist)) return false;
    q[i] = best;
  }
  return true;
}

double weightedDistance(const JointVector& q, const IkRequest& req) {
  return (q - req.q_ref).cwiseAbs2().dot(req.weight);
}

double angleDistance(const JointVector& a, const JointVector& b) {
  double worst = 0.0;
  for (int i = 0; i < kMaxDof; ++i) worst = std::max(worst, std::abs(wrapAngle(a[i] - b[i])));
  return worst;
}

// Moves a seed branch towards the compensated arm's solution without inverting a Jacobian:
// the compensation's effect at q, D = T_seed(q)^-1 T_real(q), varies slowly with q, so the
// seed table's closed form for the target corrected by D lands near the real solution, also
// close to singular postures where a descent from the raw branch may stall.
void correctTarget(const Search& s, const JointVector& q_ref, int& budget, JointVector& q) {
  const Eigen::Isometry3d T_goal_flange = s.T_goal * s.T_flange_end.inverse();
  for (int it = 0; it < kIkTargetCorrections && budget > 0; ++it, --budget) {
    const Eigen::Isometry3d D = forwardFlange(s.seed, q).inverse() * forwardFlange(s.dh, q);
    OffsetWristSolutions sol;
    solveOffsetWrist(s.seed, T_goal_flange * D.inverse(), q_ref, sol, true);
    int best = -1;
    for (int k = 0; k < sol.count; ++k)
      if (best < 0 || angleDistance(sol.q[k], q) < angleDistance(sol.q[best], q)) best = k;
    if (best < 0) return;
    q = sol.q[best];
  }
}

// Brings a branch the seed table misses by more than the seed slack (a seed `far` of
// solveOffsetWrist) to the compensated arm's solution, as correctTarget does: the seed table's
// closed form for the corrected target, several passes as the branch comes within the slack.
// False when it stays beyond it, or stops moving there: the compensated arm misses it too.
bool recoverFarBranch(const Search& s, const JointVector& q_ref, int branch, int& budget,
                      JointVector& q) {
  const Eigen::Isometry3d T_goal_flange = s.T_goal * s.T_flange_end.inverse();
  bool within = false;
  for (int it = 0; it < kIkFarCorrections && budget > 0; ++it, --budget) {
    const Eigen::Isometry3d D = forwardFlange(s.seed, q).inverse() * forwardFlange(s.dh, q);
    OffsetWristSolutions sol;
    solveOffsetWrist(s.seed, T_goal_flange * D.inverse(), q_ref, sol, true);
    int k = 0;
    while (k < sol.count && sol.branch[k] != branch) ++k;
    if (k < sol.count) {
      q = sol.q[k];
      within = true;
      continue;
    }
    if (within) return true;  // it came back out of reach: the last value within is kept
    k = 0;
    while (k < sol.far_count && sol.far_branch[k] != branch) ++k;
    if (k == sol.far_count || angleDistance(sol.far[k], q) < kIkFarStall) return false;
    q = sol.far[k];
  }
  return within;
}

// Calls use(q) for every far branch of raw that recoverFarBranch brings within reach, except
// those wanted(far value) refuses. The two elbow branches of a shoulder and wrist are out of
// reach together: when the first stays out, the second is not tried.
template <class Use, class Wanted>
void recoverFarBranches(Search& s, const JointVector& q_ref, const OffsetWristSolutions& raw,
                        Use&& use, Wanted&& wanted) {
  int missed_pair = -1;
  for (int k = 0; k < raw.far_count; ++k) {
    const int pair = raw.far_branch[k] / 2;
    if (pair == missed_pair || !wanted(raw.far[k])) continue;
    JointVector q = raw.far[k];
    if (recoverFarBranch(s, q_ref, raw.far_branch[k], s.budget, q))
      use(q);
    else
      missed_pair = pair;
  }
}

template <class Use>
void recoverFarBranches(Search& s, const JointVector& q_ref, const OffsetWristSolutions& raw,
                        Use&& use) {
  recoverFarBranches(s, q_ref, raw, use, [](const JointVector&) { return true; });
}

// Takes q, which reaches the goal, into the bounds and checks its configuration q_config (whole
// turns leave it unchanged).
bool acceptReached(JointVector& q, int q_config, const IkRequest& req, Search& s, int& config) {
  ++s.reached;
  config = q_config;
  if (!shiftTurns(q, req.q_ref, s)) return false;
  ++s.in_bounds;
  return s.config == kIkConfigAny || config == s.config;
}

// Whether the end of a flange pose reaches the goal within tol: the position first, then the
// angle from |R1 - R2|_F = 2 sqrt(2) sin(angle / 2), without a logarithm.
bool reachesGoal(const Eigen::Isometry3d& T_base_flange, const Search& s,
                 const PoseTolerance& tol) {
  const Eigen::Isometry3d T_end = s.end_is_flange ? T_base_flange : T_base_flange * s.T_flange_end;
  if ((T_end.translation() - s.T_goal.translation()).norm() > tol.position) return false;
  return (T_end.linear() - s.T_goal.linear()).norm() / std::sqrt(2.0) <= tol.orientation;
}

// Whether the goal's rotation is one to rounding: the closed form reads its axes as a rigid
// motion's, so only then do its exact branches reach it.
bool rigidGoal(const Eigen::Isometry3d& T_goal) {
  const Eigen::Matrix3d R = T_goal.linear();
  return (R.transpose() * R - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff() <= 1e-12 &&
         R.determinant() > 0.0;
}

// Verifies q from the flange pose of its forward pass, then accepts it as acceptReached does.
bool acceptPose(JointVector& q, const Eigen::Isometry3d& T_base_flange, int q_config,
                const IkRequest& req, Search& s, int& config) {
  return reachesGoal(T_base_flange, s, req.tol) && acceptReached(q, q_config, req, s, config);
}

// The same from the frames and joint cos and sin of q's forward pass.
bool accept(JointVector& q, const FrameArray& T, const JointTrig& trig, const IkRequest& req,
            Search& s, int& config) {
  return acceptPose(q, T[kMaxDof], armConfigurationFromFrames(T, trig), req, s, config);
}

// Refines (when asked), then accepts or refuses q.
bool admit(JointVector& q, bool refine, const IkRequest& req, Search& s, int& config,
           int iterations = kIkIterationsPerSeed) {
  if (refine) {
    const JointBox wide{JointVector::Constant(-4.0 * M_PI), JointVector::Constant(4.0 * M_PI)};
    solveLeastSquares(s.dh, s.T_flange_end, s.T_goal, q, wide, {kRefineTolerance, kRefineTolerance},
                      iterations, s.budget, q);
    for (int i = 0; i < kMaxDof; ++i) q[i] = wrapAngle(q[i]);
  }
  FrameArray T;
  JointTrig trig;
  forwardFrames(s.dh, q, T, trig);
  return accept(q, T, trig, req, s, config);
}

IkStatus emptyStatus(const Search& s) {
  if (s.reached == 0) return IkStatus::kUnreachable;
  if (s.in_bounds == 0) return IkStatus::kOutOfBounds;
  return IkStatus::kNoSuchConfiguration;
}

bool isNew(const JointVector& q, const IkSolutionSet& set) {
  for (int k = 0; k < set.count; ++k) {
    int i = 0;
    while (i < kMaxDof && std::abs(q[i] - set.q[k][i]) < kNumericDuplicateTol) ++i;
    if (i == kMaxDof) return false;  // every joint within the tolerance
  }
  return true;
}

// Closed-form branches: exact on a family table, a start for refinement on a compensated one.
bool analyticBranches(const RobotModel& model, Search& s, const IkRequest& req,
                      OffsetWristSolutions& raw, bool& refine) {
  const DHTable* base = nullptr;
  if (isOffsetWristArm(s.dh)) {
    base = &s.dh;
    refine = false;
  } else if (isOffsetWristArm(model.dh_nominal)) {
    s.seed = seedTable(model, s.dh);
    base = &s.seed;
    refine = true;
  } else {
    return false;
  }
  solveOffsetWrist(*base, s.end_is_flange ? s.T_goal : s.T_goal * s.T_flange_end.inverse(),
                   req.q_ref, raw, refine);
  return true;
}

// Numeric search: q_ref first, then deterministic seeds; stops when `single` finds one.
void numericSearch(const IkRequest& req, Search& s, bool single, IkSolutionSet& out) {
  const JointBox seed_box = s.bounded ? s.box : JointBox{};
  const JointBox solve_box =
      s.bounded ? s.box
                : JointBox{JointVector::Constant(-4.0 * M_PI), JointVector::Constant(4.0 * M_PI)};
  const PoseTolerance aim{std::min(req.tol.position, kRefineTolerance * 100),
                          std::min(req.tol.orientation, kRefineTolerance * 100)};
  SeedSequence seeds(kNumericSeed);
  JointVector seed = req.q_ref;
  int stall = 0;
  while (s.budget > 0 && out.count < kMaxIkSolutions && stall < kNumericStallSeeds) {
    JointVector q;
    solveLeastSquares(s.dh, s.T_flange_end, s.T_goal, seed, solve_box, aim, kIkIterationsPerSeed,
                      s.budget, q);
    if (!s.bounded)
      for (int i = 0; i < kMaxDof; ++i) q[i] = wrapAngle(q[i]);
    int config = 0;
    if (admit(q, false, req, s, config) && isNew(q, out)) {
      out.q[out.count] = q;
      out.config[out.count] = config;
      ++out.count;
      stall = 0;
      if (single) return;
    } else {
      ++stall;
    }
    seed = seeds.next(seed_box);
  }
}

}  // namespace

IkStatus inverseKinematicsAll(const RobotModel& model, bool real, const IkRequest& req,
                              IkSolutionSet& out) noexcept {
  out.count = 0;
  Search s = makeSearch(model, real, req);
  OffsetWristSolutions raw;
  bool refine = false;
  if (analyticBranches(model, s, req, raw, refine)) {
    // The reference itself is the best start for the solution nearest to it; when it already
    // reaches the goal it is returned as it is, which keeps the goal's own angle branches at
    // singular postures (a closed-form branch may differ from it by rounding there).
    JointVector q = req.q_ref;
    const TwistTrig& tw = twistTrig(s.dh);
    JointTrig trig;
    jointTrig(s.dh, q, trig);
    int q_config = 0;
    const Eigen::Isometry3d T = flangeAndConfiguration(s.dh, tw, trig, q_config);
    const bool ref_reaches = reachesGoal(T, s, {kRefineTolerance, kRefineTolerance});
    if (refine || ref_reaches) {
      int config = 0;
      if (ref_reaches ? acceptPose(q, T, q_config, req, s, config)
                      : admit(q, true, req, s, config)) {
        out.q[0] = q;
        out.config[0] = config;
        out.count = 1;
      }
    }
    const auto keep = [&](const JointVector& q, int config) {
      if (isNew(q, out) && out.count < kMaxIkSolutions) {
        out.q[out.count] = q;
        out.config[out.count] = config;
        ++out.count;
      }
    };
    if (refine) {
      for (int k = 0; k < raw.count; ++k) {
        // A compensated branch is refined both as it is and from a corrected start: near a
        // singular posture either may stall or fall into a neighbouring branch, not both.
        for (int attempt = 0; attempt < 2; ++attempt) {
          JointVector q = raw.q[k];
          if (attempt == 1) correctTarget(s, req.q_ref, s.budget, q);
          int config = 0;
          if (admit(q, true, req, s, config)) keep(q, config);
        }
      }
    } else {
      // A branch the closed form met exactly reaches a rigid goal within any tolerance down to
      // kIkClosedFormExact. The others are verified with the closed form's own cos and sin of
      // their angles, two branches to a pass over the chain.
      const bool trust_exact = req.tol.position >= kIkClosedFormExact &&
                               req.tol.orientation >= kIkClosedFormExact && rigidGoal(s.T_goal);
      std::array<int, kOffsetWristBranches> check;
      int n_check = 0;
      for (int k = 0; k < raw.count; ++k)
        if (!(trust_exact && raw.exact[k])) check[n_check++] = k;
      std::array<Eigen::Isometry3d, kOffsetWristBranches> T_k;
      std::array<int, kOffsetWristBranches> k_config;
      for (int n = 0; n < n_check; n += 2) {
        const int k1 = check[n], k2 = check[std::min(n + 1, n_check - 1)];
        std::array<Eigen::Isometry3d, 2> T_pair;
        std::array<int, 2> config_pair;
        flangeAndConfiguration(s.dh, tw, {&raw.trig[k1], &raw.trig[k2]}, T_pair, config_pair);
        T_k[k1] = T_pair[0];
        k_config[k1] = config_pair[0];
        T_k[k2] = T_pair[1];
        k_config[k2] = config_pair[1];
      }
      for (int k = 0; k < raw.count; ++k) {
        JointVector q = raw.q[k];
        int config = 0;
        if (trust_exact && raw.exact[k] ? acceptReached(q, raw.config[k], req, s, config)
                                        : acceptPose(q, T_k[k], k_config[k], req, s, config))
          keep(q, config);
      }
    }
    recoverFarBranches(s, req.q_ref, raw, [&](JointVector q) {
      int config = 0;
      if (admit(q, true, req, s, config) && isNew(q, out) && out.count < kMaxIkSolutions) {
        out.q[out.count] = q;
        out.config[out.count] = config;
        ++out.count;
      }
    });
  }
  // A compensation can move a target across a singular boundary of the seed table, where no
  // seed branch leads to it: search numerically then.
  if (out.count == 0 && !isOffsetWristArm(s.dh)) numericSearch(req, s, false, out);
  if (out.count == 0) return emptyStatus(s);
  // Nearest first: a short insertion sort over at most 16 entries.
  std::array<double, kMaxIkSolutions> dist;
  for (int i = 0; i < out.count; ++i) dist[i] = weightedDistance(out.q[i], req);
  for (int i = 1; i < out.count; ++i)
    for (int j = i; j > 0 && dist[j] < dist[j - 1]; --j) {
      std::swap(dist[j], dist[j - 1]);
      std::swap(out.q[j], out.q[j - 1]);
      std::swap(out.config[j], out.config[j - 1]);
    }
  return IkStatus::kOk;
}

namespace {

using BranchOrder = std::array<std::pair<double, int>, kOffsetWristBranches>;

// Whether the elbow's or the wrist's sine at q is below singular_sin.
bool nearSingular(const DHTable& dh, const JointVector& q, double singular_sin) {
  const std::array<double, 2> angle{dh.theta[2] + q[2], dh.theta[4] + q[4]};
  std::array<double, 2> s, c;
  sinCos(angle, s, c);
  return std::abs(s[0]) < singular_sin || std::abs(s[1]) < singular_sin;
}

// The seed table's branches for the target, ordered by their distance to q_ref. False when a
// branch's elbow or wrist sine is below singular_sin (near such a singularity refinement may move
// branches too far for the ordering); 0 checks nothing.
bool orderedBranches(const IkRequest& req, const Search& s, double singular_sin,
                     OffsetWristSolutions& raw, BranchOrder& order) {
  solveOffsetWrist(s.seed, s.T_goal * s.T_flange_end.inverse(), req.q_ref, raw, true);
  if (singular_sin > 0.0) {
    for (int k = 0; k < raw.count; ++k)
      if (nearSingular(s.seed, raw.q[k], singular_sin)) return false;
  }
  Search unbounded = s;
  unbounded.bounded = false;
  for (int k = 0; k < raw.count; ++k) {
    JointVector q = raw.q[k];
    shiftTurns(q, req.q_ref, unbounded);
    order[k] = {weightedDistance(q, req), k};
  }
  for (int i = 1; i < raw.count; ++i)
    for (int j = i; j > 0 && order[j].first < order[j - 1].first; --j)
      std::swap(order[j], order[j - 1]);
  return true;
}

// Whether a branch at squared distance `branch` may still refine to a solution nearer than
// `best`.
bool mayBeNearer(double branch, double best, const IkRequest& req) {
  return !std::isfinite(best) ||
         std::sqrt(branch) <=
             std::sqrt(best) + kIkSelectionSlack * std::sqrt(req.weight.maxCoeff());
}

// Whether a branch close to a singular posture, or out of reach, may still refine to a solution
// nearer than `best`. Near the wrist singularity the descent turns joints 4 and 6 far (only their
// sum or difference is held by the target), so they do not count.
bool singularMayBeNearer(const JointVector& q, double best, const IkRequest& req) {
  if (!std::isfinite(best)) return true;
  double d = 0.0;
  for (int i : {0, 1, 2, 4}) {
    const double e = wrapAngle(q[i] - req.q_ref[i]);
    d += req.weight[i] * e * e;
  }
  return std::sqrt(d) <= std::sqrt(best) + kIkSingularSlack * std::sqrt(req.weight.maxCoeff());
}

void keepNearest(const JointVector& q, const IkRequest& req, double& best, JointVector& q_best) {
  const double d = weightedDistance(q, req);
  if (d < best) {
    best = d;
    q_best = q;
  }
}

// Single solution on a compensated arm, fast path: the reference when it already reaches the
// target, else the seed table's branches refined by Newton steps from their closed-form values:
// first every branch close to a singular posture (a refinement may move it far), then the others in
// order of distance until the next is farther than the best solution by more than a refinement can
// move it. When a branch is out of the seed table's reach, or one does not refine to a root of its
// own (failing, moving farther than the slack, or reaching another branch's root), the damped
// descent also refines the reference and that branch, as the full search does. It gives up
// (nearestCompensated decides then) with no branch, a free shoulder or no solution found.
bool nearestCompensatedNewton(const IkRequest& req, Search& s, JointVector& q_out) {
  int config = 0;
  {
    JointVector q = req.q_ref;
    FrameArray T;
    JointTrig trig;
    forwardFrames(s.dh, q, T, trig);
    if (withinTolerance(poseError(T[kMaxDof] * s.T_flange_end, s.T_goal),
                        {kRefineTolerance, kRefineTolerance}) &&
        accept(q, T, trig, req, s, config) && weightedDistance(q, req) == 0.0) {
      q_out = q;
      return true;
    }
  }
  OffsetWristSolutions raw;
  BranchOrder order;
  if (!orderedBranches(req, s, 0.0, raw, order) || raw.count == 0 || raw.free_shoulder)
    return false;
  double best = INFINITY;
  JointVector q_best = req.q_ref;
  std::array<JointVector, kOffsetWristBranches> roots;
  int root_count = 0;
  enum class Refined { kRoot, kFailed, kFar, kDuplicate };
  // Newton steps from a seed; a new root is kept and, when admissible, a candidate.
  const auto newton = [&](const JointVector& seed) {
    JointVector q;
    FrameArray T;
    JointTrig trig;
    if (!solveNewton(s.dh, s.T_flange_end, s.T_goal, seed, {kRefineTolerance, kRefineTolerance},
                     kIkNewtonIterations, s.budget, q, T, trig))
      return Refined::kFailed;
    JointVector moved;
    for (int i = 0; i < kMaxDof; ++i) moved[i] = wrapAngle(q[i] - seed[i]);
    if (moved.norm() > kIkSelectionSlack) return Refined::kFar;
    for (int i = 0; i < kMaxDof; ++i) q[i] = wrapAngle(q[i]);
    for (int m = 0; m < root_count; ++m)
      if (angleDistance(roots[m], q) < kNumericDuplicateTol) return Refined::kDuplicate;
    roots[root_count++] = q;
    if (accept(q, T, trig, req, s, config)) keepNearest(q, req, best, q_best);
    return Refined::kRoot;
  };
  // The damped descent from a start, as the full search refines it.
  const auto descend = [&](JointVector q) {
    if (admit(q, true, req, s, config)) keepNearest(q, req, best, q_best);
  };
  std::array<bool, kOffsetWristBranches> singular{};
  for (int k = 0; k < raw.count; ++k)
    singular[k] = nearSingular(s.seed, raw.q[k], kIkNearSingularSin);
  // Newton steps refine every singular branch first. Close to a singular posture a step may cross
  // to a neighbouring root, and a branch out of the seed table's reach lies at its elbow
  // singularity, where the compensated arm may still reach it: when a branch is missing or does
  // not refine to a root of its own, the damped descent from the reference finds the nearest
  // root, and the branch gets the descent too, as it is and corrected. When every branch refines
  // to a root of its own, those are all the roots near the seed table's.
  bool descended_reference = false;
  const auto descendBranch = [&](int k) {
    if (!descended_reference) descend(req.q_ref);
    descended_reference = true;
    if (!singularMayBeNearer(raw.q[k], best, req)) return;
    descend(raw.q[k]);
    JointVector q = raw.q[k];
    correctTarget(s, req.q_ref, s.budget, q);
    descend(q);
  };
  std::array<bool, kOffsetWristBranches> unrefined{};
  for (int k = 0; k < raw.count; ++k)
    unrefined[k] = singular[k] && newton(raw.q[k]) != Refined::kRoot;
  if (raw.count < kOffsetWristBranches) {
    descend(req.q_ref);
    descended_reference = true;
  }
  for (int k = 0; k < raw.count; ++k)
    if (unrefined[k]) descendBranch(k);
  // A branch farther out of the seed table's reach is first brought within it.
  recoverFarBranches(s, req.q_ref, raw, descend,
                     [&](const JointVector& q) { return singularMayBeNearer(q, best, req); });
  // A regular branch that does not refine to a root of its own gets the descents as well.
  for (int n = 0; n < raw.count && mayBeNearer(order[n].first, best, req); ++n)
    if (!singular[order[n].second] && newton(raw.q[order[n].second]) != Refined::kRoot)
      descendBranch(order[n].second);
  if (!std::isfinite(best)) return false;
  q_out = q_best;
  return true;
}

// Single solution on a compensated arm: the reference and then the seed table's branches in order
// of distance are refined, until the next branch is farther than the best solution by more than a
// refinement can move it. False when nothing was found or a branch is close to a singular
// posture (the full search decides then).
bool nearestCompensated(const IkRequest& req, Search& s, JointVector& q_out) {
  OffsetWristSolutions raw;
  BranchOrder order;
  if (!orderedBranches(req, s, kIkNearSingularSin, raw, order)) return false;
  double best = INFINITY;
  JointVector q = req.q_ref;
  int config = 0;
  if (admit(q, true, req, s, config, kIkReferenceIterations)) {
    best = weightedDistance(q, req);
    q_out = q;
  }
  recoverFarBranches(s, req.q_ref, raw, [&](JointVector q_far) {
    if (admit(q_far, true, req, s, config)) keepNearest(q_far, req, best, q_out);
  });
  for (int n = 0; n < raw.count && mayBeNearer(order[n].first, best, req); ++n) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      q = raw.q[order[n].second];
      if (attempt == 1) correctTarget(s, req.q_ref, s.budget, q);
      if (!admit(q, true, req, s, config)) continue;
      // Both starts are kept: near a singular posture they may reach two close solutions.
      const double d = weightedDistance(q, req);
      if (d < best) {
        best = d;
        q_out = q;
      }
    }
  }
  return std::isfinite(best);
}

}  // namespace

IkStatus inverseKinematics(const RobotModel& model, bool real, const IkRequest& req,
                           JointVector& q_out) noexcept {
  const DHTable dh = kinematicTable(model, real);
  if (!isOffsetWristArm(dh) && isOffsetWristArm(model.dh_nominal)) {
    Search s = makeSearch(model, real, req);
    s.seed = seedTable(model, s.dh);
    Search fast = s;
    if (nearestCompensatedNewton(req, fast, q_out) || nearestCompensated(req, s, q_out))
      return IkStatus::kOk;
  }
  IkSolutionSet found;
  IkStatus status = IkStatus::kOk;
  if (isOffsetWristArm(model.dh_nominal) || isOffsetWristArm(dh)) {
    status = inverseKinematicsAll(model, real, req, found);  // at most eight branches: take all
  } else {
    Search s = makeSearch(model, real, req);
    numericSearch(req, s, true, found);
    if (found.count == 0) status = emptyStatus(s);
  }
  if (status == IkStatus::kOk) q_out = found.q[0];
  return status;
}

}  // namespace zemo
