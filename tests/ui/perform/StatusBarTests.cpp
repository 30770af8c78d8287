/*
 * Checks which text the status bar shows, when it appears and when it goes. The first test calls
 * the static text builder with a table of paths; the others write a folder listing or a connection
 * status into the device's trees and read the bar back. The time-out runs on a manual tick source,
 * so one tick stands for the whole display time and no test waits.
 */
#include "PerformTestKit.h"

#include "ui/perform/StatusBar.h"

/** The start view's status bar: the text of each listed folder, the 5 s it stays up, and the
    no-device text. */
namespace
{
    class StatusBarTest : public testing::Test
    {
    protected:
        // The bar is a member and so already built here: it hears the connection as a change,
        // which clears the no-device text before a test starts.
        StatusBarTest()
        {
            bar.setSize (375, 18);
            trees.setConnected (true);      // the device lists its folders while connected
        }

        // The path goes in first, because the bar reads it at the moment the data arrives.
        void listing (const juce::String& path)
        {
            trees.mirror.setFileListDirectoryPath (path);
            trees.mirror.setFileListDirectoryData ("a listing");
        }

        // Declaration order matters: the bar is built on the trees, and the clock refers to a
        // source inside the bar.
        performtest::Trees trees;
        StatusBar bar { trees.application, trees.device };
        ManualTickSource& clock = bar.getTimeout().useManualSource();
    };

    const juce::String prefix = "Scanning Kiru 2: ";
}

TEST (StatusBarText, EachFolderKind)
{
    struct Case { const char* path; const char* kind; };
    // The path is split at each "/", so the text before the first one is token 0.
    // "/SamplePools/User/Brass Hits" gives "", "SamplePools", "User", "Brass Hits": token 1 picks
    // the kind and token 3 the name in brackets. Presets take the name from token 2 instead.
    const Case cases[] = {
        { "/Songs",                          "Songs" },
        { "/Songs/Old",                      "Songs" },
        { "/Presets/Drum",                   "Presets (Drum)" },
        { "/Presets/Bass/more",              "Presets (Bass)" },
        { "/Presets",                        "Presets ()" },             // a missing token reads as empty
        { "/SamplePools",                    "Samples" },
        { "/SamplePools/User",               "Samples" },
        { "/SamplePools/User/",              "Samples" },                // token 3 there but empty
        { "/SamplePools/User/Brass Hits",    "Samples (Brass Hits)" },
        { "/SamplePools/User/Kit/deeper",    "Samples (Kit)" },
        { "/Other",                          "" },
        { "",                                "" },
        { "/",                               "" },
        { "Songs",                           "" },                       // token 1 is missing without the "/"
        { "/songs",                          "" },                       // compared exactly
        { "//Songs",                         "" },
        { "/Presets/\"Drum Kit\"/x",         "Presets (\"Drum Kit\")" },    // no quoting
    };

    // An unknown folder still gives the prefix, with nothing after it.
    for (const auto& c : cases)
        EXPECT_EQ (StatusBar::makeScanningText (c.path), prefix + c.kind) << c.path;
}

TEST_F (StatusBarTest, AListingShowsItsFolderUntilTheTimeOut)
{
    EXPECT_EQ (bar.getText(), "");

    listing ("/Presets/Lead");

    EXPECT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.getText(), prefix + "Presets (Lead)");
    EXPECT_TRUE (clock.isRunning());
    EXPECT_EQ (clock.getIntervalMs(), StatusBar::displayTimeMs);

    // tick reports whether the source was running, so the checks below count only if the time-out
    // really fired.
    ASSERT_TRUE (clock.tick());

    EXPECT_FALSE (bar.isVisible());
    EXPECT_EQ (bar.getText(), "");
    EXPECT_FALSE (clock.isRunning());
}

TEST_F (StatusBarTest, EachListingRestartsTheTimeOut)
{
    listing ("/Songs");
    // With the source stopped by hand, isRunning below can be true only if the second listing
    // started it again.
    clock.stop();       // as if 4 s had passed and a new listing restarts the 5 s
    listing ("/SamplePools/User/Kit");

    EXPECT_TRUE (clock.isRunning());
    EXPECT_EQ (clock.getIntervalMs(), StatusBar::displayTimeMs);
    EXPECT_EQ (bar.getText(), prefix + "Samples (Kit)");
}

TEST_F (StatusBarTest, ThePathIsReadWhenTheListingArrives)
{
    trees.mirror.setFileListDirectoryPath ("/Songs");
    EXPECT_EQ (bar.getText(), "") << "the path alone is no listing";

    trees.mirror.setFileListDirectoryData ("x");
    EXPECT_EQ (bar.getText(), prefix + "Songs");

    trees.mirror.setFileListDirectoryData ("x");
    EXPECT_EQ (bar.getText(), prefix + "Songs") << "the same listing again is heard";
    EXPECT_TRUE (clock.isRunning());
}

TEST_F (StatusBarTest, TheLabelFillsTheBarAndTakesNoClicks)
{
    EXPECT_EQ (bar.getLabel().getBounds(), bar.getLocalBounds());
    EXPECT_EQ (bar.getLabel().getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (bar.getLabel().findColour (juce::Label::textColourId), juce::Colours::white);

    bool self = true, children = true;
    // Both flags start as true, so the false values below must have been written by the label.
    bar.getLabel().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
}

TEST_F (StatusBarTest, ShowTextShowsAGivenText)
{
    // Hidden first, so that being visible afterwards is showText's doing.
    bar.setVisible (false);
    bar.showText ("Reading");

    EXPECT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.getText(), "Reading");
    EXPECT_EQ (clock.getIntervalMs(), StatusBar::displayTimeMs);
}

TEST_F (StatusBarTest, NoDeviceIsSaidUntilOneIsConnected)
{
    struct Case { ConnectionStatus status; bool visible; const char* text; };
    // The no-device status comes back between the others, so each row is a change and each other
    // status has a text to clear.
    const Case cases[] = {
        { ConnectionStatus::notConnected,   true,  "No device connected" },
        { ConnectionStatus::connected,      false, "" },
        { ConnectionStatus::notConnected,   true,  "No device connected" },
        { (ConnectionStatus) 2,             false, "" },       // update modes speak for themselves
        { ConnectionStatus::notConnected,   true,  "No device connected" },
        { (ConnectionStatus) 5,             false, "" },
    };

    for (const auto& c : cases)
    {
        trees.link.setConnectedStatus (c.status, true);
        EXPECT_EQ (bar.isVisible(), c.visible) << (int) c.status;
        EXPECT_EQ (bar.getText(), c.text) << (int) c.status;
        EXPECT_FALSE (clock.isRunning()) << "the no-device text stays: " << (int) c.status;
    }
}

TEST_F (StatusBarTest, ABarMadeWithoutADeviceSaysSo)
{
    trees.setConnected (false);
    // No status change reaches this bar after it is built, so its text must come from reading the
    // trees in its constructor.
    StatusBar fresh { trees.application, trees.device };
    EXPECT_TRUE (fresh.isVisible());
    EXPECT_EQ (fresh.getText(), "No device connected");
}

TEST_F (StatusBarTest, ADeviceGoneDuringAListingTextLeavesTheNoDeviceText)
{
    listing ("/Songs");
    trees.setConnected (false);
    EXPECT_EQ (bar.getText(), "No device connected") << "at once, not after the listing's 5 s";
    EXPECT_FALSE (clock.isRunning());

    // A text shown while no device is there gives way to the no-device text at its time-out.
    bar.showText ("Reading");
    EXPECT_EQ (bar.getText(), "Reading");
    // At the time-out the bar looks at the connection again: with a device it would hide, without
    // one it falls back to the no-device text and stays up.
    ASSERT_TRUE (clock.tick());
    EXPECT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.getText(), "No device connected");
}
