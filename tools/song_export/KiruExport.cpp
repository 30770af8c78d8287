// kiru_export --type midi|audio|video --song FILE --out FILE [--content FOLDER] [--library FOLDER] [--repeat N]
//
// Exports a song file (the XML of a song) the way the share dialog does, through SongExport on its
// own thread: MIDI, a 24-bit 48 kHz stereo WAV, or an MP4 with the still picture. The presets the
// song names are looked up among the ".veltpreset" files below --content (the shared factory
// content) and --library (a user's library), each laid out as a "Common" folder; their samples
// come from the pools in each folder's "SamplePools". A preset the folders lack plays the engine's
// default sound (said on stderr); a sampled preset whose pool or samples are missing stops the
// export, naming the pool. --repeat plays the loops 1 to 99 times (1). The chooser is answered
// with --out. A song with nothing recorded is refused.
// Exit status: 0 on "success"; 1 on "failed" or "cancelled" (SIGINT or SIGTERM cancel), the reason
// on stderr; 2 on bad arguments. One line on stdout with the final status; --help prints the usage.
#include "export/ExportFailure.h"
#include "export/ExportFileChooser.h"
#include "export/ExportProperties.h"
#include "export/SongExport.h"
#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "library/SongEntry.h"
#include "shell/FileReplacement.h"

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

    const char* const usage = "usage: kiru_export --type midi|audio|video --song FILE --out FILE "
                              "[--content FOLDER] [--library FOLDER] [--repeat N]";

    struct Options
    {
        juce::String type;
        juce::File song, out, content, library;
        int repeat = 1;
        bool help = false;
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
            if (a == "--help" || a == "-h")
            {
                o.help = true;
                return o;
            }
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
            else if (a == "--library")  o.library = cwd.getChildFile (v);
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
            throw UsageError { usage };
        for (const auto& folder : { o.content, o.library })
            if (folder != juce::File() && ! folder.isDirectory())
                throw UsageError { "no folder " + folder.getFullPathName() };
        return o;
    }

    /** Answers with the file it was made with, as a user who picks it would, unless `refuse`
        says no (then as a user who dismisses the dialog). */
    class FixedChooser : public ExportFileChooser
    {
    public:
        FixedChooser (juce::File fileToAnswer, std::function<bool()> refuseToUse)
            : file (std::move (fileToAnswer)), refuse (std::move (refuseToUse)) {}

        void chooseSaveFile (const juce::String&, const juce::File&, const juce::String&, Answer answer) override
        {
            answer (refuse() ? juce::File() : file);
        }

    private:
        juce::File file;
        std::function<bool()> refuse;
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

    void printLines (const juce::StringArray& lines)
    {
        for (const auto& line : lines)
            std::fprintf (stderr, "kiru_export: %s\n", line.toRawUTF8());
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
        addPresets (library, options.library);

        ExportProperties state;
        state.attachOrCreate (deviceTree);

        bool notStarted = false;
        juce::String failure;
        juce::StringArray soundProblems;
        {
            SongExport songExport;
            songExport.bindTrees ({}, deviceTree);
            // Only the folders given: a tool never looks in the user's own folders.
            songExport.setContentFolders (options.content, options.library);
            // A part without its samples would be silent in a file that looked complete: the
            // export is not started.
            songExport.setFileChooser (std::make_unique<FixedChooser> (options.out, [&songExport]
            {
                return ! songExport.getSoundProblems().isEmpty();
            }));
            songExport.onNotStarted = [&notStarted] { notStarted = true; };

            // The export posts its final status before it completes: the quit posted here lands after it.
            auto* messages = juce::MessageManager::getInstance();
            songExport.start (options.type, songTree, options.repeat, [messages] (const juce::File&) { messages->stopDispatchLoop(); });
            printLines (songExport.getMissingPresets());

            // A real message loop, asleep until there is something to do: runDispatchLoopUntil
            // would look for messages every millisecond, on the core the export renders on.
            SignalWatch watch ([&state]
            {
                juce::ValueTree (state.getTree()).setProperty (ExportProperties::Ids::exportCancel, true, nullptr);
            });
            if (! notStarted)
                messages->runDispatchLoop();

            failure = songExport.getFailure();
            soundProblems = songExport.getSoundProblems();
        }

        const auto songName = SongEntry (songTree).getName();
        if (! soundProblems.isEmpty())
        {
            printLines (soundProblems);
            std::fprintf (stderr, "kiru_export: %s\n", ExportFailure::notExported (songName, "its presets' samples are missing").toRawUTF8());
            std::printf ("%s\n", ExportProperties::Status::failed.toRawUTF8());
            return 1;
        }

        // A refused song posts "failed" before it calls onNotStarted.
        if (notStarted)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        const auto status = state.getExportStatus();
        if (failure.isNotEmpty())
            std::fprintf (stderr, "kiru_export: %s\n", ExportFailure::notExported (songName, failure).toRawUTF8());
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

    if (options.help)
    {
        std::printf ("%s\n", usage);
        return 0;
    }

    // A file size limit is then a failed write with its reason, not the end of the process.
    FileReplacement::ignoreFileSizeSignal();
    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    juce::MessageManager::getInstance();
    const int result = run (options);
    juce::MessageManager::deleteInstance();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
