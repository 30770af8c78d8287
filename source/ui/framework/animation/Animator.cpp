/*
 * Owns the animations and advances them one numbered frame at a time when its frame driver ticks.
 * Animations added during a frame wait in a second list, which is merged once the finished ones
 * are removed; lookups, cancels and counts walk both lists. One lock guards this state and stays
 * held during callbacks. It is re-entrant, so a callback can call the animator again on the same
 * thread.
 */
#include "ui/framework/animation/Animator.h"

#include <algorithm>

Animator::Animator (int rate)
    : framesPerSecond (rate), driver (std::make_unique<TimerFrameDriver>())
{
}

Animator::~Animator()
{
    const juce::ScopedLock sl (lock);
    driver->stop();
    animations.clear();
    addedDuringFrame.clear();
}

void Animator::setFrameDriver (std::unique_ptr<FrameDriver> newDriver)
{
    jassert (newDriver != nullptr);
    const juce::ScopedLock sl (lock);
    driver->stop();
    driver = std::move (newDriver);
    // The new driver starts out idle as far as this class knows, so animations already in the list
    // need this start to go on.
    startDriverIfNeeded();
}

ManualFrameDriver& Animator::useManualClock()
{
    auto manual = std::make_unique<ManualFrameDriver>();
    // Taken before the move: the driver object stays where it is on the heap, so the reference
    // holds until the driver is replaced.
    auto& result = *manual;
    setFrameDriver (std::move (manual));
    return result;
}

void Animator::addAnimation (std::unique_ptr<Animation> animation)
{
    if (animation == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    (inFrame ? addedDuringFrame : animations).push_back (std::move (animation));
    startDriverIfNeeded();
}

Animation* Animator::getAnimation (int id)
{
    const juce::ScopedLock sl (lock);

    // The main list comes first, so an animation already in it wins over one with the same id
    // added during the current frame.
    for (auto* list : { &animations, &addedDuringFrame })
        for (auto& animation : *list)
            if (animation->getId() == id && animation->isRunning())
                return animation.get();

    return nullptr;
}

bool Animator::retarget (int id, int valueIndex, float newEndValue)
{
    const juce::ScopedLock sl (lock);

    if (auto* animation = getAnimation (id))
    {
        animation->retarget (valueIndex, newEndValue);
        return true;
    }

    return false;
}

bool Animator::cancelAnimation (int id, bool moveToEnd, bool runCompletion)
{
    const juce::ScopedLock sl (lock);
    bool found = false;

    for (auto* list : { &animations, &addedDuringFrame })
        for (size_t i = 0; i < list->size(); ++i)   // a callback may add to the list meanwhile
            if (auto& animation = (*list)[i]; animation->getId() == id && animation->isRunning())
            {
                found = true;
                // A cancel during frame 12 passes 12. If the loop in advanceFrame reaches the
                // animation later in that frame, its completion still waits for frame 13.
                animation->cancel (moveToEnd, runCompletion, frameNumber);
            }

    return found;
}

void Animator::cancelAllAnimations (bool moveToEnd, bool runCompletion)
{
    const juce::ScopedLock sl (lock);

    for (auto* list : { &animations, &addedDuringFrame })
        for (size_t i = 0; i < list->size(); ++i)
            (*list)[i]->cancel (moveToEnd, runCompletion, frameNumber);
}

int Animator::getNumAnimations() const
{
    const juce::ScopedLock sl (lock);
    int count = 0;

    // Animations in the completing state still count, as their onComplete has yet to run.
    for (const auto* list : { &animations, &addedDuringFrame })
        for (const auto& animation : *list)
            if (! animation->isDone())
                ++count;

    return count;
}

bool Animator::isRunning() const
{
    const juce::ScopedLock sl (lock);
    return driver->isRunning();
}

void Animator::advanceFrame()
{
    const juce::ScopedLock sl (lock);

    if (inFrame)
        return;   // a callback that asked for a frame of its own

    // From here addAnimation uses the waiting list, so the vector being walked cannot reallocate
    // under the loop.
    inFrame = true;
    ++frameNumber;

    // By index: callbacks never change this list (additions wait in addedDuringFrame).
    for (size_t i = 0; i < animations.size(); ++i)
        animations[i]->advance (frameNumber);

    inFrame = false;

    animations.erase (std::remove_if (animations.begin(), animations.end(),
                                      [] (const auto& a) { return a->isDone(); }),
                      animations.end());

    // An animation added and cancelled without completion within the same frame is already done
    // and is dropped here without a single advance.
    for (auto& added : addedDuringFrame)
        if (! added->isDone())
            animations.push_back (std::move (added));

    addedDuringFrame.clear();

    // Cancelling does not stop the driver itself; the next frame removes what is done and stops it
    // here.
    if (animations.empty())
        driver->stop();
}

void Animator::startDriverIfNeeded()
{
    if (! animations.empty() || ! addedDuringFrame.empty())
        driver->start (framesPerSecond, [this] { advanceFrame(); });
}
