// Carries the precompiled JUCE headers that every other target reuses.
