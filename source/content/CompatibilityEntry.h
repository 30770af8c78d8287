#pragma once

#include "shell/TreeProperty.h"

/**
    The format version of the list it sits in (a seeker list, a modifier chain), in a
    "Compatibility" tree. Written and carried with the list; nothing reads it back.
*/
class CompatibilityEntry : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType     { "Compatibility" };
        static inline const juce::Identifier majorVersion { "majorVersion" };
        static inline const juce::Identifier minorVersion { "minorVersion" };
    };

    CompatibilityEntry();

    /** A new parentless tree of version 1.0 (a tree made only with the defaults holds 0.0). */
    static juce::ValueTree create();

    int getMajorVersion() const                 { return majorVersion.get(); }
    int getMinorVersion() const                 { return minorVersion.get(); }

    // Neither notifies this wrapper.
    void setMajorVersion (int version)          { majorVersion.set (version, false); }
    void setMinorVersion (int version)          { minorVersion.set (version, false); }

protected:
    void initialiseNewTree() override;

private:
    TreeProperty<int> majorVersion { *this, Ids::majorVersion, 0 };
    TreeProperty<int> minorVersion { *this, Ids::minorVersion, 0 };
};
