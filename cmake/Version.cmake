# The project's version and the commit it was built from, as KvdVersion.h (KVD_VERSION, KVD_COMMIT) for
# the programs that report them: target kvd_version. Run as a script (cmake -P), it writes the header.
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND git -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "unknown")
  else()
    execute_process(COMMAND git -C ${SOURCE_DIR} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(changes)
      string(APPEND commit "-modified")
    endif()
  endif()
  # Rewritten only when it changes, so a build at the same commit recompiles nothing.
  file(CONFIGURE OUTPUT ${OUTPUT} CONTENT
"// The version of orvane_kvd and the commit it was built from; written by cmake/Version.cmake.
#pragma once
#define KVD_VERSION \"${VERSION}\"
#define KVD_COMMIT \"${commit}\"
" @ONLY)
  return()
endif()

set(kvd_version_dir ${CMAKE_BINARY_DIR}/generated/version)
# Runs at every build: the commit may change without anything for CMake to notice.
add_custom_target(kvd_version_header
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${kvd_version_dir}/KvdVersion.h
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_LIST_FILE}
  BYPRODUCTS ${kvd_version_dir}/KvdVersion.h
  VERBATIM)
add_library(kvd_version INTERFACE)
target_include_directories(kvd_version INTERFACE ${kvd_version_dir})
add_dependencies(kvd_version kvd_version_header)
