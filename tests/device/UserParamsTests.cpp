/*
 * Checks the wrapper for the user parameters: the order, default values and stored kinds of a
 * fresh tree, then how its setters convert values and which wrappers hear a change. Two wrappers
 * on one tree stand for writer and listener.
 */
#include "device/KiruUserParams.h"

#include <gtest/gtest.h>

TEST (KiruUserParams, FreshTreeHoldsTheDefaultsInTheirStoredKinds)
{
    KiruUserParams params;
    params.attachOrCreate ({});
    const auto tree = params.getTree();

    ASSERT_EQ (tree.getNumProperties(), 26);
    EXPECT_EQ (tree.getPropertyName (0), juce::Identifier ("gestureGyroMinRate"));
    EXPECT_EQ (tree.getPropertyName (25), juce::Identifier ("capAdvPadFc"));

    EXPECT_EQ (params.getImuMaxMove(), 9.81f);
    EXPECT_EQ (params.getImuAdvCfGyrBiasWeight(), 0.00005f);
    EXPECT_EQ (params.getMidiPitchBendMax(), 8874);
    EXPECT_EQ (params.getCapAdvPadFc(), 20u);
    EXPECT_EQ (params.getImuBumpDurationMs(), 75);

    // These need 64 bits, since a juce::var holds a plain int as signed 32 bits and 0xffffffff
    // would read back as -1.
    for (const char* id : { "gestureGyroMinRate", "imuAdvLpfAccFc", "imuAdvLpfGyrFc", "capAdvPadFc" })
        EXPECT_TRUE (tree.getProperty (id).isInt64()) << id;

    EXPECT_TRUE (tree.getProperty ("imuMinTilt").isDouble());
    EXPECT_TRUE (tree.getProperty ("midiNoteOnVelMax").isInt());
}

TEST (KiruUserParams, SettersWidenByTheirSignAndCallbacksHearOtherWrappers)
{
    KiruUserParams writer, listener;
    writer.attachOrCreate ({});
    listener.attachExisting (writer.getTree());

    float heardTilt = -1.0f;
    int heardOwn = 0;
    listener.onImuMinTilt = [&] (float value) { heardTilt = value; };
    writer.onImuMinTilt = [&] (float) { ++heardOwn; };

    writer.setMidiNoteOnVelMin (200, false);
    writer.setMidiPitchBendMin (-1, false);
    writer.setGestureGyroMinRate (0xffffffffu, false);
    writer.setImuMinTilt (12.5f, false);

    // Widening must keep the sign right: 200 taken as a signed byte would turn into -56, while -1
    // has to stay negative.
    EXPECT_EQ ((int) writer.getTree().getProperty ("midiNoteOnVelMin"), 200);
    EXPECT_EQ ((int) writer.getTree().getProperty ("midiPitchBendMin"), -1);
    EXPECT_EQ ((juce::int64) writer.getTree().getProperty ("gestureGyroMinRate"), 0xffffffffLL);
    EXPECT_EQ (heardTilt, 12.5f);
    EXPECT_EQ (heardOwn, 0);

    // A change of another tree reaches nobody.
    juce::ValueTree other ("KiruUserParams");
    // Registered by hand, the listener is notified of this tree too. Type and property name both
    // match, so only the tree's identity can tell it to stay silent.
    other.addListener (&listener);
    heardTilt = -1.0f;
    other.setProperty ("imuMinTilt", 3.0, nullptr);
    EXPECT_EQ (heardTilt, -1.0f);
    other.removeListener (&listener);
}
