#include "export/ExportProperties.h"

#include <gtest/gtest.h>

// A new "Export" child gets status "idle" and progress 0 and no type; an existing one keeps the
// last export's values.
TEST (ExportProperties, DefaultsOnlyWhenTheTreeIsMade)
{
    juce::ValueTree device ("Kiru");
    ExportProperties first;
    first.attachOrCreate (device);
    EXPECT_EQ (first.getExportStatus(), "idle");
    EXPECT_EQ (first.getExportProgress(), 0.0f);
    EXPECT_FALSE (first.getTree().hasProperty (ExportProperties::Ids::exportType));
    EXPECT_EQ (device.getNumChildren(), 1);

    first.setExportStatus ("success");
    first.setExportProgress (1.0f);
    first.setExportType ("midi");

    ExportProperties second;
    second.attachOrCreate (device);
    EXPECT_EQ (device.getNumChildren(), 1);
    EXPECT_EQ (second.getExportStatus(), "success");
    EXPECT_EQ (second.getExportProgress(), 1.0f);
    EXPECT_EQ (second.getExportType(), "midi");
}

// Who hears a write: the writer itself never; another listening wrapper through its callbacks;
// an unchanged value nobody; the cancel trigger every wrapper that has a callback, also when
// raised again with the same value.
TEST (ExportProperties, CallbacksHearOthersWritesAndTheCancelTrigger)
{
    juce::ValueTree device ("Kiru");
    ExportProperties writer, reader;
    writer.attachOrCreate (device);
    reader.attachOrCreate (device);
    writer.setListening (true);
    reader.setListening (true);

    int writerCalls = 0, cancels = 0;
    juce::StringArray statuses;
    std::vector<float> progress;
    writer.onStatusChanged = [&] (const juce::String&) { ++writerCalls; };
    writer.onProgressChanged = [&] (float) { ++writerCalls; };
    reader.onStatusChanged = [&] (const juce::String& s) { statuses.add (s); };
    reader.onProgressChanged = [&] (float p) { progress.push_back (p); };
    reader.onCancelRequested = [&] { ++cancels; };

    writer.setExportStatus ("exporting");
    writer.setExportStatus ("exporting");
    writer.setExportProgress (0.25f);
    writer.setExportType ("audio");
    EXPECT_EQ (writerCalls, 0);
    EXPECT_EQ (statuses, juce::StringArray ({ "exporting" }));
    ASSERT_EQ (progress.size(), 1u);
    EXPECT_FLOAT_EQ (progress[0], 0.25f);

    auto tree = reader.getTree();
    tree.setProperty (ExportProperties::Ids::exportCancel, true, nullptr);
    tree.sendPropertyChangeMessage (ExportProperties::Ids::exportCancel);
    EXPECT_EQ (cancels, 2);
}
