#pragma once

#include <juce_core/juce_core.h>

/** The outcome of checking a song's name against the library: `message` says why it failed, and
    is empty when the check passed. */
struct SongNameCheck
{
    bool failed = false;
    juce::String message;
};
