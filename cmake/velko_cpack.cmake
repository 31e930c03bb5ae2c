# Read by cpack as it starts (CPACK_PROJECT_CONFIG_FILE, set in cmake/velko_install.cmake; cpack
# sees only the CPACK_ variables of the build).
#
# The Debian package's run-time dependencies: the shared libraries the packaged programs link,
# as dpkg-shlibdeps names their packages, added to the fixed ones of the programs' package,
# velko (CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS).
if(CPACK_GENERATOR STREQUAL "DEB")
  include(${CPACK_VELKO_PROGRAMS_FILE})  # VELKO_PACKAGE_PROGRAMS: the programs in the build folder
  # dpkg-shlibdeps wants a debian/control beside it; nothing is read from it.
  set(velko_shlibdeps_dir ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/velko-shlibdeps)
  file(WRITE ${velko_shlibdeps_dir}/debian/control "")
  execute_process(COMMAND dpkg-shlibdeps -O ${VELKO_PACKAGE_PROGRAMS}
                  WORKING_DIRECTORY ${velko_shlibdeps_dir}
                  RESULT_VARIABLE velko_result OUTPUT_VARIABLE velko_output ERROR_VARIABLE velko_errors
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT velko_result EQUAL 0 OR NOT velko_output MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps could not read the programs' libraries (status ${velko_result}): "
                        "${velko_errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=" "" velko_output "${velko_output}")
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS}, ${velko_output}")
endif()
