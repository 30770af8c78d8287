/*
 * Finds one device type's subtrees under the two application roots and chooses its first view.
 */
#include "device/instances/UiInstance.h"

#include "comm/state/KiruAppProperties.h"

UiInstance::UiInstance (const juce::Identifier& deviceTypeId)
    : typeId (deviceTypeId)
{
}

UiInstance::~UiInstance() = default;

void UiInstance::initialise (juce::ValueTree persistentRootTree, juce::ValueTree runtimeRootTree)
{
    persistentRoot.attachExisting (persistentRootTree);
    runtimeRoot.attachExisting (runtimeRootTree);
    persistentTree = persistentRoot.getTree().getChildWithName (typeId);
    runtimeTree = runtimeRoot.getTree().getChildWithName (typeId);
    // Comes last, so that a subclass's attach finds both trees set; a tree is invalid if its root
    // has no child of this type.
    attach();
}

juce::String UiInstance::getInitialViewName()
{
    KiruAppProperties appProperties;
    appProperties.attachExisting (persistentTree);
    return appProperties.getWelcomeScreenActive() ? "PowerOnView" : "Slider";
}
