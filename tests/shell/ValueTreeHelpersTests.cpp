/*
 * Checks free functions that work on juce::ValueTree, XML text, names and strings, along with a
 * scoped timer and a dispatcher to the message thread. Trees are built in memory, and the
 * expectations compare node identity, counts of callbacks and the results for empty or invalid
 * input. The checksum cases share two helpers: one builds a sample tree, the other computes a
 * reference value with zlib. The dispatcher case needs the test body itself to run on JUCE's
 * message thread, since it first expects a direct call and later pumps messages.
 */
#include "shell/ScopedElapsedTimeLog.h"
#include "shell/ValueTreeHelpers.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>

namespace
{
    /** zlib's CRC-32 turned into the plain register value: start 0, no final inversion. */
    juce::uint32 zlibRegisterCrc (const juce::ValueTree& tree)
    {
        // The checksum covers JUCE's binary form of the tree, so type names, property names, value
        // types and order all affect it.
        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);
        // zlib inverts the start value on entry and the result on exit. Passing 0xffffffff
        // therefore starts the register at 0, and the ~ below undoes the last inversion. The cast
        // drops the upper bits that ~ sets where uLong has 64 bits.
        const auto zlib = ::crc32 (0xffffffffUL, static_cast<const Bytef*> (stream.getData()), (uInt) stream.getDataSize());
        return static_cast<juce::uint32> (~zlib);
    }

    // Each call builds a separate tree with the same content: text, a double, an int and a child
    // holding 600 characters (300 times "ab").
    juce::ValueTree makeSample()
    {
        juce::ValueTree song ("SongEntry");
        song.setProperty ("name", "Night Drive", nullptr);
        song.setProperty ("tempo", 120.5, nullptr);
        song.setProperty ("bars", 8, nullptr);
        juce::ValueTree mode ("Mode");
        mode.setProperty ("loop", juce::String::repeatedString ("ab", 300), nullptr);
        song.appendChild (mode, nullptr);
        return song;
    }
}

TEST (TreeCrc32, MatchesAnIndependentCrc32)
{
    const auto sample = makeSample();
    EXPECT_EQ (calculateTreeCrc32 (sample), zlibRegisterCrc (sample));
    // Rules out the case where both sides agree merely because both are 0.
    EXPECT_NE (calculateTreeCrc32 (sample), 0u);

    // The 200 copies carry 600 characters of loop text each, so the stream is longer than 120000
    // bytes and tests long input as well.
    juce::ValueTree big ("Big");
    for (int i = 0; i < 200; ++i)
        big.appendChild (makeSample(), nullptr);
    EXPECT_EQ (calculateTreeCrc32 (big), zlibRegisterCrc (big));
}

TEST (TreeCrc32, FollowsContentAndOrder)
{
    EXPECT_EQ (calculateTreeCrc32 ({}), 0u);
    // Two distinct trees with equal content must agree: the value depends on content, not on which
    // node is passed.
    EXPECT_EQ (calculateTreeCrc32 (makeSample()), calculateTreeCrc32 (makeSample()));

    // Both trees get the same two properties, but ValueTree keeps them in the order they were set,
    // so their streams differ.
    juce::ValueTree ab ("T"), ba ("T");
    ab.setProperty ("a", 1, nullptr);
    ab.setProperty ("b", 2, nullptr);
    ba.setProperty ("b", 2, nullptr);
    ba.setProperty ("a", 1, nullptr);
    EXPECT_NE (calculateTreeCrc32 (ab), calculateTreeCrc32 (ba));

    // The int 1 and the text "1" read alike, yet the stream records the type of a value. A tree
    // whose numbers became text thus has another checksum.
    juce::ValueTree asText ("T");
    asText.setProperty ("a", "1", nullptr);
    asText.setProperty ("b", 2, nullptr);
    EXPECT_NE (calculateTreeCrc32 (ab), calculateTreeCrc32 (asText));
}

TEST (TreeWalks, AncestorsAndRootChildren)
{
    // The shape is Root > Kiru > Mode > Mode, with CommProperties beside Kiru. Two nested nodes of
    // one type show whether a search stops at the nearest match.
    juce::ValueTree root ("Root"), device ("Kiru"), mode ("Mode"), inner ("Mode"), sibling ("CommProperties");
    root.appendChild (device, nullptr);
    root.appendChild (sibling, nullptr);
    device.appendChild (mode, nullptr);
    mode.appendChild (inner, nullptr);

    // ValueTree's == asks whether two handles refer to the same node, so these lines check which
    // node was found and not just its type.
    EXPECT_EQ (findAncestorOfType (inner, "Kiru"), device);
    EXPECT_EQ (findAncestorOfType (inner, "Mode"), mode);
    EXPECT_FALSE (findAncestorOfType (mode, "Mode").isValid());   // never the tree itself
    EXPECT_FALSE (findAncestorOfType (inner, "Absent").isValid());

    juce::ValueTree leaf ("Loop");
    inner.appendChild (leaf, nullptr);
    EXPECT_EQ (findSelfOrAncestorOfType (mode, "Mode"), mode);      // the tree itself
    EXPECT_EQ (findSelfOrAncestorOfType (inner, "Mode"), inner);
    EXPECT_EQ (findSelfOrAncestorOfType (leaf, "Mode"), inner);     // from a descendant: the nearest
    EXPECT_EQ (findSelfOrAncestorOfType (leaf, "Kiru"), device);
    EXPECT_FALSE (findSelfOrAncestorOfType (inner, "Absent").isValid());
    EXPECT_FALSE (findSelfOrAncestorOfType ({}, "Mode").isValid());

    // CommProperties is no ancestor of inner; it is found among the direct children of the topmost
    // node.
    EXPECT_EQ (getRootChildOfType (inner, "CommProperties"), sibling);
    // Root does have a Kiru child here, but a start without a parent still gives an invalid tree.
    EXPECT_FALSE (getRootChildOfType (root, "Kiru").isValid());   // no parent
    EXPECT_FALSE (getRootChildOfType (inner, "Absent").isValid());
}

TEST (TreeWalks, ChildWalksStopAndSurviveRemovals)
{
    juce::ValueTree parent ("P");
    for (int i = 0; i < 4; ++i)
    {
        juce::ValueTree child ("C");
        child.setProperty ("i", i, nullptr);
        parent.appendChild (child, nullptr);
    }

    juce::StringArray seen;
    // The callback's result decides whether the walk goes on. Child 2 is recorded before it
    // returns false, and child 3 is not visited.
    forEachChild (parent, [&] (juce::ValueTree child) { seen.add (child["i"].toString()); return (int) child["i"] < 2; });
    EXPECT_EQ (seen.joinIntoString (","), "0,1,2");

    // Removing while walking: the count was taken at the start, so missing children come as invalid trees.
    int invalid = 0;
    // Index 0 removes child 0, which shifts the rest down, so index 1 meets and removes child 2.
    // Indexes 2 and 3 are then past the end and give the two invalid trees. Children 1 and 3 stay.
    forEachChild (parent, [&] (juce::ValueTree child)
    {
        if (! child.isValid())
            ++invalid;
        else
            parent.removeChild (child, nullptr);
        return true;
    });
    EXPECT_EQ (invalid, 2);

    // Child 3 can still be found because the walk above skipped over it.
    EXPECT_EQ ((int) findFirstChild (parent, [] (juce::ValueTree c) { return (int) c["i"] == 3; })["i"], 3);
    EXPECT_FALSE (findFirstChild (parent, [] (juce::ValueTree) { return false; }).isValid());
    // The predicate would accept anything, but an invalid parent has no children to offer it.
    EXPECT_FALSE (findFirstChild ({}, [] (juce::ValueTree) { return true; }).isValid());
}

TEST (TreeWalks, RemovingAPropertyNotifies)
{
    struct Listener : juce::ValueTree::Listener
    {
        int heard = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++heard; }
    } listener;

    juce::ValueTree tree ("T");
    tree.setProperty ("x", 1, nullptr);
    // Added after the first set, so that the set is not counted.
    tree.addListener (&listener);
    removeTreeProperty (tree, "x");
    // The property is already gone, so this second removal must stay silent and leave the count at
    // 1.
    removeTreeProperty (tree, "x");
    EXPECT_FALSE (tree.hasProperty ("x"));
    EXPECT_EQ (listener.heard, 1);
    tree.removeListener (&listener);
}

TEST (XmlText, TreesFromTextNeverReadExternalEntities)
{
    test::ScopedTestFolder folder;
    // The file really exists with known content, so the entity below has something it could load;
    // without it the last check would prove nothing.
    const auto secret = folder / "secret.txt";
    secret.replaceWithText ("TOP-SECRET");

    const auto tree = treeFromXmlText ("<Root a=\"1\"><Child b=\"two\"/></Root>");
    EXPECT_EQ (tree.getType().toString(), "Root");
    EXPECT_EQ (tree["a"].toString(), "1");
    // XML attributes arrive as text, so readers of such a tree have to convert numbers themselves.
    EXPECT_TRUE (tree["a"].isString());
    EXPECT_EQ (tree.getChild (0)["b"].toString(), "two");

    EXPECT_FALSE (treeFromXmlText ("not xml <").isValid());
    EXPECT_FALSE (treeFromXmlText ("").isValid());

    const auto withEntity = "<?xml version=\"1.0\"?><!DOCTYPE Root [<!ENTITY leak SYSTEM \"file://"
                          + secret.getFullPathName() + "\">]><Root a=\"&leak;\"/>";
    const auto hostile = treeFromXmlText (withEntity);
    // This accepts either an invalid tree or one without the entity's content, since an invalid
    // tree gives empty XML text.
    EXPECT_FALSE (hostile.toXmlString().contains ("TOP-SECRET"));
}

TEST (XmlText, BuiltInTuningLibrary)
{
    const auto& text = getBuiltInTuningLibraryText();
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once each "\r\n" pair is taken out, a remaining '\n' would be a bare line end.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto library = makeBuiltInTuningLibraryTree();
    ASSERT_EQ (library.getType().toString(), "TuningLibrary");
    ASSERT_EQ (library.getNumChildren(), 2);

    const auto percussion = library.getChild (0);
    EXPECT_EQ (percussion["category"].toString(), "percussion");
    // The flag is held as the word "false"; a bool var would read as "0".
    EXPECT_EQ (percussion["keySelection"].toString(), "false");
    juce::StringArray drums;
    for (const auto& entry : percussion)
        drums.add (entry["name"].toString());
    EXPECT_EQ (drums.joinIntoString ("|"), "All Kicks|Drum Kit|Electro Kit");

    const auto tonal = library.getChild (1);
    EXPECT_EQ (tonal["keySelection"].toString(), "true");
    ASSERT_EQ (tonal.getNumChildren(), 6);
    EXPECT_EQ (tonal.getChild (5)["name"].toString(), "Minor Pentatonic");
    EXPECT_EQ (tonal.getChild (5)["intervals"].toString(), "P1, m3, P4, P5, m7, P8, m10, P11");
    EXPECT_EQ (tonal.getChild (0)["type"].toString(), "tonal");
}

TEST (UniqueNames, Candidates)
{
    // The returned predicate copies the list, because the parameter is gone once takenSet returns.
    const auto takenSet = [] (juce::StringArray taken) { return [taken] (const juce::String& n) { return taken.contains (n); }; };

    EXPECT_EQ (makeUniqueName ("Song", takenSet ({})), "Song");
    EXPECT_EQ (makeUniqueName ("Song", takenSet ({ "Song" })), "Song (1)");
    EXPECT_EQ (makeUniqueName ("Song", takenSet ({ "Song", "Song (1)", "Song (2)" })), "Song (3)");

    const auto seventy = juce::String::repeatedString ("x", 70);
    EXPECT_EQ (makeUniqueName (seventy, takenSet ({})), seventy);   // the base itself is never shortened
    // Once a suffix is needed, the base is cut to 58 characters; " (1)" adds 4, which makes 62.
    const auto shortened = makeUniqueName (seventy, takenSet ({ seventy }));
    EXPECT_EQ (shortened, juce::String::repeatedString ("x", 58) + " (1)");
    EXPECT_EQ (shortened.length(), 62);

    // Lengths count characters, not bytes.
    const auto accented = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 70);
    // This letter takes two bytes in UTF-8, so a cut at 58 bytes would leave 29 letters and a
    // length of 33.
    EXPECT_EQ (makeUniqueName (accented, takenSet ({ accented })).length(), 62);

    int tried = 0;
    juce::String last;
    // With each candidate refused, the base is tried first and then (1) to (9998), 9999 calls in
    // all. The empty result means that no free name was found, so callers have to check for it.
    EXPECT_EQ (makeUniqueName ("Song", [&] (const juce::String& n) { ++tried; last = n; return true; }), "");
    EXPECT_EQ (tried, 9999);
    EXPECT_EQ (last, "Song (9998)");
}

TEST (Utilities, CommaSeparatedAndElapsedTime)
{
    juce::String text;
    appendCommaSeparated (text, "a");
    appendCommaSeparated (text, "b");
    EXPECT_EQ (text, "a, b");
    // An empty item still brings its separator, which leaves ", " at the end.
    appendCommaSeparated (text, "");
    EXPECT_EQ (text, "a, b, ");

    juce::String logged;
    {
        // The inner block ends the object's life, and the line must have reached the callback by
        // then.
        ScopedElapsedTimeLog scope ([&] (const juce::String& line) { logged = line; }, "scan");
    }
    EXPECT_TRUE (logged.startsWith ("scan - elapsed time "));
    EXPECT_TRUE (logged.fromFirstOccurrenceOf ("time ", false, false).containsOnly ("0123456789"));
}

TEST (Utilities, RunOnMessageThread)
{
    bool ranAtOnce = false;
    // Already on the message thread, the call runs before runOnMessageThread returns.
    runOnMessageThread ([&] { ranAtOnce = true; });
    EXPECT_TRUE (ranAtOnce);

    std::atomic<bool> returned { false }, ranOnMessageThread { false }, ran { false };
    std::thread worker ([&]
    {
        runOnMessageThread ([&]
        {
            ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            ran = true;
        });
        returned = true;
    });
    // No messages are pumped while this thread waits in join, so the posted call cannot have run
    // when `ran` is checked.
    worker.join();

    EXPECT_TRUE (returned);
    EXPECT_FALSE (ran);   // posted, not run on the worker
    // The posted call refers to locals of this test, so it has to run before they go out of scope.
    EXPECT_TRUE (test::pumpMessagesUntil ("the call posted from the other thread", [&] { return ran.load(); }));
    EXPECT_TRUE (ranOnMessageThread);
}
