# The project's version and the commit it is built from, in one generated header (kvd/Version.h) that
# the kvd tool and the Python module both show. The header is rewritten at every build, but only when
# its text changes, so a new commit recompiles just what includes it.
set(KVD_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
add_custom_target(kvd_version_header
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DOUT=${KVD_GENERATED_DIR}/kvd/Version.h -P ${PROJECT_SOURCE_DIR}/cmake/WriteVersion.cmake
  BYPRODUCTS ${KVD_GENERATED_DIR}/kvd/Version.h
  COMMENT "Version header"
  VERBATIM)
add_library(kvd_version INTERFACE)
target_include_directories(kvd_version INTERFACE ${KVD_GENERATED_DIR})
add_dependencies(kvd_version kvd_version_header)
