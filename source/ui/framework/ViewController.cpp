/*
 * Keeps the views in a stack, the last being the top one, and moves between them by transitions.
 * navigateTo builds a view from the registry, starts its transition and pushes it;
 * completeNavigation then hides or deletes what it covers. goBack runs the top view's own
 * transition backwards, and completeClose deletes that view afterwards. The stack owns the views
 * while the component tree only shows them, so a view must leave both. Callbacks that run later
 * hold safe pointers, since a view or the controller may be gone by then. Views receive the trees
 * given to setTrees, which therefore comes before the first navigation.
 */
#include "ui/framework/ViewController.h"

#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"
#include "ui/framework/SolvaneDialog.h"

#include <algorithm>

namespace
{
    constexpr int transitionAnimationId = 0;

    SolvaneDialog* asDialog (SolvaneView* view)
    {
        // A null view gives null here, so callers need not check first; startRise relies on this
        // when no view lies underneath.
        return dynamic_cast<SolvaneDialog*> (view);
    }
}

ViewController::ViewController()
{
    lookAndFeel.useDarkTheme();
    setLookAndFeel (&lookAndFeel);
    listenForKeysOn (this);
}

ViewController::~ViewController()
{
    // Views first, while the look-and-feel they inherit still exists; no transition completes now.
    animator.cancelAllAnimations (false);
    // The window may outlive the controller, and would otherwise keep a pointer to a deleted key
    // listener.
    listenForKeysOn (nullptr);
    clearViews();
    // The look-and-feel is a member, destroyed after this body, and JUCE requires that no
    // component still uses it by then.
    setLookAndFeel (nullptr);
}

void ViewController::setTrees (juce::ValueTree application, juce::ValueTree device)
{
    // Views built earlier keep the trees they were given; only later calls of createView pass
    // these on.
    applicationTree = std::move (application);
    deviceTree = std::move (device);
}

//==================================================================================================
void ViewController::registerView (const char* name, ViewFactory factory)
{
    // Registering a name again replaces its factory.
    registry[juce::String (name)] = std::move (factory);
}

void ViewController::registerView (std::initializer_list<std::pair<const char*, ViewFactory>> views)
{
    for (const auto& [name, factory] : views)
        registerView (name, factory);
}

bool ViewController::isRegistered (const juce::String& name) const
{
    return registry.find (name) != registry.end();
}

// Looks the descriptor's name up and runs its factory. An unknown name and an empty factory are
// both logged and give null, which navigateTo takes as "stay where we are". The caller owns the
// result, which is on neither the stack nor the component tree yet.
std::unique_ptr<SolvaneView> ViewController::createView (juce::ValueTree descriptor)
{
    const auto name = SolvaneViewProperties (descriptor).getViewName();
    const auto found = registry.find (name);

    if (found == registry.end() || ! found->second)
    {
        VeltLogger::log ("ViewController", "no view is registered as \"" + name + "\"");
        return nullptr;
    }

    return found->second (descriptor, applicationTree, deviceTree);
}

//==================================================================================================
void ViewController::navigateTo (juce::ValueTree descriptor)
{
    const SolvaneViewProperties descriptorProperties (descriptor);
    auto created = createView (descriptor);

    if (created == nullptr)
        return;

    VeltLogger::log ("ViewController", "navigating to " + created->getViewProperties().getViewName());

    auto& view = *created;
    // Added hidden, so that nothing is drawn before the transition has given the view its starting
    // place.
    addChildComponent (view);

    // Read before the push, so this is the view about to be covered, or null on an empty stack.
    ViewPointer previous (getCurrentView());
    ViewPointer newView (&view);
    const auto transition = descriptorProperties.getTransition();
    const auto home = descriptorProperties.getHome();
    const auto transparent = descriptorProperties.getTransparent();

    // The view is already a child here but not yet on the stack: getCurrentView still returns the
    // one before it.
    view.onNavigateIn();

    juce::Component::SafePointer<ViewController> safeThis (this);
    auto completion = [safeThis, newView, home, transparent, previous, transition]
    {
        if (safeThis != nullptr)
            safeThis->completeNavigation (newView, home, transparent, previous, transition);
    };

    // The new view goes on the stack after its transition has started: without an animation the
    // completion has already run, and a Home navigation then leaves the new view alone on it.
    const auto pushAfterStart = [this, &created]
    {
        viewStack.push_back (std::move (created));
    };

    if (transition == SolvaneViewProperties::noTransition)
    {
        view.setBounds (0, 0, getWidth(), getHeight());
        view.setVisible (true);

        if (auto* dialog = asDialog (&view))
        {
            // With no animation to raise the dimming step by step, the dialog's background gets
            // its final state at once.
            dialog->getBackground().setVisible (true);
            dialog->getBackground().setDimming (SolvaneDialog::shownDimming);
        }

        completion();
        pushAfterStart();

        // Told only after the push, so that a view which navigates from this callback finds itself
        // on the stack. completeNavigation leaves the call out for noTransition for that reason.
        if (newView != nullptr)
            newView->onNavigateInFinished();

        return;
    }

    startTransition (view, previous.getComponent(), transition, false, std::move (completion));
    pushAfterStart();
}

void ViewController::completeNavigation (ViewPointer newView, bool home, bool transparent, ViewPointer previous, int transition)
{
    // A view that cannot go back counts as Home even if its descriptor does not say so.
    if (home || (newView != nullptr && ! newView->canGoBack()))
    {
        // A navigation root: every older view goes.
        std::vector<std::unique_ptr<SolvaneView>> older;

        for (auto& view : viewStack)
            if (view.get() != newView.getComponent())
                older.push_back (std::move (view));

        // Moving the older views out left null entries behind. They must go before anything else
        // walks the stack, as the other methods dereference its entries unchecked.
        viewStack.erase (std::remove (viewStack.begin(), viewStack.end(), nullptr), viewStack.end());

        for (auto& view : older)
            removeChildComponent (view.get());

        older.clear();
    }
    else if (! transparent && previous != nullptr)
    {
        // A covered view is hidden but stays on the stack, and goBack shows it again. Under a
        // transparent view it remains visible.
        previous->setVisible (false);
    }

    if (newView != nullptr && transition != SolvaneViewProperties::noTransition)
        newView->onNavigateInFinished();
}

void ViewController::navigateHome (const juce::String& viewName)
{
    // Without a transition the completion runs inside navigateTo, so when this returns the older
    // views are gone and the new one is alone on the stack.
    SolvaneViewProperties descriptorProperties (viewName, (int) SolvaneViewProperties::noTransition);
    descriptorProperties.setHome (true);
    navigateTo (descriptorProperties.getTree());
}

//==================================================================================================
void ViewController::goBack (bool fromSystemBack)
{
    if (viewStack.empty())
        return;

    auto* top = viewStack.back().get();

    // Only the system's request asks blocksBackButton; calls from the program itself pass over it
    // but still meet the checks below.
    if (fromSystemBack && top->blocksBackButton())
        return;

    // A Home view is alone on the stack once it is in. While it slides in, going back would
    // delete it after its completion has deleted every view below: nothing would be left.
    if (viewStack.size() < 2 || ! top->canGoBack() || top->isHome())
        return;

    // The closing view's own descriptor decides, so a view leaves by the transition it came in
    // with, run backwards.
    const auto transition = top->getTransitionIndex();
    auto* previous = viewStack[viewStack.size() - 2].get();

    VeltLogger::log ("ViewController", "going back from " + top->getViewProperties().getViewName());

    // Shown before the transition starts, since the leaving view uncovers it bit by bit.
    previous->setVisible (true);

    juce::Component::SafePointer<ViewController> safeThis (this);
    ViewPointer closed (top);
    // The top view stays on the stack until this runs. If goBack is called again meanwhile, two
    // completions name the same view; the second finds its pointer null and does nothing.
    auto completion = [safeThis, closed]
    {
        if (safeThis != nullptr)
            safeThis->completeClose (closed);
    };

    if (transition == SolvaneViewProperties::noTransition)
    {
        top->setVisible (false);
        completion();
        return;
    }

    startTransition (*top, previous, transition, true, std::move (completion));
}

void ViewController::completeClose (ViewPointer closedView)
{
    auto* closed = closedView.getComponent();

    if (closed == nullptr)
        return;

    if (auto* dialog = asDialog (closed))
        dialog->getBackground().setVisible (false);

    removeChildComponent (closed);

    // Normally the closed view is still the top one. When another view was pushed while it was
    // going out, it sits further down: it is taken out there, so that no hidden view stays behind.
    deleteView (closed);

    // The view now on top may have been hidden when the closed one covered it.
    if (auto* top = getCurrentView())
        top->setVisible (true);

    // The stacked views are laid out again, so the uncovered one has the current size.
    resized();
    repaint();
}

void ViewController::deleteView (SolvaneView* view)
{
    const auto found = std::find_if (viewStack.begin(), viewStack.end(),
                                     [view] (const auto& v) { return v.get() == view; });

    if (found == viewStack.end())
        return;

    // Ownership moves to a local first, so the view is destroyed at the end of this method, when
    // neither the stack nor the component tree refers to it. A destructor that looks at the
    // controller sees a stack without it.
    auto owned = std::move (*found);
    viewStack.erase (found);
    removeChildComponent (owned.get());
}

// Deletes the views between the top one and its target, then lets the top one go back normally, so
// only one transition is seen. With fewer than three views, or one level, it is a plain goBack.
void ViewController::goBackLevels (int levels)
{
    if (viewStack.size() >= 3 && levels >= 2)
    {
        // The views directly under the top one, as many as the top view moves down; the bottom
        // view always stays, so that going back has somewhere to land.
        const auto toRemove = (size_t) juce::jmin (levels - 1, (int) viewStack.size() - 2);
        const auto last = viewStack.end() - 1;
        std::vector<std::unique_ptr<SolvaneView>> removed (std::make_move_iterator (last - (std::ptrdiff_t) toRemove),
                                                           std::make_move_iterator (last));
        // The range holds only moved-from null pointers by now; the views themselves live in the
        // local vector until the block ends.
        viewStack.erase (last - (std::ptrdiff_t) toRemove, last);

        for (auto& view : removed)
            removeChildComponent (view.get());
    }

    goBack (false);
}

//==================================================================================================
void ViewController::closeViewAsync (const juce::String& viewName)
{
    juce::Component::SafePointer<ViewController> safeThis (this);

    runOnMessageThread ([safeThis, viewName]
    {
        if (safeThis == nullptr || safeThis->viewStack.empty())
            return;

        auto* top = safeThis->viewStack.back().get();

        // Overlays of the name that views opened for their own work may lie over the one no view
        // opened (a send's over the device's synchronising message): the close reaches through
        // them to it. Any other view over it keeps it.
        for (auto at = safeThis->viewStack.rbegin(); at != safeThis->viewStack.rend(); ++at)
        {
            auto* view = at->get();
            if (view->getViewProperties().getViewName() != viewName)
                break;

            // Searching downwards, the first overlay without an opener is the one meant. If that
            // is the top view itself, the ordinary way out below serves it.
            if (safeThis->openerOf (view) == nullptr)
            {
                if (view == top)
                    break;

                return safeThis->closeOverlay (view, view->getViewProperties().getNavigateOut());
            }
        }

        // Reached when the top view is the one meant, or when each overlay of the name has an
        // opener; the topmost then closes by its own NavigateOut. A top view of another name is
        // left alone.
        if (top->getViewProperties().getViewName() == viewName)
            top->navigateOut();
    });
}

void ViewController::goBackFrom (const juce::String& viewName)
{
    // Does nothing unless the named view is on top, so a late call cannot close some other view.
    if (! viewStack.empty() && viewStack.back()->getViewProperties().getViewName() == viewName)
        goBack (false);
}

void ViewController::openOverlayAsync (const juce::String& viewName, int navigateOutIndex)
{
    juce::Component::SafePointer<ViewController> safeThis (this);

    runOnMessageThread ([safeThis, viewName, navigateOutIndex]
    {
        if (safeThis == nullptr)
            return;

        SolvaneViewProperties descriptorProperties (viewName, (int) SolvaneViewProperties::easeBottom, true);
        // Stored in the descriptor now and read at closing time, by navigateOut or closeOverlay.
        descriptorProperties.setNavigateOut (navigateOutIndex);
        safeThis->navigateTo (descriptorProperties.getTree());
    });
}

void ViewController::openOverlayAsync (const juce::String& viewName, int navigateOutIndex, SolvaneView* opener)
{
    juce::Component::SafePointer<ViewController> safeThis (this);
    ViewPointer safeOpener (opener);

    runOnMessageThread ([safeThis, viewName, navigateOutIndex, safeOpener]
    {
        if (safeThis == nullptr)
            return;

        // Comparing the top view before and after shows whether an overlay really opened: an
        // unregistered name leaves the stack as it was, and the view on top must not be recorded
        // as an overlay.
        auto* before = safeThis->getCurrentView();
        safeThis->openOverlayAsync (viewName, navigateOutIndex);

        auto& openers = safeThis->overlayOpeners;
        // Entries whose overlay has been deleted are dropped here, which keeps the list from
        // growing with each overlay opened.
        openers.erase (std::remove_if (openers.begin(), openers.end(), [] (const auto& o) { return o.first == nullptr; }),
                       openers.end());

        if (auto* overlay = safeThis->getCurrentView(); overlay != before && safeOpener != nullptr)
            openers.emplace_back (overlay, safeOpener);
    });
}

void ViewController::closeOverlayAsync (const juce::String& viewName, SolvaneView* opener)
{
    juce::Component::SafePointer<ViewController> safeThis (this);
    ViewPointer safeOpener (opener);

    runOnMessageThread ([safeThis, viewName, safeOpener]
    {
        if (safeThis == nullptr)
            return;

        // An opener that has been deleted, or has no such overlay, falls back to closing by name
        // alone.
        if (auto* view = safeOpener != nullptr ? safeThis->findOverlay (viewName, safeOpener) : nullptr)
            safeThis->closeOverlay (view, view->getViewProperties().getNavigateOut());
        else
            safeThis->closeViewAsync (viewName);
    });
}

void ViewController::goBackFromOverlay (const juce::String& viewName, SolvaneView* opener)
{
    // Goes back once whatever the overlay's NavigateOut says, unlike closeOverlayAsync, so the
    // view beneath it stays.
    if (auto* view = opener != nullptr ? findOverlay (viewName, opener) : nullptr)
        closeOverlay (view, SolvaneViewProperties::goBackOnce);
    else
        goBackFrom (viewName);
}

// The opener counts only while it is itself on the stack. Once it has left, its overlay is treated
// like one that no view opened, and closeViewAsync can reach it.
SolvaneView* ViewController::openerOf (SolvaneView* view) const
{
    for (const auto& [overlay, opener] : overlayOpeners)
        if (overlay == view && opener != nullptr
            && std::any_of (viewStack.begin(), viewStack.end(), [&] (const auto& v) { return v.get() == opener.getComponent(); }))
            return opener.getComponent();

    return nullptr;
}

SolvaneView* ViewController::findOverlay (const juce::String& viewName, const SolvaneView* opener) const
{
    // Searched from the top, so of several overlays with the same name and opener the newest is
    // found.
    for (auto view = viewStack.rbegin(); view != viewStack.rend(); ++view)
        if ((*view)->getViewProperties().getViewName() == viewName && openerOf (view->get()) == opener)
            return view->get();

    return nullptr;
}

void ViewController::closeOverlay (SolvaneView* view, int navigateOutIndex)
{
    if (navigateOutIndex == SolvaneViewProperties::dontGoBack)
        return;

    const auto at = std::find_if (viewStack.begin(), viewStack.end(), [view] (const auto& v) { return v.get() == view; });
    // The bottom view is refused as well, since closing it would leave nothing to show.
    if (at == viewStack.end() || at == viewStack.begin())
        return;

    // What goes along with "goBackTwice": the view under it, past overlays of its name that no
    // view opened (the synchronising overlay it rose over stays); never the bottom view.
    SolvaneView* along = nullptr;
    // With A, P, S, O stacked, where S and O share a name, S has no opener and O has one, closing
    // O passes over S and picks P. O and P go; A and S stay.
    if (navigateOutIndex == SolvaneViewProperties::goBackTwice)
    {
        for (auto below = at; below != viewStack.begin() && along == nullptr;)
        {
            auto* candidate = (--below)->get();
            if (candidate->getViewProperties().getViewName() != view->getViewProperties().getViewName() || openerOf (candidate) != nullptr)
                along = candidate;
        }

        if (along == viewStack.front().get())
            along = nullptr;
    }

    if (view == getCurrentView())
    {
        if (along != nullptr)
        {
            VeltLogger::log ("ViewController", "closing " + along->getViewProperties().getViewName() + " with the overlay above it");
            // Deleted before goBack, so that the view goBack uncovers is one that stays.
            deleteView (along);
        }

        goBack (false);
        return;
    }

    // Under other views: taken out where it lies, the views above it staying as they are.
    VeltLogger::log ("ViewController", "closing " + view->getViewProperties().getViewName() + " under "
                                           + getCurrentView()->getViewProperties().getViewName());
    // No transition runs, as the view lies under others; goBack could not be used because it acts
    // on the top view.
    deleteView (view);

    if (along != nullptr)
        deleteView (along);

    resized();
    repaint();
}

//==================================================================================================
bool ViewController::closeTopOnEscape()
{
    auto* top = getCurrentView();
    return top != nullptr && top->closeOnEscape();
}

int ViewController::getNumDialogsOnTop() const
{
    int count = 0;

    // Counting stops at the first view that is no dialog: a page under two dialogs gives 2, a
    // dialog under a page gives 0.
    for (auto view = viewStack.rbegin(); view != viewStack.rend() && asDialog (view->get()) != nullptr; ++view)
        ++count;

    return count;
}

void ViewController::parentHierarchyChanged()
{
    // Keys are heard at the window, so Escape arrives wherever the focus lies in it. While the
    // controller has no parent, the top-level component is the controller itself.
    listenForKeysOn (getTopLevelComponent());
}

// Moves the one key listener registration from the old component to the new one; null just removes
// it. The early return avoids needless re-registration when the hierarchy changes but the window
// stays the same.
void ViewController::listenForKeysOn (juce::Component* window)
{
    if (keyWindow.getComponent() == window)
        return;

    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (this);

    keyWindow = window;

    if (window != nullptr)
        window->addKeyListener (this);
}

bool ViewController::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // True is returned only when a view closed itself; otherwise the key goes on to other
    // listeners. Escape held with a modifier does not match.
    return key == juce::KeyPress (juce::KeyPress::escapeKey) && closeTopOnEscape();
}

bool ViewController::canGoBack() const
{
    return viewStack.size() >= 2 && viewStack.back()->canGoBack();
}

SolvaneView* ViewController::getCurrentView() const
{
    return viewStack.empty() ? nullptr : viewStack.back().get();
}

SolvaneView* ViewController::getPreviousView() const
{
    return viewStack.size() < 2 ? nullptr : viewStack[viewStack.size() - 2].get();
}

SolvaneView* ViewController::getView (int index) const
{
    // Index 0 is the bottom view; a negative index or one past the top gives null.
    return juce::isPositiveAndBelow (index, (int) viewStack.size()) ? viewStack[(size_t) index].get() : nullptr;
}

void ViewController::clearViews()
{
    // The stack is emptied before the first view is destroyed, so a destructor that asks for the
    // current view gets null and not a half-deleted stack.
    auto views = std::move (viewStack);
    viewStack.clear();

    for (auto& view : views)
    {
        removeChildComponent (view.get());
        view.reset();
    }
}

juce::Rectangle<int> ViewController::getSafeAreaBounds (juce::Component& component)
{
    return getBoundsInsideInsets (component, &juce::Displays::Display::safeAreaInsets);
}

// The member pointer chooses which of the display's insets to subtract. A component of 400 by 800
// with insets of 40 at the top and 20 at the bottom gives (0, 40, 400, 740), in its own
// coordinates. When no display is found, the whole area is returned.
juce::Rectangle<int> ViewController::getBoundsInsideInsets (const juce::Component& component,
                                                            juce::BorderSize<int> juce::Displays::Display::* insets)
{
    const auto width = component.getWidth(), height = component.getHeight();

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (component.getScreenBounds(), false))
    {
        const auto& border = display->*insets;
        return { border.getLeft(), border.getTop(),
                 width - border.getLeftAndRight(), height - border.getTopAndBottom() };
    }

    return { 0, 0, width, height };
}

void ViewController::resized()
{
    const auto area = getSafeAreaBounds (*this);

    // Hidden views are laid out too, so they already fit when a view above them closes.
    for (auto& view : viewStack)
        view->setBounds (area);
}

void ViewController::keyboardInsetsChanged (bool)
{
    // The insets can change while the component keeps its size, so the layout is run by hand.
    resized();
}

//==================================================================================================
void ViewController::startTransition (SolvaneView& view, SolvaneView* previousView, int transition, bool back,
                                      std::function<void()> completion)
{
    switch (transition)
    {
        case SolvaneViewProperties::easeLeft:
        case SolvaneViewProperties::easeRight:
            // The sign picks the side: in a controller 400 wide, easeLeft starts at x = -400 and
            // easeRight at x = 400. Going back returns to the same side.
            return startSlide (view, transition == SolvaneViewProperties::easeLeft ? -(float) getWidth() : (float) getWidth(),
                               back, std::move (completion));

        case SolvaneViewProperties::easeBottom:
            return startRise (view, previousView, back, std::move (completion));

        case SolvaneViewProperties::fade:
            return startFade (view, back, std::move (completion));

        default:
            // noTransition is handled by the callers; anything else shows the view at once.
            view.setBounds (0, 0, getWidth(), getHeight());
            view.setVisible (! back);
            completion();
            break;
    }
}

void ViewController::startSlide (SolvaneView& view, float outside, bool back, std::function<void()> completion)
{
    const auto slide = [safeView = ViewPointer (&view)] (float value)
    {
        if (safeView != nullptr)
            safeView->setTopLeftPosition ((int) value, 0);
    };

    if (! back)
    {
        // Placed outside before it is shown, so it does not flash at its final place for a frame.
        view.setBounds ((int) outside, 0, getWidth(), getHeight());
        view.setVisible (true);
        animateTransition (outside, 0.0f, slide, std::move (completion), false);
    }
    else
    {
        animateTransition (0.0f, outside, slide, std::move (completion), true);
    }
}

// Raises a page as a whole. A dialog instead fills the controller from the start and only its
// content moves, so that its background can dim the entire area meanwhile.
void ViewController::startRise (SolvaneView& view, SolvaneView* previousView, bool back, std::function<void()> completion)
{
    const auto h = (float) getHeight();
    ViewPointer safeView (&view), previous (previousView);
    const auto start = back ? 0.0f : h;
    const auto end = back ? h : 0.0f;
    const auto dimStart = back ? SolvaneDialog::shownDimming : 0.0f;
    const auto dimEnd = back ? 0.0f : SolvaneDialog::shownDimming;
    const auto isDialog = asDialog (&view) != nullptr;

    if (! back)
    {
        if (auto* dialog = asDialog (&view))
        {
            view.setBounds (0, 0, getWidth(), getHeight());

            // The content waits just below the lower edge while the dialog itself is already in
            // place.
            if (auto* content = dialog->getContent())
                content->setBounds (0, getHeight(), getWidth(), getHeight());
        }
        else
        {
            view.setBounds (0, getHeight(), getWidth(), getHeight());
        }

        view.setVisible (true);
    }

    auto update = [safeView, previous, isDialog, start, end, dimStart, dimEnd] (float value)
    {
        if (safeView == nullptr)
            return;

        if (! isDialog)
        {
            safeView->setTopLeftPosition (0, (int) value);
            return;
        }

        auto* dialog = asDialog (safeView.getComponent());

        if (auto* content = dialog->getContent())
            content->setTopLeftPosition (0, (int) value);

        const auto span = end - start;
        // The dimming follows the position linearly. Opening at height 800, a value of 200 gives
        // the new dialog 600/800 = 0.75 of shownDimming and the one underneath 200/800 = 0.25, so
        // together they stay constant. A zero height would divide by zero, hence the test of span.
        dialog->getBackground().setDimming (span == 0.0f ? dimEnd : dimStart + (value - start) * (dimEnd - dimStart) / span);

        // The dialog underneath gives up its dimming as this one takes it over.
        if (auto* previousDialog = asDialog (previous.getComponent()))
            previousDialog->getBackground().setDimming (span == 0.0f ? dimStart
                                                                     : dimStart + (value - end) * (dimEnd - dimStart) / (start - end));
    };

    animateTransition (start, end, std::move (update), std::move (completion), back);
}

void ViewController::startFade (SolvaneView& view, bool back, std::function<void()> completion)
{
    if (! back)
    {
        view.setBounds (0, 0, getWidth(), getHeight());
        view.setVisible (true);
        // Starts fully transparent; without this the view would appear opaque until the first
        // update.
        view.setAlpha (0.0f);
    }

    auto update = [safeView = ViewPointer (&view)] (float value)
    {
        if (safeView != nullptr)
            safeView->setAlpha (value);
    };

    // Fading in runs from 0 to 1, going back from 1 to 0.
    animateTransition (back ? 1.0f : 0.0f, back ? 0.0f : 1.0f, std::move (update), std::move (completion), back);
}

void ViewController::animateTransition (float start, float end, std::function<void (float)> update,
                                        std::function<void()> completion, bool back)
{
    // A transition still running jumps to its end; its completion runs on the next frame.
    animator.cancelAllAnimations (true);

    std::unique_ptr<AnimatedValue> value;

    if (back)
        value = std::make_unique<EaseOut> (start, end, easeOutTolerance, easeOutSlope);
    else
        value = std::make_unique<EaseIn> (start, end, easeInTolerance, easeInSlope);

    auto animation = std::make_unique<Animation> (transitionAnimationId, std::move (value));
    // The animation carries a single value, so each update reads index 0.
    animation->onUpdate = [update = std::move (update)] (int, const Animation::Values& values) { update (values[0]); };
    animation->onComplete = [completion = std::move (completion)] (int) { completion(); };
    animator.addAnimation (std::move (animation));
}
