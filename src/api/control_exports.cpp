// Controls and problem attributes.
#include "api/edit_export_frame.h"
#include "klsol32.h"
#include "runtime/controls.h"

namespace {

// The integer attributes that count the rows, columns, elements, entities,
// sets and spare room of the problem.
bool counts_the_problem(int32_t attribute) {
  switch (attribute) {
    case KLIA_NROW:
    case KLIA_NSEQ:
    case KLIA_NGLENT:
    case KLIA_NSETS:
    case KLIA_NSOSM:
    case KLIA_NELEM:
    case KLIA_NCOLS:
    case KLIA_SPAREROWS:
    case KLIA_SPARECOLS:
    case KLIA_SPAREELEMS:
    case KLIA_SPAREENTITIES:
    case KLIA_NQELEM:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

KLAPI int32_t KLGETICV(int32_t control, int32_t* value) {
  return kl::run_export(__func__, [&] {
    kl::geticv(control, value);
  });
}

KLAPI int32_t KLGETDCV(int32_t control, double* value) {
  return kl::run_export(__func__, [&] {
    kl::getdcv(control, value);
  });
}

KLAPI int32_t KLGETCCV(int32_t control, char* value) {
  return kl::run_export(__func__, [&] {
    kl::getccv(control, value);
  });
}

KLAPI int32_t KLSETICV(int32_t control, int32_t value) {
  return kl::run_export(__func__, [&] {
    kl::seticv(control, value);
  });
}

KLAPI int32_t KLSETDCV(int32_t control, double value) {
  return kl::run_export(__func__, [&] {
    kl::setdcv(control, value);
  });
}

KLAPI int32_t KLSETCCV(int32_t control, const char* value) {
  return kl::run_export(__func__, [&] {
    kl::setccv(control, value != nullptr ? value : "        ");
  });
}

KLAPI int32_t KLGETIPV(int32_t attribute, int32_t* value) {
  // The counts of the problem speak of the rows and columns the queries and
  // the edits do (api/edit_export_frame.h); the other attributes, the
  // problem flags among them, say what the library holds.
  if (counts_the_problem(attribute)) return kl::run_read_export(__func__, [&] { kl::getipv(attribute, value); });
  return kl::run_export(__func__, [&] {
    kl::getipv(attribute, value);
  });
}

KLAPI int32_t KLGETDPV(int32_t attribute, double* value) {
  return kl::run_export(__func__, [&] {
    kl::getdpv(attribute, value);
  });
}

KLAPI int32_t KLGETCPV(int32_t attribute, char* value) {
  return kl::run_export(__func__, [&] {
    kl::getcpv(attribute, value);
  });
}

KLAPI int32_t KLSETDEFAULT(void) {
  if (kl::refused_while_under_way(__func__)) return kl::status_code;
  kl::run_export(__func__, [] { kl::set_control_defaults(); });
  return 0;
}

}  // extern "C"
