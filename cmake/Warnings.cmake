# Warning flags shared by every target of the project.
add_library(kvd_warnings INTERFACE)
target_compile_options(kvd_warnings INTERFACE -Wall -Wextra -Wpedantic -Wconversion -Wno-sign-conversion -Wno-missing-field-initializers)
if(KVD_WERROR)
  target_compile_options(kvd_warnings INTERFACE -Werror)
endif()
# g++ 12 reports string concatenations of the standard library as overlapping copies at -O3 (a known
# false positive of -Wrestrict); nothing in this project copies overlapping memory by hand.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kvd_warnings INTERFACE -Wno-restrict)
endif()
