# Helpers that give every library, test suite and tool of the project the same settings.

set(SOLVANE_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)

# Precompiled JUCE headers, off by default: each is hundreds of megabytes that every compile loads,
# which on a loaded machine costs more than parsing the headers it needs, and compiler caches miss
# on them across work trees. Where they are on, libraries without a window reuse the headers of the
# base modules only, so that a stray include of a GUI class fails to compile there.
option(SOLVANE_PRECOMPILED_HEADERS "Precompile JUCE's headers" OFF)
if(NOT SOLVANE_PRECOMPILED_HEADERS)
    set(CMAKE_DISABLE_PRECOMPILE_HEADERS ON)
endif()

function(_solvane_pch name juceLibrary codeFlags)
    add_library(${name} STATIC "${PROJECT_SOURCE_DIR}/cmake/pch.cpp")
    target_link_libraries(${name} PUBLIC ${juceLibrary} PRIVATE ${codeFlags})
    target_compile_options(${name} PRIVATE ${SOLVANE_WARNINGS})
    target_precompile_headers(${name} PUBLIC ${ARGN})
endfunction()

set(_solvane_base_headers
    <juce_core/juce_core.h>
    <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h>
    <juce_audio_basics/juce_audio_basics.h>)
set(_solvane_gui_headers ${_solvane_base_headers}
    <juce_graphics/juce_graphics.h>
    <juce_gui_basics/juce_gui_basics.h>)
_solvane_pch(solvane_pch_base solvane_juce_base solvane_sanitizers ${_solvane_base_headers})
_solvane_pch(solvane_pch_gui solvane_juce_gui solvane_sanitizers ${_solvane_gui_headers})
if(SOLVANE_BUILD_TESTS)
    find_package(GTest REQUIRED)
    _solvane_pch(solvane_pch_test solvane_juce_gui solvane_test_code ${_solvane_gui_headers}
        <gtest/gtest.h> <gmock/gmock.h>)
    target_link_libraries(solvane_pch_test PUBLIC GTest::gtest GTest::gmock)
endif()

function(solvane_use_precompiled_juce target kind)
    target_precompile_headers(${target} REUSE_FROM solvane_pch_${kind})
endfunction()

# solvane_add_library(<name> [GUI] SOURCES <files...> [PUBLIC_DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A static library of one subsystem (or one floor of it). Headers are included as "folder/File.h"
# relative to source/.
function(solvane_add_library name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/source")
    target_compile_options(${name} PRIVATE ${SOLVANE_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} solvane_sanitizers)
    if(ARG_GUI)
        solvane_use_precompiled_juce(${name} gui)
    else()
        solvane_use_precompiled_juce(${name} base)
    endif()
endfunction()

# solvane_add_test_suite(<name> SOURCES <files...> DEPS <targets...> [LABELS <labels...>])
# One GoogleTest executable; every test case becomes its own CTest test (listed when CTest runs,
# so building never runs test code).
function(solvane_add_test_suite name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # GCC 12 warns falsely inside std::regex and std::function at -O1.
    target_compile_options(${name} PRIVATE ${SOLVANE_WARNINGS} -Wno-maybe-uninitialized)
    target_link_libraries(${name} PRIVATE solvane_test_support ${ARG_DEPS} solvane_test_code)
    solvane_use_precompiled_juce(${name} test)
    set(properties TIMEOUT 300)
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()

# The library graph as the include check reads it (tests/build/include_floors.py): one line per
# target built from source/, "name|links|sources", sources relative to source/. Written once every
# target exists.
function(_solvane_collect_targets directory outVar)
    get_property(found DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        _solvane_collect_targets("${subdirectory}" more)
        list(APPEND found ${more})
    endforeach()
    set(${outVar} ${found} PARENT_SCOPE)
endfunction()

function(solvane_write_floor_manifest)
    set(sourceRoot "${PROJECT_SOURCE_DIR}/source")
    _solvane_collect_targets("${sourceRoot}" targets)
    set(lines "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|INTERFACE_LIBRARY)$")
            continue()
        endif()
        get_target_property(sourceDir ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        set(relativeSources "")
        foreach(source IN LISTS sources)
            if(NOT IS_ABSOLUTE "${source}")
                set(source "${sourceDir}/${source}")
            endif()
            cmake_path(NORMAL_PATH source)
            cmake_path(IS_PREFIX sourceRoot "${source}" NORMALIZE inside)
            if(inside)
                file(RELATIVE_PATH relative "${sourceRoot}" "${source}")
                list(APPEND relativeSources "${relative}")
            endif()
        endforeach()
        if(NOT relativeSources)
            continue()
        endif()
        get_target_property(links ${target} LINK_LIBRARIES)
        set(solvaneLinks "")
        foreach(link IN LISTS links)
            if(link MATCHES "^solvane_")
                list(APPEND solvaneLinks ${link})
            endif()
        endforeach()
        string(APPEND lines "${target}|${solvaneLinks}|${relativeSources}\n")
    endforeach()
    file(WRITE "${CMAKE_BINARY_DIR}/solvane_floors.txt" "${lines}")
endfunction()
