/*
 * Turns a base-frame contact wrench into a joint command. It runs a faded-in admittance per base
 * axis and solves the shifted reference pose back to joints. The state carries the offset, its
 * rate and the last command from one cycle to the next, and is replaced only when the solve
 * succeeds.
 */
#include "control/cartesian_admittance.h"

#include <algorithm>

#include "control/admittance.h"

namespace zemo {

double admittanceFade(double t) {
  const double u = std::clamp(t / kAdmittanceStartTime, 0.0, 1.0);
  // Computes 6u^5 - 15u^4 + 10u^3; for example, t = 0.1 s gives u = 0.5 and a fade of 0.5.
  return u * u * u * (10.0 + u * (-15.0 + 6.0 * u));
}

bool admittanceCommand(const RobotModel& model, const JointVector& ref_q, const JointVector& ref_qd,
                       const Vector6d& f_base, const AdmittanceSettings& settings, double dt,
                       AdmittanceState& state, OffsetCommand& out) {
  AdmittanceState next = state;
  // The first call discards any leftover state and uses the reference as the Newton start.
  if (!next.started) {
    next = AdmittanceState{};
    next.started = true;
    next.q_cmd = ref_q;
    next.anchor = ref_q;
  }
  next.time += dt;
  const double fade = admittanceFade(next.time);
  for (int i = 0; i < 6; ++i) {
    const double limit = kAdmittanceMaxOffset[i < 3 ? 0 : 1];
    double v = admittanceStep(next.offset[i], next.rate[i], fade * f_base[i], kAdmittanceMass[i],
                              settings.damping[i], settings.stiffness[i], dt);
    v = std::clamp(v, -settings.max_rate[i], settings.max_rate[i]);
    const double x = std::clamp(next.offset[i] + v * dt, -limit, limit);
    next.rate[i] = (x - next.offset[i]) / dt;
    next.offset[i] = x;
  }
  CartesianOffset offset;
  offset.dp = next.offset.head<3>();
  offset.dr = next.offset.tail<3>();
  offset.rate = next.rate;
  OffsetCommand command;
  if (!offsetJointCommand(model, ref_q, ref_qd, offset, next.q_cmd, command)) return false;
  next.q_cmd = command.q;
  next.qd_cmd = command.qd;
  state = next;
  out = command;
  return true;
}

}  // namespace zemo
