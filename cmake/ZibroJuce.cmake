# One static library with JUCE's modules compiled once. JUCE's module targets
# are INTERFACE libraries whose sources would otherwise be compiled into every
# target that links them.
#
# Debian's JUCE ships without its bundled zlib/FLAC/Ogg Vorbis/png/jpeg; the
# system libraries are linked instead.

pkg_check_modules(ZIBRO_SYSCODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg zlib)

add_library(zibro_juce STATIC)

target_link_libraries(zibro_juce
  PRIVATE
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_devices
    juce::juce_audio_utils
    juce::juce_dsp
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra
    juce::juce_osc
  PUBLIC
    juce::juce_recommended_config_flags
    juce::pkgconfig_JUCE_CURL_LINUX_DEPS
    juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    PkgConfig::ZIBRO_SYSCODECS
    Threads::Threads
    ${CMAKE_DL_LIBS})

target_compile_definitions(zibro_juce
  PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# Consumers need the modules' include paths and definitions without linking the
# INTERFACE module targets (which would compile their sources again).
target_include_directories(zibro_juce SYSTEM INTERFACE
  $<TARGET_PROPERTY:zibro_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(zibro_juce INTERFACE
  $<TARGET_PROPERTY:zibro_juce,COMPILE_DEFINITIONS>)

# JUCE's listener lists trip gcc 12's -Wdangling-pointer; JUCE only.
target_compile_options(zibro_juce PRIVATE -w)

# JUCE's GIF decoder indexes two bytes before its buffer on its first block, so
# every use of its built-in dragging-hand cursor (a GIF) trips the bounds check
# of a sanitized build. The fault is JUCE's; the check stays on for our code.
if(ZIBRO_SANITIZE MATCHES "undefined")
  get_target_property(_zibro_graphics_sources juce::juce_graphics INTERFACE_SOURCES)
  foreach(_src IN LISTS _zibro_graphics_sources)
    if(_src MATCHES "juce_graphics/juce_graphics\\.cpp$")
      set_source_files_properties("${_src}" TARGET_DIRECTORY zibro_juce PROPERTIES COMPILE_OPTIONS "-fno-sanitize=bounds")
    endif()
  endforeach()
endif()

# JUCE's OpenGL module, apart: only the main editor renders through it, so the
# rest of the program neither compiles nor links it. Its source needs no
# definition the other modules see (on Linux nothing in them tests for it).
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
get_target_property(_zibro_opengl_sources juce::juce_opengl INTERFACE_SOURCES)
add_library(zibro_juce_opengl STATIC ${_zibro_opengl_sources})
target_link_libraries(zibro_juce_opengl PUBLIC zibro_juce OpenGL::GL OpenGL::GLX)
target_compile_options(zibro_juce_opengl PRIVATE -w)
