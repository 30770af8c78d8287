#pragma once

#include "shell/TreeProperty.h"

/**
    What the opener of the "Overwrite Song Dialog" hands it: the song's name and the addresses of
    its overwrite and cancel functions (ui/model/ObjectProperty.h), in an
    "OverwriteSongDialogContext" child of the dialog's view properties. The functions stay alive
    until the dialog has been built; it copies them.
*/
class OverwriteSongDialogContext : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType                 { "OverwriteSongDialogContext" };
        static inline const juce::Identifier SongName                 { "SongName" };
        static inline const juce::Identifier overwriteFunctionPointer { "overwriteFunctionPointer" };
        static inline const juce::Identifier cancelFunctionPointer    { "cancelFunctionPointer" };
    };

    OverwriteSongDialogContext();

    juce::String getSongName() const                    { return songName.get(); }
    void setSongName (const juce::String& name)         { songName.set (name, false); }

    void setOverwriteFunction (const std::function<void()>* function);
    void setCancelFunction (const std::function<void()>* function);
    std::function<void()> copyOverwriteFunction() const;
    std::function<void()> copyCancelFunction() const;

protected:
    /** An empty SongName. */
    void initialiseNewTree() override;

private:
    TreeProperty<juce::String> songName { *this, Ids::SongName };
};
