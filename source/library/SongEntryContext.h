#pragma once

#include "shell/TreeProperty.h"

/**
    How a song view is given its song: a "SongEntryInfo" child of the view's navigation tree whose
    "valueTreePointer" refers to the song tree (through the object-property handle of the view
    model), beside the navigation tree's Uuid and NavigateOut.
*/
class SongEntryContext : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "SongEntryInfo" };
    };

    /** Unbound; attach it to the navigation tree the view is given. */
    SongEntryContext();
    /** Binds to the navigation tree's "SongEntryInfo" child (or the tree itself); creates nothing. */
    explicit SongEntryContext (juce::ValueTree navigationTree);

    /** A navigation tree for the view (Transition "easeBottom", Transparent, NavigateOut from its
        index, Uuid) with a "SongEntryInfo" child referring to `songTree`. The caller keeps
        `songTree` alive until the view has taken its copy. */
    static juce::ValueTree makeViewTree (const juce::String& viewName, const juce::Uuid& songUuid,
                                         const juce::ValueTree& songTree, int navigateOutIndex);

    /** The song tree the context refers to; invalid when it refers to none. */
    juce::ValueTree getSongTree() const;

protected:
    void initialiseNewTree() override;
};
