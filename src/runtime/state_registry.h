// The registry of process-global state. Each subsystem registers, in the
// file that defines its records, what start-up, a change of problem and
// shutdown do to them and which of its records a problem slot and the save
// file keep. Start-up, KLFREEXO, the slots and the save file walk the
// registry, so they reach every subsystem without calling above the runtime
// and no second list has to agree with the first.
//
// Registration runs from a static object in the defining file. The tables
// are constant-initialised, so the order in which files initialise does not
// matter. Nothing calls a file for its registration: a static linker drops
// a member of an archive that no call reaches, and with it its records and
// steps (the solver reset is such a file). The library's core is therefore
// an object library that the shared library and every program link whole;
// state_registry_complete() tells whether every record of the save file's
// layout is present.
//
// The records the solvers leave behind for the current problem register
// their reset too (StateReset); the solver reset walks them. Every mutable
// global of the library is either known here (a kept record or a reset) or
// listed as process-wide (tests/link_check/process_wide_globals.txt); the
// check every_global_is_registered reads the objects for a global that is
// neither.
#ifndef KLSOL_RUNTIME_STATE_REGISTRY_H
#define KLSOL_RUNTIME_STATE_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace kl {

// The records kept for a problem, in the order the save file writes them:
// this order is part of the file layout. Records a slot keeps but the file
// does not come last.
enum class StateRecordId : int32_t {
  kIntegerAttributes = 1,
  kProblemState,
  kStoreScalars,
  kOriginalProblem,
  kDoubleControls,
  kDoubleSetFlags,
  kIntegerControls,
  kIntegerSetFlags,
  kCharacterControls,
  kCharacterSetFlags,
  kCharacterAttributes,
  kBarrierIntAttributes,
  kBarrierDoubleAttributes,
  kSearchRecord,
  kGlobalSearchStarted,
  kNodeFactorReusable,
  kNodeCutListsInUse,
  kRootCutCount,
  kNodeCutListState,
  kModelCutCount,
  kSearchDriver,
  kActiveNodeTable,
  kNodeHeader,
  kKeptNodeHeader,
  kDirectChildFlag,
  kTwoBitEntityCount,
  kFixedEntityConstant,
  kSolutionHeader,
  kPartialIntegerCount,
  // The LP driver's words, one record each: the simplex keeps BIGM as it
  // was at the start of the run, which the file writes among them.
  kLpDriverSearchCutoff,
  kBigmAtStart,
  kLpDriverPresolveActive,
  kLpDriverNoBasis,
  kLpDriverGlobalProblem,
  kBigmMode,
  kPresolveState,
  kPresolveIntTop,
  kPresolveRealTop,
  kStatusLetter,
  kOptimiseMode,
  kObjectiveNameRow,
  kObjectiveScaleExponent,
  kBigmFallback,
  kHasSemicontColumns,
  kRowClassesAvailable,
  kFillCapacity,
  kRecurseEntryCount,
  kFileQuadraticEntryCount,
  kCutSpaceMode,
  kNameHashSize,
  kRepairRecord,
  // Kept by a slot only.
  kSearchWorkFileUnits,
  kEnd
};
inline constexpr int32_t kStateRecordCount = static_cast<int32_t>(StateRecordId::kEnd) - 1;

// Who keeps a record.
enum StateKeeper : uint32_t {
  kKeptBySlot = 1,
  kKeptBySaveFile = 2,
  kKeptByBoth = kKeptBySlot | kKeptBySaveFile,
};

// The steps of start-up, a change of problem and shutdown that reach a
// subsystem above the runtime, in the order they run. Each belongs to one
// event; the runtime's own tables are set before the start-up steps and
// after the shutdown steps. A low floor that replaces or sets up the
// problem runs the event, so it reaches the records of the floors above it
// without calling them.
enum class StateStep : int32_t {
  // Start-up, after the runtime's tables and before the control defaults.
  kStartProblemStore = 1,
  kStartSearchState,
  kStartSlots,
  kStartSolver,
  // Start-up succeeded (the message file is open).
  kStartedProblemState,
  // Another problem replaces the current one (a load starts or fails, a
  // slot switch, a restore from the save file).
  kReplaceSolver,
  // The set-up of a loaded problem, once it is scaled and its bounds are
  // checked.
  kSetUpFactor,
  kSetUpPresolve,
  kSetUpSearch,
  // Shutdown.
  kStopSearchFiles,
  kStopFactor,
  kStopSlots,
  kStopSolver,
  kStopProblemState,
  kEnd
};

enum class StateEvent : int32_t { kStartup, kStarted, kProblemReplaced, kProblemSetUp, kShutdown };

// Receives every scalar of a record in order.
class FieldVisitor {
 public:
  virtual void field(char& v) = 0;
  virtual void field(int32_t& v) = 0;
  virtual void field(int64_t& v) = 0;
  virtual void field(double& v) = 0;

 protected:
  ~FieldVisitor() = default;
};

template <class T> void visit_fields(FieldVisitor& visitor, T& value);

// What a record type's field list (each_field(walk, record), declared in the
// record's namespace beside its registration) calls on each field.
struct FieldWalk {
  FieldVisitor& visitor;
  template <class T> void operator()(T& value) const { visit_fields(visitor, value); }
};

// Scalars go to the visitor, arrays element by element, enumerations as
// their underlying integers, and any other type through its field list.
template <class T> void visit_fields(FieldVisitor& visitor, T& value) {
  if constexpr (std::is_array_v<T>) {
    for (auto& element : value) visit_fields(visitor, element);
  } else if constexpr (std::is_enum_v<T>) {
    auto number = static_cast<std::underlying_type_t<T>>(value);
    visit_fields(visitor, number);
    value = static_cast<T>(number);
  } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
                       std::is_same_v<T, double>) {
    visitor.field(value);
  } else {
    FieldWalk walk{visitor};
    each_field(walk, value);
  }
}

struct StateRecord {
  StateRecordId id;
  uint32_t keepers;
  void* live;
  size_t bytes;
  size_t alignment;
  // Calls the visitor on every field of the record at the address given.
  void (*walk)(FieldVisitor& visitor, void* record);
};

template <class T> void walk_record(FieldVisitor& visitor, void* record) { visit_fields(visitor, *static_cast<T*>(record)); }

// A record: the live global and who keeps it. Records are copied as plain
// bytes between the live global and an image.
template <class T> StateRecord state_record(StateRecordId id, uint32_t keepers, T& live) {
  static_assert(std::is_trivially_copyable_v<T>, "a kept record is copied as plain bytes");
  return StateRecord{.id = id,
                     .keepers = keepers,
                     .live = &live,
                     .bytes = sizeof(T),
                     .alignment = alignof(T),
                     .walk = &walk_record<T>};
}

struct StateHook {
  StateStep step;
  void (*run)();
};

// The stages of the solver reset, in the order they run: the factor's
// records first, the presolve's last (its reset reads the problem's sizes,
// not the solvers' records). Resets of one stage touch separate records,
// so their order within it does not matter.
enum class ResetStage : int32_t {
  kFactor = 1,
  kCrash,
  kHypersparse,
  kIteration,
  kPrimal,
  kDual,
  kAnalysis,
  kPresolve,
};

// Zeroes the padding of the Ts in the bytes at the address given: bytes no
// routine writes, which a check of what a reset wrote leaves out. A
// compiler that cannot tell padding leaves them all.
template <class T> void clear_padding_of(void* at, size_t bytes) {
#if defined(__has_builtin)
#if __has_builtin(__builtin_clear_padding)
  if constexpr (std::is_trivially_copyable_v<T>)
    for (size_t k = 0; k < bytes / sizeof(T); ++k) __builtin_clear_padding(static_cast<T*>(at) + k);
#endif
#endif
  static_cast<void>(at), static_cast<void>(bytes);
}

// A global the solvers leave for the current problem, or the fields of one
// that they own, and the routine that puts it back to its state before any
// solve. Every entry names its routine: when one routine resets several
// records, each of them names it, and it runs once, at the first entry
// that names it. The check every_global_is_registered scribbles over each
// plain record and runs its routine, so a record that names a routine that
// does not reset every byte of it, or names none, is refused.
struct StateReset {
  ResetStage stage;
  void* live;
  size_t bytes;
  void (*run)();
  // Copied byte for byte (trivially copyable): safe to scribble over.
  bool plain;
  // Zeroes the padding of bytes laid out as the record.
  void (*clear_padding)(void* at, size_t bytes);
  // Set by the registry: an earlier entry names the same routine, which
  // runs there.
  bool runs_earlier;
};

template <class T> StateReset state_reset(ResetStage stage, T& live, void (*run)()) {
  return StateReset{.stage = stage,
                    .live = &live,
                    .bytes = sizeof(T),
                    .run = run,
                    .plain = std::is_trivially_copyable_v<T>,
                    .clear_padding = &clear_padding_of<T>,
                    .runs_earlier = false};
}

// The elements first..last of one array, whose other elements belong to
// someone else (the double store keeps the controls and what the last run
// found side by side).
template <class T> StateReset state_reset_span(ResetStage stage, T& first, T& last, void (*run)()) {
  static_assert(std::is_trivially_copyable_v<T>, "a span of a record is reset as plain elements");
  // A span that runs backwards registers nothing the check could hold to it.
  if (&last < &first)
    return StateReset{.stage = stage,
                      .live = nullptr,
                      .bytes = 0,
                      .run = run,
                      .plain = true,
                      .clear_padding = &clear_padding_of<T>,
                      .runs_earlier = false};
  const size_t bytes = static_cast<size_t>(&last - &first + 1) * sizeof(T);
  return StateReset{.stage = stage,
                    .live = &first,
                    .bytes = bytes,
                    .run = run,
                    .plain = true,
                    .clear_padding = &clear_padding_of<T>,
                    .runs_earlier = false};
}

// Registers records, hooks and resets at static initialisation; used as
//   const StateRegistration kRegistration{{records...}, {hooks...}, {resets...}};
class StateRegistration {
 public:
  StateRegistration(std::initializer_list<StateRecord> records, std::initializer_list<StateHook> hooks = {},
                    std::initializer_list<StateReset> resets = {});
};

// Runs the hooks of the event in step order.
void run_state_event(StateEvent event);

// Every record of the save file's layout is registered exactly once.
bool state_registry_complete();

// Runs every registered reset routine once, stage by stage.
void run_state_resets();

// Calls f(reset, context) for every registered reset, in the order they run.
void each_state_reset(void (*f)(const StateReset& reset, void* context), void* context);

// Calls f(live, bytes, context) for every global the registry knows: the
// kept records, the reset ones and the registration objects. For the check
// of unregistered globals.
void each_registered_global(void (*f)(const void* live, size_t bytes, void* context), void* context);

// Copies of the records one keeper keeps, laid out one after another in a
// block of bytes owned by the caller (a slot's save buffer) or by the
// image itself.
class StateImage {
 public:
  explicit StateImage(uint32_t keeper);
  ~StateImage();
  StateImage(const StateImage&) = delete;
  StateImage& operator=(const StateImage&) = delete;

  // Bytes the records take; a caller-owned block must hold this many and be
  // aligned for a double.
  size_t bytes() const { return bytes_; }
  // The image in a block of the caller's; with no block, one of its own.
  void use_block(void* block) { block_ = static_cast<unsigned char*>(block); }
  void own_block();

  void capture();      // live records -> image
  void commit() const; // image -> live records
  // Every field of the image's records, in record order.
  void walk(FieldVisitor& visitor);

  // The image's copy of a registered live record.
  template <class T> T& of(T& live) { return *static_cast<T*>(copy_of(&live, sizeof(T))); }

 private:
  void* copy_of(const void* live, size_t bytes);
  // Calls f(record, offset in the image) for each kept record in order
  // while f returns true.
  template <class F> void each_kept(F f) const;

  uint32_t keeper_;
  size_t bytes_ = 0;
  unsigned char* block_ = nullptr;
  unsigned char* owned_ = nullptr;
};

}  // namespace kl

#endif
