# JUCE is compiled once per build into two static libraries made from the module sources, so that
# every subsystem library, test and tool links the same objects:
#   solvane_juce_base  everything without a window: core, events, trees, audio, MIDI, images, crypto, dsp
#   solvane_juce_gui   components, extra components and OpenGL
# Codecs and image libraries come from the system (Debian's JUCE carries no copies of them).

set(SOLVANE_JUCE_BASE_MODULES
    juce_core juce_events juce_data_structures juce_cryptography juce_graphics
    juce_audio_basics juce_audio_devices juce_audio_formats juce_dsp)
set(SOLVANE_JUCE_GUI_MODULES
    juce_gui_basics juce_gui_extra juce_opengl juce_analytics)

find_package(Threads REQUIRED)

pkg_check_modules(SOLVANE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib libcurl freetype2 alsa)

add_library(solvane_juce_config INTERFACE)
target_include_directories(solvane_juce_config SYSTEM INTERFACE "${JUCE_MODULES_DIR}")
target_compile_definitions(solvane_juce_config INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_ALSA=1
    JUCE_JACK=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
    $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
# No module or source asks whether juce_analytics is there: it gets no availability flag, so that
# adding it left every other compile line (and the compiler cache) as it was.
set(_solvane_flagged_modules ${SOLVANE_JUCE_BASE_MODULES} ${SOLVANE_JUCE_GUI_MODULES})
list(REMOVE_ITEM _solvane_flagged_modules juce_analytics)
foreach(module IN LISTS _solvane_flagged_modules)
    target_compile_definitions(solvane_juce_config INTERFACE JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()

function(_solvane_juce_library name)
    add_library(${name} STATIC)
    foreach(module IN LISTS ARGN)
        target_sources(${name} PRIVATE "${JUCE_MODULES_DIR}/${module}/${module}.cpp")
    endforeach()
    target_link_libraries(${name} PUBLIC solvane_juce_config)
    # Not ours to warn about; in a debug build still optimised a little, with line tables only.
    target_compile_options(${name} PRIVATE ${SOLVANE_JUCE_COMPILE_FLAGS} $<$<CONFIG:Debug>:-O1 -g1>)
endfunction()

_solvane_juce_library(solvane_juce_base ${SOLVANE_JUCE_BASE_MODULES})
target_link_libraries(solvane_juce_base PUBLIC PkgConfig::SOLVANE_SYSTEM_LIBS Threads::Threads ${CMAKE_DL_LIBS} rt)

pkg_check_modules(SOLVANE_GUI_LIBS REQUIRED IMPORTED_TARGET x11 xext xinerama xrandr xcursor gl)
_solvane_juce_library(solvane_juce_gui ${SOLVANE_JUCE_GUI_MODULES})
target_link_libraries(solvane_juce_gui PUBLIC solvane_juce_base PkgConfig::SOLVANE_GUI_LIBS)

# The audio device selector of the hardware settings; only the settings dialogs link it. Like
# juce_analytics, no availability flag, so every other compile line stays as it was.
_solvane_juce_library(solvane_juce_audio_utils juce_audio_processors juce_audio_utils)
target_link_libraries(solvane_juce_audio_utils PUBLIC solvane_juce_gui)
