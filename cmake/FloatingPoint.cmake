# Floating-point arithmetic exactly as written, on every compiler and instruction set: no product and
# sum are fused into one instruction, and nothing may assume that NaN or infinities do not occur.
option(KVD_FP_CONTRACT_OFF "Compile with -ffp-contract=off (turned off only to show what the tests catch)" ON)
if(KVD_FP_CONTRACT_OFF)
  add_compile_options(-ffp-contract=off)
endif()
add_compile_options(-fno-fast-math)
