# What the fuzz suites that use JUCE share: FuzzClang.cmake, and JUCE's core, events and tree
# modules built once, uninstrumented, as fuzz_juce. Included once by
# tests/fuzz/CMakeLists.txt, which builds every suite.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/FuzzClang.cmake")

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

# JUCE itself is not instrumented for coverage or sanitizers: the decoders are what is fuzzed.
add_library(fuzz_juce STATIC
    "${JUCE_MODULES_DIR}/juce_core/juce_core.cpp"
    "${JUCE_MODULES_DIR}/juce_events/juce_events.cpp"
    "${JUCE_MODULES_DIR}/juce_data_structures/juce_data_structures.cpp")
target_include_directories(fuzz_juce SYSTEM PUBLIC "${JUCE_MODULES_DIR}")
target_compile_definitions(fuzz_juce PUBLIC
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_MODULE_AVAILABLE_juce_core=1
    JUCE_MODULE_AVAILABLE_juce_events=1
    JUCE_MODULE_AVAILABLE_juce_data_structures=1
    NDEBUG=1)
target_compile_options(fuzz_juce PRIVATE -w -O1 -g1)
target_link_libraries(fuzz_juce PUBLIC ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS} rt)

# fuzz_add_juce_modules(<name> MODULES <modules...> [DEFINITIONS <defs...>] [LINK <targets...>])
# More of JUCE's modules, uninstrumented like fuzz_juce, for a suite whose sources need them.
function(fuzz_add_juce_modules name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS;LINK" ${ARGN})
    add_library(${name} STATIC)
    foreach(module IN LISTS ARG_MODULES)
        target_sources(${name} PRIVATE "${JUCE_MODULES_DIR}/${module}/${module}.cpp")
        target_compile_definitions(${name} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    target_compile_definitions(${name} PUBLIC ${ARG_DEFINITIONS})
    target_compile_options(${name} PRIVATE -w -O1 -g1)
    target_link_libraries(${name} PUBLIC fuzz_juce ${ARG_LINK})
endfunction()

# fuzz_shared_sources(<name> <sources...>)
# Program sources that several targets compile alike (the fuzzing flags and fuzz_juce), compiled
# once as an object library that each of those targets links.
function(fuzz_shared_sources name)
    add_library(${name} OBJECT ${ARGN})
    target_include_directories(${name} PUBLIC "${SOURCE_DIR}")
    target_compile_options(${name} PRIVATE ${FUZZ_FLAGS} -Wall -Wextra)
    target_link_libraries(${name} PUBLIC fuzz_juce)
endfunction()

fuzz_shared_sources(fuzz_file_replacement "${SOURCE_DIR}/shell/FileReplacement.cpp")
fuzz_shared_sources(fuzz_shell_readers
    "${SOURCE_DIR}/shell/SafeXmlReader.cpp"
    "${SOURCE_DIR}/shell/RegularFileReader.cpp"
    "${SOURCE_DIR}/shell/VeltLogger.cpp")
fuzz_shared_sources(fuzz_file_request "${SOURCE_DIR}/device/KiruFileRequest.cpp")
