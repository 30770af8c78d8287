#pragma once

#include "ui/framework/widgets/SolvaneLookAndFeel.h"

#include <functional>

/**
    The play-mode button: the part's glyph, on a disc of the part's colour while it is selected.
    Mode buttons share one radio group, so siblings exclude each other. Selection happens on press:
    the callbacks receive the part's plural name.
*/
class ModeButton : public juce::DrawableButton
{
public:
    class ModeButtonLookAndFeel : public SolvaneLookAndFeel
    {
    public:
        explicit ModeButtonLookAndFeel (int modeId) : mode (modeId) {}

        /** Nothing while off; while on, a 56-px disc in the part's light colour, centred. */
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool) override;

    private:
        const int mode;
    };

    explicit ModeButton (int modeId);
    ModeButton (int modeId, std::function<void (juce::String)> onSelect, std::function<void (juce::String)> onReselect);
    ~ModeButton() override;

    int getModeId() const noexcept      { return modeId; }

    static constexpr int radioGroup = 0x68257841;
    static constexpr float discDiameter = 56.0f;

private:
    ModeButtonLookAndFeel modeLookAndFeel;
    const int modeId;
};

/** Switches each button on when its mode (0, 1, 2, 3 in order) is `modeId`, off otherwise, without
    notification. */
void setModeButtonToggles (int modeId, juce::Button& drums, juce::Button& bass, juce::Button& chords, juce::Button& lead);
