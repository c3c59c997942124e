# A fuzzing build instruments everything we compile for libFuzzer's coverage
# (JUCE and every component library, not only the fuzzer's own file), so the
# fuzzers see the code they test; it runs under AddressSanitizer and
# UndefinedBehaviorSanitizer (any finding of either ends the run) unless
# other sanitizers are named.
if(ZIBRO_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  if(NOT ZIBRO_SANITIZE)
    set(ZIBRO_SANITIZE "address,undefined")
  endif()
  string(APPEND CMAKE_C_FLAGS " -fsanitize=fuzzer-no-link")
  string(APPEND CMAKE_CXX_FLAGS " -fsanitize=fuzzer-no-link")
endif()

# Sanitizers apply to everything we compile, JUCE included, so that
# interceptors and instrumented code agree.
if(ZIBRO_SANITIZE)
  string(REPLACE "," ";" _zibro_sanitizers "${ZIBRO_SANITIZE}")
  set(_zibro_flags "-fno-omit-frame-pointer")
  foreach(s IN LISTS _zibro_sanitizers)
    string(APPEND _zibro_flags " -fsanitize=${s}")
  endforeach()
  if("undefined" IN_LIST _zibro_sanitizers)
    string(APPEND _zibro_flags " -fno-sanitize-recover=undefined")
  endif()
  string(APPEND CMAKE_C_FLAGS " ${_zibro_flags}")
  string(APPEND CMAKE_CXX_FLAGS " ${_zibro_flags}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${_zibro_flags}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${_zibro_flags}")
  add_compile_definitions(ZIBRO_SANITIZED=1)
endif()
