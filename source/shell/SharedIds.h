#pragma once

#include <juce_data_structures/juce_data_structures.h>

/**
    Property identifiers that trees of many types use with the same meaning; each is declared here
    once. A wrapper whose Ids list one of them names it as a reference to this one
    (`static inline const juce::Identifier& name = SharedIds::name;`), so the two can never differ.
    Identifiers of one tree type stay beside its wrapper.
*/
struct SharedIds
{
    static inline const juce::Identifier name  { "name" };    // the text a list shows
    static inline const juce::Identifier uuid  { "uuid" };    // 32 lower-case hexadecimal digits
    static inline const juce::Identifier index { "index" };   // position among siblings of one type
    static inline const juce::Identifier type  { "type" };    // a kind, as text
};
