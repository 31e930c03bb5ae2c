# The API reference: `cmake --build <build> --target docs` runs Doxygen over the public headers
# (those cmake/velko_install.cmake installs) into <build>/docs/html and fails on any Doxygen
# warning; an install after it puts the reference under share/doc/velko/reference (in the
# libvelko-dev package). The headers' comments are plain `//` comments: an input filter
# (cmake/doxygen_comments.awk) hands them to Doxygen as its own. Not part of `all`.
find_program(VELKO_DOXYGEN doxygen)
if(NOT VELKO_DOXYGEN OR NOT VELKO_INSTALL)
  add_custom_target(docs COMMAND ${CMAKE_COMMAND} -E echo "docs: needs Doxygen (Debian: doxygen) and VELKO_INSTALL=ON"
                    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()
find_program(VELKO_AWK NAMES awk mawk gawk REQUIRED)

set(VELKO_DOCS_DIR ${PROJECT_BINARY_DIR}/docs)
list(JOIN VELKO_PUBLIC_HEADERS " \\\n    " VELKO_DOCS_INPUT)
configure_file(${PROJECT_SOURCE_DIR}/docs/Doxyfile.in ${VELKO_DOCS_DIR}/Doxyfile @ONLY)
add_custom_command(
  OUTPUT ${VELKO_DOCS_DIR}/html/index.html
  COMMAND ${CMAKE_COMMAND} -DDOXYGEN=${VELKO_DOXYGEN} -DDOCS=${VELKO_DOCS_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/velko_docs_run.cmake
  DEPENDS ${VELKO_PUBLIC_HEADERS} ${VELKO_DOCS_DIR}/Doxyfile ${PROJECT_SOURCE_DIR}/docs/reference.md
          ${PROJECT_SOURCE_DIR}/docs/DoxygenLayout.xml
          ${PROJECT_SOURCE_DIR}/cmake/doxygen_comments.awk ${PROJECT_SOURCE_DIR}/cmake/velko_docs_run.cmake
  COMMENT "API reference (Doxygen)"
  VERBATIM)
add_custom_target(docs DEPENDS ${VELKO_DOCS_DIR}/html/index.html)
install(DIRECTORY ${VELKO_DOCS_DIR}/html/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velko/reference
        COMPONENT ${VELKO_DEV_COMPONENT} OPTIONAL)
