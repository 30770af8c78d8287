#include "library/SongEditBufferInterface.h"

SongEditBufferInterface::SongEditBufferInterface()
    : ValueTreeWrapper (Ids::treeType)
{
}

SongEditBufferInterface::~SongEditBufferInterface() = default;

void SongEditBufferInterface::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    if (changedTree != tree)
        return;

    editBufferModified.dispatch (property, onModifiedChanged)
        || saveEditBufferToLibrary.dispatch (property, onSaveRequested)
        || loadMetaDataFromLibrary.dispatch (property, onLoadMetaDataRequested);
}
