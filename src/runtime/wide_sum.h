// A sum carried in two doubles (hi + lo): each term, and each product's
// rounding error (by fma), added exactly, so that the sum is that of the
// terms beyond the rounding of one double. The check of every optimum sums
// its rows' activities so, and the refinement of basic values in two
// doubles its residuals.
#ifndef KLSOL_RUNTIME_WIDE_SUM_H
#define KLSOL_RUNTIME_WIDE_SUM_H

#include <cmath>
#include <cstdint>

namespace kl {

struct WideSum {
  double hi = 0.0;
  double lo = 0.0;
  void add(double v) {
    const double s = hi + v;
    const double back = s - hi;
    lo += (hi - (s - back)) + (v - back);
    hi = s;
  }
  void add_product(double a, double b) {
    const double p = a * b;
    const double s = hi + p;
    const double back = s - hi;
    lo += (hi - (s - back)) + (p - back) + std::fma(a, b, -p);
    hi = s;
  }
  // The sum rounded to one double.
  double value() const { return hi + lo; }
  // The same sum with hi the rounded value and lo what it leaves.
  WideSum normalised() const {
    const double h = hi + lo;
    return WideSum{h, lo - (h - hi)};
  }
};

// Adds x value[k] to sums[row[k]] for k = 0 .. count - 1, in that order:
// the sums add_product gives term by term, with the processor's fused
// multiply-add where it has one rather than a call for each product.
void add_products(WideSum* sums, const int32_t* row, const double* value, int32_t count, double x);

}  // namespace kl

#endif
