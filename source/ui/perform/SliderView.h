#pragma once

#include "shell/Ticker.h"
#include "ui/framework/SolvaneFullView.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/animation/Animator.h"
#include "ui/perform/PresetsPageHost.h"
#include "ui/perform/SliderBar.h"
#include "ui/perform/StatusBar.h"

#include <memory>
#include <vector>

/**
    The home screen ("Slider"): three full-size pages side by side, PRESETS, PLAY and SAMPLE, one
    shown at a time, with the page bar under them and the status bar at the bottom. Choosing a
    name in the bar slides pages and bar until the chosen page fills the view. Every view of it is
    built anew on each navigation to "Slider".

    While the device lists its folders the view shows the synchronising message (a progress
    dialog), closed 3 s (serial link) or 15 s (MIDI link) after the last listing. The first time in
    the process that a start view has come on screen it pulses firmwareUpdateInfoDownloaded, so
    that the UI instance looks for a firmware update; it pulses again whenever its synchronising
    message closes, since no offer opens over that message.

    The pages come from factories: PLAY is the perform page; the caller gives the other two, as
    the preset library and the sample page live in libraries of their own.

    A press on the pages while a slide runs ends the slide at once and goes to what then lies under
    the pointer: the page the user chose, where they aim, rather than the page sliding away (at
    the slide's slow start that page still fills most of the view).

    Threads: everything on the message thread (docs/device-tree-threads.md); the slide runs on the
    animator, the time-out on a Ticker, so tests step both by hand.
*/
class SliderView : public SolvaneFullView,
                   public PresetsPageHost
{
public:
    /** Builds one page from (descriptor, application tree, device tree). */
    using PageFactory = ViewController::ViewFactory;

    struct PageFactories
    {
        PageFactory presets, play, sample;
    };

    enum PageIndex { presetsPage = 0, playPage = 1, samplePage = 2 };

    static constexpr int slideAnimationId = 0;
    static constexpr int statusStripHeight = 36;
    static constexpr int statusBarHeight = 18;
    static constexpr int gapAboveStatusStrip = 1;
    static constexpr int pageBarStripHeight = 46;
    static constexpr int pageBarWidthPerPage = 100;
    static constexpr int serialSyncTimeoutMs = 3000;
    static constexpr int midiSyncTimeoutMs = 15000;
    static constexpr float slideTolerance = 0.01f, slideSlope = 1.5f;

    /** A page factory or a null one (which builds nothing for its page) per page. */
    SliderView (juce::ValueTree descriptor, juce::ValueTree applicationTree, juce::ValueTree deviceTree,
                PageFactories pageFactories);
    ~SliderView() override;

    /** The registry's factory for "Slider": PLAY is the perform page, the others the given ones. */
    static ViewController::ViewFactory makeFactory (PageFactory presets, PageFactory sample);

    void resized() override;
    void onNavigateInFinished() override;

    /** The page bar's left edge while the page is shown: the page's name centred in the view
        where the bar then stays inside it with a margin of up to 15, else the nearest place that
        does (at 375 the bar's ends would otherwise be cut off). A view narrower than the bar
        centres the bar. */
    float pageBarX (int page) const;

    /** Slides to the page; nothing for the page already shown. A slide still running is first
        finished at once, so that every page starts from its resting place. */
    void slideToPage (int index);
    /** Ends a running slide at once, its pages at their resting places; nothing without one. */
    void finishSlide();
    bool isSliding()                                    { return animator.getAnimation (slideAnimationId) != nullptr; }
    void showPresetsPage() override;

    /** Called for every folder listing of the device: shows the synchronising message, or keeps it
        up for another time-out. */
    void showSyncMessage();

    //==============================================================================================
    // Parts, for the tests

    int getCurrentPage() const noexcept                 { return currentPage; }
    int getNumPages() const noexcept                    { return (int) pages.size(); }
    juce::Component* getPage (int index) const;
    SliderBar& getPageBar() noexcept                    { return pageBar; }
    StatusBar& getStatusBar() noexcept                  { return statusBar; }
    Animator& getAnimator() noexcept                    { return animator; }
    Ticker& getSyncTimeout() noexcept                   { return syncTimeout; }
    /** Over the pages while a slide runs (and while a press that began then goes on). */
    juce::Component& getSlidePressCatcher() noexcept    { return pressCatcher; }
    bool isSyncMessageShown() const noexcept            { return syncMessageShown; }

    /** Lets the next start view on screen pulse the firmware check again (tests only). */
    static void resetFirmwareCheckForTests();

protected:
    /** Whether the view is on screen now (isShowing; a test stands in for a window). */
    virtual bool isOnScreen() const                     { return isShowing(); }

private:
    /** Takes a press on the pages during a slide: ends the slide, then hands the press, its drags
        and its release to the component under the pointer. */
    class SlidePressCatcher : public juce::Component
    {
    public:
        explicit SlidePressCatcher (SliderView& owner);

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

    private:
        SliderView& owner;
        juce::Component::SafePointer<juce::Component> target;
    };

    void syncTimeoutPassed();
    void hidePagesOtherThanCurrent();
    /** Sets firmwareUpdateInfoDownloaded heard by every listener: true, or the value it holds. */
    void pulseFirmwareUpdateInfo (bool keepCurrentValue);

    int currentPage = playPage;
    std::vector<std::unique_ptr<juce::Component>> pages;
    SliderBar pageBar;
    StatusBar statusBar;
    SlidePressCatcher pressCatcher { *this };
    Animator animator { 30 };
    bool syncMessageShown = false;
    Ticker syncTimeout { [this] { syncTimeoutPassed(); } };

    JUCE_DECLARE_NON_COPYABLE (SliderView)
};
