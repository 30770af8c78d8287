#include "ui/share/JuceExportFileChooser.h"

void JuceExportFileChooser::chooseSaveFile (const juce::String& title, const juce::File& proposedFile,
                                            const juce::String& pattern, Answer answer)
{
    // JUCE's own dialog, never a desktop helper program: the same dialog on every desktop.
    chooser = std::make_unique<juce::FileChooser> (title, proposedFile, pattern, false);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [answer = std::move (answer)] (const juce::FileChooser& done)
    {
        if (answer)
            answer (done.getResult());
    });
}
