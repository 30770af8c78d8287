/*
 * Checks how a parameter id of the form "slot.index" and a float value become one byte in that
 * slot's patch and one dirty bit. Each case starts from fresh, zeroed slots, so a byte or bit set
 * by an earlier case cannot hide a failure.
 */
#include "engine/dsp/PatchParameterWriteBack.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <tuple>

namespace
{
    // The slots point into this object's own memory and dirty flags, so they are usable only while
    // it lives.
    struct Slots
    {
        std::array<std::array<uint8_t, 903>, 5> memory {};
        std::atomic<uint16_t> dirty { 0 };
        EnginePatchSlots slots;

        Slots()
        {
            for (int s = 0; s < 5; ++s)
                slots.bytes[s] = memory[size_t (s)].data();
            slots.dirtyFlags = &dirty;
        }
    };

    TEST (PatchParameterWriteBack, ParameterIds)
    {
        const std::tuple<int, int, const char*> cases[] { { 0, 77, "0.77" }, { 3, 813, "3.813" }, { 4, 45, "4.45" }, { 3, 838, "3.838" } };

        for (auto [slot, index, id] : cases)
            EXPECT_EQ (parameterIdFor (slot, index), id);
    }

    TEST (PatchParameterWriteBack, WritesTheByteAndSetsTheSlotsDirtyBit)
    {
        // Fractions are cut towards zero (200.9 gives 200, -0.7 gives 0), and negative values are
        // stored in two's complement: -127 becomes 0x81.
        const struct { int slot, index; float value; uint8_t byte; } cases[] = {
            { 0, 77, 200.9f, 200 }, { 3, 838, 24.0f, 24 }, { 4, 45, 149.0f, 149 },
            { 1, 3, -127.0f, 0x81 }, { 2, 127, -0.7f, 0 }, { 3, 902, 1.0f, 1 },
        };

        for (const auto& c : cases)
        {
            Slots s;
            EXPECT_TRUE (writeParameterToPatch (s.slots, parameterIdFor (c.slot, c.index), c.value));
            EXPECT_EQ (s.memory[size_t (c.slot)][size_t (c.index)], c.byte);
            // Compares the whole mask, so a bit set for another slot fails too; slot 3 gives 8.
            EXPECT_EQ (s.dirty.load(), 1u << c.slot);
        }
    }

    TEST (PatchParameterWriteBack, IgnoresIdsAndValuesItCannotServe)
    {
        // Index 903 is one past the patch's last byte. 256 and -129 lie just outside what an
        // unsigned or signed byte can hold.
        const struct { const char* id; float value; } cases[] = {
            { "5.1", 1.0f }, { "0.128", 1.0f }, { "4.52", 1.0f }, { "3.903", 1.0f }, { "0.", 1.0f },
            { "0.-1", 1.0f }, { "0.1x", 1.0f }, { "01.1", 1.0f }, { "0.01", 1.0f }, { "", 1.0f }, { "a.1", 1.0f },
            { "0.1", std::numeric_limits<float>::quiet_NaN() }, { "0.1", std::numeric_limits<float>::infinity() },
            { "0.1", 256.0f }, { "0.1", -129.0f }, { "0.1", 1.0e12f },
        };

        for (const auto& c : cases)
        {
            Slots s;
            EXPECT_FALSE (writeParameterToPatch (s.slots, c.id, c.value)) << c.id << " " << c.value;
            EXPECT_EQ (s.dirty.load(), 0u) << c.id;
        }

        Slots s;
        s.slots.bytes[2] = nullptr;
        EXPECT_FALSE (writeParameterToPatch (s.slots, "2.5", 1.0f));
    }
}
