#include "solve/verdict_checks.h"

#include <cmath>

#include "klsol/message_ids.h"
#include "problem/setup.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/messages.h"
#include "runtime/state_registry.h"
#include "simplex/ray_check.h"

namespace kl {

VerdictCheckStats verdict_check_stats;

namespace {

// The objective in the caller's units.
double caller_objective() {
  const double scale = dcv(kObjectiveScaleSlot);
  return objval / (scale != 0.0 ? scale : 1.0);
}

// An engine that takes a free row's stored infinite bound for a limit stops
// with that row at it: with the objective row there, the objective is the
// infinite value but for the rounding of the terms that make it up.
constexpr double kInfinityRounding = 1e-12;

bool beyond_infinity(double objective) { return !(std::fabs(objective) < kInfinity * (1.0 - kInfinityRounding)); }

void report_ray(int32_t message, const RayJudgement& ray) {
  begin_message(message);
  insert_message_name8(ray.position > 0 ? position_name(ray.position) : kNoName8);
  // A share of 1e-9 of the terms counts: printed as it is.
  set_message_zero_tolerance(0.0);
  insert_message_real(ray.share);
  set_message_zero_tolerance(dcv(dc::ZTOLPZ));
  insert_message_string(ray_fault_text(ray.fault));
  emit_message();
}

}  // namespace

bool optimum_beyond_infinity() { return status_letter == kLetterOptimal && beyond_infinity(caller_objective()); }

RayJudgement unbounded_ray() {
  const RayJudgement ray = judge_entering_ray();
  if (ray.fault != RayFault::kNone) ++verdict_check_stats.rays_refused;
  return ray;
}

void report_ray_refused(bool again, const RayJudgement& ray) {
  report_ray(again ? MSG_UNBOUNDED_WITHOUT_RAY_AGAIN : MSG_UNBOUNDED_WITHOUT_RAY, ray);
}

void report_optimum_beyond_infinity(bool again) {
  begin_message(again ? MSG_OPTIMUM_BEYOND_INFINITY_AGAIN : MSG_OPTIMUM_BEYOND_INFINITY);
  insert_message_real(caller_objective());
  emit_message();
}

namespace {

const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset(ResetStage::kAnalysis, verdict_check_stats, [] { verdict_check_stats = VerdictCheckStats{}; }),
    }};

}  // namespace

}  // namespace kl
