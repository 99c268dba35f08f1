# What an install gives consumers beyond the files each target installs (cmake/Modules.cmake):
# a CMake package (find_package(ProductSuite CONFIG): ProductSuite::<Framework> for each
# platform library, ProductSuite::<Bundle>Headers for the bundles' headers) and pkg-config
# files (productsuite-<framework>.pc for each platform library, productsuite.pc for the whole).
# Both locate the prefix relative to their own place, so a moved install still works.
include(CMakePackageConfigHelpers)

install(EXPORT ProductSuiteTargets NAMESPACE ProductSuite:: DESTINATION ${PS_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ProductSuiteConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/ProductSuiteConfig.cmake
  INSTALL_DESTINATION ${PS_INSTALL_CMAKEDIR}
  PATH_VARS PS_INSTALL_BUNDLEDIR PS_INSTALL_INCLUDEDIR PS_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/ProductSuiteConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/ProductSuiteConfig.cmake ${CMAKE_BINARY_DIR}/install/ProductSuiteConfigVersion.cmake
  DESTINATION ${PS_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own folder (${pcfiledir}).
file(RELATIVE_PATH ps_pc_to_prefix /${PS_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" ps_pc_to_prefix "${ps_pc_to_prefix}")
set(PS_PC_PREFIX "\${pcfiledir}/${ps_pc_to_prefix}")
get_property(ps_frameworks GLOBAL PROPERTY PS_FRAMEWORKS)
set(ps_all_requires "")
foreach(fw IN LISTS ps_frameworks)
  string(TOLOWER ${fw} PS_PC_LOWER)
  set(PS_PC_NAME ${fw})
  # The platform libraries this one builds on, as pkg-config packages.
  get_target_property(deps ${fw} INTERFACE_LINK_LIBRARIES)
  set(PS_PC_REQUIRES "")
  foreach(dep IN LISTS deps)
    if(dep IN_LIST ps_frameworks)
      string(TOLOWER ${dep} lower)
      list(APPEND PS_PC_REQUIRES productsuite-${lower})
    endif()
  endforeach()
  list(JOIN PS_PC_REQUIRES ", " PS_PC_REQUIRES)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/pkgconfig/framework.pc.in
    ${CMAKE_BINARY_DIR}/install/productsuite-${PS_PC_LOWER}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/productsuite-${PS_PC_LOWER}.pc
    DESTINATION ${PS_INSTALL_PKGCONFIGDIR} COMPONENT development)
  list(APPEND ps_all_requires productsuite-${PS_PC_LOWER})
endforeach()
list(JOIN ps_all_requires ", " PS_PC_REQUIRES)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pkgconfig/productsuite.pc.in ${CMAKE_BINARY_DIR}/install/productsuite.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/productsuite.pc DESTINATION ${PS_INSTALL_PKGCONFIGDIR} COMPONENT development)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
