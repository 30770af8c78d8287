#pragma once

#include "shell/TreeProperty.h"

#include <functional>

/**
    The flags and requests shared by the song views and the edit-buffer manager: tree
    "SongEditBufferInterface" under the device type's run-time tree.

    Two triggers, toggled by the views: saveEditBufferToLibrary (the manager writes the edit song
    into the library) and loadMetaDataFromLibrary (the manager takes the loaded song's metadata
    from the library). Two flags: loadedOrSavedSinceConnect (false while a device is connected and
    nothing was loaded or saved since it connected) and editBufferModified (set by the manager after
    a buffer edit while connected; only a new tree holds it false). One answer: saveStatus, set by
    the manager when a save has ended (its file written, or not), heard at every save even when
    the text repeats: empty after a save that wrote its file, else why it wrote nothing.

    Every write here passes notifySelf false: the writer's own callbacks stay silent, every other
    wrapper of the tree hears it. Callbacks are called only when set, and only while the wrapper
    listens to its tree.
*/
class SongEditBufferInterface : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType                   { "SongEditBufferInterface" };
        static inline const juce::Identifier loadMetaDataFromLibrary    { "loadMetaDataFromLibrary" };
        static inline const juce::Identifier saveEditBufferToLibrary    { "saveEditBufferToLibrary" };
        static inline const juce::Identifier loadedOrSavedSinceConnect  { "loadedOrSavedSinceConnect" };
        static inline const juce::Identifier editBufferModified         { "editBufferModified" };
        static inline const juce::Identifier saveStatus                 { "saveStatus" };
    };

    /** Unbound; bind it with attach. */
    SongEditBufferInterface();
    ~SongEditBufferInterface() override;

    void requestLoadMetaData()                              { loadMetaDataFromLibrary.toggle (false); }
    void requestSave()                                      { saveEditBufferToLibrary.toggle (false); }

    bool isLoadedOrSavedSinceConnect() const                { return loadedOrSavedSinceConnect.get(); }
    void setLoadedOrSavedSinceConnect (bool value)          { loadedOrSavedSinceConnect.set (value, false); }
    bool isEditBufferModified() const                       { return editBufferModified.get(); }
    void setEditBufferModified (bool value)                 { editBufferModified.set (value, false); }
    juce::String getSaveStatus() const                      { return saveStatus.get(); }
    /** The manager's answer to a save: heard once by every other holder, also when the text
        repeats (a repeat, being a forced set, reaches this wrapper too). */
    void answerSave (const juce::String& status);

    std::function<void (bool)> onModifiedChanged;           // the new editBufferModified
    std::function<void()> onSaveRequested;
    std::function<void()> onLoadMetaDataRequested;
    std::function<void (const juce::String&)> onSaveAnswered;   // the new saveStatus

    void valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property) override;

protected:
    void initialiseNewTree() override                       { editBufferModified.writeDefault (false); }

private:
    TreeProperty<bool> loadMetaDataFromLibrary      { *this, Ids::loadMetaDataFromLibrary };
    TreeProperty<bool> saveEditBufferToLibrary      { *this, Ids::saveEditBufferToLibrary };
    TreeProperty<bool> loadedOrSavedSinceConnect    { *this, Ids::loadedOrSavedSinceConnect };
    TreeProperty<bool> editBufferModified           { *this, Ids::editBufferModified, false };
    TreeProperty<juce::String> saveStatus           { *this, Ids::saveStatus };
};
