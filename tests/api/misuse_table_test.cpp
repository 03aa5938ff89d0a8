// Every export called the way a careless or hostile caller might: null
// pointers, negative and huge counts and indices, slot numbers past the
// last, NaN and infinite values, empty and overlong names and paths. Each
// call must come back with a status word, report a failure by a message,
// and leave the loaded problem as it was when it refuses. The sanitizer
// build runs the same table, so undefined behaviour on the way fails too.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "klsol32.h"
#include "problem/array_problem.h"
#include "runtime/frame.h"
#include "support/library_session.h"
#include "support/output_capture.h"

namespace {

// The bad arguments of one round, handed to every export. Counts are the
// sizes of the caller's arrays (and the capacities of its outputs); indices
// are everything else that is a number: rows, columns, controls, slots,
// nodes, types and modes.
struct Arguments {
  const char* label;
  // Affects the array pointers only. The text has its own pointer, which the null rounds also set
  // to null.
  bool null_arrays;
  int32_t count;
  // One number serves for every index in a call, so a first and a last index are always equal.
  int32_t index;
  int32_t fill;  // every int in the caller's arrays
  double value;  // every double argument and every double in the arrays
  char letter;   // every character in the caller's arrays
  const char* text;
};

// The arrays a round hands over: large enough for every output of the
// small problem below, filled with the round's values.
constexpr std::size_t kRoom = 1 << 16;
// The buffers are allocated once for each test and refilled before each round, because exports
// write into them and one round's output must not become the next round's input.
struct Arrays {
  // Starts of blocks of entries: the first block holds entry 0, the others
  // are empty. A start says where the caller's entries lie, which the
  // library cannot check against the caller's arrays, so it stays valid.
  std::vector<int32_t> starts;
  std::vector<int32_t> ints;
  std::vector<double> doubles;
  std::vector<char> chars;
  void fill(const Arguments& a) {
    // With starts 0, 1, 1 and so on, block 0 covers position 0 and block 1 runs from 1 to 1, which
    // is empty. A call with a count of 1 therefore reads a single entry.
    starts.assign(kRoom, 1);
    starts[0] = 0;
    ints.assign(kRoom, a.fill);
    doubles.assign(kRoom, a.value);
    chars.assign(kRoom, a.letter);
    // A scan for the end of a name has to stop inside the array even though every other character
    // is a letter.
    chars.back() = '\0';
  }
};

// Turns one round into arguments, so a table row only has to say which kind of value goes where.
// It keeps references to the round and the arrays and is created just for the duration of a call,
// so it must not be stored.
class Call {
 public:
  Call(const Arguments& a, Arrays& arrays) : a_(a), arrays_(arrays) {}
  int32_t C() const { return a_.count; }
  int32_t X() const { return a_.index; }
  double D() const { return a_.value; }
  const char* S() const { return a_.text; }
  // Every int array of a call is this same buffer, and the double and character arrays are shared
  // in the same way. Outputs may overwrite each other or the inputs, so the tests judge the
  // status, the messages and the problem, never the returned contents.
  int32_t* IP() const { return a_.null_arrays ? nullptr : arrays_.ints.data(); }
  int32_t* SP() const { return a_.null_arrays ? nullptr : arrays_.starts.data(); }
  double* DP() const { return a_.null_arrays ? nullptr : arrays_.doubles.data(); }
  char* CP() const { return a_.null_arrays ? nullptr : arrays_.chars.data(); }

 private:
  const Arguments& a_;
  Arrays& arrays_;
};

// Decides which checks follow a call. The default is the strictest one, so a new row that names no
// kind has to keep the problem whenever it refuses.
enum class Kind {
  kPlain,  // must keep the loaded problem when it refuses
  kResult, // returns a result code of its own besides the status words
  kLoads,  // replaces the problem (a failed load leaves none, never half of one)
  kFrees,  // life cycle
};

// The name is more than a label. It becomes part of the test's name, selects the exceptions below
// and is compared with the header, so it has to be spelled exactly like the export.
struct ExportCall {
  const char* name;
  std::function<int32_t(const Call&)> call;
  Kind kind = Kind::kPlain;
};

// clang-format off
const std::vector<ExportCall>& export_calls() {
  // Built on first use and kept for the whole run, so the parametrised suite, the life-cycle test
  // and the coverage test all see the same rows whichever of them asks first.
  static const std::vector<ExportCall> calls = {
      {"KLSETOPTLOG", [](const Call& c) { int32_t r = KLSETOPTLOG(c.S()); KLSETOPTLOG(nullptr); return r; }},
      {"KLGETICV", [](const Call& c) { return KLGETICV(c.X(), c.IP()); }},
      {"KLGETDCV", [](const Call& c) { return KLGETDCV(c.X(), c.DP()); }},
      {"KLGETCCV", [](const Call& c) { return KLGETCCV(c.X(), c.CP()); }},
      {"KLSETICV", [](const Call& c) { return KLSETICV(c.X(), c.X()); }},
      {"KLSETDCV", [](const Call& c) { return KLSETDCV(c.X(), c.D()); }},
      {"KLSETCCV", [](const Call& c) { return KLSETCCV(c.X(), c.S()); }},
      {"KLGETIPV", [](const Call& c) { return KLGETIPV(c.X(), c.IP()); }},
      {"KLGETDPV", [](const Call& c) { return KLGETDPV(c.X(), c.DP()); }},
      {"KLGETCPV", [](const Call& c) { return KLGETCPV(c.X(), c.CP()); }},
      {"KLSETDEFAULT", [](const Call&) { return KLSETDEFAULT(); }},
      {"KLDEFINEUOPENTRY", [](const Call&) { KLDEFINEUOPENTRY(nullptr); return KLDEFINEUOPENTRY(kltest::capture_plain); }},
      {"KLDEFINEUOPVBENTRY", [](const Call&) { return KLDEFINEUOPVBENTRY(nullptr); }},
      {"KLDEFINEILENTRY", [](const Call&) { return KLDEFINEILENTRY(nullptr); }},
      {"KLDEFINEGLENTRY", [](const Call&) { return KLDEFINEGLENTRY(nullptr); }},
      {"KLDEFINEBLENTRY", [](const Call&) { return KLDEFINEBLENTRY(nullptr); }},
      {"KLDEFINEUSNENTRY", [](const Call&) { return KLDEFINEUSNENTRY(nullptr); }},
      {"KLDEFINEUCNENTRY", [](const Call&) { return KLDEFINEUCNENTRY(nullptr); }},
      {"KLDEFINEUPNENTRY", [](const Call&) { return KLDEFINEUPNENTRY(nullptr); }},
      {"KLDEFINEUONENTRY", [](const Call&) { return KLDEFINEUONENTRY(nullptr); }},
      {"KLDEFINEUINENTRY", [](const Call&) { return KLDEFINEUINENTRY(nullptr); }},
      {"KLDEFINEUISENTRY", [](const Call&) { return KLDEFINEUISENTRY(nullptr); }},
      {"KLDEFINEUCBENTRY", [](const Call&) { return KLDEFINEUCBENTRY(nullptr); }},
      {"KLDEFINEUBEENTRY", [](const Call&) { return KLDEFINEUBEENTRY(nullptr); }},
      {"KLDEFINEUSEENTRY", [](const Call&) { return KLDEFINEUSEENTRY(nullptr); }},
      {"KLDEFINECMIENTRY", [](const Call&) { return KLDEFINECMIENTRY(nullptr); }},
      {"KLDEFINECMENTRY", [](const Call&) { return KLDEFINECMENTRY(nullptr); }},
      {"KLDEFINETCMENTRY", [](const Call&) { return KLDEFINETCMENTRY(nullptr); }},
      {"KLDEFINECMSENTRY", [](const Call&) { return KLDEFINECMSENTRY(nullptr); }},
      // KLCONTROL is left out: its command loop ends the process.
      {"KLSETPROB", [](const Call& c) { return KLSETPROB(c.S()); }},
      {"KLINPUT", [](const Call& c) { return KLINPUT(c.S()); }, Kind::kLoads},
      {"KLGETPROB", [](const Call& c) { return KLGETPROB(c.CP()); }},
      {"KLOUTPUT", [](const Call& c) { return KLOUTPUT(c.S(), c.S()); }},
      {"KLTOASC", [](const Call& c) { return KLTOASC(c.S(), c.S()); }},
      {"KLFPRINT", [](const Call&) { return KLFPRINT(); }},
      {"KLRTOASC", [](const Call& c) { return KLRTOASC(c.S(), c.S()); }},
      {"KLFRPRINT", [](const Call&) { return KLFRPRINT(); }},
      {"KLOMNIOUT", [](const Call&) { return KLOMNIOUT(); }},
      {"KLLOADPROB", [](const Call& c) {
         // One count stands for both the rows and the columns. The null in the middle is the
         // optional list of column lengths; without it each column ends where the next one starts.
         return KLLOADPROB(c.S(), c.C(), c.C(), c.CP(), c.DP(), c.DP(), c.DP(), c.SP(), nullptr, c.IP(), c.DP(),
                           c.DP(), c.DP()); }, Kind::kLoads},
      {"KLLOADQPROB", [](const Call& c) {
         return KLLOADQPROB(c.S(), c.C(), c.C(), c.CP(), c.DP(), c.DP(), c.DP(), c.SP(), nullptr, c.IP(), c.DP(),
                            c.DP(), c.DP(), c.C(), c.IP(), c.IP(), c.DP()); }, Kind::kLoads},
      {"KLLOADGLOBAL", [](const Call& c) {
         // The starts buffer goes in twice, once for the columns and once for the sets, so both
         // lists stay within the arrays.
         return KLLOADGLOBAL(c.S(), c.C(), c.C(), c.CP(), c.DP(), c.DP(), c.DP(), c.SP(), nullptr, c.IP(), c.DP(),
                             c.DP(), c.DP(), c.C(), c.C(), c.CP(), c.IP(), c.DP(), c.CP(), c.SP(), c.IP(),
                             c.DP()); }, Kind::kLoads},
      {"KLLOADQGLOBAL", [](const Call& c) {
         return KLLOADQGLOBAL(c.S(), c.C(), c.C(), c.CP(), c.DP(), c.DP(), c.DP(), c.SP(), nullptr, c.IP(), c.DP(),
                              c.DP(), c.DP(), c.C(), c.IP(), c.IP(), c.DP(), c.C(), c.C(), c.CP(), c.IP(), c.DP(),
                              c.CP(), c.SP(), c.IP(), c.DP()); }, Kind::kLoads},
      {"KLADDROWS", [](const Call& c) {
         return KLADDROWS(c.C(), c.C(), c.CP(), c.DP(), c.DP(), c.SP(), c.IP(), c.DP()); }},
      {"KLADDROWS_PRE", [](const Call& c) {
         // This export can return a count of its own, so its return value cannot be held to the
         // list of status words.
         return KLADDROWS_PRE(c.C(), c.C(), c.CP(), c.DP(), c.DP(), c.SP(), c.IP(), c.DP(), c.IP()); },
       Kind::kResult},
      {"KLADDCOLS", [](const Call& c) {
         return KLADDCOLS(c.C(), c.C(), c.DP(), c.SP(), c.IP(), c.DP(), c.DP(), c.DP()); }},
      {"KLADDNAMES", [](const Call& c) { return KLADDNAMES(c.X(), c.CP(), c.X(), c.X()); }},
      {"KLDELROWS", [](const Call& c) { return KLDELROWS(c.C(), c.IP()); }},
      {"KLDELCOLS", [](const Call& c) { return KLDELCOLS(c.C(), c.IP()); }},
      {"KLCHGBDS", [](const Call& c) { return KLCHGBDS(c.C(), c.IP(), c.CP(), c.DP()); }},
      {"KLCHGCOF", [](const Call& c) { return KLCHGCOF(c.X(), c.X(), c.D()); }},
      {"KLCHGMCOF", [](const Call& c) { return KLCHGMCOF(c.IP(), c.IP(), c.DP(), c.C()); }},
      {"KLCHGOBJ", [](const Call& c) { return KLCHGOBJ(c.C(), c.IP(), c.DP()); }},
      {"KLCHGQOBJ", [](const Call& c) { return KLCHGQOBJ(c.X(), c.X(), c.D()); }},
      {"KLCHGMQOBJ", [](const Call& c) { return KLCHGMQOBJ(c.IP(), c.IP(), c.DP(), c.C()); }},
      {"KLCHGRHS", [](const Call& c) { return KLCHGRHS(c.C(), c.IP(), c.DP()); }},
      {"KLCHGRNG", [](const Call& c) { return KLCHGRNG(c.C(), c.IP(), c.DP()); }},
      {"KLCHGROWTYPE", [](const Call& c) { return KLCHGROWTYPE(c.C(), c.IP(), c.CP()); }},
      {"KLCHGCOLTYPE", [](const Call& c) { return KLCHGCOLTYPE(c.C(), c.IP(), c.CP()); }},
      // A slot that is handed back is put back at once, so the problem stays.
      {"KLSAVMAT", [](const Call& c) {
         // The export writes the slot number into the first int of the shared buffer. The pointer
         // is kept so that the number can be read after the call.
         int32_t* slot = c.IP();
         const int32_t r = KLSAVMAT(slot);
         // A null pointer may not be read even if the call were to return 0, and after a refusal
         // the buffer holds no slot to restore.
         if (r == 0 && slot != nullptr) KLRESMAT(*slot);
         return r; }},
      {"KLRESMAT", [](const Call& c) { return KLRESMAT(c.X()); }},
      {"KLCPYMAT", [](const Call& c) { return KLCPYMAT(c.S(), c.IP()); }},
      {"KLDELMAT", [](const Call& c) { return KLDELMAT(c.X()); }},
      {"KLSAVE", [](const Call&) { return KLSAVE(); }},
      {"KLRESTORE", [](const Call& c) { return KLRESTORE(c.S()); }, Kind::kLoads},
      {"KLGETOBJ", [](const Call& c) { return KLGETOBJ(c.DP(), c.X(), c.X()); }},
      {"KLGETRHS", [](const Call& c) { return KLGETRHS(c.DP(), c.X(), c.X()); }},
      {"KLGETRNG", [](const Call& c) { return KLGETRNG(c.DP(), c.X(), c.X()); }},
      {"KLGETBDL", [](const Call& c) { return KLGETBDL(c.DP(), c.X(), c.X()); }},
      {"KLGETBDU", [](const Call& c) { return KLGETBDU(c.DP(), c.X(), c.X()); }},
      {"KLIGETOBJ", [](const Call& c) { return KLIGETOBJ(c.DP(), c.X(), c.X()); }},
      {"KLIGETRHS", [](const Call& c) { return KLIGETRHS(c.DP(), c.X(), c.X()); }},
      {"KLIGETRNG", [](const Call& c) { return KLIGETRNG(c.DP(), c.X(), c.X()); }},
      {"KLIGETBDL", [](const Call& c) { return KLIGETBDL(c.DP(), c.X(), c.X()); }},
      {"KLIGETBDU", [](const Call& c) { return KLIGETBDU(c.DP(), c.X(), c.X()); }},
      {"KLGETCOLS", [](const Call& c) { return KLGETCOLS(c.IP(), c.IP(), c.DP(), c.C(), c.IP(), c.X(), c.X()); }},
      {"KLIGETCOLS", [](const Call& c) { return KLIGETCOLS(c.IP(), c.IP(), c.DP(), c.C(), c.IP(), c.X(), c.X()); }},
      {"KLGETROWS", [](const Call& c) { return KLGETROWS(c.IP(), c.IP(), c.DP(), c.C(), c.IP(), c.X(), c.X()); }},
      {"KLIGETROWS", [](const Call& c) { return KLIGETROWS(c.IP(), c.IP(), c.DP(), c.C(), c.IP(), c.X(), c.X()); }},
      {"KLGETROWTYPE", [](const Call& c) { return KLGETROWTYPE(c.CP(), c.X(), c.X()); }},
      {"KLGETCOLTYPE", [](const Call& c) { return KLGETCOLTYPE(c.CP(), c.X(), c.X()); }},
      {"KLGETNAMES", [](const Call& c) { return KLGETNAMES(c.X(), c.CP(), c.X(), c.X()); }},
      {"KLGETINDEX", [](const Call& c) { return KLGETINDEX(c.X(), c.S(), c.IP()); }},
      {"KLGETQOBJ", [](const Call& c) { return KLGETQOBJ(c.X(), c.X(), c.DP()); }},
      {"KLGETGLOBAL", [](const Call& c) {
         return KLGETGLOBAL(c.IP(), c.IP(), c.CP(), c.IP(), c.DP(), c.CP(), c.IP(), c.IP(), c.DP()); }},
      {"KLGETMAP", [](const Call& c) { return KLGETMAP(c.IP()); }},
      {"KLGETRCLASS", [](const Call& c) { return KLGETRCLASS(c.IP()); }},
      {"KLSETPFLAG", [](const Call& c) { return KLSETPFLAG(c.C(), c.C(), c.IP(), c.IP()); }},
      {"KLSCALE", [](const Call& c) { return KLSCALE(c.IP(), c.IP()); }},
      {"KLFTRAN", [](const Call& c) { return KLFTRAN(c.DP()); }},
      {"KLIFTRAN", [](const Call& c) { return KLIFTRAN(c.DP()); }},
      {"KLBTRAN", [](const Call& c) { return KLBTRAN(c.DP()); }},
      {"KLIBTRAN", [](const Call& c) { return KLIBTRAN(c.DP()); }},
      {"KLMINIM", [](const Call& c) { return KLMINIM(c.S()); }},
      {"KLMAXIM", [](const Call& c) { return KLMAXIM(c.S()); }},
      {"KLGLOBAL", [](const Call&) { return KLGLOBAL(); }},
      {"KLINIGLOBAL", [](const Call&) { return KLINIGLOBAL(); }},
      {"KLDELNODE", [](const Call& c) { return KLDELNODE(c.X(), c.X()); }},
      {"KLGOMORY", [](const Call& c) { return KLGOMORY(c.X(), c.X(), c.IP()); }},
      {"KLLIFTCOVERS", [](const Call& c) { return KLLIFTCOVERS(c.X(), c.X(), c.IP()); }},
      {"KLGENKNPCUT", [](const Call& c) { return KLGENKNPCUT(c.X(), c.X(), c.X(), c.C(), c.IP(), c.IP()); }},
      {"KLGENGOMCUT", [](const Call& c) { return KLGENGOMCUT(c.X(), c.C(), c.IP(), c.IP()); }},
      {"KLGENCLQCUT", [](const Call& c) { return KLGENCLQCUT(c.X(), c.C(), c.IP(), c.IP()); }},
      {"KLLOADBESTCUT", [](const Call& c) {
         return KLLOADBESTCUT(c.X(), c.X(), c.C(), c.IP(), c.IP(), c.IP(), c.IP()); }},
      {"KLSEPCUT", [](const Call& c) {
         // The two single doubles take the round's value directly, so the NaN and infinite rounds
         // reach scalar arguments as well as arrays.
         return KLSEPCUT(c.X(), c.C(), c.DP(), c.DP(), c.DP(), c.D(), c.D(), c.IP(), c.DP(), c.DP(), c.DP()); }},
      {"KLRECURSE", [](const Call&) { return KLRECURSE(); }},
      {"KLGETUNB", [](const Call& c) { return KLGETUNB(c.IP()); }},
      {"KLSOLUTION", [](const Call& c) { return KLSOLUTION(c.DP(), c.DP(), c.DP(), c.DP()); }},
      {"KLGETBASIS", [](const Call& c) { return KLGETBASIS(c.IP(), c.IP()); }},
      {"KLIGETBASIS", [](const Call& c) { return KLIGETBASIS(c.IP(), c.IP()); }},
      {"KLLOADBASIS", [](const Call& c) { return KLLOADBASIS(c.IP(), c.IP()); }},
      {"KLILOADBASIS", [](const Call& c) { return KLILOADBASIS(c.IP(), c.IP()); }},
      {"KLGETINF", [](const Call& c) {
         return KLGETINF(c.IP(), c.IP(), c.IP(), c.IP(), c.IP(), c.IP(), c.IP(), c.IP()); }},
      {"KLIGETINF", [](const Call& c) {
         return KLIGETINF(c.IP(), c.IP(), c.IP(), c.IP(), c.IP(), c.IP(), c.IP(), c.IP()); }},
      {"KLGETIIS", [](const Call& c) { return KLGETIIS(c.IP(), c.IP(), c.IP(), c.IP()); }},
      {"KLRANGE", [](const Call&) { return KLRANGE(); }},
      {"KLROWRANGE", [](const Call& c) { return KLROWRANGE(c.DP(), c.DP(), c.DP(), c.DP()); }},
      {"KLCOLRANGE", [](const Call& c) { return KLCOLRANGE(c.DP(), c.DP(), c.DP(), c.DP(), c.DP(), c.DP()); }},
      {"KLIIS", [](const Call& c) { return KLIIS(c.S()); }},
      {"KLGOAL", [](const Call& c) { return KLGOAL(c.S(), c.S()); }, Kind::kLoads},
      {"KLPIVOT", [](const Call& c) { return KLPIVOT(c.X(), c.X()); }},
      {"KLGETPIVOTS", [](const Call& c) { return KLGETPIVOTS(c.X(), c.IP(), c.DP(), c.DP(), c.IP(), c.C()); }},
      {"KLGETBASICPIV", [](const Call& c) { return KLGETBASICPIV(c.IP()); }},
      {"KLLOADDIR", [](const Call& c) { return KLLOADDIR(c.C(), c.IP(), c.IP(), c.CP(), c.DP(), c.DP()); }},
      {"KLILOADDIR", [](const Call& c) { return KLILOADDIR(c.C(), c.IP(), c.IP(), c.CP(), c.DP(), c.DP()); }},
      {"KLGETDIR", [](const Call& c) { return KLGETDIR(c.IP(), c.IP(), c.IP(), c.CP(), c.DP(), c.DP()); }},
      {"KLMODELCUTS", [](const Call& c) { return KLMODELCUTS(c.C(), c.IP()); }},
      {"KLDIRECTIVES", [](const Call& c) { return KLDIRECTIVES(c.S()); }},
      {"KLADDCUTS", [](const Call& c) { return KLADDCUTS(c.C(), c.IP(), c.CP(), c.DP(), c.SP(), c.IP(), c.DP()); }},
      {"KLSTORECUTS", [](const Call& c) {
         return KLSTORECUTS(c.C(), c.X(), c.IP(), c.CP(), c.DP(), c.SP(), c.IP(), c.IP(), c.DP()); }},
      {"KLLOADCUTS", [](const Call& c) { return KLLOADCUTS(c.X(), c.X(), c.C(), c.IP()); }},
      {"KLDELCUTS", [](const Call& c) { return KLDELCUTS(c.X(), c.X(), c.X(), c.D(), c.C(), c.IP()); }},
      {"KLDROPCUTS", [](const Call& c) { return KLDROPCUTS(c.X(), c.X(), c.C(), c.IP()); }},
      {"KLGETCNLIST", [](const Call& c) { return KLGETCNLIST(c.X(), c.X(), c.IP(), c.C(), c.IP()); }},
      {"KLGETCMLIST", [](const Call& c) { return KLGETCMLIST(c.X(), c.X(), c.IP(), c.C(), c.IP()); }},
      {"KLGETCPLIST", [](const Call& c) { return KLGETCPLIST(c.X(), c.X(), c.D(), c.IP(), c.C(), c.IP(), c.DP()); }},
      {"KLGETCUTS", [](const Call& c) {
         return KLGETCUTS(c.IP(), c.C(), c.C(), c.IP(), c.CP(), c.IP(), c.IP(), c.DP(), c.DP()); }},
      {"KLSTOREBNDS", [](const Call& c) { return KLSTOREBNDS(c.C(), c.IP(), c.CP(), c.DP(), c.IP()); }},
      {"KLBRANCHCUT", [](const Call& c) { return KLBRANCHCUT(c.C(), c.IP()); }},
      {"KLGETEST", [](const Call& c) { return KLGETEST(c.X(), c.DP(), c.DP()); }},
      {"KLBASISIN", [](const Call& c) { return KLBASISIN(c.S(), c.S()); }},
      {"KLBASISOUT", [](const Call& c) { return KLBASISOUT(c.S(), c.S()); }},
      {"KLALTER", [](const Call& c) { return KLALTER(c.S()); }},
      {"KLVORNIN", [](const Call& c) { return KLVORNIN(c.S()); }, Kind::kLoads},
      {"KLFREEXO", [](const Call&) { return KLFREEXO(); }, Kind::kFrees},
      {"KLINITLZ", [](const Call& c) { return KLINITLZ(c.S(), c.S()); }, Kind::kFrees},
  };
  return calls;
}
// clang-format on

const std::string& long_text() {
  // The round keeps only a pointer to these characters, so the string has to live as long as the
  // program. Its 5000 characters are far beyond the 511 that a problem name may have.
  static const std::string text(5000, 'w');
  return text;
}

// Each round is bad in one way, so a failure points to its cause. Counts and indices vary
// separately because they fail differently: a huge index can be checked against the problem, while
// a huge count claims caller memory that only the null rounds can leave unread.
std::vector<Arguments> rounds() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The life-cycle test picks its round by position and expects the negative one at index 3. A new
  // round belongs after it, or that index has to change.
  return {
      {"null pointers, counts 0", true, 0, 0, 0, 0.0, 'L', nullptr},
      {"null pointers, counts 1", true, 1, 0, 0, 0.0, 'L', nullptr},
      {"null pointers, largest counts and indices", true, INT32_MAX, INT32_MAX, 0, 0.0, 'L', nullptr},
      {"negative counts and indices", false, -1, -1, -1, 1.0, 'L', "x"},
      {"smallest ints", false, INT32_MIN, INT32_MIN, INT32_MIN, 1.0, 'L', "x"},
      {"largest indices", false, 1, INT32_MAX, INT32_MAX, 1.0, 'L', "x"},
      {"smallest indices", false, 1, INT32_MIN, INT32_MIN, 1.0, 'G', "x"},
      {"a slot past the last", false, 1, 65, 65, 1.0, 'L', "x"},
      {"NaN values", false, 1, 0, 0, nan, 'L', "x"},
      {"infinite values", false, 1, 0, 0, inf, 'U', "x"},
      {"minus infinite values", false, 1, 0, 0, -inf, 'Q', "x"},
      {"long names and paths", false, 1, 0, 0, 1.0, 'w', long_text().c_str()},
      {"empty names", false, 1, 1, 1, 1.0, 'E', ""},
  };
}

// Three rows and four columns, the problem every round works on.
kltest::ArrayProblem misuse_rows_and_columns() {
  // The columns hold 3, 2, 2 and 1 entries, which gives the element count of 8 that later tests
  // expect.
  kltest::ArrayProblem p;
  p.row('L', 4.0);
  p.row('G', 1.0);
  p.row('E', 3.0);
  // Minimised, the problem has its optimum at 2, 1, 0, 0 with a value of -2 - 2 = -4. Row 0 is
  // then at its limit, 2 + 2 = 4, and row 2 is met by 2 + 1 = 3.
  p.column(-1.0, 0.0, 3.0, {{0, 1.0}, {1, 1.0}, {2, 1.0}});
  p.column(-2.0, 0.0, 2.0, {{0, 2.0}, {2, 1.0}});
  p.column(1.0, 0.0, 5.0, {{1, 1.0}, {2, 1.0}});
  p.column(0.5, 0.0, 1.0, {{0, 1.0}});
  return p;
}

// A small mixed-integer problem with a solution, a basis and a name.
void load_problem() {
  // A round may have set the controls back to their defaults.
  KLSETICV(KLIC_IFDBG, 1);
  kltest::ArrayProblem p = misuse_rows_and_columns();
  // Column 0 becomes an integer and column 3 a binary. The optimum without these restrictions
  // already has whole numbers in both.
  p.entity('I', 0);
  p.entity('B', 3);
  // A failed assertion leaves only this function, not the test that called it, so a caller that
  // must not go on has to look for a fatal failure itself.
  ASSERT_EQ(p.load_global("misuse"), 0);
  // Solving without a search leaves a solution and a basis, so exports that need them get as far
  // as checking their arguments.
  ASSERT_EQ(KLMINIM(""), 0);
}

// The same rows and columns as an LP, solved: no search leaves it presolved.
void load_lp() {
  // Has no integer columns, so the exports run on a plain LP with known counts of 3 rows, 4
  // columns and 8 elements.
  kltest::ArrayProblem p = misuse_rows_and_columns();
  ASSERT_EQ(p.load("misuse"), 0);
  ASSERT_EQ(KLMINIM(""), 0);
}

int32_t attribute(int32_t n) {
  // Starts at -1, which no count can be, so a read that fails cannot pass for a real value.
  // Reading is itself an export call, so an error number that is still needed has to be saved
  // first.
  int32_t v = -1;
  EXPECT_EQ(KLGETIPV(n, &v), 0);
  return v;
}

bool is_array_loader(const std::string& name) {
  // These four loaders are the only ones allowed to refuse without a message, and only for error
  // 86.
  return name == "KLLOADPROB" || name == "KLLOADQPROB" || name == "KLLOADGLOBAL" || name == "KLLOADQGLOBAL";
}

bool refuses_negative_count(const std::string& name) {
  // Exports that edit or delete by a list and its length. Others that take a count are left out
  // and have to meet only the general rules.
  static const std::set<std::string> counted = {"KLCHGOBJ", "KLCHGMCOF",    "KLCHGMQOBJ",   "KLCHGBDS",
                                                "KLCHGRHS", "KLCHGRNG",     "KLCHGROWTYPE", "KLCHGCOLTYPE",
                                                "KLDELROWS", "KLDELCOLS"};
  return counted.count(name) != 0;
}

// Runs one export through every round on a started library. It works in a temporary directory, so
// files written by exports that take paths do not end up in the source tree.
class Misuse : public kltest::LibrarySessionInDirOf<::testing::TestWithParam<ExportCall>> {
 protected:
  void SetUp() override {
    // Exports that ask the console (goal programming without a goal file)
    // meet the end of input, never a waiting terminal.
    kept_stdin_ = dup(0);
    const int null_input = open("/dev/null", O_RDONLY);
    // After this, descriptor 0 refers to the null device by itself, and the extra descriptor can
    // be closed.
    dup2(null_input, 0);
    close(null_input);
    // The end-of-file mark belongs to the stdio stream and not to the descriptor, so exchanging
    // the descriptor does not clear it.
    std::clearerr(stdin);
    // The library starts only after the input has been replaced, and TearDown goes the opposite
    // way.
    LibrarySessionInDirOf::SetUp();
  }
  void TearDown() override {
    LibrarySessionInDirOf::TearDown();
    dup2(kept_stdin_, 0);
    close(kept_stdin_);
    // Reading the null device may have left the end-of-file mark set, and later reads from the
    // restored input would then fail at once.
    std::clearerr(stdin);
  }
  int kept_stdin_ = -1;
};

TEST_P(Misuse, EndsWithAStatusAndAMessageAndKeepsTheProblem) {
  const ExportCall& e = GetParam();
  // Outside the loop, so the four large buffers are allocated once and refilled for each round.
  Arrays arrays;
  for (const Arguments& a : rounds()) {
    SCOPED_TRACE(a.label);
    if (!kl::library_initialised) {
      // Start-up finds the message file beside the library from where the
      // test started.
      std::filesystem::current_path(kept_directory_);
      // The status is checked only after the directory has been changed back, so a failed start
      // does not leave the test in the wrong place.
      const int32_t started = KLINITLZ(nullptr, nullptr);
      std::filesystem::current_path(dir_.path());
      ASSERT_EQ(started, 0);
    }
    // Registered anew in each round, because the round before may have shut the library down or
    // started it again.
    KLDEFINEUOPENTRY(kltest::capture_plain);
    load_problem();
    // The assertions in load_problem end that function only. Without this check the round would go
    // on with no problem loaded.
    if (HasFatalFailure()) return;
    // Taken from the library after loading rather than written as constants, so the comparison
    // below is with the state just before the call.
    const int32_t rows = attribute(KLIA_NROW), columns = attribute(KLIA_NCOLS);
    const int32_t elements = attribute(KLIA_NELEM);
    arrays.fill(a);
    // Loading and solving print lines of their own. Cleared here, any line found later comes from
    // the call under test.
    kltest::captured_lines().clear();
    // An error left from an earlier round would otherwise look like one from this call.
    kl::error_number = 0;
    const int32_t status = e.call(Call(a, arrays));
    // Saved at once, because the attribute reads further down are calls too and may change it.
    const int32_t error = kl::error_number;
    // Bad input ends a call of the result-code export by the status word.
    if (e.kind == Kind::kResult && (a.null_arrays || a.count < 0) && a.count != 0) {
      // Applies to null arrays with a count of 1 and to negative counts. Null arrays with a count
      // of 0 are exempt, since an empty call has nothing to read.
      EXPECT_EQ(status, KL_STATUS_REPORTED);
      EXPECT_FALSE(kltest::text_lines().empty());
    }
    // A number of its own says nothing about refusal, and a successful call may have added rows,
    // so neither the status list nor the comparison of counts applies.
    if (e.kind == Kind::kResult) continue;
    // Only the life-cycle calls may give 8, since a start that fails is fatal. For any other
    // export it would mean that the library was not running.
    EXPECT_TRUE(status == 0 || status == 1 || status == 2 || status == 16 || status == 32 ||
                (e.kind == Kind::kFrees && status == 8))
        << "status " << status;
    // A life-cycle call is exempt because a failed start may have no message file or output entry
    // to speak through.
    if (status != 0 && e.kind != Kind::kFrees) {
      // The array loaders' null problem name sets error 86 and prints no
      // message; every other refusal says why.
      EXPECT_TRUE(!kltest::text_lines().empty() || (error == 86 && is_array_loader(e.name)))
          << "status " << status << " without a message";
    }
    // A negative count describes no call: an edit that takes one refuses it
    // by its message rather than return as if there were nothing to do.
    if (a.count < 0 && refuses_negative_count(e.name)) {
      EXPECT_EQ(status, KL_STATUS_REPORTED);
      EXPECT_NE(error, 0);
    }
    // The library may be stopped now, and then the attribute reads below would be refused.
    if (e.kind == Kind::kFrees) continue;
    KLDEFINEUOPENTRY(kltest::capture_plain);
    // A call that succeeds may change the counts, as deleting row 0 does, and a loader replaces
    // the problem. Only a refusal of a plain call has to leave everything in place.
    if (status != 0 && e.kind == Kind::kPlain) {
      EXPECT_EQ(attribute(KLIA_NROW), rows);
      EXPECT_EQ(attribute(KLIA_NCOLS), columns);
      // The element count also catches an edit that was given up halfway and left rows and columns
      // intact but some entries changed in number.
      EXPECT_EQ(attribute(KLIA_NELEM), elements);
    }
  }
}

// Inputs that were once taken in silence: each is refused by a message that
// names what is wrong, or said out loud, and the problem stays as loaded.
class MisuseSaid : public kltest::LibrarySessionInDirOf<::testing::Test> {
 protected:
  // Replaces standard input in the same way as the parametrised fixture, so KLALTER without a file
  // meets the end of input at once.
  void SetUp() override {
    kept_stdin_ = dup(0);
    const int null_input = open("/dev/null", O_RDONLY);
    dup2(null_input, 0);
    close(null_input);
    std::clearerr(stdin);
    LibrarySessionInDirOf::SetUp();
    // Registered after the library has started, so the lines of the exports are captured but
    // start-up is not what these tests look at.
    KLDEFINEUOPENTRY(kltest::capture_plain);
  }
  void TearDown() override {
    LibrarySessionInDirOf::TearDown();
    dup2(kept_stdin_, 0);
    close(kept_stdin_);
    std::clearerr(stdin);
  }
  // Looks for a part of a line, so the tests depend on the telling words and not on the number or
  // prefix around them.
  static bool said(const std::string& fragment) {
    for (const auto& line : kltest::text_lines())
      if (line.text.find(fragment) != std::string::npos) return true;
    return false;
  }
  // Reads back the names of all rows or columns as separate strings, so that tests can compare
  // them before and after a call.
  static std::vector<std::string> names(int32_t kind, int32_t count) {
    // Room for eight characters and a terminator per name and one byte to spare: three names take
    // 3 * 9 + 1 = 28 bytes. The zeros keep the walk below inside the buffer if the call fails.
    std::vector<char> buffer(static_cast<std::size_t>(count) * 9 + 1, '\0');
    // The last index is included in the range, hence count - 1.
    EXPECT_EQ(KLGETNAMES(kind, buffer.data(), 0, count - 1), 0);
    std::vector<std::string> out;
    // The names lie one behind the other, each ended by a NUL, so the next one begins one past the
    // length of the last. The step runs after the body, so there is always a last name to measure.
    for (std::size_t at = 0; out.size() < static_cast<std::size_t>(count); at += out.back().size() + 1)
      out.emplace_back(buffer.data() + at);
    return out;
  }
  int kept_stdin_ = -1;
};

TEST_F(MisuseSaid, NullNamesAreRefusedByAMessage) {
  load_lp();
  char name[256];
  const struct {
    const char* what;
    std::function<int32_t()> call;
  } cases[] = {
      {"KLINPUT", [] { return KLINPUT(nullptr); }},
      {"KLSETPROB", [] { return KLSETPROB(nullptr); }},
      {"KLGETPROB", [] { return KLGETPROB(nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, or the message of the first export would satisfy the check for the
    // others.
    kltest::captured_lines().clear();
    EXPECT_EQ(c.call(), KL_STATUS_REPORTED);
    // Read straight after the refused call, because any other export in between would replace the
    // error.
    EXPECT_EQ(attribute(1023), 86) << "the error number callers test";
    EXPECT_TRUE(said("is a null pointer")) << "no message";
  }
  EXPECT_EQ(KLGETPROB(name), 0);
  // The refused null name has not replaced the one set by loading.
  EXPECT_STREQ(name, "misuse");
  EXPECT_EQ(attribute(KLIA_NROW), 3);
}

TEST_F(MisuseSaid, AlterWithoutAFileSaysItAsksTheConsole) {
  load_lp();
  kltest::captured_lines().clear();
  // A null name means the console. Standard input is the null device here, so there are no changes
  // to read and the call ends with 0.
  EXPECT_EQ(KLALTER(nullptr), 0);
  const auto lines = kltest::text_lines();
  ASSERT_FALSE(lines.empty());
  // It has to be the first line: a user at a terminal must learn what the program is waiting for
  // before it starts to read.
  EXPECT_NE(lines.front().text.find("No ALTER file named: the changes are read from the console"), std::string::npos)
      << lines.front().text;
  EXPECT_EQ(attribute(KLIA_NELEM), 8);
}

TEST_F(MisuseSaid, NegativeCountsAreRefusedAndChangeNothing) {
  load_lp();
  // The arrays are valid, so the count alone can be the reason for the refusal. A call that
  // wrongly handled one entry would set the cost or right-hand side at position 0 to 7, which the
  // final checks would show.
  int32_t index[1] = {0};
  double value[1] = {7.0};
  char letter[1] = {'U'};
  const struct {
    const char* what;
    std::function<int32_t()> call;
  } cases[] = {
      {"KLCHGOBJ", [&] { return KLCHGOBJ(-1, index, value); }},
      {"KLCHGMCOF", [&] { return KLCHGMCOF(index, index, value, -1); }},
      {"KLCHGMQOBJ", [&] { return KLCHGMQOBJ(index, index, value, -1); }},
      {"KLCHGBDS", [&] { return KLCHGBDS(-1, index, letter, value); }},
      {"KLCHGRHS", [&] { return KLCHGRHS(-1, index, value); }},
      {"KLCHGRNG", [&] { return KLCHGRNG(-1, index, value); }},
      {"KLCHGROWTYPE", [&] { return KLCHGROWTYPE(-1, index, letter); }},
      {"KLCHGCOLTYPE", [&] { return KLCHGCOLTYPE(-1, index, letter); }},
      {"KLDELROWS", [&] { return KLDELROWS(-1, index); }},
  };
  // Read from the library before the loop and compared exactly afterwards, since a refused call
  // must not even rewrite the values.
  double cost_before = 0.0, rhs_before = 0.0;
  KLGETOBJ(&cost_before, 0, 0);
  KLGETRHS(&rhs_before, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kltest::captured_lines().clear();
    EXPECT_EQ(c.call(), KL_STATUS_REPORTED);
    // All ten exports give the same error number, so a caller can test for a bad count in one way.
    EXPECT_EQ(attribute(1023), 7);
    EXPECT_TRUE(said("invalid count, start or length")) << "no message";
  }
  double cost = 0.0, rhs = 0.0;
  KLGETOBJ(&cost, 0, 0);
  KLGETRHS(&rhs, 0, 0);
  EXPECT_EQ(cost, cost_before);
  EXPECT_EQ(rhs, rhs_before);
  EXPECT_EQ(attribute(KLIA_NROW), 3);
  EXPECT_EQ(attribute(KLIA_NELEM), 8);
}

TEST_F(MisuseSaid, ANameTwiceAmongRowsOrColumnsIsRefused) {
  load_lp();
  // The names are those given by loading. They are read instead of assumed, and the cases below
  // borrow from them to make their clashes.
  const std::vector<std::string> rows = names(1, 3), columns = names(2, 4);
  struct Case {
    const char* what;
    int32_t kind, first, last;
    // The embedded NULs are part of the list. That is why the literal below is given its length, 4
    // + 1 + 4 + 1 = 10; without it the string would end after the first name.
    std::string names;  // NUL-separated
  } cases[] = {
      {"two new row names alike", 1, 0, 1, std::string("TWIN\0TWIN\0", 10)},
      {"a row given another row's name", 1, 2, 2, rows[0] + '\0'},
      {"a column given another column's name", 2, 0, 0, columns[3] + '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kltest::captured_lines().clear();
    // The clash may lie inside the new list or with a name outside the given range, so both have
    // to be looked for before any name is stored.
    EXPECT_EQ(KLADDNAMES(c.kind, c.names.data(), c.first, c.last), KL_STATUS_REPORTED);
    EXPECT_TRUE(said("no name changed")) << "no message";
    // All names are compared, not only those in the range, so a list that was stored in part and
    // then refused would show.
    EXPECT_EQ(names(1, 3), rows);
    EXPECT_EQ(names(2, 4), columns);
  }
  // A row and a column may share a name, and a position may keep its own.
  const std::string shared = columns[0] + '\0' + rows[1] + '\0';
  // Row 0 takes the name of column 0, which is no clash because rows and columns are kept apart.
  // Row 1 is given the name it already has and must not be counted as its own double.
  EXPECT_EQ(KLADDNAMES(1, shared.data(), 0, 1), 0);
  EXPECT_EQ(names(1, 3)[0], columns[0]);
}

// Before start-up and after shutdown every export but the life cycle and the
// define-entry ones refuses to run.
TEST(MisuseLifeCycle, CallsBeforeStartUpAndAfterShutdownAreRefused) {
  Arrays arrays;
  // The round with negative counts and real arrays. It is a copy, because the list it comes from
  // is gone after this statement.
  const Arguments a = rounds()[3];
  arrays.fill(a);
  // The first pass takes the library as it finds it and does not shut it down, so it relies on
  // earlier tests having done so. The second pass starts and stops it first, to show that shutdown
  // leads back to the same refusals.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      ASSERT_EQ(KLINITLZ(nullptr, nullptr), 0);
      KLFREEXO();
    }
    for (const ExportCall& e : export_calls()) {
      const std::string name = e.name;
      // Searching backwards from position 0 can match only at the beginning, so this tests for the
      // prefix. Life-cycle calls are skipped because one of them would start the library in the
      // middle of the loop.
      if (e.kind == Kind::kFrees || name.rfind("KLDEFINE", 0) == 0 || name == "KLSETOPTLOG") continue;
      SCOPED_TRACE(name + (pass == 0 ? " before start-up" : " after shutdown"));
      const int32_t status = e.call(Call(a, arrays));
      // Two exports may also return 0 on a stopped library; for the rest only the fatal status
      // will do, whatever is wrong with the arguments.
      EXPECT_TRUE(status == KL_STATUS_FATAL || ((name == "KLSETDEFAULT" || name == "KLGETMAP") && status == 0))
          << status;
    }
  }
  KLDEFINEUOPENTRY(nullptr);
}

// Makes one test per export, named after it, so a single export can be run by a filter. The names
// have to be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Exports, Misuse, ::testing::ValuesIn(export_calls()),
                         [](const ::testing::TestParamInfo<ExportCall>& info) { return std::string(info.param.name); });

// Every export of the header is in the table, but the console loop.
TEST(MisuseTable, CoversEveryExport) {
  // Read from the source tree when the test runs, so a new declaration is noticed without changing
  // the test.
  std::ifstream header(std::string(KLSOL_SOURCE_DIR) + "/include/klsol32.h");
  ASSERT_TRUE(header.good());
  const std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
  std::set<std::string> declared;
  // Finds only declarations written in this form, with the return type and the name on one line
  // and the name in capitals and underscores. One laid out differently would not be seen.
  const std::regex declaration("KLAPI int32_t (KL[A-Z_]+)\\(");
  for (auto m = std::sregex_iterator(text.begin(), text.end(), declaration); m != std::sregex_iterator(); ++m)
    declared.insert((*m)[1]);
  // Counted as covered from the start, since it is the one export left out of the table on
  // purpose.
  std::set<std::string> covered{"KLCONTROL"};
  for (const ExportCall& e : export_calls()) covered.insert(e.name);
  // Compares in both directions: a declared export without a row fails, and so does a row whose
  // name the header does not declare.
  EXPECT_EQ(covered, declared);
  // The 145 distinct names in the table and KLCONTROL. Adding or removing an export means changing
  // this number along with the table.
  EXPECT_EQ(declared.size(), 146u);
}

}  // namespace
