#include "ui/perform/SliderView.h"

#include "firmware/FirmwareUpdateProperties.h"
#include "ui/framework/ProgressDialog.h"
#include "ui/perform/PerformView.h"
#include "ui/perform/RunOnComponent.h"

#include <atomic>
#include <cmath>

namespace
{
    // One firmware check per process, by whichever start view first comes on screen.
    std::atomic<bool> firmwareCheckPulsed { false };

    int toPixel (float value)
    {
        return (int) std::nearbyint (value);
    }

    juce::Rectangle<int> toPixels (float x, float y, float w, float h)
    {
        return { toPixel (x), toPixel (y), toPixel (w), toPixel (h) };
    }
}

SliderView::SliderView (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device,
                        PageFactories pageFactories)
    : SolvaneFullView (std::move (descriptor), std::move (application), std::move (device)),
      pageBar ([this] (int index) { slideToPage (index); }),
      statusBar (applicationTree, deviceTree)
{
    addAndMakeVisible (pageBar);
    addAndMakeVisible (statusBar);
    statusBar.setAlwaysOnTop (true);

    const PageFactory* factories[] = { &pageFactories.presets, &pageFactories.play, &pageFactories.sample };

    for (int index = 0; index < (int) std::size (factories); ++index)
    {
        const auto& factory = *factories[index];
        const auto name = SliderBar::getPageNames()[index];
        std::unique_ptr<juce::Component> page;

        if (factory)
            page = factory (SolvaneViewProperties (name).getTree(), applicationTree, deviceTree);

        // A page that could not be made keeps its place, so that indexes match the bar.
        if (page == nullptr)
            page = std::make_unique<juce::Component> (name);

        addChildComponent (*page);
        pages.push_back (std::move (page));
    }

    pages[(size_t) currentPage]->setVisible (true);
    // Over the pages, under the page bar (always on top).
    addChildComponent (pressCatcher);

    deviceProperties.onFileListDirectoryData = [this] (juce::String)
        { runOnComponent (*this, [] (SliderView& view) { view.showSyncMessage(); }); };
    deviceProperties.setListening (true);
}

SliderView::~SliderView()
{
    animator.cancelAllAnimations (false, false);
    syncTimeout.stop();
}

ViewController::ViewFactory SliderView::makeFactory (PageFactory presets, PageFactory sample)
{
    return [presets = std::move (presets), sample = std::move (sample)]
           (juce::ValueTree descriptor, juce::ValueTree application, juce::ValueTree device) -> std::unique_ptr<SolvaneView>
    {
        return std::make_unique<SliderView> (std::move (descriptor), std::move (application), std::move (device),
                                             PageFactories { presets, ViewController::factoryFor<PerformView>(), sample });
    };
}

juce::Component* SliderView::getPage (int index) const
{
    return juce::isPositiveAndBelow (index, (int) pages.size()) ? pages[(size_t) index].get() : nullptr;
}

void SliderView::resized()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const auto strip = juce::jmin (h, (float) statusStripHeight);
    statusBar.setBounds (toPixels (0.0f, h - strip + (strip - (float) statusBarHeight) / 2.0f, w, (float) statusBarHeight));

    auto rest = h - strip;
    rest -= juce::jmin (rest, (float) gapAboveStatusStrip);
    const auto barStrip = juce::jmin (rest, (float) pageBarStripHeight);
    rest -= barStrip;

    const auto barWidth = pageBarWidthPerPage * (int) pages.size();
    pageBar.setBounds (toPixels (pageBarX (currentPage), rest, (float) barWidth, barStrip));

    for (size_t i = 0; i < pages.size(); ++i)
        pages[i]->setBounds (toPixels (((float) i - (float) currentPage) * w, 0.0f, w, rest));

    pressCatcher.setBounds (toPixels (0.0f, 0.0f, w, rest));
}

float SliderView::pageBarX (int page) const
{
    const auto w = (float) getWidth();
    const auto barWidth = (float) (pageBarWidthPerPage * (int) pages.size());
    const auto itemWidth = barWidth / (float) juce::jmax (1, pageBar.getNumButtons());
    const auto centred = w / 2.0f - std::trunc ((float) page * itemWidth + itemWidth / 2.0f);

    if (w < barWidth)
        return (w - barWidth) / 2.0f;

    const auto margin = juce::jmin (15.0f, (w - barWidth) / 2.0f);
    return juce::jlimit (margin, w - barWidth - margin, centred);
}

void SliderView::slideToPage (int index)
{
    if (index == currentPage || ! juce::isPositiveAndBelow (index, (int) pages.size()))
        return;

    // A slide started during another would move the pages from where that one left them: finish
    // the running one first, as if it had completed.
    finishSlide();

    pages[(size_t) index]->setVisible (true);

    const auto distance = (float) (currentPage - index);
    const auto barDistance = (float) (toPixel (pageBarX (index)) - pageBar.getX());
    std::vector<std::unique_ptr<AnimatedValue>> values;
    values.push_back (std::make_unique<EaseOut> (0.0f, distance * (float) getWidth(), slideTolerance, slideSlope));
    values.push_back (std::make_unique<EaseOut> (0.0f, barDistance, slideTolerance, slideSlope));

    std::vector<int> startX;

    for (auto& page : pages)
        startX.push_back (page->getX());

    const juce::Point<int> barCentre { pageBar.getX() + pageBar.getWidth() / 2, pageBar.getY() + pageBar.getHeight() / 2 };

    auto slide = std::make_unique<Animation> (slideAnimationId, std::move (values));
    const juce::Component::SafePointer<SliderView> safe (this);

    slide->onUpdate = [safe, startX, barCentre] (int, const Animation::Values& offsets)
    {
        auto* view = safe.getComponent();

        if (view == nullptr)
            return;

        for (size_t i = 0; i < view->pages.size() && i < startX.size(); ++i)
        {
            auto& page = *view->pages[i];
            page.setBounds (startX[i] + (int) offsets[0], 0, page.getWidth(), page.getHeight());
        }

        view->pageBar.setCentrePosition (barCentre.x + (int) offsets[1], barCentre.y);
    };

    slide->onComplete = [safe] (int)
    {
        if (auto* view = safe.getComponent())
        {
            view->hidePagesOtherThanCurrent();

            if (! view->pressCatcher.isMouseButtonDown())
                view->pressCatcher.setVisible (false);
        }
    };

    animator.addAnimation (std::move (slide));
    currentPage = index;
    pressCatcher.setVisible (true);
}

void SliderView::finishSlide()
{
    if (! isSliding())
        return;

    animator.cancelAnimation (slideAnimationId, true, false);
    hidePagesOtherThanCurrent();
}

SliderView::SlidePressCatcher::SlidePressCatcher (SliderView& ownerToUse) : owner (ownerToUse)
{
    setOpaque (false);
}

void SliderView::SlidePressCatcher::mouseDown (const juce::MouseEvent& e)
{
    owner.finishSlide();

    // What lies under the pointer once the pages rest, this catcher left out.
    setInterceptsMouseClicks (false, false);
    auto* under = owner.getComponentAt (e.getEventRelativeTo (&owner).getPosition());
    setInterceptsMouseClicks (true, true);
    target = under != &owner ? under : nullptr;

    if (auto* t = target.getComponent())
        t->mouseDown (e.getEventRelativeTo (t));
}

void SliderView::SlidePressCatcher::mouseDrag (const juce::MouseEvent& e)
{
    if (auto* t = target.getComponent())
        t->mouseDrag (e.getEventRelativeTo (t));
}

void SliderView::SlidePressCatcher::mouseUp (const juce::MouseEvent& e)
{
    if (auto* t = target.getComponent())
        t->mouseUp (e.getEventRelativeTo (t));

    target = nullptr;

    if (! owner.isSliding())
        setVisible (false);
}

void SliderView::hidePagesOtherThanCurrent()
{
    for (size_t i = 0; i < pages.size(); ++i)
        if ((int) i != currentPage)
            pages[i]->setVisible (false);
}

void SliderView::showPresetsPage()
{
    if (auto* first = pageBar.getButton (presetsPage))
        first->setToggleState (true, juce::sendNotificationSync);
}

void SliderView::showSyncMessage()
{
    const auto link = appProperties.getCommType();
    syncTimeout.start (link == CommType::midiCommType ? midiSyncTimeoutMs : serialSyncTimeoutMs);

    if (syncMessageShown)
        return;

    syncMessageShown = true;
    juce::String text;

    if (link == CommType::serialCommType)
        text = "Synchronizing with your Kiru 2 - this can take about a minute.";
    else if (link == CommType::midiCommType)
        text = "Synchronizing with your Kiru 2 - this can take about five minutes.";

    showProgressDialog (findViewController(), deviceTree, text, SolvaneViewProperties::goBackOnce);
}

void SliderView::syncTimeoutPassed()
{
    syncTimeout.stop();

    if (! syncMessageShown)
        return;

    syncMessageShown = false;

    if (auto* controller = findViewController())
        closeProgressDialog (*controller, deviceTree);

    // No firmware offer opens over the synchronising message, so the check runs again now.
    pulseFirmwareUpdateInfo (true);
}

void SliderView::onNavigateInFinished()
{
    if (! isOnScreen() || firmwareCheckPulsed.exchange (true))
        return;

    pulseFirmwareUpdateInfo (false);
}

void SliderView::pulseFirmwareUpdateInfo (bool keepCurrentValue)
{
    FirmwareUpdateProperties firmware;
    firmware.attachExisting (deviceTree);

    if (firmware.isBound())
        firmware.setUpdateInfoDownloadedForced (keepCurrentValue ? firmware.isUpdateInfoDownloaded() : true);
}

void SliderView::resetFirmwareCheckForTests()
{
    firmwareCheckPulsed = false;
}
