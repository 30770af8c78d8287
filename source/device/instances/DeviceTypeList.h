#pragma once

#include "shell/ValueTreeWrapper.h"

/** The run-time root's "DeviceTypeList": one "DeviceType" child per registered type id, in
    registration order. It only holds them; the registry fills it at start-up. */
class DeviceTypeList : public ValueTreeWrapper
{
public:
    struct Ids
    {
        static inline const juce::Identifier treeType { "DeviceTypeList" };
    };

    DeviceTypeList();
};
