# Warning flags shared by every target of the project.
add_library(kvd_warnings INTERFACE)
target_compile_options(kvd_warnings INTERFACE -Wall -Wextra -Wpedantic -Wconversion -Wno-sign-conversion -Wno-missing-field-initializers)
if(KVD_WERROR)
  target_compile_options(kvd_warnings INTERFACE -Werror)
endif()
