// The registry of process-global state: every record of the save file's
// layout is registered once, in the file's order, and an image copies the
// records it keeps both ways without touching the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "global/node_store.h"
#include "problem/search_state.h"
#include "problem/store.h"
#include "runtime/controls.h"
#include "runtime/state_registry.h"
#include "simplex/primal_state.h"
#include "solve/lp_driver.h"

namespace {

using namespace kl;

// Bytes of the records at the head of a save file's payload, before the
// problem name.
constexpr int64_t kSavedRecordBytes = 11946;

// Counts the bytes the save file writes for the fields it is shown.
struct ByteCounter : FieldVisitor {
  int64_t bytes = 0;
  void field(char&) override { bytes += 1; }
  void field(int32_t&) override { bytes += 4; }
  void field(int64_t&) override { bytes += 8; }
  void field(double&) override { bytes += 8; }
};

TEST(StateRegistry, EveryRecordOfTheFileLayoutIsRegisteredOnce) { EXPECT_TRUE(state_registry_complete()); }

// The records part of a save file has a fixed length: a field added to or
// dropped from a kept record changes the file layout and must be a
// deliberate change of the file's version.
TEST(StateRegistry, SaveFileRecordsKeepTheirLength) {
  StateImage file(kKeptBySaveFile);
  file.own_block();
  file.capture();
  ByteCounter counter;
  file.walk(counter);
  EXPECT_EQ(counter.bytes, kSavedRecordBytes);
}

// The LP driver's words and the primal's BIGM at the start of the run are
// records of two floors, but the file writes them as one run in their old
// order: cutoff, BIGM, presolve flag, no-basis flag, global flag.
TEST(StateRegistry, SaveFileWritesTheDriverWordsAroundTheStartingBigm) {
  struct Stream : FieldVisitor {
    std::vector<double> values;
    void field(char& v) override { values.push_back(v); }
    void field(int32_t& v) override { values.push_back(v); }
    void field(int64_t& v) override { values.push_back(static_cast<double>(v)); }
    void field(double& v) override { values.push_back(v); }
  };
  const LpDriverState kept_driver = lp_driver;
  const double kept_bigm = bigm_at_start;
  lp_driver.search_cutoff = -7.25e11;
  bigm_at_start = 3.5e9;
  lp_driver.presolve_active = 917;
  lp_driver.no_basis = 918;
  lp_driver.global_problem = 919;
  StateImage file(kKeptBySaveFile);
  file.own_block();
  file.capture();
  lp_driver = kept_driver;
  bigm_at_start = kept_bigm;
  Stream stream;
  file.walk(stream);
  const std::vector<double> run = {-7.25e11, 3.5e9, 917, 918, 919};
  EXPECT_NE(std::search(stream.values.begin(), stream.values.end(), run.begin(), run.end()), stream.values.end());
}

TEST(StateRegistry, ImageCopiesItsRecordsBothWays) {
  const int32_t kept_state = problem_state;
  const int32_t kept_control = integer_controls[1];
  const int32_t kept_units[2] = {search_work_files.units[0], search_work_files.units[1]};
  const NodeHeader kept_header = node_header;

  StateImage slot(kKeptBySlot);
  slot.own_block();
  problem_state = PROBLEM_LOADED;
  integer_controls[1] = 12345;
  search_work_files.units[0] = 7;
  node_header.node_id = 99;
  slot.capture();
  EXPECT_EQ(slot.of(problem_state), PROBLEM_LOADED);
  EXPECT_EQ(slot.of(integer_controls)[1], 12345);
  EXPECT_EQ(slot.of(search_work_files.units)[0], 7);

  problem_state = PROBLEM_RUN_ENDED;
  integer_controls[1] = 1;
  search_work_files.units[0] = -1;
  node_header.node_id = 5;
  slot.commit();
  EXPECT_EQ(problem_state, PROBLEM_LOADED);
  EXPECT_EQ(integer_controls[1], 12345);
  EXPECT_EQ(search_work_files.units[0], 7);
  // Both keep the search's node header: a search put aside in a slot goes
  // on from it as a restored one does.
  EXPECT_EQ(node_header.node_id, 99);

  // The save file does not keep the units of the open work files: a slot
  // does.
  StateImage file(kKeptBySaveFile);
  file.own_block();
  node_header.node_id = 5;
  file.capture();
  EXPECT_EQ(file.of(node_header).node_id, 5);
  node_header.node_id = 6;
  search_work_files.units[0] = 3;
  file.commit();
  EXPECT_EQ(node_header.node_id, 5);
  EXPECT_EQ(search_work_files.units[0], 3);

  problem_state = kept_state;
  integer_controls[1] = kept_control;
  search_work_files.units[0] = kept_units[0];
  search_work_files.units[1] = kept_units[1];
  node_header = kept_header;
}

}  // namespace
