// Look-ahead over the buffered moves: the tool speed through each blended corner is the highest
// that the radius, the limits of both neighbours and the moves around it allow.
//
// At a corner taken at speed v, the first move's braking ramp and the next move's accelerating
// ramp overlap completely: both last the same whole number of cycles T and have the same shape
// (a triangle of acceleration), so the tool velocity through the corner is
// v ((1 - r(t)) d_a + r(t) d_b) with r rising from 0 to 1 and d_a, d_b the directions at the
// corner. The tool speed stays within [v cos(theta / 2), v] for a turn by theta, and is exactly v
// on a corner without a turn (a constant-speed process path keeps its speed). The two ramps cover
// v T of tool travel, at most the corner's radius, so every blended point lies within the radius.
// T and v are chosen per corner: the highest v with v T <= radius that the tool limits allow for
// the turn, then checked against every joint and tool limit of both moves on the summed motion
// (v lowered until it holds; a corner that never holds is left to the rest-to-rest overlap of
// blend.h).
//
// Between its ramps a move changes from its entry to its exit speed in one jerk-limited double-S
// profile whose duration is a whole number of cycles. A backward pass lowers each corner speed so
// that the move after it can still brake to the next corner's speed (the last buffered move ends at
// rest, so the arm can always stop whatever is queued later), a forward pass so that each corner
// speed is reachable from the one before.
#pragma once

#include <vector>

#include "planning/move.h"
#include "planning/path_timing.h"

namespace zemo {
namespace planning {

// One move of the look-ahead window.
struct WindowMove {
  Move* move = nullptr;
  MotionLimits lim;          // limits of its path parameter
  AxisLimits corner_limits;  // the tighter effective limits of this move and the next one
  bool plain = false;        // planned on its own from rest to rest (timed or unmoving moves)
};

// The corners of one move of a window: tool speeds [m/s] and ramp cycles in and out.
struct CornerPlan {
  double v_in = 0.0, v_out = 0.0;
  int n_in = 0, n_out = 0;
};

// The buffers of a window's plan, sized for the longest window whenever a move is queued, so that
// the window a pop slides on is planned without touching the heap.
struct WindowScratch {
  std::vector<WindowMove> window;
  std::vector<CornerPlan> plan;
  std::vector<JerkProfile> profiles;
  void reserve(std::size_t moves) {
    window.reserve(moves);
    plan.reserve(moves);
    profiles.reserve(moves);
  }
};

// Finds the fastest corner between a and b (a's corner_limits: the tighter limits of both) and
// keeps it in b for the limits of `generation`, unless it is kept already. True when it had to
// be found: that runs the kinematics along the corner's ramps, the costly part of a window's plan,
// so the planner does it before the window reaches the corner.
bool cacheCorner(const WindowMove& a, const WindowMove& b, double cycle, long generation);

// Plans the window's moves (the n moves from `window`, with scratch's plan and profile buffers):
// their profiles, ramps and corner speeds. The corner into window[0] is fixed by the move before it
// (tool speed v_in [m/s] over cycles_in ramp cycles; 0: it starts from rest); the last move ends at
// rest. generation identifies the limits (cached corner speeds of another generation are found
// again, counted in corners_found). False when window[0] cannot be planned behind that corner;
// nothing is changed then.
bool planWindow(WindowMove* window, std::size_t n, WindowScratch& scratch, double v_in,
                int cycles_in, double cycle, long generation, long& corners_found);

}  // namespace planning
}  // namespace zemo
