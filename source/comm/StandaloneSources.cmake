# The link sources that use nothing but the standard library: the frame parser, the packet builder
# and the System Exclusive packing (the CRC is header-only). The link library builds them with the
# rest; the fuzz build (tests/fuzz/comm) compiles exactly these on their own, without JUCE.
set(SOLVANE_COMM_STANDALONE_SOURCES
    VeltCommPacket.cpp
    VeltCommParser.cpp
    VeltCommSysEx.cpp)
list(TRANSFORM SOLVANE_COMM_STANDALONE_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
