#pragma once

#include "shell/ByteOrder.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>

/**
    The reply parser's table: for every GET reply the command layer decodes, its group and
    parameter ids, how its data reads and where the value goes; the cursor every decoder reads a
    reply or block through, which never reads past the data it was given; and a reply's data as
    the command layer's decoders read it (one decoder per target: KiruComm::replyDecoders).
*/
namespace Kiru_ParseFuncs
{
    /** How a row's data reads. */
    enum class Value
    {
        byte,           // data byte 0
        flag,           // data byte 0 != 0
        signedByte,     // data byte 0 as a two's-complement number
        uint16BE,
        uint32LE,
        crcList,        // four uint32 LE, in device part order
        text,           // up to the first zero byte; stored only when it is valid UTF-8
        tuning,         // every data byte as a decimal number, joined with ", "
    };

    /** Where a row's value goes. */
    enum class Target
    {
        activeMode, reloadSynthPart, seekerVersion, modifierVersion, autoPowerDown, usbMode,
        mixer, ampVolume, tuning, speakerEnable, midiMode, pitchBendRange, battery, rootNote, scale,
        looperCrcs, songName, presetCrcs, presetName, vibration, metronomeMode,
        presetDirCounter, songDirCounter, samplePoolDirCounter,
        transportState, quantize, tempo, anyEvents, fileCrc
    };

    struct ReplyRow
    {
        std::uint8_t group;
        std::uint16_t firstId, lastId;     // the row answers every id from first to last
        Value value;
        Target target;
    };

    /** The row of (group, id); none when the parser does not decode it. */
    const ReplyRow* findRow (std::uint8_t group, std::uint16_t id);

    /** The bytes a value needs (0: any number). */
    std::size_t widthOf (Value value);

    /** The data of one GET reply as its decoder reads it: the bytes from the first data byte on,
        as many as the reply's row reads (its width; for a row of any length, all the reply
        holds). */
    struct Reply
    {
        std::uint8_t group;
        std::uint16_t id;
        const std::uint8_t* data;
        std::size_t size;

        /** The first data byte; 0 for a row of any length, which has none of its own. */
        std::uint8_t byte;

        bool flag() const noexcept                              { return byte != 0; }
        std::uint16_t u16() const noexcept                      { return ByteOrder::readBigEndian16 (data); }
        std::uint32_t u32 (std::size_t at = 0) const noexcept   { return ByteOrder::readLittleEndian32 (data + at); }

        /** Up to the first zero byte, trimmed; none when it is no valid UTF-8. */
        std::optional<juce::String> text() const;

        /** Every byte as a decimal number, joined with ", ". */
        juce::String numbers() const;
    };

    /** A read position over bytes that ends at their end: a read of more than is left gives
        nothing and moves nowhere. */
    class ReplyCursor
    {
    public:
        ReplyCursor (const std::uint8_t* bytes, std::size_t numBytes) noexcept : data (bytes), length (numBytes) {}

        std::size_t remaining() const noexcept         { return length - position; }
        bool has (std::size_t count) const noexcept    { return count <= remaining(); }

        /** The next `count` bytes, or none (and no move) when fewer are left. */
        const std::uint8_t* take (std::size_t count) noexcept
        {
            if (! has (count))
                return nullptr;

            const auto* start = data + position;
            position += count;
            return start;
        }

        const std::uint8_t* current() const noexcept   { return data + position; }

    private:
        const std::uint8_t* data;
        std::size_t length;
        std::size_t position = 0;
    };
}
