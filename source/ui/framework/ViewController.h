#pragma once

#include "ui/framework/SolvaneView.h"
#include "ui/framework/animation/Animator.h"
#include "ui/framework/widgets/SolvaneLookAndFeel.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <vector>

/**
    The component that shows the program's screens. It keeps a registry from view names to
    factories, the stack of views it has created (bottom first, topmost last), the two trees every
    view receives, an animator for the transitions and the look-and-feel all views inherit (always
    the dark theme).

    Navigation creates the named view, animates it in and then decides what happens to the older
    views: a navigation root (a view that cannot go back) or a Home descriptor deletes them all;
    otherwise the previous view is hidden unless the new view is transparent. Going back animates
    the top view out and deletes it.

    Escape belongs to the top view alone: the controller listens for it on its top-level window
    and asks the top view to close itself (SolvaneView::closeOnEscape), so that one press takes off
    one layer however many transparent dialogs show below it.

    Everything runs on the message thread, except closeViewAsync and openOverlayAsync, which may be
    called from any thread: they run at once on the message thread and are posted to it otherwise.
*/
class ViewController : public juce::Component,
                       private juce::KeyListener
{
public:
    using ViewFactory = std::function<std::unique_ptr<SolvaneView> (juce::ValueTree descriptor,
                                                                    juce::ValueTree applicationTree,
                                                                    juce::ValueTree deviceTree)>;

    ViewController();
    ~ViewController() override;

    void setTrees (juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    juce::ValueTree getApplicationTree() const      { return applicationTree; }
    juce::ValueTree getDeviceTree() const           { return deviceTree; }

    /** The factory of a view class built from (descriptor, application tree, device tree). */
    template <typename ViewClass>
    static ViewFactory factoryFor()
    {
        return [] (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device) -> std::unique_ptr<SolvaneView>
        {
            return std::make_unique<ViewClass> (std::move (descriptor), std::move (application), std::move (device));
        };
    }

    /** Stores the factory under the name; a second registration replaces the first. */
    void registerView (const char* name, ViewFactory factory);
    void registerView (std::initializer_list<std::pair<const char*, ViewFactory>> views);
    bool isRegistered (const juce::String& name) const;
    int getNumRegisteredViews() const noexcept      { return (int) registry.size(); }

    /** The view the descriptor's ViewName names, built by its factory; none for an unknown name. */
    std::unique_ptr<SolvaneView> createView (juce::ValueTree descriptor);

    void navigateTo (juce::ValueTree descriptor);
    /** Navigates to a new descriptor with the name, Transition "noTransition" and Home. */
    void navigateHome (const juce::String& viewName);

    /** Back one view: nothing when fromSystemBack and the top view blocks the back button, with
        fewer than two views, or when the top view cannot go back or is a Home view. */
    void goBack (bool fromSystemBack);

    /** With at least three views, deletes the levels - 1 views directly below the top view (the
        top moves down into their place; the bottom view always stays), then goBack (false). With
        fewer it only goes back.
        goBackLevels (2) removes the view under the top one; goBackLevels (getNumViews() - 1)
        returns to the bottom view. */
    void goBackLevels (int levels);

    /** When the top view's ViewName is exactly the name, closes it as its NavigateOut says. When
        the views above one of that name that no view opened are only overlays of the name that
        views opened (see the opener's openOverlayAsync), it is that one that closes, taken out
        from under them without a transition ("goBackTwice" taking the view under it along, never
        the bottom view). */
    void closeViewAsync (const juce::String& viewName);
    /** When the top view's ViewName is exactly the name, goes back from it one view alone,
        whatever its NavigateOut says (an overlay whose work failed leaves its opener open). */
    void goBackFrom (const juce::String& viewName);
    /** Opens the view from the bottom, transparent, with NavigateOut the list's text at the index. */
    void openOverlayAsync (const juce::String& viewName, int navigateOutIndex);

    /** Overlays of work a view started (a send, an export), which another overlay (the device's
        synchronising message, say) may rise over or lie under while the work runs. The opener's
        own closes reach its overlay wherever it lies by then, never another one:
          openOverlayAsync  as above, the overlay remembered as the opener's
          closeOverlayAsync the topmost overlay of the name the opener opened, as its NavigateOut
                            says, "goBackTwice" taking along the view under it, past overlays of
                            the name that no view opened; one under other views is taken out from
                            under them without a transition. Without one, closeViewAsync.
          goBackFromOverlay the same, the overlay alone whatever its NavigateOut says; without one,
                            goBackFrom.
        An overlay whose opener has gone counts as opened by no view. Any thread, as above. */
    void openOverlayAsync (const juce::String& viewName, int navigateOutIndex, SolvaneView* opener);
    void closeOverlayAsync (const juce::String& viewName, SolvaneView* opener);
    void goBackFromOverlay (const juce::String& viewName, SolvaneView* opener);

    /** Escape: asks the top view to close itself; true when it did. */
    bool closeTopOnEscape();
    /** How many dialogs lie on top of the topmost view that is no dialog. */
    int getNumDialogsOnTop() const;

    bool canGoBack() const;
    SolvaneView* getCurrentView() const;
    SolvaneView* getPreviousView() const;
    SolvaneView* getView (int index) const;
    int getNumViews() const noexcept                { return (int) viewStack.size(); }
    /** Deletes every stacked view, bottom first. */
    void clearViews();

    /** The component's local bounds less the safe-area insets of the display that holds it. */
    static juce::Rectangle<int> getSafeAreaBounds (juce::Component& component);

    /** The component's local bounds less one set of insets (safe area, keyboard) of the display
        that holds it; the whole local bounds when no display holds it. */
    static juce::Rectangle<int> getBoundsInsideInsets (const juce::Component& component,
                                                       juce::BorderSize<int> juce::Displays::Display::* insets);

    /** Gives every stacked view the safe-area bounds of the controller. */
    void resized() override;
    /** Lays the controller out again. */
    virtual void refreshLayout()                    { resized(); }
    /** Told whether the display reports an on-screen-keyboard inset; lays the controller out again. */
    virtual void keyboardInsetsChanged (bool displayHasKeyboardInset);

    /** Listens for Escape on the new top-level window. */
    void parentHierarchyChanged() override;

    Animator& getAnimator() noexcept                { return animator; }
    SolvaneLookAndFeel& getSolvaneLookAndFeel() noexcept { return lookAndFeel; }

    static constexpr float easeInTolerance = 0.01f, easeInSlope = 0.5f;
    static constexpr float easeOutTolerance = 0.01f, easeOutSlope = 1.5f;

    /** The view that opened the overlay for its own work, while both are on the stack (null: no
        view answers for it). */
    SolvaneView* openerOf (SolvaneView* view) const;

protected:
    juce::ValueTree applicationTree;
    juce::ValueTree deviceTree;
    std::vector<std::unique_ptr<SolvaneView>> viewStack;

private:
    using ViewPointer = juce::Component::SafePointer<SolvaneView>;

    void startTransition (SolvaneView& view, SolvaneView* previous, int transition, bool back,
                          std::function<void()> completion);
    /** The transitions: in from (or out to) the x given, up from (or down to) the bottom with a
        dialog's dimming handed over from the dialog under it, and a fade. */
    void startSlide (SolvaneView& view, float outside, bool back, std::function<void()> completion);
    void startRise (SolvaneView& view, SolvaneView* previous, bool back, std::function<void()> completion);
    void startFade (SolvaneView& view, bool back, std::function<void()> completion);
    void animateTransition (float start, float end, std::function<void (float)> update,
                            std::function<void()> completion, bool back);
    void completeNavigation (ViewPointer newView, bool home, bool transparent, ViewPointer previous, int transition);
    void completeClose (ViewPointer closedView);
    void deleteView (SolvaneView* view);
    /** The topmost view of the name whose opener is the one given (null: none on the stack). */
    SolvaneView* findOverlay (const juce::String& viewName, const SolvaneView* opener) const;
    /** Closes the view by the NavigateOut given, at the top with a transition, else in place. */
    void closeOverlay (SolvaneView* view, int navigateOutIndex);
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void listenForKeysOn (juce::Component* window);

    std::unordered_map<juce::String, ViewFactory> registry;
    Animator animator { 30 };
    SolvaneLookAndFeel lookAndFeel;
    juce::Component::SafePointer<juce::Component> keyWindow;
    std::vector<std::pair<ViewPointer, ViewPointer>> overlayOpeners;   // (overlay, the view that opened it)

    JUCE_DECLARE_WEAK_REFERENCEABLE (ViewController)
};
