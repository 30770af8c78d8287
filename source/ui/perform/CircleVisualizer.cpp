#include "ui/perform/CircleVisualizer.h"

CircleVisualizer::CircleVisualizer (juce::ValueTree modeTree)
    : ModeVisualizer (std::move (modeTree)),
      strikeClock (&CircleVisualizer::wallClockMilliseconds)
{
}

juce::int32 CircleVisualizer::wallClockMilliseconds()
{
    return (juce::int32) (juce::uint32) juce::Time::currentTimeMillis();
}

void CircleVisualizer::drawPadShape (juce::Graphics&, int, juce::ValueTree)
{
}

void CircleVisualizer::drawPads (juce::Graphics& g)
{
    // Tracked pad by pad while drawing, each pad struck since the last paint was drawn as it
    // became the latest: the monophonic display stacked their discs in that paint and showed one
    // fewer at the next repaint, with nothing changed.
    const auto pads = getPads();

    for (int i = 0; i < pads.getNumChildren(); ++i)
        trackStrike (i, pads.getChild (i));

    ModeVisualizer::drawPads (g);
}

void CircleVisualizer::trackStrike (int padIndex, const juce::ValueTree& pad)
{
    if (padIndex < 0 || padIndex >= (int) padStrikes.size())
        return;

    auto& strike = padStrikes[(size_t) padIndex];
    const auto velocity = Gesture::Pad (pad).getVelocity();

    if (velocity > 0.0f)
    {
        if (strike.startVelocity < 0.0f)
        {
            strike = { strikeClock != nullptr ? strikeClock() : wallClockMilliseconds(), velocity };
            latestPad = padIndex;
        }
    }
    else if (strike.startVelocity > 0.0f)
    {
        padReleased (padIndex);
    }
}

void CircleVisualizer::drawPad (juce::Graphics& g, int padIndex, juce::ValueTree pad)
{
    if (padIndex < 0 || padIndex >= (int) padStrikes.size())
        return;

    trackStrike (padIndex, pad);

    if (Gesture::Pad (pad).getVelocity() > 0.0f && (! monophonic || padIndex == latestPad))
        drawPadShape (g, padIndex, pad);
}

void CircleVisualizer::padReleased (int padIndex)
{
    if (padIndex >= 0 && padIndex < (int) padStrikes.size())
        padStrikes[(size_t) padIndex] = {};

    latestPad = -1;
    juce::uint32 latest = 0;

    // Compared unsigned, so that a clock that wrapped past 2^31 still orders its strikes.
    for (int i = 0; i < (int) padStrikes.size(); ++i)
    {
        const auto time = (juce::uint32) padStrikes[(size_t) i].startTime;

        if (time != 0 && (latestPad < 0 || time > latest))
        {
            latest = time;
            latestPad = i;
        }
    }
}
