// kiru_export --type midi|audio|video --song FILE --out FILE [--content FOLDER] [--repeat N]
//
// Exports a song file (the XML of a song) the way the share dialog does, through SongExport on its
// own thread: MIDI, a 24-bit 48 kHz stereo WAV, or an MP4 with the still picture. The presets the
// song names are looked up among the ".veltpreset" files below --content (none: the engine's
// default sounds). --repeat plays the loops 1 to 99 times (1). The chooser is answered with --out.
// Exit status: 0 on "success"; 1 on "failed" or "cancelled" (SIGINT or SIGTERM cancel); 2 on bad
// arguments. One line on stdout with the final status.
#include "export/ExportFileChooser.h"
#include "export/ExportProperties.h"
#include "export/SongExport.h"
#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "library/SongEntry.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>

namespace
{
    std::atomic<bool> interrupted { false };

    extern "C" void onSignal (int)
    {
        interrupted = true;
    }

    struct Options
    {
        juce::String type;
        juce::File song, out, content;
        int repeat = 1;
    };

    struct UsageError
    {
        juce::String message;
    };

    Options parseArguments (const juce::StringArray& args)
    {
        Options o;
        const auto cwd = juce::File::getCurrentWorkingDirectory();

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];
            if (i + 1 >= args.size())
                throw UsageError { "missing value after " + a };
            const auto& v = args[++i];

            if (a == "--type")
            {
                if (v != "midi" && v != "audio" && v != "video")
                    throw UsageError { "--type must be midi, audio or video, not \"" + v + "\"" };
                o.type = v;
            }
            else if (a == "--song")     o.song = cwd.getChildFile (v);
            else if (a == "--out")      o.out = cwd.getChildFile (v);
            else if (a == "--content")  o.content = cwd.getChildFile (v);
            else if (a == "--repeat")
            {
                if (v.isEmpty() || ! v.containsOnly ("0123456789") || v.length() > 2 || v.getIntValue() < 1)
                    throw UsageError { "--repeat must be a whole number from 1 to 99, not \"" + v + "\"" };
                o.repeat = v.getIntValue();
            }
            else
            {
                throw UsageError { "unknown argument " + a };
            }
        }

        if (o.type.isEmpty() || o.song == juce::File() || o.out == juce::File())
            throw UsageError { "usage: kiru_export --type midi|audio|video --song FILE --out FILE [--content FOLDER] [--repeat N]" };
        return o;
    }

    /** Answers with the file it was made with, as a user who picks it would. */
    class FixedChooser : public ExportFileChooser
    {
    public:
        explicit FixedChooser (juce::File fileToAnswer) : file (std::move (fileToAnswer)) {}

        void chooseSaveFile (const juce::String&, const juce::File&, const juce::String&, Answer answer) override
        {
            answer (file);
        }

    private:
        juce::File file;
    };

    /** Raises the export's cancel once SIGINT or SIGTERM arrived (tested every 20 ms). */
    class SignalWatch : private juce::Timer
    {
    public:
        explicit SignalWatch (std::function<void()> cancelToUse) : cancel (std::move (cancelToUse)) { startTimer (20); }
        ~SignalWatch() override { stopTimer(); }

    private:
        void timerCallback() override
        {
            if (! interrupted)
                return;
            stopTimer();
            cancel();
        }

        std::function<void()> cancel;
    };

    void addPresets (PresetLibrary& library, const juce::File& folder)
    {
        if (folder == juce::File())
            return;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.veltpreset"))
        {
            const auto xml = juce::parseXML (entry.getFile());
            if (xml == nullptr)
            {
                std::fprintf (stderr, "kiru_export: skipping %s: not XML\n", entry.getFile().getFullPathName().toRawUTF8());
                continue;
            }
            const PresetEntry preset (juce::ValueTree::fromXml (*xml));
            library.addPresetToMode (preset, preset.getMode());
        }
    }

    int run (const Options& options)
    {
        const auto xml = juce::parseXML (options.song);
        const auto songTree = xml != nullptr ? songEntryTreeOf (juce::ValueTree::fromXml (*xml)) : juce::ValueTree();
        if (! songTree.isValid())
        {
            std::fprintf (stderr, "kiru_export: %s holds no song\n", options.song.getFullPathName().toRawUTF8());
            return 1;
        }

        juce::ValueTree deviceTree ("Kiru");
        PresetLibrary library;
        library.attachOrCreate (deviceTree);
        addPresets (library, options.content);

        ExportProperties state;
        state.attachOrCreate (deviceTree);

        bool notStarted = false;
        {
            SongExport songExport;
            songExport.bindTrees ({}, deviceTree);
            songExport.setFileChooser (std::make_unique<FixedChooser> (options.out));
            songExport.onNotStarted = [&notStarted] { notStarted = true; };

            // The export posts its final status before it completes: the quit posted here lands after it.
            auto* messages = juce::MessageManager::getInstance();
            songExport.start (options.type, songTree, options.repeat, [messages] (const juce::File&) { messages->stopDispatchLoop(); });

            // A real message loop, asleep until there is something to do: runDispatchLoopUntil
            // would look for messages every millisecond, on the core the export renders on.
            SignalWatch watch ([&state]
            {
                juce::ValueTree (state.getTree()).setProperty (ExportProperties::Ids::exportCancel, true, nullptr);
            });
            if (! notStarted)
                messages->runDispatchLoop();
        }

        // A refused song posts "failed" before it calls onNotStarted.
        if (notStarted)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        const auto status = state.getExportStatus();
        std::printf ("%s\n", status.toRawUTF8());
        return status == ExportProperties::Status::success ? 0 : 1;
    }
}

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    try
    {
        options = parseArguments (args);
    }
    catch (const UsageError& e)
    {
        std::fprintf (stderr, "kiru_export: %s\n", e.message.toRawUTF8());
        return 2;
    }

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    juce::MessageManager::getInstance();
    const int result = run (options);
    juce::MessageManager::deleteInstance();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
