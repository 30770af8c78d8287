/*
 * Checks the wrapper for the application's stored settings: the defaults of a new tree, the
 * clean-up of an old one on attaching, and the communication type, which is kept as text and read
 * back as an enum. Tests write some properties straight into the tree, as a loaded settings file
 * would, and read them through the wrapper. Others go through the setter and look at the stored
 * text or at the callbacks of a second wrapper on the same tree.
 */
#include "comm/state/KiruAppProperties.h"

#include <gtest/gtest.h>

TEST (KiruAppProperties, NewTreeDefaults)
{
    KiruAppProperties app;
    // An invalid parent is accepted: the wrapper then holds a new tree of its own.
    app.attachOrCreate ({});

    EXPECT_TRUE (app.getWelcomeScreenActive());
    EXPECT_EQ (app.getCommType(), CommType::serialCommType);
    EXPECT_EQ (app.getString (KiruAppProperties::Ids::commType), "SerialCommType");

    const auto uuid = app.getString (KiruAppProperties::Ids::UserUUID);
    EXPECT_EQ (uuid.length(), 32);
    EXPECT_TRUE (uuid.containsOnly ("0123456789abcdef"));
}

TEST (KiruAppProperties, BindingOldSettingsFillsInAndRemovesRetiredKeys)
{
    juce::ValueTree stored ("KiruAppProperties");
    for (const auto* key : { "editBufferImage", "LastDrumLoopCrc", "LastBassLoopCrc", "LastChordLoopCrc", "LastLeadLoopCrc" })
        stored.setProperty (key, "1234", nullptr);
    // Stored as text, as settings read from XML are; "0" must read as false.
    stored.setProperty ("WelcomeScreenActive", "0", nullptr);
    stored.setProperty ("commType", "MidiCommType", nullptr);

    juce::ValueTree typeTree ("PelundType");
    typeTree.appendChild (stored, nullptr);

    KiruAppProperties app;
    app.attachExisting (typeTree);

    // The wrapper works on the stored tree itself, so the clean-up changes the caller's settings
    // and not a copy.
    EXPECT_EQ (app.getTree(), stored);
    // Seven properties went in. Five retired keys are removed and UserUUID is added, leaving it
    // with WelcomeScreenActive and commType.
    EXPECT_EQ (stored.getNumProperties(), 3);
    EXPECT_FALSE (app.getWelcomeScreenActive());
    EXPECT_EQ (app.getCommType(), CommType::midiCommType);

    const auto uuid = app.getString (KiruAppProperties::Ids::UserUUID);
    EXPECT_EQ (uuid.length(), 32);

    KiruAppProperties again;
    again.attachExisting (typeTree);
    // Attaching again must keep the id; it is generated when missing, not on each attach.
    EXPECT_EQ (again.getString (KiruAppProperties::Ids::UserUUID), uuid);
}

TEST (KiruAppProperties, CommTypeTexts)
{
    struct Case { const char* stored; CommType expected; };
    // Matching is case-sensitive, and unknown or empty text reads as noneCommType, not as the
    // serial default of a new tree.
    const Case cases[] = {
        { "SerialCommType", CommType::serialCommType }, { "MidiCommType", CommType::midiCommType }, { "SimulatorCommType", CommType::simulatorCommType },
        { "NoneCommType", CommType::noneCommType }, { "midicommtype", CommType::noneCommType }, { "", CommType::noneCommType },
    };

    KiruAppProperties app;
    app.attachOrCreate ({});

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        app.getTree().setProperty (KiruAppProperties::Ids::commType, c.stored, nullptr);
        EXPECT_EQ (app.getCommType(), c.expected);
    }

    // Numbers outside the enum, such as 7 and -1, are written as "NoneCommType", so the tree holds
    // no text that the getter cannot read.
    const std::pair<int, const char*> written[] = { { 0, "SerialCommType" }, { 1, "MidiCommType" }, { 2, "SimulatorCommType" },
                                                    { 3, "NoneCommType" }, { 7, "NoneCommType" }, { -1, "NoneCommType" } };
    for (const auto& [value, text] : written)
    {
        app.setCommType (static_cast<CommType> (value));
        EXPECT_EQ (app.getString (KiruAppProperties::Ids::commType), text);
    }
}

TEST (KiruAppProperties, CommTypeChangesReachOtherWrappers)
{
    KiruAppProperties writer, reader;
    writer.attachOrCreate ({});
    writer.setListening (true);
    reader.attachExisting (writer.getTree());
    reader.setListening (true);

    std::vector<CommType> heardByWriter, heardByReader;
    writer.onCommTypeChanged = [&] (CommType type) { heardByWriter.push_back (type); };
    reader.onCommTypeChanged = [&] (CommType type) { heardByReader.push_back (type); };

    writer.setCommType (CommType::midiCommType);
    writer.setCommType (CommType::midiCommType);

    // The writer is listening too but does not hear its own change. The reader hears one, because
    // the second write stores the same value.
    EXPECT_TRUE (heardByWriter.empty());
    ASSERT_EQ (heardByReader.size(), 1u);
    EXPECT_EQ (heardByReader[0], CommType::midiCommType);
}

TEST (KiruAppProperties, TheFirmwareFeedIsEmptyUntilTheUserSetsIt)
{
    KiruAppProperties app;
    app.attachOrCreate ({});
    EXPECT_EQ (app.getFirmwareFeedUrl(), "");
    // Asked after the getter has run, so neither creating the tree nor reading the address may
    // store an empty property.
    EXPECT_FALSE (app.getTree().hasProperty (KiruAppProperties::Ids::firmwareFeedUrl)) << "nothing is written for it";

    app.getTree().setProperty ("firmwareFeedUrl", "https://feeds.invalid/appcast_fw2.xml", nullptr);
    EXPECT_EQ (app.getFirmwareFeedUrl(), "https://feeds.invalid/appcast_fw2.xml");
}
