/*
 * Keeps eight song slots as direct children of the tree, so a slot's index is its child index.
 */
#include "device/PelundLoadedSongs.h"

PelundLoadedSongs::PelundLoadedSongs()
    : ValueTreeWrapper (Ids::treeType)
{
}

PelundLoadedSongs::~PelundLoadedSongs() = default;

juce::String PelundLoadedSongs::getSlotFileName (int slot) const
{
    return readValue<juce::String> (tree.getChild (slot), Ids::songFilename);
}

void PelundLoadedSongs::setSlotFileName (const juce::String& fileName)
{
    // The check matters before initialiseNewTree has run: without a first child there is nothing
    // to write to.
    if (auto first = tree.getChild (0); first.isValid())
        setValueOnTree (fileName, first, Ids::songFilename, true);
}

void PelundLoadedSongs::initialiseNewTree()
{
    for (int i = 0; i < numSlots; ++i)
        tree.appendChild (juce::ValueTree (Ids::loadedSong), nullptr);
}
