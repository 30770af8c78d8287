#pragma once

#include <cstdint>

/** The cymbals' source: 1,280 signed 8-bit samples of a metallic noise (-127..127, mean 0.5),
    written by make_cymbal_table.py beside it. Readers wrap their indices into the table. */
constexpr int cymbalTableSize = 1280;
extern const int8_t cymbalTable[cymbalTableSize];
