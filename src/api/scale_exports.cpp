// Scaling on request.
#include "api/export_frame.h"
#include "problem/scaling.h"
#include "klsol32.h"

extern "C" {

KLAPI int32_t KLSCALE(const int32_t* row_exponents, const int32_t* col_exponents) {
  return kl::run_export(__func__, [&] {
    // Rows count 1 and columns 2, so each combination is distinct: neither gives 0, columns alone
    // 2, both 3.
    const int32_t given = (row_exponents != nullptr ? 1 : 0) + (col_exponents != nullptr ? 2 : 0);
    kl::rescale_problem(row_exponents, col_exponents, given);
  });
}

}  // extern "C"
