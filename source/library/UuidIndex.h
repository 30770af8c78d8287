#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <string_view>
#include <unordered_map>

/**
    Finds the child of one tree whose "uuid" has a given text without walking the children: the
    answer of ValueTreeWrapper::findChildByUuid (the first such child), for wrappers that live long
    and look up often, such as a manager's locations and libraries.

    It listens to the tree and follows children being added and removed. A change it cannot follow
    cheaply (a child's uuid changed, a child of a repeated uuid removed or moved, the tree
    redirected, another tree asked about) makes it rebuild at its next lookup. Message thread only,
    as the tree.
*/
class UuidIndex : private juce::ValueTree::Listener
{
public:
    UuidIndex() = default;
    ~UuidIndex() override;

    /** The first child of `parent` whose "uuid" is the uuid's 32 lower-case digits; invalid when none. */
    juce::ValueTree find (const juce::ValueTree& parent, const juce::Uuid& uuid);

    /** Makes room for `count` children at once, so that adding them one by one never stops to
        grow the table. */
    void reserve (size_t count)                         { children.reserve (count); }

private:
    // Over the UTF-8 bytes at once: the table hashes every key again each time it grows, and
    // juce::String's own hash decodes a character at a time, which stalled a large scan for
    // milliseconds at each growth.
    struct TextHash
    {
        size_t operator() (const juce::String& text) const noexcept     { return std::hash<std::string_view>() (text.toRawUTF8()); }
    };

    void rebuild();
    void add (const juce::ValueTree& child);

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& redirected) override;

    juce::ValueTree indexed;
    std::unordered_map<juce::String, juce::ValueTree, TextHash> children;
    bool upToDate = false;
    // Two children shared a uuid: removing or moving one may change which comes first.
    bool repeats = false;

    JUCE_DECLARE_NON_COPYABLE (UuidIndex)
};
