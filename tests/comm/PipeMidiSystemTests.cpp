/*
 * Checks how raw bytes become MIDI messages, first in the parser alone and then through a hub
 * reading a real FIFO. The table test feeds each case byte by byte and compares the raw bytes of
 * whatever messages come out. The FIFO test collects messages with a listener, so what it compares
 * has passed through the pipe, the reader and the hub. The recorder is declared before the hub and
 * outlives it, and its list is read without the lock only once the hub is gone.
 */
#include "midi/MidiIo.h"
#include "midi/PipeMidiSystem.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

/**
    The MIDI input read from a named pipe: the byte rules (complete channel and real-time messages
    only, running status kept), and a real FIFO written by a Python process read through a hub.
*/
namespace
{
    std::vector<std::vector<int>> parse (const std::vector<int>& bytes)
    {
        // A fresh parser for each call, so no running status or half message carries over from one
        // case to the next.
        PipeMidiSystem::ByteParser parser;
        std::vector<std::vector<int>> messages;
        juce::MidiMessage message;

        for (const auto byte : bytes)
            if (parser.feed ((juce::uint8) byte, message))
                messages.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize());

        return messages;
    }

    // Messages arrive on the pipe reader's thread while the test polls count() from its own, hence
    // the lock around both.
    struct Recorder : public MidiIo::MidiListenerType
    {
        void handleIncomingMidi (const juce::MidiMessage& message) override
        {
            const juce::ScopedLock sl (lock);
            messages.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize());
        }

        size_t count()
        {
            const juce::ScopedLock sl (lock);
            return messages.size();
        }

        juce::CriticalSection lock;
        std::vector<std::vector<int>> messages;
    };
}

TEST (PipeMidiBytes, OnlyCompleteMessagesPass)
{
    struct Case { const char* name; std::vector<int> bytes; std::vector<std::vector<int>> messages; };
    // In the running status case 62, 91 reuse the earlier 0x90. The real-time 0xf8 comes out at
    // once, in the middle of a note on that still completes, whereas 0xf2 cancels running status,
    // so the 61, 2 after its data are dropped.
    const Case cases[] = {
        { "note on and off",          { 0x99, 38, 100, 0x89, 38, 0 },       { { 0x99, 38, 100 }, { 0x89, 38, 0 } } },
        { "running status",           { 0x90, 60, 90, 62, 91 },             { { 0x90, 60, 90 }, { 0x90, 62, 91 } } },
        { "one data byte",            { 0xd0, 77, 0xc3, 5 },                { { 0xd0, 77 }, { 0xc3, 5 } } },
        { "cut short by a status",    { 0x90, 60, 0xb0, 1, 64 },            { { 0xb0, 1, 64 } } },
        { "system exclusive dropped", { 0xf0, 0x7d, 1, 2, 0xf7, 0x80, 60, 0 }, { { 0x80, 60, 0 } } },
        { "real time inside",         { 0x90, 60, 0xf8, 70 },               { { 0xf8 }, { 0x90, 60, 70 } } },
        { "data without status",      { 12, 34, 0xe0, 0, 64 },              { { 0xe0, 0, 64 } } },
        { "incomplete at the end",    { 0xb0, 7 },                          {} },
        { "no running status after system", { 0x90, 60, 1, 0xf2, 0, 0, 61, 2 }, { { 0x90, 60, 1 } } },
    };

    for (const auto& test : cases)
        EXPECT_EQ (parse (test.bytes), test.messages) << test.name;
}

TEST (PipeMidiSystem, HubReadsAFifoUnderTheWantedName)
{
    test::ScopedTestFolder folder;
    const auto fifo = folder / "midi.pipe";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    auto system = std::make_shared<PipeMidiSystem> (fifo, "MIDI pipe");
    Recorder recorder;
    {
        MidiIo hub (system);
        hub.addListener (&recorder);
        // Must come before the writer starts, because opening a FIFO for writing blocks until a
        // reader has it open.
        hub.openPorts ("Kiru 2", "Kiru 2", "");
        EXPECT_EQ (hub.getInputId(), system->getInputIdentifier());

        // The writer: a note on, a SysEx, an incomplete message, then a note off, in two writes.
        const auto result = test::runPython ({ "-c",
            "import sys, time\n"
            "with open(sys.argv[1], 'wb', buffering=0) as f:\n"
            "    f.write(bytes([0x99, 38, 127, 0xf0, 1, 2, 0xf7, 0xb0, 7]))\n"
            "    time.sleep(0.05)\n"
            "    f.write(bytes([0x89, 38, 0]))\n",
            fifo.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        // Two is the full count: the SysEx is dropped, and 0xb0, 7 is cut short by the 0x89 that
        // opens the second write.
        EXPECT_TRUE (test::pumpMessagesUntil ("the pipe reader's thread", [&recorder] { return recorder.count() >= 2; }));
        hub.removeListener (&recorder);
        hub.closePorts();
    }

    EXPECT_EQ (recorder.messages, (std::vector<std::vector<int>> { { 0x99, 38, 127 }, { 0x89, 38, 0 } }));
}
