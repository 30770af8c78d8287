#pragma once

#include <memory>

/**
    One animated number: the frame-by-frame rule that moves a value from its start towards its end.

    An animation asks each of its values for one value per frame. The first call gives the start
    value; each later call a value closer to the end; once the rule says the end is reached, the
    call gives exactly the end value and isFinished turns true. Calls after that keep giving the
    end value, so values of one animation that finish early simply hold.

    The kinds below are the ones the screens use: eased approaches (EaseIn, EaseOut), a spring, the
    parametric easing curves, a sinusoid and a smoothed value whose target can be moved while it runs.
*/
class AnimatedValue
{
public:
    AnimatedValue (float startValue, float endValue) noexcept;
    virtual ~AnimatedValue() = default;

    /** The value for the next frame (see the class comment for the rule). */
    float getNextValue();

    bool isFinished() const noexcept        { return finished; }
    float getStartValue() const noexcept    { return startValue; }
    float getEndValue() const noexcept      { return endValue; }
    float getCurrentValue() const noexcept  { return currentValue; }

    /** Moves the end while the value runs; the kinds whose rule depends on a fixed span (the
        parametric curves, the sinusoid) restart their span from the current value. A finished
        value starts moving again. */
    virtual void retarget (float newEndValue);

protected:
    /** The value after `current`, for a value that has delivered `framesDelivered` frames (1 or
        more). Sets `reachedEnd` when the end is reached: the caller then delivers the end value. */
    virtual float computeNext (float current, int framesDelivered, bool& reachedEnd) = 0;

    /** True for a value whose one and only frame is its end. */
    virtual bool endsOnFirstFrame() const    { return false; }

    /** Called by retarget after the end has moved; `lastFrame` is the index of the frame last
        delivered (0 for the first). */
    virtual void restartFrom (float /*current*/, int /*lastFrame*/) {}

    float startValue;
    float endValue;

private:
    float currentValue;
    int framesDelivered = 0;
    bool finished = false;
};

//==================================================================================================
/** Moves a share (`slope`) of the remaining distance every frame: fast at first, slow at the end.
    Finishes when the value is within `tolerance` of the end. */
class EaseIn : public AnimatedValue
{
public:
    EaseIn (float startValue, float endValue, float tolerance, float slope) noexcept;

protected:
    float computeNext (float current, int framesDelivered, bool& reachedEnd) override;

private:
    const float tolerance;
    const float slope;
};

//==================================================================================================
/** Moves a growing share of the remaining distance every frame: the share starts at 0.01 and is
    multiplied by `slope` after each frame, up to 0.95, so the value starts slowly and ends fast.
    Finishes when the value is within `tolerance` of the end. */
class EaseOut : public AnimatedValue
{
public:
    EaseOut (float startValue, float endValue, float tolerance, float slope) noexcept;

protected:
    float computeNext (float current, int framesDelivered, bool& reachedEnd) override;
    void restartFrom (float current, int lastFrame) override;

private:
    static constexpr float firstShare = 0.01f;
    static constexpr float largestShare = 0.95f;

    const float tolerance;
    const float slope;
    float share = firstShare;
};

//==================================================================================================
/** A spring that starts at rest, accelerates towards the end, and each time it passes the end
    turns round with its velocity and acceleration scaled by `dampening`. Finishes within
    `tolerance` of the end (or at once when it has no acceleration or dampening to settle with). */
class Spring : public AnimatedValue
{
public:
    Spring (float startValue, float endValue, float tolerance, float acceleration, float dampening) noexcept;

protected:
    float computeNext (float current, int framesDelivered, bool& reachedEnd) override;
    void restartFrom (float current, int lastFrame) override;

private:
    const float tolerance;
    const float dampening;
    float acceleration;
    float velocity = 0.0f;

    // A spring whose parameters could keep it swinging for ever is stopped after this many frames.
    static constexpr int maximumFrames = 100000;
};

//==================================================================================================
/** The usual easing curves over a fixed number of frames: frame k of n delivers
    start + (end - start) x curve (k / (n - 1)), so the first frame gives the start, the last the end. */
class Parametric : public AnimatedValue
{
public:
    enum CurveType
    {
        linear = 0,
        easeInSine, easeOutSine, easeInOutSine,
        easeInQuad, easeOutQuad, easeInOutQuad,
        easeInCubic, easeOutCubic, easeInOutCubic,
        easeInQuartic, easeOutQuartic, easeInOutQuartic,
        easeInQuintic, easeOutQuintic, easeInOutQuintic,
        easeInExpo, easeOutExpo, easeInOutExpo,
        easeInCirc, easeOutCirc, easeInOutCirc,
        easeInBack, easeOutBack, easeInOutBack,
        easeInElastic, easeOutElastic, easeInOutElastic,
        easeInBounce, easeOutBounce, easeInOutBounce
    };

    Parametric (CurveType type, float startValue, float endValue, int frames) noexcept;

    /** The curve's shape for t in 0..1 (0 at 0, 1 at 1). */
    static float shape (CurveType type, float t) noexcept;

protected:
    bool endsOnFirstFrame() const override  { return frames <= 1; }
    float computeNext (float current, int framesDelivered, bool& reachedEnd) override;
    void restartFrom (float current, int lastFrame) override;

private:
    const CurveType type;
    const int frames;
    float spanStart;
    int spanOffset = 0;
};

//==================================================================================================
/** sin (phase) with the phase running from `startPhase` to `endPhase` in equal steps over
    `frames` frames (the first frame at the start phase, the last at the end phase). */
class Sinusoid : public AnimatedValue
{
public:
    Sinusoid (float startPhase, float endPhase, int frames) noexcept;

protected:
    bool endsOnFirstFrame() const override  { return frames <= 1; }
    float computeNext (float current, int framesDelivered, bool& reachedEnd) override;

private:
    const float startPhase;
    const float endPhase;
    const int frames;
};

//==================================================================================================
/** First-order smoothing: value + (target - value) x rate every frame, the target itself once
    within `tolerance` of it; the same rule as EaseIn, under the name the gesture smoothing uses.
    The target may be moved while it runs (retarget). */
class SmoothedValue : public EaseIn
{
public:
    SmoothedValue (float start, float target, float toleranceToUse, float rate) noexcept
        : EaseIn (start, target, toleranceToUse, rate) {}
};
