// The preset actions end to end: the second-generation command layer over a pseudo-terminal
// against the Python device peer (harness/PeerSession.h), whose file store stands for the device's storage. One peer and
// one connection for the suite; each test has its own preset.

#include "device/instances/PeerLinkSession.h"

#include "library/PresetEntry.h"
#include "library/PresetLibrary.h"
#include "shell/ValueTreeHelpers.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/SolvaneDialog.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/library/LibraryViews.h"
#include "ui/framework/OkCancelDialogContext.h"
#include "ui/library/MetadataContentBase.h"
#include "ui/library/PresetLibraryTileListActionsDialogContent.h"

#include <gtest/gtest.h>

namespace
{
    using peerlink::serial;

    // `cmp` exits with 0 only when it can read both files and they match byte for byte. A missing
    // file therefore counts as different, and callers need no existence check of their own.
    bool sameFiles (const juce::File& a, const juce::File& b)
    {
        return test::runProcess ({ "cmp", a.getFullPathName(), b.getFullPathName() }).exitCode == 0;
    }

    /** The layer's session with the preset library of the device tree and the suite's transfer. */
    struct PresetSession : peerlink::LayerSession
    {
        PresetSession()
        {
            // The library goes into the runtime tree before the link is made, so its mode lists
            // are already in place when connect() runs.
            library.attachOrCreate (runtime);
            connect();
        }

        PresetLibrary library;
        // Each act() replaces this with a fresh transfer. It stays here after act() returns, so a
        // test can still ask that transfer for its temporary target or whether it is busy.
        std::shared_ptr<DeviceMediaTransfer> transfer;
    };

    class PresetActionPeer : public peerlink::SharedSessionTest<PresetSession>
    {
    protected:
        /** A preset of the Chord list, with its file in the peer's store. */
        juce::ValueTree devicePreset (const juce::Uuid& uuid, bool sampled)
        {
            PresetEntry preset (KiruMode::Chords);
            preset.setUuid (uuid);
            preset.setName ("Peer " + uuid.toString().substring (0, 4));

            // The sampled variant only names a sample; no WAV file is written here. A test that
            // expects the sample to arrive has to put it in the peer's store itself.
            if (sampled)
            {
                juce::ValueTree set ("SampleSet");
                juce::ValueTree sound ("SampledSound");
                // `%032x` pads 0x900 to 32 hex digits, 29 zeros and then 900. The serial sample
                // test builds the same string again to place the file, so the two must stay alike.
                sound.setProperty ("fileName", "Pad_" + juce::String::formatted ("%032x", 0x900) + ".wav", nullptr);
                sound.setProperty ("subdirectory", "Warm", nullptr);
                set.appendChild (sound, nullptr);
                preset.getSoundPreset().appendChild (set, nullptr);
            }

            const auto name = fileName (uuid);
            const auto onDevice = session->store.getChildFile ("Presets/Chord/" + name);
            onDevice.getParentDirectory().createDirectory();
            // Written without a Unicode header and with CRLF line ends. The copy tests compare
            // bytes, so a copy that normalised line ends would fail them.
            onDevice.replaceWithText (MediaEntry::toFileText (preset.getTree()), false, false, "\r\n");
            // The serial number is the host part of the URL and ties the entry to this peer. The
            // last argument is where localPreset() passes a computed CRC; the 1 here is not
            // derived from the file.
            session->presets.addUrl (uuid, juce::URL ("kiru://" + serial + "/Presets/Chord/" + name), 1);
            // A ValueTree is a handle to a shared node, so the tree returned below is the very
            // node that now sits in the Chord list.
            session->library.getListForMode (KiruMode::Chords).appendChild (preset.getTree(), nullptr);
            return preset.getTree();
        }

        /** A preset of the Chord list with its file in the library folder only. */
        juce::ValueTree localPreset (const juce::Uuid& uuid, const juce::String& name)
        {
            PresetEntry preset (KiruMode::Chords);
            preset.setUuid (uuid);
            preset.setName (name);
            const auto local = libraryFile (uuid);
            // The file has to be on disk before its CRC is taken for addUrl() below. It is also
            // saved before setUrl(), so the entry's own location is not yet set when the file is
            // written.
            EXPECT_TRUE (preset.save (local).wasOk());
            preset.setUrl (local);
            session->presets.addUrl (uuid, juce::URL (local), MediaLocations::computeCrc (juce::URL (local)));
            session->library.getListForMode (KiruMode::Chords).appendChild (preset.getTree(), nullptr);
            return preset.getTree();
        }

        // The name depends on the UUID alone, so the device side and the library side share it and
        // a test can find either file without asking the code under test. UUID a1…01 gives
        // "Peer_a1…01.veltpreset".
        static juce::String fileName (const juce::Uuid& uuid)   { return "Peer_" + uuid.toString() + ".veltpreset"; }

        juce::File libraryFile (const juce::Uuid& uuid) const
        {
            // This only computes a path below the session's own documents folder. Tests that write
            // there directly create the parent folder first.
            return session->overrides.documents.getChildFile ("Veltrano/Common/Presets/Chord/" + fileName (uuid));
        }

        /** What the peer saw of the last act(). */
        PeerRecord record;

        // Counts what the action reported. The callbacks hold it by shared pointer, so one that
        // fires after act() has returned still writes to a live object.
        struct Outcome
        {
            int started = 0, finished = 0, done = 0;
            // Requests in the order they came, so the last one is the action's final word to the
            // user.
            std::vector<juce::ValueTree> navigated;
        };

        /** The action said it went through, in one "message" dialog with the text. */
        static void expectOneSuccessMessage (const Outcome& outcome, const juce::String& text)
        {
            // A failed ASSERT leaves only this helper, not the calling test. It is needed here
            // because back() on an empty vector is undefined.
            ASSERT_EQ (outcome.navigated.size(), 1u);
            MessageDialogProperties message;
            message.attachExisting (outcome.navigated.back());
            EXPECT_EQ (message.getMessage(), text);
            EXPECT_EQ (message.getDialogTypeIndex(), (int) MessageDialogProperties::message);
        }

        /** Runs the action with the detail 5 (copy from the device) or another value, and waits
            for the overlay to close. */
        std::shared_ptr<Outcome> act (const juce::ValueTree& preset, MetadataContentBase::Availability availability, bool useDetail,
                                      juce::ValueTree app = {})
        {
            // Without an explicit application tree the action runs on the session's own; the MIDI
            // test passes a separate one.
            if (! app.isValid())
                app = session->persistent;

            auto outcome = std::make_shared<Outcome>();
            session->transfer = std::make_shared<DeviceMediaTransfer>();
            session->transfer->initialise (app, session->runtime);

            // The callbacks capture the shared pointer by value, not the local variable by
            // reference, so they do not depend on this stack frame.
            MetadataContentBase::PresetActionCallbacks callbacks;
            callbacks.onTransferStarted = [outcome] { ++outcome->started; };
            callbacks.onTransferFinished = [outcome] { ++outcome->finished; };
            callbacks.navigate = [outcome] (juce::ValueTree request) { outcome->navigated.push_back (request); };
            callbacks.onDone = [outcome] { ++outcome->done; };
            MetadataContentBase::performPresetAction (useDetail, session->transfer, KiruMode::Chords,
                                                      juce::Uuid (preset["uuid"].toString()), app, session->runtime,
                                                      availability, callbacks);
            // Waiting on the finished callback keeps the message loop running, which the
            // asynchronous steps need. A timeout is recorded as a failure, but the function goes
            // on and returns what was collected.
            EXPECT_TRUE (test::pumpMessagesUntil ("the action to finish", [&] { return outcome->finished > 0; }));
            // Taken after the action has finished, so the record also covers what the peer
            // received at the very end.
            record = session->settle();
            return outcome;
        }
    };
}

TEST_F (PresetActionPeer, CopiesADeviceOnlyPresetIntoTheLibrary)
{
    const juce::Uuid uuid ("a1000000000000000000000000000001");
    const auto preset = devicePreset (uuid, false);
    const auto outcome = act (preset, { 6, 5 }, true);

    const auto file = libraryFile (uuid);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (sameFiles (file, session->store.getChildFile ("Presets/Chord/" + fileName (uuid))));
    // A second check that does not rely on the layer's own parser: `xmllint --noout` exits with 0
    // only for well-formed XML.
    EXPECT_EQ (test::runProcess ({ "xmllint", "--noout", file.getFullPathName() }).exitCode, 0);
    EXPECT_TRUE (session->presets.hasLocalFile (uuid));

    // The expected CRC comes from Python's crcmod, so computeCrc() is not checked against itself.
    // Python prints a decimal number and a line end; trim() removes the latter before the strings
    // are compared.
    const auto crc = test::runPython ({ "-c", "import sys, crcmod.predefined as p; print(p.mkCrcFun('crc-16')(open(sys.argv[1], 'rb').read()))",
                                        file.getFullPathName() });
    EXPECT_EQ (juce::String (MediaLocations::computeCrc (juce::URL (file))), crc.output.trim());
    EXPECT_EQ (outcome->finished, 1);
    expectOneSuccessMessage (*outcome, preset["name"].toString() + " is copied from Kiru.");
}

TEST_F (PresetActionPeer, ASampledPresetOverMidiWithoutUsbStaysInTheTemporaryFolder)
{
    const juce::Uuid uuid ("a1000000000000000000000000000002");
    const auto preset = devicePreset (uuid, true);

    // The action reads a MIDI link through a port without "USB" from its application tree; the
    // serial link under the test keeps its own tree, which must not change its kind.
    juce::ValueTree midiApp ("PelundType");
    // setProperty() returns the tree it was called on, which allows the child to be built and
    // appended in one expression.
    midiApp.appendChild (juce::ValueTree ("KiruAppProperties").setProperty ("commType", "MidiCommType", nullptr), nullptr);
    auto locations = session->persistent.getChildWithName ("PresetLocations");
    auto samples = session->persistent.getChildWithName ("SampleLocations");
    // JUCE expects a child to leave its old parent before it joins another. The nodes are moved,
    // not cloned, so whatever the action records in them is still there when they go back.
    session->persistent.removeChild (locations, nullptr);
    session->persistent.removeChild (samples, nullptr);
    midiApp.appendChild (locations, nullptr);
    midiApp.appendChild (samples, nullptr);
    session->runtime.getChildWithName ("CommProperties").setProperty ("midiPortNameId", "BLE MIDI", nullptr);

    const auto outcome = act (preset, { 6, 5 }, true, midiApp);

    // The nodes return to the shared session before the checks below, because ASSERT_FALSE can
    // leave the test early and later tests need these locations. They must leave `midiApp` first,
    // as above.
    midiApp.removeAllChildren (nullptr);
    session->persistent.appendChild (locations, nullptr);
    session->persistent.appendChild (samples, nullptr);

    EXPECT_FALSE (libraryFile (uuid).exists());
    // The preset itself did arrive; it was held back from the library, since its sample would be
    // missing there.
    EXPECT_TRUE (session->transfer->getTemporaryTarget().existsAsFile());
    ASSERT_FALSE (outcome->navigated.empty());
    MessageDialogProperties message;
    message.attachExisting (outcome->navigated.back());
    EXPECT_EQ (message.getCustomHeader(), "Please connect via USB");
}

TEST_F (PresetActionPeer, SendsTheLocalFileThatThePeerThenHolds)
{
    const juce::Uuid uuid ("a1000000000000000000000000000003");
    // Wraps the tree that localPreset() put into the list, so the action and this entry work on
    // the same node.
    PresetEntry preset (localPreset (uuid, "Sent"));
    const auto local = libraryFile (uuid);

    const auto outcome = act (preset.getTree(), { 4, 2 }, false);
    EXPECT_EQ (outcome->started, 1);
    // The name holds only letters, digits, an underscore and a dot, so it is the same on both
    // sides. The test with blanks and accents covers names that change on the way.
    EXPECT_TRUE (sameFiles (local, session->store.getChildFile ("Presets/Chord/" + fileName (uuid))));
}

TEST_F (PresetActionPeer, APresetNamedWithBlanksAndAccentsIsSentAndLoadedUnderOneNameAndARefusedSendLoadsNothing)
{
    const juce::Uuid uuid ("a1000000000000000000000000000007");
    // The bytes c3 a9 are "é" in UTF-8. A hex escape runs on while hex digits follow; here `t` and
    // `_` end it.
    const auto localName = juce::String (juce::CharPointer_UTF8 ("Warm Pad \xc3\xa9t\xc3\xa9_")) + uuid.toString() + ".veltpreset";
    // The device name is the percent-encoded form: each blank becomes %20 and each "é" becomes
    // %C3%A9, one group per UTF-8 byte.
    const auto deviceName = "Warm%20Pad%20%C3%A9t%C3%A9_" + uuid.toString() + ".veltpreset";

    PresetEntry preset (KiruMode::Chords);
    preset.setUuid (uuid);
    preset.setName (juce::String (juce::CharPointer_UTF8 ("Warm Pad \xc3\xa9t\xc3\xa9")));
    // localPreset() is not used because it derives the file name from the UUID alone, and this
    // test needs blanks and accents in it.
    const auto local = session->overrides.documents.getChildFile ("Veltrano/Common/Presets/Chord/" + localName);
    ASSERT_TRUE (preset.save (local).wasOk());
    session->presets.addUrl (uuid, juce::URL (local), MediaLocations::computeCrc (juce::URL (local)));
    session->library.getListForMode (KiruMode::Chords).appendChild (preset.getTree(), nullptr);

    // Collects the names the peer was told to load, in order. Comparing the whole list checks the
    // number of assignments as well as the name.
    const auto assignments = [] (const PeerRecord& seen)
    {
        juce::StringArray names;
        for (const auto& e : seen.slots ("assign"))
            names.add (e["name"].toString());
        return names;
    };

    {
        SCOPED_TRACE ("refused: the device cannot create the file");
        // The error stays armed in the shared peer until "clear-errors". It is cleared right after
        // the action, before the checks that could leave the test with it still set.
        ASSERT_TRUE (peer().command ("ack-error-for 9 1 22"));
        const auto outcome = act (preset.getTree(), { 4, 2 }, false);
        ASSERT_TRUE (peer().command ("clear-errors"));

        ASSERT_EQ (outcome->navigated.size(), 1u);
        MessageDialogProperties message;
        message.attachExisting (outcome->navigated.back());
        EXPECT_EQ (message.getDialogTypeIndex(), (int) MessageDialogProperties::error);
        EXPECT_EQ (message.getMessage(), "Sending " + preset.getName() + " to Kiru failed: Kiru did not take the preset.");
        // The order matters to the user: a preset that the device did not store must not be
        // assigned to a slot, because the device would have nothing to load.
        EXPECT_TRUE (assignments (record).isEmpty()) << record.describe();
        EXPECT_FALSE (session->presets.isOnDevice (uuid, serial));
        EXPECT_FALSE (session->store.getChildFile ("Presets/Chord/" + deviceName).exists());
    }
    {
        SCOPED_TRACE ("sent");
        // The same preset is sent again, which also shows that the refused attempt left nothing
        // behind that blocks a retry.
        const auto outcome = act (preset.getTree(), { 4, 2 }, false);
        expectOneSuccessMessage (*outcome, preset.getName() + " is on Kiru now.");
        EXPECT_TRUE (session->presets.isOnDevice (uuid, serial));       // at once, before any listing
        EXPECT_TRUE (session->presets.isDeviceCopyInSync (uuid, serial));
        EXPECT_TRUE (sameFiles (local, session->store.getChildFile ("Presets/Chord/" + deviceName)));
        EXPECT_EQ (assignments (record), juce::StringArray (deviceName));
    }
    {
        SCOPED_TRACE ("played from the device: the same name");
        // Called directly with empty callbacks, as act() would wait for a finished callback. Here
        // settle() collects the traffic instead, and the transfer of the previous scope is reused.
        MetadataContentBase::PresetActionCallbacks callbacks;
        MetadataContentBase::performPresetAction (false, session->transfer, KiruMode::Chords, uuid, session->persistent, session->runtime,
                                                  { 6, 6 }, callbacks);
        EXPECT_EQ (assignments (session->settle()), juce::StringArray (deviceName));
    }
}

TEST_F (PresetActionPeer, CopyingOverADifferingLocalCopyAsksAndKeepsTheChoiceByteForByte)
{
    enum Choice { mine, replace, keepBoth };
    struct Case { const char* name; Choice choice; };
    const Case cases[] = { { "keep mine", mine }, { "replace", replace }, { "keep both", keepBoth } };
    // The cases get UUIDs ending in 10, 11 and 12, apart from the 01 to 07 of the other tests, so
    // each case has its own files and list entry.
    int uuidTail = 0x10;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::Uuid uuid (juce::String::formatted ("a10000000000000000000000000000%02x", uuidTail++));
        const auto preset = devicePreset (uuid, false);
        const auto onDevice = session->store.getChildFile ("Presets/Chord/" + fileName (uuid));
        const auto local = libraryFile (uuid);
        local.getParentDirectory().createDirectory();
        // The local copy starts as the device's file and differs only by the description, so both
        // carry one UUID but not the same bytes.
        PresetEntry edited (MediaEntry::parseFileText (onDevice.loadFileAsString()));
        edited.setDescription ("my own edit");
        ASSERT_TRUE (edited.save (local).wasOk());
        session->presets.addUrl (uuid, juce::URL (local), MediaLocations::computeCrc (juce::URL (local)));
        // A snapshot of the edited file, taken before the action, against which "mine" and "keep
        // both" are checked byte for byte.
        const auto ownCopy = session->folder / "mine.veltpreset";
        ownCopy.deleteFile();
        ASSERT_TRUE (local.copyFileTo (ownCopy));

        // act() cannot be used here: it blocks until the transfer finishes, while this test has to
        // answer questions in between.
        session->transfer = std::make_shared<DeviceMediaTransfer>();
        session->transfer->initialise (session->persistent, session->runtime);
        auto outcome = std::make_shared<Outcome>();
        MetadataContentBase::PresetActionCallbacks callbacks;
        callbacks.onTransferStarted = [outcome] { ++outcome->started; };
        callbacks.onTransferFinished = [outcome] { ++outcome->finished; };
        std::function<void()> ok, cancel;
        callbacks.navigate = [outcome, &ok, &cancel] (juce::ValueTree request)
        {
            outcome->navigated.push_back (request);
            // Only a question replaces the two functions; a plain message is recorded and leaves
            // them as they are.
            if (request.getChildWithName ("OkCancelDialogContext").isValid())
            {
                OkCancelDialogContext context;
                context.attachExisting (request);
                ok = context.copyOkFunction();
                cancel = context.copyCancelFunction();
            }
        };

        // Asked first: nothing is asked of the device before the answers.
        session->settle();
        MetadataContentBase::copyOverLocalPreset (session->transfer, KiruMode::Chords, uuid, session->persistent, session->runtime, callbacks);
        ASSERT_EQ (outcome->navigated.size(), 1u);
        OkCancelDialogContext question;
        question.attachExisting (outcome->navigated[0]);
        EXPECT_EQ (question.getOkButtonText(), "Kiru's");
        EXPECT_EQ (question.getCancelButtonText(), "Mine");
        // Calling an empty std::function throws, so both answers must be present before either
        // branch uses them.
        ASSERT_TRUE (ok && cancel);

        if (c.choice == mine)
        {
            cancel();
            // No file request reached the peer and no further dialog followed: keeping one's own
            // copy ends the matter without a transfer.
            EXPECT_TRUE (session->settle().of ("file").empty());
            EXPECT_EQ (outcome->navigated.size(), 1u);
            EXPECT_TRUE (sameFiles (local, ownCopy));
            continue;
        }

        // Run from copies, as the dialog's buttons do: the next question replaces `ok` and `cancel`.
        const auto theirs = ok;
        theirs();
        // The second question is posted to the message loop, not opened from within the first
        // answer, so the loop has to run before it can be counted.
        ASSERT_TRUE (test::handlePostedMessages());
        ASSERT_EQ (outcome->navigated.size(), 2u) << "the second question, posted";
        OkCancelDialogContext second;
        second.attachExisting (outcome->navigated[1]);
        EXPECT_EQ (second.getOkButtonText(), "Replace");
        EXPECT_EQ (second.getCancelButtonText(), "Keep both");
        EXPECT_TRUE (session->settle().of ("file").empty());

        // By now `ok` and `cancel` belong to the second question, so they mean "Replace" and "Keep
        // both". The chosen one is copied because a later question could overwrite the variable
        // during the call.
        const auto answer = c.choice == replace ? ok : cancel;
        answer();
        ASSERT_TRUE (test::pumpMessagesUntil ("the copy to finish", [&] { return outcome->finished > 0; }));
        session->settle();
        // Two questions and the closing message.
        ASSERT_EQ (outcome->navigated.size(), 3u);
        MessageDialogProperties said;
        said.attachExisting (outcome->navigated.back());
        EXPECT_EQ (said.getDialogTypeIndex(), (int) MessageDialogProperties::message) << said.getMessage();

        if (c.choice == replace)
        {
            EXPECT_TRUE (sameFiles (local, onDevice));
            EXPECT_EQ (said.getMessage(), "Your copy of " + preset["name"].toString() + " is now Kiru's.");
        }
        else
        {
            EXPECT_TRUE (sameFiles (local, ownCopy));
            // Searches the preset folder itself, not its subfolders, for the extra file. Expecting
            // exactly one match relies on no earlier "(Kiru)" file being left there, hence the
            // deletion at the end of this branch.
            const auto kept = local.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*(Kiru)*.veltpreset");
            ASSERT_EQ (kept.size(), 1);
            EXPECT_EQ (test::runProcess ({ "xmllint", "--noout", kept[0].getFullPathName() }).exitCode, 0);
            PresetEntry keptEntry (MediaEntry::parseFileText (kept[0].loadFileAsString()));
            // The device's copy needs a UUID of its own, or the library could not tell it from the
            // local preset that keeps the old one.
            EXPECT_NE (keptEntry.getUuid(), uuid);
            EXPECT_EQ (keptEntry.getName(), preset["name"].toString() + " (Kiru)");
            EXPECT_TRUE (session->presets.hasLocalFile (keptEntry.getUuid()));
            EXPECT_TRUE (session->library.findPresetByUuid (keptEntry.getUuid()).isValid());
            EXPECT_EQ (said.getMessage(), "Kiru's copy of " + preset["name"].toString() + " is kept as " + keptEntry.getName() + ".");
            kept[0].deleteFile();
        }
    }
}

TEST_F (PresetActionPeer, AFailedReadClosesTheOverlaySaysSoAndKeepsTheLibraryFile)
{
    const juce::Uuid uuid ("a1000000000000000000000000000004");
    const auto preset = devicePreset (uuid, false);
    session->store.getChildFile ("Presets/Chord/" + fileName (uuid)).deleteFile();     // the peer's read fails
    const auto existing = libraryFile (uuid);
    existing.getParentDirectory().createDirectory();
    // The content need not be a valid preset; it only has to be recognisable, so that any write to
    // the file shows in the comparison below.
    ASSERT_TRUE (existing.replaceWithText ("<kept/>"));
    const auto kept = session->folder / "kept.veltpreset";
    ASSERT_TRUE (existing.copyFileTo (kept));

    const auto outcome = act (preset, { 6, 5 }, true);
    EXPECT_EQ (outcome->finished, 1);
    ASSERT_FALSE (outcome->navigated.empty());
    MessageDialogProperties message;
    message.attachExisting (outcome->navigated.back());
    EXPECT_EQ (message.getMessage(), "Copying " + preset["name"].toString() + " from Kiru failed: Kiru could not open its copy.");
    EXPECT_EQ (message.getDialogTypeIndex(), (int) MessageDialogProperties::error);
    // The library file may be replaced only once the new content has arrived. A read that fails
    // must leave the old bytes in place.
    EXPECT_TRUE (sameFiles (existing, kept));
}

TEST_F (PresetActionPeer, APartChangedMidSendClosesTheSheetAndTheOverlayWhileTheSendEnds)
{
    const juce::Uuid uuid ("a1000000000000000000000000000005");
    PresetEntry preset (localPreset (uuid, "Moving"));
    const auto local = libraryFile (uuid);
    session->persistent.getChildWithName ("KiruAppProperties").setProperty ("commType", "SerialCommType", nullptr);

    ViewController controller;
    controller.setSize (375, 667);
    controller.setTrees (session->persistent, session->runtime);
    registerLibraryViews (controller);
    int overlays = 0;
    // This registration lets the test count how often the overlay is opened while still giving the
    // controller a real dialog to show.
    controller.registerView (ViewNames::progressDialog, [&overlays] (juce::ValueTree d, juce::ValueTree a, juce::ValueTree v)
                             -> std::unique_ptr<SolvaneView> { ++overlays; return std::make_unique<SolvaneDialog> (d, a, v); });
    controller.navigateHome (ViewNames::songs);

    SolvaneViewProperties request (ViewNames::presetListActions, true);
    // These properties tell the sheet which preset it is for; setProperty() returns the tree, so
    // the calls chain.
    request.getTree().setProperty ("Uuid", uuid.toString(), nullptr).setProperty ("referenceType", "PresetEntry", nullptr)
                     .setProperty ("Mode", "Chords", nullptr);
    controller.navigateTo (request.getTree());
    auto* sheet = dynamic_cast<PresetLibraryTileListActionsDialogContent*> (dynamic_cast<SolvaneDialog*> (controller.getCurrentView())->getContent());
    ASSERT_NE (sheet, nullptr);
    // The label confirms that the sheet saw a preset with a local file only, so the click below
    // starts a send and not some other action.
    ASSERT_EQ (sheet->getPlayButton().getButtonText(), "Send to Kiru");
    // Holds a share of the transfer. The sheet is destroyed further down, and the test still has
    // to ask whether the send is running.
    const auto transfer = sheet->getTransfer();

    // Calls the handler directly. JUCE's triggerClick() would only post the click, and the busy
    // check on the next line would come too early.
    sheet->getPlayButton().onClick();
    ASSERT_TRUE (transfer->isBusy());
    ASSERT_TRUE (test::pumpMessagesUntil ("the progress overlay", [&] { return overlays > 0; }));

    // The part changes: the sheet closes (and the overlay above it); the views go away at once.
    session->runtime.getChildWithName ("Kiru").setProperty ("activeMode", 3, nullptr);
    // The close requested by the mode change is handled through posted messages, so they must run
    // before the remaining views are cleared.
    ASSERT_TRUE (test::handlePostedMessages());
    controller.clearViews();

    // From here on no view is left, so the send must reach its end through the transfer alone.
    EXPECT_TRUE (test::pumpMessagesUntil ("the send to end", [&] { return ! transfer->isBusy(); }));
    session->settle();
    EXPECT_EQ (controller.getNumViews(), 0);
    // The whole file arrived, so closing the views neither cancelled the send nor cut it short.
    EXPECT_TRUE (sameFiles (local, session->store.getChildFile ("Presets/Chord/" + fileName (uuid))));
}

TEST_F (PresetActionPeer, ASampledPresetOverSerialBringsItsSamplesAlong)
{
    const juce::Uuid uuid ("a1000000000000000000000000000006");
    const auto preset = devicePreset (uuid, true);
    const auto sampleName = "Pad_" + juce::String::formatted ("%032x", 0x900) + ".wav";
    // The sample's "Warm" subdirectory property becomes a folder below SamplePools/User, on the
    // device as in the library.
    const auto onDevice = session->store.getChildFile ("SamplePools/User/Warm/" + sampleName);
    onDevice.getParentDirectory().createDirectory();
    juce::MemoryBlock bytes;
    // Appends the first byte of `i`. On a little-endian machine that is its low byte, so the data
    // counts from 0 to 255 over and over: 5000 bytes are 19 full rounds and 136 more. Zero bytes
    // and line-end bytes occur too, so handling the sample as text would show.
    for (int i = 0; i < 5000; ++i)
        bytes.append (&i, 1);
    ASSERT_TRUE (onDevice.replaceWithData (bytes.getData(), bytes.getSize()));
    // The serial link is what sets this case apart from the MIDI test, where the same kind of
    // preset is held back.
    session->persistent.getChildWithName ("KiruAppProperties").setProperty ("commType", "SerialCommType", nullptr);

    const auto outcome = act (preset, { 6, 5 }, true);

    EXPECT_TRUE (libraryFile (uuid).existsAsFile());
    const auto sample = session->overrides.documents.getChildFile ("Veltrano/Common/SamplePools/User/Warm/" + sampleName);
    // The sample may still be on its way when act() returns. The file can exist before it is
    // complete, so the wait also requires that the transfer is no longer busy.
    EXPECT_TRUE (test::pumpMessagesUntil ("the preset's sample", [&] { return sample.existsAsFile() && ! session->transfer->isBusy(); }));
    EXPECT_TRUE (sameFiles (sample, onDevice));
    // Checked after the sample has arrived, so a second finished callback or a second dialog
    // caused by the sample transfer would be noticed here and below.
    EXPECT_EQ (outcome->finished, 1);
    expectOneSuccessMessage (*outcome, preset["name"].toString() + " is copied from Kiru.");
}
