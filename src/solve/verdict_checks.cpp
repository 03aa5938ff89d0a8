#include "solve/verdict_checks.h"

#include <algorithm>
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

bool beyond_infinity(double objective) { return !(std::fabs(objective) < kInfinity); }

// The ray of an unbounded verdict of a linear objective; a quadratic one's
// curvature is the quadratic engine's to test.
RayJudgement unbounded_ray() {
  if (nqelem > 0) return RayJudgement{};
  return judge_entering_ray();
}

void report_ray(int32_t message, const RayJudgement& ray) {
  begin_message(message);
  insert_message_name8(ray.position > 0 ? position_name(ray.position) : "");
  // A share of 1e-9 of the terms counts: printed as it is.
  set_message_zero_tolerance(0.0);
  insert_message_real(ray.share);
  set_message_zero_tolerance(dcv(dc::ZTOLPZ));
  insert_message_string(ray_fault_text(ray.fault));
  emit_message();
}

void report_objective(int32_t message, double objective) {
  begin_message(message);
  insert_message_real(objective);
  emit_message();
}

}  // namespace

ScopedDropTolerance::ScopedDropTolerance(double tolerance) : kept_(dcv(dc::ZTETA)) {
  dcv(dc::ZTETA) = std::min(kept_, tolerance);
}

ScopedDropTolerance::~ScopedDropTolerance() { dcv(dc::ZTETA) = kept_; }

bool verdict_in_doubt(bool report) {
  if (status_letter == kLetterUnbounded) {
    const RayJudgement ray = unbounded_ray();
    if (ray.fault == RayFault::kNone) return false;
    ++verdict_check_stats.rays_refused;
    if (report) report_ray(MSG_UNBOUNDED_WITHOUT_RAY, ray);
    return true;
  }
  if (status_letter == kLetterOptimal && beyond_infinity(caller_objective())) {
    ++verdict_check_stats.optima_beyond_infinity;
    if (report) report_objective(MSG_OPTIMUM_BEYOND_INFINITY, caller_objective());
    return true;
  }
  return false;
}

void refuse_verdict_in_doubt(bool report) {
  if (status_letter == kLetterUnbounded) {
    const RayJudgement ray = unbounded_ray();
    if (ray.fault == RayFault::kNone) return;
    ++verdict_check_stats.rays_refused_again;
    status_letter = kLetterUnfinished;
    if (report) report_ray(MSG_UNBOUNDED_WITHOUT_RAY_AGAIN, ray);
  } else if (status_letter == kLetterOptimal && beyond_infinity(caller_objective())) {
    ++verdict_check_stats.optima_beyond_infinity_again;
    status_letter = kLetterUnfinished;
    if (report) report_objective(MSG_OPTIMUM_BEYOND_INFINITY_AGAIN, caller_objective());
  }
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
