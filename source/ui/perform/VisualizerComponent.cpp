/*
 * Builds the pad display's four mode trees with their visualizers, then turns device and
 * connection callbacks into writes on the performance tree. The constructor fills the tree from a
 * table, installs the visualizers, and only then attaches the device wrappers, reads their present
 * values once and leaves later changes to the callbacks. Every callback goes through
 * runOnComponent to a setter that finds its mode by index, so slot number, child position in the
 * tree and ModeId must agree. Stacking order is set apart from installation, whenever a mode is
 * made active.
 */
#include "ui/perform/VisualizerComponent.h"

#include "content/GesturePerformance.h"
#include "ui/framework/Typefaces.h"
#include "ui/perform/DiscVisualizer.h"
#include "ui/perform/RunOnComponent.h"

#include <cstdlib>

juce::Font VisualizerComponent::VisualizerLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getComponentID() == "mode" ? makeBoldFont (20.0f) : makeRegularFont (16.0f);
}

const std::array<VisualizerComponent::ModeRow, 4>& VisualizerComponent::getModeRows()
{
    // The rows must stay in ModeId order, because the constructor adds them in this order and
    // getModeTree later looks them up by position. The notes are starting values: the
    // constructor's last step already applies the device's tuning text over them.
    static constexpr std::array<ModeRow, 4> rows { {
        { KiruMode::Drums,  10, { 36, 38, 42, 49, 43, 45, 51, 70 } },
        { KiruMode::Bass,    9, { 48, 50, 52, 53, 55, 57, 59, 60 } },
        { KiruMode::Chords, 16, { 48, 50, 52, 53, 55, 57, 59, 60 } },
        { KiruMode::Lead,    1, { 60, 62, 64, 67, 69, 72, 74, 76 } },
    } };

    return rows;
}

VisualizerComponent::VisualizerComponent (juce::ValueTree deviceTree, juce::ValueTree performance)
    : deviceProperties (KiruDeviceProperties::Ids::treeType),
      performanceTree (std::move (performance))
{
    setLookAndFeel (&lookAndFeel);
    setInterceptsMouseClicks (true, true);

    // Each addMode also installs a plain visualizer, which the next loop replaces with a disc. No
    // badge exists yet, so resized, which runs on every installation, has to cope with empty slots
    // and a null presetComponent.
    for (const auto& row : getModeRows())
    {
        const auto& info = KiruMode::getInfo (row.mode);
        addMode (row.mode, Gesture::Mode::create (info.pluralName, row.channel, juce::Colour (info.primaryColour),
                                                  juce::Colour (info.secondaryColour),
                                                  std::vector<juce::uint8> (row.notes.begin(), row.notes.end())));
    }

    for (int slot = 0; slot < (int) visualizers.size(); ++slot)
        installVisualizer (slot, Kind::disc);

    presetComponent = std::make_unique<PresetComponent> (deviceTree, performanceTree);
    addAndMakeVisible (*presetComponent);
    presetComponent->setAlwaysOnTop (true);

    // Every device callback is wrapped by this, so the work receives the component as an argument
    // instead of using a captured this. Values such as the tuning text are captured by copy, since
    // they must outlive the callback's own parameters.
    const auto post = [this] (std::function<void (VisualizerComponent&)> work) { runOnComponent (*this, std::move (work)); };

    deviceProperties.attachExisting (deviceTree);
    deviceProperties.setListening (true);
    deviceProperties.onActiveMode = [post] (KiruMode::ModeId mode) { post ([mode] (VisualizerComponent& v) { v.setActiveMode (mode); }); };
    deviceProperties.onModeTuning = [post] (KiruMode::ModeId mode, juce::String text)
        { post ([mode, text] (VisualizerComponent& v) { v.setPadNotes (mode, text); }); };
    deviceProperties.onMidiMode = [post] (KiruDeviceProperties::MidiMode midi) { post ([midi] (VisualizerComponent& v) { v.setMidiMode (midi); }); };
    // A new preset for the part the device plays resets its pads; another part's (a send names
    // all four) leaves the pads on the part the device plays.
    deviceProperties.onModePresetName = [post] (KiruMode::ModeId mode, juce::String)
    {
        post ([mode] (VisualizerComponent& v)
        {
            // The active mode is read when the work runs, not when the preset name arrived, so a
            // part change in between is taken into account.
            if (mode == v.deviceProperties.getActiveMode())
                v.setActiveMode (mode);
        });
    };
    // Applying the same active mode again is deliberate: it resets the pads for the new song.
    deviceProperties.onSongName = [post] (juce::String)
        { post ([] (VisualizerComponent& v) { v.setActiveMode (v.deviceProperties.getActiveMode()); }); };

    commProperties.attachExisting (deviceTree);
    commProperties.setListening (true);
    commProperties.onConnectedStatus = [post] (ConnectionStatus status)
        { post ([status] (VisualizerComponent& v) { v.connectionChanged (status == ConnectionStatus::connected); }); };

    // The callbacks report changes, so the state the device tree already holds is pulled in here.
    // setActiveMode also does the first effective restack, now that the badge exists.
    setMidiMode (deviceProperties.getMidiMode());
    setActiveMode (deviceProperties.getActiveMode());

    KiruMode::forEachPlayMode ([this] (KiruMode::ModeId mode) { setPadNotes (mode, deviceProperties.getModeTuning (mode)); });
}

VisualizerComponent::~VisualizerComponent()
{
    // Teardown runs from the sources of calls to their targets: animations and listeners stop
    // before the visualizers and the badge they act on are deleted. lookAndFeel is the last member
    // declared and so the first destroyed, which is why the children go and the pointer is cleared
    // here rather than in member destruction.
    animator.cancelAllAnimations (false, false);
    deviceProperties.setListening (false);
    commProperties.setListening (false);

    for (auto& visualizer : visualizers)
        visualizer.reset();

    presetComponent.reset();
    setLookAndFeel (nullptr);
}

//==================================================================================================
void VisualizerComponent::resized()
{
    for (auto& visualizer : visualizers)
        if (visualizer != nullptr)
            visualizer->setBounds (getLocalBounds());

    if (presetComponent != nullptr)
        presetComponent->setBounds (getLocalBounds());
}

void VisualizerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    if (visualizers[0] != nullptr)
        visualizers[0]->fillSegments (g, juce::Colour (0xff141414));
}

void VisualizerComponent::restackVisualizers()
{
    if (presetComponent == nullptr)
        return;

    // Each visualizer is put directly behind the one before it, so the list reads front to back.
    // It differs from ModeId order: Bass is slot 1 but goes to the back.
    juce::Component* inFront = presetComponent.get();

    for (const auto mode : { KiruMode::Drums, KiruMode::Chords, KiruMode::Lead, KiruMode::Bass })
    {
        if (auto& visualizer = visualizers[(size_t) mode])
        {
            visualizer->toBehind (inFront);
            inFront = visualizer.get();
        }
    }
}

juce::ValueTree VisualizerComponent::getModeTree (int index) const
{
    return Gesture::Performance (performanceTree).getMode (index);
}

void VisualizerComponent::addMode (int index, juce::ValueTree modeTree)
{
    // The tree gets its new child first, because installVisualizer looks it up by index. Modes
    // must therefore be added in ascending index order, starting from an empty list.
    Gesture::Performance (performanceTree).addMode (modeTree);
    installVisualizer (index, Kind::plain);
}

void VisualizerComponent::installVisualizer (int index, Kind kind)
{
    if (index < 0 || index >= (int) visualizers.size())
        return;

    const auto modeTree = getModeTree (index);
    std::unique_ptr<ModeVisualizer> visualizer;

    if (kind == Kind::disc)
        visualizer = std::make_unique<DiscVisualizer> (modeTree);
    else
        visualizer = std::make_unique<ModeVisualizer> (modeTree);

    addAndMakeVisible (*visualizer);
    // After the swap the local pointer holds the slot's former visualizer, and the reset deletes
    // it, which also takes it out of this component. The new one is not restacked here; that waits
    // for the next restackVisualizers.
    std::swap (visualizers[(size_t) index], visualizer);
    visualizer.reset();
    resized();
}

juce::Component* VisualizerComponent::getVisualizer (int index) const
{
    return index >= 0 && index < (int) visualizers.size() ? visualizers[(size_t) index].get() : nullptr;
}

//==================================================================================================
void VisualizerComponent::setActiveMode (int modeId)
{
    if (modeId < KiruMode::Drums || modeId > KiruMode::Lead)
        return;

    Gesture::Performance (performanceTree).setActiveMode (modeId);
    restackVisualizers();
}

void VisualizerComponent::setPadNotes (int modeId, const juce::String& notes)
{
    const auto modeTree = getModeTree (modeId);

    if (! modeTree.isValid() || ! modeTree.hasType (Gesture::Mode::Ids::treeType))
        return;

    const auto pads = Gesture::Mode (modeTree).getPads();
    juce::StringArray tokens;
    tokens.addTokens (notes, ",", "");

    // The shorter of the two lists sets the limit: "40,41" changes pads 0 and 1 and leaves the
    // rest, and an empty text changes nothing. A token that is not a number gives note 0, so
    // "36,,42" sets pad 1 to 0.
    for (int i = 0; i < tokens.size() && i < pads.getNumChildren(); ++i)
        Gesture::Pad (pads.getChild (i)).setNote (std::atoi (tokens[i].toRawUTF8()));
}

void VisualizerComponent::setMidiMode (int deviceMidiMode)
{
    Gesture::Performance (performanceTree).setMidiMode (deviceMidiMode != 0);
}

void VisualizerComponent::connectionChanged (bool connected)
{
    if (connected)
    {
        setActiveMode (deviceProperties.getActiveMode());
        return;
    }

    // All modes are reset, not just the active one, since a pad in a background mode may still be
    // showing a touch that the lost device can no longer end.
    const auto modes = Gesture::Performance (performanceTree).getModes();

    for (int i = 0; i < modes.getNumChildren(); ++i)
        Gesture::Mode (modes.getChild (i)).resetState();
}
