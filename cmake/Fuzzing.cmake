# Coverage-guided fuzzing of the readers of outside input. It needs clang:
# configure a separate tree with CMAKE_CXX_COMPILER=clang++ (scripts/fuzz.sh
# does). Every object of the core is instrumented for libFuzzer and built with
# AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz targets alone link
# the libFuzzer driver.
option(VELMORA_FUZZ "Build the libFuzzer targets under fuzz/ (clang only)" OFF)
if(VELMORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELMORA_FUZZ needs clang (for example -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  if(VELMORA_BUILD_SHELL)
    message(FATAL_ERROR "VELMORA_FUZZ builds the core only: add -DVELMORA_BUILD_SHELL=OFF")
  endif()
  # Optimised enough to run fast, with the standard library's own bounds
  # checks so that an index past a string's end stops at once.
  add_compile_options(-O1 -g -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS
                      -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
