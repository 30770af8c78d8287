/*
 * Paints an opaque background, so nothing behind the content shows through.
 */
#include "ui/framework/DarkSolvaneDialogContent.h"

void DarkSolvaneDialogContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}
