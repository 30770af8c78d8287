/*
 * Checks the animation classes frame by frame: which values they deliver, on which frame, and when
 * the completion follows. Many tests put an Animator on a manual clock and count its ticks, often
 * through a Recorder whose callbacks note what arrives and when, so results do not depend on real
 * time. The value classes are also tested alone by calling getNextValue until isFinished. The last
 * two tests use the animator's own timer instead and must pump the message loop for frames to
 * happen. The pattern throughout is one update per frame, then the completion one frame after the
 * last update.
 */
#include "ui/framework/animation/Animator.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    /** Records every update and the frame of the completion of the animations it makes. */
    struct Recorder
    {
        std::vector<std::vector<float>> updates;
        // Parallel to updates: entry i is the frame on which updates[i] arrived.
        std::vector<int> updateFrames;
        // Stays -1 until a completion runs; a later completion overwrites it.
        int completionFrame = -1;
        int completions = 0;
        // The callbacks read this during a tick, so it must be advanced before the tick, as run
        // does. A test that ticks by hand has to set it itself.
        int frame = 0;

        // The callbacks hold a pointer to this recorder, so it must be alive and in place whenever
        // the animator ticks or cancels.
        std::unique_ptr<Animation> make (int id, std::vector<std::unique_ptr<AnimatedValue>> values)
        {
            auto animation = std::make_unique<Animation> (id, std::move (values));
            animation->onUpdate = [this] (int, const Animation::Values& v) { updates.push_back (v); updateFrames.push_back (frame); };
            animation->onComplete = [this] (int) { ++completions; completionFrame = frame; };
            return animation;
        }

        // Built with push_back because a braced list would have to copy the unique_ptr, which
        // cannot be copied.
        std::unique_ptr<Animation> make (int id, std::unique_ptr<AnimatedValue> value)
        {
            std::vector<std::unique_ptr<AnimatedValue>> values;
            values.push_back (std::move (value));
            return make (id, std::move (values));
        }

        // Ticks until the clock stops, which it does once no animation is left. The limit turns an
        // animation that does not end into a failed expectation instead of a hung run. It applies
        // to the running frame number, so frames counted before the call use it up too.
        void run (ManualFrameDriver& clock, int maximumFrames = 10000)
        {
            while (frame < maximumFrames && clock.isRunning())
            {
                ++frame;
                clock.tick();
            }
        }
    };

    /** An animator on a manual clock and a recorder for the animations a case adds to it. */
    template <typename Case>
    class ManualAnimatorTest : public testing::TestWithParam<Case>
    {
    protected:
        Animator animator;
        // Must follow animator: members are initialised in the order they are declared, and this
        // one calls into it.
        ManualFrameDriver& clock = animator.useManualClock();
        Recorder recorder;
    };

    // The order of the arguments becomes the index in Animation::Values: a is value 0, b is value
    // 1.
    std::vector<std::unique_ptr<AnimatedValue>> valuesOf (std::unique_ptr<AnimatedValue> a, std::unique_ptr<AnimatedValue> b)
    {
        std::vector<std::unique_ptr<AnimatedValue>> values;
        values.push_back (std::move (a));
        values.push_back (std::move (b));
        return values;
    }
}

//==================================================================================================
struct EaseCase
{
    const char* name;
    bool easeIn;
    float start, end;
    // Counts the start and the end value as well as the steps between them.
    int expectedUpdates;
    std::vector<int> firstTruncated;   // the first values as whole pixels (empty: not checked)
};

// GoogleTest calls this to describe a parameter in its messages; the name is more use there than
// the raw bytes of the struct.
void PrintTo (const EaseCase& c, std::ostream* os) { *os << c.name; }

class EaseFrameCounts : public ManualAnimatorTest<EaseCase> {};

// The view transitions: ease in with tolerance 0.01 and slope 0.5, ease out with 0.01 and 1.5.
TEST_P (EaseFrameCounts, DeliverStartFirstEndLastAndCompleteOnTheNextFrame)
{
    const auto& c = GetParam();
    std::unique_ptr<AnimatedValue> value;
    if (c.easeIn)
        value = std::make_unique<EaseIn> (c.start, c.end, 0.01f, 0.5f);
    else
        value = std::make_unique<EaseOut> (c.start, c.end, 0.01f, 1.5f);

    // Adding starts the clock but delivers nothing yet; the start value comes with the first tick.
    animator.addAnimation (recorder.make (1, std::move (value)));
    EXPECT_TRUE (clock.isRunning());
    recorder.run (clock);

    // Asserted rather than expected, because front and back below are undefined on an empty
    // vector.
    ASSERT_EQ ((int) recorder.updates.size(), c.expectedUpdates);
    EXPECT_EQ (recorder.updates.front()[0], c.start);
    EXPECT_EQ (recorder.updates.back()[0], c.end);   // exactly, not within the tolerance

    // The cast cuts toward zero, so the halved distances -187.5, -93.75 and -46.875 are compared
    // as -187, -93 and -46.
    for (size_t i = 0; i < c.firstTruncated.size(); ++i)
        EXPECT_EQ ((int) recorder.updates[i][0], c.firstTruncated[i]) << "update " << i;

    // Strictly closer to the end with each update, which rules out a repeated value as well as a
    // step backwards.
    for (size_t i = 1; i < recorder.updates.size(); ++i)
        EXPECT_LT (std::abs (c.end - recorder.updates[i][0]), std::abs (c.end - recorder.updates[i - 1][0]));

    EXPECT_EQ (recorder.completions, 1);
    // With the 17 updates of slide_in_375 on frames 1 to 17, the completion is due on frame 18.
    EXPECT_EQ (recorder.completionFrame, recorder.updateFrames.back() + 1);
    EXPECT_FALSE (clock.isRunning());
    EXPECT_EQ (animator.getNumAnimations(), 0);
}

// The ease-in counts follow from halving the distance until it is below the tolerance of 0.01.
// From 375, 15 halvings leave about 0.0114 and the 16th about 0.0057, which is replaced by the
// end: the start and 16 steps make 17 updates. From 1 it takes 7 halvings, so 8 updates, and from
// 667 it takes 17, so 18.
INSTANTIATE_TEST_SUITE_P (Transitions, EaseFrameCounts, testing::Values (
    EaseCase { "slide_in_375",   true,  -375.0f, 0.0f,    17, { -375, -187, -93, -46, -23 } },
    EaseCase { "slide_back_375", false, 0.0f,    -375.0f, 16, { 0, -3 } },
    EaseCase { "fade_in",        true,  0.0f,    1.0f,    8,  {} },
    EaseCase { "fade_out",       false, 1.0f,    0.0f,    14, {} },
    EaseCase { "rise_667",       true,  667.0f,  0.0f,    18, { 667, 333, 166 } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// The first call returns the start itself. After 0.984375 the distance left is 0.015625, still
// above the tolerance; the next half, 0.0078125, is below it, so the value jumps to exactly 1 and
// counts as finished.
TEST (EaseIn, FadeValuesHalveTheRemainingDistance)
{
    EaseIn fade (0.0f, 1.0f, 0.01f, 0.5f);
    const float expected[] = { 0.0f, 0.5f, 0.75f, 0.875f, 0.9375f, 0.96875f, 0.984375f, 1.0f };

    for (auto e : expected)
        EXPECT_FLOAT_EQ (fade.getNextValue(), e);

    EXPECT_TRUE (fade.isFinished());
}

//==================================================================================================
struct FixedFrameCase
{
    const char* name;
    // A factory rather than a value: test parameters are copied, which a unique_ptr does not
    // allow, and the test gets a fresh, unused value from it.
    std::function<std::unique_ptr<AnimatedValue>()> make;
    std::vector<float> expected;
};

void PrintTo (const FixedFrameCase& c, std::ostream* os) { *os << c.name; }

class FixedFrameValues : public testing::TestWithParam<FixedFrameCase> {};

TEST_P (FixedFrameValues, RunTheirFramesExactly)
{
    auto value = GetParam().make();
    std::vector<float> got;

    // The limit ends the loop for a value that does not finish; the size check below then fails.
    while (! value->isFinished() && got.size() < 1000)
        got.push_back (value->getNextValue());

    // Asserted because the loop below uses the same index for both vectors.
    ASSERT_EQ (got.size(), GetParam().expected.size());

    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR (got[i], GetParam().expected[i], 1.0e-4f) << "frame " << i;
}

// With n frames, frame i lies at t = i / (n - 1), so five frames give 0, 0.25, 0.5, 0.75 and 1.
// The quadratic from 50 to 150 is 50 + 100 t², which at 0.25 is 56.25; the quintic from 50 to 82
// at 0.5 is 50 + 32 / 32 = 51. One frame leaves no room for a start, so the end is delivered. The
// sinusoid takes the sine at steps of a quarter turn. The smoothed value halves its distance, and
// after 0.875 the remaining 0.0625 is below 0.1, so it ends at 1.
INSTANTIATE_TEST_SUITE_P (Kinds, FixedFrameValues, testing::Values (
    FixedFrameCase { "linear_5_frames",  [] { return std::make_unique<Parametric> (Parametric::linear, 0.0f, 4.0f, 5); },
                     { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f } },
    FixedFrameCase { "ease_in_quad_5",   [] { return std::make_unique<Parametric> (Parametric::easeInQuad, 50.0f, 150.0f, 5); },
                     { 50.0f, 56.25f, 75.0f, 106.25f, 150.0f } },
    FixedFrameCase { "ease_in_quintic_3", [] { return std::make_unique<Parametric> (Parametric::easeInQuintic, 50.0f, 82.0f, 3); },
                     { 50.0f, 51.0f, 82.0f } },
    FixedFrameCase { "one_frame_is_the_end", [] { return std::make_unique<Parametric> (Parametric::easeOutCubic, 0.0f, 9.0f, 1); },
                     { 9.0f } },
    FixedFrameCase { "sinusoid_breath_5", [] { return std::make_unique<Sinusoid> (juce::MathConstants<float>::halfPi, 2.5f * juce::MathConstants<float>::pi, 5); },
                     { 1.0f, 0.0f, -1.0f, 0.0f, 1.0f } },
    FixedFrameCase { "smoothed_half_rate", [] { return std::make_unique<SmoothedValue> (0.0f, 1.0f, 0.1f, 0.5f); },
                     { 0.0f, 0.5f, 0.75f, 0.875f, 1.0f } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (ParametricCurves, StartAtZeroAndEndAtOne)
{
    // Walks the enumerators by number, so they must stay consecutive, and a curve placed after
    // easeInOutBounce would not be covered. A curve that missed 0 or 1 would make an animation
    // miss its start or end value.
    for (int type = Parametric::linear; type <= Parametric::easeInOutBounce; ++type)
    {
        EXPECT_NEAR (Parametric::shape ((Parametric::CurveType) type, 0.0f), 0.0f, 1.0e-5f) << type;
        EXPECT_NEAR (Parametric::shape ((Parametric::CurveType) type, 1.0f), 1.0f, 1.0e-5f) << type;
    }
}

TEST (Spring, OvershootsAndSettlesOnTheEnd)
{
    Spring spring (1.5f, 1.0f, 0.02f, 0.03f, 0.3f);
    // Begins above the start of 1.5, so the first value already replaces it. The spring moves down
    // from 1.5 to 1, and a value below 1 therefore means an overshoot.
    float lowest = 2.0f;
    int frames = 0;

    while (! spring.isFinished() && frames < 1000)
    {
        lowest = std::min (lowest, spring.getNextValue());
        ++frames;
    }

    EXPECT_TRUE (spring.isFinished());
    EXPECT_LT (lowest, 1.0f);   // it swung past the end before settling
    // Compared exactly: the spring must finish on the end itself, not merely near it.
    EXPECT_EQ (spring.getCurrentValue(), 1.0f);
    EXPECT_LT (frames, 1000);
}

TEST (Spring, WithoutAccelerationEndsAtOnce)
{
    // The fourth argument is 0 here and 0.03 in the test above. The start is still delivered once,
    // then the second call gives the end, so the value does not stay at 2 for good.
    Spring spring (2.0f, 1.0f, 0.02f, 0.0f, 0.3f);
    EXPECT_EQ (spring.getNextValue(), 2.0f);
    EXPECT_EQ (spring.getNextValue(), 1.0f);
    EXPECT_TRUE (spring.isFinished());
}

//==================================================================================================
TEST (Animator, MultipleValuesHoldTheirEndUntilTheLastFinishes)
{
    Animator animator;
    auto& clock = animator.useManualClock();
    Recorder recorder;

    // The first value needs two frames and the second four, so the updates are (0, 0), (1, 1), (1,
    // 2) and (1, 3). The animation goes on until the slower one is done, and its single completion
    // comes on frame 5.
    animator.addAnimation (recorder.make (7, valuesOf (std::make_unique<Parametric> (Parametric::linear, 0.0f, 1.0f, 2),
                                                       std::make_unique<Parametric> (Parametric::linear, 0.0f, 3.0f, 4))));
    recorder.run (clock);

    ASSERT_EQ (recorder.updates.size(), 4u);
    EXPECT_EQ (recorder.updates[3], (std::vector<float> { 1.0f, 3.0f }));
    EXPECT_EQ (recorder.updates[2][0], 1.0f);
    EXPECT_EQ (recorder.completionFrame, 5);
}

struct CancelCase
{
    const char* name;
    bool moveToEnd, runCompletion;
    // Whether the cancel call itself delivers one more update, holding the end value.
    bool endValueDelivered;
    int completions;
};

void PrintTo (const CancelCase& c, std::ostream* os) { *os << c.name; }

class AnimatorCancel : public ManualAnimatorTest<CancelCase> {};

TEST_P (AnimatorCancel, FollowsItsMode)
{
    const auto& c = GetParam();
    animator.addAnimation (recorder.make (3, std::make_unique<EaseIn> (0.0f, 100.0f, 0.01f, 0.5f)));
    // The frames are numbered by hand because run would go on to the end; the two ticks deliver 0
    // and 50 and leave the animation halfway.
    recorder.frame = 1;
    clock.tick();
    recorder.frame = 2;
    clock.tick();
    ASSERT_EQ (recorder.updates.size(), 2u);

    // The end value arrives inside this call, not on the next tick, so the count is checked before
    // the clock moves again.
    EXPECT_TRUE (animator.cancelAnimation (3, c.moveToEnd, c.runCompletion));
    EXPECT_EQ (recorder.updates.size(), c.endValueDelivered ? 3u : 2u);

    if (c.endValueDelivered)
    {
        EXPECT_EQ (recorder.updates.back()[0], 100.0f);
    }

    EXPECT_EQ (recorder.completions, 0);   // never at once
    // Goes on from frame 2, so a completion left pending by the cancel runs on frame 3. The update
    // count below must not change: that frame delivers no further value.
    recorder.run (clock);
    EXPECT_EQ (recorder.completions, c.completions);
    EXPECT_EQ (recorder.updates.size(), c.endValueDelivered ? 3u : 2u);

    if (c.completions > 0)
    {
        EXPECT_EQ (recorder.completionFrame, 3);
    }

    EXPECT_FALSE (clock.isRunning());
    // The animation is gone by now, and cancelling an id that is not found returns false.
    EXPECT_FALSE (animator.cancelAnimation (3, true));
}

// In the last case runCompletion is true and yet no completion is expected: it has an effect only
// together with moveToEnd.
INSTANTIATE_TEST_SUITE_P (Modes, AnimatorCancel, testing::Values (
    CancelCase { "move_to_end",                 true,  true,  true,  1 },
    CancelCase { "move_to_end_no_completion",   true,  false, true,  0 },
    CancelCase { "stop_where_it_is",            false, true,  false, 0 }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

// The view controller's order: cancel the running transition (moved to its end) and start the next;
// the old completion runs on the next frame, before the new animation's first update.
TEST (Animator, CancelThenStartRunsTheOldCompletionBeforeTheNewFirstUpdate)
{
    Animator animator;
    auto& clock = animator.useManualClock();
    std::vector<juce::String> events;

    auto first = std::make_unique<Animation> (0, std::make_unique<EaseIn> (0.0f, 10.0f, 0.01f, 0.5f));
    first->onUpdate = [&] (int, const Animation::Values& v) { events.push_back ("first " + juce::String (v[0])); };
    first->onComplete = [&] (int) { events.push_back ("first done"); };
    animator.addAnimation (std::move (first));
    clock.tick();

    // Delivers "first 10" at once and leaves "first done" for the next tick. The completion flag
    // is left at its default, which has to run the completion for the expected order to hold.
    animator.cancelAllAnimations (true);
    // Uses id 0 again while the first animation's completion is still pending, so the two must not
    // be mixed up. It has no onComplete, which an animation may leave unset.
    auto second = std::make_unique<Animation> (0, std::make_unique<EaseIn> (5.0f, 6.0f, 0.01f, 0.5f));
    second->onUpdate = [&] (int, const Animation::Values& v) { events.push_back ("second " + juce::String (v[0])); };
    animator.addAnimation (std::move (second));
    clock.tick();

    // Asserted because four entries are read by index below; later ones do not matter here.
    ASSERT_GE (events.size(), 4u);
    EXPECT_EQ (events[0], "first 0");
    EXPECT_EQ (events[1], "first 10");
    EXPECT_EQ (events[2], "first done");
    EXPECT_EQ (events[3], "second 5");
}

TEST (Animator, FindAndRetargetById)
{
    Animator animator;
    auto& clock = animator.useManualClock();
    Recorder recorder;

    animator.addAnimation (recorder.make (42, std::make_unique<SmoothedValue> (0.0f, 1.0f, 0.005f, 0.5f)));
    EXPECT_NE (animator.getAnimation (42), nullptr);
    EXPECT_EQ (animator.getAnimation (41), nullptr);

    clock.tick();
    clock.tick();   // 0, 0.5
    // The arguments are the animation's id, the index of the value in it and the new end. The
    // value carries on from where it stands, 0.5, instead of starting again.
    EXPECT_TRUE (animator.retarget (42, 0, -1.0f));
    EXPECT_FALSE (animator.retarget (41, 0, 1.0f));
    clock.tick();   // 0.5 + (-1 - 0.5) / 2

    EXPECT_FLOAT_EQ (recorder.updates.back()[0], -0.25f);
    recorder.run (clock);
    EXPECT_EQ (recorder.updates.back()[0], -1.0f);
    // A finished animation is removed, so its id is no longer found.
    EXPECT_EQ (animator.getAnimation (42), nullptr);
}

TEST (Animator, AnimationAddedInACallbackStartsOnTheNextFrame)
{
    Animator animator;
    auto& clock = animator.useManualClock();
    std::vector<int> frames;
    int frame = 0;

    auto first = std::make_unique<Animation> (1, std::make_unique<Parametric> (Parametric::linear, 0.0f, 1.0f, 2));
    // Adds to the animator while it is in the middle of a tick, which must neither disturb that
    // tick nor give the new animation an update in it.
    first->onComplete = [&] (int)
    {
        auto second = std::make_unique<Animation> (2, std::make_unique<Parametric> (Parametric::linear, 0.0f, 1.0f, 2));
        second->onUpdate = [&] (int, const Animation::Values&) { frames.push_back (frame); };
        animator.addAnimation (std::move (second));
    };
    animator.addAnimation (std::move (first));

    // The loop relies on the clock still running after frame 3: the first animation is over then,
    // but the one its completion added keeps the clock going. The limit of 100 prevents a hang.
    while (clock.isRunning() && frame < 100)
    {
        ++frame;
        clock.tick();
    }

    // first: updates on frames 1 and 2, completion on 3; second: updates on frames 4 and 5.
    EXPECT_EQ (frames, (std::vector<int> { 4, 5 }));
}

TEST (Animator, TimerDriverRunsAtThirtyFramesASecond)
{
    Animator animator;
    EXPECT_EQ (animator.getFramesPerSecond(), 30);
    EXPECT_FALSE (animator.isRunning());

    // A plain bool is enough, since the callback runs on this thread, inside the pumping below.
    bool completed = false;
    auto animation = std::make_unique<Animation> (1, std::make_unique<Parametric> (Parametric::linear, 0.0f, 1.0f, 3));
    animation->onComplete = [&] (int) { completed = true; };
    animator.addAnimation (std::move (animation));
    EXPECT_TRUE (animator.isRunning());

    // Four frames of 33 ms; the bound is generous for a loaded machine.
    EXPECT_TRUE (test::pumpMessagesUntil ("the frame clock's frames", [&] { return completed; }));
    // Waited for separately, so the test does not require the timer to have stopped by the time
    // the completion is seen.
    EXPECT_TRUE (test::pumpMessagesUntil ("the frame clock's frames", [&] { return ! animator.isRunning(); }));
}

// Animations may be added from any thread while the timer runs the frames on the message thread.
TEST (Animator, AnimationsAddedFromAnotherThreadRunOnTheMessageThread)
{
    Animator animator;
    constexpr int numAnimations = 40;
    // Atomic because the update callback would count from another thread in the very case the test
    // looks for. Counting there and checking here keeps the expectations on the test's own thread.
    std::atomic<int> completions { 0 }, updatesElsewhere { 0 };

    std::thread worker ([&]
    {
        for (int i = 0; i < numAnimations; ++i)
        {
            // The ids run from 0 to 39 without a repeat, so the animations stay distinct while
            // several of them are active.
            auto animation = std::make_unique<Animation> (i, std::make_unique<Parametric> (Parametric::linear, 0.0f, 1.0f, 2));
            animation->onUpdate = [&] (int, const Animation::Values&)
            {
                if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                    ++updatesElsewhere;
            };
            animation->onComplete = [&] (int) { ++completions; };
            animator.addAnimation (std::move (animation));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));   // spread the adds over frames
        }
    });

    // Frames run meanwhile; the bound is generous for a loaded machine.
    const bool allCompleted = test::pumpMessagesUntil ("the frame clock's frames", [&] { return completions == numAnimations; });
    // Joined after the pumping, because the frames have to run while the worker is still adding,
    // and before the checks, so that no animation is added later. A thread destroyed without a
    // join would end the process.
    worker.join();

    EXPECT_TRUE (allCompleted);
    EXPECT_EQ (updatesElsewhere, 0);
    EXPECT_TRUE (test::pumpMessagesUntil ("the frame clock's frames", [&] { return ! animator.isRunning(); }));
}
