#pragma once

#include "shell/TreeProperty.h"

#include <functional>

/**
    What a song export is doing, in the "Export" child of the device tree: its kind, its status
    and its progress, plus the one input, the exportCancel trigger.

    The export's own wrapper is the only writer of the three outputs, and it writes them on the
    message thread; every other wrapper or listener of the tree hears them. Raising exportCancel
    (set or toggled with notification) calls onCancelRequested of every attached wrapper that has
    one. The tree outlives each export: the next one starts from the last one's values.

    Callbacks are called only when set, on the thread that changed the tree.
*/
class ExportProperties : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType       { "Export" };
        static inline const juce::Identifier exportType     { "exportType" };
        static inline const juce::Identifier exportStatus   { "exportStatus" };
        static inline const juce::Identifier exportProgress { "exportProgress" };
        static inline const juce::Identifier exportCancel   { "exportCancel" };
    };

    struct Status
    {
        static inline const juce::String idle      { "idle" };
        static inline const juce::String exporting { "exporting" };
        static inline const juce::String success   { "success" };
        static inline const juce::String failed    { "failed" };
        static inline const juce::String cancelled { "cancelled" };
    };

    struct Type
    {
        static inline const juce::String midi  { "midi" };
        static inline const juce::String audio { "audio" };
        static inline const juce::String video { "video" };
    };

    ExportProperties();

    juce::String getExportType() const                  { return exportType.get(); }
    juce::String getExportStatus() const                { return exportStatus.get(); }
    float getExportProgress() const                     { return exportProgress.get(); }

    // Heard by every other listener of the tree, not by this wrapper.
    void setExportType (const juce::String& kind)       { exportType.set (kind, false); }
    void setExportStatus (const juce::String& status)   { exportStatus.set (status, false); }
    void setExportProgress (float progress)             { exportProgress.set (progress, false); }

    std::function<void (float)> onProgressChanged;
    std::function<void (const juce::String&)> onStatusChanged;
    std::function<void()> onCancelRequested;

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;

protected:
    /** Progress 0 and status "idle"; the type stays unset. */
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> exportType     { *this, Ids::exportType };
    TreeProperty<juce::String> exportStatus   { *this, Ids::exportStatus, Status::idle };
    TreeProperty<float> exportProgress        { *this, Ids::exportProgress, 0.0f };
    TreeProperty<bool> exportCancel           { *this, Ids::exportCancel };
};
