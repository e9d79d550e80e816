# Installs the build into a scratch prefix and runs the installed command line from there.
# Arguments: -DBUILD_DIR=... -DPREFIX=... -DVERSION=...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${installed})")
endif()
execute_process(COMMAND "${PREFIX}/bin/tallvex-cli" --version
                RESULT_VARIABLE ran OUTPUT_VARIABLE printed)
file(REMOVE_RECURSE "${PREFIX}")
if(NOT ran EQUAL 0 OR NOT printed MATCHES "tallvex-cli ${VERSION}")
    message(FATAL_ERROR "the installed tallvex-cli did not run: ${ran} ${printed}")
endif()
