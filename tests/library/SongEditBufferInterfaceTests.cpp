/*
 * Checks how wrappers attached to one shared ValueTree pass requests, flags and save answers to
 * each other. One wrapper writes a property and a second one turns the change into a callback.
 * Requests and answers have to be heard on each repeat, while a flag keeps the value that was
 * written.
 */
#include "library/SongEditBufferInterface.h"

#include <gtest/gtest.h>

namespace
{
    // Two wrappers of one tree: the writer's own callbacks stay silent, the other hears the write.
    struct Heard
    {
        int modified = 0, save = 0, loadMetaData = 0, answered = 0;
        bool lastModified = false;
        juce::StringArray answers;

        void listenTo (SongEditBufferInterface& flags)
        {
            flags.onModifiedChanged = [this] (bool value) { ++modified; lastModified = value; };
            flags.onSaveRequested = [this] { ++save; };
            flags.onLoadMetaDataRequested = [this] { ++loadMetaData; };
            flags.onSaveAnswered = [this] (const juce::String& status) { ++answered; answers.add (status); };
            flags.setListening (true);
        }
    };

    // The three counts are what the other wrapper must hear. The "loaded or saved" row expects
    // zeros because Heard has no callback for that flag; only its stored value is checked.
    struct FlagCase
    {
        const char* name;
        void (*write) (SongEditBufferInterface&);
        const char* property;
        int modified, save, loadMetaData;
    };

    const FlagCase flagCases[] = {
        { "request save",           [] (SongEditBufferInterface& f) { f.requestSave(); },                        "saveEditBufferToLibrary",   0, 1, 0 },
        { "request metadata",       [] (SongEditBufferInterface& f) { f.requestLoadMetaData(); },                "loadMetaDataFromLibrary",   0, 0, 1 },
        { "modified set",           [] (SongEditBufferInterface& f) { f.setEditBufferModified (true); },         "editBufferModified",        1, 0, 0 },
        { "loaded or saved set",    [] (SongEditBufferInterface& f) { f.setLoadedOrSavedSinceConnect (true); },  "loadedOrSavedSinceConnect", 0, 0, 0 },
    };
}

TEST (SongEditBufferInterfaceTests, ANewTreeHoldsOnlyModifiedFalse)
{
    SongEditBufferInterface flags;
    juce::ValueTree parent ("PelundType");
    flags.attachOrCreate (parent);

    const auto tree = parent.getChildWithName ("SongEditBufferInterface");
    ASSERT_TRUE (tree.isValid());
    // Only the modified flag is stored at first; the loaded-or-saved flag has no property yet and
    // reads as false.
    ASSERT_EQ (tree.getNumProperties(), 1);
    EXPECT_TRUE (tree.hasProperty ("editBufferModified"));
    EXPECT_FALSE (flags.isEditBufferModified());
    EXPECT_FALSE (flags.isLoadedOrSavedSinceConnect());
}

TEST (SongEditBufferInterfaceTests, EachWriteIsHeardByTheOtherWrapperOnly)
{
    for (const auto& c : flagCases)
    {
        SCOPED_TRACE (c.name);
        SongEditBufferInterface writer, other;
        // An invalid parent is accepted: the wrapper still has a tree, which the other one
        // attaches to.
        writer.attachOrCreate ({});
        other.attachExisting (writer.getTree());

        Heard heardByWriter, heardByOther;
        heardByWriter.listenTo (writer);
        heardByOther.listenTo (other);

        // A missing property converts to false, so a trigger's first flip goes from false to true.
        const bool before = writer.getTree()[c.property];
        c.write (writer);
        // Triggers flip; flags hold what was written (true here).
        EXPECT_NE ((bool) writer.getTree()[c.property], before);

        EXPECT_EQ (heardByWriter.modified + heardByWriter.save + heardByWriter.loadMetaData + heardByWriter.answered, 0);
        EXPECT_EQ (heardByOther.answered, 0);
        EXPECT_EQ (heardByOther.modified, c.modified);
        EXPECT_EQ (heardByOther.save, c.save);
        EXPECT_EQ (heardByOther.loadMetaData, c.loadMetaData);
        // lastModified starts as false and becomes true only in the "modified set" row, the one
        // row with a count of 1.
        EXPECT_EQ (heardByOther.lastModified, c.modified == 1);
    }
}

TEST (SongEditBufferInterfaceTests, TriggersAndSaveAnswersAreHeardEveryTimeAlsoWhenTheyRepeat)
{
    SongEditBufferInterface writer, other;
    writer.attachOrCreate ({});
    other.attachExisting (writer.getTree());
    Heard heard;
    heard.listenTo (other);

    for (int i = 0; i < 3; ++i)
    {
        // A ValueTree reports a property only when its value changes, so writing true three times
        // would be heard once; flipping the value makes all three requests count.
        writer.requestSave();
        writer.requestLoadMetaData();
    }

    // Repeats of both the empty status and the failure text are included, and the list is compared
    // in order, so a swallowed repeat would show.
    const juce::StringArray answers ({ "", "", "The song \"A\" was not saved: why", "The song \"A\" was not saved: why", "" });
    for (const auto& status : answers)
        writer.answerSave (status);

    EXPECT_EQ (heard.save, 3);
    EXPECT_EQ (heard.loadMetaData, 3);
    EXPECT_EQ (heard.answers, answers);
    // The status keeps the last answer, here the empty one that follows two failures.
    EXPECT_EQ (other.getSaveStatus(), "");
    EXPECT_EQ (heard.modified, 0);
}
