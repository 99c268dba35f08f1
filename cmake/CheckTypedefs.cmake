# cmake -DHEADER=<h> -DEXPORTS=<exports.txt> -P CheckTypedefs.cmake
# Every function the export list names has a function-pointer typedef <name>Fn in the bundle's
# header, for hosts that look it up with dlsym; data (declared without a parameter list) has
# none. Fails naming each function that lacks one.
include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)
ps_read_export_list(${EXPORTS} c_names c_globs cxx_patterns)
file(READ ${HEADER} text)
set(missing "")
foreach(name IN LISTS c_names)
  # A function is declared as "<export macro> <type> name(".
  if(text MATCHES "_EXPORT[^;(]*[ *]${name}\\(")
    if(NOT text MATCHES "\\(\\*${name}Fn\\)")
      list(APPEND missing ${name})
    endif()
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${HEADER}: no function-pointer typedef for: ${missing}")
endif()
