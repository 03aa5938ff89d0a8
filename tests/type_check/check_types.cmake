# Fails when two of the objects listed in OBJECTS (one a line) define a type
# with different bodies, or declare a symbol with different types: GCC's
# dumper of link-time optimisation objects (LTO_DUMP) reads every object's
# intermediate code and merges their types as a link-time optimisation
# would, printing what differs. An object without intermediate code would
# pass unread, so each must carry it.
if(NOT LTO_DUMP)
  message(FATAL_ERROR "GCC's dumper of link-time optimisation objects (lto-dump) was not found: the types cannot be compared")
endif()
file(STRINGS ${OBJECTS} objects)
# A build that precompiles headers lists the precompiled header among a
# target's objects: it is no translation unit, and the dumper cannot read it.
list(FILTER objects EXCLUDE REGEX "\\.gch$")
list(LENGTH objects expected)
string(REPLACE ";" "\n" units "${objects}")
set(units_file ${OBJECTS}.units)
file(WRITE ${units_file} "${units}\n")
execute_process(COMMAND ${LTO_DUMP} -Werror=odr -Werror=lto-type-mismatch -objects @${units_file}
  RESULT_VARIABLE rc OUTPUT_VARIABLE listing)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "types differ between translation units (${LTO_DUMP} exited with ${rc})")
endif()
string(REGEX MATCHALL "LTO Object Name:" read "${listing}")
list(LENGTH read count)
if(NOT count EQUAL expected)
  message(FATAL_ERROR "${count} of the ${expected} objects carry intermediate code: compile them with -flto -ffat-lto-objects")
endif()
message(STATUS "the types of ${count} objects agree")
