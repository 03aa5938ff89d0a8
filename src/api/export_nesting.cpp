// Which exports a user function may call while the library is inside another
// export. Everything else would load, free, edit, optimise or write under
// the operation that called the user function, whose loops hold pointers
// into the arrays such a call replaces; it is refused.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "api/export_frame.h"
#include "runtime/call_nesting.h"
#include "runtime/messages.h"

namespace kl {

namespace {

struct NestedExport {
  const char* name;
  // The least kind of user entry that may call it.
  UserEntryKind least_entry;
};

// Sorted by name, so a binary search finds an entry.
constexpr NestedExport kNestedExports[] = {
    {"KLADDCUTS", USER_ENTRY_SEARCH},    {"KLBRANCHCUT", USER_ENTRY_SEARCH},
    {"KLBTRAN", USER_ENTRY_LOG},         {"KLDELCUTS", USER_ENTRY_SEARCH},
    {"KLDELNODE", USER_ENTRY_SEARCH},    {"KLDROPCUTS", USER_ENTRY_SEARCH},
    {"KLFTRAN", USER_ENTRY_LOG},         {"KLGENCLQCUT", USER_ENTRY_SEARCH},
    {"KLGENGOMCUT", USER_ENTRY_SEARCH},  {"KLGENKNPCUT", USER_ENTRY_SEARCH},
    {"KLGETBASICPIV", USER_ENTRY_LOG},   {"KLGETBASIS", USER_ENTRY_LOG},
    {"KLGETBDL", USER_ENTRY_LOG},        {"KLGETBDU", USER_ENTRY_LOG},
    {"KLGETCCV", USER_ENTRY_OUTPUT},     {"KLGETCMLIST", USER_ENTRY_LOG},
    {"KLGETCNLIST", USER_ENTRY_LOG},     {"KLGETCOLS", USER_ENTRY_LOG},
    {"KLGETCOLTYPE", USER_ENTRY_LOG},    {"KLGETCPLIST", USER_ENTRY_LOG},
    {"KLGETCPV", USER_ENTRY_OUTPUT},     {"KLGETCUTS", USER_ENTRY_LOG},
    {"KLGETDCV", USER_ENTRY_OUTPUT},     {"KLGETDIR", USER_ENTRY_LOG},
    {"KLGETDPV", USER_ENTRY_OUTPUT},     {"KLGETEST", USER_ENTRY_LOG},
    {"KLGETGLOBAL", USER_ENTRY_LOG},     {"KLGETICV", USER_ENTRY_OUTPUT},
    {"KLGETIIS", USER_ENTRY_LOG},        {"KLGETINDEX", USER_ENTRY_LOG},
    {"KLGETINF", USER_ENTRY_LOG},        {"KLGETIPV", USER_ENTRY_OUTPUT},
    {"KLGETMAP", USER_ENTRY_LOG},        {"KLGETNAMES", USER_ENTRY_LOG},
    {"KLGETOBJ", USER_ENTRY_LOG},        {"KLGETPIVOTS", USER_ENTRY_LOG},
    {"KLGETPROB", USER_ENTRY_OUTPUT},    {"KLGETQOBJ", USER_ENTRY_LOG},
    {"KLGETRCLASS", USER_ENTRY_LOG},     {"KLGETRHS", USER_ENTRY_LOG},
    {"KLGETRNG", USER_ENTRY_LOG},        {"KLGETROWS", USER_ENTRY_LOG},
    {"KLGETROWTYPE", USER_ENTRY_LOG},    {"KLGETUNB", USER_ENTRY_LOG},
    {"KLIBTRAN", USER_ENTRY_LOG},        {"KLIFTRAN", USER_ENTRY_LOG},
    {"KLIGETBASIS", USER_ENTRY_LOG},     {"KLIGETBDL", USER_ENTRY_LOG},
    {"KLIGETBDU", USER_ENTRY_LOG},       {"KLIGETCOLS", USER_ENTRY_LOG},
    {"KLIGETINF", USER_ENTRY_LOG},       {"KLIGETOBJ", USER_ENTRY_LOG},
    {"KLIGETRHS", USER_ENTRY_LOG},       {"KLIGETRNG", USER_ENTRY_LOG},
    {"KLIGETROWS", USER_ENTRY_LOG},      {"KLLOADBESTCUT", USER_ENTRY_SEARCH},
    {"KLLOADCUTS", USER_ENTRY_SEARCH},   {"KLSEPCUT", USER_ENTRY_SEARCH},
    {"KLSOLUTION", USER_ENTRY_LOG},      {"KLSTOREBNDS", USER_ENTRY_SEARCH},
    {"KLSTORECUTS", USER_ENTRY_SEARCH},
};

bool allowed_from(UserEntryKind entry, const char* export_name) {
  const auto* end = std::end(kNestedExports);
  const auto* found = std::lower_bound(std::begin(kNestedExports), end, export_name,
                                       [](const NestedExport& e, const char* name) {
                                         return std::strcmp(e.name, name) < 0;
                                       });
  return found != end && std::strcmp(found->name, export_name) == 0 && entry >= found->least_entry;
}

}  // namespace

bool nested_export_table_sorted() {
  return std::is_sorted(std::begin(kNestedExports), std::end(kNestedExports),
                        [](const NestedExport& a, const NestedExport& b) { return std::strcmp(a.name, b.name) < 0; });
}

bool refused_while_under_way(const char* export_name) noexcept {
  if (call_nesting.depth == 0) return false;
  // A host function the library did not call as a user entry (a signal
  // handler, say) may read values, as the output entry may.
  const UserEntryKind entry = call_nesting.entry == USER_ENTRY_NONE ? USER_ENTRY_OUTPUT : call_nesting.entry;
  if (allowed_from(entry, export_name)) return false;
  error_number = MSG_CALL_WHILE_UNDER_WAY;
  error_value = call_nesting.depth;
  status_code = STATUS_REPORTED;
  try {
    begin_message(MSG_CALL_WHILE_UNDER_WAY);
    insert_message_string(export_name);
    insert_message_string(call_nesting.outer_export);
    emit_message();
  } catch (...) {
    // The status word still says it.
  }
  error_number = MSG_CALL_WHILE_UNDER_WAY;
  status_code = STATUS_REPORTED;
  return true;
}

}  // namespace kl
