# A test build links JUCE and most components into each of its hundred
# programs; left as they are, those copies fill a build machine's disk.
# Archives hold only references to their objects, relative relocations are
# packed, and debug sections are compressed (sanitizer reports and gdb read
# them as before).
include(CheckLinkerFlag)

if(CMAKE_AR MATCHES "(^|/)(llvm-)?ar$")
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
endif()

foreach(flag "-Wl,-z,pack-relative-relocs" "-Wl,--compress-debug-sections=zlib")
  string(MAKE_C_IDENTIFIER "ZIBRO_LINKER_HAS${flag}" _zibro_var)
  check_linker_flag(CXX "${flag}" ${_zibro_var})
  if(${_zibro_var})
    string(APPEND CMAKE_EXE_LINKER_FLAGS " ${flag}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${flag}")
    string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${flag}")
  endif()
endforeach()

# Sanitized builds (CI's, the fuzzers') carry twice the code and full debug
# information in every object: the objects keep it compressed too.
if(ZIBRO_SANITIZE)
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag("-gz" ZIBRO_COMPILER_HAS_GZ)
  if(ZIBRO_COMPILER_HAS_GZ)
    string(APPEND CMAKE_C_FLAGS " -gz")
    string(APPEND CMAKE_CXX_FLAGS " -gz")
  endif()
endif()

# Each of those links holds a large program in memory (more with compressed
# output): a few at a time, whatever the compile parallelism.
set(ZIBRO_LINK_JOBS 4 CACHE STRING "Links run at once (Ninja)")
set_property(GLOBAL APPEND PROPERTY JOB_POOLS zibro_link=${ZIBRO_LINK_JOBS})
set(CMAKE_JOB_POOL_LINK zibro_link)
