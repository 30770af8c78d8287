#pragma once

#include "ui/framework/animation/AnimatedValue.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/**
    One to three animated values that move together, under an integer id.

    Each frame the animator gives it, it takes the next value of each of its values and calls
    onUpdate with them; the first frame delivers the start values, the last exactly the end values.
    onComplete runs once, on the frame after the last update (the animation is then removed).

    Cancelling: with moveToEnd the update receives the end values at once and the completion still
    runs on the next frame (unless runCompletion is false); without it the animation stops where it
    is and its completion never runs.
*/
class Animation
{
public:
    using Values = std::vector<float>;
    using UpdateFunction = std::function<void (int id, const Values& values)>;
    using CompletionFunction = std::function<void (int id)>;

    Animation (int id, std::vector<std::unique_ptr<AnimatedValue>> values);
    Animation (int id, std::unique_ptr<AnimatedValue> value);

    int getId() const noexcept                  { return id; }
    int getNumValues() const noexcept           { return (int) values.size(); }
    AnimatedValue* getValue (int index) const;

    UpdateFunction onUpdate;
    CompletionFunction onComplete;

    /** True until the last update has been delivered (or the animation was cancelled). */
    bool isRunning() const noexcept             { return state == State::waiting || state == State::running; }
    /** True once nothing is left to do: it has completed or was cancelled without completion. */
    bool isDone() const noexcept                { return state == State::done; }

    /** Moves the end of one value while it runs (see AnimatedValue::retarget). */
    void retarget (int valueIndex, float newEndValue);

    /** Called by the animator (Animator::cancelAnimation), which passes the number of its frame
        in progress, or of its last frame, so that the completion runs on the frame after it. */
    void cancel (bool moveToEnd, bool runCompletion, juce::int64 currentFrameNumber);

    /** One frame, numbered by the animator: delivers the next values, or runs the completion when
        the last values went out on an earlier frame. */
    void advance (juce::int64 frameNumber);

private:
    enum class State { waiting, running, completing, done };

    void deliver (bool endValues);

    const int id;
    std::vector<std::unique_ptr<AnimatedValue>> values;
    Values current;
    State state = State::waiting;
    juce::int64 lastUpdateFrame = -1;
};
