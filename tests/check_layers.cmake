cmake_minimum_required(VERSION 3.20)

# Fails when a file under ${SRC} includes a header of a floor it may not
# reach. Each floor may include its own headers and those of the floors
# listed for it (docs/ARCHITECTURE.md draws them); the exceptions below are
# the places where a file still reaches a floor above or beside it, each
# with its reason. An exception names one file and one header: a new need
# is a new line, never a wider one.
#
# The floors are the top folders of src/, but for src/api/session, the thin
# top floor under the exports (KLMINIM/KLMAXIM bodies, slots, save file).

set(allowed_api "session;console;global;solve;simplex;barrier;presolve;files;factor;problem;runtime")
set(allowed_console "session;global;solve;simplex;barrier;presolve;files;factor;problem;runtime")
set(allowed_session "global;solve;simplex;barrier;presolve;files;factor;problem;runtime")
set(allowed_global "solve;simplex;barrier;presolve;files;factor;problem;runtime")
set(allowed_solve "simplex;barrier;presolve;files;factor;problem;runtime")
# The engines: each reaches the factor, the problem and the runtime.
set(allowed_simplex "factor;problem;runtime")
set(allowed_barrier "factor;problem;runtime")
set(allowed_presolve "factor;problem;runtime")
set(allowed_files "problem;runtime")
set(allowed_factor "problem;runtime")
set(allowed_problem "runtime")
set(allowed_runtime "")
set(layers api session console global solve barrier presolve files simplex factor problem runtime)

# "including file|included header|reason"
set(exceptions
  # Name lookup and message inserts read the problem's name table.
  "runtime/names.cpp|problem/store.h|name lookup reads the problem's name table and name length"
  "runtime/messages.cpp|problem/store.h|message inserts print position names from the problem's name table"
  # Between engines.
  "simplex/ranging.cpp|files/solution_file.h|ranging writes its results beside the solution file's records into the range file"
)

# The floor of a path relative to src/.
function(floor_of path out)
  if(path MATCHES "^api/session/")
    set(${out} session PARENT_SCOPE)
  else()
    string(REGEX MATCH "^[^/]+" first "${path}")
    set(${out} "${first}" PARENT_SCOPE)
  endif()
endfunction()

get_filename_component(SRC "${SRC}" ABSOLUTE)
set(exception_pairs "")
foreach(entry IN LISTS exceptions)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 from)
  list(GET fields 1 to)
  list(APPEND exception_pairs "${from}|${to}")
endforeach()
file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(violations "")
set(used_exceptions "")
foreach(source IN LISTS sources)
  floor_of("${source}" layer)
  if(NOT layer IN_LIST layers)
    continue()
  endif()
  file(STRINGS ${SRC}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
    set(target "")
    if(header MATCHES "/")
      floor_of("${header}" target)
    endif()
    # Generated and public headers (klsol/, klsol32.h) belong to no layer.
    if(target STREQUAL "" OR NOT target IN_LIST layers OR target STREQUAL layer OR target IN_LIST allowed_${layer})
      continue()
    endif()
    set(excused FALSE)
    if("${source}|${header}" IN_LIST exception_pairs)
      set(excused TRUE)
      list(APPEND used_exceptions "${source}|${header}")
    endif()
    if(NOT excused)
      list(APPEND violations "${source} includes ${header} (${layer} may not reach ${target})")
    endif()
  endforeach()
endforeach()

# An exception nothing needs any more is dropped, so the list stays short.
foreach(entry IN LISTS exceptions)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 from)
  list(GET fields 1 to)
  if(NOT "${from}|${to}" IN_LIST used_exceptions AND NOT DEFINED ALLOW_UNUSED_EXCEPTIONS)
    list(APPEND violations "exception ${from} -> ${to} is no longer needed")
  endif()
endforeach()

if(violations)
  string(REPLACE ";" "\n  " text "${violations}")
  message(FATAL_ERROR "layering broken:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} sources keep to their layers")
