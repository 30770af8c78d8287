# The engine's signal processing library (source/engine/dsp, plain C++ without JUCE) built from its
# own CMakeLists.txt with the fuzzing flags, once for every suite that links it.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/FuzzClang.cmake")

# What the library's CMakeLists.txt calls, for this build: a static library instrumented like the
# fuzzers, with source/ as its include root. Only NO_JUCE libraries build here.
function(solvane_add_library name)
    cmake_parse_arguments(ARG "NO_JUCE" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    if(NOT ARG_NO_JUCE OR ARG_PUBLIC_DEPS OR ARG_PRIVATE_DEPS)
        message(FATAL_ERROR "${name}: the fuzz build makes libraries without JUCE or other links only")
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${SOURCE_DIR}")
    target_compile_options(${name} PRIVATE ${FUZZ_FLAGS} -Wall -Wextra)
endfunction()

add_subdirectory("${SOURCE_DIR}/engine/dsp" "${CMAKE_BINARY_DIR}/engine_dsp")
