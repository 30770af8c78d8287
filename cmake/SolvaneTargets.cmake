# Helpers that give every library, test suite and tool of the project the same settings.

set(SOLVANE_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)

# Precompiled JUCE headers, off by default: compiler caches cannot keep the compiles that use them,
# and each is hundreds of megabytes that every compile loads. From nothing they take a sixth off the
# build's processor time, so scripts/test.sh turns them on where the compiler cache has nothing to
# give. Where they are on, libraries without a window reuse the headers of the base modules only,
# so that a stray include of a GUI class fails to compile there.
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

# Unity builds: a target's sources are compiled eight to a translation unit, so that JUCE's and
# GoogleTest's headers are parsed once per eight files rather than once per file (most of the build's
# processor time). Files that cannot share a unit with others are listed in SolvaneUnityAlone.cmake
# and compiled on their own. Targets made before this file is included (JUCE's own
# modules) are not affected.
option(SOLVANE_UNITY_BUILD "Compile each target's sources several to a translation unit" ON)
set(CMAKE_UNITY_BUILD ${SOLVANE_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
include("${CMAKE_CURRENT_LIST_DIR}/SolvaneUnityAlone.cmake")
if(SOLVANE_UNITY_BUILD)
    # A source file included into a unit reads to GCC as a header whose types use an anonymous
    # namespace, which it warns about in every test fixture.
    list(APPEND SOLVANE_WARNINGS -Wno-subobject-linkage)
endif()

# The test build (Debug with the test suites, as scripts/test.sh and CI make it) fails on a warning
# in the project's code, so that a new one cannot slip in; JUCE's and GoogleTest's headers are
# system headers, whose warnings do not show. Other builds keep warnings as warnings: an optimised
# build's analyses find others, which should not stop a benchmark or a walkthrough.
if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND SOLVANE_BUILD_TESTS)
    set(_solvane_warnings_as_errors ON)
else()
    set(_solvane_warnings_as_errors OFF)
endif()
option(SOLVANE_WARNINGS_AS_ERRORS "Fail the build on a warning in the project's code" ${_solvane_warnings_as_errors})
if(SOLVANE_WARNINGS_AS_ERRORS)
    list(APPEND SOLVANE_WARNINGS -Werror)
endif()


# solvane_add_library(<name> [GUI | NO_JUCE] SOURCES <files...> [PUBLIC_DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# A static library of one subsystem (or one floor of it). Headers are included as "folder/File.h"
# relative to source/. NO_JUCE: plain C++, without JUCE's precompiled headers, so that a JUCE
# include there fails to compile (its links must not bring JUCE either).
function(solvane_add_library name)
    cmake_parse_arguments(ARG "GUI;NO_JUCE" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    _solvane_compile_alone_where_listed(${name})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/source")
    target_compile_options(${name} PRIVATE ${SOLVANE_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} solvane_sanitizers)
    if(ARG_GUI)
        solvane_use_precompiled_juce(${name} gui)
    elseif(NOT ARG_NO_JUCE)
        solvane_use_precompiled_juce(${name} base)
    endif()
endfunction()

# solvane_add_test_suite(<name> [NO_JUCE] SOURCES <files...> DEPS <targets...> [LABELS <labels...>]
#                        [COST <seconds>])
# One GoogleTest executable, run by CTest in two ways: as shards (label "shard"), each one process
# running every Nth case, which is how scripts/test.sh runs the whole suite (a process per case cost
# more in start-up under the sanitizers than most cases take); and every test case as its own CTest
# test (label "case", listed when CTest runs, so building never runs test code), for running cases
# by name. NO_JUCE: GoogleTest's own main instead of the test support (which is JUCE), and no JUCE
# headers, for suites of libraries built NO_JUCE. COST: about how many seconds a shard takes, for
# a suite of long ones, so that CTest starts them first even in a fresh build (which has no times
# of its own yet) rather than leave one running alone at the end.
set(SOLVANE_TEST_CASES_PER_SHARD 12)

function(solvane_add_test_suite name)
    cmake_parse_arguments(ARG "NO_JUCE" "COST" "SOURCES;DEPS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    _solvane_compile_alone_where_listed(${name})
    # GCC 12 warns falsely inside std::regex and std::function at -O1.
    target_compile_options(${name} PRIVATE ${SOLVANE_WARNINGS} -Wno-maybe-uninitialized)
    if(ARG_NO_JUCE)
        target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
        target_compile_definitions(${name} PRIVATE SOLVANE_PYTHON="${SOLVANE_PYTHON}" SOLVANE_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests")
        target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_DEPS} solvane_test_code)
    else()
        target_link_libraries(${name} PRIVATE solvane_test_support ${ARG_DEPS} solvane_test_code)
        solvane_use_precompiled_juce(${name} test)
    endif()
    set_property(TARGET ${name} PROPERTY SOLVANE_TEST_LABELS "${ARG_LABELS}")
    set_property(TARGET ${name} PROPERTY SOLVANE_TEST_COST "${ARG_COST}")
    solvane_add_test_variant(${name} "")
endfunction()

# solvane_add_test_variant(<suite> <prefix> [FILTER <gtest filter>] [ENVIRONMENT <var=value...>])
# The suite's cases run once more, as shards and as single cases named "<prefix><case>", with a
# GoogleTest filter and an environment of their own (the engine's forced scalar forms, say).
# Each shard writes its GoogleTest report to test-reports/<shard>.xml in the build folder, from
# which tests/build/shard_report.py lists the skipped cases and the kernel forms run.
function(solvane_add_test_variant name prefix)
    cmake_parse_arguments(ARG "" "FILTER" "ENVIRONMENT" ${ARGN})
    get_target_property(labels ${name} SOLVANE_TEST_LABELS)
    if(NOT labels)
        set(labels "")
    endif()
    get_target_property(sources ${name} SOURCES)
    get_target_property(sourceDir ${name} SOURCE_DIR)

    # Shards counted from the TEST macros of the suite's sources: a parameterised case counts once,
    # so its shard runs longer, which a filtered variant offsets.
    set(cases 0)
    foreach(source IN LISTS sources)
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${sourceDir}/${source}")
        endif()
        if(source MATCHES "\\.cpp$" AND EXISTS "${source}")
            file(STRINGS "${source}" macros REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)[ \t]*\\(")
            list(LENGTH macros count)
            math(EXPR cases "${cases} + ${count}")
        endif()
    endforeach()
    math(EXPR shards "(${cases} + ${SOLVANE_TEST_CASES_PER_SHARD} - 1) / ${SOLVANE_TEST_CASES_PER_SHARD}")
    if(shards LESS 1)
        set(shards 1)
    endif()
    get_target_property(cost ${name} SOLVANE_TEST_COST)
    if(NOT cost)
        set(cost 0)
    endif()
    set(filterArgument "")
    if(ARG_FILTER)
        set(filterArgument "--gtest_filter=${ARG_FILTER}")
    endif()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
        set(shardName "${prefix}${name}.shard${index}")
        add_test(NAME ${shardName} COMMAND ${name} ${filterArgument})
        set_tests_properties(${shardName} PROPERTIES
            TIMEOUT 900
            COST ${cost}
            LABELS "shard;${labels}"
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-reports/${shardName}.xml;${ARG_ENVIRONMENT}")
    endforeach()

    set(discoverArguments "")
    if(prefix)
        list(APPEND discoverArguments TEST_PREFIX "${prefix}")
    endif()
    if(ARG_FILTER)
        list(APPEND discoverArguments TEST_FILTER "${ARG_FILTER}")
    endif()
    set(properties TIMEOUT 300 LABELS "case;${labels}")
    if(ARG_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        ${discoverArguments}
        PROPERTIES ${properties})
endfunction()

# The library graph as the include check and docs/floors.md read it (tests/build/include_floors.py,
# tests/build/floors_doc.py): one line per target built from source/,
# "name|folder|public links|private links|sources", folder and sources relative to source/, the
# links every library the target names (outside source/ too) but the build's flag targets. Written
# once every target exists.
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
        file(RELATIVE_PATH folder "${sourceRoot}" "${sourceDir}")
        # A static library passes its public links on plainly, its private ones as $<LINK_ONLY:...>.
        get_target_property(links ${target} LINK_LIBRARIES)
        get_target_property(passedOn ${target} INTERFACE_LINK_LIBRARIES)
        if(NOT links)
            set(links "")
        endif()
        set(publicLinks "")
        set(privateLinks "")
        foreach(link IN LISTS links)
            if(link MATCHES "^solvane_(sanitizers|test_code)$")
                continue()
            endif()
            if(passedOn AND link IN_LIST passedOn)
                list(APPEND publicLinks ${link})
            else()
                list(APPEND privateLinks ${link})
            endif()
        endforeach()
        string(APPEND lines "${target}|${folder}|${publicLinks}|${privateLinks}|${relativeSources}\n")
    endforeach()
    file(WRITE "${CMAKE_BINARY_DIR}/solvane_floors.txt" "${lines}")
endfunction()
