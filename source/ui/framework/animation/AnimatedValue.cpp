/*
 * Computes animated numbers one frame at a time. getNextValue owns the frame count, the current
 * value and the finished flag, and asks the subclass's computeNext for each value after the first.
 * A rule reports the end through reachedEnd, and the base class then substitutes the exact end
 * value, so rounding or tolerance leaves no remainder. Some rules carry state of their own (a
 * share, a velocity, a span), so frames must be requested in order, and retarget lets those rules
 * reset that state through restartFrom.
 */
#include "ui/framework/animation/AnimatedValue.h"

#include <algorithm>
#include <cmath>

AnimatedValue::AnimatedValue (float start, float end) noexcept
    : startValue (start), endValue (end), currentValue (start)
{
}

float AnimatedValue::getNextValue()
{
    if (finished)
        return endValue;

    // The first call delivers the start without running the rule, so the start is shown for one
    // frame.
    if (framesDelivered++ == 0)
    {
        if (endsOnFirstFrame())
        {
            finished = true;
            currentValue = endValue;
        }

        return currentValue;
    }

    bool reachedEnd = false;
    // The counter has already been incremented, so subtracting 1 gives the zero-based index of the
    // frame being computed: the second call passes 1.
    const auto next = computeNext (currentValue, framesDelivered - 1, reachedEnd);

    // A rule that diverges, such as an EaseIn with a slope above 2, ends at the end value once it
    // overflows, so no infinity or NaN from the rule is delivered.
    if (reachedEnd || ! std::isfinite (next))
    {
        finished = true;
        currentValue = endValue;
    }
    else
    {
        currentValue = next;
    }

    return currentValue;
}

void AnimatedValue::retarget (float newEndValue)
{
    endValue = newEndValue;
    startValue = currentValue;
    // Runs after endValue has moved, so an override sees the new end. Before the first frame the
    // index is held at 0 rather than -1.
    restartFrom (currentValue, std::max (framesDelivered - 1, 0));

    if (finished)
    {
        // Without this, getNextValue would return the new end at once instead of running the rule.
        finished = false;
        framesDelivered = std::max (framesDelivered, 1);
    }
}

//==================================================================================================
EaseIn::EaseIn (float start, float end, float toleranceToUse, float slopeToUse) noexcept
    : AnimatedValue (start, end), tolerance (toleranceToUse), slope (slopeToUse)
{
}

float EaseIn::computeNext (float current, int, bool& reachedEnd)
{
    // From 0 to 1 with slope 0.5 this gives 0.5, 0.75, 0.875 and so on. With tolerance 0.01 the
    // seventh step leaves 0.0078, so that call delivers exactly 1.
    const auto next = current + (endValue - current) * slope;
    // A slope of zero or less would make no progress, so it counts as finished. The comparison is
    // strict, so a tolerance of 0 is not met even on the end itself.
    reachedEnd = std::abs (endValue - next) < tolerance || slope <= 0.0f;
    return next;
}

//==================================================================================================
EaseOut::EaseOut (float start, float end, float toleranceToUse, float slopeToUse) noexcept
    : AnimatedValue (start, end), tolerance (toleranceToUse), slope (slopeToUse)
{
}

float EaseOut::computeNext (float current, int, bool& reachedEnd)
{
    const auto next = current + (endValue - current) * share;
    // The share grows after use: with slope 1.5, a run from 0 to 100 gives 1, then 1 + 99 x 0.015
    // = 2.485. The cap below 1 keeps a step from overshooting the end.
    share = std::min (share * slope, largestShare);
    reachedEnd = std::abs (endValue - next) < tolerance || share <= 0.0f;
    return next;
}

void EaseOut::restartFrom (float, int)
{
    // A grown share would make the value leap towards the new end; this gives the slow start
    // again.
    share = firstShare;
}

//==================================================================================================
Spring::Spring (float start, float end, float toleranceToUse, float accelerationToUse, float dampeningToUse) noexcept
    : AnimatedValue (start, end), tolerance (toleranceToUse), dampening (dampeningToUse), acceleration (accelerationToUse)
{
}

float Spring::computeNext (float current, int frame, bool& reachedEnd)
{
    const auto side = endValue - current;

    // Handles a spring that cannot settle, one already at its end, and one past the frame limit,
    // before any state changes.
    if (acceleration <= 0.0f || dampening <= 0.0f || std::abs (side) < tolerance || frame > maximumFrames)
    {
        reachedEnd = true;
        return endValue;
    }

    velocity += side > 0.0f ? acceleration : -acceleration;
    const auto next = current + velocity;
    const auto newSide = endValue - next;

    // The velocity keeps its sign here, so the value drifts on before it returns. From 0 to 10
    // with acceleration 4 and dampening 0.5 it goes 4, 12, then with velocity 4 and acceleration 2
    // on to 14, 14, 12, 8.
    if ((side > 0.0f) != (newSide > 0.0f))
    {
        // Passed the end: swing back with less energy.
        velocity *= dampening;
        acceleration *= dampening;
    }

    reachedEnd = std::abs (newSide) < tolerance;
    return next;
}

void Spring::restartFrom (float, int)
{
    // The spring sets off from rest again, while its acceleration keeps the dampening of earlier
    // crossings.
    velocity = 0.0f;
}

//==================================================================================================
Parametric::Parametric (CurveType curveType, float start, float end, int frameCount) noexcept
    : AnimatedValue (start, end), type (curveType), frames (std::max (frameCount, 1)), spanStart (start)
{
}

float Parametric::computeNext (float, int frame, bool& reachedEnd)
{
    const auto lastFrame = frames - 1;

    // Returning here also keeps the divisor below positive, since spanOffset can equal lastFrame
    // after a retarget.
    if (frame >= lastFrame)
    {
        reachedEnd = true;
        return endValue;
    }

    // Of 5 frames from 0 to 100, linear, frame 2 gives 50. Retargeted to 0 there, the span starts
    // at 50 with offset 2, so frame 3 has t = 1/2 and gives 25, and frame 4 ends at 0.
    const auto t = (float) (frame - spanOffset) / (float) (lastFrame - spanOffset);
    return spanStart + (endValue - spanStart) * shape (type, t);
}

void Parametric::restartFrom (float current, int lastFrame)
{
    // The frames that are left carry the value from where it is to the new end.
    spanStart = current;
    spanOffset = std::min (lastFrame, frames - 1);
}

float Parametric::shape (CurveType curveType, float t) noexcept
{
    constexpr auto pi = 3.14159265358979f;
    // Keeps the square roots of the circular curves from receiving a negative argument.
    t = std::clamp (t, 0.0f, 1.0f);

    const auto bounceOut = [] (float x)
    {
        // n is d squared, so the first parabola reaches 1 at x = 1/d, and the other three also
        // meet at 1. For x = 0.5 the second applies: 7.5625 x (0.5 - 1.5/2.75)^2 + 0.75 =
        // 0.765625.
        constexpr float n = 7.5625f, d = 2.75f;

        if (x < 1.0f / d)   return n * x * x;
        if (x < 2.0f / d)   { x -= 1.5f / d;   return n * x * x + 0.75f; }
        if (x < 2.5f / d)   { x -= 2.25f / d;  return n * x * x + 0.9375f; }
        x -= 2.625f / d;
        return n * x * x + 0.984375f;
    };

    constexpr float back = 1.70158f;
    constexpr float backInOut = back * 1.525f;

    switch (curveType)
    {
        case linear:            return t;
        case easeInSine:        return 1.0f - std::cos (t * pi / 2.0f);
        case easeOutSine:       return std::sin (t * pi / 2.0f);
        case easeInOutSine:     return -(std::cos (pi * t) - 1.0f) / 2.0f;
        case easeInQuad:        return t * t;
        case easeOutQuad:       return 1.0f - (1.0f - t) * (1.0f - t);
        // The in-out curves join two halves at 0.5, the second mirroring the first: here 0.25
        // gives 0.125 and 0.75 gives 0.875.
        case easeInOutQuad:     return t < 0.5f ? 2.0f * t * t : 1.0f - std::pow (-2.0f * t + 2.0f, 2.0f) / 2.0f;
        case easeInCubic:       return t * t * t;
        case easeOutCubic:      return 1.0f - std::pow (1.0f - t, 3.0f);
        case easeInOutCubic:    return t < 0.5f ? 4.0f * t * t * t : 1.0f - std::pow (-2.0f * t + 2.0f, 3.0f) / 2.0f;
        case easeInQuartic:     return std::pow (t, 4.0f);
        case easeOutQuartic:    return 1.0f - std::pow (1.0f - t, 4.0f);
        case easeInOutQuartic:  return t < 0.5f ? 8.0f * std::pow (t, 4.0f) : 1.0f - std::pow (-2.0f * t + 2.0f, 4.0f) / 2.0f;
        case easeInQuintic:     return std::pow (t, 5.0f);
        case easeOutQuintic:    return 1.0f - std::pow (1.0f - t, 5.0f);
        case easeInOutQuintic:  return t < 0.5f ? 16.0f * std::pow (t, 5.0f) : 1.0f - std::pow (-2.0f * t + 2.0f, 5.0f) / 2.0f;
        // The power alone would give about 0.001 at t = 0, hence the explicit 0.
        case easeInExpo:        return t <= 0.0f ? 0.0f : std::pow (2.0f, 10.0f * t - 10.0f);
        case easeOutExpo:       return t >= 1.0f ? 1.0f : 1.0f - std::pow (2.0f, -10.0f * t);
        case easeInOutExpo:
            if (t <= 0.0f || t >= 1.0f) return t;
            return t < 0.5f ? std::pow (2.0f, 20.0f * t - 10.0f) / 2.0f : (2.0f - std::pow (2.0f, -20.0f * t + 10.0f)) / 2.0f;
        case easeInCirc:        return 1.0f - std::sqrt (1.0f - t * t);
        case easeOutCirc:       return std::sqrt (1.0f - (t - 1.0f) * (t - 1.0f));
        case easeInOutCirc:
            return t < 0.5f ? (1.0f - std::sqrt (1.0f - 4.0f * t * t)) / 2.0f
                            : (std::sqrt (1.0f - std::pow (-2.0f * t + 2.0f, 2.0f)) + 1.0f) / 2.0f;
        // Back curves leave the 0..1 range: at t = 0.5 this is about -0.088, so the animated value
        // moves briefly behind its start.
        case easeInBack:        return (back + 1.0f) * t * t * t - back * t * t;
        case easeOutBack:       return 1.0f + (back + 1.0f) * std::pow (t - 1.0f, 3.0f) + back * std::pow (t - 1.0f, 2.0f);
        case easeInOutBack:
            return t < 0.5f ? (std::pow (2.0f * t, 2.0f) * ((backInOut + 1.0f) * 2.0f * t - backInOut)) / 2.0f
                            : (std::pow (2.0f * t - 2.0f, 2.0f) * ((backInOut + 1.0f) * (t * 2.0f - 2.0f) + backInOut) + 2.0f) / 2.0f;
        case easeInElastic:
            // The sine term does not vanish exactly at the ends, so 0 and 1 are returned directly.
            if (t <= 0.0f || t >= 1.0f) return t;
            return -std::pow (2.0f, 10.0f * t - 10.0f) * std::sin ((t * 10.0f - 10.75f) * (2.0f * pi / 3.0f));
        case easeOutElastic:
            if (t <= 0.0f || t >= 1.0f) return t;
            return std::pow (2.0f, -10.0f * t) * std::sin ((t * 10.0f - 0.75f) * (2.0f * pi / 3.0f)) + 1.0f;
        case easeInOutElastic:
            if (t <= 0.0f || t >= 1.0f) return t;
            return t < 0.5f ? -(std::pow (2.0f, 20.0f * t - 10.0f) * std::sin ((20.0f * t - 11.125f) * (2.0f * pi / 4.5f))) / 2.0f
                            : (std::pow (2.0f, -20.0f * t + 10.0f) * std::sin ((20.0f * t - 11.125f) * (2.0f * pi / 4.5f))) / 2.0f + 1.0f;
        case easeInBounce:      return 1.0f - bounceOut (1.0f - t);
        case easeOutBounce:     return bounceOut (t);
        case easeInOutBounce:
            return t < 0.5f ? (1.0f - bounceOut (1.0f - 2.0f * t)) / 2.0f : (1.0f + bounceOut (2.0f * t - 1.0f)) / 2.0f;
    }

    // Reached for a value outside the enumerators, which is treated as linear.
    return t;
}

//==================================================================================================
Sinusoid::Sinusoid (float start, float end, int frameCount) noexcept
    : AnimatedValue (std::sin (start), std::sin (end)), startPhase (start), endPhase (end), frames (std::max (frameCount, 1))
{
}

float Sinusoid::computeNext (float, int frame, bool& reachedEnd)
{
    // Also keeps the divisor below at 1 or more.
    if (frames <= 1 || frame >= frames - 1)
    {
        reachedEnd = true;
        return endValue;
    }

    // The phase is interpolated, not the value: from 0 to pi in 5 frames the step is pi/4, so
    // frame 2 gives 1 although both ends are about 0.
    const auto step = (endPhase - startPhase) / (float) (frames - 1);
    return std::sin (startPhase + step * (float) frame);
}
