// Control tables: start-up values and the reset to defaults. The message
// system reads the tables; the bodies of the get/set exports, which report
// through messages, are in control_access.cpp.
#include "runtime/controls.h"

#include <cstring>
#include <string>

#include "runtime/options.h"
#include "runtime/problem_name.h"
#include "runtime/state_registry.h"

namespace kl {

int32_t integer_controls[kIntControlCount + 1];
double double_controls[kDoubleStoreSize + 1];
char character_controls[kCharControlCount + 1][8];
int32_t integer_set_flags[kIntControlCount + 1];
int32_t double_set_flags[kDoubleControlCount + 1];
int32_t character_set_flags[kCharControlCount + 1];
ControlNameLists control_name_lists;
int32_t integer_attributes[kIntAttributeCount + 1];
int32_t barrier_int_attributes[6];
double barrier_double_attributes[6];
char character_attributes[6][8];

namespace {

// The one control that start-up makes unsettable.
constexpr int kLockedIntControl = 66;
constexpr int32_t kLockedFlag = -2;

constexpr double kInfinity = 1e20;
constexpr const char kVersionControl[8] = {' ', ' ', '1', '2', '.', '3', '5', ' '};

// Backing storage of control_name_lists.
std::string integer_name_storage;
std::string double_name_storage;
std::string character_name_storage;

void set_character_startup(int n) {
  if (n == cc::VERSION) {
    std::memcpy(character_controls[n], kVersionControl, 8);
  } else if (n == cc::ASCMSK) {
    std::memset(character_controls[n], '?', 8);
  } else {
    std::memset(character_controls[n], ' ', 8);
  }
}

// Integer controls KLSETDEFAULT leaves alone: the capacities the readers
// raise (M_R, M_C, M_M, NGEMAX, M_S, M_Q, NSETMX, MXANOD), the output level,
// the version block 61..66, the cut strategy block, and the two that only
// start-up stores.
bool kept_by_defaults_int(int n) {
  switch (n) {
    case ic::M_R: case ic::M_C: case ic::M_M: case ic::NGEMAX: case ic::MXANOD:
    case ic::IFPMSG: case ic::M_S: case ic::INOINV: case ic::IFNBAS:
    case ic::LOCAL: case ic::M_Q: case ic::NSETMX:
      return true;
    default:
      break;
  }
  return (n >= ic::VERNO && n <= kLockedIntControl) || (n >= ic::CUT1 && n <= ic::LDGLOB);
}

bool kept_by_defaults_double(int n) {
  return n == dc::VALCUT || n == dc::CUTOFF || n == dc::PENLTY || (n >= dc::DSP001 && n <= dc::DSP005);
}

// Words in control order, each ended by NUL, the list ended by an empty word.
template <class NameOf>
void build_name_list(std::string& storage, int count, NameOf name_of) {
  storage.clear();
  for (int n = 1; n <= count; ++n) {
    storage += name_of(n);
    storage += '\0';
  }
  storage += '\0';
}

}  // namespace

void set_control_startup_values() {
  for (int n = 1; n <= kIntControlCount; ++n) {
    integer_controls[n] = kIntControlInfo[n].startup;
    integer_set_flags[n] = 0;
  }
  integer_set_flags[kLockedIntControl] = kLockedFlag;
  for (int n = 1; n <= kDoubleControlCount; ++n) {
    double_controls[n] = kDoubleControlInfo[n].startup;
    double_set_flags[n] = 0;
  }
  // A restart is a fresh start: what the last run left after the controls
  // (the objective constant and scale, the best bound) and the last
  // problem's names are those of a process that has loaded nothing.
  for (int n = kDoubleControlCount + 1; n <= kDoubleStoreSize; ++n) double_controls[n] = 0.0;
  std::memset(character_attributes, 0, sizeof character_attributes);
  double_controls[dc::SENSE_FACTOR] = 1.0;
  double_controls[dc::PLUS_INFINITY] = kInfinity;
  double_controls[dc::MINUS_INFINITY] = -kInfinity;
  double_controls[dc::PLUS_INFINITY_2] = kInfinity;
  for (int n = 1; n <= kCharControlCount; ++n) {
    set_character_startup(n);
    character_set_flags[n] = 0;
  }

  build_name_list(integer_name_storage, kIntControlCount, [](int n) { return kIntControlInfo[n].name; });
  build_name_list(double_name_storage, kDoubleControlCount, [](int n) { return kDoubleControlInfo[n].name; });
  build_name_list(character_name_storage, kCharControlCount, [](int n) { return kCharControlNames[n]; });
  control_name_lists.integer_names = integer_name_storage.data();
  control_name_lists.double_names = double_name_storage.data();
  control_name_lists.character_names = character_name_storage.data();
}

void set_search_control_defaults() {
  integer_controls[ic::MAXNBF] = kIntControlInfo[ic::MAXNBF].startup;
  for (int n = ic::LOCAL; n <= ic::LDGLOB; ++n) integer_controls[n] = kIntControlInfo[n].startup;
  double_controls[dc::VALCUT] = kDoubleControlInfo[dc::VALCUT].startup;
}

void set_control_defaults() {
  for (int n = 1; n <= kCharControlCount; ++n) character_set_flags[n] = 0;
  for (int n = 1; n <= kDoubleControlCount; ++n) double_set_flags[n] = 0;
  for (int n = 1; n <= kIntControlCount; ++n) {
    if (n == ic::M_R || n == ic::M_C || n == ic::M_M || n == ic::NGEMAX) continue;
    integer_set_flags[n] = 0;
  }
  integer_set_flags[kLockedIntControl] = kLockedFlag;

  clear_option_letters();

  for (int n = 1; n <= kIntControlCount; ++n) {
    if (!kept_by_defaults_int(n)) integer_controls[n] = kIntControlInfo[n].startup;
  }
  for (int n = 1; n <= kDoubleControlCount; ++n) {
    if (!kept_by_defaults_double(n)) double_controls[n] = kDoubleControlInfo[n].startup;
  }
  for (int n = 1; n < cc::VERSION; ++n) set_character_startup(n);
  double_controls[dc::DINTSL] = 0.0;
  double_controls[dc::SENSE_FACTOR] = 1.0;

  reset_problem_name();
}

namespace {

// The control tables and attributes belong to the problem: a slot and the
// save file keep them with it.
const StateRegistration kControlRecords{{
    state_record(StateRecordId::kIntegerAttributes, kKeptByBoth, integer_attributes),
    state_record(StateRecordId::kDoubleControls, kKeptByBoth, double_controls),
    state_record(StateRecordId::kDoubleSetFlags, kKeptByBoth, double_set_flags),
    state_record(StateRecordId::kIntegerControls, kKeptByBoth, integer_controls),
    state_record(StateRecordId::kIntegerSetFlags, kKeptByBoth, integer_set_flags),
    state_record(StateRecordId::kCharacterControls, kKeptByBoth, character_controls),
    state_record(StateRecordId::kCharacterSetFlags, kKeptByBoth, character_set_flags),
    state_record(StateRecordId::kCharacterAttributes, kKeptByBoth, character_attributes),
    state_record(StateRecordId::kBarrierIntAttributes, kKeptByBoth, barrier_int_attributes),
    state_record(StateRecordId::kBarrierDoubleAttributes, kKeptByBoth, barrier_double_attributes),
}};

}  // namespace

namespace {

// What the last run found belongs to its problem: the objective, the sum of
// infeasibilities and the pivot reals kept in the double store after the
// controls.
void clear_run_reals() {
  double_controls[dc::OBJVAL] = 0.0;
  double_controls[dc::SUMINF] = 0.0;
  for (int slot = dslot::kEnteringUpper; slot <= dslot::kDualBoundEstimate; ++slot) double_controls[slot] = 0.0;
}

const StateRegistration kSolverResets{
    {},
    {},
    {
        state_reset_span(ResetStage::kIteration, double_controls[dc::OBJVAL], double_controls[dc::SUMINF],
                         &clear_run_reals),
        state_reset_span(ResetStage::kIteration, double_controls[dslot::kEnteringUpper],
                         double_controls[dslot::kDualBoundEstimate], &clear_run_reals),
        state_reset(ResetStage::kAnalysis, barrier_int_attributes, &clear_barrier_attributes),
        state_reset(ResetStage::kAnalysis, barrier_double_attributes, &clear_barrier_attributes),
    }};

}  // namespace

void clear_barrier_attributes() {
  for (int32_t& a : barrier_int_attributes) a = 0;
  for (double& a : barrier_double_attributes) a = 0.0;
}

}  // namespace kl
