/*
 * Checks a device type's name property, from its empty default to the change callback, and which
 * trees count as device types.
 */
#include "device/instances/DeviceType.h"

#include <gtest/gtest.h>

TEST (DeviceType, NewTreeHasAnEmptyNameAndSetNameIsHeardByTheWrapper)
{
    DeviceType type;
    type.createNewTree();
    type.setListening (true);
    EXPECT_TRUE (type.getTree().hasProperty (DeviceType::Ids::Name));
    EXPECT_EQ (type.getName(), "");

    juce::StringArray heard;
    type.onNameChanged = [&] (const juce::String& name) { heard.add (name); };
    type.setName ("PelundType");

    EXPECT_EQ (type.getName(), "PelundType");
    // Exactly one entry: the wrapper hears its own change, once.
    EXPECT_EQ (heard, juce::StringArray ("PelundType"));
    EXPECT_TRUE (isDeviceTypeTree (type.getTree()));
    EXPECT_FALSE (isDeviceTypeTree (juce::ValueTree ("DeviceTypeList")));
}
