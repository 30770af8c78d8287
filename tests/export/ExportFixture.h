#pragma once

#include "export/ExportFileChooser.h"
#include "export/ExportProperties.h"
#include "export/SongExport.h"
#include "export/SongRenderEngine.h"
#include "looper/SongFixture.h"
#include "support/TestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

/** Songs, a chooser and an engine that record what the export asks of them. */
namespace exporttest
{
    /** A "SongEntry" with the four parts; each part's loop holds one note. `bars` is every loop's
        nBars. */
    inline juce::ValueTree makeSong (const juce::String& name, float tempo, int bars = 1)
    {
        using looptest::LoopBuilder;
        juce::ValueTree song ("SongEntry");
        song.setProperty ("name", name, nullptr);
        song.setProperty ("tempo", tempo, nullptr);
        song.appendChild (looptest::makePart ("Drums",  LoopBuilder().note (480, 0, 38, 100, 0, 10).bytes, bars), nullptr);
        song.appendChild (looptest::makePart ("Bass",   LoopBuilder().note (0, 2, 36, 100, 0, 100).bytes, bars), nullptr);
        song.appendChild (looptest::makePart ("Chords", LoopBuilder().note (960, 1, 60, 100, 0, 240).bytes, bars), nullptr);
        song.appendChild (looptest::makePart ("Lead",   LoopBuilder().note (0, 0, 72, 100, 0, 480).bytes, bars), nullptr);
        return song;
    }

    struct ChooserCall
    {
        juce::String title;
        juce::File proposed;
        juce::String pattern;
    };

    /** Answers every question with `answer` (an empty File: dismissed), at once or later. */
    class RecordingChooser : public ExportFileChooser
    {
    public:
        RecordingChooser (std::vector<ChooserCall>& callsToKeep, juce::File answerToGive)
            : calls (callsToKeep), answer (std::move (answerToGive)) {}

        void chooseSaveFile (const juce::String& title, const juce::File& proposed,
                             const juce::String& pattern, Answer reply) override
        {
            calls.push_back ({ title, proposed, pattern });
            reply (answer);
        }

    private:
        std::vector<ChooserCall>& calls;
        juce::File answer;
    };

    /** Every status and progress value the "Export" tree hears, in order (message thread). */
    struct StateLog : public juce::ValueTree::Listener
    {
        explicit StateLog (juce::ValueTree deviceTree)
        {
            state.attachOrCreate (deviceTree);
            tree = state.getTree();
            tree.addListener (this);
        }
        ~StateLog() override { tree.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& id) override
        {
            if (id == ExportProperties::Ids::exportStatus)
                statuses.add (t[id].toString());
            else if (id == ExportProperties::Ids::exportProgress)
                progress.push_back (static_cast<float> (t[id]));
        }

        bool isFinal() const
        {
            return statuses.contains ("success") || statuses.contains ("failed") || statuses.contains ("cancelled");
        }

        ExportProperties state;
        juce::ValueTree tree;
        juce::StringArray statuses;
        std::vector<float> progress;
    };

    struct EngineCall
    {
        juce::int64 sample;     // where the render stood when the call came
        int part;
        std::vector<uint8_t> bytes;
    };

    /** An engine that keeps every MIDI message with the sample it arrived at, and sounds at 0.5 on
        both channels while a note is held, and for `ringSamples` after the last note off. */
    class RecordingEngine : public SongRenderEngine
    {
    public:
        explicit RecordingEngine (juce::int64 ringSamplesToUse = 0) : ringSamples (ringSamplesToUse) {}

        void prepare (int, double) override                { prepared = true; position = 0; }
        void release() override                            { released = true; }

        void processMidi (int part, const uint8_t* bytes, int length) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            calls.push_back ({ position, part, std::vector<uint8_t> (bytes, bytes + length) });
            const bool on = (bytes[0] & 0xF0) == 0x90 && length == 3 && bytes[2] > 0;
            const bool off = (bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && length == 3 && bytes[2] == 0);
            if (on)
                ++held;
            if (off && held > 0 && --held == 0)
                ringUntil = position + ringSamples;
        }

        void render (juce::AudioBuffer<float>& block, int start, int length) override
        {
            for (int i = 0; i < length; ++i, ++position)
            {
                const float level = (held > 0 || position < ringUntil) ? 0.5f : 0.0f;
                block.setSample (0, start + i, level);
                block.setSample (1, start + i, level);
            }
        }

        /** The samples rendered since prepare. */
        juce::int64 getPosition() const                    { return position; }

        std::vector<EngineCall> takeCalls()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return calls;
        }

        bool prepared = false, released = false;

    private:
        std::mutex lock;
        std::vector<EngineCall> calls;
        juce::int64 position = 0;
        int held = 0;
        juce::int64 ringSamples;
        juce::int64 ringUntil = 0;
    };

    /** One export on a fresh device tree, with a recording chooser and (by default) a recording
        engine; run() starts it and waits for its final status. */
    struct ExportRun
    {
        juce::ValueTree device { "Kiru" };
        StateLog log { device };
        std::vector<ChooserCall> calls;
        std::unique_ptr<SongExport> songExport = std::make_unique<SongExport>();
        RecordingEngine* engine = nullptr;
        std::atomic<int> finished { 0 };
        juce::File finishedWith;
        int notStarted = 0;

        explicit ExportRun (juce::File answer, bool recordingEngine = true)
        {
            songExport->bindTrees ({}, device);
            songExport->setFileChooser (std::make_unique<RecordingChooser> (calls, answer));
            if (recordingEngine)
            {
                auto e = std::make_unique<RecordingEngine>();
                engine = e.get();
                songExport->setRenderEngine (std::move (e));
            }
            songExport->onNotStarted = [this] { ++notStarted; };
        }

        void start (const juce::String& type, juce::ValueTree song, int repeats = 1)
        {
            songExport->start (type, song, repeats, [this] (const juce::File& f) { finishedWith = f; ++finished; });
        }

        bool waitForEnd()
        {
            return test::pumpMessagesUntil ("the export thread's end", [this] { return finished > 0 && log.isFinal(); });
        }
    };
}
