# The sources, relative to the repository's root, that are compiled on their own in a unity build:
# two files defining the same name in an anonymous namespace, or a file reaching into a library's
# internals with declarations other units must not see. Read by cmake/SolvaneTargets.cmake and by
# the fuzz build (tests/fuzz/CMakeLists.txt).
set(SOLVANE_UNITY_ALONE
    # X11 and JUCE's internal X11 declarations, which other units must not see.
    source/app/XEventQueueWatch.cpp
    tests/app/XEventQueueWatchTests.cpp
    # Helpers of the same names in anonymous namespaces as their neighbours'.
    tests/device/instances/DeviceMediaTransferTests.cpp
    bench/views/LibraryPageBench.cpp
    bench/views/PerformPageSlicesBench.cpp
    source/comm/VeltCommSerialPortOutput.cpp
    source/comm/VeltCommSimulator.cpp
    source/engine/dsp/KitDrumVoice.cpp
    source/engine/dsp/KitShaker.cpp
    source/looper/LooperRecord.cpp
    source/engine/SampleSetManagerAutomation.cpp
    source/ui/perform/PerformView.cpp
    source/ui/perform/SliderView.cpp
    tests/comm/VeltCommSerialTests.cpp
    tests/comm/protocol/KiruDeviceSimulatorTests.cpp
    tests/device/KiruModeTests.cpp
    tests/looper/LooperPlaybackTests.cpp
    tests/library/MediaManagerTests.cpp
    tests/ui/perform/PerformViewTests.cpp
    source/ui/library/MetadataEditorDialogContent.cpp
    source/ui/library/MetadataViewerDialogContent.cpp
    tests/device/instances/DirectorySyncTests.cpp
    tests/device/instances/FactoryContentTests.cpp
    tests/device/instances/DirectoryCountersTests.cpp
    tests/engine/SampleKitSoundTests.cpp
    tests/engine/SampleSetManagerTests.cpp
    tests/looper/LooperOverdubTests.cpp
)

set(SOLVANE_REPOSITORY_ROOT "${CMAKE_CURRENT_LIST_DIR}/..")
cmake_path(NORMAL_PATH SOLVANE_REPOSITORY_ROOT)

# Marks the sources of <target> that SOLVANE_UNITY_ALONE lists, in the folder that made the target.
function(_solvane_compile_alone_where_listed target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(sourceDir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        set(path "${source}")
        if(NOT IS_ABSOLUTE "${path}")
            set(path "${sourceDir}/${path}")
        endif()
        cmake_path(NORMAL_PATH path)
        file(RELATIVE_PATH relative "${SOLVANE_REPOSITORY_ROOT}" "${path}")
        if(relative IN_LIST SOLVANE_UNITY_ALONE)
            set_source_files_properties("${source}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()
