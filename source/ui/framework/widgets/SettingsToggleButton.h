#pragma once

#include "shell/Ticker.h"
#include "ui/framework/widgets/SettingEntryComponentElement.h"

#include <functional>
#include <memory>

/**
    The on/off switch of the device settings rows. It flips on release and reports the new state;
    while pending (for a hold time after a write to the device, or while disabled) it is dimmed and
    ignores the user. A hold after a write is told apart from the dimming of a disabled switch
    (isHolding), so that its row can say why the switch waits.
*/
class SettingsToggleButton : public SettingEntryComponentElement
{
public:
    SettingsToggleButton();
    ~SettingsToggleButton() override;

    /** Shows the state without calling onToggle. */
    void setState (bool on);
    bool getState() const noexcept      { return isOn; }
    /** Whether it is drawn on: its state while enabled; off while disabled (no device), which
        has no state to show. */
    bool showsOn() const                { return isOn && isEnabled(); }

    /** Pending now; the first tick after `milliseconds` clears it. */
    void setPendingFor (int milliseconds);
    bool isPending() const noexcept     { return pending; }
    /** Within the hold time after a write (not merely disabled). */
    bool isHolding() const noexcept     { return holding; }

    /** Called with the new state when the user flips the switch. */
    std::function<void (bool)> onToggle;
    /** Called when a hold starts or ends (isHolding changed). */
    std::function<void()> onHoldChanged;

    void mouseUp (const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void paint (juce::Graphics& g) override;

    /** Replaces the hold timer by a manual tick source and returns it (tests): the next tick
        ends the hold. */
    ManualTickSource& useManualTicks()  { return ticks.useManualSource(); }

    static constexpr float pendingOpacity = 0.25f;

private:
    bool isOn = false;
    bool pending = false;
    bool holding = false;
    std::unique_ptr<juce::Drawable> images[2];
    Ticker ticks { [this] { endHold(); } };

    void endHold();
    void setHolding (bool);
};
