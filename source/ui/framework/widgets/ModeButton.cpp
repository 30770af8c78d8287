/*
 * Shows a mode's glyph as a toggle button that is selected on press rather than on release. The
 * glyphs come from a table shared by the buttons, and the look-and-feel paints the coloured disc
 * behind a button that is on. The constructor with callbacks listens to the button's state
 * changes, while setModeButtonToggles() sets four buttons from outside without calling anyone.
 */
#include "ui/framework/widgets/ModeButton.h"

#include "device/KiruMode.h"
#include "ui/framework/Pictures.h"

#include <map>
#include <memory>

namespace
{
    struct Glyphs
    {
        std::unique_ptr<juce::Drawable> inactive, active;
    };

    /** Each part's two glyphs, parsed once; buttons take copies. */
    const Glyphs* glyphsFor (int mode)
    {
        // Filled on the first call and not changed afterwards, so the pointers handed out into the
        // map stay valid.
        static const auto table = []
        {
            std::map<int, Glyphs> result;

            KiruMode::forEachPlayMode ([&result] (KiruMode::ModeId id)
            {
                const auto name = "Glyphs/" + juce::String (KiruMode::getInfo (id).singularName);
                result[id] = Glyphs { Pictures::createDrawable (name + "Alt"), Pictures::createDrawable (name + "AltActive") };
            });

            return result;
        }();

        const auto found = table.find (mode);
        return found != table.end() ? &found->second : nullptr;
    }
}

void ModeButton::ModeButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    if (! button.getToggleState())
        return;

    // The disc keeps its size whatever the button's: in a 96 x 96 button it starts at (20, 20).
    g.setColour (KiruMode::getPrimaryColour (mode));
    g.fillEllipse (((float) button.getWidth() - discDiameter) / 2.0f, ((float) button.getHeight() - discDiameter) / 2.0f,
                   discDiameter, discDiameter);
}

ModeButton::ModeButton (int id)
    : juce::DrawableButton (KiruMode::getInfo (id).singularName, juce::DrawableButton::ImageOnButtonBackground),
      modeLookAndFeel (id),
      modeId (id)
{
    setLookAndFeel (&modeLookAndFeel);

    // Images are set only if both glyphs were loaded. The active glyph serves both for the mouse
    // being over the button and for the on state.
    if (const auto* glyphs = glyphsFor (id); glyphs != nullptr && glyphs->inactive != nullptr && glyphs->active != nullptr)
        setImages (glyphs->inactive.get(), glyphs->active.get(), nullptr, nullptr, glyphs->active.get());

    setEdgeIndent (20);
    setClickingTogglesState (true);
    setRadioGroupId (radioGroup);
}

ModeButton::ModeButton (int id, std::function<void (juce::String)> onSelect, std::function<void (juce::String)> onReselect)
    : ModeButton (id)
{
    onStateChange = [this, onSelect = std::move (onSelect), onReselect = std::move (onReselect)]
    {
        // onStateChange also fires when the mouse enters, leaves or releases; only the change to
        // down selects.
        if (getState() != juce::Button::buttonDown)
            return;

        const auto name = KiruMode::getName (modeId);
        // The toggle state is still the one from before the press, so a button that is already on
        // means a reselection.
        const auto& callback = getToggleState() ? onReselect : onSelect;

        if (callback)
            callback (name);

        // This must come after the callback choice above. It also switches off the siblings in the
        // radio group, and the click that follows on release leaves the button on, as a radio
        // button does not toggle itself off.
        setToggleState (true, juce::dontSendNotification);
    };
}

ModeButton::~ModeButton()
{
    setLookAndFeel (nullptr);
}

void setModeButtonToggles (int modeId, juce::Button& drums, juce::Button& bass, juce::Button& chords, juce::Button& lead)
{
    juce::Button* buttons[] = { &drums, &bass, &chords, &lead };

    // A modeId outside 0 to 3 matches no button and switches all four off.
    for (int i = 0; i < 4; ++i)
        buttons[i]->setToggleState (i == modeId, juce::dontSendNotification);
}
