# What every fuzz suite shares: clang's libFuzzer, C++20, the fuzzing flags and the program's
# sources (SOURCE_DIR). Included once by tests/fuzz/CMakeLists.txt, which builds every suite.
include_guard(GLOBAL)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (libFuzzer)")
endif()

set(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../../source")

set(FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g1)
