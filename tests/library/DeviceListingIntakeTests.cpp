#include "library/DeviceListingIntake.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    constexpr int perStep = 4;

    /** An intake of perStep lines a step and what it did, in order: "a0" a line of listing a,
        "a:entered", "a:answered", and "|n" the end of a step that entered n lines. */
    struct Journal
    {
        Journal()       { intake.onStep = [this] (int entered) { events.push_back ("|" + juce::String (entered)); }; }

        std::vector<juce::String> events;
        DeviceListingIntake intake { perStep };

        DeviceListingIntake::Listing listing (const juce::String& id, int lines)
        {
            DeviceListingIntake::Listing l;
            l.numLines = lines;
            l.enterLine = [this, id] (int line) { events.push_back (id + juce::String (line)); };
            l.onEntered = [this, id] { events.push_back (id + ":entered"); };
            l.onAnswered = [this, id] { events.push_back (id + ":answered"); };
            return l;
        }

        /** The events as one text, blank-separated. */
        juce::String text() const
        {
            juce::StringArray all;

            for (const auto& e : events)
                all.add (e);

            return all.joinIntoString (" ");
        }
    };

    bool drain (DeviceListingIntake& intake)
    {
        return test::pumpMessagesUntil ("the intake's entering", [&intake] { return ! intake.isEntering(); });
    }
}

// A listing's lines in order, at most perStep a step; the first step inside add, so a short
// listing is entered, sorted and answered before add returns; the callbacks after the last line,
// in the step that entered it.
TEST (DeviceListingIntakeTests, EntersEachListingInBoundedStepsAndAnswersAfterItsLastLine)
{
    struct Case { const char* name; int lines; const char* withinAdd; const char* whole; };
    const Case cases[] = {
        { "empty",           0, "a:entered a:answered |0",                  "a:entered a:answered |0" },
        { "one line",        1, "a0 a:entered a:answered |1",               "a0 a:entered a:answered |1" },
        { "one step exactly", 4, "a0 a1 a2 a3 a:entered a:answered |4",     "a0 a1 a2 a3 a:entered a:answered |4" },
        { "a line over",     5, "a0 a1 a2 a3 |4",                           "a0 a1 a2 a3 |4 a4 a:entered a:answered |1" },
        { "two steps exactly", 8, "a0 a1 a2 a3 |4",                         "a0 a1 a2 a3 |4 a4 a5 a6 a7 a:entered a:answered |4" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Journal journal;
        auto& intake = journal.intake;

        intake.add (journal.listing ("a", c.lines));
        EXPECT_EQ (journal.text(), c.withinAdd);
        EXPECT_EQ (intake.isEntering(), juce::String (c.withinAdd) != c.whole);

        ASSERT_TRUE (drain (intake));
        EXPECT_EQ (journal.text(), c.whole);
        EXPECT_EQ (intake.getWaitingLineCount(), 0);
    }
}

TEST (DeviceListingIntakeTests, ManyLinesTakeCeilingOfLinesOverTheBoundSteps)
{
    DeviceListingIntake intake (perStep);
    std::vector<int> stepSizes;
    intake.onStep = [&stepSizes] (int entered) { stepSizes.push_back (entered); };
    std::vector<int> lines;
    DeviceListingIntake::Listing listing;
    listing.numLines = 1001;
    listing.enterLine = [&lines] (int line) { lines.push_back (line); };
    intake.add (std::move (listing));

    ASSERT_TRUE (drain (intake));
    ASSERT_EQ (lines.size(), 1001u);

    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ (lines[i], (int) i);

    ASSERT_EQ (stepSizes.size(), 251u);

    for (size_t i = 0; i + 1 < stepSizes.size(); ++i)
        EXPECT_EQ (stepSizes[i], perStep);

    EXPECT_EQ (stepSizes.back(), 1);
}

// A listing that comes while another is being entered waits behind it; a step goes on from one
// listing's last line to the next listing's first. One added by a callback waits as well.
TEST (DeviceListingIntakeTests, ListingsAreEnteredInTheOrderTheyCame)
{
    Journal journal;
    auto& intake = journal.intake;

    intake.add (journal.listing ("a", 6));
    intake.add (journal.listing ("b", 3));
    auto c = journal.listing ("c", 1);
    c.onAnswered = [&] { journal.events.push_back ("c:answered"); intake.add (journal.listing ("d", 1)); };
    intake.add (std::move (c));
    EXPECT_EQ (journal.text(), "a0 a1 a2 a3 |4");
    EXPECT_EQ (intake.getWaitingLineCount(), 2 + 3 + 1);

    ASSERT_TRUE (drain (intake));
    EXPECT_EQ (journal.text(), "a0 a1 a2 a3 |4 a4 a5 a:entered a:answered b0 b1 |4 "
                               "b2 b:entered b:answered c0 c:entered c:answered d0 d:entered d:answered |3");
}

// enterAllNow: everything waiting in one go, callbacks included, and no later step. detachAll:
// the lines and onEntered stay, onAnswered goes, also for a listing whose lines are all in but
// not yet its callbacks. Destroyed with lines waiting: nothing more is called.
TEST (DeviceListingIntakeTests, EnterAllNowDetachAllAndDestructionAsTheCallerNeedsThem)
{
    {
        Journal journal;
        auto& intake = journal.intake;
        intake.add (journal.listing ("a", 6));
        intake.add (journal.listing ("b", 2));
        intake.enterAllNow();
        EXPECT_EQ (journal.text(), "a0 a1 a2 a3 |4 a4 a5 a:entered a:answered b0 b1 b:entered b:answered |4");
        EXPECT_FALSE (intake.isEntering());
        test::pumpMessages (20);
        EXPECT_EQ (journal.events.size(), 14u);
    }
    {
        Journal journal;
        auto& intake = journal.intake;
        intake.add (journal.listing ("a", 5));
        intake.add (journal.listing ("b", 1));
        intake.detachAll();
        intake.add (journal.listing ("c", 1));
        ASSERT_TRUE (drain (intake));
        EXPECT_EQ (journal.text(), "a0 a1 a2 a3 |4 a4 a:entered b0 b:entered c0 c:entered c:answered |3");
    }
    {
        std::vector<juce::String> events;
        {
            Journal journal;
            journal.intake.onStep = nullptr;
            journal.intake.add (journal.listing ("a", 9));
            events = journal.events;
        }
        test::pumpMessages (20);
        EXPECT_EQ (events.size(), 4u);
    }
}

// A flush asked for from inside a line (a tree listener reacting to what a line entered) finishes
// the step it is in instead of entering lines beneath the running one.
TEST (DeviceListingIntakeTests, EnterAllNowFromInsideALineFinishesThatStep)
{
    Journal journal;
    auto& intake = journal.intake;
    auto a = journal.listing ("a", 10);
    a.enterLine = [&] (int line)
    {
        journal.events.push_back ("a" + juce::String (line));

        if (line == 5)
            intake.enterAllNow();
    };
    intake.add (std::move (a));
    ASSERT_TRUE (drain (intake));
    EXPECT_EQ (journal.text(), "a0 a1 a2 a3 |4 a4 a5 a6 a7 a8 a9 a:entered a:answered |6");
}
