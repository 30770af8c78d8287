#include "PeerLinkStart.h"
#include "SliceProbe.h"

#include "export/ExportFixture.h"
#include "library/SongSide.h"
#include "support/TestHelpers.h"

#include "comm/state/KiruAppProperties.h"
#include "content/Base64Text.h"
#include "device/instances/SongDeviceSender.h"
#include "export/ExportProperties.h"
#include "export/SongExport.h"
#include "library/SongEditBufferInterface.h"
#include "library/SongEntry.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

/**
    The song road's three long steps one after the other, as the program runs them on the message
    thread, against the Python device peer (tests/comm/peer/kiru_peer.py on a pseudo-terminal), whose
    current song has four dense loops (bench/export/make_dense_song.py: 64 bars, the looper's whole
    event memory in each part):
      songRoad/1     Save: the device's song pulled into the edit buffer and saved into the user's
                     library (the library lists it); Send: that song put on the device whole by
                     SongDeviceSender (its file, the four loops, its slot); Export: the song to a
                     WAV file on the export thread. Counters: the probe's slices over the whole
                     road (SliceProbe, 1 ms), and each step's time and largest and 99th-percentile
                     slice (save_ms, save_slice_max_ms, save_slice_p99_ms; send_; export_);
                     save_request_ms and save_request_cpu_ms: the save request's own call on the
                     message thread (wall and CPU time: the tree work, and the file write where
                     it runs there); save_write_ms: from the request until the save has ended
                     (its file written and its result applied)
      songRoad/0     the baseline: the same session, connected and idle, for 5 s (the link's polls
                     and the probe alone)
    Goal: no slice over 50 ms. Run the Release build under Xvfb with SOLVANE_NO_OPENGL=1; the peer
    needs python3-serial, python3-crcmod. The folders are temporary ones.
*/
namespace
{
    constexpr int idleMs = 5000;

    /** The device's song name field: the UTF-8 bytes, zero-filled to 63. */
    juce::String nameFieldHex (const juce::String& text)
    {
        juce::MemoryBlock field (63, true);
        field.copyFrom (text.toRawUTF8(), 0, juce::jmin ((size_t) 63, text.getNumBytesAsUTF8()));
        return juce::String::toHexString (field.getData(), (int) field.getSize(), 0);
    }

    juce::String hexOf (const juce::MemoryBlock& bytes)
    {
        return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
    }

    /** The dense song's tree, written by make_dense_song.py. */
    juce::ValueTree denseSong (const juce::File& folder)
    {
        const auto file = folder.getChildFile ("dense.xml");
        const auto made = test::runProcess ({ SOLVANE_PYTHON, SOLVANE_BENCH_EXPORT_DIR "/make_dense_song.py", file.getFullPathName() });
        const auto xml = made.exitCode == 0 ? juce::parseXML (file) : nullptr;
        return xml != nullptr ? songEntryTreeOf (juce::ValueTree::fromXml (*xml)) : juce::ValueTree();
    }

    /** The link to the peer, the song manager, the edit buffer and the song actions, as the device
        instance has them, below the application's run-time root. */
    struct Session
    {
        Session()
            : overrides (folder.get())
        {
            runtimeRoot.attachOrCreate ({});
            runtimeRoot.getTree().appendChild (runtime, nullptr);
            KiruAppProperties app;
            app.attachOrCreate (persistent);
            persistent.appendChild (juce::ValueTree (SongManager::locationsType), nullptr);

            error = startPeerLink (folder.get(), peer, comm, persistent, runtime);
            if (error.isNotEmpty())
                return;

            side = std::make_unique<SongSide> (persistent, runtime);
            sender.initialise (persistent, runtime);

            link.attachExisting (runtime);
            comm->setEnabled (true);

            if (! test::pumpMessagesUntil ("the link to connect to the peer", [this] { return link.isConnected() && link.getHardwareSerialNumber().isNotEmpty(); }))
            {
                error = "no connection to the peer";
                return;
            }

            // The connect list's reads settle before the figures start.
            test::pumpMessages (1500);
        }

        ~Session()
        {
            if (comm != nullptr)
                comm->stop();
        }

        /** The peer's current song: the name and the dense song's four loops. */
        bool giveThePeer (const juce::String& name, const juce::ValueTree& song)
        {
            if (! peer.command ("value 3 21 " + nameFieldHex (name)))
                return false;

            bool all = true;
            KiruMode::forEachPlayMode ([&] (KiruMode::ModeId mode)
            {
                const auto loop = SongEntry (song).getMode (mode).getLoopData();
                const auto events = Base64Text::decode (loop.getProperty (KiruLoopData::Ids::eventData).toString());
                const auto used = juce::jmin ((size_t) (int) loop.getProperty (KiruLoopData::Ids::writeIndex), events.size());
                juce::MemoryOutputStream meta;
                meta.writeInt ((int) used);
                for (int i = 0; i < 12; ++i)
                    meta.writeByte (0);
                meta.writeShort ((short) (int) loop.getProperty (KiruLoopData::Ids::nBars));
                meta.writeShort (0);
                const juce::MemoryBlock usedEvents (events.data(), used);
                all = all && peer.command ("loop " + juce::String (3 - (int) mode) + " " + hexOf (meta.getMemoryBlock()) + " " + hexOf (usedEvents));
            });

            return all;
        }

        test::ScopedLogCapture logs;
        test::ScopedTestFolder folder;
        test::ScopedFolderOverrides overrides;
        DevicePeerProcess peer;
        RuntimeRootProperties runtimeRoot;
        juce::ValueTree persistent { "PelundType" }, runtime { "PelundType" };
        std::unique_ptr<PelundComm> comm;
        std::unique_ptr<SongSide> side;
        SongDeviceSender sender;
        CommProperties link;
        juce::String error;
    };

    /** Runs the message loop until the condition holds (at most the time); true when it did. */
    bool runUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        return true;
    }

    double since (double startMs)     { return juce::Time::getMillisecondCounterHiRes() - startMs; }

    void songRoad (benchmark::State& state)
    {
        const bool road = state.range (0) != 0;

        for (auto _ : state)
        {
            Session session;
            if (session.error.isNotEmpty())
                return state.SkipWithError (session.error.toRawUTF8());

            const auto song = denseSong (session.folder.get());
            if (! song.isValid() || ! session.giveThePeer ("Dense Road", song))
                return state.SkipWithError ("the peer was not given the dense song");

            SliceProbe probe;
            probe.start();

            if (! road)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (idleMs);
                probe.stop();
                probe.addCounters (state);
                continue;
            }

            // Each step's own probe too, so that a long slice can be told to its step.
            auto stepProbe = std::make_unique<SliceProbe>();
            stepProbe->start();
            const auto endStep = [&] (const char* step)
            {
                stepProbe->stop();
                const auto figures = stepProbe->getFigures();
                state.counters[std::string (step) + "_slice_max_ms"] = figures.maxMs;
                state.counters[std::string (step) + "_slice_p99_ms"] = figures.p99Ms;
                stepProbe = std::make_unique<SliceProbe>();
                stepProbe->start();
            };

            // Save: the pull, then the edit buffer written into the library, which lists it.
            auto started = juce::Time::getMillisecondCounterHiRes();
            bool pulled = false;
            SongManager::pullSongThen (session.side->context, [&pulled] { pulled = true; });
            if (! runUntil ([&] { return pulled; }, 60000))
                return state.SkipWithError ("the song was not pulled");
            SongEditBufferInterface view;
            view.attachExisting (session.runtime);
            // What the request does on the message thread, then the save's end.
            const auto requestStarted = juce::Time::getMillisecondCounterHiRes();
            const auto requestCpuStarted = SliceProbe::threadCpuMs();
            view.requestSave();
            state.counters["save_request_ms"] = since (requestStarted);
            state.counters["save_request_cpu_ms"] = SliceProbe::threadCpuMs() - requestCpuStarted;
            auto& editBuffer = session.side->editBuffer;
            if (! runUntil ([&] { return ! editBuffer.isSaving(); }, 30000))
                return state.SkipWithError ("the save did not end");
            state.counters["save_write_ms"] = since (requestStarted);
            if (const auto status = editBuffer.getFlags().getSaveStatus(); status.isNotEmpty())
                return state.SkipWithError (status.toRawUTF8());
            const auto uuid = editBuffer.getEditSong().getUuid();
            auto& library = session.side->songs->getLibrary();
            if (! runUntil ([&] { return library.findByUuid (uuid).isValid(); }, 30000))
                return state.SkipWithError ("the saved song was not listed");
            state.counters["save_ms"] = since (started);
            endStep ("save");
            const auto saved = library.findByUuid (uuid);

            // Send: the song on the device whole.
            started = juce::Time::getMillisecondCounterHiRes();
            bool sent = false;
            auto result = juce::Result::ok();
            session.sender.send (saved, {}, [&] (const juce::Result& r) { sent = true; result = r; });
            if (! runUntil ([&] { return sent; }, 120000) || result.failed())
                return state.SkipWithError (("the send failed: " + result.getErrorMessage()).toRawUTF8());
            state.counters["send_ms"] = since (started);
            endStep ("send");

            // Export: the WAV on the export thread.
            started = juce::Time::getMillisecondCounterHiRes();
            std::vector<exporttest::ChooserCall> chooserCalls;
            bool finished = false;
            ExportProperties exportState;
            exportState.attachOrCreate (session.runtime);
            {
                SongExport songExport;
                songExport.bindTrees (session.persistent, session.runtime);
                songExport.setFileChooser (std::make_unique<exporttest::RecordingChooser> (chooserCalls, session.folder / "road.wav"));
                songExport.onNotStarted = [&finished] { finished = true; };
                songExport.start (ExportProperties::Type::audio, saved, 1, [&finished] (const juce::File&) { finished = true; });
                runUntil ([&] { return finished; }, 600000);
            }
            state.counters["export_ms"] = since (started);
            stepProbe->stop();
            state.counters["export_slice_max_ms"] = stepProbe->getFigures().maxMs;
            state.counters["export_slice_p99_ms"] = stepProbe->getFigures().p99Ms;
            probe.stop();

            if (exportState.getExportStatus() != ExportProperties::Status::success)
                return state.SkipWithError ("the export did not succeed");

            probe.addCounters (state);
        }
    }
}

BENCHMARK (songRoad)->Arg (0)->Arg (1)->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
