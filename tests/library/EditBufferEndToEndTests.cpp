// The edit buffer as the device instance will own it, against the second-generation Python device
// peer over a pseudo-terminal (harness/PeerSession.h): the second-generation command layer on a "PelundType" run-time
// tree, a song manager watching the user's Songs folder in a temporary folder, and an edit buffer
// set up on the two trees. The device's song (set in the peer, not through the program) is pulled,
// saved, checked with xmllint, found by the song manager's scan and compared after reloading.

#include "SongSide.h"

#include "comm/state/KiruAppProperties.h"
#include "device/commands/PelundComm.h"
#include "harness/PeerSession.h"

#include <gtest/gtest.h>

namespace
{
    /** A text field of the device's song and preset names: the UTF-8 bytes, zero-filled to 63. */
    juce::String nameFieldHex (const juce::String& text)
    {
        juce::MemoryBlock field (63, true);
        field.copyFrom (text.toRawUTF8(), 0, juce::jmin ((size_t) 63, text.getNumBytesAsUTF8()));
        return juce::String::toHexString (field.getData(), (int) field.getSize(), 0);
    }

    /** The command layer, the song side and their trees on the peer's session. */
    struct EditSession : peerlink::Session
    {
        EditSession()
        {
            runtimeRoot.appendChild (runtime, nullptr);
            KiruAppProperties app;
            app.attachOrCreate (persistent);
            persistent.appendChild (juce::ValueTree (SongManager::locationsType), nullptr);

            comm = std::make_unique<PelundComm> (peerLinkOptions (peer.getPortPath()));
            comm->start (persistent, runtime);
            side = std::make_unique<SongSide> (persistent, runtime);
            link.attachExisting (runtime);
            connect (*comm, link);
        }

        ~EditSession() override
        {
            comm->stop();
        }

        juce::ValueTree persistent { "PelundType" };
        juce::ValueTree runtimeRoot { "RuntimeRoot" };
        juce::ValueTree runtime { "PelundType" };
        std::unique_ptr<PelundComm> comm;
        std::unique_ptr<SongSide> side;
        CommProperties link;
    };

    class EditBufferEndToEnd : public peerlink::SharedSessionTest<EditSession>
    {
    protected:
        /** The peer's song: name, tempo 96.5, key D, scale 1 (minor), the Chords part's notes. */
        void giveThePeerASong (const juce::String& name)
        {
            auto& peer = this->peer();
            ASSERT_TRUE (peer.command ("value 3 21 " + nameFieldHex (name)));
            ASSERT_TRUE (peer.command ("value 7 7 25b2"));
            ASSERT_TRUE (peer.command ("value 3 18 02"));
            ASSERT_TRUE (peer.command ("value 3 19 01"));
            ASSERT_TRUE (peer.command ("value 3 9 32343537393a3c3e"));
        }

        /** Pulls the device's song through the song actions, as the views do; true once complete. */
        bool pullTheSong()
        {
            bool pulled = false;
            SongManager::pullSongThen (session->side->context, [&pulled] { pulled = true; });
            const auto done = test::pumpMessagesUntil ("the song pull", [&pulled] { return pulled; });
            session->side->context.onSongPulled = nullptr;
            return done;
        }

        /** Asks for the save as the views do and, as its file is written on the save thread,
            runs the message loop until it has ended. */
        void requestSave()
        {
            SongEditBufferInterface view;
            view.attachExisting (session->runtime);
            view.requestSave();
            EXPECT_TRUE (test::pumpMessagesUntil ("the save to end", [] { return ! session->side->editBuffer.isSaving(); }));
        }

        juce::String saveStatus()
        {
            return session->side->editBuffer.getFlags().getTree()[SongEditBufferManager::Ids::saveStatus].toString();
        }
    };
}

TEST_F (EditBufferEndToEnd, TheDevicesSongIsPulledSavedFoundByTheScanAndReloadsTheSame)
{
    giveThePeerASong ("Peer Groove");
    ASSERT_TRUE (pullTheSong());

    auto& song = session->side->editBuffer.getEditSong();
    EXPECT_EQ (song.getName(), "Peer Groove");
    EXPECT_FLOAT_EQ (song.getTempo(), 96.5f);
    const auto tuning = song.getTuningEntry();
    EXPECT_EQ (tuning["key"].toString(), "D");
    EXPECT_EQ (tuning["name"].toString(), "Natural Minor");
    EXPECT_EQ (session->side->editBuffer.getPresetBuffer (KiruMode::Chords).tuningEntry.getTuning(), "50, 52, 53, 55, 57, 58, 60, 62");

    requestSave();
    ASSERT_EQ (saveStatus(), "");

    const auto file = song.getFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), SongLibrary::getUserSongsFolder());
    EXPECT_EQ (file.getFileName(), "Peer Groove_" + song.getUuid().toString() + ".veltsong");

    const auto lint = test::runProcess ({ "xmllint", "--noout", file.getFullPathName() });
    EXPECT_EQ (lint.exitCode, 0) << lint.output;

    // The song manager's scan finds the new file and lists it.
    auto& library = session->side->songs->getLibrary();
    ASSERT_TRUE (test::pumpMessagesUntil ("the song manager's scan to find the song", [&] { return library.findByUuid (song.getUuid()).isValid(); }));

    const SongEntry listed (library.findByUuid (song.getUuid()));
    EXPECT_EQ (listed.getName(), "Peer Groove");
    EXPECT_FLOAT_EQ (listed.getTempo(), 96.5f);
    EXPECT_EQ (listed.getFile(), file);
    for (const auto* property : { "name", "key", "tuning", "intervals", "type" })
        EXPECT_EQ (listed.getTuningEntry()[property].toString(), tuning[property].toString()) << property;

    SongEntry reloaded;
    ASSERT_TRUE (reloaded.load (file).wasOk());
    EXPECT_EQ (reloaded.getName(), song.getName());
    EXPECT_FLOAT_EQ (reloaded.getTempo(), song.getTempo());
    EXPECT_TRUE (reloaded.getTuningEntry().isEquivalentTo (tuning));

    // The library now holds the song, writable: saving again writes over its file.
    const auto uuid = song.getUuid();
    song.setTempo (101.0f);
    requestSave();
    EXPECT_EQ (saveStatus(), "");
    EXPECT_EQ (song.getUuid(), uuid);
    EXPECT_EQ (SongLibrary::getUserSongsFolder().findChildFiles (juce::File::findFiles, false, "*.veltsong").size(), 1);
    SongEntry rewritten;
    ASSERT_TRUE (rewritten.load (file).wasOk());
    EXPECT_EQ (rewritten.getUuid(), uuid);
    EXPECT_FLOAT_EQ (rewritten.getTempo(), 101.0f);
}

TEST_F (EditBufferEndToEnd, AFailingSaveLeavesTheSongsIdentityAndReportsIt)
{
    giveThePeerASong ("Blocked");
    ASSERT_TRUE (pullTheSong());

    auto& song = session->side->editBuffer.getEditSong();
    ASSERT_EQ (song.getName(), "Blocked");
    song.setUuid (juce::Uuid());        // a song the library does not hold, whatever ran before
    const auto before = song.getTree().createCopy();

    // A file where the Songs folder should be: nothing can be written below it.
    const auto folder = SongLibrary::getUserSongsFolder();
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    requestSave();

    EXPECT_TRUE (song.getTree().isEquivalentTo (before));
    EXPECT_TRUE (saveStatus().startsWith ("The song \"Blocked\" was not saved: ")) << saveStatus();
    EXPECT_FALSE (saveStatus().contains ("already holds"));
    EXPECT_TRUE (session->logs.contains ("(SongEditBufferManager) -> The song \"Blocked\" was not saved"));
    EXPECT_TRUE (folder.existsAsFile());

    ASSERT_TRUE (folder.deleteFile());
    ASSERT_TRUE (folder.createDirectory().wasOk());
}
