# The Debian package (cd build && cpack -G DEB): everything an install holds, in /usr, its
# library dependencies found by dpkg-shlibdeps. Its maintainer script makes the machine-wide
# registry's folder (0755) and nothing removes it with the package: it holds users' data.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME productsuite)
set(CPACK_PACKAGE_VENDOR "ProductSuite developers")
set(CPACK_PACKAGE_CONTACT "ProductSuite developers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "product registry, installer checks and application toolkit bundles")
set(CPACK_PACKAGE_DESCRIPTION "ProductLedger (the machine-wide registry of installed products), ProductCheck (an installer's version and language checks), AppToolbox, the platform libraries they run on, the mcareg tool, headers, a CMake package and pkg-config files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries, which the bundles and mcareg need, are in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
