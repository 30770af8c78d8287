/*
 * Steps a group of animated values through the states waiting, running, completing and done. Both
 * advance and cancel send values out through deliver, which refills one reused buffer and passes
 * it to onUpdate. Frame numbers keep the last update and the completion on separate frames, so the
 * caller must pass numbers that grow.
 */
#include "ui/framework/animation/Animation.h"

#include <algorithm>

Animation::Animation (int idToUse, std::vector<std::unique_ptr<AnimatedValue>> valuesToUse)
    : id (idToUse), values (std::move (valuesToUse))
{
    // current gets one slot per value here, and deliver relies on the two sizes staying equal.
    jassert (! values.empty() && values.size() <= 3);
    current.resize (values.size(), 0.0f);
}

Animation::Animation (int idToUse, std::unique_ptr<AnimatedValue> value)
    : id (idToUse)
{
    values.push_back (std::move (value));
    current.resize (1, 0.0f);
}

AnimatedValue* Animation::getValue (int index) const
{
    return juce::isPositiveAndBelow (index, (int) values.size()) ? values[(size_t) index].get() : nullptr;
}

void Animation::retarget (int valueIndex, float newEndValue)
{
    if (auto* value = getValue (valueIndex); value != nullptr && isRunning())
        value->retarget (newEndValue);
}

void Animation::deliver (bool endValues)
{
    for (size_t i = 0; i < values.size(); ++i)
        current[i] = endValues ? values[i]->getEndValue() : values[i]->getNextValue();

    if (onUpdate)
        onUpdate (id, current);
}

void Animation::cancel (bool moveToEnd, bool runCompletion, juce::int64 currentFrameNumber)
{
    if (! isRunning())
        return;

    // Cancelled with number 7, the animation completes at frame 8 or later, because advance wants
    // a number above this one.
    lastUpdateFrame = currentFrameNumber;

    // The state changes before the update goes out, so a callback that cancels again finds
    // isRunning() false and returns at once.
    if (! moveToEnd || ! runCompletion)
        state = State::done;
    else
        state = State::completing;

    if (moveToEnd)
        deliver (true);
}

void Animation::advance (juce::int64 frameNumber)
{
    switch (state)
    {
        case State::waiting:
        case State::running:
        {
            state = State::running;
            lastUpdateFrame = frameNumber;
            deliver (false);

            // One unfinished value keeps the whole group running, and those already finished are
            // still asked for their next value.
            const auto allFinished = std::all_of (values.begin(), values.end(),
                                                  [] (const auto& v) { return v->isFinished(); });

            // An update callback may have cancelled this animation meanwhile.
            if (allFinished && state == State::running)
                state = State::completing;

            break;
        }

        case State::completing:
            if (frameNumber > lastUpdateFrame)
            {
                // Set before the callback, so that code called from onComplete already sees this
                // animation as done.
                state = State::done;

                if (onComplete)
                    onComplete (id);
            }
            break;

        case State::done:
            break;
    }
}
