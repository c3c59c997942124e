# zibro_add_fixture_vst3(NAME <target> CODE <4 chars> SOURCES ... [SYNTH] [MIDI_IN] [MIDI_OUT] [EDITOR])
# builds a small VST3 plug-in of our own that tests load (in process or in the
# host worker). Each fixture compiles its own copy of JUCE with plug-in
# settings; the bundle lands in <build>/fixtures/vst3/VST3/<PRODUCT>.vst3 and its path
# is exported to tests as the compile definition ZIBRO_FIXTURE_<TARGET>_PATH.
set(ZIBRO_FIXTURE_VST3_DIR "${CMAKE_BINARY_DIR}/fixtures/vst3")

function(zibro_add_fixture_vst3)
  cmake_parse_arguments(ARG "SYNTH;MIDI_IN;MIDI_OUT;EDITOR" "NAME;CODE;PRODUCT" "SOURCES" ${ARGN})
  if(NOT ARG_PRODUCT)
    set(ARG_PRODUCT "${ARG_NAME}")
  endif()
  set(_synth FALSE)
  set(_midi_in FALSE)
  set(_midi_out FALSE)
  set(_editor FALSE)
  if(ARG_SYNTH)
    set(_synth TRUE)
  endif()
  if(ARG_MIDI_IN)
    set(_midi_in TRUE)
  endif()
  if(ARG_MIDI_OUT)
    set(_midi_out TRUE)
  endif()
  if(ARG_EDITOR)
    set(_editor TRUE)
  endif()

  juce_add_plugin(${ARG_NAME}
    VERSION 1.0.0
    COMPANY_NAME "Zibro Fixtures"
    PLUGIN_MANUFACTURER_CODE Zbfx
    PLUGIN_CODE ${ARG_CODE}
    PRODUCT_NAME "${ARG_PRODUCT}"
    FORMATS VST3
    IS_SYNTH ${_synth}
    NEEDS_MIDI_INPUT ${_midi_in}
    NEEDS_MIDI_OUTPUT ${_midi_out}
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_AUTO_MANIFEST FALSE)
  # The VST3 target's folder is derived from this one when the build is generated.
  set_target_properties(${ARG_NAME} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${ZIBRO_FIXTURE_VST3_DIR}"
    ARCHIVE_OUTPUT_DIRECTORY "${ZIBRO_FIXTURE_VST3_DIR}/lib")
  target_sources(${ARG_NAME} PRIVATE ${ARG_SOURCES})
  target_compile_definitions(${ARG_NAME} PUBLIC
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    # MIDI controllers would otherwise appear to hosts as 2048 extra parameters.
    JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
    ZIBRO_FIXTURE_HAS_EDITOR=$<BOOL:${_editor}>
    ZIBRO_FIXTURE_MIDI_IN=$<BOOL:${_midi_in}>
    ZIBRO_FIXTURE_MIDI_OUT=$<BOOL:${_midi_out}>)
  target_link_libraries(${ARG_NAME}
    PRIVATE juce::juce_audio_processors
    PUBLIC juce::juce_recommended_config_flags)
  target_compile_options(${ARG_NAME} PRIVATE -w)
  set_property(GLOBAL APPEND PROPERTY ZIBRO_FIXTURE_VST3_TARGETS ${ARG_NAME})
endfunction()

# zibro_add_fixture_vst3_module(NAME <target> PRODUCT <name> SOURCES ... [DEFINITIONS ...])
# builds a bare VST3 bundle without JUCE (a module that exports the entry
# points itself), for plug-ins that must fail before any plug-in code runs.
function(zibro_add_fixture_vst3_module)
  cmake_parse_arguments(ARG "" "NAME;PRODUCT" "SOURCES;DEFINITIONS" ${ARGN})
  add_library(${ARG_NAME}_VST3 MODULE ${ARG_SOURCES})
  set_target_properties(${ARG_NAME}_VST3 PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${ARG_PRODUCT}"
    LIBRARY_OUTPUT_DIRECTORY "${ZIBRO_FIXTURE_VST3_DIR}/VST3/${ARG_PRODUCT}.vst3/Contents/x86_64-linux")
  target_compile_definitions(${ARG_NAME}_VST3 PRIVATE ${ARG_DEFINITIONS})
  add_custom_target(${ARG_NAME} DEPENDS ${ARG_NAME}_VST3)
  set_target_properties(${ARG_NAME} PROPERTIES JUCE_PRODUCT_NAME "${ARG_PRODUCT}")
endfunction()

# zibro_use_fixture_vst3(<test target> <fixture> ...) makes a test depend on
# fixture bundles and tells it where they are, whichever folder comes first.
function(zibro_use_fixture_vst3 test_target)
  foreach(fixture IN LISTS ARGN)
    add_dependencies(${test_target} ${fixture}_VST3)
    string(TOUPPER "${fixture}" _upper)
    # Read when the build is generated, so a test folder may come before the
    # fixtures' folder.
    target_compile_definitions(${test_target} PRIVATE
      "ZIBRO_FIXTURE_${_upper}_PATH=\"${ZIBRO_FIXTURE_VST3_DIR}/VST3/$<TARGET_PROPERTY:${fixture},JUCE_PRODUCT_NAME>.vst3\"")
  endforeach()
endfunction()
