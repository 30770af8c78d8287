#pragma once

#include "shell/ValueTreeWrapper.h"

/** The root of everything saved in "app.properties". It has no properties of its own: each device
    type keeps a child named by its type id ("PelundType") with that type's saved trees. */
class PersistentRootProperties : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "PersistentRoot" };
    };

    PersistentRootProperties();
};
