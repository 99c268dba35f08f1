# Checks the dynamic symbols a library defines against its export list (the syntax is
# described in Modules.cmake, "Export lists"):
#   - a C symbol must be one of the list's C names or match one of its C globs;
#   - a C++ symbol (mangled _Z...) must match one of the C++ patterns, compared in its
#     demangled form as `nm -C` prints it;
#   - every C name (not glob) of the list must be exported.
# Globs and C++ patterns need not match anything.
#
#   cmake -DLIB=<library> -DEXPORTS=<exports.txt> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)

# Turns a glob (* and ?) into an anchored CMake regular expression.
function(glob_to_regex glob out)
  string(REGEX REPLACE "([][\\.^$|+()])" "\\\\\\1" re "${glob}")
  string(REPLACE "*" ".*" re "${re}")
  string(REPLACE "?" "." re "${re}")
  set(${out} "^${re}$" PARENT_SCOPE)
endfunction()

# Sets out to TRUE when name matches one of the regular expressions.
function(matches_any name regexes out)
  foreach(re IN LISTS regexes)
    if(name MATCHES "${re}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Symbol table order (-p) in both runs, so line i of one is line i of the other.
execute_process(COMMAND nm -D --defined-only -p ${LIB} OUTPUT_VARIABLE raw RESULT_VARIABLE rc1)
execute_process(COMMAND nm -D --defined-only -p -C ${LIB} OUTPUT_VARIABLE demangled RESULT_VARIABLE rc2)
if(NOT rc1 EQUAL 0 OR NOT rc2 EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)
ps_read_export_list(${EXPORTS} c_names c_glob_entries cxx_patterns)
set(c_globs "")
foreach(g IN LISTS c_glob_entries)
  glob_to_regex("${g}" re)
  list(APPEND c_globs "${re}")
endforeach()
set(cxx_globs "")
foreach(p IN LISTS cxx_patterns)
  glob_to_regex("${p}" re)
  list(APPEND cxx_globs "${re}")
endforeach()

# One symbol a line; a demangled name holds no newline (and no ';', which would split it).
string(REPLACE ";" "<semicolon>" raw "${raw}")
string(REPLACE ";" "<semicolon>" demangled "${demangled}")
string(STRIP "${raw}" raw)
string(STRIP "${demangled}" demangled)
string(REPLACE "\n" ";" raw_rows "${raw}")
string(REPLACE "\n" ";" dem_rows "${demangled}")
list(LENGTH raw_rows n)
list(LENGTH dem_rows n2)
if(NOT n EQUAL n2)
  message(FATAL_ERROR "nm listed ${LIB} differently with and without -C")
endif()

set(extra "")
set(seen "")
set(count 0)
if(n GREATER 0)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    list(GET raw_rows ${i} r)
    if(NOT r MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^ ]+)$")
      continue()
    endif()
    set(sym "${CMAKE_MATCH_1}")
    math(EXPR count "${count} + 1")
    set(ok FALSE)
    if(sym MATCHES "^_Z")
      list(GET dem_rows ${i} d)
      string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${d}")
      matches_any("${name}" "${cxx_globs}" ok)
    else()
      set(name "${sym}")
      if(sym IN_LIST c_names)
        set(ok TRUE)
        list(APPEND seen "${sym}")
      else()
        matches_any("${sym}" "${c_globs}" ok)
      endif()
    endif()
    if(NOT ok)
      string(APPEND extra "\n    ${name}")
    endif()
  endforeach()
endif()

set(missing "")
foreach(c IN LISTS c_names)
  if(NOT c IN_LIST seen)
    string(APPEND missing "\n    ${c}")
  endif()
endforeach()

if(NOT extra STREQUAL "" OR NOT missing STREQUAL "")
  message(FATAL_ERROR "export mismatch in ${LIB}\n  exported but not in the list:${extra}\n"
                      "  in the list but not exported:${missing}")
endif()
message(STATUS "${LIB}: ${count} exports match ${EXPORTS}")
