// The two directions between the device tree and the edit buffer: the device-to-buffer tables
// (root and per-mode properties, patch parameters, loop data), the tuning callbacks, and the
// buffer-to-device dispatch.

#include "library/SongEditBufferManager.h"

#include "content/KeyNames.h"

namespace
{
    using ModeId = KiruMode::ModeId;
    using TextList = KiruDeviceProperties::TextList;

    //==============================================================================================
    // Patch parameters, device to buffer: every parameter of a patch class, in its declaration
    // order, under its own name and unscaled. The rows come from the patch classes' own lists.

    template <typename Patch>
    struct ParameterRow
    {
        // Points to the callback member of the class, not to one object's callback. Combined with
        // a patch it names the std::function to assign, so one static row serves every patch of
        // the class, such as each drum of a kit.
        std::function<void (uint8_t)> Patch::* callback;
        const juce::Identifier* parameter;
    };

    // Declared without a body: a patch class that has no specialisation below fails to compile in
    // bindParameters instead of binding nothing.
    template <typename Patch>
    struct ParameterTable;

// Pastes the capitalised name to "on" and drops the remaining fields of the list entry: foo, Foo
// gives &P::onFoo and &P::Ids::foo. P is the alias made by the table macro, so a row can be
// expanded only inside a table.
#define EDIT_BUFFER_PARAMETER_ROW(name, Name, ...) ParameterRow<P> { &P::on##Name, &P::Ids::name },
#define EDIT_BUFFER_PARAMETER_TABLE(Patch, parameterList) \
    template <> struct ParameterTable<Patch> \
    { \
        using P = Patch; \
        static inline const ParameterRow<P> rows[] { parameterList (EDIT_BUFFER_PARAMETER_ROW) }; \
    };

    // The specialisations have to stand before the first use of their tables, which is in the bind
    // methods further down.
    EDIT_BUFFER_PARAMETER_TABLE (KiruSynthPatch, KIRU_SYNTH_PATCH_PARAMETERS)
    EDIT_BUFFER_PARAMETER_TABLE (KiruDrumPatch, KIRU_DRUM_PATCH_PARAMETERS)
    EDIT_BUFFER_PARAMETER_TABLE (KiruCymbalPatch, KIRU_CYMBAL_PATCH_PARAMETERS)
    EDIT_BUFFER_PARAMETER_TABLE (KiruShakerPatch, KIRU_SHAKER_PATCH_PARAMETERS)

#undef EDIT_BUFFER_PARAMETER_TABLE
#undef EDIT_BUFFER_PARAMETER_ROW

    /** Each device parameter's callback stores the byte as the buffer's int of the same name,
        unheard by the buffer wrapper; then the device wrapper listens. */
    template <typename Patch>
    void bindParameters (Patch& device, Patch& buffer)
    {
        // Stops the build when the rows and the class's own parameter count disagree, so a
        // parameter cannot silently go without a callback.
        static_assert (std::size (ParameterTable<Patch>::rows) == Patch::numParameters);

        // The lambda holds the buffer patch by reference, so that patch must live as long as the
        // device callback can be called. The identifier's address stays valid because it is a
        // static member of the patch class.
        for (const auto& row : ParameterTable<Patch>::rows)
            device.*(row.callback) = [&buffer, id = row.parameter] (uint8_t value) { buffer.setInt (value, *id, false); };

        // Comes after the loop so that the first change heard finds its callback in place.
        device.setListening (true);
    }

    //==============================================================================================
    // Loop data, device to buffer.

    struct LoopRow
    {
        const char* property;
        // A plain function pointer, which the outer lambda of a row converts to because it
        // captures nothing. The buffer is captured one level further in, by the callback being
        // installed.
        void (*install) (KiruLoopData& device, KiruLoopData& buffer);
    };

    // Each row assigns its callback and so replaces an earlier one: binding twice does not write
    // twice. The callbacks refer to the buffer's loop data, which must outlive them.
    const LoopRow loopRows[]
    {
        { "writeIndex",      [] (KiruLoopData& d, KiruLoopData& b) { d.onWriteIndexChanged      = [&b] (int v) { b.setWriteIndex (v); }; } },
        { "recordStartTime", [] (KiruLoopData& d, KiruLoopData& b) { d.onRecordStartTimeChanged = [&b] (int v) { b.setRecordStartTime (v); }; } },
        { "recordStopTime",  [] (KiruLoopData& d, KiruLoopData& b) { d.onRecordStopTimeChanged  = [&b] (int v) { b.setRecordStopTime (v); }; } },
        { "lastEventTime",   [] (KiruLoopData& d, KiruLoopData& b) { d.onLastEventTimeChanged   = [&b] (int v) { b.setLastEventTime (v); }; } },
        { "nBars",           [] (KiruLoopData& d, KiruLoopData& b) { d.onNBarsChanged           = [&b] (uint16_t v) { b.setNBars (v); }; } },
        { "eventData",       [] (KiruLoopData& d, KiruLoopData& b) { d.onEventDataChanged       = [&b] (const juce::String& v) { b.setEventData (v); }; } },
        // Stored as lower-case hexadecimal without leading zeros, "0" for 0.
        { "eventDataCrc",    [] (KiruLoopData& d, KiruLoopData& b) { d.onEventDataCrcChanged    = [&b] (uint32_t v) { b.setEventDataCrc (v); }; } },
    };

    /** The sound patch of the buffer's preset as a synth patch; unbound for a kit. */
    void writeSynthPatch (const PresetBuffer& buffer, void (KiruSynthPatch::* set) (uint8_t), uint8_t value)
    {
        const auto patch = buffer.presetEntry.getSoundPatch();

        // A kit's patch has a different type, so a delay or reverb value for it is dropped here.
        if (! patch.hasType (KiruSynthPatch::Ids::treeType))
            return;

        // A short-lived wrapper is enough: it shares the existing tree, so the value stays there
        // after the wrapper is gone. The setter comes in as a member pointer, which lets delay and
        // reverb use the same path.
        KiruSynthPatch synth;
        synth.attachExisting (patch);
        (synth.*set) (value);
    }
}

//==================================================================================================
// Device root and per-mode properties to the edit buffer, in row order. The per-mode rows act on
// the buffer of the callback's mode and do nothing when no buffer carries it.

struct SongEditBufferManager::RootRow
{
    const char* property;
    // Takes the manager as an argument instead of capturing it, so that one static table can serve
    // any manager.
    void (*install) (SongEditBufferManager&);
};

// Hands out a table that is built at the first call and lives until the program ends. It sits
// inside a member function so that its lambdas can reach what the manager itself can. The caller
// gets the length through count, because the returned pointer does not carry it.
const SongEditBufferManager::RootRow* SongEditBufferManager::rootRows (size_t& count)
{
    using M = SongEditBufferManager;
    using D = KiruDeviceProperties;

    // Runs the effect with the mode's buffer, when there is one.
    static constexpr auto withBuffer = [] (M& m, int mode, auto&& effect)
    {
        if (auto* buffer = m.findBuffer (mode))
            effect (*buffer);
    };

    // The four notices of one kind of record, indexed by mode, each rebuilding its mode's list.
    using Notice = std::function<void (TextList)> D::*;
    // Static, like withBuffer, so that the row lambdas can use it without a capture. A lambda with
    // a capture would not convert to the plain pointer in RootRow.
    static constexpr auto onRecordNotices = [] (M& m, std::array<Notice, 4> notices, void (*rebuild) (PresetBuffer&, const TextList&))
    {
        // The mode number is also the index into the four notices, so the rows must list them in
        // the order Drums, Bass, Chords, Lead.
        for (int mode = KiruMode::Drums; mode <= KiruMode::Lead; ++mode)
            m.deviceProperties.*(notices[(size_t) mode]) = [&m, mode, rebuild] (TextList records)
            {
                // The notice keeps its own copy of the mode, since the loop variable is gone when
                // records arrive. References suffice for the inner lambda because it runs before
                // withBuffer returns.
                withBuffer (m, mode, [&] (PresetBuffer& b) { rebuild (b, records); });
            };
    };

    static const RootRow rows[]
    {
        /*  1 */ { "songName", [] (M& m) { m.deviceProperties.onSongName = [&m] (juce::String text) { m.editSong.setName (text); }; } },
        /*  2 */ { "tempo",    [] (M& m) { m.deviceProperties.onTempo = [&m] (float bpm) { m.editSong.setTempo (bpm); }; } },
        /*  3 */ { "scale",    [] (M& m) { m.deviceProperties.onScale = [&m] (int8_t scale) { m.songTuningWriter.setName (scaleNameForIndex (scale)); }; } },
        /*  4 */ { "rootNote", [] (M& m)
                   {
                       // The raw note goes on unchanged; folding it to a pitch class and handling
                       // a negative one happen in setSongKeyFromRootNote.
                       m.deviceProperties.onRootNote = [&m] (int8_t note) { m.setSongKeyFromRootNote (note); };
                   } },
        /*  5 */ { "modePresetName", [] (M& m)
                   {
                       m.deviceProperties.onModePresetName = [&m] (ModeId mode, juce::String text)
                       {
                           withBuffer (m, mode, [&] (PresetBuffer& b)
                           {
                               // Set before the reference is refreshed, so that the refresh runs
                               // with the new name in place.
                               b.presetEntry.setName (text);
                               m.refreshPresetReference (b);
                           });
                       };
                   } },
        /*  6 */ { "quantize", [] (M& m)
                   {
                       m.deviceProperties.onQuantize = [&m] (ModeId mode, KiruQuantize::ml_quantizer_mode quantize)
                       {
                           // The buffer serves only as a gate here: the value goes to the edit
                           // song's part of that mode, not into the preset.
                           withBuffer (m, mode, [&] (PresetBuffer&) { m.editSong.getMode (mode).setQuantizationModeChecked (quantize); });
                       };
                   } },
        /*  7 */ { "delay", [] (M& m)
                   {
                       m.deviceProperties.onDelay = [&m] (ModeId mode, uint8_t value)
                       {
                           // Delay and reverb belong to the preset's sound patch, unlike quantize
                           // and volume, which are stored in the song's part.
                           withBuffer (m, mode, [&] (PresetBuffer& b) { writeSynthPatch (b, &KiruSynthPatch::setDelayLevel, value); });
                       };
                   } },
        /*  8 */ { "reverb", [] (M& m)
                   {
                       m.deviceProperties.onReverb = [&m] (ModeId mode, uint8_t value)
                       {
                           withBuffer (m, mode, [&] (PresetBuffer& b) { writeSynthPatch (b, &KiruSynthPatch::setReverbLevel, value); });
                       };
                   } },
        /*  9 */ { "volume", [] (M& m)
                   {
                       m.deviceProperties.onVolume = [&m] (ModeId mode, uint8_t value)
                       {
                           withBuffer (m, mode, [&] (PresetBuffer&) { m.editSong.getMode (mode).setVolume (value); });
                       };
                   } },
        /* 10 */ { "bezierCurvesData", [] (M& m)
                   {
                       m.deviceProperties.onBezierCurves = [&m] (ModeId mode, juce::String text)
                       {
                           withBuffer (m, mode, [&] (PresetBuffer& b) { b.bezierCurvesEntry.setCurvesData (text); });
                       };
                   } },
        /* 11 */ { "gestureCurveAssignmentsData", [] (M& m)
                   {
                       m.deviceProperties.onGestureCurveAssignments = [&m] (ModeId mode, juce::String text)
                       {
                           // Gesture and event assignments use a setter of the same name on two
                           // different entries, so the entry chosen here is what keeps them apart.
                           withBuffer (m, mode, [&] (PresetBuffer& b) { b.gestureCurvesEntry.setAssignmentsData (text); });
                       };
                   } },
        /* 12 */ { "eventCurveAssignmentsData", [] (M& m)
                   {
                       m.deviceProperties.onEventCurveAssignments = [&m] (ModeId mode, juce::String text)
                       {
                           withBuffer (m, mode, [&] (PresetBuffer& b) { b.eventCurvesEntry.setAssignmentsData (text); });
                       };
                   } },
        /* 13 */ { "tuning", [] (M& m)
                   {
                       m.deviceProperties.onModeTuning = [&m] (ModeId mode, juce::String text)
                       {
                           withBuffer (m, mode, [&] (PresetBuffer& b)
                           {
                               // Notes are computed for every mode that has a buffer, drums
                               // included. The scale name is then derived from the same text, but
                               // a drum tuning keeps the name it had.
                               b.tuningEntry.computeNotes (text, true);

                               if (mode != KiruMode::Drums)
                                   b.tuningEntry.setName (scaleNameFromSemitones (text));
                           });
                       };
                   } },
        /* 14 */ { "modifiers", [] (M& m)
                   {
                       // Swapping two of these members would put one mode's records into another
                       // mode's list, and the compiler would not notice, as their types are equal.
                       onRecordNotices (m, { &D::onDrumsModifiersChanged, &D::onBassModifiersChanged, &D::onChordsModifiersChanged, &D::onLeadModifiersChanged },
                                        [] (PresetBuffer& b, const TextList& records) { b.modifierList.setFromModifierData (records); });
                   } },
        /* 15 */ { "seekers", [] (M& m)
                   {
                       // The rebuild lambda must stay without captures, because onRecordNotices
                       // takes it as a plain function pointer. It gets the buffer and the records
                       // as arguments.
                       onRecordNotices (m, { &D::onDrumsSeekersChanged, &D::onBassSeekersChanged, &D::onChordsSeekersChanged, &D::onLeadSeekersChanged },
                                        [] (PresetBuffer& b, const TextList& records) { b.seekerList.setFromSeekerData (records); });
                   } },
    };

    count = std::size (rows);
    return rows;
}

//==================================================================================================
// The edit buffer to the device through the tuning callbacks, in any link state.

struct SongEditBufferManager::TuningRow
{
    const char* trigger;
    void (*install) (SongEditBufferManager&);
};

// Works like rootRows in the other direction: these callbacks sit on the buffer's tunings and
// write to the device properties.
const SongEditBufferManager::TuningRow* SongEditBufferManager::tuningRows (size_t& count)
{
    using M = SongEditBufferManager;

    static const TuningRow rows[]
    {
        { "song tuning key", [] (M& m)
          {
              m.songTuning.onKeyChanged = [&m] (const juce::String&)
              {
                  // Reads the key back from the tree through the same function as sendSongChange,
                  // so both paths send the same note for the same key.
                  m.deviceProperties.setRootNote (static_cast<int8_t> (rootNoteForKey (m.songTuning.getTree())));
              };
          } },
        { "song tuning name", [] (M& m)
          {
              m.songTuning.onNameChanged = [&m] (const juce::String&)
              {
                  // The scale is sent as 1 for minor and 0 for anything else, so a scale that is
                  // neither major nor minor also goes out as 0.
                  m.deviceProperties.setScale (TuningEntry::isMinor (m.songTuning.getTree()) ? 1 : 0);
              };
          } },
        { "preset tuning", [] (M& m)
          {
              // The loop variable is a reference, so the callback refers to the manager's own
              // buffer and not to a copy. The buffers must therefore stay where they are while the
              // callbacks are set.
              for (auto& buffer : m.presetBuffers)
                  buffer.tuningEntry.onTuningChanged = [&m, &buffer] (const juce::String& text) { m.sendModeTuning (buffer, text); };
          } },
    };

    count = std::size (rows);
    return rows;
}

//==================================================================================================
void SongEditBufferManager::bindTunings()
{
    // Attached before the rows are installed, since the song tuning callbacks read their values
    // back through this wrapper's tree.
    songTuning.attachExisting (editSong.getTuningEntry());

    size_t count = 0;
    const auto* rows = tuningRows (count);

    for (size_t i = 0; i < count; ++i)
        rows[i].install (*this);
}

void SongEditBufferManager::bindDeviceProperties()
{
    size_t count = 0;
    const auto* rows = rootRows (count);

    // The rows only assign callbacks; the root notices start at the end of this method, when
    // everything is bound.
    for (size_t i = 0; i < count; ++i)
        rows[i].install (*this);

    // Dereferenced without a check, as are the three synth buffers below: a buffer for each of the
    // four modes must exist before this method is called.
    auto& drums = *findBuffer (KiruMode::Drums);
    auto& deviceKit = deviceProperties.getKitPatch();

    bindLoopData (deviceProperties.getLoopData (KiruMode::Drums), drums.loopData);

    // Device and buffer parts are paired by index, so drum 2 of the device writes to drum 2 of the
    // buffer. Cymbals follow the same rule.
    for (int i = 0; i < KiruKitPatch::numDrums; ++i)
        bindDrumPatch (deviceKit.getDrum (i), drums.kitPatch.getDrum (i));

    for (int i = 0; i < KiruKitPatch::numCymbals; ++i)
        bindCymbalPatch (deviceKit.getCymbal (i), drums.kitPatch.getCymbal (i));

    bindShakerPatch (deviceKit.getShaker(), drums.kitPatch.getShaker());

    // Drums are left out because their sound is the kit bound above, not a synth patch.
    for (auto mode : { KiruMode::Bass, KiruMode::Chords, KiruMode::Lead })
    {
        auto& buffer = *findBuffer (mode);
        bindLoopData (deviceProperties.getLoopData (mode), buffer.loopData);
        bindSynthPatch (deviceProperties.getSynthPatch (mode), buffer.synthPatch);
    }

    // The loop data and patch wrappers were switched on by their own bind calls. The root wrapper
    // comes last, so that its notices find all the bindings complete.
    deviceProperties.setListening (true);
}

void SongEditBufferManager::bindSynthPatch (KiruSynthPatch& device, KiruSynthPatch& buffer)     { bindParameters (device, buffer); }
void SongEditBufferManager::bindDrumPatch (KiruDrumPatch& device, KiruDrumPatch& buffer)        { bindParameters (device, buffer); }
void SongEditBufferManager::bindCymbalPatch (KiruCymbalPatch& device, KiruCymbalPatch& buffer)  { bindParameters (device, buffer); }
void SongEditBufferManager::bindShakerPatch (KiruShakerPatch& device, KiruShakerPatch& buffer)  { bindParameters (device, buffer); }

void SongEditBufferManager::bindLoopData (KiruLoopData& device, KiruLoopData& buffer)
{
    for (const auto& row : loopRows)
        row.install (device, buffer);

    // Switched on after the rows, for the same reason as in bindParameters.
    device.setListening (true);
}

//==================================================================================================
bool SongEditBufferManager::isTuningChange (const juce::ValueTree& tree, const juce::Identifier& property)
{
    using Ids = TuningEntry::Ids;

    // In a tuning tree any property counts, even its name; in other trees only the listed
    // properties do. sendPresetChange deals with names before it asks, so a renamed preset tuning
    // does not get this far.
    return tree.hasType (Ids::treeType)
        || property == Ids::treeType || property == Ids::tuning || property == Ids::key
        || property == Ids::midiOctave || property == Ids::intervals || property == Ids::transpositionType;
}

// Folds the note into one octave: 14 % 12 is 2 and selects keyNames()[2], while -1 % 12 stays -1
// and clears the key. The index therefore cannot exceed 11.
void SongEditBufferManager::setSongKeyFromRootNote (int rootNote)
{
    // The remainder keeps the note's sign: a negative one names no key. Then there is nothing to
    // compute notes from either (computing them from no key would name C, which would go back to
    // the device as its root note), so the notes stay as they are.
    if (const auto pitchClass = rootNote % 12; pitchClass >= 0)
        songTuningWriter.setKey (keyNames()[pitchClass], true);
    else
        songTuningWriter.setKey ({}, false);
}

// Counterpart of setSongKeyFromRootNote: an empty key goes out as -1, and a -1 coming in clears
// the key again. Without the test for empty the round trip would depend on what the pitch class
// lookup makes of an empty name.
int SongEditBufferManager::rootNoteForKey (const juce::ValueTree& tuning)
{
    // An empty key names no note: the device gets -1, as for any name that is not a key, so the
    // device's own "no key" comes back unchanged from the buffer.
    return TuningEntry::getKey (tuning).isEmpty() ? -1 : getKeyPitchClass (tuning);
}

void SongEditBufferManager::sendModeTuning (PresetBuffer& buffer, const juce::String& tuningText)
{
    // A wrapper of its own hears whether this write changes the device's tuning of the mode, and
    // only then asks the device to rebuild the synth part.
    KiruDeviceProperties writer (KiruDeviceProperties::Ids::treeType);
    // Binds to the device's own tree, so the write below reaches the same data that
    // deviceProperties holds.
    writer.attachExisting (deviceProperties.getTree());
    writer.onModeTuning = [this] (ModeId, juce::String) { deviceProperties.triggerReloadSynthPart(); };
    // Has to be on before the write, or the change would go unheard and no reload would be asked
    // for. The callback lasts no longer than this call, because the writer is local.
    writer.setListening (true);
    // Passes true so that the writer hears its own change; sendPresetChange passes false for the
    // same property.
    writer.setModeTuning (buffer.modeId, tuningText, true);
}

//==================================================================================================
void SongEditBufferManager::valueTreePropertyChanged (juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // The device's slot assignments, in any link state: the parts' preset references follow them.
    if (listenedLoadedPresets.isValid() && (changedTree == listenedLoadedPresets || changedTree.isAChildOf (listenedLoadedPresets)))
    {
        // Returning here keeps a slot change from being sent back or marking the edit buffer as
        // modified. The test stands before the connection check because the references must also
        // follow while no device is connected.
        refreshPresetReferences();
        return;
    }

    // Without a connection nothing is sent from here and the modified flag stays as it is. The
    // tuning callbacks do not pass through this method.
    if (commProperties.getConnectedStatus() != ConnectionStatus::connected)
        return;

    const auto songTree = editSong.getTree();

    // isAChildOf looks through all ancestors, so a change at any depth below the song counts as a
    // song change.
    if (changedTree == songTree || changedTree.isAChildOf (songTree))
    {
        sendSongChange (changedTree, property);
    }
    else
    {
        for (auto* buffer : buffersByMode)
        {
            const auto presetTree = buffer->presetEntry.getTree();

            if (changedTree == presetTree || changedTree.isAChildOf (presetTree))
            {
                // The first preset that holds the tree takes the change, and the search ends
                // there.
                sendPresetChange (*buffer, changedTree, property);
                break;
            }
        }
    }

    // Reached by every change that passed the checks above, even when it has no counterpart on the
    // device and nothing was sent.
    editBufferFlags.setEditBufferModified (true);
}

void SongEditBufferManager::sendSongChange (const juce::ValueTree& changedTree, const juce::Identifier& property)
{
    // The song's own properties are handled in this block, which ends with a return. The code
    // after it can therefore take the tree's name as a mode name.
    if (changedTree == editSong.getTree())
    {
        if (property == SharedIds::name)
        {
            deviceProperties.setSongName (editSong.getName());
        }
        else if (property == SongEntry::Ids::tempo)
        {
            deviceProperties.setTempo (editSong.getTempo());
        }
        else if (isTuningChange (changedTree, property))
        {
            // A tuning change sends scale and root note together, both read afresh from the tuning
            // entry, whichever of its properties changed.
            const auto tuning = editSong.getTuningEntry();
            deviceProperties.setScale (TuningEntry::isMinor (tuning) ? 1 : 0);
            deviceProperties.setRootNote (static_cast<int8_t> (rootNoteForKey (tuning)));
        }

        return;
    }

    // A song part: read straight from its tree (a part wrapper would make what it misses).
    const auto mode = KiruMode::fromName (changedTree.getProperty (SharedIds::name).toString());

    if (property == SongEntry::Ids::volume)
    {
        // Keeps the low eight bits: 100 stays 100, while 300 would go out as 44.
        deviceProperties.setVolume (mode, static_cast<uint8_t> (ValueTreeWrapper::readValue<int> (changedTree, property) & 0xff));
        deviceProperties.sendUpdateCommand();
    }
    else if (property == SongEntry::Ids::quantizationMode)
    {
        const auto quantize = ValueTreeWrapper::readValue<int> (changedTree, property);
        // Passes on 1 and 2 and turns any other number into 0, so a stored 3 or -1 reaches the
        // device as 0.
        deviceProperties.setQuantize (mode, quantize == 1 || quantize == 2 ? quantize : 0);
    }
}

// The changed tree only decides what to send; the values themselves are read through the buffer's
// wrappers.
void SongEditBufferManager::sendPresetChange (PresetBuffer& buffer, const juce::ValueTree& changedTree, const juce::Identifier& property)
{
    const auto mode = buffer.modeId;

    // The preset's own name, whichever tree's name changed: a renamed tuning names no preset.
    if (property == SharedIds::name)
    {
        deviceProperties.setModePresetName (mode, buffer.presetEntry.getName());
        return;
    }

    // Apart from the name, properties of the entry tree itself are not sent, so what follows
    // concerns the trees below it.
    if (changedTree == buffer.presetEntry.getTree())
        return;

    // Only tuning, reverb and delay go out from here; a change to another patch parameter falls
    // through all three tests and sends nothing.
    if (isTuningChange (changedTree, property))
        deviceProperties.setModeTuning (mode, buffer.tuningEntry.getTuning(), false);
    else if (property == KiruSynthPatch::Ids::reverbLevel)
        deviceProperties.setReverb (mode, static_cast<uint8_t> (buffer.synthPatch.getReverbLevel()));
    else if (property == KiruSynthPatch::Ids::delayLevel)
        deviceProperties.setDelay (mode, static_cast<uint8_t> (buffer.synthPatch.getDelayLevel()));
}
