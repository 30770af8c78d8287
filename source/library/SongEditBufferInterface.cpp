#include "library/SongEditBufferInterface.h"

SongEditBufferInterface::SongEditBufferInterface()
    : ValueTreeWrapper (Ids::treeType)
{
}

SongEditBufferInterface::~SongEditBufferInterface() = default;

void SongEditBufferInterface::answerSave (const juce::String& status)
{
    // The first answer is new to the tree, and so heard already: forced, an empty one would be
    // heard twice (a missing property reads as the empty text).
    if (saveStatus.isStored())
        saveStatus.setForced (status, false);
    else
        saveStatus.set (status, false);
}

void SongEditBufferInterface::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree)
        return;

    editBufferModified.dispatch (property, onModifiedChanged)
        || saveEditBufferToLibrary.dispatch (property, onSaveRequested)
        || loadMetaDataFromLibrary.dispatch (property, onLoadMetaDataRequested)
        || saveStatus.dispatch (property, onSaveAnswered);
}
