/*
 * Passes a song tree to a view through a navigation tree. The sending side builds that tree and
 * stores a handle to the song in a child node; the receiving side binds to the node and copies the
 * song out through the handle.
 */
#include "library/SongEntryContext.h"

#include "ui/model/ObjectProperty.h"
#include "ui/model/SolvaneViewProperties.h"

SongEntryContext::SongEntryContext()
    : ValueTreeWrapper (Ids::treeType)
{
}

SongEntryContext::SongEntryContext (juce::ValueTree navigationTree)
    : SongEntryContext()
{
    attachExisting (navigationTree);
}

void SongEntryContext::initialiseNewTree()
{
    // A fresh node starts with a zero handle, so it refers to no song until makeViewTree writes
    // one.
    setInt (0, getValueTreePointerId(), false);
}

juce::ValueTree SongEntryContext::makeViewTree (const juce::String& viewName, const juce::Uuid& songUuid,
                                                const juce::ValueTree& songTree, int navigateOutIndex)
{
    SolvaneViewProperties view (viewName, true);
    view.setNavigateOut (navigateOutIndex);
    view.setValue (songUuid.toString(), SolvaneViewProperties::Ids::Uuid, true);

    SongEntryContext context;
    context.attachOrCreate (view.getTree());
    setValueTreePointerProperty (context, songTree);

    return view.getTree();
}

juce::ValueTree SongEntryContext::getSongTree() const
{
    return copyTreeFromProperty (tree, getValueTreePointerId());
}
