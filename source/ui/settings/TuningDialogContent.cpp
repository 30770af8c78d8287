/*
 * Lets the user choose a key and a scale for one song. The scale buttons go through applyScale,
 * which hands SongManager the new scale along with the key selected in the row. In the other
 * direction, a change of the tuning's name calls showScale, which reads the scale back from the
 * tuning. The key row gets the song and the trees itself and asks this panel only whether Major is
 * on.
 */
#include "ui/settings/TuningDialogContent.h"

#include "content/KeyNames.h"
#include "library/PresetList.h"
#include "library/SongEntryContext.h"
#include "library/SongManager.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/settings/SheetStrips.h"

#include <algorithm>

TuningDialogContent::TuningDialogContent (std::function<void()> close, juce::ValueTree descriptor, juce::ValueTree application,
                                          juce::ValueTree device)
    : SolvaneDialogContent (std::move (close), descriptor, application, device)
{
    const auto songTree = SongEntryContext (descriptor).getSongTree();
    // The row keeps a callback into scaleButtons instead of a fixed value, so it reads the scale
    // as it stands at the time of asking.
    keyRow = std::make_unique<ButtonMenuViewport> (songTree, applicationTree, deviceTree, keyNames(),
                                                   [this] { return scaleButtons.majorButton.getToggleState(); });

    // The song must be attached first, since the tuning entry is fetched through it.
    song.attachExisting (songTree);
    tuning.attachExisting (song.getTuningEntry());
    tuning.onNameChanged = [this] (const juce::String&) { showScale(); };

    setUpLabel (*this, title, "Edit Key", juce::Justification::centred);
    addAndMakeVisible (*keyRow);
    addAndMakeVisible (scaleButtons);
    showScale();

    // The radio group also "clicks" the button it turns off: only the one turned on applies.
    scaleButtons.majorButton.onClick = [this] { if (scaleButtons.majorButton.getToggleState()) applyScale (0); };
    scaleButtons.minorButton.onClick = [this] { if (scaleButtons.minorButton.getToggleState()) applyScale (1); };

    keyRow->list.selectKey (tuning.getKey());
    showScale();
}

TuningDialogContent::~TuningDialogContent()
{
    // The tuning is a member and outlives this body, so its callback into the panel is dropped
    // first.
    tuning.onNameChanged = nullptr;
}

void TuningDialogContent::showScale()
{
    scaleButtons.showScale (tuning.isMinor());
}

void TuningDialogContent::applyScale (int minor)
{
    // Key and scale are applied as a pair: a change of scale alone still has to pass the selected
    // key.
    SongManager::applyScaleAndKeyToSong (song.getTree(), minor, ButtonMenuList::flatKeyName (keyRow->list.getSelectedKey()), deviceTree);
}

juce::Rectangle<float> TuningDialogContent::getContentArea()
{
    return SheetStrips::bottomAligned (getLocalBounds().toFloat(), 235.0f);
}

void TuningDialogContent::layoutContent()
{
    const auto area = getContentArea().toNearestInt();
    const auto x = area.getX(), w = area.getWidth();
    // The fixed strips take 130 of the 235, so the key row can be up to 105 high before the scale
    // buttons' strip is cut short.
    SheetStrips strips (area);

    strips.take (16);
    title.setBounds (titleBounds (title, { x, strips.take (22).getY(), w, 22 }));
    strips.take (30);
    keyRow->setBounds (x, strips.take (ButtonMenuViewport::getRowHeight()).getY(), w, ButtonMenuViewport::getRowHeight());
    strips.take (12);
    // The 20 margins would make the width negative in a sheet narrower than 40; it stops at 0
    // instead.
    scaleButtons.setBounds (x + 20, strips.take (50).getY(), std::max (w - 40, 0), 50);
}
