#include "ui/framework/OkCancelDialogWithContext.h"

#include "ui/framework/OkCancelDialogWithContextContent.h"

OkCancelDialogWithContext::OkCancelDialogWithContext (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    setContent (std::make_unique<OkCancelDialogWithContextContent> (descriptor, application, device,
                                                                    makeNavigateOutCallback(),
                                                                    makeNavigateOutFromCancelCallback()));
}
