# Install time: the folder of the package under the prefix given to cmake --install (KVD_PYTHON_SITE,
# relative to CMAKE_INSTALL_PREFIX), unless the caller set it, and the package's metadata there. The
# interpreter the module is built for names the folder (kvd_site_dir.py): its user site, a site folder of
# its own, or a virtual environment's site-packages, whichever lies under the prefix; for any other prefix
# lib/python3/dist-packages, which then needs PYTHONPATH.
if(NOT DEFINED KVD_PYTHON_SITE)
  execute_process(
    COMMAND "${KVD_PYTHON_INTERPRETER}" -E "${KVD_PYTHON_SITE_SCRIPT}" "${CMAKE_INSTALL_PREFIX}" "$ENV{DESTDIR}"
    OUTPUT_VARIABLE kvd_site RESULT_VARIABLE kvd_site_failed)
  if(NOT kvd_site_failed EQUAL 0)
    message(FATAL_ERROR "${KVD_PYTHON_INTERPRETER} could not name the Python package's folder under ${CMAKE_INSTALL_PREFIX}")
  endif()
  if(NOT kvd_site MATCHES "^([^\n]+)\n(found|fallback)\n$")
    message(FATAL_ERROR "${KVD_PYTHON_SITE_SCRIPT} answered [${kvd_site}]")
  endif()
  set(KVD_PYTHON_SITE "${CMAKE_MATCH_1}")
  set(KVD_PYTHON_SITE_FOUND OFF)
  if(CMAKE_MATCH_2 STREQUAL "found")
    set(KVD_PYTHON_SITE_FOUND ON)
  endif()
else()
  set(KVD_PYTHON_SITE_FOUND ON)
endif()

# The metadata the build wrote for the module's version, and no other version's beside it.
file(GLOB kvd_dist_info LIST_DIRECTORIES true "${KVD_PYTHON_BUILD_DIR}/orvane_kvd-*.dist-info")
list(LENGTH kvd_dist_info kvd_dist_info_count)
if(NOT kvd_dist_info_count EQUAL 1)
  message(FATAL_ERROR "${KVD_PYTHON_BUILD_DIR} holds ${kvd_dist_info_count} orvane_kvd-*.dist-info folders, not one: build first")
endif()
set(kvd_site_path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${KVD_PYTHON_SITE}")
get_filename_component(kvd_dist_info_name "${kvd_dist_info}" NAME)
file(GLOB kvd_stale LIST_DIRECTORIES true "${kvd_site_path}/orvane_kvd-*.dist-info")
foreach(stale IN LISTS kvd_stale)
  get_filename_component(stale_name "${stale}" NAME)
  if(NOT stale_name STREQUAL kvd_dist_info_name)
    message(STATUS "Removing: ${stale}")
    file(REMOVE_RECURSE "${stale}")
  endif()
endforeach()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KVD_PYTHON_SITE}" TYPE DIRECTORY FILES "${kvd_dist_info}")
