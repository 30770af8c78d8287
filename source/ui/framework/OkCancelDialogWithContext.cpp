/*
 * Builds the OK/cancel dialog and the request that opens it. makeOkCancelRequest packs the
 * navigation and an OkCancelDialogContext into one tree; the dialog passes that descriptor to its
 * panel, which takes the texts and actions from it. The dialog itself supplies only the two
 * closes.
 */
#include "ui/framework/OkCancelDialogWithContext.h"

#include "ui/framework/OkCancelDialogContext.h"
#include "ui/framework/OkCancelDialogWithContextContent.h"
#include "ui/framework/ViewNames.h"
#include "ui/model/SolvaneViewProperties.h"

OkCancelDialogWithContext::OkCancelDialogWithContext (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device)
    : SolvaneDialog (descriptor, application, device)
{
    setContent (std::make_unique<OkCancelDialogWithContextContent> (descriptor, application, device,
                                                                    makeNavigateOutCallback(),
                                                                    makeNavigateOutFromCancelCallback()));
}

juce::ValueTree makeOkCancelRequest (const juce::String& title, const juce::String& description,
                                     const juce::String& okText, const std::function<void()>* okAction,
                                     const juce::String& cancelText, const std::function<void()>* cancelAction,
                                     int navigateOut, int navigateOutFromCancel, bool transparent)
{
    SolvaneViewProperties request (ViewNames::okCancelDialog, transparent);
    request.setNavigateOut (navigateOut);

    // 0 is a real value and is written; only a negative one, such as the default -1, leaves the
    // property unset.
    if (navigateOutFromCancel >= 0)
        request.setNavigateOutFromCancel (navigateOutFromCancel);

    OkCancelDialogContext context;
    // The context is a local wrapper, but its values live on in the request's tree, which is
    // returned.
    context.attachOrCreate (request.getTree());
    context.setTitle (title);
    context.setDescription (description);
    context.setOkButtonText (okText);
    context.setOkFunction (okAction);
    context.setCancelButtonText (cancelText);
    context.setCancelFunction (cancelAction);
    return request.getTree();
}
