# zibro_add_fixture_vst3(NAME <target> CODE <4 chars> SOURCES ... [SYNTH] [MIDI_IN] [MIDI_OUT] [EDITOR])
# builds a small VST3 plug-in of our own that tests load (in process or in the
# host worker). The bundle lands in <build>/fixtures/vst3/VST3/<PRODUCT>.vst3 and
# its path is exported to tests as the compile definition ZIBRO_FIXTURE_<TARGET>_PATH.
set(ZIBRO_FIXTURE_VST3_DIR "${CMAKE_BINARY_DIR}/fixtures/vst3")

# JUCE settings every fixture is built with, modules and wrapper alike.
set(ZIBRO_FIXTURE_JUCE_SETTINGS
  JUCE_VST3_CAN_REPLACE_VST2=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  # MIDI controllers would otherwise appear to hosts as 2048 extra parameters.
  JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0)

# zibro_fixture_juce: the JUCE modules the fixtures use, compiled once as a
# VST3 plug-in's shared code. The modules read the format switches below but
# none of a plug-in's own macros (name, codes, MIDI and synth flags), which
# only JUCE's VST3 wrapper reads; each fixture compiles that wrapper itself.
# zibro_juce cannot serve: its symbols are visible (a bundle would export its
# JUCE, and inline statics would be merged between plug-ins in one process)
# and it carries the program's settings (web browser, curl, modal loops).
function(_zibro_add_fixture_juce)
  add_library(zibro_fixture_juce STATIC)
  # In the order a plug-in target of JUCE's own links them.
  target_link_libraries(zibro_fixture_juce PRIVATE
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    juce::juce_audio_processors
    juce::juce_recommended_config_flags)
  target_compile_definitions(zibro_fixture_juce PRIVATE
    ${ZIBRO_FIXTURE_JUCE_SETTINGS}
    JUCE_SHARED_CODE=1
    JUCE_STANDALONE_APPLICATION=JucePlugin_Build_Standalone
    JucePlugin_Build_AAX=0
    JucePlugin_Build_AU=0
    JucePlugin_Build_AUv3=0
    JucePlugin_Build_LV2=0
    JucePlugin_Build_Standalone=0
    JucePlugin_Build_Unity=0
    JucePlugin_Build_VST=0
    JucePlugin_Build_VST3=1
    JucePlugin_Enable_ARA=0)
  set_target_properties(zibro_fixture_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN TRUE)
  # Fixtures need the modules' include paths and definitions without linking
  # the INTERFACE module targets (which would compile their sources again).
  target_include_directories(zibro_fixture_juce INTERFACE
    $<TARGET_PROPERTY:juce_audio_processors,INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(zibro_fixture_juce INTERFACE
    $<TARGET_PROPERTY:juce_audio_processors,INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(zibro_fixture_juce PRIVATE -w)
endfunction()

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
    ${ZIBRO_FIXTURE_JUCE_SETTINGS}
    ZIBRO_FIXTURE_HAS_EDITOR=$<BOOL:${_editor}>
    ZIBRO_FIXTURE_MIDI_IN=$<BOOL:${_midi_in}>
    ZIBRO_FIXTURE_MIDI_OUT=$<BOOL:${_midi_out}>)
  if(NOT TARGET zibro_fixture_juce)
    _zibro_add_fixture_juce()
  endif()
  target_link_libraries(${ARG_NAME}
    PRIVATE zibro_fixture_juce
    PUBLIC juce::juce_recommended_config_flags)
  target_compile_options(${ARG_NAME} PRIVATE -w)
  # JUCE adds every format's wrapper source and its plug-in utilities to each
  # fixture; with only VST3 built and VST2 replacement off all but the VST3
  # wrapper compile to nothing, so they are left out.
  get_target_property(_wrappers juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
  get_target_property(_utils juce_audio_plugin_client_utils INTERFACE_SOURCES)
  set(_unused ${_wrappers} ${_utils})
  list(FILTER _unused EXCLUDE REGEX "/juce_audio_plugin_client_VST3\\.cpp$")
  set_source_files_properties(${_unused} PROPERTIES HEADER_FILE_ONLY TRUE)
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
