#pragma once

#include "shell/TreeProperty.h"

/**
    The song file the program last assigned to each of the device's 8 song slots (type
    "PelundLoadedSongs", a child of the device tree, with 8 "LoadedSong" children holding
    "SongFilenameProperty"). A song is always recorded in slot 0, whatever slot it goes to.
*/
class PelundLoadedSongs : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType     { "PelundLoadedSongs" };
        static inline const juce::Identifier loadedSong   { "LoadedSong" };
        static inline const juce::Identifier songFilename { "SongFilenameProperty" };
    };

    static constexpr int numSlots = 8;

    PelundLoadedSongs();
    ~PelundLoadedSongs() override;

    /** The file name of the slot; empty when the slot or its name is missing. */
    juce::String getSlotFileName (int slot) const;

    /** Records the name in slot 0; listeners hear it when it changed; nothing without slots. */
    void setSlotFileName (const juce::String& fileName);

protected:
    void initialiseNewTree() override;
};
