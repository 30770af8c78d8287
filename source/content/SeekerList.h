#pragma once

#include "content/ChildListWrapper.h"

#include <vector>

/**
    The ordered seekers of a preset or of the song edit buffer, in a "SeekerList" tree: "SeekerEntry"
    children in device order and, in new lists and preset files, one "Compatibility" child (version
    1.0) after them. Lists rebuilt from device records carry no Compatibility child.
*/
class SeekerList : public ChildListWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "SeekerList" };
    };

    SeekerList();

    /** A new parentless list holding only its Compatibility child. */
    static juce::ValueTree create();

    juce::ValueTree getEntry (int index) const      { return getEntryAt (index); }

    /** The seekerData of every entry, in order (the empty text for an entry without it). */
    std::vector<juce::String> getSeekerData() const;

    /** Removes every child, the Compatibility child included, then appends one new entry per
        record text, in order; the texts are stored as they are, not decoded. */
    void setFromSeekerData (const std::vector<juce::String>& records);

    /** Removes the first Compatibility child, then appends the given one. */
    void setCompatibility (juce::ValueTree compatibility)  { replaceCompatibility (std::move (compatibility)); }

protected:
    void initialiseNewTree() override;
};
