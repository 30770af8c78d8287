/*
 * Edits a song's tempo, with the song's tree as the meeting point. Typing and the step buttons
 * only store a tempo in the song; the tree's change then reaches valueTreePropertyChanged, which
 * limits it, shows it in the field, stores the limited value and passes it on to the matching
 * device song. Changes made elsewhere take the same path, so the field follows them too. The
 * metronome is separate: it is wired to the device properties only when the edited song is the
 * device's own.
 */
#include "ui/settings/TempoDialogContent.h"

#include "library/SongEntryContext.h"
#include "library/SongManager.h"
#include "ui/framework/ComponentSetUp.h"
#include "ui/framework/Pictures.h"
#include "ui/framework/Typefaces.h"
#include "ui/framework/widgets/AutoUpdatingEditor.h"
#include "ui/settings/SheetStrips.h"


TempoDialogContent::SolvaneTempoEditor::SolvaneTempoEditor()
    : juce::TextEditor ({}, 0)
{
    setScrollbarsShown (false);
    setPopupMenuEnabled (false);

    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId })
        setColour (id, juce::Colour (0x00000000));
}

namespace
{
    // Both on modes light the button, although the button itself writes only metronomeOn1.
    bool isMetronomeOn (int mode)   { return mode == metronomeOn1 || mode == metronomeOn2; }
}

TempoDialogContent::TempoDialogContent (std::function<void()> close, juce::ValueTree descriptor, juce::ValueTree application,
                                        juce::ValueTree device)
    : SolvaneDialogContent (std::move (close), descriptor, application, device),
      metronomeButton ("metronomeButton", Pictures::createDrawable ("Glyphs/Tempo"), Pictures::createDrawable ("Glyphs/TempoActive")),
      plusButton ("plusButton", Pictures::createDrawable ("Glyphs/Add"), juce::DrawableButton::ImageOnButtonBackground),
      minusButton ("minusButton", Pictures::createDrawable ("Glyphs/New"), juce::DrawableButton::ImageOnButtonBackground),
      plusTenButton ("10", Pictures::createDrawable ("Glyphs/Add"), juce::DrawableButton::ImageAboveTextLabel),
      minusTenButton ("-10", Pictures::createDrawable ("Glyphs/New"), juce::DrawableButton::ImageAboveTextLabel),
      songTree (SongEntryContext (descriptor).getSongTree()),
      song (songTree)
{
    // JUCE keeps listeners per ValueTree object, so the destructor must remove this one from the
    // same member.
    songTree.addListener (this);

    // Two invalid trees are no song at all: a request without one gets no metronome.
    const auto deviceSong = songEntryTreeOf (deviceTree);

    // Equality of ValueTrees means the same underlying node, not equal contents: a library copy of
    // the device's song gets no metronome.
    if (songTree.isValid() && deviceSong.isValid() && songTree == deviceSong)
    {
        metronomeProperties.attachExisting (deviceTree);
        metronomeProperties.onMetronomeMode = [this] (e_metronome_mode mode)
        {
            // Showing the device's mode without a notification keeps it from being taken for a
            // click and written back.
            metronomeButton.setToggleState (isMetronomeOn (mode), juce::dontSendNotification);
        };
        metronomeProperties.setListening (true);

        // White pictures: the theme refresh only installs black ones.
        auto normal = Pictures::createDrawable ("Glyphs/Tempo");
        auto on = Pictures::createDrawable ("Glyphs/TempoActive");
        metronomeButton.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
        addAndMakeVisible (metronomeButton);
        // The button flips its own state before onClick runs, so toggleMetronome reads the new
        // state, not the old one.
        metronomeButton.setClickingTogglesState (true);
        metronomeButton.onClick = [this] { toggleMetronome(); };
        metronomeButton.setToggleState (isMetronomeOn (metronomeProperties.getMetronomeMode()), juce::dontSendNotification);
    }

    // Return and loss of focus both commit, so leaving the field after Return commits the shown
    // text a second time.
    editor.onReturnKey = [this] { commitTypedTempo(); };
    editor.onFocusLost = [this] { commitTypedTempo(); };
    editor.setFont (makeLightFont (60.0f));

    const std::pair<PlusMinusButton*, int> steps[] = { { &plusButton, 1 }, { &minusButton, -1 }, { &plusTenButton, 10 }, { &minusTenButton, -10 } };

    for (auto [button, step] : steps)
    {
        addAndMakeVisible (*button);
        button->onClick = [this, step = step] { stepTempo (step); };
    }

    plusTenButton.setEdgeIndent (7);
    plusTenButton.repaint();
    plusTenButton.resized();

    setUpLabel (*this, title, "Edit Tempo", juce::Justification::centred);
    setUpTextEditor (*this, editor, juce::String ((double) song.getTempo()), {}, juce::Justification::centred);
    setUpLabel (*this, bpmLabel, "BPM", juce::Justification::centred);
    bpmLabel.setLookAndFeel (&bpmLookAndFeel);
    bpmLabel.setColour (juce::Label::textColourId, juce::Colour (0x78ffffff));
}

TempoDialogContent::~TempoDialogContent()
{
    // The song's tree outlives the panel: a later tempo change must not reach it.
    songTree.removeListener (this);
    metronomeProperties.setListening (false);
    // The look-and-feel is declared after the label and so destroyed first; the label must not
    // still point to it.
    bpmLabel.setLookAndFeel (nullptr);
}

float TempoDialogContent::showTempo (juce::TextEditor& tempoEditor, float tempo)
{
    return AutoUpdatingEditor::limitTempoField (tempoEditor, tempo);
}

void TempoDialogContent::commitTypedTempo()
{
    // Text that is empty or not a number reads as 0 and is raised to 40; 250 is lowered to 208.
    song.setTempo (showTempo (editor, editor.getText().getFloatValue()));
}

void TempoDialogContent::stepTempo (int step)
{
    // Limiting comes before the step, so an empty field counts as 40 and plus one gives 41. From
    // 205, plus ten stores 215, which the listener then lowers to 208.
    const auto shown = juce::jlimit (AutoUpdatingEditor::minimumTempo, AutoUpdatingEditor::maximumTempo, editor.getText().getFloatValue());
    // No limit after the step: the song listener brings the stored value back into range.
    song.setTempo ((float) (step + (int) shown));
}

void TempoDialogContent::toggleMetronome()
{
    metronomeProperties.setMetronomeMode (metronomeButton.getToggleState() ? metronomeOn1 : metronomeOff);
}

void TempoDialogContent::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears changes in child nodes, so the node is checked as well as the
    // property.
    if (tree == songTree && property == SongEntry::Ids::tempo)
    {
        // When limiting alters the tempo, storing it calls this method again. That second pass
        // finds a value already in range, and a ValueTree reports no change for an equal value, so
        // it ends there.
        song.setTempo (showTempo (editor, song.getTempo()));

        // A library song that is the one on the device takes the device's song along; any other
        // leaves the device's tempo alone.
        if (const auto onDevice = SongManager::deviceSongOf (songTree, deviceTree); onDevice.isValid() && onDevice != songTree)
            SongEntry (onDevice).setTempo (song.getTempo());
    }
}

juce::Rectangle<float> TempoDialogContent::getContentArea()
{
    return SheetStrips::bottomAligned (getLocalBounds().toFloat(), 258.0f);
}

void TempoDialogContent::layoutContent()
{
    const auto area = getContentArea().toNearestInt();
    const auto x = area.getX(), w = area.getWidth();
    SheetStrips strips (area);

    strips.take (16);
    const auto titleStrip = strips.take (22);
    title.setBounds (titleBounds (title, strips.centred (titleStrip, 155, 22)));
    // The 42 box starts 10 above the 22 high title strip, which puts both on the same middle line,
    // 11 below the strip's top.
    metronomeButton.setBounds (x + w - 15 - 42, titleStrip.getY() - 10, 42, 42);
    strips.take (38);
    // The field shares this strip with the step buttons: a sheet 400 wide gives it the full 155,
    // one 320 wide leaves 320 - 224 = 96, and below 224 its width is 0.
    const auto editorStrip = strips.take (65);
    // 155 wide, or narrower where the step buttons' columns (112 from either edge) leave less.
    editor.setBounds (strips.centred (editorStrip, juce::jlimit (0, 155, w - 2 * 112), 65));
    // Only the height is taken from the centred box. The columns mirror each other: the tens stay
    // 19 from either edge, and the ones reach 112 in, the figure the field's width allows for.
    const auto stepY = strips.centred (editorStrip, 44, 44).getY();
    minusTenButton.setBounds (x + 19, stepY, 44, 44);
    minusButton.setBounds (x + 68, stepY, 44, 44);
    plusTenButton.setBounds (x + w - 63, stepY, 44, 44);
    plusButton.setBounds (x + w - 112, stepY, 44, 44);
    // "BPM" as high as its bold 16, 4 below the field, so that the field's caret stays off it.
    strips.take (4);
    bpmLabel.setBounds (strips.centred (strips.take (16), 155, 16));
}
