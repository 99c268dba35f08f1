# Helpers that give every platform framework, bundle and test suite the same shape.

# ps_framework(NAME <lib> [DEPS <public libs>...] [PRIVATE_LIBS <libs>...])
# One platform framework: a shared library built from src/*.cpp of the calling folder,
# public headers in include/, written to build/lib. Hidden visibility: only names marked
# with the framework's export macro are visible.
function(ps_framework)
  cmake_parse_arguments(F "" "NAME" "DEPS;PRIVATE_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(NOT srcs)
    # A framework whose sources are not written yet still builds (as an empty library).
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}_empty.cpp)
    file(WRITE ${srcs} "// no sources yet\n")
  endif()
  add_library(${F_NAME} SHARED ${srcs})
  target_include_directories(${F_NAME}
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${F_NAME} PUBLIC ${F_DEPS} PRIVATE ${F_PRIVATE_LIBS} Threads::Threads)
  target_link_options(${F_NAME} PRIVATE -Wl,--no-undefined)
  set_target_properties(${F_NAME} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PS_LIB_DIR}
    BUILD_RPATH "$ORIGIN")
endfunction()

# ps_bundle(NAME <Name> EXPORTS <exports.txt> INFO_PLIST <Info.plist> SOURCES ... LIBS ...)
# A plug-in bundle: build/bundles/<Name>.bundle/Contents/{Info.plist,MacOS/<Name>}.
# exports.txt (one name a line, '#' comments) is the one truth about what the bundle
# exports: it becomes the linker's version script, and a test checks `nm -D` against it.
function(ps_bundle)
  cmake_parse_arguments(B "" "NAME;EXPORTS;INFO_PLIST" "SOURCES;LIBS" ${ARGN})
  set(contents ${PS_BUNDLE_DIR}/${B_NAME}.bundle/Contents)
  file(STRINGS ${B_EXPORTS} lines)
  set(script "{\n  global:\n")
  foreach(l IN LISTS lines)
    string(STRIP "${l}" l)
    if(l STREQUAL "" OR l MATCHES "^#")
      continue()
    endif()
    string(APPEND script "    ${l};\n")
  endforeach()
  string(APPEND script "  local: *;\n};\n")
  set(vs ${CMAKE_CURRENT_BINARY_DIR}/${B_NAME}.map)
  file(WRITE ${vs} "${script}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${B_EXPORTS})

  add_library(${B_NAME} MODULE ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
  target_link_options(${B_NAME} PRIVATE -Wl,--version-script=${vs} -Wl,--no-undefined)
  set_target_properties(${B_NAME} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${B_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${contents}/MacOS
    LINK_DEPENDS ${vs}
    BUILD_RPATH "$ORIGIN/../../../../lib;$ORIGIN/lib;$ORIGIN/../../../lib")
  configure_file(${B_INFO_PLIST} ${contents}/Info.plist COPYONLY)
  if(PS_BUILD_TESTS)
    add_test(NAME ${B_NAME}.exports
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${B_NAME}> -DEXPORTS=${B_EXPORTS}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
endfunction()

# ps_tests(DIR <folder> LIBS <libs>...)
# Every <folder>/*_test.cpp becomes one GoogleTest program, registered with CTest.
function(ps_tests)
  if(NOT PS_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "DIR" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${T_DIR})
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(t IN LISTS tests)
    get_filename_component(n ${t} NAME_WE)
    set(exe ${prefix}_${n})
    add_executable(${exe} ${t})
    target_link_libraries(${exe} PRIVATE ${T_LIBS} ps_testsupport GTest::gtest_main GTest::gmock Threads::Threads)
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${T_LABELS}")
  endforeach()
endfunction()
