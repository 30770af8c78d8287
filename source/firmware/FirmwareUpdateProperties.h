#pragma once

#include "shell/TreeProperty.h"

#include <cstdint>
#include <functional>
#include <utility>

/**
    The shared state of a firmware update: tree "KiruRuntime" in the device instance's runtime
    branch, never saved. The update service writes the status, the log pulse and the started and
    running flags; the device link writes serialPortName and usingLegacyCommsFormat, closes while
    firmwareUploadRunning is true and leaves an update volume alone while firmwareUpdateStarted is
    true; the views react to the status and read serialPortName.

    Like every tree it belongs to the message thread (docs/device-tree-threads.md): other threads
    post their writes (the service through its own posted writes, the link through
    runOnMessageThread), so every callback runs on the message thread, called only when set, with
    the value that was written: each status change is heard once, in order. Setters do not notify
    the writing wrapper.

    The two pulses (firmwareUploadCancel, firmwareUploadLog) are triggers: listeners act on the
    notification, never on the value.
*/
class FirmwareUpdateProperties : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType                     { "KiruRuntime" };
        static inline const juce::Identifier serialPortName               { "serialPortName" };
        static inline const juce::Identifier usingLegacyCommsFormat       { "usingLegacyCommsFormat" };
        static inline const juce::Identifier firmwareUpdateInfoDownloaded { "firmwareUpdateInfoDownloaded" };
        static inline const juce::Identifier firmwareUpdateStarted        { "firmwareUpdateStarted" };
        static inline const juce::Identifier firmwareUploadRunning        { "firmwareUploadRunning" };
        static inline const juce::Identifier firmwareUploadProgress       { "firmwareUploadProgress" };
        static inline const juce::Identifier firmwareUploadStatus         { "firmwareUploadStatus" };
        static inline const juce::Identifier firmwareUploadCancel         { "firmwareUploadCancel" };
        static inline const juce::Identifier firmwareUploadLog            { "firmwareUploadLog" };
    };

    /** The status texts, in the order a job goes through them. */
    struct Status
    {
        static inline const juce::String idle                       { "Idle" };
        static inline const juce::String downloadingUpdateInfo      { "Downloading Update Info" };
        static inline const juce::String downloadingUpdate          { "Downloading Update" };
        static inline const juce::String extractingUpdate           { "Extracting Update" };
        static inline const juce::String downloadingUpdaterUtilities { "Downloading Updater Utilities" };
        static inline const juce::String uploadingFirmware          { "Uploading Firmware" };
        static inline const juce::String uploadSuccessful           { "Upload Successful" };
        static inline const juce::String uploadFailed               { "Upload Failed" };
        static inline const juce::String uploadCanceled             { "Upload Canceled" };

        /** One of the three texts a requested job ends with. */
        static bool isFinal (const juce::String& status);
    };

    FirmwareUpdateProperties();

    //==============================================================================================
    juce::String getUploadStatus() const                    { return firmwareUploadStatus.get(); }
    /** Sets the status now on the message thread, else posts the write there with a copy of the
        tree handle; returns at once. An unchanged status is heard by nobody. */
    void setUploadStatus (const juce::String& status);
    /** setUploadStatus heard by every listener even when unchanged: a job's final status. */
    void setUploadStatusForced (const juce::String& status);

    bool isUpdateStarted() const                            { return firmwareUpdateStarted.get(); }
    void setUpdateStarted (bool started)                    { firmwareUpdateStarted.set (started, false); }

    bool isUploadRunning() const                            { return firmwareUploadRunning.get(); }
    void setUploadRunning (bool running)                    { firmwareUploadRunning.set (running, false); }
    /** Heard even when unchanged, so the link closes again however it stands. */
    void setUploadRunningForced (bool running)              { firmwareUploadRunning.setForced (running, false); }

    bool isUsingLegacyCommsFormat() const                   { return usingLegacyCommsFormat.get(); }
    void setUsingLegacyCommsFormat (bool legacy)            { usingLegacyCommsFormat.set (legacy, false); }

    bool isUpdateInfoDownloaded() const                     { return firmwareUpdateInfoDownloaded.get(); }
    void setUpdateInfoDownloaded (bool downloaded)          { firmwareUpdateInfoDownloaded.set (downloaded, false); }
    /** Heard even when unchanged, so that listeners look at the feed result again. */
    void setUpdateInfoDownloadedForced (bool downloaded)    { firmwareUpdateInfoDownloaded.setForced (downloaded, false); }

    juce::String getSerialPortName() const                  { return serialPortName.get(); }
    void setSerialPortName (const juce::String& portName)   { serialPortName.set (portName, false); }

    /** firmwareUploadProgress "done,total": each part read as decimal digits up to the first other
        character (none gives 0), saturating at the largest 16-bit value. */
    std::pair<std::int16_t, std::int16_t> getUploadProgress() const;
    void resetUploadProgress()                              { firmwareUploadProgress.set ("0,0", false); }

    /** Flips firmwareUploadLog: a view showing the log reads it again. */
    void toggleLogChanged()                                 { firmwareUploadLog.toggle (false); }
    /** Flips firmwareUploadCancel: asks the service's thread to stop. */
    void requestCancel()                                    { firmwareUploadCancel.toggle (false); }

    //==============================================================================================
    // Callbacks, called only when set, on the message thread.

    std::function<void (juce::String)> onSerialPortNameChanged;
    std::function<void (bool)> onUpdateInfoDownloadedChanged;
    std::function<void (std::int16_t, std::int16_t)> onUploadProgressChanged;
    std::function<void (juce::String)> onUploadStatusChanged;
    std::function<void()> onUploadLogChanged;
    std::function<void (bool)> onUploadRunningChanged;
    std::function<void()> onUploadCancel;
    std::function<void (bool)> onUsingLegacyCommsFormatChanged;
    std::function<void (bool)> onUpdateStartedChanged;

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    /** Only on a tree this wrapper makes: an existing one keeps what it holds. */
    void initialiseNewTree() override;

private:
    void postStatus (const juce::String& status, bool forced);

    TreeProperty<juce::String> serialPortName         { *this, Ids::serialPortName };
    TreeProperty<bool> usingLegacyCommsFormat         { *this, Ids::usingLegacyCommsFormat, false };
    TreeProperty<bool> firmwareUpdateInfoDownloaded   { *this, Ids::firmwareUpdateInfoDownloaded };
    TreeProperty<bool> firmwareUpdateStarted          { *this, Ids::firmwareUpdateStarted, false };
    TreeProperty<bool> firmwareUploadRunning          { *this, Ids::firmwareUploadRunning, false };
    TreeProperty<juce::String> firmwareUploadProgress { *this, Ids::firmwareUploadProgress, "0,0" };
    TreeProperty<juce::String> firmwareUploadStatus   { *this, Ids::firmwareUploadStatus, Status::idle };
    TreeProperty<bool> firmwareUploadCancel           { *this, Ids::firmwareUploadCancel };
    TreeProperty<bool> firmwareUploadLog              { *this, Ids::firmwareUploadLog };
};
