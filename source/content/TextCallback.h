#pragma once

#include "shell/ValueTreeWrapper.h"

#include <functional>

/** The content wrappers' change callbacks of text properties: called only when set, with the
    property's text read back from the wrapper's tree (see TreeProperty::dispatch). */
using TextCallback = std::function<void (const juce::String&)>;
