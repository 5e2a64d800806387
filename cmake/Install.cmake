# Installs the library, its public headers, a CMake package and a pkg-config file, and packs the
# installed tree as Debian packages (cpack), in three components:
#   runtime  libowutils19    the shared library and the resource modules beside it
#   dev      libowutils-dev  headers, the libOWUtils.so link, the CMake package, the .pc file and
#                            the resource-module builder
#   tool     owutil          the command-line tool
# The tool and the resource modules install themselves (tools/owutil, resources).
#
#   cmake --install build/release --prefix /opt/owutils
#   cd build/release && cpack            # libowutils19_*.deb, libowutils-dev_*.deb, owutil_*.deb
include(CMakePackageConfigHelpers)

# The public headers need C++20 (__VA_OPT__, char8_t...): every client of the target gets it.
target_compile_features(OWUtils INTERFACE cxx_std_20)

install(TARGETS OWUtils EXPORT OWUtilsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY include/owutils DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

install(EXPORT OWUtilsTargets NAMESPACE OWUtils:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OWUtils COMPONENT dev)
configure_package_config_file(cmake/OWUtilsConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OWUtilsConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OWUtils)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/OWUtilsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/OWUtilsConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/OWUtilsConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OWUtils COMPONENT dev)

# The pkg-config file finds its prefix from its own place, so the installed tree can be moved
# (or installed with --prefix) and still be found with PKG_CONFIG_PATH. It sets no run path: a
# program linked against a tree outside the loader's folders names it itself (README).
file(RELATIVE_PATH OWUTILS_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/owutils.pc.in ${CMAKE_CURRENT_BINARY_DIR}/owutils.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/owutils.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# ---- Debian packages --------------------------------------------------------------------------
# The usual split: the run-time package is named after the library's soname, so that programs
# built against another major version keep theirs; -dev and the tool ask for exactly this one.
set(OWUTILS_RUNTIME_PACKAGE libowutils${PROJECT_VERSION_MAJOR})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME owutils)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "OWUtils maintainers")
set(CPACK_PACKAGE_CONTACT "OWUtils maintainers <maintainers@owutils.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Utility library of the data-protection client programs")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # dependencies from dpkg-shlibdeps
# The tool's own library lies in another component: dpkg-shlibdeps finds it in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${OWUTILS_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "OWUtils: secret-key verification over a menu of block ciphers and digests, file encryption\n\
and digests, resource modules and language selection, OEM branding data, an event logger, and\n\
string, path and file services. This package holds the shared library and its resource modules.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libowutils-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${OWUTILS_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Development files of OWUtils: the C++20 headers, the CMake package (find_package(OWUtils)),\n\
the pkg-config file (owutils) and the resource-module builder.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME owutil)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${OWUTILS_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_TOOL_DESCRIPTION
  "owutil, the command-line tool of OWUtils: digests, file and string encryption, secret-key\n\
codes, codecs, the registry and event-log stores.")
include(CPack)
