# Helpers shared by component, test, benchmark and fuzzer folders.

# Interface target every component links: source-root includes and warnings.
add_library(zibro_base INTERFACE)
target_include_directories(zibro_base INTERFACE "${PROJECT_SOURCE_DIR}/plugin/Source")
target_compile_options(zibro_base INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers>)

# The test build (gcc) turns every warning in our own files into an error;
# JUCE's headers come in as system headers (zibro_juce), so theirs do not
# count. Other compilers and the programs' own build keep warnings as warnings.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND ZIBRO_BUILD_TESTS)
  set(_zibro_werror_default ON)
else()
  set(_zibro_werror_default OFF)
endif()
option(ZIBRO_WERROR "Treat warnings in the project's own files as errors" ${_zibro_werror_default})
if(ZIBRO_WERROR)
  target_compile_options(zibro_base INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # gcc 12 reports JUCE's listener list (an iterator's address kept in the
    # list while a call runs) at the line in JUCE's header even though that
    # header is a system one, whenever the call is inlined into our code.
    target_compile_options(zibro_base INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-dangling-pointer>)
    # Sanitizer instrumentation changes gcc's flow analysis, whose warnings
    # then fire on code the plain build finds sound: there they stay warnings
    # (the plain test build holds them to -Werror).
    if(ZIBRO_SANITIZE)
      target_compile_options(zibro_base INTERFACE $<$<COMPILE_LANGUAGE:CXX>:
        -Wno-error=maybe-uninitialized -Wno-error=uninitialized -Wno-error=array-bounds
        -Wno-error=stringop-overflow -Wno-error=stringop-overread -Wno-error=restrict
        -Wno-error=null-dereference -Wno-error=nonnull -Wno-error=free-nonheap-object
        -Wno-error=use-after-free>)
    endif()
    # The note store's shared blocks release with a fence, which the thread
    # sanitizer cannot model; only the registry's tests run under it, and
    # they share no such block between threads.
    if(ZIBRO_SANITIZE MATCHES "thread")
      target_compile_options(zibro_base INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-tsan>)
    endif()
  endif()
endif()
target_link_libraries(zibro_base INTERFACE Threads::Threads)

# zibro_add_component(NAME <name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# creates the static library zibro_<name>.
function(zibro_add_component)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A header-only component (or one whose sources are still to come).
    set(_empty "${CMAKE_CURRENT_BINARY_DIR}/zibro_${ARG_NAME}_empty.cpp")
    file(WRITE "${_empty}" "// no sources yet\n")
    set(ARG_SOURCES "${_empty}")
  endif()
  add_library(zibro_${ARG_NAME} STATIC ${ARG_SOURCES})
  target_link_libraries(zibro_${ARG_NAME} PUBLIC zibro_base ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# zibro_add_test(NAME <name> SOURCES ... [LIBS ...])
# creates the test binary test_<name> and registers its cases with CTest.
function(zibro_add_test)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(test_${ARG_NAME} ${ARG_SOURCES} $<TARGET_OBJECTS:zibro_testsupport_alloc_hooks>)
  target_link_libraries(test_${ARG_NAME} PRIVATE zibro_testsupport zibro_base ${ARG_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(test_${ARG_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_NAME}" ENVIRONMENT "ZIBRO_TESTING=1")
endfunction()

# zibro_add_bench(NAME <name> SOURCES ... [LIBS ...])
function(zibro_add_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(bench_${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(bench_${ARG_NAME} PRIVATE zibro_base ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(bench_${ARG_NAME} PRIVATE "${PROJECT_SOURCE_DIR}/bench")
endfunction()

# zibro_add_fuzzer(NAME <name> SOURCES ... [LIBS ...]): with ZIBRO_BUILD_FUZZERS=ON
# and clang, the libFuzzer target fuzz_<name>; the libraries it links carry the
# coverage instrumentation too (ZibroSanitizers.cmake), and scripts/fuzz.sh runs
# it from its seed corpus (fuzz/corpus/<name>/ beside the fuzzer's source).
# In every other test build the same source is the test fuzz_replay.<name>:
# each input of that corpus (seeds and the regression inputs of past findings)
# replayed once through the fuzzer's checks. Both run in a temporary home.
function(zibro_add_fuzzer)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  set(_home "${PROJECT_SOURCE_DIR}/tests/support/ProcessTempHome.cpp")
  if(ZIBRO_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(fuzz_${ARG_NAME} ${ARG_SOURCES} "${_home}")
    # The sanitizers come with every other flag of the build (ZibroSanitizers.cmake).
    target_compile_options(fuzz_${ARG_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${ARG_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${ARG_NAME} PRIVATE zibro_base ${ARG_LIBS})
  elseif(ZIBRO_BUILD_TESTS)
    add_executable(fuzzreplay_${ARG_NAME} ${ARG_SOURCES} "${_home}" "${PROJECT_SOURCE_DIR}/tests/support/FuzzReplayMain.cpp")
    target_link_libraries(fuzzreplay_${ARG_NAME} PRIVATE zibro_base ${ARG_LIBS})
    add_test(NAME fuzz_replay.${ARG_NAME}
             COMMAND fuzzreplay_${ARG_NAME} "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${ARG_NAME}")
    set_tests_properties(fuzz_replay.${ARG_NAME} PROPERTIES LABELS "fuzz_replay" ENVIRONMENT "ZIBRO_TESTING=1")
  endif()
endfunction()
