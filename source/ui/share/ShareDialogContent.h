#pragma once

#include "export/ExportFileChooser.h"
#include "export/SongExport.h"
#include "library/SongEntry.h"
#include "library/SongLibrary.h"
#include "ui/framework/DarkSolvaneDialogContent.h"
#include "ui/framework/widgets/BlueRoundedCornersButton.h"
#include "ui/framework/widgets/ButtonRowLookAndFeel.h"
#include "ui/framework/widgets/FontLabelLookAndFeel.h"
#include "ui/framework/widgets/PlusMinusButton.h"
#include "ui/framework/widgets/ValueTreeImageButton.h"

#include <functional>
#include <memory>

/**
    The "Share Song" panel: the song's cover, the file kind (Audio, MIDI or Video), the file name that
    will be proposed, the repeat count (1..99) with the resulting length, and SHARE, which starts
    a SongExport under the progress overlay.

    Both ends of an export are said. The overlay ("Progress Dialog") closes alone when the export
    ends; a finished export then says in one line where its file went, and that message's OK
    closes this dialog with it; a failed or refused one says why (a full disk names the folder)
    over this dialog, which stays for another try. A dismissed save dialog or a cancel closes the
    overlay and says nothing. SHARE and the repeat count are enabled only while the library holds
    a song of this song's name.

    The stack under the cover (repeat count, file name, length, SHARE) keeps its heights at every
    window size; the cover takes the room left above it, up to 375 x 375. Message thread.
*/
class ShareDialogContent : public DarkSolvaneDialogContent
{
public:
    class SongFileNameLookAndFeel : public RegularFontLabelLookAndFeel
    {
    public:
        SongFileNameLookAndFeel() : RegularFontLabelLookAndFeel (21.0f) {}
    };

    class SongLengthLookAndFeel : public RegularFontLabelLookAndFeel
    {
    public:
        SongLengthLookAndFeel() : RegularFontLabelLookAndFeel (19.0f) {}
    };

    /** The cover, with corners of 12 and a border of 3. */
    class CoverButton : public ValueTreeImageButton
    {
    public:
        CoverButton()   { roundedLookAndFeel.setCornerSizeAndLineThickness (12.0f, 3.0f); }
    };

    static constexpr int kindRadioGroup = 1928029495;
    static constexpr int maxRepeats = 99;

    ShareDialogContent (std::function<void()> closeCallback, juce::ValueTree viewPropertiesTree,
                        juce::ValueTree applicationTree, juce::ValueTree deviceTree);
    ~ShareDialogContent() override;

    /** The count plus `step`, held to 1..99; the repeat text and the length follow. */
    void changeRepeatCount (int step);
    /** m:ss of the song's length at the repeat count; "0:00" for a tempo not above 0. */
    juce::String formatSongLength() const;
    void startExport();

    /** Makes the save dialog each export asks (JUCE's own); another one answers for a test. */
    std::function<std::unique_ptr<ExportFileChooser>()> makeFileChooser;

    int getRepeatCount() const noexcept         { return repeatCount; }
    juce::String getExportType() const;
    SongExport* getSongExport() const noexcept  { return songExport.get(); }

    void layoutContent() override;
    /** Escape takes off this dialog alone, whatever its NavigateOut. */
    bool closesOnEscape() const override        { return true; }

    /** "<file name> is saved in <folder>.", and the first sound the export could not load. */
    static juce::String describeSuccess (const juce::File& file, const juce::StringArray& soundProblems);

    juce::Label titleLabel, fileNameLabel, songLengthLabel, songLengthTitle;
    juce::TextButton audioButton, midiButton, videoButton;
    BlueRoundedCornersButton shareActionButton, repeatButton;
    PlusMinusButton plusButton, minusButton;
    CoverButton coverButton;

private:
    void showFileName();
    /** The export ended (ran: its thread finished; else start did not start it). */
    void endExport (bool ran, const juce::File& file);

    SongLibrary songLibrary;
    juce::ValueTree songTree;
    std::unique_ptr<SongExport> songExport;
    int repeatCount = 1;
    bool shareEnabled = false;

    ButtonRowLookAndFeel buttonRowLookAndFeel;
    SongFileNameLookAndFeel fileNameLookAndFeel;
    SongLengthLookAndFeel songLengthLookAndFeel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShareDialogContent)
};
