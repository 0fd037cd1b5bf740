# Sanitizer builds: every target, plug-in and framework stand-in included.
if(KVD_SANITIZE)
  set(KVD_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND KVD_SANITIZER_FLAGS -fsanitize=float-cast-overflow)
  endif()
  add_compile_options(${KVD_SANITIZER_FLAGS})
  add_link_options(${KVD_SANITIZER_FLAGS})
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

# ThreadSanitizer build, for the tool's parallel work; it cannot be combined with AddressSanitizer.
if(KVD_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
