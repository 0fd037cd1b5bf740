# Install time, after the package: where the interpreter does not look by itself, say so.
if(NOT KVD_PYTHON_SITE_FOUND)
  message(NOTICE "orvane_kvd: ${KVD_PYTHON_INTERPRETER} does not look in ${CMAKE_INSTALL_PREFIX}/${KVD_PYTHON_SITE} by itself; "
                 "set PYTHONPATH=${CMAKE_INSTALL_PREFIX}/${KVD_PYTHON_SITE} to import orvane_kvd from there")
endif()
