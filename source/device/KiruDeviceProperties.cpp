/*
 * Holds a device's state in one value tree and turns changes of that tree into typed callbacks.
 * Global settings, requests and notices are properties of the root; data of the four parts sits in
 * child trees told apart by a mode name. initialiseNewTree builds a tree with defaults, while
 * treeAttached binds the member wrappers to an existing one. Setters write to the tree, and
 * valueTreePropertyChanged routes what it hears to dispatchRoot or dispatchModeChild, which read
 * the value back and call the matching callback. Data is stored before the notice that announces
 * it, because listeners read it when the notice arrives.
 */
#include "device/KiruDeviceProperties.h"

#include "content/Base64Text.h"
#include "content/DefaultContent.h"
#include "device/KiruFileRequest.h"
#include "shell/ValueTreeHelpers.h"
#include "shell/VeltLogger.h"

#include <juce_events/juce_events.h>

#include <array>

namespace
{
    using Ids = KiruDeviceProperties::Ids;

    // Used for new trees, for a part without a settings child and after a preset is applied. It
    // must fit a byte: getVolume brace-initialises a uint8_t from it, which does not compile for a
    // constant above 255.
    constexpr int defaultVolume = 200;
    const juce::String defaultTuning ("1,2,3,4,5,6,7,8");

    // Wraps instead of clamping: 256 becomes 0 and -1 becomes 255.
    uint8_t lowByte (int value)             { return static_cast<uint8_t> (value & 0xff); }
    // Reads the low byte as a signed number, so a stored 255 and a stored -1 both give -1. The
    // root note and the scale are reported this way.
    int8_t signedLowByte (int value)        { return static_cast<int8_t> (lowByte (value)); }

    juce::String modeName (int mode)        { return KiruMode::getName (mode); }

    // The key differs between child types (mode, bezierCurvesMode and others), hence the
    // parameter. A child without the property hands the empty text to fromName.
    KiruMode::ModeId modeOf (const juce::ValueTree& child, const juce::Identifier& key)
    {
        return KiruMode::fromName (child.getProperty (key, juce::String()).toString());
    }

    juce::String fieldOf (const juce::StringArray& fields, int index)
    {
        // A request text with fewer fields than its callback takes gives empty texts for the rest.
        // The lower bound is not tested, so an index must be 0 or more.
        return index < fields.size() ? fields[index] : juce::String();
    }

    // The per-part notices, indexed by mode 0-3.
    const juce::Identifier* const assignPresetIds[]     { &Ids::AssignDrumPresetToSlotProperty, &Ids::AssignBassPresetToSlotProperty,
                                                          &Ids::AssignChordPresetToSlotProperty, &Ids::AssignLeadPresetToSlotProperty };
    // Both tables keep the order Drums, Bass, Chords, Lead, because a position found in them is
    // cast directly to a ModeId.
    const juce::Identifier* const selectPresetIds[]     { &Ids::SelectDrumPresetSlotProperty, &Ids::SelectBassPresetSlotProperty,
                                                          &Ids::SelectChordPresetSlotProperty, &Ids::SelectLeadPresetSlotProperty };

    // Tested before a mode is used as an index into the four-element notice arrays; a mode outside
    // Drums to Lead would reach beyond them.
    bool isPlayMode (int mode)              { return mode >= KiruMode::Drums && mode <= KiruMode::Lead; }

    // The reference to an array of exactly four makes the compiler reject a table of another
    // length, which the fixed loop bound relies on.
    int modeIndexOf (const juce::Identifier* const (&ids)[4], const juce::Identifier& id)
    {
        for (int mode = 0; mode < 4; ++mode)
            if (*ids[mode] == id)
                return mode;

        return -1;
    }

    template <typename T>
    int modeIndexOf (const TreeProperty<T> (&properties)[4], const juce::Identifier& id)
    {
        for (int mode = 0; mode < 4; ++mode)
            if (properties[mode].id() == id)
                return mode;

        return -1;
    }

    /** A property that stands for one part (one of four, indexed by mode): its callback, when set,
        is called through `call` with the part. True when the property is one of them. */
    template <typename T, typename Callback, typename Call>
    bool dispatchNotice (const TreeProperty<T> (&properties)[4], const Callback* const (&callbacks)[4],
                         const juce::Identifier& property, Call&& call)
    {
        const auto mode = modeIndexOf (properties, property);

        // A negative position means that the property belongs to another group; returning false
        // lets the || chain in dispatchRoot try the next one.
        if (mode < 0)
            return false;

        if (const auto& callback = *callbacks[mode])
            call (mode, callback);

        // True even when no callback is set: the property has been recognised, so the remaining
        // groups need not be searched.
        return true;
    }
}

//==================================================================================================
KiruDeviceProperties::KiruDeviceProperties()
    : KiruDeviceProperties (Ids::treeType)
{
}

// Takes the tree type from the caller, so the same code can serve a tree of another type. Unlike
// the constructors of the tuning wrappers, it does not call setListening.
KiruDeviceProperties::KiruDeviceProperties (const juce::Identifier& treeType)
    : ValueTreeWrapper (treeType)
{
}

KiruDeviceProperties::~KiruDeviceProperties() = default;

void KiruDeviceProperties::log (const juce::String& text)
{
    VeltLogger::log ("KiruProperties", text);
}

//==================================================================================================
void KiruDeviceProperties::initialiseNewTree()
{
    // Seeds the root properties so that a new tree holds them before anything is received or
    // requested. The list is not complete: activeMode and vibration, for example, are dispatched
    // by dispatchRoot but get no default here. A property added to the dispatch rows therefore
    // needs its own line here if a new tree has to contain it.
    ampVolume.writeDefault (false);
    anyEventsInLooper.writeDefault (false);
    autoPowerDown.writeDefault (false);
    batteryChargePercent.writeDefault (false);

    // The file requests are written straight onto the tree; fileGetFileCrc starts as the int 0.
    fileCopyFile.writeDefault (false);
    fileClose.writeDefault (false);
    fileCreateDirectory.writeDefault (false);
    fileDeleteDirectory.writeDefault (false);
    fileDeleteFile.writeDefault (false);
    setValue (0, Ids::fileGetFileCrc, false);
    fileListDirectory.writeDefault (false);
    fileListDirectoryData.writeDefault (false);
    fileListDirectoryPath.writeDefault (false);
    fileOpenForRead.writeDefault (false);
    fileOpenForWrite.writeDefault (false);
    fileRead.writeDefault (false);
    fileWrite.writeDefault (false);
    fileRenameDirectory.writeDefault (false);
    fileRenameFile.writeDefault (false);

    metronomeMode.writeDefault (false);
    midiMode.writeDefault (false);
    pitchBendRange.writeDefault (false);
    rootNote.writeDefault (false);
    // Stores the text "0,0,0,0", one entry per part in mode order. The four entries must exist
    // from the start, because updateFromSynthPatch replaces an entry but does not lengthen the
    // list.
    setPresetCrcs ({ 0, 0, 0, 0 });
    setProgressMessage ({});
    scale.writeDefault (false);
    songName.writeDefault (false);
    modified.writeDefault (false);
    speakerEnable.writeDefault (false);
    tempo.writeDefault (false);
    transportState.writeDefault (false);
    mobileMidiMode.writeDefault (false);
    transportCommand.writeDefault (false);
    requestTransportState.writeDefault (false);
    requestAmpVolume.writeDefault (false);
    requestSongDataFlag.writeDefault (false);
    requestLooperCrcsFlag.writeDefault (false);
    requestPresetCrcs.writeDefault (false);
    deviceUiLock.writeDefault (false);
    eraseActiveLoopFlag.writeDefault (false);
    eraseSongFlag.writeDefault (false);

    // The notices, each group in the order Bass, Chords, Drums, Lead.
    for (auto* group : { modifiersChanged, seekersChanged, patternsChanged })
        for (size_t mode : { 1, 2, 0, 3 })
            group[mode].writeDefault (false);

    triggerIncModifierVersion.writeDefault (false);
    triggerIncSeekerVersion.writeDefault (false);
    queueLoadSongComplete.writeDefault (false);
    queueLoadPresetComplete.writeDefault (false);
    triggerLoadSongCompleteFlag.writeDefault (false);
    triggerLoadPresetCompleteFlag.writeDefault (false);
    queueSongPullComplete.writeDefault (false);
    songPullComplete.writeDefault (false);
    presetPullComplete.writeDefault (false);
    updateCommand.writeDefault (false);

    kitPatch.attachOrCreate (tree);

    for (auto [patch, mode] : { std::pair { &bassSynthPatch, KiruMode::Bass },
                                std::pair { &chordsSynthPatch, KiruMode::Chords },
                                std::pair { &leadSynthPatch, KiruMode::Lead } })
    {
        // The three synth patches share one tree type and differ by their mode property alone.
        // Each is therefore made with an empty parent, given its mode and then appended, so that a
        // listener on the device tree meets it complete and findModeChild can tell it from the
        // other two.
        patch->attachOrCreate ({});
        patch->getTree().setProperty (Ids::mode, modeName (mode), nullptr);
        tree.appendChild (patch->getTree(), nullptr);
    }

    mixerPatch.attachOrCreate (tree);
    createModeChildren();
}

void KiruDeviceProperties::createModeChildren()
{
    // Makes one child from a list of properties and appends it once it is filled, so the parent's
    // listeners hear a single child added and not a series of property changes. The ids are passed
    // as pointers, which keeps the initialiser lists free of Identifier copies.
    const auto append = [this] (const juce::Identifier& childType, std::initializer_list<std::pair<const juce::Identifier*, juce::var>> properties)
    {
        juce::ValueTree child (childType);

        // A void value means that the property is left out; the ModeSettings call below uses this
        // for the delay of Drums.
        for (const auto& [id, value] : properties)
            if (! value.isVoid())
                child.setProperty (*id, value, nullptr);

        tree.appendChild (child, nullptr);
    };

    // Gives the lambdas below a plain int, the type that modeName, getLoopData and the default
    // lookups take.
    const auto forEachMode = [] (auto&& make) { KiruMode::forEachPlayMode ([&make] (KiruMode::ModeId mode) { make (mode); }); };

    forEachMode ([&] (int mode) { append (Ids::modeTuning, { { &Ids::mode, modeName (mode) }, { &Ids::tuning, defaultTuning } }); });
    forEachMode ([&] (int mode)
    {
        // Lead starts with delay 100, reverb 129 and volume 200; Drums starts with reverb 255,
        // volume 200 and no delay property.
        append (Ids::ModeSettings, { { &Ids::mode, modeName (mode) },
                                     { &Ids::quantize, 0 },
                                     { &Ids::delay, mode == KiruMode::Drums ? juce::var() : juce::var ((int) defaultDelayForMode (mode)) },
                                     { &Ids::reverb, (int) defaultReverbForMode (mode) },
                                     { &Ids::volume, defaultVolume } });
    });
    // The containers for modifiers, seekers and patterns start empty. Default records are not
    // written here; getDefaultModifierRecords and getDefaultSeekerRecords hand them out to a
    // caller, who can store them with setModifiers and setSeekers.
    forEachMode ([&] (int mode) { append (Ids::Modifiers, { { &Ids::modifierMode, modeName (mode) } }); });
    forEachMode ([&] (int mode) { append (Ids::Seekers, { { &Ids::seekerMode, modeName (mode) } }); });
    forEachMode ([&] (int mode) { append (Ids::BezierCurves, { { &Ids::bezierCurvesMode, modeName (mode) },
                                                               { &Ids::bezierCurvesData, defaultBezierCurvesData() } }); });
    forEachMode ([&] (int mode) { append (Ids::GestureCurveAssignments, { { &Ids::gestureCurveAssignmentsMode, modeName (mode) },
                                                                          { &Ids::gestureCurveAssignmentsData, juce::String() } }); });
    forEachMode ([&] (int mode) { append (Ids::EventCurveAssignments, { { &Ids::eventCurveAssignmentsMode, modeName (mode) },
                                                                        { &Ids::eventCurveAssignmentsData, juce::String() } }); });
    forEachMode ([&] (int mode) { append (Ids::Patterns, { { &Ids::patternMode, modeName (mode) } }); });

    userParams.attachOrCreate (tree);

    forEachMode ([&] (int mode)
    {
        auto loop = KiruLoopData::createDefaultTree();
        loop.setProperty (Ids::mode, modeName (mode), nullptr);
        tree.appendChild (loop, nullptr);
        // Bound once the loop has its mode and its parent, so the member wrapper works on the very
        // node that sits in the device tree.
        getLoopData (mode).attachExisting (loop);
    });

    forEachMode ([&] (int mode) { append (Ids::modePresetName, { { &Ids::mode, modeName (mode) }, { &Ids::name, juce::String() } }); });

    loadedSongs.attachOrCreate (tree);
    loadedPresets.attachOrCreate (tree);
}

// Counterpart of initialiseNewTree for a tree that already exists: the member wrappers are bound
// to the children found in it and no child is appended here. Children are looked up by type, and
// by mode as well where each part has its own.
void KiruDeviceProperties::treeAttached()
{
    kitPatch.attachExisting (tree.getChildWithName (KiruKitPatch::Ids::treeType));

    // When a part's patch is missing, attachExisting is not called and the wrapper keeps the
    // binding it had before. The guarded lookups below behave in the same way.
    for (auto [patch, mode] : { std::pair { &bassSynthPatch, KiruMode::Bass },
                                std::pair { &chordsSynthPatch, KiruMode::Chords },
                                std::pair { &leadSynthPatch, KiruMode::Lead } })
        if (auto child = findModeChild (KiruSynthPatch::Ids::treeType, Ids::mode, mode); child.isValid())
            patch->attachExisting (child);

    if (auto child = tree.getChildWithName (KiruMixerPatch::Ids::treeType); child.isValid())
        mixerPatch.attachExisting (child);

    if (auto child = tree.getChildWithName (KiruUserParams::Ids::treeType); child.isValid())
        userParams.attachExisting (child);

    for (int mode : { KiruMode::Lead, KiruMode::Bass, KiruMode::Drums, KiruMode::Chords })
        if (auto child = getLoopDataForMode (mode, tree); child.isValid())
            getLoopData (mode).attachExisting (child);

    // Unlike the wrappers above, these two are given the device tree itself and not one of its
    // children.
    loadedSongs.attachExisting (tree);
    loadedPresets.attachExisting (tree);
}

//==================================================================================================
KiruSynthPatch& KiruDeviceProperties::getSynthPatch (int mode)
{
    // Drums has no synth patch here, so it falls to the bass patch like any unknown mode; a caller
    // that may hold Drums has to test for it first.
    switch (mode)
    {
        case KiruMode::Chords:  return chordsSynthPatch;
        case KiruMode::Lead:    return leadSynthPatch;
        default:                return bassSynthPatch;
    }
}

KiruLoopData& KiruDeviceProperties::getLoopData (int mode)
{
    // An unknown mode gives the bass loop and no error, so the mode has to be checked before the
    // call if it may be invalid.
    switch (mode)
    {
        case KiruMode::Drums:   return drumsLoopData;
        case KiruMode::Chords:  return chordsLoopData;
        case KiruMode::Lead:    return leadLoopData;
        default:                return bassLoopData;
    }
}

// Gives the first child of the type whose mode text equals the part's name, or an invalid tree.
// The result is a handle onto the same node, so writing to it changes the device tree; the
// per-part setters depend on that. The mode key is a parameter because the child types store the
// mode under different names.
juce::ValueTree KiruDeviceProperties::findModeChild (const juce::Identifier& childType, const juce::Identifier& modeKey, int mode) const
{
    const auto name = modeName (mode);

    for (const auto& child : tree)
        if (child.hasType (childType) && child.getProperty (modeKey, juce::String()).toString() == name)
            return child;

    return {};
}

juce::ValueTree KiruDeviceProperties::getModeSettings (int mode) const     { return findModeChild (Ids::ModeSettings, Ids::mode, mode); }
juce::ValueTree KiruDeviceProperties::getModifiersTree (int mode) const    { return findModeChild (Ids::Modifiers, Ids::modifierMode, mode); }
juce::ValueTree KiruDeviceProperties::getSeekersTree (int mode) const      { return findModeChild (Ids::Seekers, Ids::seekerMode, mode); }

// Takes the parent as an argument instead of using the bound tree, so it can also search a tree
// this wrapper is not attached to. As with findModeChild, the first match is returned as a shared
// handle.
juce::ValueTree KiruDeviceProperties::getLoopDataForMode (int mode, juce::ValueTree parent)
{
    const auto name = modeName (mode);

    for (const auto& child : parent)
        if (child.hasType (KiruLoopData::Ids::treeType) && child.getProperty (Ids::mode, juce::String()).toString() == name)
            return child;

    return {};
}

//==================================================================================================
uint8_t KiruDeviceProperties::defaultDelayForMode (int mode)
{
    switch (mode)
    {
        case KiruMode::Bass:
        case KiruMode::Chords:  return 50;
        case KiruMode::Lead:    return 100;
        // Drums lands here too. Its settings child is created without a delay, and
        // applyPresetToMode leaves its delay alone.
        default:                return 0;
    }
}

uint8_t KiruDeviceProperties::defaultReverbForMode (int mode)
{
    switch (mode)
    {
        case KiruMode::Drums:   return 255;
        case KiruMode::Bass:
        case KiruMode::Chords:  return 100;
        case KiruMode::Lead:    return 129;
        default:                return 0;
    }
}

int KiruDeviceProperties::getQuantize (int mode) const     { return readValue<int> (getModeSettings (mode), Ids::quantize); }

void KiruDeviceProperties::setModeSetting (int mode, const juce::Identifier& id, int value)
{
    // Straight onto the child: every listener hears a change, this wrapper included.
    if (auto child = getModeSettings (mode); child.isValid())
        child.setProperty (id, value, nullptr);
}

void KiruDeviceProperties::setQuantize (int mode, int value)   { setModeSetting (mode, Ids::quantize, value); }

void KiruDeviceProperties::setQuantizeMode (int mode, KiruQuantize::ml_quantizer_mode quantizeMode)
{
    // Modes other than snapToGrid and groove are stored as 0, so an unexpected enum value does not
    // reach the tree by this route. setQuantize itself stores whatever int it is given.
    setQuantize (mode, quantizeMode == KiruQuantize::snapToGrid || quantizeMode == KiruQuantize::groove ? (int) quantizeMode : 0);
}

uint8_t KiruDeviceProperties::getVolume (int mode) const
{
    const auto child = getModeSettings (mode);
    // A tree without the part's settings still answers with the default. A stored value outside
    // the byte range is cut and not clamped: 300 reads as 44.
    return child.isValid() ? lowByte (readValue<int> (child, Ids::volume)) : uint8_t { defaultVolume };
}

uint8_t KiruDeviceProperties::getReverb (int mode) const
{
    const auto child = getModeSettings (mode);
    return child.isValid() ? lowByte (readValue<int> (child, Ids::reverb)) : defaultReverbForMode (mode);
}

uint8_t KiruDeviceProperties::getDelay (int mode) const
{
    const auto child = getModeSettings (mode);
    // The fallback follows the part, so a missing settings child gives 50 for Bass and Chords and
    // 100 for Lead.
    return child.isValid() ? lowByte (readValue<int> (child, Ids::delay)) : defaultDelayForMode (mode);
}

// The byte parameter keeps what is stored within 0 to 255, so the getters read back exactly what
// was set. A part without a settings child drops the write, and the getter goes on giving the
// default.
void KiruDeviceProperties::setVolume (int mode, uint8_t value)  { setModeSetting (mode, Ids::volume, value); }
void KiruDeviceProperties::setReverb (int mode, uint8_t value)  { setModeSetting (mode, Ids::reverb, value); }
void KiruDeviceProperties::setDelay (int mode, uint8_t value)   { setModeSetting (mode, Ids::delay, value); }

juce::String KiruDeviceProperties::getModeTuning (int mode) const
{
    return readValue<juce::String> (findModeChild (Ids::modeTuning, Ids::mode, mode), Ids::tuning);
}

// notifySelf decides whether this wrapper hears its own write and may run onModeTuning. When the
// part has no modeTuning child, nothing is written and no child is created.
void KiruDeviceProperties::setModeTuning (int mode, const juce::String& tuning, bool notifySelf)
{
    if (auto child = findModeChild (Ids::modeTuning, Ids::mode, mode); child.isValid())
        setValueOnTree (tuning, child, Ids::tuning, notifySelf);
}

juce::String KiruDeviceProperties::getModePresetName (int mode) const
{
    return readValue<juce::String> (findModeChild (Ids::modePresetName, Ids::mode, mode), Ids::name);
}

void KiruDeviceProperties::setModePresetName (int mode, const juce::String& presetName)
{
    // Self-notification is off, so onModePresetName on this wrapper does not answer its own write,
    // while other listeners on the tree still hear it.
    if (auto child = findModeChild (Ids::modePresetName, Ids::mode, mode); child.isValid())
        setValueOnTree (presetName, child, Ids::name, false);
}

// Records the preset's name and puts delay, reverb and volume back to the part's defaults;
// quantize is not touched. Lead, for example, ends at delay 100, reverb 129 and volume 200. The
// name is written without notifying this wrapper, whereas the three levels can reach its
// callbacks. A ValueTree reports a write only when the value differs, so levels already at their
// defaults cause no callback.
void KiruDeviceProperties::applyPresetToMode (const juce::String& presetName, int mode)
{
    setModePresetName (mode, presetName);

    if (mode != KiruMode::Drums)
        setDelay (mode, defaultDelayForMode (mode));

    setReverb (mode, defaultReverbForMode (mode));
    setVolume (mode, defaultVolume);
}

//==================================================================================================
void KiruDeviceProperties::replaceRecords (const juce::ValueTree& constContainer, const juce::Identifier& childType,
                                           const juce::Identifier& dataId, const TextList& records)
{
    // A ValueTree is a handle: the non-const copy is needed to call the editing methods, and it
    // still edits the caller's node.
    auto container = constContainer;

    // Removing from the end means that the remaining children keep their index. The nullptr stands
    // for no undo manager, so the replacement cannot be undone.
    while (container.getNumChildren() > 0)
        container.removeChild (container.getNumChildren() - 1, nullptr);

    // Child order is record order, and recordsOf depends on it to return the same list. The data
    // is set before the child is appended, so a listener does not meet a record without it.
    for (const auto& record : records)
    {
        juce::ValueTree child (childType);
        child.setProperty (dataId, record, nullptr);
        container.appendChild (child, nullptr);
    }
}

void KiruDeviceProperties::setSeekers (int mode, const TextList& records)
{
    if (auto container = getSeekersTree (mode); container.isValid())
    {
        // Changes inside a container have no callback of their own, because a record's parent is
        // the container and not the root. The toggle announces them instead. It has to come last,
        // since a dispatchRoot that hears it reads the records at that moment and would otherwise
        // pass on a half-filled list.
        replaceRecords (container, Ids::Seeker, Ids::seekerData, records);
        toggleSeekersChanged (mode);
    }
}

void KiruDeviceProperties::setModifiers (int mode, const TextList& records)
{
    // A part without a container gets neither records nor a notice. The order inside is the same
    // as for seekers: records first, then the toggle.
    if (auto container = getModifiersTree (mode); container.isValid())
    {
        replaceRecords (container, Ids::Modifier, Ids::modifierData, records);
        toggleModifiersChanged (mode);
    }
}

// A container that was not found is an invalid tree, which iterates as if it had no children. The
// result is then an empty list, the same as for a part whose records have been cleared.
KiruDeviceProperties::TextList KiruDeviceProperties::recordsOf (const juce::ValueTree& container, const juce::Identifier& dataId) const
{
    TextList records;

    for (const auto& child : container)
        records.push_back (readValue<juce::String> (child, dataId));

    return records;
}

KiruDeviceProperties::TextList KiruDeviceProperties::getSeekerRecords (int mode) const     { return recordsOf (getSeekersTree (mode), Ids::seekerData); }
KiruDeviceProperties::TextList KiruDeviceProperties::getModifierRecords (int mode) const   { return recordsOf (getModifiersTree (mode), Ids::modifierData); }
// The leading :: is needed here and in the next function: without it the name would mean this
// member, which would call itself without end.
KiruDeviceProperties::TextList KiruDeviceProperties::getDefaultSeekerRecords (int mode)     { return ::getDefaultSeekerRecords (mode); }
KiruDeviceProperties::TextList KiruDeviceProperties::getDefaultModifierRecords (int mode)   { return ::getDefaultModifierRecords (mode); }

// Curves and curve assignments are kept as one text per part. Their setters write with
// self-notification off, so onBezierCurves and its siblings on this wrapper report writes made
// elsewhere and not its own.
juce::String KiruDeviceProperties::getBezierCurves (int mode) const
{
    return readValue<juce::String> (findModeChild (Ids::BezierCurves, Ids::bezierCurvesMode, mode), Ids::bezierCurvesData);
}

void KiruDeviceProperties::setBezierCurves (int mode, const juce::String& data)
{
    setValueOnTree (data, findModeChild (Ids::BezierCurves, Ids::bezierCurvesMode, mode), Ids::bezierCurvesData, false);
}

juce::String KiruDeviceProperties::getGestureCurveAssignments (int mode) const
{
    return readValue<juce::String> (findModeChild (Ids::GestureCurveAssignments, Ids::gestureCurveAssignmentsMode, mode), Ids::gestureCurveAssignmentsData);
}

void KiruDeviceProperties::setGestureCurveAssignments (int mode, const juce::String& data)
{
    setValueOnTree (data, findModeChild (Ids::GestureCurveAssignments, Ids::gestureCurveAssignmentsMode, mode), Ids::gestureCurveAssignmentsData, false);
}

juce::String KiruDeviceProperties::getEventCurveAssignments (int mode) const
{
    return readValue<juce::String> (findModeChild (Ids::EventCurveAssignments, Ids::eventCurveAssignmentsMode, mode), Ids::eventCurveAssignmentsData);
}

void KiruDeviceProperties::setEventCurveAssignments (int mode, const juce::String& data)
{
    setValueOnTree (data, findModeChild (Ids::EventCurveAssignments, Ids::eventCurveAssignmentsMode, mode), Ids::eventCurveAssignmentsData, false);
}

void KiruDeviceProperties::toggleSeekersChanged (int mode)
{
    // A mode that is no part is ignored, because it would index outside the four notices.
    if (isPlayMode (mode))
        seekersChanged[mode].toggle (false);
}

void KiruDeviceProperties::toggleModifiersChanged (int mode)
{
    if (isPlayMode (mode))
        modifiersChanged[mode].toggle (false);
}

//==================================================================================================
KiruDeviceProperties::CrcList KiruDeviceProperties::getPresetCrcs() const
{
    CrcList crcs;
    const auto text = presetCrcs.get();

    if (text.isEmpty())
        return crcs;

    // A field without a leading digit still adds a 0, so the entries after it keep their position,
    // which is the part's mode. For example, "12x,,7" gives 12, 0 and 7.
    for (const auto& field : juce::StringArray::fromTokens (text, ",", {}))
    {
        // Leading digits only, wrapping like an unsigned 32-bit number.
        uint32_t value = 0;

        for (auto p = field.getCharPointer(); p.isDigit();)
            value = value * 10u + static_cast<uint32_t> (p.getAndAdvance() - '0');

        crcs.push_back (value);
    }

    return crcs;
}

void KiruDeviceProperties::setPresetCrcs (const CrcList& crcs)
{
    juce::StringArray texts;

    // Unsigned 64 bits hold the full 32-bit range, so 4294967295 is written with its digits and
    // not as -1. getPresetCrcs reads the same digits back.
    for (auto crc : crcs)
        texts.add (juce::String (static_cast<juce::uint64> (crc)));

    presetCrcs.set (texts.joinIntoString (","), false);
}

KiruDeviceProperties::Bytes KiruDeviceProperties::getFileWriteData() const
{
    // Text that fails the strict decoding yields no bytes at all. The caller sees an empty list,
    // the same as for an empty write, and the reason goes to the log with the text's length but
    // not its content.
    if (auto bytes = Base64Text::decodeStrict (fileWrite.get()))
        return *bytes;

    log ("fileWrite is not valid base64 (" + juce::String (fileWrite.get().length()) + " characters): no bytes written");
    return {};
}

const juce::Identifier& KiruDeviceProperties::getAssignPresetToSlotId (int mode)
{
    // partIndex turns the mode into a table position, so the order of the table decides which id a
    // part gets.
    return *assignPresetIds[partIndex (mode)];
}

const juce::Identifier& KiruDeviceProperties::getSelectPresetSlotId (int mode)
{
    return *selectPresetIds[partIndex (mode)];
}

KiruMode::ModeId KiruDeviceProperties::modeFromAssignPresetToSlotId (const juce::Identifier& id)
{
    // The Lead id is found at position 3 and gives Lead. An id from outside the table gives -1,
    // which is raised to 0 and so reads as Drums; a caller must already know that the id is one of
    // the four.
    return (KiruMode::ModeId) juce::jmax (0, modeIndexOf (assignPresetIds, id));
}

KiruMode::ModeId KiruDeviceProperties::modeFromSelectPresetSlotId (const juce::Identifier& id)
{
    return (KiruMode::ModeId) juce::jmax (0, modeIndexOf (selectPresetIds, id));
}

//==================================================================================================
void KiruDeviceProperties::requestSongDirWriteCounter()
{
    log ("Requesting song dir write counter");
    // The request carries no content, so the change itself is the message. It is toggled because a
    // ValueTree does not report a write of an equal value, and a second request would then go
    // unheard.
    requestSongDirWriteCounterFlag.toggle (false);
}

void KiruDeviceProperties::requestPresetDirWriteCounter()
{
    log ("Requesting preset dir write counter");
    requestPresetDirWriteCounterFlag.toggle (false);
}

void KiruDeviceProperties::requestSamplePoolDirWriteCounter()
{
    log ("Requesting samplepool dir write counter");
    requestSamplePoolDirWriteCounterFlag.toggle (false);
}

// Checks the fields in order and stops at the first one for which refusalOf gives a reason. The
// request functions call it before writing, so a refused request leaves the tree unchanged; the
// log line and the false result are what the caller has to go by.
bool KiruDeviceProperties::refuse (const juce::String& request, const juce::StringArray& fields)
{
    for (const auto& field : fields)
    {
        if (const auto reason = KiruFileRequest::refusalOf (field); reason.isNotEmpty())
        {
            log (request + " refused: \"" + field + "\" " + reason);
            return true;
        }
    }

    return false;
}

void KiruDeviceProperties::writeFileRequest (const juce::Identifier& id, const juce::StringArray& fields)
{
    // Asking for the same file twice produces the same text, and a plain ValueTree write of an
    // equal value reports nothing; hence setForced instead of an ordinary write.
    setForced (id, KiruFileRequest::joinFileRequestFields (fields), false);
}

// True means that the request has been written to the tree, not that the file was opened: the work
// is left to whoever listens for the property. The other request functions that return a bool
// follow the same rule.
bool KiruDeviceProperties::requestFileOpenForRead (const juce::String& folder, const juce::String& fileName)
{
    if (refuse ("open for reading", { folder, fileName }))
        return false;

    // Folder first, then file name: dispatchRoot hands field 0 and field 1 to the callback in this
    // order.
    writeFileRequest (Ids::fileOpenForRead, { folder, fileName });
    return true;
}

bool KiruDeviceProperties::requestFileOpenForWrite (const juce::String& folder, const juce::String& fileName)
{
    if (refuse ("open for writing", { folder, fileName }))
        return false;

    writeFileRequest (Ids::fileOpenForWrite, { folder, fileName });
    return true;
}

bool KiruDeviceProperties::requestFileDelete (const juce::String& folder, const juce::String& fileName)
{
    if (refuse ("delete", { folder, fileName }))
        return false;

    writeFileRequest (Ids::fileDeleteFile, { folder, fileName });
    return true;
}

bool KiruDeviceProperties::requestListDirectory (const juce::String& folder)
{
    if (refuse ("list folder", { folder }))
        return false;

    // A single field, which dispatchRoot passes to onFileListDirectory as the whole text without
    // splitting it.
    writeFileRequest (Ids::fileListDirectory, { folder });
    return true;
}

bool KiruDeviceProperties::requestCreateDirectory (const juce::String& folder)
{
    if (refuse ("create folder", { folder }))
        return false;

    writeFileRequest (Ids::fileCreateDirectory, { folder });
    return true;
}

bool KiruDeviceProperties::requestFileRename (const juce::String& fromFolder, const juce::String& fromName,
                                              const juce::String& toFolder, const juce::String& toName)
{
    if (refuse ("rename", { fromFolder, fromName, toFolder, toName }))
        return false;

    // Source folder, source name, target folder, target name: this order must match fields 0 to 3
    // in the fileRenameFile row of dispatchRoot. One refused field out of the four is enough to
    // stop the rename.
    writeFileRequest (Ids::fileRenameFile, { fromFolder, fromName, toFolder, toName });
    return true;
}

void KiruDeviceProperties::requestFileWrite (const juce::File& localFile, const juce::String& byteCountText)
{
    // A path that is not an existing file counts as length 0, and the request is still written.
    auto length = localFile.existsAsFile() ? juce::jmax ((juce::int64) 0, localFile.getSize()) : (juce::int64) 0;

    if (byteCountText.isNotEmpty())
    {
        // Lenient: leading white space, a sign, then digits up to the first other character.
        const auto count = byteCountText.trimStart().getLargeIntValue();

        // The text can shorten the write but not extend it. For a file of 1000 bytes, "250 bytes"
        // gives 250 and "5000" gives 1000; "-1" is ignored and leaves 1000, while a text without
        // leading digits counts as 0.
        if (count >= 0)
            length = juce::jmin (length, count);
    }

    setForced (fileWriteLocalFile, FileWriteRequest { localFile, length }.toText(), false);
}

KiruDeviceProperties::FileWriteRequest KiruDeviceProperties::getFileWriteLocalFile() const
{
    return FileWriteRequest::fromText (fileWriteLocalFile.get());
}

juce::String KiruDeviceProperties::FileWriteRequest::toText() const
{
    // The count comes first because it cannot contain a bar, whereas a path can. fromText splits
    // at the first bar, so "250|/a|b.bin" gives back 250 and "/a|b.bin".
    return juce::String (byteCount) + "|" + localFile.getFullPathName();
}

KiruDeviceProperties::FileWriteRequest KiruDeviceProperties::FileWriteRequest::fromText (const juce::String& text)
{
    const auto bar = text.indexOfChar ('|');

    // Text without a bar, such as that of a property not yet written, gives a default request.
    if (bar < 0)
        return {};

    const auto path = text.substring (bar + 1);
    const auto count = juce::jmax ((juce::int64) 0, text.substring (0, bar).getLargeIntValue());
    // A relative path becomes the empty File, because juce::File expects an absolute one. The
    // count is kept either way, with a negative one already raised to 0.
    return { juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File(), count };
}

//==================================================================================================
void KiruDeviceProperties::assignSongToSlot (const juce::String& songFileName)
{
    // Stored before the notice goes out: on hearing it, dispatchRoot looks the file name up in
    // loadedSongs. The 0 written next is the value it passes on as the slot.
    loadedSongs.setSlotFileName (songFileName);
    setForced (assignSongToSlotProperty, 0, false);
}

void KiruDeviceProperties::assignPresetToSlot (int mode, const juce::String& presetFileName)
{
    // File name first, as for songs. The property that is written tells the part, and its value 1
    // is what dispatchRoot hands to the callback as the slot.
    loadedPresets.setSlotFileName (mode, presetFileName);
    setForced (assignPresetSlotProperties[partIndex (mode)], 1, false);
}

void KiruDeviceProperties::loadPresetToSlot (int mode, const juce::String& presetName, const juce::String& presetFileName)
{
    // The file name is stored and announced before the selection, so a listener that reacts to the
    // selection already finds the new name. The preset name and the default levels follow, which
    // means they are not yet in place while the assign and select notices are being handled.
    assignPresetToSlot (mode, presetFileName);
    selectPresetSlot (mode);
    applyPresetToMode (presetName, mode);
}

void KiruDeviceProperties::loadPresetEntryToSlot (int mode, const juce::ValueTree& presetTree, const juce::String& presetFileName)
{
    loadPresetToSlot (mode, readValue<juce::String> (presetTree, Ids::name), presetFileName);
}

void KiruDeviceProperties::updateFromSynthPatch (const juce::ValueTree& patchTree)
{
    // A tree of a type other than the synth patch's counts as the drum patch, since a mode is read
    // from synth patches alone.
    const auto mode = patchTree.hasType (KiruSynthPatch::Ids::treeType) ? KiruMode::fromName (getModeProperty (patchTree))
                                                                         : KiruMode::Drums;

    // A patch inside a preset has a parent that carries the preset's name. Without such a parent
    // the stored name stays as it is, and the checksum is still updated below.
    if (const auto preset = patchTree.getParent(); preset.hasProperty (Ids::name))
        setModePresetName (mode, preset.getProperty (Ids::name).toString());

    // The list keeps one entry per part; a patch of no part, or a list without the entry, is left alone.
    auto crcs = getPresetCrcs();

    if (mode < 0 || static_cast<size_t> (mode) >= crcs.size())
        return;

    // Replaces this part's entry and keeps the others: for Chords, mode 2, that is the third. The
    // list has to be read, altered and written back whole because the checksums share one text
    // property.
    crcs[static_cast<size_t> (mode)] = calculateTreeCrc32 (patchTree);
    setPresetCrcs (crcs);
}

void KiruDeviceProperties::requestSongPull (juce::ValueTree deviceTree)
{
    // A temporary wrapper is enough, because it writes to the shared device tree and the wrappers
    // that listen there hear it. The order matters: ValueTree listeners run inside the write, so
    // what they do in answer to requestSongData happens while the lock is set. The lock is
    // released before the completion is queued, so a listener hearing the completion finds the
    // lock already off.
    KiruDeviceProperties device;
    device.attachExisting (deviceTree);
    device.setDeviceUiLock (true);
    device.requestSongData();
    device.setDeviceUiLock (false);
    device.triggerQueueSongPullComplete();
}

//==================================================================================================
void KiruDeviceProperties::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // The device tree belongs to the message thread; a write from anywhere else is a fault.
    JUCE_ASSERT_MESSAGE_THREAD

    if (changedTree == tree)
    {
        // Root changes that isForcedEcho recognises are dropped, and the others are dispatched.
        // Changes in a direct child go to dispatchModeChild below. Anything deeper, such as a
        // single Seeker record, matches neither branch and is announced through its notice on the
        // root instead.
        if (! isForcedEcho (property))
            dispatchRoot (property);
    }
    else if (changedTree.getParent() == tree)
        dispatchModeChild (changedTree, property);
}

bool KiruDeviceProperties::dispatchModeChild (const juce::ValueTree& child, const juce::Identifier& property)
{
    // Reads mode and value after the callback test, so an unset callback costs no lookup. It
    // returns true either way, which tells the caller that the property was recognised and not
    // that someone was called.
    const auto withModeAndText = [&] (const juce::Identifier& key, const auto& callback)
    {
        if (callback)
            callback (modeOf (child, key), child.getProperty (property, juce::String()).toString());

        return true;
    };

    // For the levels, whose children store the part under the plain mode key. The value is cut to
    // its low byte in the same way as in the getters.
    const auto withModeAndByte = [&] (const auto& callback)
    {
        if (callback)
            callback (modeOf (child, Ids::mode), lowByte (readValue<int> (child, property)));

        return true;
    };

    // The && makes a change of the child's mode property return false: it identifies the part and
    // is not reported as a change of its data. The other text children follow the same pattern.
    if (child.hasType (Ids::modeTuning))
        return property == Ids::tuning && withModeAndText (Ids::mode, onModeTuning);

    if (child.hasType (Ids::modePresetName))
        return property == Ids::name && withModeAndText (Ids::mode, onModePresetName);

    if (child.hasType (Ids::ModeSettings))
    {
        if (property == Ids::quantize)
        {
            // The stored int is cast as it stands. Limiting it to known values happens in
            // setQuantizeMode, so a value written through setQuantize or by another writer of the
            // tree arrives here unfiltered.
            if (onQuantize)
                onQuantize (modeOf (child, Ids::mode), (KiruQuantize::ml_quantizer_mode) readValue<int> (child, property));

            return true;
        }

        if (property == Ids::delay)   return withModeAndByte (onDelay);
        if (property == Ids::reverb)  return withModeAndByte (onReverb);
        if (property == Ids::volume)  return withModeAndByte (onVolume);
        return false;
    }

    if (child.hasType (Ids::BezierCurves))
        return property == Ids::bezierCurvesData && withModeAndText (Ids::bezierCurvesMode, onBezierCurves);

    if (child.hasType (Ids::GestureCurveAssignments))
        return property == Ids::gestureCurveAssignmentsData && withModeAndText (Ids::gestureCurveAssignmentsMode, onGestureCurveAssignments);

    if (child.hasType (Ids::EventCurveAssignments))
        return property == Ids::eventCurveAssignmentsData && withModeAndText (Ids::eventCurveAssignmentsMode, onEventCurveAssignments);

    // Patches, loops and the remaining child types have no callbacks in this class; most of them
    // are bound to member wrappers in treeAttached.
    return false;
}

KiruDeviceProperties::PatternList KiruDeviceProperties::patternsOf (int mode) const
{
    PatternList patterns;

    // One pair of duration and data per child, in child order. A part without a Patterns container
    // gives an empty list, as an invalid tree iterates without children.
    for (const auto& child : findModeChild (Ids::Patterns, Ids::patternMode, mode))
        patterns.emplace_back (readValue<int> (child, Ids::patternDuration), readValue<juce::String> (child, Ids::patternData));

    return patterns;
}

bool KiruDeviceProperties::dispatchRoot (const juce::Identifier& property)
{
    // Each row: the property, its callback, and the arguments read only when the callback is set.
#define KIRU_DISPATCH(id, callback, ...) \
    if (property == Ids::id) { if (callback) callback (__VA_ARGS__); return true; }

    // The listener call brings the property's name but not its value, so these helpers read the
    // current value back from the tree. The macro puts them inside the callback test, which means
    // that nothing is read or parsed for a callback that is not set.
    const auto text = [this, &property] { return getString (property); };
    const auto byte = [this, &property] { return lowByte (getInt (property)); };
    // Splits the request text anew on each call. For a text of two fields, fields (1) is the
    // second, and fields (2) would be the empty text.
    const auto fields = [this, &property] (int index) { return fieldOf (KiruFileRequest::splitFileRequestFields (getString (property)), index); };

    KIRU_DISPATCH (activeMode, onActiveMode, activeMode.get())
    KIRU_DISPATCH (ampVolume, onAmpVolume, byte())
    KIRU_DISPATCH (anyEventsInLooper, onAnyEventsInLooper, anyEventsInLooper.get())
    KIRU_DISPATCH (autoPowerDown, onAutoPowerDown, getAutoPowerDown())
    KIRU_DISPATCH (batteryChargePercent, onBatteryChargePercent, byte())
    KIRU_DISPATCH (deviceUiLock, onDeviceUiLock, deviceUiLock.get())
    KIRU_DISPATCH (dfuMode, onDfuMode)
    KIRU_DISPATCH (eraseActiveLoop, onEraseActiveLoop)
    KIRU_DISPATCH (eraseSong, onEraseSong)
    KIRU_DISPATCH (fileCopyFile, onFileCopyFile, fields (0), fields (1), fields (2), fields (3))
    KIRU_DISPATCH (fileClose, onFileClose)
    KIRU_DISPATCH (fileCreateDirectory, onFileCreateDirectory, text())
    KIRU_DISPATCH (fileDeleteDirectory, onFileDeleteDirectory, text())
    KIRU_DISPATCH (fileDeleteFile, onFileDeleteFile, fields (0), fields (1))
    KIRU_DISPATCH (fileGetFileCrc, onFileGetFileCrc, fields (0), fields (1))
    KIRU_DISPATCH (fileListDirectory, onFileListDirectory, text())
    KIRU_DISPATCH (fileListDirectoryPath, onFileListDirectoryPath, text())
    KIRU_DISPATCH (fileListDirectoryData, onFileListDirectoryData, text())
    KIRU_DISPATCH (fileOpenForRead, onFileOpenForRead, fields (0), fields (1))
    KIRU_DISPATCH (fileOpenForWrite, onFileOpenForWrite, fields (0), fields (1))
    KIRU_DISPATCH (fileRead, onFileRead)
    KIRU_DISPATCH (fileReadSetLocalFile, onFileReadSetLocalFile, text())
    KIRU_DISPATCH (fileWrite, onFileWrite, getFileWriteData())
    KIRU_DISPATCH (fileWriteLocalFile, onFileWriteLocalFile, getFileWriteLocalFile().localFile, getFileWriteLocalFile().byteCount)
    KIRU_DISPATCH (fileRenameDirectory, onFileRenameDirectory, fields (0), fields (1))
    KIRU_DISPATCH (fileRenameFile, onFileRenameFile, fields (0), fields (1), fields (2), fields (3))
    KIRU_DISPATCH (RequestPresetDirWriteCounterPropertyId, onRequestPresetDirWriteCounter)
    KIRU_DISPATCH (RequestSongDirWriteCounterPropertyId, onRequestSongDirWriteCounter)
    KIRU_DISPATCH (RequestSamplePoolDirWriteCounterPropertyId, onRequestSamplePoolDirWriteCounter)
    KIRU_DISPATCH (PresetDirWriteCounterPropertyId, onPresetDirWriteCounter, getInt (property))
    KIRU_DISPATCH (SongDirWriteCounterPropertyId, onSongDirWriteCounter, getInt (property))
    KIRU_DISPATCH (SamplePoolDirWriteCounterPropertyId, onSamplePoolDirWriteCounter, getInt (property))
    KIRU_DISPATCH (AssignSongToSlotProperty, onAssignSongToSlot, loadedSongs.getSlotFileName (byte()), byte())
    KIRU_DISPATCH (SetSelectedSongSlotProperty, onSetSelectedSongSlot, byte())
    KIRU_DISPATCH (triggerIncModifierVersion, onTriggerIncModifierVersion)
    KIRU_DISPATCH (triggerIncSeekerVersion, onTriggerIncSeekerVersion)
    KIRU_DISPATCH (triggerLoadPresetComplete, onTriggerLoadPresetComplete)
    KIRU_DISPATCH (triggerLoadSongComplete, onTriggerLoadSongComplete)
    KIRU_DISPATCH (metronomeMode, onMetronomeMode, metronomeMode.get())
    KIRU_DISPATCH (midiMode, onMidiMode, midiMode.get())
    KIRU_DISPATCH (mobileMidiMode, onMobileMidiMode, mobileMidiMode.get())
    KIRU_DISPATCH (vibration, onVibration, vibration.get())
    KIRU_DISPATCH (pitchBendRange, onPitchBendRange, byte())
    KIRU_DISPATCH (presetCrcs, onPresetCrcs, getPresetCrcs())
    KIRU_DISPATCH (presetPullComplete, onPresetPullComplete)
    KIRU_DISPATCH (queueProgressMessage, onQueueProgressMessage, text())
    KIRU_DISPATCH (progressMessage, onProgressMessage, text())
    KIRU_DISPATCH (queueLoadSongComplete, onQueueLoadSongComplete)
    KIRU_DISPATCH (queueLoadPresetComplete, onQueueLoadPresetComplete)
    KIRU_DISPATCH (queuePullPresetComplete, onQueuePullPresetComplete)
    KIRU_DISPATCH (queueSongPullComplete, onQueueSongPullComplete)
    KIRU_DISPATCH (triggerReloadSynthPart, onTriggerReloadSynthPart)
    KIRU_DISPATCH (requestAmpVolume, onRequestAmpVolume)
    KIRU_DISPATCH (requestAnyEventsInLooper, onRequestAnyEventsInLooper)
    KIRU_DISPATCH (requestBatteryChargePercent, onRequestBatteryChargePercent)
    KIRU_DISPATCH (requestLooperCrcs, onRequestLooperCrcs)
    KIRU_DISPATCH (requestPresetCrcs, onRequestPresetCrcs)
    KIRU_DISPATCH (requestBassPresetData, onRequestBassPresetData)
    KIRU_DISPATCH (requestChordsPresetData, onRequestChordsPresetData)
    KIRU_DISPATCH (requestDrumsPresetData, onRequestDrumsPresetData)
    KIRU_DISPATCH (requestLeadPresetData, onRequestLeadPresetData)
    KIRU_DISPATCH (requestSongData, onRequestSongData)
    KIRU_DISPATCH (requestTransportState, onRequestTransportState)
    KIRU_DISPATCH (restart, onRestart)
    KIRU_DISPATCH (rootNote, onRootNote, signedLowByte (getInt (property)))
    KIRU_DISPATCH (triggerSaveComplete, onTriggerSaveComplete)
    KIRU_DISPATCH (scale, onScale, signedLowByte (getInt (property)))
    KIRU_DISPATCH (sendUserConfig, onSendUserConfig)
    KIRU_DISPATCH (songName, onSongName, text())
    KIRU_DISPATCH (modified, onModified, modified.get())
    KIRU_DISPATCH (songPullComplete, onSongPullComplete)
    KIRU_DISPATCH (speakerEnable, onSpeakerEnable, speakerEnable.get())
    KIRU_DISPATCH (tempo, onTempo, tempo.get())
    KIRU_DISPATCH (transportCommand, onTransportCommand, byte())
    KIRU_DISPATCH (transportState, onTransportState, byte())
    KIRU_DISPATCH (updateCommand, onUpdateCommand, byte())
    KIRU_DISPATCH (triggerStartDeviceDetection, onTriggerStartDeviceDetection)
#undef KIRU_DISPATCH

    const auto slot = byte();

    // Reached when no row above matched. The groups are tried in turn until one recognises the
    // property, and the result is false when none does. Assigning and selecting use one callback
    // for the four parts, hence the repeated pointer, and the mode argument tells them apart; the
    // other groups have a callback per part, listed in mode order: Drums, Bass, Chords, Lead. The
    // file name is looked up at dispatch time, so it must have been stored before the notice was
    // written.
    return dispatchNotice (assignPresetSlotProperties, { &onAssignPresetToSlot, &onAssignPresetToSlot, &onAssignPresetToSlot, &onAssignPresetToSlot }, property,
                           [&] (int mode, const auto& callback) { callback ((KiruMode::ModeId) mode, loadedPresets.getSlotFileName (mode, slot), slot); })
        || dispatchNotice (selectPresetSlotProperties, { &onSelectPresetSlot, &onSelectPresetSlot, &onSelectPresetSlot, &onSelectPresetSlot }, property,
                           [&] (int mode, const auto& callback) { callback ((KiruMode::ModeId) mode, slot); })
        || dispatchNotice (loopsChanged, { &onDrumsLoopsChanged, &onBassLoopsChanged, &onChordsLoopsChanged, &onLeadLoopsChanged }, property,
                           [this] (int mode, const auto& callback)
                           {
                               // This callback gets no data, so it is called only if the part's
                               // loop tree is there for the listener to read.
                               if (getLoopDataForMode (mode, tree).isValid())
                                   callback();
                           })
        || dispatchNotice (modifiersChanged, { &onDrumsModifiersChanged, &onBassModifiersChanged, &onChordsModifiersChanged, &onLeadModifiersChanged }, property,
                           [this] (int mode, const auto& callback)
                           {
                               // A missing container suppresses the callback, while an empty one
                               // still calls it with an empty list; that is how a listener learns
                               // that a part's records were cleared.
                               if (const auto container = getModifiersTree (mode); container.isValid())
                                   callback (recordsOf (container, Ids::modifierData));
                           })
        || dispatchNotice (seekersChanged, { &onDrumsSeekersChanged, &onBassSeekersChanged, &onChordsSeekersChanged, &onLeadSeekersChanged }, property,
                           [this] (int mode, const auto& callback)
                           {
                               if (const auto container = getSeekersTree (mode); container.isValid())
                                   callback (recordsOf (container, Ids::seekerData));
                           })
        || dispatchNotice (patternsChanged, { &onDrumsPatternsChanged, &onBassPatternsChanged, &onChordsPatternsChanged, &onLeadPatternsChanged }, property,
                           [this] (int mode, const auto& callback)
                           {
                               // The container is tested separately because patternsOf returns an
                               // empty list both for a missing container and for an empty one, and
                               // the callback should run for the second alone.
                               if (findModeChild (Ids::Patterns, Ids::patternMode, mode).isValid())
                                   callback (patternsOf (mode));
                           });
}
