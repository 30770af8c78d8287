#pragma once

#include "engine/dsp/EffectsMemory.h"
#include "engine/EngineCommandQueue.h"
#include "engine/EngineMidiFifo.h"
#include "engine/EngineMonoWarning.h"
#include "engine/dsp/EngineWorkBuffers.h"
#include "engine/dsp/KitRecordLayout.h"
#include "engine/dsp/SampleLookup.h"
#include "engine/dsp/SynthEngine.h"
#include "engine/SoundPresetTrees.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class SampleSetManager;

/**
    The application's own copy of the device's sound engine as an audio source: one SynthEngine at
    48 kHz with its memory, the bytes of the five patch slots (0 Lead, 1 Chords, 2 Bass SynthPatch,
    3 the kit record, 4 the MixPatch), one SampleSetManager per engine part 0..3, and the queues
    through which other threads reach the audio thread. Any host block length is served from
    32-frame engine blocks; up to 31 rendered frames wait for the next call.

    Threads
    - The audio thread calls prepareToPlay, getNextAudioBlock and releaseResources. It takes no
      blocking lock: it try-locks the render lock once per block (busy: that block is silence),
      exchanges the dirty flags, applies dirty slots, runs the queued commands, then the queued
      MIDI, then renders.
    - Owners (message thread, or the export's own thread) load presets, build sample instruments
      and install sample sets. Any thread may post commands, write patch bytes and send MIDI.
    - While no audio callback is active, commands, MIDI and sample sets take effect at once on the
      caller's thread, under the render lock, so a device that starts meanwhile waits for them.

    Patch bytes: owners write them with setPatchByte (an atomic byte store) and then mark the slot
    dirty; at its next block the audio thread copies each dirty slot into bytes only the engine
    reads, so the engine never sees a slot change while it renders.

    Sample sets: installSampleSet publishes a part's (set, data pointers) as one pair and returns
    only once the audio thread has rendered with the new pair in place (two applied blocks), so the
    caller may then reuse the old set's memory. When no block comes for 500 ms, or the callback
    stops, the waiting thread applies the pair itself under the render lock.

    Destruction: the owner stops the audio callback first. Queued commands never run.

    Its parts: the command queue and the MIDI queue (EngineCommandQueue, EngineMidiFifo), the
    four sample-set managers, the mono warning's timer (EngineMonoWarning), and the conversions
    between a "SoundPreset" tree and a slot's bytes (SoundPresetTrees). Commands, MIDI, patch
    bytes and sample sets stay here together because each takes one of the two roads above by
    the same state (the callback active or not, the audio thread's id) under the one render lock.
*/
class EngineAudioSource : public juce::AudioSource
{
public:
    static constexpr int numSlots = 5;
    static constexpr int kitSlot = 3;
    static constexpr int mixerSlot = 4;
    static constexpr int numParts = 4;
    static constexpr int blockFrames = 32;
    static constexpr int fallbackTimeoutMs = 500;

    using Command = EngineCommandQueue::Command;
    using MessageCallback = std::function<void (const juce::String&)>;

    static inline const juce::Identifier stateType { "VeltranoAudioEngine" };
    static inline const juce::String monoWarningText { "Warning: rendering mono audio" };

    EngineAudioSource();
    ~EngineAudioSource() override;

    //==============================================================================
    /** Both arguments are ignored: the engine runs at 48 kHz and takes any block length. */
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;

    /** Fills channel 0 and, with two or more channels, channel 1 (the mono mix into channel 0 when
        there is only one); further channels are left as they are. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    //==============================================================================
    /** Runs the function on the audio thread at the start of its next block, in posting order;
        while no callback is active it runs at once on the caller's thread. Empty ones are ignored. */
    void postCommand (Command command);

    /** The audio thread re-applies the slot (0..4) at its next block. */
    void markPatchDirty (int slot);

    /** The slot's bytes (128, 128, 128, 903 or 52 of them), null for another slot. Read them
        freely on the owner's thread; write them only through setPatchByte. */
    uint8_t* getPatchBytes (int slot);
    static int getPatchSize (int slot);

    /** An atomic store (out-of-range slot or index: ignored); mark the slot dirty afterwards. */
    void setPatchByte (int slot, int index, uint8_t value);
    uint8_t getPatchByte (int slot, int index) const;

    /** While on, part 0's MIDI, patch, samples, controller numbers and mix go to part 2 (the
        mix after the next MixPatch change). */
    void setRouteLeadToBass (bool on);
    bool getRouteLeadToBass() const noexcept      { return routeLeadToBass.load(); }

    /** Feeds MIDI bytes to a part (0..3; part 0 becomes 2 while routed to bass). On the audio
        thread, or while no callback is active, the engine consumes them at once and the count it
        consumed is returned; from any other thread they are queued whole for the next block and
        the whole length is returned (0 when the queue is full: the message is counted as dropped). */
    int sendMidi (int part, const uint8_t* bytes, int length);
    uint32_t getNumMidiDropped() const noexcept   { return midiFifo.getNumDropped(); }

    /** Builds a sample instrument of the recording in part 0..2's manager and gives the part the
        default sample patch. False for another part or when the manager fails. */
    bool createSampleInstrument (int part, const juce::AudioBuffer<float>& audio, float sampleRate, const juce::String& name);

    /** The slot's name in the state tree; for parts 0..3 also the sample set's name while it
        has none. */
    void setPartName (int slot, const juce::String& name);
    juce::String getPartName (int slot) const;

    /** Loads a "SoundPreset" into the slot; sampleDirectory is where its sample set's own files
        lie. False, with the reason reported, on a missing, incompatible or invalid patch (the
        slot is then unchanged), or when the sample set fails to load (the patch is kept). A tree
        of another type fails silently. */
    bool loadPatch (int slot, juce::ValueTree soundPreset, const juce::String& sampleDirectory);

    /** The slot as a new "SoundPreset"; a sample instrument's pool files are written into
        poolDirectory. An invalid tree for another slot, and when the samples could not all be
        written (nothing of them is left; the part's manager says why, getLastWriteResult): a
        preset without its sounds is no preset. */
    juce::ValueTree createSoundPreset (int slot, const juce::String& poolDirectory);

    /** Also hears the four managers' errors, which are logged first. */
    void setMessageCallback (MessageCallback callback);
    void setUserPoolName (const juce::String& name);
    void addPoolDirectory (const juce::String& path);

    /** To the message callback when one is set, and to the log. */
    void reportError (const juce::String& text);

    /** A parameter mirror's change written back into its byte ("slot.index" ids). */
    void parameterChanged (const juce::String& parameterId, float value);

    //==============================================================================
    // The commands owners may post.
    void postAllNotesOff();
    void postSetTempo (float beatsPerMinute);
    void postSetControllerNumber (int part, int index, uint8_t controller);
    void postSetBendRangeOfChannel1 (int part, uint8_t range);
    void postSetBendRangeOfOtherChannels (int part, uint8_t range);
    void postTriggerClick (uint8_t accent, float volume);

    //==============================================================================
    /** The managers' handover: the part's set and its 96 data pointers, published as one pair.
        Called by the managers; from a thread other than the audio thread it returns only when the
        old pair is no longer in use. */
    void installSampleSet (int part, const stSampleSet* set, const int16_t* const* data);

    /** Hands over any sample-set change the managers still hold, on the calling thread: an owner
        that renders off the message thread calls this after loading. */
    void flushSampleSetHandovers();

    juce::ValueTree getState() const              { return state; }
    SampleSetManager& getManager (int part)       { return *managers[size_t (juce::jlimit (0, numParts - 1, part))]; }

    /** For tests: blocks whose patches were applied since construction. */
    uint32_t getNumAppliedBlocks() const noexcept { return appliedBlocks.load(); }
    bool isCallbackActive() const noexcept        { return callbackActive.load(); }

private:
    struct SamplePair
    {
        std::atomic<const stSampleSet*> set { nullptr };
        std::atomic<const int16_t* const*> data { nullptr };
    };

    // Owners' bytes (written atomically) and the engine's copies (audio thread only).
    std::array<std::array<uint8_t, 128>, 3> synthPatch {};
    std::array<uint8_t, KitRecordLayout::size> kitPatch {};
    std::array<uint8_t, 52> mixPatch {};
    std::array<std::array<uint8_t, 128>, 3> engineSynthPatch {};
    std::array<uint8_t, KitRecordLayout::size> engineKitPatch {};
    std::array<uint8_t, 52> engineMixPatch {};

    juce::ValueTree state { stateType };
    std::unique_ptr<SynthEngine> engine;
    std::unique_ptr<EngineWorkBuffers> workBuffers;
    std::unique_ptr<EffectsMemory> effectsMemory;
    SampleLookup lookup;

    std::atomic<bool> routeLeadToBass { false };
    bool stereoOutput = true;
    std::atomic<uint16_t> dirtyFlags { 0 };
    std::atomic<bool> callbackActive { false };
    std::atomic<juce::Thread::ThreadID> audioThreadId { nullptr };
    std::atomic<uint32_t> appliedBlocks { 0 };

    // Held by the audio thread for a whole block (taken with a try-lock), and by the paths that
    // act at once; recursive, since a command run at once may send MIDI.
    std::recursive_mutex renderLock;

    EngineCommandQueue commands;
    EngineMidiFifo midiFifo;
    std::array<SamplePair, numParts> pendingSets;

    std::array<int32_t, 2 * blockFrames> remainder {};
    int remainderFrames = 0;

    std::shared_ptr<EngineMonoWarning> monoWarning;
    MessageCallback messageCallback;
    std::vector<std::unique_ptr<SampleSetManager>> managers;

    bool isAudioThread() const noexcept;
    void applyPendingPatches();
    void copySlotForEngine (int slot);
    void applyMidi (int part, const uint8_t* bytes, int length);
    void renderInto (const juce::AudioSourceChannelInfo& info);
    void storeSlot (int slot, const uint8_t* bytes);
    void loadKitPatch (const juce::ValueTree& patch);
    int countSampleDrumsInUse() const;

    /** A slot's patch as a preset stores it, with what its "Compatibility" child says. */
    struct StoredPatch
    {
        juce::ValueTree patch;
        int major = SoundPresetTrees::engineMajor, minor = 0;   // the engine version it needs (255.255: invalid)
        int sampleDrums = 0;            // kit: the sample drums in use
        bool hasSamples = false;
    };

    // createSoundPreset's patch, by slot; an invalid patch is reported and stored all the same.
    StoredPatch storedSynthPatch (int slot);
    StoredPatch storedKitPatch();
    StoredPatch storedMixPatch();
    static juce::String invalidPatchText (int slot);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineAudioSource)
};
