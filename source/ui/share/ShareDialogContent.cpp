/*
 * Lets the user pick a file kind and repeat count, then runs one export at a time from that
 * choice. The buttons feed the name and length labels; SHARE opens the progress overlay and starts
 * a SongExport, whose callbacks come back through posted messages to endExport. That method closes
 * the overlay and picks between an error, silence and a success message. The song tree and repeat
 * count are shared by the labels and the export, so the panel describes what will be exported.
 */
#include "ui/share/ShareDialogContent.h"

#include "export/ExportFailure.h"
#include "export/SongRenderTiming.h"
#include "library/SongEntryContext.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/MessageDialogProperties.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/ViewController.h"
#include "ui/framework/ViewNames.h"
#include "ui/share/JuceExportFileChooser.h"

#include <cmath>

namespace
{
    std::unique_ptr<juce::Drawable> icon (const char* title)
    {
        return Pictures::createDrawable (juce::String (title));
    }
}

ShareDialogContent::ShareDialogContent (std::function<void()> close, juce::ValueTree view,
                                        juce::ValueTree application, juce::ValueTree device)
    : DarkSolvaneDialogContent (std::move (close), view, application, device),
      makeFileChooser ([] { return std::make_unique<JuceExportFileChooser>(); }),
      plusButton ("plusButton", icon ("Icon Plus"), juce::DrawableButton::ImageFitted),
      minusButton ("minusButton", icon ("Icon Minus"), juce::DrawableButton::ImageFitted)
{
    // The library must be attached before it can be asked for the song's name below.
    songLibrary.attachExisting (deviceTree);
    songTree = SongEntryContext (view).getSongTree();
    const SongEntry song (songTree);
    // Decided once, while the panel is built; an invalid song tree short-circuits the library
    // lookup. SHARE and the repeat button both take their enabled state from it.
    shareEnabled = songTree.isValid() && songLibrary.hasSongNamed (song.getName());

    setUpLabel (*this, titleLabel, "Share Song", juce::Justification::centred);
    setUpLabel (*this, songLengthTitle, "Song Length", juce::Justification::centred);

    addAndMakeVisible (coverButton);
    coverButton.buttonTree = songTree;
    setUpImageButton (coverButton, song.getCoverImage());

    setUpLabel (*this, fileNameLabel, {}, juce::Justification::centred);
    // These look-and-feel objects are declared after the components that use them, so they are
    // destroyed first; the destructor therefore has to detach them.
    fileNameLabel.setLookAndFeel (&fileNameLookAndFeel);
    setUpLabel (*this, songLengthLabel, formatSongLength(), juce::Justification::centred);
    songLengthLabel.setLookAndFeel (&songLengthLookAndFeel);
    // 0x78 is 120 of 255, so the length is drawn in white at about 47 per cent opacity.
    songLengthLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x78));

    // The shared radio group keeps the three kinds exclusive, and a click on one refreshes the
    // proposed file name.
    setUpToggleButton (*this, audioButton, kindRadioGroup, "Audio", &buttonRowLookAndFeel, [this] { showFileName(); }, false);
    setUpToggleButton (*this, midiButton, kindRadioGroup, "MIDI", &buttonRowLookAndFeel, [this] { showFileName(); }, true);
    setUpToggleButton (*this, videoButton, kindRadioGroup, "Video", &buttonRowLookAndFeel, [this] { showFileName(); }, true);

    setUpButton (*this, shareActionButton, "SHARE", [this] { startExport(); });
    // This button has no action of its own: it shows the count, which plus and minus change.
    setUpButton (*this, repeatButton, "x1", {});
    shareActionButton.setEnabled (shareEnabled);
    repeatButton.setEnabled (shareEnabled);

    setUpButton (*this, plusButton, {}, [this] { changeRepeatCount (1); });
    setUpButton (*this, minusButton, {}, [this] { changeRepeatCount (-1); });

    audioButton.setToggleState (true, juce::sendNotificationSync);
    showFileName();
}

ShareDialogContent::~ShareDialogContent()
{
    // The export goes first, while the trees and components of this panel are still whole.
    songExport.reset();
    fileNameLabel.setLookAndFeel (nullptr);
    songLengthLabel.setLookAndFeel (nullptr);
    audioButton.setLookAndFeel (nullptr);
    midiButton.setLookAndFeel (nullptr);
    videoButton.setLookAndFeel (nullptr);
}

// Audio is the fallback: it is returned whenever neither Video nor MIDI is on, without asking its
// own button.
juce::String ShareDialogContent::getExportType() const
{
    if (videoButton.getToggleState())
        return ExportProperties::Type::video;

    return midiButton.getToggleState() ? ExportProperties::Type::midi : ExportProperties::Type::audio;
}

void ShareDialogContent::showFileName()
{
    // The suffix comes from the same type that startExport passes on, so the label follows the
    // kind that will be written.
    fileNameLabel.setText (SongEntry (songTree).getName() + SongExport::kindOf (getExportType()).suffix, juce::dontSendNotification);
}

void ShareDialogContent::changeRepeatCount (int step)
{
    // The limit applies to the sum, so a step past either end leaves the count there: 99 plus 1
    // stays 99, and 1 minus 1 stays 1.
    repeatCount = juce::jlimit (1, maxRepeats, repeatCount + step);
    repeatButton.setButtonText ("x" + juce::String (repeatCount));
    songLengthLabel.setText (formatSongLength(), juce::dontSendNotification);
}

juce::String ShareDialogContent::formatSongLength() const
{
    // One pass is already in whole seconds before it is multiplied. A pass of 95 seconds at x2
    // gives 190, shown as 3:10; the padding turns 5 left-over seconds into "05".
    const auto total = SongRenderTiming::secondsPerPass (SongEntry (songTree).getTempo(), SongExport::songBeats (songTree)) * repeatCount;
    return juce::String (total / 60) + ":" + juce::String (total % 60).paddedLeft ('0', 2);
}

void ShareDialogContent::startExport()
{
    // Each attempt gets a new export, and the assignment destroys the previous one along with its
    // failure text and sound problems. Trees, file chooser and onNotStarted must be in place
    // before start, which may refuse the song.
    songExport = std::make_unique<SongExport>();
    songExport->bindTrees (applicationTree, deviceTree);
    songExport->setFileChooser (makeFileChooser());

    const auto type = getExportType();
    openOverlayAsync (ViewNames::progressDialog);

    // The callbacks hold a weak reference because the panel can be closed while an export is under
    // way. It is tested inside the posted message, since the panel can also go between posting and
    // delivery.
    juce::WeakReference<ShareDialogContent> safeThis (this);

    // Nothing was started: the overlay alone closes once it is open, and a song the export
    // refused says why over this dialog.
    songExport->onNotStarted = [safeThis]
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->endExport (false, {});
        });
    };

    songExport->start (type, songTree, repeatCount, [safeThis] (const juce::File& file)
    {
        // Posting brings the result to the message thread, where endExport may touch components;
        // the file is captured by value because the reference is good only during the callback.
        juce::MessageManager::callAsync ([safeThis, file]
        {
            if (safeThis != nullptr)
                safeThis->endExport (true, file);
        });
    });
}

juce::String ShareDialogContent::describeSuccess (const juce::File& file, const juce::StringArray& soundProblems)
{
    auto text = file.getFileName() + " is saved in " + file.getParentDirectory().getFullPathName() + ".";
    // Only the first problem is named, which keeps the message to one line however many sounds
    // were missing.
    if (! soundProblems.isEmpty())
        text << " Not every sound was found: " << soundProblems[0] << ".";
    return text;
}

void ShareDialogContent::endExport (bool ran, const juce::File& file)
{
    // The overlay is taken off before any message is opened, so that the message lies over this
    // panel.
    goBackFromOverlay (ViewNames::progressDialog);

    const auto failure = songExport != nullptr ? songExport->getFailure() : juce::String();
    // The final status was posted before the completion: it is in the tree by now.
    ExportProperties state;
    state.attachExisting (deviceTree.getChildWithName (ExportProperties::Ids::treeType));
    const auto status = state.getExportStatus();

    // Failure is tested before `ran`, because an export that never started can also carry a reason
    // that must be shown.
    if (failure.isNotEmpty())
    {
        navigateTo (MessageDialogProperties::makeErrorRequest (ExportFailure::notExported (SongEntry (songTree).getName(), failure)));
        return;
    }

    // A dismissed save dialog ends here with `ran` false, a cancelled export with its status;
    // neither gets a message.
    if (! ran || status == ExportProperties::Status::cancelled)
        return;

    // Done: one line that says where the file went; its OK closes this dialog with it.
    auto request = MessageDialogProperties::makeRequest (describeSuccess (file, songExport->getSoundProblems()));
    SolvaneViewProperties (request).setNavigateOut (SolvaneViewProperties::goBackTwice);
    navigateTo (request);
}

// Slots are cut from the top and bottom of one shrinking rectangle, so the order of the calls is
// the layout. The top takes 161 and the bottom 236, which leaves the cover 303 of a content height
// of 700.
void ShareDialogContent::layoutContent()
{
    auto area = getContentArea();
    const float w = area.getWidth();
    // A slot gets at most the height that is left, so in a very short window the later ones shrink
    // to nothing.
    const auto takeTop = [&area] (float amount) { return area.removeFromTop (juce::jmin (area.getHeight(), amount)); };
    const auto takeBottom = [&area] (float amount) { return area.removeFromBottom (juce::jmin (area.getHeight(), amount)); };
    const auto centredIn = [] (juce::Rectangle<float> slot, float width, float height)
    {
        return juce::Rectangle<float> (width, height).withCentre (slot.getCentre()).toNearestInt();
    };

    // The title is lined up with the close button, whose bounds must be set by now; it takes
    // nothing from the area.
    const auto close = getCloseButton().getBounds();
    titleLabel.setBounds (juce::Rectangle<float> (area.getX() + 50.0f, (float) close.getY(), 115.0f, (float) close.getHeight()).toNearestInt());

    takeTop (66.0f);
    const auto row = takeTop (30.0f);
    // At a width of 400 each kind gets 340 / 3, about 113; below 60 the width is held at zero
    // instead of going negative.
    const float third = juce::jmax (0.0f, w - 60.0f) / 3.0f;
    audioButton.setBounds (juce::Rectangle<float> (row.getX() + 30.0f, row.getY(), third, row.getHeight()).toNearestInt());
    midiButton.setBounds (juce::Rectangle<float> (row.getX() + 30.0f + third, row.getY(), third, row.getHeight()).toNearestInt());
    videoButton.setBounds (juce::Rectangle<float> (row.getX() + 30.0f + 2.0f * third, row.getY(), third, row.getHeight()).toNearestInt());

    takeTop (65.0f);

    // The stack under the cover keeps its heights; the cover takes what is left above it, up to
    // 375 x 375, so that nothing lies over it at a short window.
    takeBottom (40.0f);
    const auto share = takeBottom (50.0f);
    shareActionButton.setBounds (juce::Rectangle<float> (area.getX() + (w - 345.0f) / 2.0f, share.getY(), 345.0f, share.getHeight()).toNearestInt());

    takeBottom (15.0f);
    const auto lengthSlot = takeBottom (20.0f);
    songLengthLabel.setBounds (centredIn (lengthSlot, 345.0f, lengthSlot.getHeight()));
    takeBottom (5.0f);
    const auto nameSlot = takeBottom (22.0f);
    fileNameLabel.setBounds (centredIn (nameSlot, 345.0f, nameSlot.getHeight()));
    takeBottom (14.0f);
    const auto repeatSlot = takeBottom (30.0f);
    // Plus and minus are placed from the repeat button's left edge: plus starts 85 along, 40 past
    // the 45 wide button, and minus ends 40 before it.
    const float x = area.getX() + (w - 45.0f) / 2.0f;
    repeatButton.setBounds (juce::Rectangle<float> (x, repeatSlot.getY(), 45.0f, repeatSlot.getHeight()).toNearestInt());
    plusButton.setBounds (juce::Rectangle<float> (x + 85.0f, repeatSlot.getY() - 7.5f, 44.0f, 44.0f).toNearestInt());
    minusButton.setBounds (juce::Rectangle<float> (x - 84.0f, repeatSlot.getY() - 7.5f, 44.0f, 44.0f).toNearestInt());
    takeBottom (10.0f);
    songLengthTitle.setBounds (takeBottom (30.0f).withX (area.getX()).withWidth (w).toNearestInt());

    // The cover stays square: the smallest of 375, the height left over and the width sets both
    // sides.
    const auto side = juce::jmin (375.0f, area.getHeight(), w);
    coverButton.setBounds (centredIn (area, side, side));
}
