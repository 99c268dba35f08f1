# Helpers that give every platform framework, bundle and test suite the same shape.

# Export lists. A library's exports.txt names everything it exports, one entry a line:
#   name        a C name (function or datum); it must be exported
#   name*       a C glob (* any run, ? one character); matching names may be exported
#   C++: pat    a C++ name as `nm -C` prints it, or a glob over that (`NSString::*`,
#               `typeinfo for NSString`, `* for NSString`); matching names may be exported
#   # ...       a comment; blank lines are ignored
# ps_export_script turns the list into the linker's version script (everything else local,
# so template code from the standard library stays inside the library);
# ps_export_check registers the test <name>.exports (cmake/CheckExports.cmake).

include(${CMAKE_CURRENT_LIST_DIR}/ExportList.cmake)

# ps_export_script(<exports.txt> <out.map>)
function(ps_export_script list out)
  ps_read_export_list(${list} c_names c_globs cxx_patterns)
  set(c "")
  foreach(name IN LISTS c_names c_globs)
    string(APPEND c "    ${name};\n")
  endforeach()
  set(cxx "")
  foreach(pat IN LISTS cxx_patterns)
    if(pat MATCHES "[*?]")
      # An unquoted pattern is a glob but may hold only identifier characters and '::':
      # every other character (space, parenthesis, comma, ...) becomes '?', which the
      # linker matches against any one character. The check matches the exact pattern.
      string(REPLACE "::" ";" parts "${pat}")
      list(TRANSFORM parts REPLACE "[^A-Za-z0-9_$.*?]" "?")
      list(JOIN parts "::" pat)
      string(APPEND cxx "      ${pat};\n")
    else()
      string(APPEND cxx "      \"${pat}\";\n")  # quoted: matched exactly
    endif()
  endforeach()
  set(script "{\n  global:\n${c}")
  if(NOT cxx STREQUAL "")
    string(APPEND script "    extern \"C++\" {\n${cxx}    };\n")
  endif()
  string(APPEND script "  local: *;\n};\n")
  file(WRITE ${out} "${script}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
endfunction()

# ps_export_check(<target> <exports.txt>): the test <target>.exports.
function(ps_export_check target list)
  if(PS_BUILD_TESTS)
    add_test(NAME ${target}.exports
      COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:${target}> -DEXPORTS=${list}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
  endif()
endfunction()

# ps_framework(NAME <lib> [DEPS <public libs>...] [PRIVATE_LIBS <libs>...])
# One platform framework: a shared library built from src/*.cpp of the calling folder,
# public headers in include/, written to build/lib. Hidden visibility: only names marked
# with the framework's export macro are visible, and of those only what the folder's
# exports.txt lists.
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
    PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${PS_INSTALL_INCLUDEDIR}>
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${F_NAME} PUBLIC ${F_DEPS} PRIVATE ${F_PRIVATE_LIBS} Threads::Threads)
  set(list ${CMAKE_CURRENT_SOURCE_DIR}/exports.txt)
  if(NOT EXISTS ${list})
    message(FATAL_ERROR "${F_NAME}: every platform framework needs an export list (${list})")
  endif()
  set(vs ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.map)
  ps_export_script(${list} ${vs})
  target_link_options(${F_NAME} PRIVATE -Wl,--version-script=${vs} -Wl,--no-undefined)
  # Versioned sonames (libCoreFoundation.so.1); installed, the libraries find each other in
  # their own folder wherever the prefix is moved.
  set_target_properties(${F_NAME} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PS_LIB_DIR}
    LINK_DEPENDS ${vs}
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  ps_export_check(${F_NAME} ${list})
  install(TARGETS ${F_NAME} EXPORT ProductSuiteTargets
    LIBRARY DESTINATION ${PS_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/ DESTINATION ${PS_INSTALL_INCLUDEDIR} COMPONENT development)
  set_property(GLOBAL APPEND PROPERTY PS_FRAMEWORKS ${F_NAME})
endfunction()

# ps_bundle(NAME <Name> EXPORTS <exports.txt> INFO_PLIST <Info.plist> SOURCES ... LIBS ... [TEST_ONLY])
# A plug-in bundle: build/bundles/<Name>.bundle/Contents/{Info.plist,MacOS/<Name>}.
# exports.txt (see Export lists above) is the one truth about what the bundle exports: it
# becomes the linker's version script, and the test <Name>.exports checks `nm -D` against it.
function(ps_bundle)
  cmake_parse_arguments(B "TEST_ONLY" "NAME;EXPORTS;INFO_PLIST" "SOURCES;LIBS" ${ARGN})
  set(contents ${PS_BUNDLE_DIR}/${B_NAME}.bundle/Contents)
  set(vs ${CMAKE_CURRENT_BINARY_DIR}/${B_NAME}.map)
  ps_export_script(${B_EXPORTS} ${vs})

  add_library(${B_NAME} MODULE ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
  target_include_directories(${B_NAME} PRIVATE ${PS_GENERATED_INCLUDE_DIR})
  target_link_options(${B_NAME} PRIVATE -Wl,--version-script=${vs} -Wl,--no-undefined)
  set_target_properties(${B_NAME} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${B_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${contents}/MacOS
    LINK_DEPENDS ${vs}
    BUILD_RPATH "$ORIGIN/../../../../lib;$ORIGIN/lib;$ORIGIN/../../../lib"
    INSTALL_RPATH "$ORIGIN/../../../..")
  # The bundle's version strings come from the project's one version number.
  configure_file(${B_INFO_PLIST} ${contents}/Info.plist @ONLY)
  ps_export_check(${B_NAME} ${B_EXPORTS})
  # Installed as <libdir>/productsuite/bundles/<Name>.bundle, four folders below the
  # platform libraries' folder (the install RUNPATH above); test fixtures are not installed.
  if(B_TEST_ONLY)
    return()
  endif()
  install(TARGETS ${B_NAME} LIBRARY DESTINATION ${PS_INSTALL_BUNDLEDIR}/${B_NAME}.bundle/Contents/MacOS COMPONENT runtime)
  install(FILES ${contents}/Info.plist DESTINATION ${PS_INSTALL_BUNDLEDIR}/${B_NAME}.bundle/Contents COMPONENT runtime)
endfunction()

# ps_bundle_headers(NAME <Name>Headers DIR <include folder> LIBS <platform libraries>)
# The interface target of a bundle's public headers, for hosts that load the bundle
# themselves; installed into the one header tree and exported for find_package.
function(ps_bundle_headers)
  cmake_parse_arguments(H "" "NAME;DIR" "LIBS" ${ARGN})
  add_library(${H_NAME} INTERFACE)
  target_include_directories(${H_NAME} INTERFACE $<BUILD_INTERFACE:${H_DIR}> $<BUILD_INTERFACE:${PS_GENERATED_INCLUDE_DIR}>
                                                 $<INSTALL_INTERFACE:${PS_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${H_NAME} INTERFACE ${H_LIBS})
  install(TARGETS ${H_NAME} EXPORT ProductSuiteTargets)
  install(DIRECTORY ${H_DIR}/ DESTINATION ${PS_INSTALL_INCLUDEDIR} COMPONENT development)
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
