# Runs Doxygen for the `docs` target (cmake/velko_docs.cmake): a fresh reference in
# ${DOCS}/html, and a failure listing Doxygen's warnings when it has any.
file(REMOVE_RECURSE ${DOCS}/html)
file(REMOVE ${DOCS}/warnings.txt)
execute_process(COMMAND ${DOXYGEN} ${DOCS}/Doxyfile WORKING_DIRECTORY ${DOCS} RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(READ ${DOCS}/warnings.txt warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "" OR NOT EXISTS ${DOCS}/html/index.html)
  file(REMOVE ${DOCS}/html/index.html)  # so that the next build runs it again
  message(FATAL_ERROR "Doxygen (status ${status}) warned about the public headers:\n${warnings}${output}")
endif()
