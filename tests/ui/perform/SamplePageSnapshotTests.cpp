#include "SamplePageRig.h"

#include "support/GoldenImages.h"

/**
    Pictures of the sample page at 375 x 667, compared with the goldens in tests/golden/ui/sample
    (the framework snapshots' tolerance; SOLVANE_UPDATE_GOLDENS=1 rewrites them): the page idle,
    recording with the meter's disc over a -6 dBFS input, and the save dialog in Chords.
*/
namespace
{
    using namespace sampletest;
    using SamplePageSnapshotTest = SamplePageTest;

    void check (const juce::String& name, juce::Component& component)
    {
        test::checkAgainstGolden ("ui/sample", name, component, juce::File (SOLVANE_SNAPSHOT_DIR));
    }
}

TEST_F (SamplePageSnapshotTest, Idle)
{
    check ("sample_idle_375x667", controller);
}

TEST_F (SamplePageSnapshotTest, RecordingWithItsDisc)
{
    auto& view = page();
    toggle (view.getRecordButton());
    ASSERT_TRUE (view.getRecordController().isRecording());
    pump (4);

    // -6 dBFS: a disc of 42 / 48 of the meter's width.
    EXPECT_NEAR (view.getRecordController().getLevels().getPeak(), 0.5f, 0.01f);
    check ("sample_recording_375x667", controller);
    EXPECT_NEAR (view.getLevelMeter().getLastDiameter(), 375.0f * (48.0f - 6.02f) / 48.0f, 2.0f);

    toggle (view.getRecordButton());
}

TEST_F (SamplePageSnapshotTest, SaveDialogInChords)
{
    trees.mirror.setActiveMode (KiruMode::Chords, true);
    page().importChosenFile (writeWav ("Warm_Pad.wav"));
    settle();
    ASSERT_EQ (topViewName(), ViewNames::savePresetDialog);
    check ("sample_save_dialog_chords_375x667", controller);
}
