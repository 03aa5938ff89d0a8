// The long run of the random differential check: many seeded random LPs,
// MIPs and convex QPs, each solved by every method with presolve on and off
// (and by a peer program with --peers), and figures of how often the
// answers disagreed, by kind, method and what differed. It never fails:
// the exit code is 0 whatever it finds.
//
//   random_differential_bench [--kind lp|mip|qp|scaled_lp|low_rank_qp|widemip|boxed_qp|translated_qp|all]
//                             [--count N] [--first SEED] [--rows R] [--cols C] [--peers] [--peer-every N]
//                             [--list] [--known] [--show SEED] [--write SEED]
//
// scaled_lp, low_rank_qp, boxed_qp and translated_qp are LPs and QPs of
// their own generators (data over 1e-7..1e7; a low-rank Q with equality
// rows and free columns; every column boxed, bounds up to 1e8; a small QP
// with an optimum known by construction, its columns moved up to 1e8 from
// the origin). all, the default, is every kind but translated_qp.
// --peers asks a peer on every instance, --peer-every N on every Nth seed
// (as the CI test does). --list prints the report of every instance with a
// disagreement; --known prints them as entries of the CI test's list of
// open faults (tests/differential/known_faults.inc); --show
// prints one instance's report whatever it holds; --write writes one
// instance with the library's MPS writer to rdiff_KIND_SEED.mat in the
// current directory (with --kind naming the kind).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "klsol32.h"
#include "support/random_differential.h"

namespace {

struct Figures {
  long instances = 0;
  long with_disagreement = 0;
  std::map<std::pair<std::string, std::string>, long> by_method;  // (method, what) -> instances
  std::vector<uint64_t> seeds;                                    // the first few with a disagreement
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<kldiff::Kind> kinds = {kldiff::Kind::lp, kldiff::Kind::mip, kldiff::Kind::qp, kldiff::Kind::scaled_lp,
                                     kldiff::Kind::low_rank_qp, kldiff::Kind::wide_mip, kldiff::Kind::boxed_qp};
  long count = 10000;
  uint64_t first = 1;
  kldiff::Options options;
  bool list = false, known = false;
  uint64_t peer_every = 0;
  long show = -1, write = -1;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    const bool has_value = k + 1 < argc;
    if (a == "--kind" && has_value) {
      const std::string v = argv[++k];
      if (v == "all") continue;
      const std::optional<kldiff::Kind> kind = kldiff::kind_of(v);
      if (!kind) {
        std::fprintf(stderr, "unknown kind %s\n", v.c_str());
        return 0;
      }
      kinds = {*kind};
    } else if (a == "--count" && has_value) {
      count = std::atol(argv[++k]);
    } else if (a == "--first" && has_value) {
      first = std::strtoull(argv[++k], nullptr, 10);
    } else if (a == "--rows" && has_value) {
      options.size.max_rows = std::atoi(argv[++k]);
    } else if (a == "--cols" && has_value) {
      options.size.max_cols = std::atoi(argv[++k]);
    } else if (a == "--peers") {
      options.peers = true;
    } else if (a == "--peer-every" && has_value) {
      peer_every = std::strtoull(argv[++k], nullptr, 10);
    } else if (a == "--known") {
      known = true;
    } else if (a == "--list") {
      list = true;
    } else if (a == "--show" && has_value) {
      show = std::atol(argv[++k]);
    } else if (a == "--write" && has_value) {
      write = std::atol(argv[++k]);
    } else {
      std::fprintf(stderr, "unknown argument %s\n", a.c_str());
      return 0;
    }
  }

  if (write >= 0) {
    const kldiff::Instance p = kldiff::generate(kinds.front(), static_cast<uint64_t>(write), options.size);
    const std::string stem = std::string("rdiff_") + kldiff::kind_name(kinds.front()) + "_" + std::to_string(write);
    std::printf("%s%s\n", kldiff::describe(p).c_str(),
                kldiff::write_mps(p, stem) ? ("written to " + stem + ".mat").c_str() : "not written");
    return 0;
  }

  // The solves write their work files into a scratch folder of this process.
  const std::filesystem::path kept = std::filesystem::current_path();
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("random_differential_" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  std::filesystem::current_path(scratch);

  if (show >= 0) {
    for (const kldiff::Kind kind : kinds)
      std::printf("%s\n", kldiff::run_instance(kind, static_cast<uint64_t>(show), options).report().c_str());
  } else {
    for (const kldiff::Kind kind : kinds) {
      Figures f;
      std::map<std::pair<std::string, std::string>, std::vector<uint64_t>> entries;
      for (long s = 0; s < count; ++s) {
        const uint64_t seed = first + static_cast<uint64_t>(s);
        if (peer_every > 0) options.peers = seed % peer_every == 0;
        const kldiff::Outcome o = kldiff::run_instance(kind, seed, options);
        ++f.instances;
        if (o.disagreements.empty()) continue;
        ++f.with_disagreement;
        if (f.seeds.size() < 40) f.seeds.push_back(seed);
        std::map<std::pair<std::string, std::string>, bool> seen;
        for (const auto& d : o.disagreements) {
          seen[{d.method, d.what}] = true;
          auto& seeds = entries[{kldiff::first_word(d.method), d.what}];
          if (seeds.empty() || seeds.back() != seed) seeds.push_back(seed);
        }
        for (const auto& [key, unused] : seen) ++f.by_method[key];
        if (list) std::printf("%s\n", o.report().c_str());
        std::fflush(stdout);
      }
      std::printf("kind %s: %ld instances (seeds %llu..%llu), %ld with a disagreement\n", kldiff::kind_name(kind),
                  f.instances, static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(first + static_cast<uint64_t>(count) - 1), f.with_disagreement);
      for (const auto& [key, n] : f.by_method)
        std::printf("  %-24s %-10s %ld\n", key.first.c_str(), key.second.c_str(), n);
      if (known)
        for (const auto& [key, seeds] : entries) {
          std::printf("    {Kind::%s, \"%s\", \"%s\", {", kldiff::kind_name(kind), key.first.c_str(),
                      key.second.c_str());
          for (size_t k = 0; k < seeds.size(); ++k)
            std::printf("%s%llu", k ? ", " : "", static_cast<unsigned long long>(seeds[k]));
          std::printf("}},\n");
        }
      if (!f.seeds.empty()) {
        std::printf("  seeds:");
        for (const uint64_t s : f.seeds) std::printf(" %llu", static_cast<unsigned long long>(s));
        std::printf("\n");
      }
      std::fflush(stdout);
    }
  }
  std::filesystem::current_path(kept);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return 0;
}
