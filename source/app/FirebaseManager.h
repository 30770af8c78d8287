#pragma once

#include <juce_events/juce_events.h>

/** The process-wide holder of the analytics set-up; nothing in the program makes it. It clears its
    instance pointer when deleted (at shutdown at the latest). */
class FirebaseManager : public juce::DeletedAtShutdown
{
public:
    FirebaseManager() = default;
    ~FirebaseManager() override;

    JUCE_DECLARE_SINGLETON (FirebaseManager, false)
};
