#pragma once

#include "shell/ValueTreeWrapper.h"

#include <functional>

/** The content wrappers' change callbacks of text properties: called only when set, with the
    property's text read back from the wrapper's tree. */
using TextCallback = std::function<void (const juce::String&)>;

inline void callWithText (const TextCallback& callback, const ValueTreeWrapper& wrapper, const juce::Identifier& property)
{
    if (callback)
        callback (wrapper.getString (property));
}
