// A convex QP solved and then solved again must end at once with the same
// answer: every QP of the data set and the QP fixtures of regress/, solved
// by default, by the dual and by the primal, then again by each with no
// edit; and, after one edit of each kind (a cost, a right-hand side, a
// bound, a row made free, a coefficient, a quadratic term) to the default's
// optimum, again by the dual and the primal, against a fresh load given
// the same edit and solved by default. Each session runs in a child process
// under a watchdog on its processor time scaled from the first solve's
// (eleven times it and two seconds more, for the library's start-up, which
// grows on a busy machine), since a quadratic engine that leaves the
// optimum it started from may go on for millions of iterations.
//
// And the sequence of qshare1b that went on so: solved by the barrier,
// saved, restored in a new session, a cost and a right-hand side changed,
// solved by the dual; and the regress/ QP fixtures by every setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "klsol32.h"
#include "support/child_process.h"
#include "support/data_dir.h"
#include "support/random_differential.h"
#include "support/temp_dir.h"
#include "support/watched_solves.h"

namespace {

using kldiff::Verdict;

std::vector<std::string> problem_files() {
  std::vector<std::string> files;
  for (const std::string& name : kltest::listed_problems("qp")) files.push_back("qp/" + name + ".qps");
  for (const char* file :
       {"regress/qpshift_hang.mps", "regress/boxedqp.mps", "regress/unbqp.mps", "regress/qpcrash.qps"})
    files.push_back(file);
  return files;
}

std::string file_test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(info.param.find('/') + 1);
  name = name.substr(0, name.find('.'));
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// A second solve that starts at the optimum has nothing to do but see it:
// a few iterations for a basis the engine reads differently.
constexpr int32_t kFewIterations = 10;
// The first solve of each session is allowed this much processor time
// (the largest of these QPs takes a few tenths of a second), and a solve
// of a regress/ fixture, which takes milliseconds, that much.
constexpr double kFirstSolveSeconds = 10;
constexpr double kFixtureSeconds = 3;

double cpu_now() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// What one optimisation of a session ended with.
struct Solved {
  Verdict verdict = Verdict::error;
  double objective = 0;
  int32_t iterations = 0;  // simplex iterations of this optimisation
  int32_t barrier_iterations = 0;
  double cpu_seconds = 0;
  std::string note;
  std::vector<double> x, dual;  // when asked for
};

std::string describe(const Solved& s) {
  std::ostringstream t;
  t.precision(12);
  t << kldiff::verdict_name(s.verdict) << " " << s.objective << " after " << s.iterations << " simplex and "
    << s.barrier_iterations << " barrier iterations (" << s.note << ")";
  return t.str();
}

// One optimisation by the option letters, with its vectors when asked.
Solved optimise(const std::string& letters, bool vectors = false) {
  Solved s;
  const double began = cpu_now();
  const int32_t rc = KLMINIM(letters.c_str());
  s.cpu_seconds = cpu_now() - began;
  int32_t lp = 0, rows = 0, cols = 0;
  KLGETIPV(KLIA_LPSTATUS, &lp);
  KLGETIPV(KLIA_ITCNT, &s.iterations);
  KLGETIPV(KLIA_BARITER, &s.barrier_iterations);
  KLGETDPV(KLDA_OBJVAL, &s.objective);
  s.verdict = kldiff::verdict_of(rc, lp, 0, false);
  s.note = "status " + std::to_string(rc) + ", lpstatus " + std::to_string(lp);
  if (vectors && s.verdict == Verdict::optimal) {
    KLGETIPV(KLIA_NROW, &rows);
    KLGETIPV(KLIA_NCOLS, &cols);
    s.x.assign(static_cast<size_t>(cols) + 1, 0.0);
    s.dual.assign(static_cast<size_t>(rows) + 1, 0.0);
    KLSOLUTION(s.x.data(), nullptr, s.dual.data(), nullptr);
    s.x.resize(static_cast<size_t>(cols));
    s.dual.resize(static_cast<size_t>(rows));
  }
  return s;
}

std::string encode(const std::vector<Solved>& solves) {
  std::string text;
  for (const Solved& s : solves) {
    text += std::to_string(static_cast<int>(s.verdict)) + " " + klwatch::number_text(s.objective) + " " +
            std::to_string(s.iterations) + " " + std::to_string(s.barrier_iterations) + " " +
            klwatch::number_text(s.cpu_seconds) + " " + std::to_string(s.x.size()) + " " +
            std::to_string(s.dual.size()) + "\n" + s.note + "\n";
    for (const double v : s.x) text += klwatch::number_text(v) + " ";
    for (const double v : s.dual) text += klwatch::number_text(v) + " ";
    text += "\n";
  }
  return text;
}

std::vector<Solved> decode(const std::string& text) {
  std::vector<Solved> solves;
  std::istringstream in(text);
  for (;;) {
    Solved s;
    int verdict = 0;
    size_t nx = 0, ny = 0;
    if (!(in >> verdict) || !klwatch::read_number(in, s.objective) || !(in >> s.iterations >> s.barrier_iterations) ||
        !klwatch::read_number(in, s.cpu_seconds) || !(in >> nx >> ny))
      break;
    s.verdict = static_cast<Verdict>(verdict);
    std::getline(in, s.note);
    std::getline(in, s.note);
    s.x.assign(nx, 0.0);
    s.dual.assign(ny, 0.0);
    for (double& v : s.x) klwatch::read_number(in, v);
    for (double& v : s.dual) klwatch::read_number(in, v);
    solves.push_back(s);
  }
  return solves;
}

// A session in a child process: the library started afresh, `steps` run
// (each returns what it solved, if it solved), the optimisations' outcomes
// sent back. How the child ended is in `ending`.
struct Session {
  std::vector<Solved> solves;
  klwatch::Ending ending = klwatch::Ending::no_process;
  std::string what;  // how it ended, for a report
};

Session run_session(const std::vector<std::function<std::vector<Solved>()>>& steps, double cpu_seconds) {
  const kltest::ChildReport child = kltest::run_in_child(
      [&] {
        KLFREEXO();
        std::vector<Solved> solves;
        if (KLINITLZ(nullptr, nullptr) != 0) return std::string();
        KLDEFINEUOPENTRY(kldiff::quiet_output);
        for (const auto& step : steps)
          for (Solved& s : step()) solves.push_back(std::move(s));
        KLFREEXO();
        return encode(solves);
      },
      kltest::Watchdog{cpu_seconds, static_cast<unsigned>(cpu_seconds * 5 + 30)});
  Session s;
  s.solves = decode(child.text);
  s.ending = klwatch::ending_of(child);
  if (s.ending == klwatch::Ending::no_process) {
    s.what = "no child process";
  } else if (s.ending == klwatch::Ending::hang) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.2f", cpu_seconds);
    s.what = std::string("no end within ") + limit + " s of processor time";
  } else if (s.ending == klwatch::Ending::crash) {
    s.what = "ended by signal " + std::to_string(child.signal);
  }
  return s;
}

// How a session that did not give the solves asked for ended.
std::string fault_of(const Session& s) {
  std::string text = s.what;
  for (const Solved& solved : s.solves) text += (text.empty() ? "" : "; ") + solved.note;
  return text;
}

bool same_answer(const Solved& a, const Solved& b) {
  return a.verdict == b.verdict &&
         (a.verdict != Verdict::optimal || std::fabs(a.objective - b.objective) <=
                                               1e-6 * std::max({1.0, std::fabs(a.objective), std::fabs(b.objective)}));
}

// The sessions start the library in the folder the test runs in (a program
// started by a relative path finds its message file beside itself from
// there only); their problems are named after files of a scratch folder.
class QpSolveAgain : public ::testing::TestWithParam<std::string> {
 protected:
  // Loads the file, its problem named after a file in the scratch folder
  // so that no work file lands beside the data.
  std::function<std::vector<Solved>()> load_step() const {
    const std::string stem = dir_.file("again");
    return [path = path_, stem] {
      if (KLINPUT(path.c_str()) == 0 && KLSETPROB(stem.c_str()) == 0) return std::vector<Solved>{};
      Solved refused;
      refused.note = "the load was refused";
      return std::vector<Solved>{refused};
    };
  }
  static std::function<std::vector<Solved>()> solve_step(const std::string& letters, bool vectors = false) {
    return [letters, vectors] { return std::vector<Solved>{optimise(letters, vectors)}; };
  }

  // The first solve by the option letters in a session of its own; its
  // processor time scales the watchdog of the sessions that solve again.
  bool first_solve(const std::string& letters = "") {
    const Session s = run_session({load_step(), solve_step(letters, true)}, kFirstSolveSeconds);
    if (s.ending != klwatch::Ending::answered || s.solves.size() != 1) {
      ADD_FAILURE() << GetParam() << ": the first solve by '" << letters << "': " << fault_of(s);
      return false;
    }
    first_ = s.solves.front();
    allowed_ = first_.cpu_seconds * 11 + 2;
    return true;
  }

  kltest::TempDir dir_;
  std::string path_;
  Solved first_;
  double allowed_ = 0;
};

// Solved by default (the barrier for a QP), by the dual and by the primal,
// then again by each with no edit in between: the same answer every time,
// and, where the first solve left a basis (it made simplex iterations) and
// the second is a simplex's, within a few iterations. The default's second
// solve is the barrier's again, which starts from no basis: it is held to
// the same answer.
TEST_P(QpSolveAgain, SolvedAgainEndsAtOnceWithTheSameAnswer) {
  KLTEST_REQUIRE_DATA(path, GetParam());
  path_ = path;
  for (const char* first : {"", "d", "p"}) {
    if (!first_solve(first)) continue;
    for (const char* again : {"", "d", "p"}) {
      const Session s = run_session({load_step(), solve_step(first), solve_step(again)}, allowed_);
      const std::string which =
          std::string("solved by '") + first + "' (" + describe(first_) + "), then again by '" + again + "'";
      if (s.ending != klwatch::Ending::answered || s.solves.size() != 2) {
        ADD_FAILURE() << GetParam() << " " << which << ": " << fault_of(s);
        continue;
      }
      const Solved& second = s.solves[1];
      EXPECT_TRUE(same_answer(second, s.solves[0])) << GetParam() << " " << which << ": " << describe(second);
      if (s.solves[0].iterations > 0 && again[0] != '\0') {
        EXPECT_LE(second.iterations + second.barrier_iterations, kFewIterations)
            << GetParam() << " " << which << ": " << describe(second);
      }
    }
  }
}

// An edit of each kind, chosen from the problem and its first optimum so
// that it moves the optimum: the binding row (the largest dual), the column
// farthest from its bounds, the largest term of the binding row.
struct Edit {
  std::string what;
  std::function<int32_t()> call;
};

std::vector<Edit> edits_of(const kldiff::Instance& p, const Solved& first) {
  const int rows = p.nrows(), cols = p.ncols();
  const auto at = [](const std::vector<double>& v, int k) {
    return static_cast<size_t>(k) < v.size() ? v[static_cast<size_t>(k)] : 0.0;
  };
  int row = 0;
  for (int i = 0; i < rows; ++i)
    if (std::fabs(at(first.dual, i)) > std::fabs(at(first.dual, row)) && p.row_types[static_cast<size_t>(i)] != 'N')
      row = i;
  int col = 0;
  double room = -1;
  for (int j = 0; j < cols; ++j) {
    const double x = at(first.x, j);
    const double r = std::min(x - p.lower[static_cast<size_t>(j)], p.upper[static_cast<size_t>(j)] - x);
    if (r > room) {
      room = r;
      col = j;
    }
  }
  int term_col = -1;
  double term = -1, coefficient = 0;
  for (int j = 0; j < cols; ++j)
    for (const auto& [r, v] : p.columns[static_cast<size_t>(j)])
      if (r == row && std::fabs(v * at(first.x, j)) > term) {
        term = std::fabs(v * at(first.x, j));
        term_col = j;
        coefficient = v;
      }
  int quadratic_col = 0;
  double diagonal = 0;
  for (const auto& [a, b, v] : p.quadratic)
    if (a == b && std::fabs(v) > std::fabs(diagonal)) {
      quadratic_col = a;
      diagonal = v;
    }
  const double cost = at(p.cost, col), rhs = at(p.rhs, row), x = at(first.x, col);
  const double lower = p.lower[static_cast<size_t>(col)], upper = p.upper[static_cast<size_t>(col)];
  // A bound that cuts the optimum off: the upper one below x, or the lower
  // one above it, whichever stays within the other bound.
  const double step = 0.1 * std::max(1.0, std::fabs(x));
  const char letter = x - step >= lower ? 'U' : 'L';
  const double bound = letter == 'U' ? x - step : std::min(x + step, upper);
  const double new_cost = cost + 0.5 * std::max(1.0, std::fabs(cost));
  const double new_rhs = rhs + 0.05 * std::max(1.0, std::fabs(rhs));
  const double new_coefficient = coefficient + 0.1 * std::max(1.0, std::fabs(coefficient));
  const double new_diagonal = diagonal + std::max(1.0, std::fabs(diagonal));
  const auto text = [](const char* what, int k, double from, double to) {
    std::ostringstream s;
    s.precision(12);
    s << what << " " << k << " from " << from << " to " << to;
    return s.str();
  };
  std::vector<Edit> edits;
  edits.push_back({text("the cost of column", col, cost, new_cost), [=] { return KLCHGOBJ(1, &col, &new_cost); }});
  if (rows > 0) {
    edits.push_back(
        {text("the right-hand side of row", row, rhs, new_rhs), [=] { return KLCHGRHS(1, &row, &new_rhs); }});
    edits.push_back({"row " + std::to_string(row) + " made free (N)", [=] {
                       const char type = 'N';
                       return KLCHGROWTYPE(1, &row, &type);
                     }});
  }
  edits.push_back({text(letter == 'U' ? "the upper bound of column" : "the lower bound of column", col,
                        letter == 'U' ? upper : lower, bound),
                   [=] { return KLCHGBDS(1, &col, &letter, &bound); }});
  if (term_col >= 0)
    edits.push_back({text(("the coefficient of row " + std::to_string(row) + " in column").c_str(), term_col,
                          coefficient, new_coefficient),
                     [=] { return KLCHGCOF(row, term_col, new_coefficient); }});
  edits.push_back({text("the quadratic diagonal of column", quadratic_col, diagonal, new_diagonal),
                   [=] { return KLCHGQOBJ(quadratic_col, quadratic_col, new_diagonal); }});
  return edits;
}

TEST_P(QpSolveAgain, EditedAndSolvedAgainEndsAsAFreshLoad) {
  KLTEST_REQUIRE_DATA(path, GetParam());
  path_ = path;
  ASSERT_TRUE(first_solve());
  const kldiff::Instance problem = kldiff::read_problem_file(path);
  ASSERT_GT(problem.ncols(), 0);
  for (const Edit& edit : edits_of(problem, first_)) {
    const auto edit_step = [&edit] {
      const int32_t status = edit.call();
      Solved refused;
      refused.note = "the edit's status " + std::to_string(status);
      return status == 0 ? std::vector<Solved>{} : std::vector<Solved>{refused};
    };
    const Session fresh = run_session({load_step(), edit_step, solve_step("")}, kFirstSolveSeconds);
    if (fresh.ending != klwatch::Ending::answered || fresh.solves.size() != 1) {
      ADD_FAILURE() << GetParam() << ", " << edit.what << " on a fresh load, solved by default: " << fault_of(fresh);
      continue;
    }
    for (const char* again : {"d", "p"}) {
      const Session s = run_session({load_step(), solve_step(""), edit_step, solve_step(again)}, allowed_);
      const std::string which =
          edit.what + " after the default's " + describe(first_) + ", solved again by '" + again + "'";
      if (s.ending != klwatch::Ending::answered || s.solves.size() != 2) {
        ADD_FAILURE() << GetParam() << ", " << which << ": " << fault_of(s);
        continue;
      }
      EXPECT_TRUE(same_answer(s.solves[1], fresh.solves[0]))
          << GetParam() << ", " << which << ": " << describe(s.solves[1])
          << "; a fresh load given the same edit: " << describe(fresh.solves[0]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Qp, QpSolveAgain, ::testing::ValuesIn(problem_files()), file_test_name);

// qshare1b solved by the barrier and saved; in a new session the save
// file restored, a cost and a right-hand side changed, and the dual run:
// its quadratic engine left the optimum it started from (some 7,895 after
// a first stretch) and went on for millions of iterations.
TEST(QpSolveAgainAfterRestore, Qshare1bRestoredEditedAndSolvedByTheDualEnds) {
  KLTEST_REQUIRE_DATA(path, "qp/qshare1b.qps");
  const kltest::TempDir dir;
  const std::string stem = dir.file("qshare1b");
  const auto load = [&] { return KLINPUT(path.c_str()) == 0 && KLSETPROB(stem.c_str()) == 0; };
  const Session saved = run_session({[&] {
                                      if (!load()) return std::vector<Solved>{Solved{}};
                                      Solved s = optimise("b", true);
                                      s.note += ", save status " + std::to_string(KLSAVE());
                                      return std::vector<Solved>{s};
                                    }},
                                    kFirstSolveSeconds);
  ASSERT_EQ(saved.ending, klwatch::Ending::answered) << fault_of(saved);
  ASSERT_EQ(saved.solves.size(), 1u);
  const Solved& first = saved.solves[0];
  ASSERT_EQ(first.verdict, Verdict::optimal) << describe(first);
  ASSERT_NE(first.note.find("save status 0"), std::string::npos) << describe(first);

  // The edits: the cost of the column farthest from its bounds and the
  // right-hand side of the binding row, as for the data set above.
  const kldiff::Instance problem = kldiff::read_problem_file(path);
  ASSERT_GT(problem.ncols(), 0);
  const std::vector<Edit> edits = edits_of(problem, first);
  std::vector<Edit> chosen;
  std::string made;
  for (const Edit& e : edits)
    if (e.what.rfind("the cost", 0) == 0 || e.what.rfind("the right-hand side", 0) == 0) {
      chosen.push_back(e);
      made += (made.empty() ? "" : ", ") + e.what;
    }
  const auto edited = [&] {
    for (const Edit& e : chosen) e.call();
    return std::vector<Solved>{};
  };
  const Session fresh = run_session({[&] { return load() ? std::vector<Solved>{} : std::vector<Solved>{Solved{}}; },
                                     edited, [] { return std::vector<Solved>{optimise("")}; }},
                                    kFirstSolveSeconds);
  ASSERT_EQ(fresh.ending, klwatch::Ending::answered) << fault_of(fresh);
  ASSERT_EQ(fresh.solves.size(), 1u);
  const Session restored =
      run_session({[&] { return KLRESTORE(stem.c_str()) == 0 ? std::vector<Solved>{} : std::vector<Solved>{Solved{}}; },
                   edited, [] { return std::vector<Solved>{optimise("d")}; }},
                  first.cpu_seconds * 11 + 2);
  const std::string which = "solved by 'b' (" + describe(first) + "), saved, restored, " + made + ", by 'd'";
  ASSERT_EQ(restored.ending, klwatch::Ending::answered) << which << ": " << fault_of(restored);
  ASSERT_EQ(restored.solves.size(), 1u) << which << ": the restore was refused";
  EXPECT_TRUE(same_answer(restored.solves[0], fresh.solves[0]))
      << which << ": " << describe(restored.solves[0])
      << "; a fresh load given the same edits, by default: " << describe(fresh.solves[0]);
}

// The QP fixtures of regress/ by every setting, presolve on and off, each
// in a session of its own under the watchdog, end, and end at their right
// answers where they give a verdict (the barrier alone may stop short with
// its message): on qpshift_hang, whose columns sit far from the origin,
// the default without presolve handed a refused barrier point to a primal
// pass that never ended.
TEST(QpFixturesEverySetting, EndAtTheirAnswers) {
  const struct {
    const char* file;
    Verdict verdict;
    double objective;
  } fixtures[] = {{"regress/qpshift_hang.mps", Verdict::optimal, -1.5907856837e15},
                  {"regress/boxedqp.mps", Verdict::optimal, -2.0075495472e8},
                  {"regress/unbqp.mps", Verdict::unbounded, 0.0},
                  {"regress/qpcrash.qps", Verdict::optimal, 8120.9405}};
  const kltest::TempDir dir;
  for (const auto& f : fixtures) {
    KLTEST_REQUIRE_DATA(path, f.file);
    for (const kldiff::Method& m : klwatch::settings(kldiff::Kind::qp)) {
      const Session s = run_session({[&] {
                                      if (KLINPUT(path.c_str()) != 0 || KLSETPROB(dir.file("fixture").c_str()) != 0)
                                        return std::vector<Solved>{Solved{}};
                                      KLSETICV(KLIC_IFPRES, m.presolve ? 1 : 0);
                                      if (m.cross >= 0) KLSETICV(KLIC_CROSS, m.cross);
                                      return std::vector<Solved>{optimise(m.letters)};
                                    }},
                                    kFixtureSeconds);
      Solved expected;
      expected.verdict = f.verdict;
      expected.objective = f.objective;
      if (s.ending != klwatch::Ending::answered || s.solves.size() != 1) {
        ADD_FAILURE() << f.file << " by '" << m.name << "': " << fault_of(s);
        continue;
      }
      const Verdict v = s.solves[0].verdict;
      EXPECT_TRUE(v == Verdict::unfinished || v == Verdict::error || same_answer(s.solves[0], expected))
          << f.file << " by '" << m.name << "': " << describe(s.solves[0]);
    }
  }
}

}  // namespace
