// A random differential check of the library through its public exports:
// small random LPs, MIPs and convex QPs, each built in memory from a kind
// and a seed alone, loaded with KLLOADPROB / KLLOADQPROB / KLLOADGLOBAL and
// solved by every method (default, primal, dual, barrier with and without
// crossover; the global search for MIPs), presolve on and off, and once more
// as the library's MPS writer writes it and KLINPUT reads it back. The answers
// must agree on the verdict and the objective; every optimal answer's
// vector, read back with KLSOLUTION, must hold its bounds and rows to
// ZTOLZE relative to max(1, |limit|) and give the objective reported.
// Pure integer problems with small domains are also solved by enumeration,
// and a peer program (clp, cbc, glpsol), when installed, solves the
// problem as the library's own MPS writer writes it.
//
// Used by the unit test (a few hundred instances per kind) and by the long
// run in bench/; it needs nothing but the public header and the standard
// library.
#ifndef KLSOL_TESTS_SUPPORT_RANDOM_DIFFERENTIAL_H
#define KLSOL_TESTS_SUPPORT_RANDOM_DIFFERENTIAL_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "klsol32.h"

namespace kldiff {

constexpr double kInf = 1e20;
// The default of ZTOLDA: the loaders drop matrix entries of smaller
// magnitude, so the problem solved is the instance without them.
constexpr double kZtolda = 1e-9;

// scaled_lp, low_rank_qp, wide_mip, boxed_qp and translated_qp are shapes of
// their own generators; their instances are LPs, QPs and MIPs
// (Instance::kind).
enum class Kind { lp, mip, qp, scaled_lp, low_rank_qp, wide_mip, boxed_qp, translated_qp };

inline const char* kind_name(Kind k) {
  switch (k) {
    case Kind::lp:
      return "lp";
    case Kind::mip:
      return "mip";
    case Kind::qp:
      return "qp";
    case Kind::scaled_lp:
      return "scaled_lp";
    case Kind::low_rank_qp:
      return "low_rank_qp";
    case Kind::boxed_qp:
      return "boxed_qp";
    case Kind::translated_qp:
      return "translated_qp";
    default:
      return "widemip";
  }
}

// The kind kind_name names `name`, if any.
inline std::optional<Kind> kind_of(const std::string& name) {
  for (int k = 0; k <= static_cast<int>(Kind::translated_qp); ++k)
    if (name == kind_name(static_cast<Kind>(k))) return static_cast<Kind>(k);
  return std::nullopt;
}

// splitmix64: the same numbers on every platform and library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int between(int a, int b) { return a + static_cast<int>(next() % static_cast<uint64_t>(b - a + 1)); }
  bool chance(int percent) { return between(0, 99) < percent; }
  int nonzero(int limit) { return chance(50) ? between(1, limit) : -between(1, limit); }

 private:
  uint64_t state_;
};

// How an instance was built: the generator's promise about it. The
// differential check compares the verdicts with each other, not with this;
// promise_of() says what it makes certain of the verdict.
enum class Shape { around_point, degenerate, random, infeasible, unbounded, infeasible_and_ray };

inline const char* shape_name(Shape s) {
  switch (s) {
    case Shape::around_point:
      return "feasible by construction";
    case Shape::degenerate:
      return "degenerate (tight rows at a vertex)";
    case Shape::random:
      return "random right-hand sides";
    case Shape::infeasible:
      return "infeasible by construction";
    case Shape::unbounded:
      return "unbounded by construction";
    default:
      return "infeasible, with an improving ray";
  }
}

struct Instance {
  Kind kind = Kind::lp;
  uint64_t seed = 0;
  std::string family;  // the generator, when not the default one of the kind
  Shape shape = Shape::random;
  bool maximise = false;
  std::string row_types;
  std::vector<double> rhs, ranges;
  std::vector<std::vector<std::pair<int, double>>> columns;  // (row, value) per column
  std::vector<double> cost, lower, upper;
  std::vector<std::tuple<int, int, double>> quadratic;  // (a <= b, value): Q_ab = Q_ba
  std::string entity_types;                             // one letter per entity column
  std::vector<int> entity_columns;
  // False where the shape's verdict may fall within the tolerances: a
  // contradiction smaller than the feasibility tolerance.
  bool shape_certain = true;
  // The optimal objective, where the construction knows it.
  std::optional<double> optimum;
  // A point the construction built every row through (empty where it
  // built none): a feasible point, the optimum where it knows it.
  std::vector<double> point;

  int nrows() const { return static_cast<int>(row_types.size()); }
  int ncols() const { return static_cast<int>(columns.size()); }
  bool is_integer(int j) const {
    return std::find(entity_columns.begin(), entity_columns.end(), j) != entity_columns.end();
  }
};

// The sizes drawn from; the other proportions are fixed.
struct Size {
  int max_rows = 7;
  int max_cols = 9;
};

namespace detail {

inline double bounded_value(Random& g, double lo, double up, bool integral) {
  if (lo > -kInf && up < kInf) {
    if (integral) return lo + g.between(0, static_cast<int>(up - lo));
    return lo + (up - lo) * g.between(0, 4) / 4.0;
  }
  if (lo > -kInf) return lo + g.between(0, 3);
  if (up < kInf) return up - g.between(0, 3);
  return g.between(-3, 3);
}

// A coefficient: mostly small integers, sometimes quarters or a wider
// spread of magnitudes (never for MIPs, so that enumeration decides
// feasibility exactly).
inline double coefficient(Random& g, bool integral) {
  if (integral || g.chance(70)) return g.nonzero(5);
  if (g.chance(60)) return g.nonzero(20) / 4.0;
  static constexpr double kScales[] = {0.01, 0.1, 10.0, 100.0};
  return g.nonzero(9) * kScales[g.between(0, 3)];
}

// The instance's columns from dense rows a (ncols entries each).
inline void fill_columns(Instance& p, const std::vector<std::vector<double>>& a, int ncols) {
  p.columns.assign(static_cast<size_t>(ncols), {});
  for (int i = 0; i < static_cast<int>(a.size()); ++i)
    for (int j = 0; j < ncols; ++j) {
      const double v = a[static_cast<size_t>(i)][static_cast<size_t>(j)];
      if (v != 0.0) p.columns[static_cast<size_t>(j)].push_back({i, v});
    }
}

// Adds to q (the upper triangle, (r <= c) -> value) `terms` rank-one terms
// v v' over n columns, v sparse with small integer entries.
inline void add_rank_one_terms(Random& g, int n, int terms, std::map<std::pair<int, int>, double>& q) {
  for (int k = 0; k < terms; ++k) {
    std::vector<std::pair<int, double>> v;
    for (int j = 0; j < n; ++j)
      if (g.chance(50)) v.push_back({j, static_cast<double>(g.nonzero(3))});
    for (const auto& [r, vr] : v)
      for (const auto& [c, vc] : v)
        if (r <= c) q[{r, c}] += vr * vc;
  }
}

// The instance's quadratic objective from q, which must not be empty.
// Maximising takes the concave objective c'x - x'Qx/2.
inline void set_quadratic(Instance& p, std::map<std::pair<int, int>, double>& q) {
  if (q.empty()) q[{0, 0}] = 1;
  const double sign = p.maximise ? -1.0 : 1.0;
  for (const auto& [rc, v] : q)
    if (v != 0.0) p.quadratic.push_back({rc.first, rc.second, sign * v});
}

}  // namespace detail

// ---------------------------------------------------------------------------
// The scaled LPs: coefficients, bounds and right-hand sides spread over
// 1e-7..1e7 entry by entry, where the tolerances a method keeps in its own
// units are a different thing in the caller's. The costs stay within
// 0.1..10: beside costs of 1e6, one of 1e-7 is a ray that one tolerance
// sees and another does not, and the answers would differ without a fault.

namespace detail {

// A magnitude log-uniform over 10^low..10^high, to six digits.
inline double magnitude(Random& g, int low, int high) {
  return g.between(100000, 999999) * 1e-5 * std::pow(10.0, g.between(low, high - 1));
}

inline double signed_magnitude(Random& g, int low, int high) {
  return (g.chance(50) ? 1.0 : -1.0) * magnitude(g, low, high);
}

// The limits of a row of type t through the activity act: an L row room()
// above it, a G row room() below, an R row from room() above down by another
// room() below; any other type through act itself. room is drawn in that order.
template <class Room>
void limits_through(char t, double act, Room&& room, double& rhs, double& range) {
  rhs = act;
  range = 0;
  if (t == 'L') {
    rhs = act + room();
  } else if (t == 'G') {
    rhs = act - room();
  } else if (t == 'R') {
    const double above = room();
    rhs = act + above;
    range = above + room();
  }
}

// A row of small integers over n columns (30..80% of them entered), its
// type, and its activity at x; drawn in that order.
struct SmallIntegerRow {
  std::vector<double> entries;
  char type;
  double activity;
};

inline SmallIntegerRow small_integer_row(Random& g, const std::vector<double>& x) {
  const size_t n = x.size();
  SmallIntegerRow row{std::vector<double>(n, 0.0), 'E', 0.0};
  const int density = g.between(30, 80);
  for (size_t j = 0; j < n; ++j)
    if (g.chance(density)) row.entries[j] = g.nonzero(4);
  row.type = "EGLR"[g.between(0, 3)];
  for (size_t j = 0; j < n; ++j) row.activity += row.entries[j] * x[j];
  return row;
}

}  // namespace detail

inline Instance generate_scaled_lp(uint64_t seed, Size size = {}) {
  Random g(seed * 0x9e3779b97f4a7c15ULL + 0x5ca1edULL);
  Instance p;
  p.kind = Kind::lp;
  p.seed = seed;
  p.family = "scaled";
  const int pick = g.between(0, 99);
  p.shape = pick < 50 ? Shape::around_point : pick < 65 ? Shape::random : pick < 80 ? Shape::infeasible : Shape::unbounded;
  p.maximise = g.chance(25);
  const int n = g.between(2, std::max(2, size.max_cols));
  int m = g.between(1, std::max(1, size.max_rows));
  const auto spread = [&g]() { return detail::signed_magnitude(g, -7, 7); };
  const auto positive = [&g]() { return detail::magnitude(g, -7, 7); };

  // Columns and a point x0 within their bounds.
  std::vector<double> x0;
  for (int j = 0; j < n; ++j) {
    double lo = 0, up = kInf;
    switch (g.between(0, 9)) {
      case 0:
      case 1:
        break;
      case 2:
        up = positive();
        break;
      case 3:
        lo = -kInf;
        break;
      case 4:
        lo = -kInf;
        up = spread();
        break;
      case 5:
        lo = spread();
        break;
      default:
        lo = spread();
        up = lo + positive();
        break;
    }
    p.lower.push_back(lo);
    p.upper.push_back(up);
    x0.push_back(lo > -kInf && up < kInf ? lo + (up - lo) * g.between(0, 4) / 4.0
                 : lo > -kInf            ? lo + positive()
                 : up < kInf             ? up - positive()
                                         : spread());
  }

  // Rows around x0, or with right-hand sides of their own.
  std::vector<std::vector<double>> a;
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    const int density = g.between(40, 100);
    for (int j = 0; j < n; ++j)
      if (g.chance(density)) row[static_cast<size_t>(j)] = spread();
    const char t = "EELGR"[g.between(0, 4)];
    double act = 0;
    for (int j = 0; j < n; ++j) act += row[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
    const auto room = [&]() { return g.chance(30) ? 0.0 : positive(); };
    double rhs = act, range = 0;
    if (p.shape == Shape::random) {
      rhs = spread();
      range = positive();
    } else {
      detail::limits_through(t, act, room, rhs, range);
    }
    a.push_back(row);
    p.row_types += t;
    p.rhs.push_back(rhs);
    p.ranges.push_back(t == 'R' ? range : 0.0);
  }

  // Infeasible: a multiple of a row that asks beyond one of its limits by a
  // share of the row's terms at x0 that no tolerance takes for rounding.
  if (p.shape == Shape::infeasible) {
    const int i = g.between(0, m - 1);
    const char t = p.row_types[static_cast<size_t>(i)];
    const double b = p.rhs[static_cast<size_t>(i)];
    const double f = positive();
    double terms = 1.0 + std::fabs(b);
    for (int j = 0; j < n; ++j)
      terms += std::fabs(a[static_cast<size_t>(i)][static_cast<size_t>(j)] * x0[static_cast<size_t>(j)]);
    const double beyond = terms * g.between(1, 100) * 0.01;
    std::vector<double> row = a[static_cast<size_t>(i)];
    for (double& v : row) v *= f;
    // Past the upper limit of an E, L or R row, below the lower one of a G.
    a.push_back(row);
    p.row_types += t == 'G' ? 'L' : 'G';
    p.rhs.push_back(t == 'G' ? f * (b - beyond) : f * (b + beyond));
    p.ranges.push_back(0.0);
    ++m;
    // The new row misses by f * beyond at the nearest, a hundredth of its
    // terms and more: beyond the tolerance's relative part always, within
    // its absolute part (ZTOLZE, 1e-6) when f is small, and then a point
    // that holds every row to the tolerance may well exist. The loader
    // drops the entries f a_ij below ZTOLDA, whose terms may then make up
    // the miss: by f |a_ij| max(|l_j|, |u_j|) at most, without limit for a
    // column not boxed.
    double made_up = 0;
    for (int j = 0; j < n; ++j) {
      const double v = row[static_cast<size_t>(j)];
      if (v == 0.0 || std::fabs(v) >= kZtolda) continue;
      const double lo = p.lower[static_cast<size_t>(j)], up = p.upper[static_cast<size_t>(j)];
      made_up += lo <= -kInf || up >= kInf ? kInf : std::fabs(v) * std::max(std::fabs(lo), std::fabs(up));
    }
    p.shape_certain = f * beyond - made_up > 1e-4;
  }

  p.cost.resize(static_cast<size_t>(n));
  for (double& c : p.cost) c = g.chance(15) ? 0.0 : detail::signed_magnitude(g, -1, 1);
  // Unbounded: a column that loosens every row it enters and improves the
  // objective without limit.
  if (p.shape == Shape::unbounded) {
    for (int i = 0; i < m; ++i) {
      const char t = p.row_types[static_cast<size_t>(i)];
      const double v = g.chance(50) ? 0.0 : positive();
      a[static_cast<size_t>(i)].push_back(t == 'L' ? -v : t == 'G' ? v : 0.0);
    }
    const double improving = -detail::magnitude(g, -1, 1);
    p.cost.push_back(p.maximise ? -improving : improving);
    p.lower.push_back(0.0);
    p.upper.push_back(kInf);
    x0.push_back(0.0);
  }
  detail::fill_columns(p, a, static_cast<int>(p.cost.size()));
  if (p.shape == Shape::around_point || p.shape == Shape::unbounded) p.point = x0;
  return p;
}

// ---------------------------------------------------------------------------
// The low-rank QPs: Q a sum of one to three rank-one terms v v', mostly
// equality rows, and many free columns, so that directions Q does not curve
// run through the free columns, along which the objective may fall without
// limit.

inline Instance generate_low_rank_qp(uint64_t seed, Size size = {}) {
  Random g(seed * 0xd1b54a32d192ed03ULL + 0x10a7ULL);
  Instance p;
  p.kind = Kind::qp;
  p.seed = seed;
  p.family = "low-rank";
  p.shape = g.chance(85) ? Shape::around_point : Shape::random;
  p.maximise = g.chance(25);
  const int n = g.between(3, size.max_cols + 3);
  const int m = g.between(1, std::max(1, size.max_rows));

  std::vector<double> x0;
  for (int j = 0; j < n; ++j) {
    double lo = -kInf, up = kInf;
    if (!g.chance(40)) {
      switch (g.between(0, 3)) {
        case 0:
          lo = 0;
          break;
        case 1:
          lo = g.between(-4, 0);
          up = lo + g.between(1, 8);
          break;
        case 2:
          up = g.between(-2, 4);
          break;
        default:
          lo = g.between(-3, 3);
          break;
      }
    }
    p.lower.push_back(lo);
    p.upper.push_back(up);
    x0.push_back(detail::bounded_value(g, lo, up, true));
  }

  std::vector<std::vector<double>> a;
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    const int density = g.between(20, 70);
    for (int j = 0; j < n; ++j)
      if (g.chance(density)) row[static_cast<size_t>(j)] = g.nonzero(4);
    const char t = g.chance(70) ? 'E' : g.chance(50) ? 'G' : 'L';
    double act = 0;
    for (int j = 0; j < n; ++j) act += row[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
    double rhs = act;
    if (p.shape == Shape::random)
      rhs = g.between(-9, 9);
    else if (t == 'G')
      rhs = act - g.between(0, 4);
    else if (t == 'L')
      rhs = act + g.between(0, 4);
    a.push_back(row);
    p.row_types += t;
    p.rhs.push_back(rhs);
    p.ranges.push_back(0.0);
  }

  p.cost.resize(static_cast<size_t>(n));
  for (double& c : p.cost) c = g.chance(20) ? 0.0 : g.nonzero(5);
  detail::fill_columns(p, a, n);
  if (p.shape == Shape::around_point) p.point = x0;

  std::map<std::pair<int, int>, double> q;
  detail::add_rank_one_terms(g, n, g.between(1, 3), q);
  detail::set_quadratic(p, q);
  return p;
}

// ---------------------------------------------------------------------------
// The boxed QPs: every column boxed, its bounds 1 to 1e8 from the origin,
// rows of small integers through a point near the origin (equalities,
// inequalities and ranges), and Q low-rank (one or two rank-one terms) or
// full-rank (a sum of rank-one terms over a positive diagonal). With a
// low-rank Q the objective falls along what Q leaves flat until bounds of
// up to 1e8 stop it, so the optimum may sit that far out.

inline Instance generate_boxed_qp(uint64_t seed, Size size = {}) {
  Random g(seed * 0xa0761d6478bd642fULL + 0xb0c5edULL);
  Instance p;
  p.kind = Kind::qp;
  p.seed = seed;
  p.family = "boxed";
  p.shape = Shape::around_point;
  p.maximise = g.chance(20);
  const int n = g.between(3, size.max_cols + 3);
  const int m = g.between(1, std::max(1, size.max_rows));

  std::vector<double> x0;
  for (int j = 0; j < n; ++j) {
    const double up = g.chance(30) ? 1e8 : detail::magnitude(g, 0, 8);
    const int pick = g.between(0, 9);
    const double lo = pick < 4 ? 0.0 : pick < 8 ? -up : -detail::magnitude(g, 0, 8);
    p.lower.push_back(lo);
    p.upper.push_back(up);
    x0.push_back(std::min(std::max(static_cast<double>(g.between(-3, 3)), lo), up));
  }

  std::vector<std::vector<double>> a;
  for (int i = 0; i < m; ++i) {
    const detail::SmallIntegerRow row = detail::small_integer_row(g, x0);
    const char t = row.type;
    const double act = row.activity;
    const auto room = [&]() { return g.chance(30) ? 0.0 : g.between(1, 40) * 0.25; };
    double rhs = act, range = 0;
    detail::limits_through(t, act, room, rhs, range);
    if (t == 'R') range += 1;
    a.push_back(row.entries);
    p.row_types += t;
    p.rhs.push_back(rhs);
    p.ranges.push_back(range);
  }

  p.cost.resize(static_cast<size_t>(n));
  for (double& c : p.cost) c = g.chance(20) ? 0.0 : g.nonzero(7);
  detail::fill_columns(p, a, n);
  p.point = x0;

  std::map<std::pair<int, int>, double> q;
  if (g.chance(60)) {
    detail::add_rank_one_terms(g, n, g.between(1, 2), q);
  } else {
    for (int j = 0; j < n; ++j) q[{j, j}] += g.between(1, 3);
    detail::add_rank_one_terms(g, n, g.between(1, n), q);
  }
  detail::set_quadratic(p, q);
  return p;
}

// ---------------------------------------------------------------------------
// The translated QPs: a small convex QP near the origin whose optimum x* is
// known by construction, its columns then moved far from it. Near the
// origin the rows are small integers, the bounds integers (boxed, one-sided
// or free) and Q low-rank, or a positive diagonal spread over 1e-4..1e4 with
// rank-one terms or without. x* sits at some of its bounds and makes some
// rows tight, and the costs are c = A'y + d - Q x*, with multipliers y of
// the tight rows and d of the bounds x* sits at of the signs an optimum
// needs, zero elsewhere: x* meets the optimality conditions, which Q
// positive semidefinite makes sufficient.
//
// The move x = x_near + v, v_j of 1e3..1e8 or none, shifts the bounds by v,
// the right-hand sides by A v and the costs by -Q v: the objective keeps its
// shape less the constant c'v - v'Qv/2, and falls to some -1e15. Every
// value is an integer or a quarter but the spread diagonal's products, so
// the data is exact. The optimum is x* + v, worth
// f(x*) + c'v - v'Qv/2, summed in long double: a double's precision once
// the library has set its 53-bit x87 mode, wider before, and either way
// some 1e-14 of the objective at most, far below the tolerance an answer is
// held to. With translate false the
// same QP stays at the origin, its optimum f(x*).
inline Instance generate_translated_qp(uint64_t seed, Size size = {}, bool translate = true) {
  Random g(seed * 0xe7037ed1a0b428dbULL + 0x7a115edULL);
  Instance p;
  p.kind = Kind::qp;
  p.seed = seed;
  p.family = translate ? "translated" : "translated, left at the origin";
  p.shape = Shape::around_point;
  p.maximise = g.chance(20);
  const int n = g.between(3, size.max_cols + 3);
  const int m = g.between(1, std::max(1, size.max_rows));

  std::map<std::pair<int, int>, double> q;
  if (g.chance(50)) {
    detail::add_rank_one_terms(g, n, g.between(1, 3), q);
  } else {
    for (int j = 0; j < n; ++j) q[{j, j}] += detail::magnitude(g, -4, 4);
    if (g.chance(50)) detail::add_rank_one_terms(g, n, g.between(1, 2), q);
  }
  if (q.empty()) q[{0, 0}] = 1;
  // Q z for a vector z, from the upper triangle.
  const auto q_times = [&q, n](const std::vector<double>& z) {
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    for (const auto& [rc, v] : q) {
      const auto [a, b] = rc;
      r[static_cast<size_t>(a)] += v * z[static_cast<size_t>(b)];
      if (a != b) r[static_cast<size_t>(b)] += v * z[static_cast<size_t>(a)];
    }
    return r;
  };

  // Bounds, x* and the multipliers d of the bounds x* sits at (>= 0 at a
  // lower bound, <= 0 at an upper one, for the minimising form).
  std::vector<double> x(static_cast<size_t>(n)), d(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    double lo = -kInf, up = kInf;
    switch (g.between(0, 5)) {
      case 0:
        break;
      case 1:
        lo = g.between(-3, 1);
        break;
      case 2:
        up = g.between(-1, 3);
        break;
      default:
        lo = g.between(-4, 1);
        up = lo + g.between(1, 6);
        break;
    }
    double& xj = x[static_cast<size_t>(j)];
    if (lo > -kInf && g.chance(35)) {
      xj = lo;
      d[static_cast<size_t>(j)] = g.between(0, 4);
    } else if (up < kInf && g.chance(35)) {
      xj = up;
      d[static_cast<size_t>(j)] = -g.between(0, 4);
    } else {
      xj = lo > -kInf && up < kInf ? lo + (up - lo) * g.between(1, 3) * 0.25
           : lo > -kInf            ? lo + g.between(1, 3)
           : up < kInf             ? up - g.between(1, 3)
                                   : g.between(-4, 4);
    }
    p.lower.push_back(lo);
    p.upper.push_back(up);
  }

  // Rows through x*, tight or with room, and the multipliers y of the
  // tight ones (>= 0 at a lower limit, <= 0 at an upper one).
  std::vector<std::vector<double>> a;
  std::vector<double> y;
  for (int i = 0; i < m; ++i) {
    const detail::SmallIntegerRow row = detail::small_integer_row(g, x);
    const char t = row.type;
    const double act = row.activity;
    const double room = g.between(1, 8) * 0.25;
    // 0: tight at its upper limit (or an equality), 1: at its lower, 2: room.
    const int at = t == 'E' ? 0 : g.between(0, 2);
    double rhs = act, range = 0, yi = 0;
    if (t == 'E') {
      yi = g.between(-3, 3);
    } else if (t == 'L') {
      rhs = at == 2 ? act + room : act;
      yi = at == 2 ? 0.0 : -g.between(0, 3);
    } else if (t == 'G') {
      rhs = at == 2 ? act - room : act;
      yi = at == 2 ? 0.0 : g.between(0, 3);
    } else {
      range = room + g.between(0, 4) * 0.25;
      rhs = at == 0 ? act : at == 1 ? act + range : act + room * 0.5;
      if (at == 2) range = room;
      yi = at == 0 ? -g.between(0, 3) : at == 1 ? g.between(0, 3) : 0.0;
    }
    a.push_back(row.entries);
    y.push_back(yi);
    p.row_types += t;
    p.rhs.push_back(rhs);
    p.ranges.push_back(range);
  }

  // c = A'y + d - Q x*, and f(x*).
  const std::vector<double> qx = q_times(x);
  std::vector<double> c(static_cast<size_t>(n));
  long double f = 0;
  for (int j = 0; j < n; ++j) {
    double cj = d[static_cast<size_t>(j)] - qx[static_cast<size_t>(j)];
    for (int i = 0; i < m; ++i) cj += a[static_cast<size_t>(i)][static_cast<size_t>(j)] * y[static_cast<size_t>(i)];
    c[static_cast<size_t>(j)] = cj;
    f += static_cast<long double>(cj) * x[static_cast<size_t>(j)] +
         0.5L * static_cast<long double>(qx[static_cast<size_t>(j)]) * x[static_cast<size_t>(j)];
  }

  // The move: bounds by v, right-hand sides by A v, costs by -Q v.
  std::vector<double> v(static_cast<size_t>(n), 0.0);
  // A column's share of v'Qv/2 is kept to some 1e16 (v_j shortened tenfold
  // at a time, an integer still), so that the objective stays well within
  // the library's infinity.
  if (translate)
    for (int j = 0; j < n; ++j) {
      double& vj = v[static_cast<size_t>(j)];
      const int pick = g.between(0, 9);
      const double sign = g.chance(50) ? 1.0 : -1.0;
      vj = pick < 2   ? 0.0
           : pick < 4 ? sign * g.between(1, 9) * 1e3
                      : sign * g.between(10, 99) * std::pow(10.0, g.between(5, 6));
      const auto diagonal = q.find({j, j});
      const double qjj = diagonal == q.end() ? 0.0 : diagonal->second;
      while (qjj * vj * vj > 1e16 && std::fabs(vj) >= 1e4) vj /= 10;
    }
  const std::vector<double> qv = q_times(v);
  for (int j = 0; j < n; ++j) {
    const double vj = v[static_cast<size_t>(j)];
    if (p.lower[static_cast<size_t>(j)] > -kInf) p.lower[static_cast<size_t>(j)] += vj;
    if (p.upper[static_cast<size_t>(j)] < kInf) p.upper[static_cast<size_t>(j)] += vj;
    for (int i = 0; i < m; ++i) p.rhs[static_cast<size_t>(i)] += a[static_cast<size_t>(i)][static_cast<size_t>(j)] * vj;
    f += (static_cast<long double>(c[static_cast<size_t>(j)]) - 0.5L * qv[static_cast<size_t>(j)]) * vj;
    c[static_cast<size_t>(j)] -= qv[static_cast<size_t>(j)];
    x[static_cast<size_t>(j)] += vj;
  }
  detail::fill_columns(p, a, n);
  p.point = x;
  // Maximising takes the concave objective -(c'x + x'Qx/2), whose maximum
  // is -f at the same point.
  p.cost = c;
  if (p.maximise)
    for (double& cj : p.cost) cj = -cj;
  detail::set_quadratic(p, q);
  p.optimum = static_cast<double>(p.maximise ? -f : f);
  return p;
}

// A MIP of a few general integers and a continuous column or more over
// boxes up to 1e4 wide, most with negative bounds, whose rows hold at an
// integer point with terms of up to some 1e5: equality rows through it,
// inequalities through it or a little away. A fifth move the right-hand
// sides off the point, which may leave no integer point at all. Presolve
// eliminates the continuous columns through the equality rows, divides the
// rows left over integers by fractional common divisors and fixes columns
// from them, with right-hand sides built of large terms.
inline Instance generate_wide_mip(uint64_t seed, Size size) {
  Random g(seed * 0x9e3779b97f4a7c15ULL + 0x5851f42d4c957f2dULL);
  Instance p;
  p.kind = Kind::mip;
  p.family = "wide integer boxes";
  p.seed = seed;
  p.shape = g.chance(80) ? Shape::around_point : Shape::random;
  p.maximise = g.chance(25);
  const int n = g.between(2, std::max(2, (size.max_cols + 1) / 2));
  const int m = g.between(1, std::max(1, (size.max_rows + 1) / 2));
  std::vector<double> x0(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    const double lo = g.chance(70) ? -g.between(0, 1000) : g.between(0, 100);
    const double width = g.chance(30) ? g.between(1, 100) : g.between(100, 10000);
    p.lower.push_back(lo);
    p.upper.push_back(lo + width);
    x0[static_cast<size_t>(j)] = lo + g.between(0, static_cast<int>(width));
    if (j > 0 && g.chance(75)) p.entity_columns.push_back(j);
  }
  if (p.entity_columns.empty()) p.entity_columns.push_back(1);
  p.entity_types.assign(p.entity_columns.size(), 'I');
  p.columns.assign(static_cast<size_t>(n), {});
  // As many equality rows as there are continuous columns, and one more
  // over at most two integers: the search then meets at most one equality
  // over integers alone, over two of them, which it settles in a few nodes
  // however wide the boxes (over three it may take many thousands).
  const int integers = static_cast<int>(p.entity_columns.size());
  int equalities = n - integers + (integers <= 2 ? 1 : 0);
  for (int i = 0; i < m; ++i) {
    const char t = equalities > 0 && (i == 0 || g.chance(50)) ? 'E' : g.chance(50) ? 'L' : 'G';
    if (t == 'E') --equalities;
    double act = 0;
    for (int j = 0; j < n; ++j) {
      if (!g.chance(80)) continue;
      const double a = g.nonzero(40);
      p.columns[static_cast<size_t>(j)].push_back({i, a});
      act += a * x0[static_cast<size_t>(j)];
    }
    const double room = t == 'E' || g.chance(40) ? 0.0 : g.between(1, 50);
    double rhs = t == 'G' ? act - room : act + room;
    if (p.shape == Shape::random) rhs += g.nonzero(30);
    p.row_types += t;
    p.rhs.push_back(rhs);
    p.ranges.push_back(0.0);
  }
  for (int j = 0; j < n; ++j) p.cost.push_back(g.nonzero(20));
  return p;
}

// The instance of a kind and a seed: the same on every run.
inline Instance generate(Kind kind, uint64_t seed, Size size = {}) {
  if (kind == Kind::scaled_lp) return generate_scaled_lp(seed, size);
  if (kind == Kind::low_rank_qp) return generate_low_rank_qp(seed, size);
  if (kind == Kind::wide_mip) return generate_wide_mip(seed, size);
  if (kind == Kind::boxed_qp) return generate_boxed_qp(seed, size);
  if (kind == Kind::translated_qp) return generate_translated_qp(seed, size);
  Random g(seed * 0x2545f4914f6cdd1dULL + static_cast<uint64_t>(kind) + 1);
  Instance p;
  p.kind = kind;
  p.seed = seed;
  const int pick = g.between(0, 99);
  p.shape = pick < 50   ? Shape::around_point
            : pick < 65 ? Shape::degenerate
            : pick < 77 ? Shape::random
            : pick < 87 ? Shape::infeasible
            : pick < 95 ? Shape::unbounded
                        : Shape::infeasible_and_ray;
  p.maximise = g.chance(25);
  const int n = g.between(1, size.max_cols);
  int m = g.chance(3) ? 0 : g.between(1, size.max_rows);
  const bool integral = kind == Kind::mip;
  const bool degenerate = p.shape == Shape::degenerate;
  // Pure integer problems over small boxes, which enumeration checks.
  const bool pure = integral && g.chance(40);

  // Columns: bounds, integrality and a point x0 inside the bounds.
  p.lower.resize(static_cast<size_t>(n));
  p.upper.resize(static_cast<size_t>(n));
  std::vector<double> x0(static_cast<size_t>(n));
  std::vector<bool> integer(static_cast<size_t>(n), false);
  for (int j = 0; j < n; ++j) {
    double lo = 0, up = kInf;
    const bool is_int = integral && (pure || g.chance(70));
    switch (g.between(0, 9)) {
      case 0:
      case 1:
        lo = 0;
        up = kInf;
        break;
      case 2:
        lo = g.between(-3, 2);
        up = lo + g.between(1, 5);
        break;
      case 3:
        lo = -kInf;
        up = g.between(-2, 5);
        break;
      case 4:
        lo = -kInf;
        up = kInf;
        break;
      case 5:
        lo = g.between(-2, 2);
        up = kInf;
        break;
      case 6:
        lo = g.between(-2, 3);
        up = lo;
        break;
      case 7:
        lo = g.between(-1, 1);
        up = lo + g.between(0, 2);
        break;
      default:
        lo = 0;
        up = g.between(1, 6);
        break;
    }
    if (is_int && g.chance(30)) lo = 0, up = 1;
    if (pure) {
      if (lo <= -kInf) lo = up < kInf ? up - g.between(0, 3) : g.between(-2, 0);
      if (up >= kInf) up = lo + g.between(0, 3);
    }
    if (!integral && g.chance(15) && lo > -kInf && up < kInf && lo < up) up = lo + (up - lo) * 0.75 + 0.125;
    p.lower[static_cast<size_t>(j)] = lo;
    p.upper[static_cast<size_t>(j)] = up;
    integer[static_cast<size_t>(j)] = is_int;
    double x = detail::bounded_value(g, lo, up, true);
    if (degenerate) x = lo > -kInf ? lo : up < kInf ? up : 0;
    if (!is_int && !degenerate && g.chance(30) && lo < up) {
      x += 0.5;
      if (x > up) x = up;
    }
    x0[static_cast<size_t>(j)] = x;
  }

  // Rows around x0, some repeating an earlier row times a factor.
  std::vector<std::vector<double>> a;
  const char kTypes[] = "EGLRLGN";
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    if (i > 0 && g.chance(20)) {
      static constexpr double kFactors[] = {1.0, -1.0, 2.0, 3.0, -0.5};
      const auto& from = a[static_cast<size_t>(g.between(0, i - 1))];
      const double f = kFactors[g.between(0, integral ? 3 : 4)];
      for (int j = 0; j < n; ++j) row[static_cast<size_t>(j)] = f * from[static_cast<size_t>(j)];
    } else {
      const int density = g.between(25, 90);
      for (int j = 0; j < n; ++j)
        if (g.chance(density)) row[static_cast<size_t>(j)] = detail::coefficient(g, integral);
    }
    char t = kTypes[g.between(0, g.chance(5) ? 6 : 5)];
    double act = 0;
    for (int j = 0; j < n; ++j) act += row[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
    double rhs = 0, range = 0;
    const auto room = [&]() { return degenerate || g.chance(30) ? 0.0 : static_cast<double>(g.between(1, 6)); };
    if (p.shape == Shape::random) {
      rhs = g.between(-8, 8);
      range = g.between(0, 6);
    } else if (t == 'L' || t == 'G' || t == 'E' || t == 'R') {
      detail::limits_through(t, act, room, rhs, range);
    } else {
      rhs = g.between(-3, 3);
    }
    if (integral) rhs = std::floor(rhs + 0.5);  // x0 is integral where it counts
    a.push_back(row);
    p.row_types += t;
    p.rhs.push_back(rhs);
    p.ranges.push_back(t == 'R' ? range : 0.0);
  }

  // Rows that prove infeasibility, which the column of an improving ray
  // must leave alone.
  std::vector<bool> combined_rows(static_cast<size_t>(m), false);

  // Infeasible: a combination y'A x <= y'b of some rows (each read as a
  // <= row), then a new row asking y'A x >= y'b + delta. Without rows, a
  // row over bounded columns that asks more than they can give.
  if (p.shape == Shape::infeasible || p.shape == Shape::infeasible_and_ray) {
    std::vector<double> combined(static_cast<size_t>(n), 0.0);
    double limit = 0;
    int used = 0;
    combined_rows.assign(static_cast<size_t>(m) + 1, false);
    combined_rows[static_cast<size_t>(m)] = true;
    for (int i = 0; i < m; ++i) {
      const char t = p.row_types[static_cast<size_t>(i)];
      if (t == 'N' || !g.chance(60)) continue;
      // Sign s turns the row into s a x <= s-side limit.
      double s = 0, side = 0;
      if (t == 'L' || t == 'R' || (t == 'E' && g.chance(50))) {
        s = 1;
        side = p.rhs[static_cast<size_t>(i)];
      } else {
        s = -1;
        side =
            t == 'R' ? p.rhs[static_cast<size_t>(i)] - p.ranges[static_cast<size_t>(i)] : p.rhs[static_cast<size_t>(i)];
      }
      const double y = g.between(1, 3);
      combined_rows[static_cast<size_t>(i)] = true;
      for (int j = 0; j < n; ++j)
        combined[static_cast<size_t>(j)] += y * s * a[static_cast<size_t>(i)][static_cast<size_t>(j)];
      limit += y * s * side;
      ++used;
    }
    // Bounds count as rows too: x_j <= u_j or -x_j <= -l_j, so that a
    // combination with no rows is still a contradiction.
    for (int j = 0; j < n; ++j) {
      if (used > 0 && !g.chance(20)) continue;
      const double lo = p.lower[static_cast<size_t>(j)], up = p.upper[static_cast<size_t>(j)];
      if (up < kInf && (lo <= -kInf || g.chance(50))) {
        combined[static_cast<size_t>(j)] += 1;
        limit += up;
      } else if (lo > -kInf) {
        combined[static_cast<size_t>(j)] -= 1;
        limit -= lo;
      } else {
        continue;
      }
      ++used;
    }
    const double delta = g.chance(50) ? 1.0 : 0.25 * g.between(1, 3);
    a.push_back(combined);
    p.row_types += 'G';
    p.rhs.push_back(integral ? std::ceil(limit + delta - 1e-9) : limit + delta);
    p.ranges.push_back(0.0);
    ++m;
  }

  // Costs; then for the unbounded shapes a column that improves the
  // objective without limit: entries only where growing it loosens a row.
  p.cost.resize(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) p.cost[static_cast<size_t>(j)] = g.chance(20) ? 0.0 : g.nonzero(integral ? 6 : 5);
  if (p.shape == Shape::unbounded || p.shape == Shape::infeasible_and_ray) {
    std::vector<double> column(static_cast<size_t>(m), 0.0);
    for (int i = 0; i < m; ++i) {
      const char t = p.row_types[static_cast<size_t>(i)];
      if (combined_rows[static_cast<size_t>(i)] || g.chance(50)) continue;
      if (t == 'L') column[static_cast<size_t>(i)] = -g.between(1, 4);
      if (t == 'G') column[static_cast<size_t>(i)] = g.between(1, 4);
      if (t == 'N') column[static_cast<size_t>(i)] = g.nonzero(3);
    }
    for (int i = 0; i < m; ++i) a[static_cast<size_t>(i)].push_back(column[static_cast<size_t>(i)]);
    const double improving = -g.between(1, 3);
    p.cost.push_back(p.maximise ? -improving : improving);
    p.lower.push_back(g.chance(50) ? 0.0 : -g.between(0, 2));
    p.upper.push_back(kInf);
    // Continuous: an integer ray would end at the +-INTMAX bounds the
    // loader gives integer columns, not unbounded.
    integer.push_back(false);
    x0.push_back(0);
  }
  const int ncols = static_cast<int>(p.cost.size());

  // Columns from the dense rows (every problem here is small).
  detail::fill_columns(p, a, ncols);
  if (p.shape == Shape::around_point || p.shape == Shape::degenerate || p.shape == Shape::unbounded) p.point = x0;

  // Convex quadratic objective: Q = sum of v v' over a few sparse integer
  // vectors (fewer than the columns leaves it semidefinite), or a diagonal.
  if (kind == Kind::qp) {
    std::map<std::pair<int, int>, double> q;
    if (g.chance(25)) {
      for (int j = 0; j < ncols; ++j)
        if (g.chance(70)) q[{j, j}] += g.between(1, 6);
    } else {
      detail::add_rank_one_terms(g, ncols, g.between(1, ncols + 1), q);
    }
    detail::set_quadratic(p, q);
  }
  if (kind == Kind::mip) {
    for (int j = 0; j < ncols; ++j)
      if (integer[static_cast<size_t>(j)]) {
        const bool binary = p.lower[static_cast<size_t>(j)] == 0 && p.upper[static_cast<size_t>(j)] == 1;
        p.entity_types += binary && g.chance(50) ? 'B' : 'I';
        p.entity_columns.push_back(j);
      }
    // A search needs something to search: one integer column at least.
    if (p.entity_columns.empty()) {
      p.entity_types += 'I';
      p.entity_columns.push_back(0);
      for (double* b : {&p.lower[0], &p.upper[0]})
        if (std::fabs(*b) < kInf) *b = std::round(*b);
    }
  }
  return p;
}

// The matrix and the rows of an instance as the loaders take them, each
// array one entry longer: never a null array for an empty problem part.
struct LoaderArrays {
  std::vector<int32_t> starts{0}, rows;
  std::vector<double> values, rhs, ranges;
  std::string types;
};

inline LoaderArrays loader_arrays(const Instance& p) {
  LoaderArrays a;
  for (const auto& c : p.columns) {
    for (const auto& [r, v] : c) {
      a.rows.push_back(r);
      a.values.push_back(v);
    }
    a.starts.push_back(static_cast<int32_t>(a.rows.size()));
  }
  a.rows.push_back(0);
  a.values.push_back(0);
  a.types = p.row_types + '\0';
  a.rhs = p.rhs;
  a.ranges = p.ranges;
  a.rhs.push_back(0);
  a.ranges.push_back(0);
  return a;
}

// Loads the instance as the current problem; returns the loader's status.
inline int32_t load(const Instance& p, const char* name = "rdiff") {
  const LoaderArrays a = loader_arrays(p);
  const std::vector<int32_t>& starts = a.starts;
  const std::vector<int32_t>& rows = a.rows;
  const std::vector<double>& values = a.values;
  const std::vector<double>& rhs = a.rhs;
  const std::vector<double>& ranges = a.ranges;
  const std::string& types = a.types;
  std::vector<int32_t> q1, q2;
  std::vector<double> qv;
  for (const auto& [a, b, v] : p.quadratic) {
    q1.push_back(a);
    q2.push_back(b);
    qv.push_back(v);
  }
  const int32_t n = p.ncols(), m = p.nrows();
  if (p.kind == Kind::mip) {
    std::vector<int32_t> entity_columns(p.entity_columns.begin(), p.entity_columns.end());
    return KLLOADGLOBAL(name, n, m, types.data(), rhs.data(), ranges.data(), p.cost.data(), starts.data(), nullptr,
                        rows.data(), values.data(), p.lower.data(), p.upper.data(),
                        static_cast<int32_t>(entity_columns.size()), 0, p.entity_types.data(), entity_columns.data(),
                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  if (p.kind == Kind::qp)
    return KLLOADQPROB(name, n, m, types.data(), rhs.data(), ranges.data(), p.cost.data(), starts.data(), nullptr,
                       rows.data(), values.data(), p.lower.data(), p.upper.data(), static_cast<int32_t>(qv.size()),
                       q1.data(), q2.data(), qv.data());
  return KLLOADPROB(name, n, m, types.data(), rhs.data(), ranges.data(), p.cost.data(), starts.data(), nullptr,
                    rows.data(), values.data(), p.lower.data(), p.upper.data());
}

// The current problem as the query exports give it (the rows, bounds,
// costs and quadratic terms of an Instance; every column continuous: the
// entities are left out).
inline int32_t problem_attribute(int32_t n) {
  int32_t v = 0;
  KLGETIPV(n, &v);
  return v;
}

inline Instance read_problem() {
  Instance p;
  const int32_t rows = problem_attribute(KLIA_NROW);
  const int32_t cols = problem_attribute(KLIA_NCOLS);
  if (rows > 0) {
    p.row_types.assign(static_cast<size_t>(rows) + 1, ' ');
    KLGETROWTYPE(p.row_types.data(), 0, rows - 1);
    p.row_types.resize(static_cast<size_t>(rows));
    p.rhs.assign(static_cast<size_t>(rows), 0.0);
    p.ranges.assign(static_cast<size_t>(rows), 0.0);
    KLGETRHS(p.rhs.data(), 0, rows - 1);
    KLGETRNG(p.ranges.data(), 0, rows - 1);
  }
  p.columns.assign(static_cast<size_t>(std::max(cols, 0)), {});
  if (cols > 0) {
    p.cost.assign(static_cast<size_t>(cols), 0.0);
    p.lower.assign(static_cast<size_t>(cols), 0.0);
    p.upper.assign(static_cast<size_t>(cols), 0.0);
    KLGETOBJ(p.cost.data(), 0, cols - 1);
    KLGETBDL(p.lower.data(), 0, cols - 1);
    KLGETBDU(p.upper.data(), 0, cols - 1);
    std::vector<int32_t> starts(static_cast<size_t>(cols) + 1);
    int32_t count = 0;
    KLGETCOLS(starts.data(), nullptr, nullptr, 0, &count, 0, cols - 1);
    std::vector<int32_t> index(static_cast<size_t>(std::max(count, 1)));
    std::vector<double> value(index.size());
    KLGETCOLS(starts.data(), index.data(), value.data(), count, &count, 0, cols - 1);
    for (int32_t j = 0; j < cols; ++j)
      for (int32_t k = starts[static_cast<size_t>(j)]; k < starts[static_cast<size_t>(j) + 1]; ++k)
        p.columns[static_cast<size_t>(j)].push_back({index[static_cast<size_t>(k)], value[static_cast<size_t>(k)]});
  }
  if (problem_attribute(KLIA_NQELEM) > 0) {
    p.kind = Kind::qp;
    for (int32_t a = 0; a < cols; ++a)
      for (int32_t b = a; b < cols; ++b) {
        double v = 0.0;
        KLGETQOBJ(a, b, &v);
        if (v != 0.0) p.quadratic.push_back({a, b, v});
      }
  }
  return p;
}

// The instance as text: enough to rebuild it by hand.
inline std::string describe(const Instance& p) {
  std::ostringstream s;
  s << kind_name(p.kind) << " seed " << p.seed << " (" << (p.family.empty() ? "" : p.family + ", ")
    << shape_name(p.shape) << "), "
    << (p.maximise ? "maximise" : "minimise") << ", " << p.nrows() << " rows, " << p.ncols() << " columns\n";
  const auto bound = [](double v) {
    return v <= -kInf  ? std::string("-inf")
           : v >= kInf ? std::string("inf")
                       : [&] {
                           std::ostringstream t;
                           t << v;
                           return t.str();
                         }();
  };
  for (int i = 0; i < p.nrows(); ++i) {
    s << "  row " << i << ":";
    for (int j = 0; j < p.ncols(); ++j)
      for (const auto& [r, v] : p.columns[static_cast<size_t>(j)])
        if (r == i) s << " " << (v < 0 ? "- " : "+ ") << std::fabs(v) << " x" << j;
    const char t = p.row_types[static_cast<size_t>(i)];
    s << "  " << t << " " << p.rhs[static_cast<size_t>(i)];
    if (t == 'R') s << " range " << p.ranges[static_cast<size_t>(i)];
    s << "\n";
  }
  s << "  cost:";
  for (int j = 0; j < p.ncols(); ++j) s << " " << p.cost[static_cast<size_t>(j)];
  s << "\n  bounds:";
  for (int j = 0; j < p.ncols(); ++j)
    s << " x" << j << " [" << bound(p.lower[static_cast<size_t>(j)]) << ", " << bound(p.upper[static_cast<size_t>(j)])
      << "]";
  s << "\n";
  if (!p.quadratic.empty()) {
    s << "  quadratic (Q_ab = Q_ba, objective + x'Qx/2):";
    for (const auto& [a, b, v] : p.quadratic) s << " (" << a << "," << b << ") " << v;
    s << "\n";
  }
  if (p.optimum)
    s << "  optimum by construction: " << std::setprecision(17) << *p.optimum << std::setprecision(6) << "\n";
  if (!p.entity_columns.empty()) {
    s << "  entities:";
    for (size_t k = 0; k < p.entity_columns.size(); ++k) s << " " << p.entity_types[k] << " x" << p.entity_columns[k];
    s << "\n";
  }
  return s.str();
}

// ---------------------------------------------------------------------------
// Solving.

enum class Verdict { optimal, infeasible, unbounded, unfinished, error };

inline const char* verdict_name(Verdict v) {
  switch (v) {
    case Verdict::optimal:
      return "optimal";
    case Verdict::infeasible:
      return "infeasible";
    case Verdict::unbounded:
      return "unbounded";
    case Verdict::unfinished:
      return "unfinished";
    default:
      return "error";
  }
}

struct Method {
  std::string name;     // as printed: letters, presolve, controls
  std::string letters;  // KLMINIM/KLMAXIM options
  bool presolve = true;
  int cross = -1;       // CROSS, -1 the default
  int cutstrat = -1;    // CUTSTRAT, -1 the default
  bool reread = false;  // solve the problem as the MPS writer writes it and KLINPUT reads it back
  int iterations = 0;   // ITRLIM: 0 the check's own limit, kNoIterationLimit none set
};

inline std::vector<Method> methods(Kind kind) {
  std::vector<Method> list;
  for (const bool presolve : {true, false}) {
    const std::string pre = presolve ? "" : " IFPRES 0";
    if (kind == Kind::mip) {
      list.push_back({"g" + pre, "g", presolve, -1, -1});
      list.push_back({"g CUTSTRAT 0" + pre, "g", presolve, -1, 0});
      list.push_back({"dg" + pre, "dg", presolve, -1, -1});
      list.push_back({"bg" + pre, "bg", presolve, -1, -1});
      if (presolve) list.push_back({"g MPS", "g", presolve, -1, -1, true});
    } else {
      list.push_back({"default" + pre, "", presolve, -1, -1});
      list.push_back({"p" + pre, "p", presolve, -1, -1});
      list.push_back({"d" + pre, "d", presolve, -1, -1});
      list.push_back({"b" + pre, "b", presolve, -1, -1});
      list.push_back({"b CROSS 0" + pre, "b", presolve, 0, -1});
      if (presolve) list.push_back({"default MPS", "", presolve, -1, -1, true});
    }
  }
  return list;
}

struct Answer {
  std::string method;
  Verdict verdict = Verdict::error;
  double objective = 0;
  std::vector<double> x;  // optimal answers only
  std::string note;       // status words and attributes, for the report
};

inline void quiet_output(const char*, int32_t, int32_t) {}

// The problem of a file as the query exports give it, read in a session of
// its own; an empty instance when the file does not load.
inline Instance read_problem_file(const std::string& path) {
  Instance p;
  if (KLINITLZ(nullptr, nullptr) != 0) return p;
  KLDEFINEUOPENTRY(quiet_output);
  if (KLINPUT(path.c_str()) == 0) p = read_problem();
  KLFREEXO();
  KLDEFINEUOPENTRY(nullptr);
  return p;
}

// Limits far beyond what these problems need, so that a run that cycles or
// stalls ends instead of hanging.
constexpr int32_t kIterationLimit = 1000;
constexpr int32_t kNodeLimit = 5000;
constexpr int32_t kWideMipIterationLimit = 100000;
// Method::iterations for a run under the library's own limit, as a caller
// who sets none has it: only a watchdog outside the process ends a run
// that never does.
constexpr int32_t kNoIterationLimit = -1;

// What a caller of solve may add to the session: the output entry it runs
// with, and a look at the outcome (through the exports) before it ends.
struct SolveHooks {
  void (*output)(const char*, int32_t, int32_t) = quiet_output;
  std::function<void(const Answer&)> inspect;
};

// The verdict of an optimisation from its status word and the LP and
// global status attributes (search: it ran the global search).
inline Verdict verdict_of(int32_t rc, int32_t lp, int32_t gl, bool search) {
  if (rc != 0) return Verdict::error;
  // A search stopped under way (a node limit): lpstatus is its last node's,
  // which may well be infeasible.
  if (search && (gl == 3 || gl == 4)) return Verdict::unfinished;
  if (lp == 2) return Verdict::infeasible;
  if (lp == 5) return Verdict::unbounded;
  if (lp != 1) return Verdict::unfinished;
  if (!search || gl == 6) return Verdict::optimal;
  if (gl == 5) return Verdict::infeasible;
  return Verdict::unfinished;
}

inline Answer solve_loaded(const Instance& p, const Method& m);

// One solve in a fresh session, so that nothing of an earlier one carries
// over. The problem is named `stem`, a path: its work files go there.
inline Answer solve(const Instance& p, const Method& m, const std::string& stem = "rdiff",
                    const SolveHooks& hooks = {}) {
  Answer a;
  a.method = m.name;
  KLFREEXO();
  if (KLINITLZ(nullptr, nullptr) != 0) {
    a.note = "KLINITLZ failed";
    return a;
  }
  KLDEFINEUOPENTRY(hooks.output);
  int32_t loaded = load(p, stem.c_str());
  if (loaded == 0 && m.reread) {
    const std::string written = stem + "_mps";
    loaded = KLOUTPUT(written.c_str(), "p");
    if (loaded == 0) loaded = KLINPUT((written + ".mat").c_str());
  }
  if (loaded != 0) {
    a.note = "load status " + std::to_string(loaded);
    KLFREEXO();
    return a;
  }
  a = solve_loaded(p, m);
  if (hooks.inspect) hooks.inspect(a);
  KLFREEXO();
  return a;
}

// The problem loaded in the session (p gives its sense and its number of
// columns) solved by the method: its controls set, the optimisation run,
// the verdict read, and an optimum's vector.
inline Answer solve_loaded(const Instance& p, const Method& m) {
  Answer a;
  a.method = m.name;
  KLSETICV(KLIC_IFPRES, m.presolve ? 1 : 0);
  if (m.iterations != kNoIterationLimit) KLSETICV(KLIC_ITRLIM, m.iterations > 0 ? m.iterations : kIterationLimit);
  KLSETICV(KLIC_MAXNOD, kNodeLimit);
  if (m.cross >= 0) KLSETICV(KLIC_CROSS, m.cross);
  if (m.cutstrat >= 0) KLSETICV(KLIC_CUTSTRAT, m.cutstrat);
  const int32_t rc = p.maximise ? KLMAXIM(m.letters.c_str()) : KLMINIM(m.letters.c_str());
  int32_t lp = 0, gl = 0;
  KLGETIPV(KLIA_LPSTATUS, &lp);
  KLGETIPV(KLIA_GLSTATUS, &gl);
  double objective = 0, best = 0;
  KLGETDPV(KLDA_OBJVAL, &objective);
  KLGETDPV(KLDA_DINTSL, &best);
  std::ostringstream note;
  note << "status " << rc << ", lpstatus " << lp;
  const bool search = m.letters.find('g') != std::string::npos;
  if (search) note << ", glstatus " << gl;
  a.note = note.str();
  a.verdict = verdict_of(rc, lp, gl, search);
  if (a.verdict == Verdict::optimal) a.objective = search ? best : objective;
  if (a.verdict == Verdict::optimal) {
    a.x.assign(static_cast<size_t>(p.ncols()) + 1, 0.0);
    const int32_t got = KLSOLUTION(a.x.data(), nullptr, nullptr, nullptr);
    a.x.resize(static_cast<size_t>(p.ncols()));
    if (got != 0) a.note += ", KLSOLUTION status " + std::to_string(got);
  }
  return a;
}

// c'x + x'Qx/2 at x; `terms` (when given) gets the sum of its terms'
// magnitudes.
inline double objective_at(const Instance& p, const std::vector<double>& x, double* terms = nullptr) {
  double f = 0, size = 0;
  const auto add = [&](double term) {
    f += term;
    size += std::fabs(term);
  };
  for (int j = 0; j < p.ncols(); ++j) add(p.cost[static_cast<size_t>(j)] * x[static_cast<size_t>(j)]);
  for (const auto& [a, b, v] : p.quadratic)
    add((a == b ? 0.5 : 1.0) * v * x[static_cast<size_t>(a)] * x[static_cast<size_t>(b)]);
  if (terms != nullptr) *terms = size;
  return f;
}

inline double objective_tolerance(double value) { return 1e-6 * std::max(1.0, std::fabs(value)); }

// A row's activity and the objective are sums whose terms may be far
// larger than the sum (terms of 1e13 that cancel to 1e2 on the scaled LPs,
// of 1e17 to 1e15 on the translated QPs). No one computes such a sum more
// closely than the rounding of its terms, in the library's units or in the
// caller's: the check allows this share of the sum of the terms'
// magnitudes beside its tolerance, some ten thousand roundings of a
// double, far below any tolerance the library keeps.
constexpr double kTermRounding = 1e-12;

// What is wrong with an optimal answer's vector, or empty: bounds and rows
// to ZTOLZE relative to max(1, |limit|), the rows and the objective allowed
// the rounding of their terms besides (kTermRounding) and the rows the
// terms of entries the loader drops, integer columns to ZTOLIS, and the
// objective reported against the one the vector gives.
inline std::string check_vector(const Instance& p, const Answer& a) {
  constexpr double kZtolze = 1e-6;  // the default of ZTOLZE
  constexpr double kZtolis = 5e-6;  // the default of ZTOLIS
  std::ostringstream fault;
  if (a.x.size() != static_cast<size_t>(p.ncols())) return "no vector";
  for (int j = 0; j < p.ncols(); ++j) {
    const double x = a.x[static_cast<size_t>(j)];
    const double lo = p.lower[static_cast<size_t>(j)], up = p.upper[static_cast<size_t>(j)];
    if (!std::isfinite(x)) {
      fault << " x" << j << " = " << x;
      continue;
    }
    if (lo > -kInf && x < lo - kZtolze * std::max(1.0, std::fabs(lo)))
      fault << " x" << j << " = " << x << " below its lower bound " << lo << ";";
    if (up < kInf && x > up + kZtolze * std::max(1.0, std::fabs(up)))
      fault << " x" << j << " = " << x << " above its upper bound " << up << ";";
    if (p.is_integer(j) && std::fabs(x - std::round(x)) > kZtolis) fault << " integer x" << j << " = " << x << ";";
  }
  // Beside the rounding, a row is allowed the terms of the entries below
  // ZTOLDA, which the loader drops.
  std::vector<double> activity(static_cast<size_t>(p.nrows()), 0.0), terms(activity.size(), 0.0);
  std::vector<double> dropped(activity.size(), 0.0);
  for (int j = 0; j < p.ncols(); ++j)
    for (const auto& [r, v] : p.columns[static_cast<size_t>(j)]) {
      const double term = v * a.x[static_cast<size_t>(j)];
      activity[static_cast<size_t>(r)] += term;
      terms[static_cast<size_t>(r)] += std::fabs(term);
      if (std::fabs(v) < kZtolda) dropped[static_cast<size_t>(r)] += std::fabs(term);
    }
  for (int i = 0; i < p.nrows(); ++i) {
    const char t = p.row_types[static_cast<size_t>(i)];
    const double b = p.rhs[static_cast<size_t>(i)];
    double lo = -kInf, up = kInf;
    if (t == 'E' || t == 'G') lo = b;
    if (t == 'E' || t == 'L' || t == 'R') up = b;
    if (t == 'R') lo = b - std::fabs(p.ranges[static_cast<size_t>(i)]);
    const double act = activity[static_cast<size_t>(i)];
    const double rounding = kTermRounding * terms[static_cast<size_t>(i)] + dropped[static_cast<size_t>(i)];
    if (lo > -kInf && act < lo - kZtolze * std::max(1.0, std::fabs(lo)) - rounding)
      fault << " row " << i << " activity " << act << " below " << lo << ";";
    if (up < kInf && act > up + kZtolze * std::max(1.0, std::fabs(up)) + rounding)
      fault << " row " << i << " activity " << act << " above " << up << ";";
  }
  double objective_terms = 0;
  const double f = objective_at(p, a.x, &objective_terms);
  if (std::fabs(f - a.objective) > objective_tolerance(f) + kTermRounding * objective_terms)
    fault << " objective reported " << a.objective << " but the vector gives " << f << ";";
  return fault.str();
}

// What an instance's construction makes certain of the verdict.
enum class Promise {
  none,        // nothing: random right-hand sides, a contradiction within the tolerances, a MIP
  feasible,    // a point holds every row: any verdict but "infeasible"
  infeasible,  // rows that contradict each other beyond the tolerances
  unbounded,   // a point that holds every row and an improving ray from it
  optimal,     // feasible with every column boxed, or the optimum known (Instance::optimum)
};

inline const char* promise_name(Promise promise) {
  switch (promise) {
    case Promise::feasible:
      return "feasible";
    case Promise::infeasible:
      return "infeasible";
    case Promise::unbounded:
      return "unbounded";
    case Promise::optimal:
      return "an optimum";
    default:
      return "nothing certain";
  }
}

// The construction's point must hold the instance to the check's own
// tolerances for the promise to stand: rows through a point of terms of
// 1e14 hold it only to their rounding, which the check allows, and a
// promise it did not allow would judge the library by more than the check.
inline Promise promise_of(const Instance& p) {
  if (p.kind == Kind::mip || !p.shape_certain) return Promise::none;
  if (!p.point.empty()) {
    Answer at_point;
    at_point.x = p.point;
    at_point.objective = objective_at(p, p.point);
    if (!check_vector(p, at_point).empty()) return Promise::none;
  }
  if (p.optimum) return Promise::optimal;
  switch (p.shape) {
    case Shape::around_point: {
      bool boxed = true;
      for (int j = 0; j < p.ncols(); ++j)
        boxed = boxed && p.lower[static_cast<size_t>(j)] > -kInf && p.upper[static_cast<size_t>(j)] < kInf;
      return boxed ? Promise::optimal : Promise::feasible;
    }
    case Shape::degenerate:
      return Promise::feasible;
    case Shape::infeasible:
    case Shape::infeasible_and_ray:
      return Promise::infeasible;
    case Shape::unbounded:
      return Promise::unbounded;
    default:
      return Promise::none;
  }
}

// How an answer goes against what the construction makes certain, or
// empty: a verdict it rules out, or an optimum away from the known one.
// Unfinished answers and errors rule nothing out.
inline std::string against_promise(const Instance& p, const Answer& a) {
  const Promise promise = promise_of(p);
  if (promise == Promise::none || a.verdict == Verdict::unfinished || a.verdict == Verdict::error) return {};
  const bool ruled_out = (promise == Promise::feasible && a.verdict == Verdict::infeasible) ||
                         (promise == Promise::infeasible && a.verdict != Verdict::infeasible) ||
                         (promise == Promise::unbounded && a.verdict != Verdict::unbounded) ||
                         (promise == Promise::optimal && a.verdict != Verdict::optimal);
  std::ostringstream s;
  if (ruled_out) {
    s << verdict_name(a.verdict) << " where the construction makes it " << promise_name(promise);
  } else if (p.optimum && std::fabs(a.objective - *p.optimum) > objective_tolerance(*p.optimum)) {
    s << std::setprecision(17) << "optimal at " << a.objective << " where the construction's optimum is "
      << *p.optimum;
  }
  return s.str();
}

// ---------------------------------------------------------------------------
// Independent answers: enumeration and peers.

// A pure integer problem whose integer points number at most `limit`,
// solved by trying them all; nothing when it is not such a problem.
inline std::optional<Answer> enumerate(const Instance& p, long limit = 100000) {
  if (p.kind != Kind::mip) return std::nullopt;
  long points = 1;
  for (int j = 0; j < p.ncols(); ++j) {
    const double lo = p.lower[static_cast<size_t>(j)], up = p.upper[static_cast<size_t>(j)];
    if (!p.is_integer(j) && lo != up) return std::nullopt;
    if (lo <= -kInf || up >= kInf) return std::nullopt;
    points *= static_cast<long>(std::floor(up) - std::ceil(lo) + 1);
    if (points > limit) return std::nullopt;
  }
  Answer best;
  best.method = "enumeration";
  best.verdict = Verdict::infeasible;
  const int n = p.ncols();
  std::vector<double> x(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) x[static_cast<size_t>(j)] = std::ceil(p.lower[static_cast<size_t>(j)]);
  if (points <= 0) return best;
  for (;;) {
    Answer trial;
    trial.x = x;
    trial.objective = objective_at(p, x);
    bool feasible = true;
    for (int i = 0; i < p.nrows() && feasible; ++i) {
      double act = 0;
      for (int j = 0; j < n; ++j)
        for (const auto& [r, v] : p.columns[static_cast<size_t>(j)])
          if (r == i) act += v * x[static_cast<size_t>(j)];
      const char t = p.row_types[static_cast<size_t>(i)];
      const double b = p.rhs[static_cast<size_t>(i)];
      constexpr double e = 1e-9;
      if ((t == 'E' || t == 'G') && act < b - e) feasible = false;
      if ((t == 'E' || t == 'L' || t == 'R') && act > b + e) feasible = false;
      if (t == 'R' && act < b - std::fabs(p.ranges[static_cast<size_t>(i)]) - e) feasible = false;
    }
    if (feasible) {
      const double sense = p.maximise ? -1.0 : 1.0;
      if (best.verdict != Verdict::optimal || sense * trial.objective < sense * best.objective) {
        best.verdict = Verdict::optimal;
        best.objective = trial.objective;
        best.x = x;
      }
    }
    int j = 0;
    while (j < n) {
      double& v = x[static_cast<size_t>(j)];
      if (v + 1 <= p.upper[static_cast<size_t>(j)] + 1e-9) {
        v += 1;
        break;
      }
      v = std::ceil(p.lower[static_cast<size_t>(j)]);
      ++j;
    }
    if (j == n) break;
  }
  return best;
}

inline bool program_exists(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The number after the last `key` in text, or nothing.
inline std::optional<double> number_after(const std::string& text, const std::string& key) {
  const size_t at = text.rfind(key);
  if (at == std::string::npos) return std::nullopt;
  const char* start = text.c_str() + at + key.size();
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  if (end == start) return std::nullopt;
  return v;
}

// The problem written by the library's MPS writer (numbers that read back
// exactly) to `stem`.mat in the current directory; false when it fails.
inline bool write_mps(const Instance& p, const std::string& stem) {
  KLFREEXO();
  if (KLINITLZ(nullptr, nullptr) != 0) return false;
  KLDEFINEUOPENTRY(quiet_output);
  bool ok = load(p) == 0 && KLOUTPUT(stem.c_str(), "p") == 0;
  KLFREEXO();
  return ok && std::filesystem::exists(stem + ".mat");
}

// The peer's answer for the problem written to `stem`.mat: glpsol for LPs,
// cbc for MIPs (glpsol when it is missing), clp for QPs.
// Nothing when no peer is installed or its output cannot be read.
inline std::optional<Answer> peer(const Instance& p, const std::string& stem) {
  static const bool has_clp = program_exists("clp");
  static const bool has_cbc = program_exists("cbc");
  static const bool has_glpsol = program_exists("glpsol");
  const std::string file = stem + ".mat", out = stem + ".peer";
  Answer a;
  const auto run = [&](const std::string& command) {
    std::filesystem::remove(out);
    // A peer that loops is stopped: it gives no answer then.
    return std::system(("timeout 3 " + command + " >" + out + " 2>&1").c_str()) != -1;
  };
  if ((p.kind == Kind::lp || (p.kind == Kind::mip && !has_cbc)) && has_glpsol) {
    a.method = "glpsol";
    const std::string report = stem + ".glp";
    std::filesystem::remove(report);
    if (!run("glpsol --freemps " + file + (p.maximise ? " --max" : " --min") + " -o " + report)) return std::nullopt;
    const std::string text = read_file(out);
    if (text.find("OPTIMAL") != std::string::npos && text.find("SOLUTION FOUND") != std::string::npos) {
      a.verdict = Verdict::optimal;
      const auto v = number_after(read_file(report), "obj = ");
      if (!v) return std::nullopt;
      a.objective = *v;
    } else if (text.find("NO PRIMAL FEASIBLE") != std::string::npos ||
               text.find("NO INTEGER FEASIBLE") != std::string::npos) {
      a.verdict = Verdict::infeasible;
    } else if (text.find("UNBOUNDED") != std::string::npos || text.find("NO DUAL FEASIBLE") != std::string::npos) {
      a.verdict = Verdict::unbounded;
    } else {
      return std::nullopt;
    }
    return a;
  }
  if (p.kind == Kind::mip && has_cbc) {
    a.method = "cbc";
    if (!run("cbc " + file + (p.maximise ? " -max" : "") + " -solve")) return std::nullopt;
    const std::string text = read_file(out);
    if (text.find("Result - Optimal solution found") != std::string::npos) {
      a.verdict = Verdict::optimal;
      const auto v = number_after(text, "Objective value:");
      if (!v) return std::nullopt;
      a.objective = *v;
    } else if (text.find("relaxation is unbounded") != std::string::npos ||
               text.find("Linear relaxation unbounded") != std::string::npos) {
      a.verdict = Verdict::unbounded;
    } else if (text.find("infeasible or unbounded") != std::string::npos) {
      return std::nullopt;
    } else if (text.find("Problem proven infeasible") != std::string::npos ||
               text.find("Linear relaxation infeasible") != std::string::npos ||
               text.find("says infeasible") != std::string::npos) {
      a.verdict = Verdict::infeasible;
    } else {
      return std::nullopt;
    }
    return a;
  }
  // clp maximises a quadratic objective wrongly: minimising QPs only. Its
  // objective is recomputed from its vector, as it reads the quadratic
  // section of the file with a weight of its own.
  if (p.kind == Kind::qp && has_clp && !p.maximise) {
    a.method = "clp";
    const std::string solution = stem + ".clp";
    std::filesystem::remove(solution);
    if (!run("clp " + file + " -solve -solu " + solution)) return std::nullopt;
    const std::string text = read_file(out);
    if (text.find("Optimal objective ") != std::string::npos) {
      a.verdict = Verdict::optimal;
      std::istringstream in(read_file(solution));
      std::string line;
      std::getline(in, line);  // the status line
      a.x.assign(static_cast<size_t>(p.ncols()), 0.0);
      int index = 0;
      std::string name;
      double value = 0;
      int read = 0;
      while (in >> index >> name >> value) {
        std::getline(in, line);
        if (index < 0 || index >= p.ncols()) return std::nullopt;
        a.x[static_cast<size_t>(index)] = value;
        ++read;
      }
      if (read != p.ncols()) return std::nullopt;
      a.objective = objective_at(p, a.x);
    } else if (text.find("Primal infeasible") != std::string::npos ||
               text.find("Problem is infeasible") != std::string::npos) {
      a.verdict = Verdict::infeasible;
    } else if (text.find("Dual infeasible") != std::string::npos) {
      a.verdict = Verdict::unbounded;
    } else {
      return std::nullopt;
    }
    return a;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Comparing.

struct Disagreement {
  std::string method;  // the method, "peer clp", ...
  std::string what;    // "verdict", "objective", "vector", "unfinished"
  std::string detail;
};

struct Outcome {
  Instance instance;
  std::vector<Answer> answers;
  std::optional<Answer> reference;  // enumeration, when it applied
  std::optional<Answer> peer_answer;
  Verdict consensus = Verdict::error;
  double consensus_objective = 0;
  std::vector<Disagreement> disagreements;

  std::string report() const {
    std::ostringstream s;
    s << describe(instance);
    s << "  answers:";
    for (const Answer& a : answers) {
      s << "\n    " << a.method << ": " << verdict_name(a.verdict);
      if (a.verdict == Verdict::optimal) s << " " << a.objective;
      s << " (" << a.note << ")";
    }
    if (reference) {
      s << "\n    enumeration: " << verdict_name(reference->verdict);
      if (reference->verdict == Verdict::optimal) s << " " << reference->objective;
    }
    if (peer_answer) {
      s << "\n    peer " << peer_answer->method << ": " << verdict_name(peer_answer->verdict);
      if (peer_answer->verdict == Verdict::optimal) s << " " << peer_answer->objective;
    }
    s << "\n  disagreements:";
    for (const Disagreement& d : disagreements) s << "\n    " << d.method << " [" << d.what << "] " << d.detail;
    s << "\n";
    return s.str();
  }
};

// Disagreements of faults still open, by kind, method (its name up to the
// first blank: "b" covers "b", "b CROSS 0" and both with IFPRES 0), what
// differs and seeds; the CI test leaves these out.
struct KnownFault {
  Kind kind;
  const char* method;
  const char* what;
  std::vector<uint64_t> seeds;
};

inline std::string first_word(const std::string& method) { return method.substr(0, method.find(' ')); }

inline bool is_known(const std::vector<KnownFault>& known, Kind kind, uint64_t seed, const Disagreement& d) {
  for (const KnownFault& f : known)
    if (f.kind == kind && first_word(d.method) == f.method && d.what == f.what &&
        std::find(f.seeds.begin(), f.seeds.end(), seed) != f.seeds.end())
      return true;
  return false;
}

// Whether the primal simplex finds a point that holds every row and bound
// of the problem with its costs taken away (integer columns integral: the
// global search for a MIP), its vector checked here. A peer's "infeasible"
// against an unbounded consensus is wrong when there is one: glpsol calls
// some degenerate LPs infeasible whose rows are all tight at a vertex.
inline bool has_feasible_point(const Instance& p, const std::string& stem) {
  Instance rows_only = p;
  std::fill(rows_only.cost.begin(), rows_only.cost.end(), 0.0);
  rows_only.quadratic.clear();
  if (rows_only.kind == Kind::qp) rows_only.kind = Kind::lp;
  const bool search = rows_only.kind == Kind::mip;
  const Answer a = solve(rows_only, {search ? "g" : "p", search ? "g" : "p", true, -1, -1}, stem);
  return a.verdict == Verdict::optimal && check_vector(rows_only, a).empty();
}

struct Options {
  Size size;
  bool peers = false;   // ask a peer program too (when installed)
  std::string scratch;  // where the work files go (the current directory when empty)
};

// Solves one instance every way and compares the answers. The consensus is
// the enumeration's answer when there is one, else the verdict (and, for
// optimal ones, the objective) most methods agree on; every answer away
// from it is a disagreement, and so is every optimal answer whose vector
// does not hold.
inline Outcome run_instance(Kind kind, uint64_t seed, const Options& options = {}) {
  Outcome o;
  o.instance = generate(kind, seed, options.size);
  const Instance& p = o.instance;
  const std::string folder = options.scratch.empty() ? std::string() : options.scratch + "/";
  for (Method m : methods(p.kind)) {
    // A search over wide boxes takes many more iterations than its nodes.
    if (kind == Kind::wide_mip) m.iterations = kWideMipIterationLimit;
    o.answers.push_back(solve(p, m, folder + "rdiff"));
  }
  o.reference = enumerate(p);
  if (options.peers) {
    const std::string stem = folder + "rdiff_peer";
    if (write_mps(p, stem)) o.peer_answer = peer(p, stem);
  }

  const auto same = [](const Answer& a, Verdict v, double objective) {
    if (a.verdict != v) return false;
    if (v != Verdict::optimal) return true;
    return std::fabs(a.objective - objective) <= objective_tolerance(objective);
  };
  if (o.reference) {
    o.consensus = o.reference->verdict;
    o.consensus_objective = o.reference->objective;
  } else {
    size_t most = 0;
    for (const Answer& a : o.answers) {
      if (a.verdict == Verdict::unfinished || a.verdict == Verdict::error) continue;
      size_t count = 0;
      for (const Answer& b : o.answers) count += same(b, a.verdict, a.objective) ? 1 : 0;
      // Ties go to the answer the peer shares.
      const bool peer_agrees = o.peer_answer && same(*o.peer_answer, a.verdict, a.objective);
      if (count > most || (count == most && peer_agrees)) {
        most = count;
        o.consensus = a.verdict;
        o.consensus_objective = a.objective;
      }
    }
  }
  const auto what_of = [&](const Answer& a) {
    std::ostringstream s;
    s << verdict_name(a.verdict);
    if (a.verdict == Verdict::optimal) s << " " << a.objective;
    s << " where the consensus is " << verdict_name(o.consensus);
    if (o.consensus == Verdict::optimal) s << " " << o.consensus_objective;
    return s.str();
  };
  if (o.consensus == Verdict::error)
    o.disagreements.push_back({"every method", "no answer", "no method ended with a verdict"});
  for (const Answer& a : o.answers) {
    if (a.verdict == Verdict::optimal) {
      const std::string fault = check_vector(p, a);
      if (!fault.empty()) o.disagreements.push_back({a.method, "vector", fault});
    }
    if (o.consensus == Verdict::error) continue;
    if (same(a, o.consensus, o.consensus_objective)) continue;
    const std::string what = a.verdict == Verdict::unfinished || a.verdict == Verdict::error ? "unfinished"
                             : a.verdict == o.consensus                                      ? "objective"
                                                                                             : "verdict";
    o.disagreements.push_back({a.method, what, what_of(a) + " (" + a.note + ")"});
  }
  if (o.peer_answer && o.consensus != Verdict::error && !same(*o.peer_answer, o.consensus, o.consensus_objective)) {
    // Only what shows the consensus wrong counts: a better objective than
    // an optimum whose vector holds, an optimum (a feasible point) where
    // the consensus is infeasible, and any verdict but unbounded's own
    // where the consensus is unbounded, except from clp on QPs, which
    // calls unbounded QPs optimal. A peer's "unbounded" may mean dual
    // infeasible only, so it never outvotes "infeasible".
    const Answer& q = *o.peer_answer;
    const double sense = p.maximise ? -1.0 : 1.0;
    bool counts = false;
    if (o.consensus == Verdict::optimal)
      counts = q.verdict == Verdict::unbounded ||
               (q.verdict == Verdict::optimal &&
                sense * (q.objective - o.consensus_objective) < -objective_tolerance(o.consensus_objective));
    else if (o.consensus == Verdict::infeasible)
      counts = q.verdict == Verdict::optimal;
    else if (o.consensus == Verdict::unbounded)
      counts = p.kind != Kind::qp && !(q.verdict == Verdict::infeasible && has_feasible_point(p, folder + "rdiff"));
    if (counts)
      o.disagreements.push_back({"peer " + o.peer_answer->method,
                                 o.peer_answer->verdict == o.consensus ? "objective" : "verdict",
                                 what_of(*o.peer_answer)});
  }
  return o;
}

}  // namespace kldiff

#endif
