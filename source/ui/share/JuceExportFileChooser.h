#pragma once

#include "export/ExportFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** JUCE's own save dialog, launched asynchronously in save mode without an overwrite warning
    (the export replaces the file only when it was written whole). */
class JuceExportFileChooser : public ExportFileChooser
{
public:
    void chooseSaveFile (const juce::String& title, const juce::File& proposedFile,
                         const juce::String& pattern, Answer answer) override;

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
