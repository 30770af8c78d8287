// The sample-set manager: reading sounds from files, the coalesced handover, loading, writing
// pool WAV files (checked with soxi), sample instruments (checked with aubiopitch), range repair,
// and files others made.
#include "../support/SmallFileSystem.h"
#include "../support/TestHelpers.h"

#include "engine/SampleAnalysis.h"
#include "engine/SampleSetManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <map>
#include <thread>

namespace
{
    using U = SampleSetUtilities;
    const juce::File tests (SOLVANE_TESTS_DIR);

    // Lets the tests write paths as folder / "a/b.wav". The text goes through getChildFile, so it
    // may hold several levels and a ".." part climbs up.
    juce::File operator/ (const juce::File& folder, const juce::String& relative) { return folder.getChildFile (relative); }

    // Runs sox with the given arguments and fails the test with sox's own output when it does not
    // exit with 0. ASSERT_EQ returns from the enclosing function, so this helper must return void,
    // and a failure ends only the helper: the calling test goes on to its next line.
    void sox (const juce::StringArray& args)
    {
        juce::StringArray full ("sox");
        full.addArray (args);
        const auto r = test::runProcess (full);
        ASSERT_EQ (r.exitCode, 0) << r.output;
    }

    /** A mono 16-bit WAV of a sine made by sox. */
    juce::File soxSine (const juce::File& file, int rate, double seconds, int hz = 440)
    {
        // The length in frames is rate times seconds, so 44100 and 0.1 give 4410 frames. The
        // volume of 0.5 puts the peak at half of full scale.
        sox ({ "-n", "-r", juce::String (rate), "-b", "16", "-c", "1", file.getFullPathName(), "synth", juce::String (seconds), "sine", juce::String (hz), "vol", "0.5" });
        return file;
    }

    // Builds a sound that is not yet in any set. Without a file name the property is left out
    // altogether, which is how importedSound gets a sound whose audio comes from its import child
    // alone.
    juce::ValueTree sound (int slot, const juce::String& fileName = {})
    {
        juce::ValueTree s (U::sampledSoundType);
        s.setProperty (U::sampleIndexId, slot, nullptr);
        s.setProperty (U::nameId, "S" + juce::String (slot), nullptr);
        if (fileName.isNotEmpty())
            s.setProperty (U::fileNameId, fileName, nullptr);
        return s;
    }

    // Builds a sound that reads its audio from a full path through an import child. The pitch goes
    // on the import, not on the sound: the manager works out the sound's own pitch from it while
    // reading the file.
    juce::ValueTree importedSound (int slot, const juce::File& file, const juce::String& pitch)
    {
        auto s = sound (slot);
        juce::ValueTree import (U::sampleFileImportType);
        import.setProperty (U::filePathId, file.getFullPathName(), nullptr);
        import.setProperty (U::pitchId, pitch, nullptr);
        // The import is attached while the sound is still outside the set, so a later appendChild
        // on the set shows the manager the finished sound in one change.
        s.appendChild (import, nullptr);
        return s;
    }

    /** A manager on its own state tree that counts handovers and keeps its error texts. */
    struct Rig
    {
        // The members above the manager must stay above it. Its constructor already hands over a
        // set, and that callback writes handovers, lastSet and lastData, so these have to be
        // initialised by then. On destruction the manager goes first, while its tree and the error
        // list still exist.
        juce::ValueTree state { "VeltranoAudioEngine" };
        int handovers = 0;
        // Borrowed from the manager's latest handover; the rig owns neither the set nor the sample
        // data behind these two pointers.
        const stSampleSet* lastSet = nullptr;
        const int16_t* const* lastData = nullptr;
        juce::StringArray errors;
        SampleSetManager manager;

        // Both callbacks capture this, so a Rig must stay where it was built and must not be
        // copied or moved. The error callback is set only after the manager exists, so an error
        // raised during construction would not reach the list.
        explicit Rig (int part = 0)
            : manager (state, part, [this] (int, const stSampleSet* s, const int16_t* const* d) { ++handovers; lastSet = s; lastData = d; })
        {
            manager.errorCallback = [this] (const juce::String& e) { errors.add (e); };
        }

        juce::ValueTree set() { return manager.getSampleSetTree(); }
        // Lets the message loop deliver a waiting handover first, then forces whatever is still
        // pending. After this call lastSet and lastData reflect the tree.
        void flush() { test::pumpMessages (30); manager.handOverNow(); }
        // Reads the manager's own record and not the set last handed over. Tests call it straight
        // after editing the tree, without flush, which relies on the record following each edit at
        // once.
        const stSampleInfo& info (int slot) { return manager.getCurrentRecord().samples[slot][0]; }
    };

    // Uses part 2 so that the first slot is not 0: 192 is 96 slots for each of the two parts
    // numbered before it.
    TEST (SampleSetManager, NewManagerHandsOverTheDefaultSet)
    {
        Rig rig (2);
        EXPECT_EQ (rig.handovers, 1);
        EXPECT_TRUE (rig.state.getChildWithName ("p2.sampleset").getChildWithName (U::sampleSetType).isValid());
        ASSERT_NE (rig.lastSet, nullptr);
        EXPECT_EQ (rig.lastSet->firstSlot, 192);
        EXPECT_EQ (rig.lastSet->numRanges, 1);
        EXPECT_EQ (rig.lastSet->numLayers[0], 1);
        EXPECT_EQ (rig.lastSet->sampleIndex[0][0], 0);
        EXPECT_EQ (rig.lastData[0], nullptr);
        // The single range points at slot 0, but that slot has no sample data, so note 60 at
        // velocity 100 must select nothing and give -1, not 0.
        EXPECT_EQ (sampleSetSelect (*rig.lastSet, 60, 100), -1);
    }

    // A stored pitch is relative to 48000 Hz playback. A 440 Hz tone in a 44100 Hz file keeps its
    // 4410 frames, so its pitch is stored as 440 * 48000 / 44100 = 478.912. The 96000 Hz file is
    // halved from 9600 to 4800 frames and its rate becomes 48000; the pitch of -1 means unpitched
    // and is not scaled.
    TEST (SampleSetManager, ImportsTakeTheirPitchAndRate)
    {
        test::ScopedTestFolder folder;
        struct Case { int rate; const char* pitch; const char* storedPitch; double storedRate; int frames; };
        const Case cases[] = {
            { 44100, "440", "478.912", 44100, 4410 },    // stored as read, no resampling
            { 44100, "", "478.912", 44100, 4410 },       // no pitch: 440
            { 96000, "-1", "-1", 48000, 4800 },          // unpitched: halved once
        };
        for (const auto& c : cases)
        {
            Rig rig;
            const auto file = soxSine (folder / ("s" + juce::String (c.rate) + ".wav"), c.rate, c.rate == 44100 ? 0.1 : 0.1);
            rig.set().appendChild (importedSound (3, file, c.pitch), nullptr);
            // Looked up again in the set, because the manager writes the resulting pitch and rate
            // back into the tree while it handles the append.
            auto s = U::findSampledSound (rig.set(), 3);
            EXPECT_EQ (s[U::pitchId].toString(), c.storedPitch) << c.rate;
            EXPECT_EQ ((double) s.getChildWithName (U::sampleFileImportType)[U::sampleRateId], c.storedRate) << c.rate;
            EXPECT_EQ (rig.info (3).length, c.frames) << c.rate;
            ASSERT_NE (rig.manager.getSlot (3), nullptr);
            EXPECT_EQ ((int) rig.manager.getSlot (3)->getCount(), c.frames);
            EXPECT_TRUE (rig.errors.isEmpty()) << rig.errors.joinIntoString ("|");
        }
    }

    /** Every reader the manager has, on files that sox (ffmpeg for MP3) wrote: only the first
        channel is kept, at the file's own length. */
    TEST (SampleSetManager, ReadsEveryFormatOfItsReaderSet)
    {
        test::ScopedTestFolder folder;
        struct Case { const char* name; int rate; int frames; };
        const Case cases[] = { { "a.wav", 48000, 2400 }, { "a.aiff", 44100, 2205 }, { "a.flac", 48000, 2400 }, { "a.ogg", 48000, 2400 } };
        Rig rig;
        rig.set().setProperty (U::localDirectoryId, folder.get().getFullPathName(), nullptr);
        // One rig serves the whole test, so each file gets a slot of its own and the error list
        // checked at the end covers all five files.
        int slot = 0;
        for (const auto& c : cases)
        {
            // Two channels with different tones, 0.05 seconds long: 2400 frames at 48000 Hz and
            // 2205 at 44100 Hz. The expected lengths therefore also show that the 44100 Hz file is
            // not stretched to 48000 Hz.
            sox ({ "-n", "-r", juce::String (c.rate), "-c", "2", (folder / c.name).getFullPathName(), "synth", "0.05", "sine", "440", "sine", "880" });
            rig.set().appendChild (sound (slot, c.name), nullptr);
            ASSERT_NE (rig.manager.getSlot (slot), nullptr) << c.name << rig.errors.joinIntoString ("|");
            EXPECT_EQ (rig.info (slot).length, c.frames) << c.name;
            ++slot;
        }

        const auto mp3 = folder / "a.mp3";
        const auto r = test::runProcess ({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5:sample_rate=44100",
                                           "-ac", "1", "-c:a", "libmp3lame", "-y", mp3.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        rig.set().appendChild (sound (slot, "a.mp3"), nullptr);
        ASSERT_NE (rig.manager.getSlot (slot), nullptr) << rig.errors.joinIntoString ("|");
        // Half a second at 44100 Hz is 22050 frames. The tolerance of 2400 leaves room for two MP3
        // frames of 1152 samples each, 2304 together.
        EXPECT_NEAR (rig.info (slot).length, 22050, 2400);    // the coder's padding
        EXPECT_TRUE (rig.errors.isEmpty()) << rig.errors.joinIntoString ("|");
    }

    // Loop points outside the sample are corrected in the record and written back to the tree as
    // well, so the two agree. With 4000 frames a start of 5000 falls back to 0, and an end of 9999
    // becomes 4001, one more than the length.
    TEST (SampleSetManager, LoopPointsAreKeptInsideTheSample)
    {
        test::ScopedTestFolder folder;
        soxSine (folder / "a.wav", 48000, 4000.0 / 48000.0);
        Rig rig;
        rig.set().setProperty (U::localDirectoryId, folder.get().getFullPathName(), nullptr);
        // A ValueTree is a handle on a shared node, so corrections the manager makes after the
        // append can be read through this same variable.
        auto s = sound (0, "a.wav");
        s.setProperty (U::loopStartId, "5000", nullptr);
        s.setProperty (U::loopEndId, "9999", nullptr);
        rig.set().appendChild (s, nullptr);
        EXPECT_EQ (rig.info (0).length, 4000);
        EXPECT_EQ (rig.info (0).loopStart, 0);
        EXPECT_EQ (rig.info (0).loopEnd, 4001);
        EXPECT_EQ (s[U::loopStartId].toString(), "0");
        EXPECT_EQ (s[U::loopEndId].toString(), "4001");

        // Later edits of the tree are held to the same bounds.
        s.setProperty (U::loopEndId, "123456", nullptr);
        // The end was changed just before this, so the two edits arrive as separate changes and
        // each must be corrected on its own: 123456 to 4001 and -3 to 0.
        s.setProperty (U::loopStartId, "-3", nullptr);
        EXPECT_EQ (rig.info (0).loopEnd, 4001);
        EXPECT_EQ (rig.info (0).loopStart, 0);
    }

    TEST (SampleSetManager, TenChangesOneHandoverAndOldBuffersLiveUntilIt)
    {
        test::ScopedTestFolder folder;
        soxSine (folder / "a.wav", 48000, 0.05);
        Rig rig;
        rig.set().setProperty (U::localDirectoryId, folder.get().getFullPathName(), nullptr);
        rig.set().appendChild (sound (0, "a.wav"), nullptr);
        rig.flush();
        // Counted after a flush, so the handovers caused by building the set are not mixed up with
        // the one under test.
        const int before = rig.handovers;
        const auto* oldData = rig.lastData[0];
        ASSERT_NE (oldData, nullptr);

        auto s = U::findSampledSound (rig.set(), 0);
        for (int i = 0; i < 10; ++i)
            s.setProperty (U::pitchId, juce::String (100 + i), nullptr);
        // The eleventh change in a row: ten pitches from 100 to 109, then the removal. No message
        // has run in between, so the handover count must still be the old one here.
        rig.set().removeChild (s, nullptr);
        EXPECT_EQ (rig.handovers, before);
        rig.flush();
        EXPECT_EQ (rig.handovers, before + 1);
        EXPECT_EQ (rig.lastData[0], nullptr);
        // Removing the sound takes away its data pointer, but the slot keeps the last pitch it was
        // given, 100 + 9 = 109. It also shows that the edits before the removal were applied to
        // the record although they were not handed over one by one.
        EXPECT_FLOAT_EQ (rig.lastSet->samples[0]->pitch, 109.0f);
    }

    TEST (SampleSetManager, AManagerOffTheMessageThreadHandsOverOnlyOnItsOwnThread)
    {
        // The export keeps its engine's managers on a thread of its own while the message loop
        // runs: a change waits for that thread's handOverNow, and no message hands it over.
        juce::WaitableEvent changed, pumped;
        // Counts handovers by the thread they ran on. They are atomic because a handover on the
        // wrong thread would come from the message thread while the owner is running.
        std::atomic<int> onOwner { 0 }, elsewhere { 0 };
        // A plain int is enough: the owner writes it before it ends, and the test reads it only
        // after join.
        int pendingAfterChange = -1;

        std::thread owner ([&]
        {
            // The tree and the manager are both created and destroyed inside this thread, which
            // makes it the manager's own. Moving either of them out to the test body would tie the
            // manager to the message thread and test something else.
            juce::ValueTree state ("VeltranoAudioEngine");
            const auto ownerId = std::this_thread::get_id();
            SampleSetManager manager (state, 0, [&] (int, const stSampleSet*, const int16_t* const*)
            {
                ++(std::this_thread::get_id() == ownerId ? onOwner : elsewhere);
            });

            manager.getSampleSetTree().setProperty (U::noteThresholdsId, "60", nullptr);
            pendingAfterChange = onOwner.load();
            // From here the owner stands still with a change pending while the test thread runs
            // the message loop. If the manager had posted a message for the change, it would be
            // delivered in that window and counted as elsewhere.
            changed.signal();
            pumped.wait (test::patienceMs);
            manager.handOverNow();
            manager.handOverNow();      // nothing left to hand over
        });

        ASSERT_TRUE (changed.wait (test::patienceMs));
        test::pumpMessages (100);
        pumped.signal();
        // The lambda works on locals of this test by reference, and the results are complete only
        // once the thread has ended, so the checks come after the join.
        owner.join();

        EXPECT_EQ (pendingAfterChange, 1);      // the constructor's handover only
        EXPECT_EQ (elsewhere.load(), 0);
        // One handover from the constructor and one from the first handOverNow. The second call
        // finds nothing pending and adds none.
        EXPECT_EQ (onOwner.load(), 2);
    }

    // Three files exist for four sounds, so the load is partial: it returns false, yet keeps the
    // three it could read. Each message starts with the part, here p1, and the summary comes after
    // the message for the single file.
    TEST (SampleSetManager, LoadReportsMissingFilesAndFolders)
    {
        test::ScopedTestFolder folder;
        for (int i = 0; i < 3; ++i)
            soxSine (folder / ("s" + juce::String (i) + ".wav"), 48000, 0.02);
        auto source = U::createDefaultSampleSet();
        for (int i = 0; i < 4; ++i)
            source.appendChild (sound (i, "s" + juce::String (i) + ".wav"), nullptr);

        Rig rig (1);
        EXPECT_FALSE (rig.manager.loadSampleSet (folder.get().getFullPathName(), source));
        ASSERT_EQ (rig.errors.size(), 2);
        EXPECT_EQ (rig.errors[0], "p1.sampleset couldn't open " + (folder / "s3.wav").getFullPathName());
        EXPECT_EQ (rig.errors[1], "p1.sampleset loaded 3 of 4 samples");
        // A sound that could not be opened stays in the set but loses its file name, while the
        // ones that loaded keep theirs.
        EXPECT_EQ (U::findSampledSound (rig.set(), 3)[U::fileNameId].toString(), "");
        EXPECT_EQ (U::findSampledSound (rig.set(), 2)[U::fileNameId].toString(), "s2.wav");

        Rig empty;
        const auto before = empty.set().toXmlString();
        // An empty path and a path to a file are both turned down before the set is touched, which
        // the XML comparison at the end confirms. The source could load from a proper folder, so
        // only the path can be the cause.
        EXPECT_FALSE (empty.manager.loadSampleSet ({}, source));
        EXPECT_EQ (empty.errors[0], "p0.sampleset path does not exist: ");
        EXPECT_FALSE (empty.manager.loadSampleSet ((folder / "s0.wav").getFullPathName(), source));
        EXPECT_EQ (empty.errors[1], "p0.sampleset path is not a directory: " + (folder / "s0.wav").getFullPathName());
        EXPECT_EQ (empty.set().toXmlString(), before);
    }

    /** Files and names that others made: every one is "couldn't open", none crashes. */
    TEST (SampleSetManager, HostileSoundsCouldNotOpen)
    {
        test::ScopedTestFolder folder;
        // The set's folder lies one level below the test folder, so that a name starting with ".."
        // has somewhere real to climb to.
        const auto base = folder / "set";
        const auto in = [&base] (const juce::String& n) { return base.getChildFile (n); };
        base.createDirectory();
        // This file does exist outside the set's folder. The case that names it with "../" must
        // therefore fail because of the path, not because there is nothing to open.
        soxSine (folder / "x_0123456789abcdef0123456789abcdef.wav", 48000, 0.02);
        soxSine (in ("good.wav"), 48000, 0.02);

        // Writes a mono 16-bit PCM header by hand, with the data size given separately from the
        // bytes that follow, so the two can disagree. The RIFF size is 36 plus the payload: 4 for
        // "WAVE", 24 for the format chunk and 8 for the data chunk's header.
        const auto wavWith = [&] (const char* name, int rate, uint32_t dataBytes, int payload)
        {
            juce::MemoryOutputStream m;
            m.write ("RIFF", 4); m.writeInt (36 + payload); m.write ("WAVEfmt ", 8); m.writeInt (16);
            m.writeShort (1); m.writeShort (1); m.writeInt (rate); m.writeInt (rate * 2); m.writeShort (2); m.writeShort (16);
            m.write ("data", 4); m.writeInt ((int) dataBytes);
            for (int i = 0; i < payload / 2; ++i)
                m.writeShort (1000);
            in (name).replaceWithData (m.getData(), m.getDataSize());
        };
        wavWith ("rate0.wav", 0, 200, 200);
        wavWith ("fast.wav", 1000000, 200, 200);
        // The header claims 0x7ffffff0 bytes, which is over a thousand million 16-bit frames,
        // while only 200 bytes follow. The claimed length must not be taken as the amount to read
        // or allocate.
        wavWith ("long.wav", 48000, 0x7ffffff0u, 200);
        in ("garbage.wav").replaceWithText ("RIFF nothing like a wave");
        in ("text.txt").replaceWithText ("hello");

        // An expectedPath of nullptr marks the cases whose path leads out of its folder; for these
        // only the start of the message is checked. An empty pool or sub means that the property
        // is not set at all.
        struct Case { const char* fileName; const char* pool; const char* sub; const char* expectedPath; };
        const Case cases[] = {
            { "rate0.wav", "", "", "set/rate0.wav" },
            { "fast.wav", "", "", "set/fast.wav" },
            { "long.wav", "", "", "set/long.wav" },
            { "garbage.wav", "", "", "set/garbage.wav" },
            { "text.txt", "", "", "set/text.txt" },
            { "../x_0123456789abcdef0123456789abcdef.wav", "", "", nullptr },
            { "good.wav", "..", "", nullptr },
            { "good.wav", "User", "../..", nullptr },
        };
        for (const auto& c : cases)
        {
            Rig rig;
            // The test folder acts as the pool directory, so a pool named ".." or a subfolder
            // "../.." would lead above a folder the manager was given.
            rig.manager.addPoolDirectory (folder.get().getFullPathName());
            rig.set().setProperty (U::localDirectoryId, base.getFullPathName(), nullptr);
            auto s = sound (5, c.fileName);
            if (*c.pool != 0)
                s.setProperty (U::poolId, c.pool, nullptr);
            if (*c.sub != 0)
                s.setProperty (U::subdirectoryId, c.sub, nullptr);
            rig.set().appendChild (s, nullptr);
            EXPECT_EQ (rig.manager.getSlot (5), nullptr) << c.fileName;
            // A single message per bad sound. It is asserted, not just expected, because the next
            // lines index the first entry.
            ASSERT_EQ (rig.errors.size(), 1) << c.fileName;
            EXPECT_TRUE (rig.errors[0].startsWith ("p0.sampleset couldn't open ")) << rig.errors[0];
            if (c.expectedPath != nullptr)
            {
                EXPECT_TRUE (rig.errors[0].endsWith ((folder / c.expectedPath).getFullPathName())) << rig.errors[0];
            }
            EXPECT_EQ (s[U::fileNameId].toString(), "");
        }

        // An import whose start lies past the end of its file.
        Rig rig;
        auto s = importedSound (1, in ("good.wav"), "440");
        // The file has 0.02 * 48000 = 960 frames, far fewer than the start index. The index is set
        // before the sound joins the set, so the file is read only with this start.
        s.getChild (0).setProperty (U::startIndexId, 1000000, nullptr);
        rig.set().appendChild (s, nullptr);
        EXPECT_EQ (rig.manager.getSlot (1), nullptr);
        ASSERT_EQ (rig.errors.size(), 1);
        EXPECT_EQ (rig.errors[0], "p0.sampleset couldn't open " + in ("good.wav").getFullPathName());
    }

    TEST (SampleSetManager, FloatFilesAreClampedBefore16Bits)
    {
        test::ScopedTestFolder folder;
        const auto file = folder / "f.wav";
        {
            juce::WavAudioFormat wav;
            // The writer takes over the released stream. The surrounding block destroys the writer
            // before the manager opens the file, which completes the header and closes the stream.
            // With 32 bits JUCE stores floating-point samples, so values beyond full scale survive
            // in the file.
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (file.createOutputStream().release(), 48000, 1, 32, {}, 0));
            ASSERT_NE (w, nullptr);
            const float values[] = { std::nanf (""), 1.0e30f, -1.0e30f, INFINITY, 0.5f, -2.0f };
            const float* channels[] = { values };
            w->writeFromFloatArrays (channels, 1, 6);
        }
        Rig rig;
        rig.set().setProperty (U::localDirectoryId, folder.get().getFullPathName(), nullptr);
        rig.set().appendChild (sound (0, "f.wav"), nullptr);
        const auto* slot = rig.manager.getSlot (0);
        ASSERT_NE (slot, nullptr);
        ASSERT_EQ (slot->getCount(), 6u);
        // NaN becomes 0, huge and infinite values stop at the 16-bit limits, and 0.5 becomes
        // 16384. Without the clamp the conversion of such floats to an integer would be undefined.
        const int16_t expected[] = { 0, 32767, -32768, 32767, 16384, -32768 };
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (slot->getData()[i], expected[i]) << i;
    }

    // Reads a 32-bit little-endian header field, whatever the byte order of the machine. The block
    // must hold at least offset + 4 bytes.
    int readLE32 (const juce::MemoryBlock& b, int offset)
    {
        return (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + offset);
    }

    /** A manager whose slot 0 holds n frames read from a sox file, named Kick. */
    void loadFrames (Rig& rig, const juce::File& folder, int frames)
    {
        // The frames divided by 48000 give the seconds, so at this rate the sound is neither
        // resampled nor changed in length, and 1000 frames in are 1000 frames in the slot.
        soxSine (folder.getChildFile ("src.wav"), 48000, frames / 48000.0);
        rig.set().setProperty (U::localDirectoryId, folder.getFullPathName(), nullptr);
        auto s = importedSound (0, folder.getChildFile ("src.wav"), "440");
        // The name becomes the start of the written file's name, so it is set before the sound
        // enters the set.
        s.setProperty (U::nameId, "Kick", nullptr);
        rig.set().appendChild (s, nullptr);
    }

    /** A test folder with an empty subfolder "local" and a manager holding n frames in slot 0. */
    struct LocalWrite
    {
        // The order matters: local is built from folder, and on destruction the rig goes before
        // the folder that its tree points into.
        test::ScopedTestFolder folder;
        juce::File local = folder / "local";
        Rig rig;

        explicit LocalWrite (int frames)
        {
            // The source file goes into the parent folder, not in here, so a count of the files in
            // local sees only what writeSampleSet put there and what a test added itself.
            local.createDirectory();
            loadFrames (rig, folder.get(), frames);
        }
    };

    TEST (SampleSetManager, WrittenWavFilesHaveTheirSizesAndSoxiAgrees)
    {
        LocalWrite w (1000);
        auto& rig = w.rig;
        const auto& local = w.local;
        ASSERT_EQ (rig.info (0).length, 1000);

        const auto out = rig.manager.writeSampleSet (local.getFullPathName());
        ASSERT_TRUE (out.isValid());
        const auto name = U::findSampledSound (rig.set(), 0)[U::fileNameId].toString();
        EXPECT_TRUE (name.startsWith ("Kick_"));
        // "Kick", an underscore, an id of 32 characters and ".wav", 41 characters in all.
        EXPECT_EQ (name.length(), 4 + 1 + 32 + 4);
        const auto file = local.getChildFile (name);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // A 44-byte header and 1000 frames of 2 bytes make 2044 bytes. The RIFF size at offset 4
        // leaves out its own first 8 bytes, giving 2036, and the data size at offset 40 is 2000.
        EXPECT_EQ (bytes.getSize(), 2044u);
        EXPECT_EQ (readLE32 (bytes, 4), 2036);
        EXPECT_EQ (readLE32 (bytes, 40), 2000);

        struct Query { const char* flag; const char* value; };
        for (const Query q : { Query { "-r", "48000" }, Query { "-c", "1" }, Query { "-b", "16" }, Query { "-s", "1000" } })
        {
            const auto r = test::runProcess ({ "soxi", q.flag, file.getFullPathName() });
            EXPECT_EQ (r.output.trim(), q.value) << q.flag;
        }

        // The preset's copy: no local folder, no import children; the live tree keeps both.
        EXPECT_FALSE (out.hasProperty (U::localDirectoryId));
        EXPECT_EQ (U::findSampledSound (out, 0).getNumChildren(), 0);
        // The write also moves the live set: its local folder was the test folder while loading
        // and is the written folder afterwards.
        EXPECT_EQ (rig.set()[U::localDirectoryId].toString(), local.getFullPathName());
        EXPECT_EQ (U::findSampledSound (rig.set(), 0).getNumChildren(), 1);

        // Written again, the same name is rewritten.
        rig.manager.writeSampleSet (local.getFullPathName());
        EXPECT_EQ (U::findSampledSound (rig.set(), 0)[U::fileNameId].toString(), name);
        // The id in the name is kept between writes, so saving twice replaces the file and leaves
        // no second copy.
        EXPECT_EQ (local.getNumberOfChildFiles (juce::File::findFiles), 1);
    }

    TEST (SampleSetManager, PoolFolderTakesASubfolderPerSet)
    {
        test::ScopedTestFolder folder;
        const auto pools = folder / "SamplePools";
        (pools / "User").createDirectory();
        Rig rig;
        rig.manager.addPoolDirectory (pools.getFullPathName());
        loadFrames (rig, folder.get(), 200);
        // The set's name becomes a folder name once the space and the slash are taken out, giving
        // "MySet..". Dropping the slash is what keeps the trailing dots from acting as a step up.
        rig.manager.setName ("My Set/..");
        // A sound that already belongs to another pool. The write must leave its pool alone and
        // must not create a file for it in the User folder.
        auto other = sound (1, "o_0123456789abcdef0123456789abcdef.wav");
        other.setProperty (U::poolId, "VeltranoBasic", nullptr);
        rig.set().appendChild (other, nullptr);

        const auto out = rig.manager.writeSampleSet ((pools / "User").getFullPathName());
        const auto s = U::findSampledSound (out, 0);
        EXPECT_EQ (s[U::poolId].toString(), "User");
        EXPECT_EQ (s[U::subdirectoryId].toString(), "MySet..");
        EXPECT_TRUE ((pools / "User/MySet.." ).getChildFile (s[U::fileNameId].toString()).existsAsFile());
        EXPECT_EQ (U::findSampledSound (out, 1)[U::poolId].toString(), "VeltranoBasic");
        EXPECT_FALSE ((pools / "User/MySet..").getChildFile ("o_0123456789abcdef0123456789abcdef.wav").exists());

        // A name made only of dots is no folder of its own: the set takes an id.
        Rig dots;
        dots.manager.addPoolDirectory (pools.getFullPathName());
        loadFrames (dots, folder.get(), 200);
        // This name has no character to remove and would mean the parent folder, so the subfolder
        // is expected to be a 32-character id instead.
        dots.manager.setName ("..");
        const auto again = dots.manager.writeSampleSet ((pools / "User").getFullPathName());
        const auto sub = U::findSampledSound (again, 0)[U::subdirectoryId].toString();
        EXPECT_EQ (sub.length(), 32) << sub;
        EXPECT_TRUE ((pools / "User").getChildFile (sub).isDirectory());
    }

    TEST (SampleSetManager, LocalCleanUpDeletesOnlyOurStaleNames)
    {
        LocalWrite w (100);
        auto& rig = w.rig;
        const auto& local = w.local;
        const auto& folder = w.folder;
        (local / "mine.wav").replaceWithText ("the user's");
        (local / "Old_0123456789abcdef0123456789abcdef.wav").replaceWithText ("stale");
        // The set refers to a file outside the local folder. The test never creates that file, so
        // its absence at the end shows that the write did not make one there.
        auto escape = sound (7, "../x_0123456789abcdef0123456789abcdef.wav");
        rig.set().appendChild (escape, nullptr);
        rig.manager.writeSampleSet (local.getFullPathName());
        EXPECT_TRUE ((local / "mine.wav").existsAsFile());
        // Deleted because it has the form the manager gives its own files, an underscore and a
        // 32-character id, and no sound in the set uses it. The user's mine.wav lacks that form
        // and stays.
        EXPECT_FALSE ((local / "Old_0123456789abcdef0123456789abcdef.wav").exists());
        EXPECT_FALSE ((folder / "x_0123456789abcdef0123456789abcdef.wav").exists());
    }

    /** Makes a folder unwritable for this process (root too, through the immutable flag), and
        writable again when it goes. */
    struct ReadOnlyFolder
    {
        juce::File folder;
        bool immutable = false;

        explicit ReadOnlyFolder (const juce::File& f) : folder (f)
        {
            // Permission bits do not stop root, so the immutable flag is tried first. It needs
            // rights and a file system that supports it; when chattr fails, removing the write
            // permission is the fallback.
            immutable = test::runProcess ({ "chattr", "+i", f.getFullPathName() }).exitCode == 0;
            if (! immutable)
                ::chmod (f.getFullPathName().toRawUTF8(), 0555);
        }
        ~ReadOnlyFolder()
        {
            // The flag must go before the chmod, since an immutable folder refuses changes to its
            // mode. If it stayed on, the test folder could not be deleted.
            if (immutable)
                test::runProcess ({ "chattr", "-i", folder.getFullPathName() });
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        }
        // Tries to create a file, because neither method is sure to work for each user and file
        // system. A test has to skip when this gives false.
        bool holds() const { return ! folder.getChildFile ("probe").create().wasOk(); }
    };

    TEST (SampleSetManager, UnwritableFolderIsReportedAndKeepsTheOldFile)
    {
        LocalWrite w (100);
        auto& rig = w.rig;
        const auto& local = w.local;
        rig.manager.writeSampleSet (local.getFullPathName());
        const auto name = U::findSampledSound (rig.set(), 0)[U::fileNameId].toString();
        juce::MemoryBlock before;
        ASSERT_TRUE ((local.getChildFile (name)).loadFileAsData (before));

        // The sample changes; the save that cannot happen must not lose the old file.
        U::findSampledSound (rig.set(), 0).getChild (0).setProperty (U::importGainId, "0.5", nullptr);
        // Clears earlier messages, so the count of one below belongs to the failed write alone.
        rig.errors.clear();
        {
            // Lives only in this block. Its destructor makes the folder writable again, on a skip
            // too, so that the later write can succeed under the same name.
            ReadOnlyFolder readOnly (local);
            if (! readOnly.holds())
                GTEST_SKIP() << "cannot make a folder read-only here";
            rig.manager.writeSampleSet (local.getFullPathName());
        }
        ASSERT_EQ (rig.errors.size(), 1);
        // The reason follows the path.
        EXPECT_TRUE (rig.errors[0].startsWith ("p0.sampleset couldn't write " + (local.getChildFile (name)).getFullPathName() + ": "))
            << rig.errors[0];
        juce::MemoryBlock after;
        (local.getChildFile (name)).loadFileAsData (after);
        EXPECT_EQ (after, before);

        rig.errors.clear();
        rig.manager.writeSampleSet (local.getFullPathName());
        EXPECT_TRUE (rig.errors.isEmpty());
        (local.getChildFile (name)).loadFileAsData (after);
        // The halved gain changes the sample data but not the file name, so the same file now has
        // different bytes.
        EXPECT_NE (after, before);
    }

    /** A manager holding three one-second sounds read from a folder off the small disk: each
        pool file takes 96 KiB. */
    struct ThreeSounds
    {
        // Kept apart from the folder being filled, so the source files take none of the small
        // disk's space and do not show up in its file list.
        test::ScopedTestFolder sources;
        Rig rig;

        ThreeSounds()
        {
            rig.set().setProperty (U::localDirectoryId, sources.get().getFullPathName(), nullptr);
            // One second at 48000 Hz is 96000 bytes plus the 44-byte header, which needs 24 blocks
            // of 4 KiB, or 96 KiB. The tones of 220, 440 and 660 Hz make the three files differ.
            for (int slot = 0; slot < 3; ++slot)
                rig.set().appendChild (importedSound (slot, soxSine (sources / ("s" + juce::String (slot) + ".wav"), 48000, 1.0, 220 * (slot + 1)), "440"), nullptr);
            rig.flush();
        }

        /** Every file below the folder with its bytes, hidden ones too, the disk's filler aside. */
        static std::map<juce::String, juce::MemoryBlock> filesIn (const juce::File& folder)
        {
            // Keyed by the path relative to the folder, so two snapshots of the same folder can be
            // compared directly, names and bytes together.
            std::map<juce::String, juce::MemoryBlock> files;
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
                if (f.getFileName() != ".filler")
                    f.loadFileAsData (files[f.getRelativePathFrom (folder)]);
            return files;
        }
    };

    TEST (SampleSetManager, ASetThatDoesNotFitLeavesNothingAndSaysWhy)
    {
        test::SmallFileSystem disk (1024 * 1024);
        if (! disk.isMounted())
            GTEST_SKIP() << "no small file system to fill";
        const auto pools = disk / "SamplePools";
        ASSERT_TRUE ((pools / "User").createDirectory().wasOk());

        ThreeSounds three;
        auto& rig = three.rig;
        rig.manager.addPoolDirectory (pools.getFullPathName());
        rig.manager.setName ("Set");
        // A deep copy. Assigning the tree would only give a second handle on the live set, and the
        // comparison after the failed write would always succeed.
        const auto before = rig.set().createCopy();

        // Of the 150 KiB the first file takes 96, leaving 54 for a second one that needs 96. The
        // write therefore fails midway, with a file already done that has to be taken back.
        disk.leaveRoom (150 * 1024);   // one file fits, the second does not
        rig.errors.clear();
        EXPECT_FALSE (rig.manager.writeSampleSet ((pools / "User").getFullPathName()).isValid());

        ASSERT_EQ (rig.errors.size(), 1) << rig.errors.joinIntoString ("\n");
        EXPECT_TRUE (rig.errors[0].startsWith ("p0.sampleset couldn't write " + (pools / "User/Set").getFullPathName() + "/")) << rig.errors[0];
        EXPECT_TRUE (rig.errors[0].endsWith (": No space left on device")) << rig.errors[0];
        EXPECT_TRUE (rig.manager.getLastWriteResult().getErrorMessage().endsWith ("\": No space left on device"))
            << rig.manager.getLastWriteResult().getErrorMessage();
        EXPECT_TRUE (ThreeSounds::filesIn (pools).empty()) << "no sample, no temporary file";
        EXPECT_FALSE ((pools / "User/Set").exists()) << "the set's folder it made goes too";
        EXPECT_TRUE (rig.set().isEquivalentTo (before)) << "the live set keeps its names";

        // With the room back, the same call on the same manager must succeed, which shows that the
        // failure left no state behind that blocks a later write.
        disk.makeRoom();
        rig.errors.clear();
        const auto written = rig.manager.writeSampleSet ((pools / "User").getFullPathName());
        ASSERT_TRUE (written.isValid());
        EXPECT_TRUE (rig.errors.isEmpty()) << rig.errors.joinIntoString ("\n");
        EXPECT_TRUE (rig.manager.getLastWriteResult().wasOk());
        EXPECT_EQ ((pools / "User/Set").getNumberOfChildFiles (juce::File::findFiles), 3);
        for (const auto& child : written)
            EXPECT_TRUE ((pools / "User/Set").getChildFile (child[U::fileNameId].toString()).existsAsFile());
    }

    TEST (SampleSetManager, ASetWrittenAgainWithoutRoomKeepsEveryEarlierFileByteForByte)
    {
        test::SmallFileSystem disk (1024 * 1024);
        if (! disk.isMounted())
            GTEST_SKIP() << "no small file system to fill";
        const auto local = disk / "local";
        ASSERT_TRUE (local.createDirectory().wasOk());

        ThreeSounds three;
        auto& rig = three.rig;
        ASSERT_TRUE (rig.manager.writeSampleSet (local.getFullPathName()).isValid());
        // The bytes on disk before the sounds change. This snapshot is both what the failed write
        // must leave in place and what the successful one must replace.
        const auto earlier = ThreeSounds::filesIn (local);
        ASSERT_EQ (earlier.size(), 3u);

        // Every sound changes; the first new file fits beside the old ones, the second does not.
        for (int slot = 0; slot < 3; ++slot)
            U::findSampledSound (rig.set(), slot).getChild (0).setProperty (U::importGainId, "0.5", nullptr);
        rig.flush();
        // The 150 KiB come on top of the three files already there. An old file may not be given
        // up once its replacement is ready, because the second replacement still fails and the set
        // would be half old and half new.
        disk.leaveRoom (150 * 1024);
        rig.errors.clear();
        EXPECT_FALSE (rig.manager.writeSampleSet (local.getFullPathName()).isValid());
        EXPECT_EQ (rig.errors.size(), 1);
        EXPECT_TRUE (ThreeSounds::filesIn (local) == earlier) << "all three as they were, nothing beside them";

        disk.makeRoom();
        ASSERT_TRUE (rig.manager.writeSampleSet (local.getFullPathName()).isValid());
        const auto after = ThreeSounds::filesIn (local);
        EXPECT_EQ (after.size(), 3u);
        // Looking up the old name with at also requires that it still exists, so the second write
        // must have kept the three names and changed their contents.
        for (const auto& [name, bytes] : earlier)
            EXPECT_NE (after.at (name), bytes) << name;
    }

    TEST (SampleSetManager, RemovingTheLastWriteTakesOnlyWhatItAdded)
    {
        test::ScopedTestFolder folder;
        const auto pools = folder / "SamplePools";
        ASSERT_TRUE ((pools / "User").createDirectory().wasOk());
        const auto local = folder / "local";
        ASSERT_TRUE (local.createDirectory().wasOk());
        (local / "mine.wav").replaceWithText ("the user's");

        ThreeSounds three;
        auto& rig = three.rig;
        rig.manager.addPoolDirectory (pools.getFullPathName());
        rig.manager.setName ("Set");

        // New files in a folder of its own making: all go, with the folder.
        ASSERT_TRUE (rig.manager.writeSampleSet ((pools / "User").getFullPathName()).isValid());
        ASSERT_EQ ((pools / "User/Set").getNumberOfChildFiles (juce::File::findFiles), 3);
        // Takes back the three files and the "Set" folder the write had made. The User folder was
        // there before, so it stays.
        rig.manager.removeLastWrite();
        EXPECT_FALSE ((pools / "User/Set").exists());
        EXPECT_TRUE ((pools / "User").isDirectory());

        // Into a local folder the user's file stays; a write of files that were there already
        // adds nothing to take back.
        ThreeSounds again;
        ASSERT_TRUE (again.rig.manager.writeSampleSet (local.getFullPathName()).isValid());
        // The three sounds and the user's mine.wav.
        EXPECT_EQ (local.getNumberOfChildFiles (juce::File::findFiles), 4);
        ASSERT_TRUE (again.rig.manager.writeSampleSet (local.getFullPathName()).isValid());
        // The last write only rewrote names that the first one had created, so nothing counts as
        // added and the number of files stays at four.
        again.rig.manager.removeLastWrite();
        EXPECT_EQ (local.getNumberOfChildFiles (juce::File::findFiles), 4);
    }

    TEST (SampleSetManager, PluckBecomesSevenOctaveRangesAubioAgrees)
    {
        test::ScopedTestFolder folder;
        const auto file = folder / "pluck.wav";
        // Three seconds of a plucked string at 240 Hz and 44100 Hz. Read at 48000 Hz it sounds at
        // 240 * 48000 / 44100 = 261.2 Hz, which is nearest to note 60 and fixes the first
        // threshold.
        sox ({ "-n", "-r", "44100", "-b", "16", "-c", "1", file.getFullPathName(), "synth", "3", "pluck", "240" });
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);

        Rig rig;
        ASSERT_TRUE (rig.manager.createSampleInstrument (audio, 44100.0f, "Guitar"));
        const auto set = rig.set();
        // Six thresholds an octave apart divide the notes into seven ranges, each with a slot of
        // its own.
        EXPECT_EQ (set[U::noteThresholdsId].toString(), "60,72,84,96,108,120");
        EXPECT_EQ (set[U::sampleMapId].toString(), "[0][1][2][3][4][5][6]");
        EXPECT_EQ (set[U::nameId].toString(), "Guitar");
        const auto& rec = rig.manager.getCurrentRecord();
        EXPECT_EQ (rec.numRanges, 7);
        const float c = rec.samples[0]->pitch;
        EXPECT_NEAR (c, 261.2f, 0.6f);
        EXPECT_EQ (frequencyToNote (c), 60);
        for (int j = 0; j < 7; ++j)
        {
            // Each range doubles the pitch of the one before it, so the sixth step is at 64 times
            // the first. The tolerance grows by the same factor to stay equal in relative terms.
            EXPECT_NEAR (rec.samples[j]->pitch, c * float (1 << j), 0.01f * float (1 << j)) << j;
            EXPECT_EQ (U::findSampledSound (set, j)[U::nameId].toString(), "Guitar" + juce::String (j));
        }

        const auto local = folder / "out";
        local.createDirectory();
        rig.manager.writeSampleSet (local.getFullPathName());
        for (int j = 0; j < 3; ++j)
        {
            const auto wavFile = local.getChildFile (U::findSampledSound (set, j)[U::fileNameId].toString());
            juce::StringArray args { tests.getChildFile ("engine/sample_analysis.py").getFullPathName(), "pitch", wavFile.getFullPathName() };
            const auto r = test::runPython (args);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            // The distance between the measured and the stored pitch in cents, 1200 to the octave.
            // The limit of 5 cents is a ratio of about 1.003.
            const double cents = 1200.0 * std::log2 (r.output.trim().getDoubleValue() / rec.samples[j]->pitch);
            EXPECT_LT (std::abs (cents), 5.0) << j << " aubio " << r.output;
        }
    }

    TEST (SampleSetManager, UnpitchedRecordingIsOneRangeAsItIs)
    {
        // A click at the first frame over the DC that the import's 10 Hz high-pass takes away
        // exactly: the cut sound is the click alone, whose windowed frame holds nothing, so no
        // pitch is found.
        juce::AudioBuffer<float> audio (1, 24000);
        const float dc = decayCoefficientForRatio (10.0f / 48000.0f);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, i == 0 ? 1.0f : dc);

        Rig rig;
        ASSERT_TRUE (rig.manager.createSampleInstrument (audio, 48000.0f, "Click"));
        const auto& rec = rig.manager.getCurrentRecord();
        EXPECT_EQ (rec.numRanges, 1);
        EXPECT_EQ (rec.samples[0]->pitch, -1.0f);
        EXPECT_EQ (rig.set()[U::sampleMapId].toString(), "[0]");
        EXPECT_EQ (U::findSampledSound (rig.set(), 0)[U::pitchId].toString(), "-1");
        EXPECT_FALSE (U::findSampledSound (rig.set(), 1).isValid());
        EXPECT_EQ (rig.manager.getSlot (1), nullptr);

        // Played as it is: no high-pass at the pitch leaves a tail behind the click.
        const auto* slot = rig.manager.getSlot (0);
        ASSERT_NE (slot, nullptr);
        const auto data = slot->toFloatBuffer();
        // Guards the loop below, which would pass without checking anything if the slot held a
        // single frame.
        ASSERT_GE (data.getNumSamples(), 2);
        EXPECT_NEAR (data.getSample (0, 0), 1.0f, 0.001f);
        for (int i = 1; i < data.getNumSamples(); ++i)
            ASSERT_EQ (data.getSample (0, i), 0.0f) << i;
    }

    /** A set with one range on slot 0 of n frames at the given pitch. */
    void pitchedSlot (Rig& rig, const juce::File& folder, int slot, float pitch, int frames = 4000)
    {
        const auto file = folder.getChildFile ("t" + juce::String (slot) + ".wav");
        // The tone is 1000 Hz whatever pitch is asked for; the pitch argument is only a label, and
        // no audio is made to match it.
        soxSine (file, 48000, frames / 48000.0, 1000);
        auto s = importedSound (slot, file, "-1");
        rig.set().appendChild (s, nullptr);
        // Set after the append, because reading the import stores the import's own pitch of -1 on
        // the sound and would overwrite a value given earlier.
        s.setProperty (U::pitchId, juce::String (pitch), nullptr);
    }

    TEST (SampleSetManager, AutoFillAddsOctaveCopiesUpTo10kHz)
    {
        test::ScopedTestFolder folder;
        Rig rig;
        pitchedSlot (rig, folder.get(), 0, 1000.0f);
        // The operation is a request in the form of a child node: appending it runs the fill, and
        // the manager then removes the node, so it does not remain in the saved set.
        auto op = juce::ValueTree (U::automateOperationType);
        op.setProperty (U::autoFillRangesId, 1, nullptr);
        rig.set().appendChild (op, nullptr);
        EXPECT_FALSE (rig.set().getChildWithName (U::automateOperationType).isValid());

        const auto& rec = rig.manager.getCurrentRecord();
        ASSERT_EQ (rec.numRanges, 5);
        // Copies are added while the highest one is still below 10 kHz: 8000 is, so 16000 follows
        // and is the last. Each octave halves the length, from 4000 frames to 2000, 1000, 500 and
        // 250.
        const float expected[] = { 1000, 2000, 4000, 8000, 16000 };
        for (int r = 0; r < 5; ++r)
        {
            const int slot = rec.sampleIndex[r][0];
            EXPECT_FLOAT_EQ (rec.samples[slot]->pitch, expected[r]) << r;
            EXPECT_EQ (rec.samples[slot]->length, 4000 >> r) << r;
        }
        EXPECT_EQ (rig.set()[U::sampleMapId].toString(), "[0][1][2][3][4]");
        EXPECT_EQ (U::findSampledSound (rig.set(), 1)[U::nameId].toString(), "S0_1");

        // No copy is made from under 32 frames: 40 give one of 20, and no more.
        Rig tiny;
        pitchedSlot (tiny, folder.get(), 0, 1000.0f, 40);
        EXPECT_TRUE (tiny.manager.autoFillRanges (false));
        const auto& small = tiny.manager.getCurrentRecord();
        ASSERT_EQ (small.numRanges, 2);
        EXPECT_EQ (small.samples[small.sampleIndex[1][0]]->length, 20);

        // Unpitched samples have nothing above them.
        Rig drums;
        pitchedSlot (drums, folder.get(), 0, -1.0f);
        EXPECT_TRUE (drums.manager.autoFillRanges (false));
        EXPECT_EQ (drums.manager.getCurrentRecord().numRanges, 1);
    }

    TEST (SampleSetManager, AutoFillDropsMissingLayersAndReportsAnEmptySet)
    {
        test::ScopedTestFolder folder;
        Rig rig;
        // Slot 4 is left empty on purpose. The pitch of 20000 is already above 10 kHz, so no
        // octave copies are added and only the dropping of layers shows in the result.
        for (int slot : { 3, 5 })
            pitchedSlot (rig, folder.get(), slot, 20000.0f);
        // Two thresholds make three velocity layers. When the middle one goes, its two borders
        // merge at their midpoint, (40 + 90) / 2 = 65.
        rig.set().setProperty (U::velocityThresholdsId, "[40,90]", nullptr);
        rig.set().setProperty (U::sampleMapId, "[3,4,5]", nullptr);
        EXPECT_TRUE (rig.manager.autoFillRanges (false));
        EXPECT_EQ (rig.set()[U::velocityThresholdsId].toString(), "[65]");
        EXPECT_EQ (rig.set()[U::sampleMapId].toString(), "[3,5]");

        Rig empty;
        EXPECT_FALSE (empty.manager.autoFillRanges (false));
        ASSERT_EQ (empty.errors.size(), 1);
        EXPECT_EQ (empty.errors[0], "p0.sampleset empty sample set");
    }

    TEST (SampleSetManager, AutoFillRemovesRangesWithoutAudioAndExtendsTheLastOneLeft)
    {
        // Slot 1 is missing. A range without audio goes; when it was the last, the one before it
        // is the last now and is extended an octave at a time up to 10 kHz.
        struct Case { const char* name; const char* notes; const char* sampleMap; float pitch; int ranges; const char* mapAfter; };
        // At 20000 Hz nothing is added, so those rows show the removal alone. In the extended row
        // range 0 at 2000 Hz becomes the last and gets three copies, at 4000, 8000 and 16000. They
        // are expected in slots 1 to 3, slot 2 included, although a sound that the map does not
        // use was loaded there.
        const Case cases[] = {
            { "silent middle range",         "50,70", "[0][1][2]", 20000.0f, 2, "[0][2]" },
            { "silent last range, high",     "50,70", "[0][2][1]", 20000.0f, 2, "[0][2]" },
            { "silent last range, extended", "50",    "[0][1]",    2000.0f,  4, "[0][1][2][3]" },
            { "silent first range",          "50",    "[1][0]",    20000.0f, 1, "[0]" },
        };

        for (const auto& c : cases)
        {
            test::ScopedTestFolder folder;
            Rig rig;
            pitchedSlot (rig, folder.get(), 0, c.pitch);
            pitchedSlot (rig, folder.get(), 2, c.pitch);
            rig.set().setProperty (U::noteThresholdsId, c.notes, nullptr);
            rig.set().setProperty (U::sampleMapId, c.sampleMap, nullptr);

            EXPECT_TRUE (rig.manager.autoFillRanges (false)) << c.name;
            EXPECT_EQ (rig.manager.getCurrentRecord().numRanges, c.ranges) << c.name;
            EXPECT_EQ (rig.set()[U::sampleMapId].toString(), c.mapAfter) << c.name;
            EXPECT_TRUE (rig.errors.isEmpty()) << c.name;
        }
    }

    TEST (SampleSetManager, NormalizeLevelsLayersThroughImportGains)
    {
        test::ScopedTestFolder folder;
        Rig rig;
        for (int slot : { 0, 1 })
        {
            const auto file = folder / ("n" + juce::String (slot) + ".wav");
            // The two layers peak at 0.5 and 0.25, so full scale needs gains of 2 and 4, and their
            // ratio is 2.
            sox ({ "-n", "-r", "48000", "-b", "16", "-c", "1", file.getFullPathName(), "synth", "0.5", "sine", "440", "vol", slot == 0 ? "0.5" : "0.25" });
            rig.set().appendChild (importedSound (slot, file, "440"), nullptr);
        }
        rig.set().setProperty (U::velocityThresholdsId, "[64]", nullptr);
        rig.set().setProperty (U::sampleMapId, "[0,1]", nullptr);
        rig.manager.normalizeRange (0);
        const double g0 = U::findSampledSound (rig.set(), 0).getChild (0)[U::importGainId].toString().getDoubleValue();
        const double g1 = U::findSampledSound (rig.set(), 1).getChild (0)[U::importGainId].toString().getDoubleValue();
        EXPECT_NEAR (g1 / g0, 2.0, 0.01);
        EXPECT_NEAR (g0, 2.0, 0.01);    // 0.5 peak raised to full scale
        // The gains were applied by reading the files again.
        int index = 0;
        const auto a = rig.manager.getSlot (1)->toFloatBuffer();
        // The peak is the larger of the lowest sample's size and the highest sample. The quieter
        // layer is the one checked: 0.25 * 4 reaches 1.
        EXPECT_NEAR (juce::jmax (std::abs (a.findMinMax (0, 0, a.getNumSamples()).getStart()), a.findMinMax (0, 0, a.getNumSamples()).getEnd()), 1.0f, 0.01f);
        juce::ignoreUnused (index);

        // A slot shared by two layers cannot be levelled.
        Rig shared;
        pitchedSlot (shared, folder.get(), 0, 440.0f);
        shared.set().setProperty (U::velocityThresholdsId, "[64]", nullptr);
        // Both layers point at slot 0, which has one import gain and so cannot take a separate one
        // for each layer. The tree must come out unchanged.
        shared.set().setProperty (U::sampleMapId, "[0,0]", nullptr);
        const auto before = shared.set().toXmlString();
        shared.manager.normalizeRange (-1);
        EXPECT_EQ (shared.set().toXmlString(), before);
    }
}
