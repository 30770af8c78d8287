#pragma once

#include "ui/framework/SolvaneDialog.h"

/** The dialog of a metadata panel (the viewer or the editor), closed as its request's NavigateOut
    says. */
template <typename ContentClass>
class MetadataDialog : public SolvaneDialog
{
public:
    MetadataDialog (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
        : SolvaneDialog (descriptor, application, device)
    {
        setContent (std::make_unique<ContentClass> (makeNavigateOutCallback(), descriptor, application, device));
    }
};
