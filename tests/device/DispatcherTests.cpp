/*
 * Checks how a change in the device's value tree becomes a call of the matching callback, and with
 * which arguments. Two wrappers share one tree: one writes, the other listens, and a callback
 * under test is replaced by a recorder that turns its arguments into one text line of a Log. The
 * describe overloads supply those texts, and a table row pairs a callback with a write and the
 * line it should produce. The later tests cover slot lists, removed containers and properties that
 * must stay silent.
 */
#include "DeviceFixture.h"

#include <set>

namespace
{
    using Ids = KiruDeviceProperties::Ids;
    using Log = std::vector<juce::String>;
    using Device = KiruDeviceProperties;

    // The describe overloads have to stand above listen. Types such as bool and float belong to no
    // namespace that would be searched when listen is instantiated, so an overload placed further
    // down would not be found for them.
    juce::String describe (const juce::String& text)       { return text; }
    juce::String describe (bool value)                     { return value ? "1" : "0"; }
    juce::String describe (float value)                    { return juce::String (value); }
    juce::String describe (const juce::File& file)         { return file.getFullPathName(); }

    // Scoped enums need the explicit cast, and 64 bits hold an unsigned 32-bit value without
    // turning it negative. The condition keeps strings, files and lists out of this template.
    template <typename Number, std::enable_if_t<std::is_integral_v<Number> || std::is_enum_v<Number>, int> = 0>
    juce::String describe (Number value)                   { return juce::String (static_cast<juce::int64> (value)); }

    template <typename Number>
    juce::String describe (const std::vector<Number>& values)
    {
        juce::StringArray parts;
        // With the same widening, the value 4294967295 in the preset CRC row does not become -1,
        // and file bytes print as numbers.
        for (auto v : values) parts.add (juce::String (static_cast<juce::int64> (v)));
        return parts.joinIntoString (" ");
    }

    juce::String describe (const Device::TextList& texts)
    {
        juce::StringArray parts;
        for (const auto& t : texts) parts.add (t);
        // The brackets make an empty list visible: it gives "[]", whereas a callback without
        // arguments gives an empty line.
        return "[" + parts.joinIntoString ("|") + "]";
    }

    juce::String describe (const Device::PatternList& patterns)
    {
        juce::StringArray parts;
        for (const auto& [duration, data] : patterns) parts.add (juce::String (duration) + ":" + data);
        return "[" + parts.joinIntoString ("|") + "]";
    }

    /** Makes the callback record its arguments, joined by ",", as one line of the log. */
    template <typename... Args>
    void listen (std::function<void (Args...)>& callback, Log& log)
    {
        // Args is deduced from the callback's own signature, so the table never spells out
        // argument types. The log is held by reference and must live for as long as the callback
        // can still be called.
        callback = [&log] (Args... args)
        {
            juce::StringArray parts;
            (parts.add (describe (args)), ...);
            // A line is added even without arguments: nothing is put into parts, the join gives
            // "", and the log grows by one empty line. This is how such a call differs from no
            // call at all, which leaves the log empty.
            log.push_back (parts.joinIntoString (","));
        };
    }

    // Puts a pattern straight into the mode's container. The duration is a var so that rows can
    // store it as text, as a number or as a void value; they expect "12" to arrive as 12 and void
    // as 0.
    void addPattern (Device& device, int mode, const juce::var& duration, const juce::String& data)
    {
        auto patterns = device.findModeChild (Ids::Patterns, Ids::patternMode, mode);
        juce::ValueTree pattern ("Pattern");
        pattern.setProperty (Ids::patternDuration, duration, nullptr);
        pattern.setProperty (Ids::patternData, data, nullptr);
        patterns.appendChild (pattern, nullptr);
    }

    struct DispatchCase
    {
        const char* callback;
        std::function<void (Device&, Log&)> install;
        std::function<void (Device&)> write;    // through the writing wrapper
        const char* expected;                   // what the other wrapper's callback receives
        bool writerHears;                       // the writing style reaches the writer too
    };

// The callback's name serves both as the text for messages and as the member that gets the
// recorder, so the two cannot drift apart. The write argument becomes a lambda body: it calls the
// wrapper w, may hold several statements, and may contain commas only inside parentheses, because
// braces alone do not stop the preprocessor from splitting there.
#define ROW(callback, write, expected, writerHears) \
    DispatchCase { #callback, [] (Device& d, Log& l) { listen (d.callback, l); }, [] (Device& w) { write; }, expected, writerHears }

    // Where the expected line differs from the written value, the row pins a conversion. An amp
    // volume of 300 is heard as 300 - 256 = 44, and a transport state of -1 as 255. File requests
    // are one text split at bars: "/Songs|b|c" gives "/Songs,b" without the surplus field, "a|b"
    // as a copy request gives "a,b,," with two empty fields, and a bar within quotes stays in its
    // field. The local write request splits at its first bar only and passes the path before the
    // count. Mode 0 is drums, 1 bass, 2 chords and 3 lead.
    const DispatchCase dispatchCases[] = {
        ROW (onActiveMode,                      w.setActiveMode (2, false),                                  "2", false),
        ROW (onAmpVolume,                       w.setAmpVolume (300),                                        "44", false),
        ROW (onAnyEventsInLooper,               w.setAnyEventsInLooper (true),                               "1", false),
        ROW (onAutoPowerDown,                   w.setAutoPowerDown (5),                                      "1", false),
        ROW (onBatteryChargePercent,            w.setBatteryChargePercent (80),                              "80", false),
        ROW (onBezierCurves,                    w.setBezierCurves (3, "QUJD"),                               "3,QUJD", false),
        ROW (onDelay,                           w.setDelay (1, 60),                                          "1,60", true),
        ROW (onDeviceUiLock,                    w.setDeviceUiLock (true),                                    "1", false),
        ROW (onDfuMode,                         w.setDfuMode(),                                              "", false),
        ROW (onEraseActiveLoop,                 w.eraseActiveLoop(),                                         "", false),
        ROW (onEraseSong,                       w.eraseSong(),                                               "", false),
        ROW (onEventCurveAssignments,           w.setEventCurveAssignments (0, "AQ=="),                      "0,AQ==", false),
        ROW (onFileCopyFile,                    w.setForced (Ids::fileCopyFile, juce::String ("a|b"), false), "a,b,,", false),
        ROW (onFileClose,                       w.requestFileClose(),                                        "", false),
        ROW (onFileCreateDirectory,             w.requestCreateDirectory ("/Songs/New"),                     "/Songs/New", false),
        ROW (onFileDeleteDirectory,             w.setForced (Ids::fileDeleteDirectory, juce::String ("/Old"), false), "/Old", false),
        ROW (onFileDeleteFile,                  w.requestFileDelete ("/Songs", "a.veltsong"),               "/Songs,a.veltsong", false),
        ROW (onFileGetFileCrc,                  w.setForced (Ids::fileGetFileCrc, juce::String ("/Songs|b|c"), false), "/Songs,b", false),
        ROW (onFileListDirectory,               w.requestListDirectory ("/Songs"),                           "/Songs", false),
        ROW (onFileListDirectoryPath,           w.setFileListDirectoryPath ("/Songs"),                       "/Songs", false),
        ROW (onFileListDirectoryData,           w.setFileListDirectoryData ("a.veltsong 12"),                "a.veltsong 12", false),
        ROW (onFileOpenForRead,                 w.setForced (Ids::fileOpenForRead, juce::String ("/Songs"), false), "/Songs,", false),
        ROW (onFileOpenForWrite,                w.requestFileOpenForWrite ("/Songs", "a.veltsong"),         "/Songs,a.veltsong", false),
        ROW (onFileRead,                        w.requestFileRead(),                                         "", false),
        ROW (onFileReadSetLocalFile,            w.setFileReadLocalFile ("/tmp/x.wav"),                       "/tmp/x.wav", false),
        ROW (onFileWrite,                       w.setForced (Ids::fileWrite, juce::String ("AAEC"), false),  "0 1 2", false),
        ROW (onFileWriteLocalFile,              w.setForced (Ids::fileWriteLocalFile, juce::String ("12|/tmp/a|b.wav"), false), "/tmp/a|b.wav,12", false),
        ROW (onFileRenameDirectory,             w.setForced (Ids::fileRenameDirectory, juce::String ("\"a|b\"|c"), false), "\"a|b\",c", false),
        ROW (onFileRenameFile,                  w.setForced (Ids::fileRenameFile, juce::String ("/A|x|/B|y"), false), "/A,x,/B,y", false),
        ROW (onRequestPresetDirWriteCounter,    w.requestPresetDirWriteCounter(),                            "", false),
        ROW (onRequestSongDirWriteCounter,      w.requestSongDirWriteCounter(),                              "", false),
        ROW (onRequestSamplePoolDirWriteCounter, w.requestSamplePoolDirWriteCounter(),                       "", false),
        ROW (onPresetDirWriteCounter,           w.setPresetDirWriteCounter (7),                              "7", false),
        ROW (onSongDirWriteCounter,             w.setSongDirWriteCounter (8),                                "8", false),
        ROW (onSamplePoolDirWriteCounter,       w.setSamplePoolDirWriteCounter (9),                          "9", false),
        ROW (onAssignSongToSlot,                w.assignSongToSlot ("s.veltsong"),                           "s.veltsong,0", false),
        ROW (onAssignPresetToSlot,              w.assignPresetToSlot (3, "p.veltpreset"),                    "3,p.veltpreset,1", false),
        ROW (onSetSelectedSongSlot,             w.selectSongSlot(),                                          "0", false),
        ROW (onSelectPresetSlot,                w.selectPresetSlot (1),                                      "1,1", false),
        ROW (onGestureCurveAssignments,         w.setGestureCurveAssignments (2, "AQE="),                    "2,AQE=", false),
        ROW (onTriggerIncModifierVersion,       w.toggleBool (Ids::triggerIncModifierVersion, false),        "", false),
        ROW (onTriggerIncSeekerVersion,         w.toggleBool (Ids::triggerIncSeekerVersion, false),          "", false),
        ROW (onTriggerLoadPresetComplete,       w.triggerLoadPresetComplete(),                               "", false),
        ROW (onTriggerLoadSongComplete,         w.triggerLoadSongComplete(),                                 "", false),
        ROW (onMetronomeMode,                   w.setMetronomeMode (2),                                      "2", false),
        ROW (onMidiMode,                        w.setMidiMode (1),                                           "1", false),
        ROW (onMobileMidiMode,                  w.setMobileMidiMode (false),                                 "0", false),
        ROW (onVibration,                       w.setVibration (true),                                       "1", false),
        ROW (onPitchBendRange,                  w.setPitchBendRange (24),                                    "24", false),
        ROW (onPresetCrcs,                      w.setPresetCrcs ({ 1, 4294967295u, 3, 4 }),                  "1 4294967295 3 4", false),
        ROW (onModePresetName,                  w.setModePresetName (2, "Pad"),                              "2,Pad", false),
        ROW (onPresetPullComplete,              w.triggerPresetPullComplete(),                               "", false),
        ROW (onQueueProgressMessage,            w.setQueueProgressMessage ("Step"),                          "Step", true),
        ROW (onProgressMessage,                 w.setProgressMessage ("Busy"),                               "Busy", false),
        ROW (onQuantize,                        w.setQuantizeMode (1, KiruQuantize::groove),                 "1,2", true),
        ROW (onQueueLoadSongComplete,           w.triggerQueueLoadSongComplete(),                            "", true),
        ROW (onQueueLoadPresetComplete,         w.toggleBool (Ids::queueLoadPresetComplete, false),          "", false),
        ROW (onQueuePullPresetComplete,         w.toggleBool (Ids::queuePullPresetComplete, false),          "", false),
        ROW (onQueueSongPullComplete,           w.triggerQueueSongPullComplete(),                            "", false),
        ROW (onTriggerReloadSynthPart,          w.triggerReloadSynthPart(),                                  "", false),
        ROW (onRequestAmpVolume,                w.toggleBool (Ids::requestAmpVolume, false),                 "", false),
        ROW (onRequestAnyEventsInLooper,        w.toggleBool (Ids::requestAnyEventsInLooper, false),         "", false),
        ROW (onRequestBatteryChargePercent,     w.toggleBool (Ids::requestBatteryChargePercent, false),      "", false),
        ROW (onRequestLooperCrcs,               w.requestLooperCrcs(),                                       "", false),
        ROW (onRequestPresetCrcs,               w.toggleBool (Ids::requestPresetCrcs, false),                "", false),
        ROW (onRequestBassPresetData,           w.toggleBool (Ids::requestBassPresetData, false),            "", false),
        ROW (onRequestChordsPresetData,         w.toggleBool (Ids::requestChordsPresetData, false),          "", false),
        ROW (onRequestDrumsPresetData,          w.toggleBool (Ids::requestDrumsPresetData, false),           "", false),
        ROW (onRequestLeadPresetData,           w.toggleBool (Ids::requestLeadPresetData, false),            "", false),
        ROW (onRequestSongData,                 w.requestSongData(),                                         "", false),
        ROW (onRequestTransportState,           w.toggleBool (Ids::requestTransportState, false),            "", false),
        ROW (onRestart,                         w.toggleBool (Ids::restart, false),                          "", false),
        ROW (onReverb,                          w.setReverb (3, 130),                                        "3,130", true),
        ROW (onRootNote,                        w.setRootNote (-1),                                          "-1", false),
        ROW (onTriggerSaveComplete,             w.triggerSaveComplete(),                                     "", false),
        ROW (onScale,                           w.setScale (3),                                              "3", false),
        ROW (onSendUserConfig,                  w.toggleBool (Ids::sendUserConfig, false),                   "", false),
        ROW (onSongName,                        w.setSongName ("Tune"),                                      "Tune", false),
        ROW (onModified,                        w.setValue (true, Ids::modified, false),                     "1", false),
        ROW (onSongPullComplete,                w.triggerSongPullComplete(),                                 "", false),
        ROW (onSpeakerEnable,                   w.setSpeakerEnable (false),                                  "0", false),
        ROW (onTempo,                           w.setTempo (99.5f),                                          "99.5", false),
        ROW (onTransportCommand,                w.setValue (-1, Ids::transportCommand, false); w.setTransportCommand (7), "7", true),
        ROW (onTransportState,                  w.setValue (-1, Ids::transportState, false),                 "255", false),
        ROW (onBassLoopsChanged,                w.toggleBool (Ids::bassLoopsChanged, false),                 "", false),
        ROW (onChordsLoopsChanged,              w.toggleBool (Ids::chordsLoopsChanged, false),               "", false),
        ROW (onDrumsLoopsChanged,               w.toggleBool (Ids::drumsLoopsChanged, false),                "", false),
        ROW (onLeadLoopsChanged,                w.toggleBool (Ids::leadLoopsChanged, false),                 "", false),
        ROW (onBassModifiersChanged,            w.setModifiers (1, { "m1", "m2" }),                          "[m1|m2]", false),
        ROW (onChordsModifiersChanged,          w.setModifiers (2, {}),                                      "[]", false),
        ROW (onDrumsModifiersChanged,           w.toggleModifiersChanged (0),                                "[]", false),
        ROW (onLeadModifiersChanged,            w.setModifiers (3, { "m" }),                                 "[m]", false),
        ROW (onBassSeekersChanged,              w.setSeekers (1, { "s1", "s2" }),                            "[s1|s2]", false),
        ROW (onChordsSeekersChanged,            w.setSeekers (2, { "s" }),                                   "[s]", false),
        ROW (onDrumsSeekersChanged,             w.toggleSeekersChanged (0),                                  "[]", false),
        ROW (onLeadSeekersChanged,              w.setSeekers (3, {}),                                        "[]", false),
        ROW (onBassPatternsChanged,             addPattern (w, 1, "12", "P"); w.toggleBool (Ids::bassPatternsChanged, false), "[12:P]", false),
        ROW (onChordsPatternsChanged,           w.toggleBool (Ids::chordsPatternsChanged, false),            "[]", false),
        ROW (onDrumsPatternsChanged,            addPattern (w, 0, 3, "A"); addPattern (w, 0, {}, "B"); w.toggleBool (Ids::drumsPatternsChanged, false), "[3:A|0:B]", false),
        ROW (onLeadPatternsChanged,             w.toggleBool (Ids::leadPatternsChanged, false),              "[]", false),
        ROW (onModeTuning,                      w.setModeTuning (0, "1,3", false),                           "0,1,3", false),
        ROW (onUpdateCommand,                   w.sendUpdateCommand(),                                       "4", false),
        ROW (onTriggerStartDeviceDetection,     w.toggleBool (Ids::triggerStartDeviceDetection, false),      "", false),
        ROW (onVolume,                          w.setVolume (2, 150),                                        "2,150", true),
    };
#undef ROW
}

class Dispatcher : public DeviceTreeTest {};

TEST_F (Dispatcher, EveryCallbackReceivesItsDerivedArguments)
{
    std::set<juce::String> names;

    for (const auto& c : dispatchCases)
    {
        SCOPED_TRACE (c.callback);
        // The second member of insert's result is false for a name already in the set. A doubled
        // row is therefore reported by name and cannot stand in for a missing one.
        EXPECT_TRUE (names.insert (c.callback).second) << "listed twice";

        // Fresh wrappers and a fresh tree for every row, so that no row depends on another.
        juce::ValueTree type ("PelundType");
        root.appendChild (type, nullptr);
        KiruDeviceProperties writer;
        // The new tree is bare, so attachOrCreate runs first and attachExisting then meets what
        // that call left there. A ValueTree is a counted reference to shared data, which is why
        // both wrappers are given the same node.
        writer.attachOrCreate (type);
        writer.setListening (true);
        KiruDeviceProperties link;
        link.attachExisting (type);
        link.setListening (true);

        Log heardByLink, heardByWriter;
        c.install (link, heardByLink);
        c.install (writer, heardByWriter);

        // The recorders are already in place, and this is the step that should fill them. Some
        // rows write more than once: the transport command row stores -1 and then sets 7, yet
        // expects the single line "7".
        c.write (writer);

        // Comparing whole logs checks the number of calls as well as the arguments. A repeated
        // call fails even if its text is right, and a row expecting "" needs exactly one empty
        // line.
        EXPECT_EQ (heardByLink, Log { c.expected });
        // Whether the writer hears itself depends on the setter used: setVolume is expected to
        // come back to it, setAmpVolume is not.
        EXPECT_EQ (heardByWriter, c.writerHears ? Log { c.expected } : Log {});

        // Listening ends while the logs still exist. They are declared after the wrappers and so
        // are destroyed first, at a time when the recorders inside the wrappers still refer to
        // them.
        writer.setListening (false);
        link.setListening (false);
        root.removeChild (type, nullptr);
    }

    // Counts different names, not rows. A new callback needs both a row and a higher number here,
    // and a row lost by accident shows up as a lower count.
    EXPECT_EQ (names.size(), 104u);
}

// Covers arguments that the written value does not contain: the mode follows from which property
// was written, and the file name belongs to the slot. One shared log also fixes the order of the
// calls.
TEST_F (Dispatcher, DerivedArgumentsFromSlotListsAndModeIdentifiers)
{
    auto link = attachOwner();
    Log heard;
    listen (link->onAssignPresetToSlot, heard);
    listen (link->onSelectPresetSlot, heard);
    listen (link->onAssignSongToSlot, heard);

    // The listener gets mode 0, the name and slot 1. The mode -1 in the next call is likewise
    // heard as 0.
    mirror.assignPresetToSlot (7, "drum.veltpreset");      // any other mode: the drums' property
    mirror.selectPresetSlot (-1);
    // Writes a bare slot number, bypassing the setter that takes a file name. The call still
    // happens, with mode 2, an empty name and slot 3: "2,,3".
    mirror.setForced (Ids::AssignChordPresetToSlotProperty, 3, false);    // a slot without a file name
    // The number is passed on unchanged with an empty name, ",9", and the call is not suppressed.
    mirror.setForced (Ids::AssignSongToSlotProperty, 9, false);           // a slot that does not exist

    // The extra parentheses keep the macro from taking the commas between the braces as separators
    // of its own arguments.
    EXPECT_EQ (heard, (Log { "0,drum.veltpreset,1", "0,1", "2,,3", ",9" }));
}

// An existing list without entries is announced as "[]" in the table above. Here the container
// itself is gone, and then the callback must not be called at all.
TEST_F (Dispatcher, MissingContainersCallNothing)
{
    auto link = attachOwner();
    Log heard;
    listen (link->onLeadLoopsChanged, heard);
    listen (link->onBassSeekersChanged, heard);
    listen (link->onChordsPatternsChanged, heard);
    listen (link->onLeadModifiersChanged, heard);

    // The four removals match the four toggles below in order: lead loops, bass seekers, chords
    // patterns, lead modifiers. The link is attached before them, so the containers vanish under a
    // wrapper that is already in use.
    device.removeChild (KiruDeviceProperties::getLoopDataForMode (3, device), nullptr);
    device.removeChild (mirror.getSeekersTree (1), nullptr);
    device.removeChild (mirror.findModeChild (Ids::Patterns, Ids::patternMode, 2), nullptr);
    device.removeChild (mirror.getModifiersTree (3), nullptr);

    mirror.toggleBool (Ids::leadLoopsChanged, false);
    mirror.toggleSeekersChanged (1);
    mirror.toggleBool (Ids::chordsPatternsChanged, false);
    mirror.toggleModifiersChanged (3);

    EXPECT_TRUE (heard.empty());
}

// The callbacks are chosen so that the decoy writes could wrongly reach them: the names volume and
// progressMessage are also written on nested trees. Of all the writes before the comparison, just
// two may be heard.
TEST_F (Dispatcher, OnlyTheNamedPropertiesOfTheDeviceAndItsModeChildrenAreDispatched)
{
    auto link = attachOwner();
    Log heard;
    listen (link->onVolume, heard);
    listen (link->onModeTuning, heard);
    listen (link->onProgressMessage, heard);

    auto chords = mirror.getModeSettings (2);
    chords.setProperty ("volume", 300, nullptr);    // the low byte
    // Takes two steps because a ValueTree reports a change only when the new value differs from
    // the stored one. Putting the key back also leaves the child as chords for the last volume
    // write.
    chords.setProperty ("mode", "Lead", nullptr);   // the key itself: nothing
    chords.setProperty ("mode", "Chords", nullptr);
    chords.setProperty ("other", 1, nullptr);

    // A mode text that names no part passes -1.
    auto tuning = mirror.findModeChild (Ids::modeTuning, Ids::mode, 1);
    // This change is silent in itself. The tuning written next is heard, with the mode worked out
    // from the text as it stands at that moment: "-1,1".
    tuning.setProperty ("mode", "Nobody", nullptr);
    tuning.setProperty ("tuning", "1", nullptr);

    // Children with wrappers of their own are theirs to dispatch; nested trees are not ours.
    device.getChildWithName ("KiruUserParams").setProperty ("imuMinTilt", 3.0, nullptr);
    // The name is that of the device's own progress message, but the tree is a synth patch, so the
    // name alone must not decide.
    mirror.getSynthPatch (1).getTree().setProperty ("progressMessage", "x", nullptr);
    device.getChildWithName ("KitPatch").getChild (0).setProperty ("volume", 1, nullptr);
    device.setProperty ("notAProperty", 1, nullptr);

    EXPECT_EQ (heard, (Log { "2,44", "-1,1" }));

    // An empty callback is skipped; nothing is read for it.
    link->onVolume = nullptr;
    // 3 differs from the stored 300, so the tree does report a change. Calling an empty
    // std::function would throw, hence the need to skip it.
    chords.setProperty ("volume", 3, nullptr);
    EXPECT_EQ (heard.size(), 2u);
}
