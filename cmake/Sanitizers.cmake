# Sanitizers for the project's own code. JUCE's sources are left uninstrumented under ASan and
# UBSan (they cost three times the compile time there and are not ours to fix; ASan's allocator
# still guards every heap block); ThreadSanitizer needs every frame instrumented, JUCE's included.
set(SOLVANE_SANITIZER_FLAGS "")
if(SOLVANE_SANITIZE)
    if(SOLVANE_SANITIZE STREQUAL "thread")
        set(SOLVANE_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
    else()
        set(SOLVANE_SANITIZER_FLAGS -fsanitize=${SOLVANE_SANITIZE} -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    endif()
    add_link_options(${SOLVANE_SANITIZER_FLAGS})
endif()

# Applied to every target of the project's own code (libraries, tests, tools, the program).
add_library(solvane_sanitizers INTERFACE)
target_compile_options(solvane_sanitizers INTERFACE ${SOLVANE_SANITIZER_FLAGS})

# Test code itself: the code under test lives in the libraries, instrumented in full; the tests'
# own sources are built unoptimised with AddressSanitizer only, which halves their compile time.
add_library(solvane_test_code INTERFACE)
if(SOLVANE_SANITIZE STREQUAL "thread")
    target_compile_options(solvane_test_code INTERFACE ${SOLVANE_SANITIZER_FLAGS})
elseif(SOLVANE_SANITIZE MATCHES "address")
    target_compile_options(solvane_test_code INTERFACE -fsanitize=address -fno-omit-frame-pointer)
endif()
target_compile_options(solvane_test_code INTERFACE $<$<CONFIG:Debug>:-O0>)

# JUCE's module sources.
set(SOLVANE_JUCE_COMPILE_FLAGS -w)
if(SOLVANE_SANITIZE STREQUAL "thread")
    list(APPEND SOLVANE_JUCE_COMPILE_FLAGS ${SOLVANE_SANITIZER_FLAGS})
endif()
