/*
 * Feeds an audio callback from the synth engine and carries changes from other threads into it.
 * Patch bytes are edited in place and marked in dirtyFlags; each block takes the flags, copies the
 * marked slots and gives them to the engine, then runs queued commands, then queued MIDI, then
 * renders. The engine renders in blocks of fixed size, so frames a callback did not ask for wait
 * in a remainder. While no callback is active, commands, MIDI and sample sets act at once under
 * renderLock. A new sample set is handed over by waiting for the audio thread to pass it.
 */
#include "engine/EngineAudioSource.h"

#include "engine/dsp/EnginePatchDefaults.h"
#include "engine/dsp/PatchParameterWriteBack.h"
#include "engine/SampleSetManager.h"
#include "shell/VeltLogger.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{
    constexpr float fullScaleToFloat = 4.656613e-10f;     // 2^-31
    constexpr uint16_t allPatchSlotsDirty = 0x00FF;
    // Bit 8 + part marks a new sample set, beside the patch bits in the low byte: part 2 has 0x400
    // for its set and 0x04 for its patch.
    constexpr uint16_t sampleSetBits = 0x0F00;

    uint8_t loadByte (const uint8_t& byte) noexcept
    {
        // atomic_ref needs a non-const object, hence the cast; the byte is only read.
        return std::atomic_ref<uint8_t> (const_cast<uint8_t&> (byte)).load (std::memory_order_relaxed);
    }
}

//==============================================================================
EngineAudioSource::EngineAudioSource()
    : engine (std::make_unique<SynthEngine>()),
      workBuffers (std::make_unique<EngineWorkBuffers>()),
      effectsMemory (std::make_unique<EffectsMemory>()),
      monoWarning (std::make_shared<EngineMonoWarning> (monoWarningText))
{
    synthEngineInit (*engine);
    synthEngineAttachMemory (*engine, *workBuffers, *effectsMemory);

    for (auto& patch : synthPatch)
        patch = EnginePatchDefaults::synthPatch();
    kitPatch = EnginePatchDefaults::kitRecord();
    mixPatch = EnginePatchDefaults::mixPatch();

    // The first block applies every slot.
    dirtyFlags.exchange (allPatchSlotsDirty);

    sampleLookupClear (lookup);
    synthEngineSetSampleLookup (*engine, &lookup);

    for (int part = 0; part < numParts; ++part)
    {
        managers.push_back (std::make_unique<SampleSetManager> (state, part,
            [this] (int p, const stSampleSet* set, const int16_t* const* data) { installSampleSet (p, set, data); }));
        // The managers know no logger: their errors are logged here, then passed on.
        managers.back()->errorCallback = [this] (const juce::String& text) { reportError (text); };
    }
}

EngineAudioSource::~EngineAudioSource()
{
    // The callback goes first, so that no warning calls into an object being destroyed.
    monoWarning->setCallback ({});
    EngineMonoWarning::post (monoWarning, false);
    EngineMonoWarning::release (std::move (monoWarning));

    // The managers' callbacks use this object, so they are destroyed while its other members still
    // stand.
    managers.clear();
}

//==============================================================================
bool EngineAudioSource::isAudioThread() const noexcept
{
    const auto id = audioThreadId.load();
    return id != nullptr && id == juce::Thread::getCurrentThreadId();
}

void EngineAudioSource::prepareToPlay (int, double)
{
    const std::lock_guard<std::recursive_mutex> guard (renderLock);

    // Frames left over from an earlier run would otherwise sound at the start of this one.
    remainderFrames = 0;
    synthEngineAllNotesOff (*engine, -1);
    delayEffectReset (engine->delay);
    reverbEffectReset (engine->reverb);
    // Assumed stereo until a block shows otherwise, so that a mono output is noticed again after
    // each prepare.
    stereoOutput = true;
    // The device's callbacks may come from another thread than this one, which may be the
    // message thread: the audio thread is known from its first block on.
    audioThreadId = nullptr;
    callbackActive = true;
    // Done while the lock is still held, so that the first block starts with the current patches
    // and sets.
    applyPendingPatches();

    monoWarning->pending = false;
    EngineMonoWarning::post (monoWarning, true);
}

void EngineAudioSource::releaseResources()
{
    const std::lock_guard<std::recursive_mutex> guard (renderLock);

    callbackActive = false;
    audioThreadId = nullptr;
    remainderFrames = 0;
    EngineMonoWarning::post (monoWarning, false);
}

void EngineAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (info.buffer == nullptr || info.buffer->getNumChannels() == 0)
        return;

    audioThreadId = juce::Thread::getCurrentThreadId();

    // The audio thread must not wait for the lock, so it only tries to take it.
    std::unique_lock<std::recursive_mutex> guard (renderLock, std::try_to_lock);

    if (! guard.owns_lock())
    {
        // A sample set is being installed by its owner: this block is silence.
        for (int ch = 0; ch < std::min (2, info.buffer->getNumChannels()); ++ch)
            info.buffer->clear (ch, info.startSample, info.numSamples);
        // Nothing is lost by leaving here: dirty flags, commands and MIDI stay queued for the next
        // block that gets the lock. The block is not counted in appliedBlocks either.
        return;
    }

    applyPendingPatches();
    // Counted only after the flags were applied, because installSampleSet reads this count to
    // learn that its set has been taken.
    appliedBlocks.fetch_add (1, std::memory_order_acq_rel);

    // Commands run after the patches and before the MIDI, so that notes of this block meet the
    // settings posted ahead of them.
    commands.drain();

    int part = 0, length = 0;
    const uint8_t* bytes = nullptr;
    while (midiFifo.pop (part, bytes, length))
        applyMidi (part, bytes, length);

    renderInto (info);
}

void EngineAudioSource::renderInto (const juce::AudioSourceChannelInfo& info)
{
    const int channels = info.buffer->getNumChannels();

    // Raised only on the change from stereo to mono: the next line stores the new state, so later
    // mono blocks do not raise it again.
    if (channels < 2 && stereoOutput)
        monoWarning->pending = true;
    stereoOutput = channels >= 2;

    float* left = info.buffer->getWritePointer (0, info.startSample);
    float* right = stereoOutput ? info.buffer->getWritePointer (1, info.startSample) : nullptr;
    int n = info.numSamples;

    // Frames kept from the last engine block go out before anything new is rendered, or the sound
    // would skip.
    if (remainderFrames > 0)
    {
        const int k = std::min (remainderFrames, n);

        for (int i = 0; i < k; ++i)
        {
            *left++ = float (remainder[size_t (2 * i)]) * fullScaleToFloat;
            if (right != nullptr)
                *right++ = float (remainder[size_t (2 * i + 1)]) * fullScaleToFloat;
        }

        remainderFrames -= k;
        n -= k;

        if (remainderFrames > 0)
        {
            // The request was smaller than the remainder and is now filled. With 20 frames kept
            // and 5 asked for, the last 15 pairs move to the front; the ranges overlap, so memcpy
            // would not do.
            std::memmove (remainder.data(), remainder.data() + 2 * k, sizeof (int32_t) * size_t (2 * remainderFrames));
            return;
        }
    }

    while (n > 0)
    {
        sampleLookupResolve (lookup);
        // The result is laid out by the flag: left and right pairs in stereo, one value a frame in
        // mono.
        const int32_t* block = synthEngineRender (*engine, stereoOutput);
        const int m = std::min (n, blockFrames);

        if (stereoOutput)
        {
            for (int i = 0; i < m; ++i)
            {
                *left++ = float (block[2 * i]) * fullScaleToFloat;
                *right++ = float (block[2 * i + 1]) * fullScaleToFloat;
            }
        }
        else
        {
            for (int i = 0; i < m; ++i)
                *left++ = float (block[i]) * fullScaleToFloat;
        }

        // The last engine block is larger than what is still wanted. If blockFrames were 32, a
        // request for 50 frames would render two blocks and keep 14 frames for the next callback.
        if (n < blockFrames)
        {
            remainderFrames = blockFrames - n;

            for (int i = 0; i < remainderFrames; ++i)
            {
                const int frame = n + i;
                // A mono frame is stored on both sides, so the remainder can be read as pairs even
                // if the next callback is stereo.
                remainder[size_t (2 * i)]     = stereoOutput ? block[2 * frame] : block[frame];
                remainder[size_t (2 * i + 1)] = stereoOutput ? block[2 * frame + 1] : block[frame];
            }
        }

        n -= blockFrames;
    }
}

//==============================================================================
void EngineAudioSource::copySlotForEngine (int slot)
{
    // Copies byte by byte with atomic loads, since another thread may be writing the same patch.
    // The copy can mix old and new bytes; a writer sets the dirty bit after its bytes, so a later
    // pass copies the slot again.
    auto copy = [] (const auto& from, auto& to)
    {
        for (size_t i = 0; i < from.size(); ++i)
            to[i] = loadByte (from[i]);
    };

    if (slot >= 0 && slot < 3)
        copy (synthPatch[size_t (slot)], engineSynthPatch[size_t (slot)]);
    else if (slot == kitSlot)
        copy (kitPatch, engineKitPatch);
    else if (slot == mixerSlot)
        copy (mixPatch, engineMixPatch);
}

void EngineAudioSource::applyPendingPatches()
{
    // Takes and clears the flags in one step: a bit set after this belongs to the next pass and is
    // not lost.
    const uint16_t flags = dirtyFlags.exchange (0, std::memory_order_acq_rel);

    if (flags == 0)
        return;

    const bool routed = routeLeadToBass.load();

    if ((flags & sampleSetBits) != 0)
    {
        for (int part = 0; part < numParts; ++part)
        {
            if ((flags & (0x100 << part)) == 0)
                continue;

            // Silences the part before its set is exchanged, so that no voice goes on reading the
            // old samples.
            synthEngineAllNotesOff (*engine, part);
            sampleLookupAttach (lookup, part, pendingSets[size_t (part)].set.load (std::memory_order_acquire),
                                pendingSets[size_t (part)].data.load (std::memory_order_acquire));
        }

        // While routing is on, part 2 plays part 0's set. This follows the loop, so slot 0 already
        // holds its new pair.
        if ((flags & 0x100) != 0 && routed)
        {
            synthEngineAllNotesOff (*engine, 2);
            sampleLookupAttach (lookup, 2, lookup.slots[0].set, lookup.slots[0].samples);
        }
    }

    // The parts take only the lookup's pairs, so a patch never meets a set being replaced.
    for (int slot = 0; slot < 3; ++slot)
    {
        if ((flags & (1 << slot)) == 0)
            continue;

        copySlotForEngine (slot);
        synthEngineSetSynthPatch (*engine, slot, engineSynthPatch[size_t (slot)].data(), lookup.slots[slot].set);
    }

    // Comes after the loop, so that part 2 ends up with part 0's patch when both bits were set.
    if ((flags & 1) != 0 && routed)
        synthEngineSetSynthPatch (*engine, 2, engineSynthPatch[0].data(), lookup.slots[0].set);

    if ((flags & (1 << kitSlot)) != 0)
    {
        copySlotForEngine (kitSlot);
        synthEngineSetKitPatch (*engine, engineKitPatch.data(), lookup.slots[kitSlot].set);
    }

    if ((flags & (1 << mixerSlot)) != 0)
    {
        copySlotForEngine (mixerSlot);
        // Bytes 0 to 7 go over bytes 16 to 23 in the engine's copy alone; mixPatch keeps its own
        // values.
        if (routed)
            std::copy_n (engineMixPatch.begin(), 8, engineMixPatch.begin() + 16);
        synthEngineSetMixPatch (*engine, engineMixPatch.data());
    }
}

// Publishes the new set and, off the audio thread, returns only after it was applied by two
// counted blocks or by this thread under the lock. The caller's thread can therefore block for a
// while.
void EngineAudioSource::installSampleSet (int part, const stSampleSet* set, const int16_t* const* data)
{
    if (part < 0 || part >= numParts)
        return;

    auto& pair = pendingSets[size_t (part)];
    // Both pointers are stored before the flag bits, so a thread that sees the bits also sees the
    // pair.
    pair.set.store (set, std::memory_order_release);
    pair.data.store (data, std::memory_order_release);

    // Sets the set's bit and the patch's together, because the engine receives a patch along with
    // its set: part 2 gives 0x404.
    const auto bits = static_cast<uint16_t> (0x101 << part);

    // The audio thread cannot wait for blocks it has to render itself, so it applies the set
    // directly.
    if (callbackActive && isAudioThread())
    {
        dirtyFlags.fetch_or (bits, std::memory_order_acq_rel);
        applyPendingPatches();
        return;
    }

    if (! callbackActive)
    {
        const std::lock_guard<std::recursive_mutex> guard (renderLock);

        // Asked again under the lock, since prepareToPlay may have made the callback active while
        // this thread waited for it.
        if (! callbackActive)
        {
            dirtyFlags.fetch_or (bits, std::memory_order_acq_rel);
            applyPendingPatches();
            return;
        }
    }

    // A block that had already taken the flags when the bits went in may still count once; the
    // second block after them has applied them and the one before has finished rendering.
    const uint32_t before = appliedBlocks.load (std::memory_order_acquire);
    dirtyFlags.fetch_or (bits, std::memory_order_acq_rel);
    const auto start = juce::Time::getMillisecondCounter();

    // The unsigned difference survives a wrap of the counter: from 0xFFFFFFFF to 1 is still 2.
    while (appliedBlocks.load (std::memory_order_acquire) - before < 2)
    {
        if (! callbackActive || juce::Time::getMillisecondCounter() - start >= uint32_t (fallbackTimeoutMs))
        {
            // The callback has stopped or is too slow. Taking the lock waits for a block in
            // progress; if that block already took the flags, the call below finds none and does
            // nothing.
            const std::lock_guard<std::recursive_mutex> guard (renderLock);
            applyPendingPatches();
            return;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

void EngineAudioSource::flushSampleSetHandovers()
{
    for (auto& manager : managers)
        manager->handOverNow();
}

//==============================================================================
void EngineAudioSource::postCommand (Command command)
{
    if (! command)
        return;

    // Without a callback nobody drains the queue, so the command runs here. The second test under
    // the lock catches a callback that became active meanwhile.
    if (! callbackActive)
    {
        const std::lock_guard<std::recursive_mutex> guard (renderLock);

        if (! callbackActive)
        {
            command();
            return;
        }
    }

    commands.post (std::move (command));
}

void EngineAudioSource::markPatchDirty (int slot)
{
    if (slot >= 0 && slot < numSlots)
        dirtyFlags.fetch_or (static_cast<uint16_t> (1 << slot), std::memory_order_acq_rel);
}

uint8_t* EngineAudioSource::getPatchBytes (int slot)
{
    if (slot >= 0 && slot < 3)
        return synthPatch[size_t (slot)].data();
    if (slot == kitSlot)
        return kitPatch.data();
    if (slot == mixerSlot)
        return mixPatch.data();
    return nullptr;
}

int EngineAudioSource::getPatchSize (int slot)
{
    static constexpr int sizes[numSlots] = { 128, 128, 128, KitRecordLayout::size, 52 };
    return slot >= 0 && slot < numSlots ? sizes[slot] : 0;
}

// Ignores an unknown slot or an index out of range. It does not set the dirty bit: the engine
// hears the change only after markPatchDirty, which lets a caller write many bytes for one update.
void EngineAudioSource::setPatchByte (int slot, int index, uint8_t value)
{
    if (auto* bytes = getPatchBytes (slot); bytes != nullptr && index >= 0 && index < getPatchSize (slot))
        std::atomic_ref<uint8_t> (bytes[index]).store (value, std::memory_order_relaxed);
}

uint8_t EngineAudioSource::getPatchByte (int slot, int index) const
{
    // The cast only shares the slot lookup with the non-const method; an invalid slot or index
    // reads as 0.
    auto* bytes = const_cast<EngineAudioSource*> (this)->getPatchBytes (slot);
    return bytes != nullptr && index >= 0 && index < getPatchSize (slot) ? loadByte (bytes[index]) : 0;
}

void EngineAudioSource::parameterChanged (const juce::String& parameterId, float value)
{
    // The write-back stores the byte as setPatchByte does, then sets the slot's dirty bit.
    EnginePatchSlots slots;
    for (int slot = 0; slot < numSlots; ++slot)
        slots.bytes[slot] = getPatchBytes (slot);
    slots.dirtyFlags = &dirtyFlags;

    writeParameterToPatch (slots, parameterId.toStdString(), value);
}

void EngineAudioSource::setRouteLeadToBass (bool on)
{
    // exchange returns the former state, so a call that changes nothing cuts no notes.
    if (routeLeadToBass.exchange (on) == on)
        return;

    if (on)
    {
        // Part 0's dirty bit makes the next pass give its patch to part 2 as well.
        markPatchDirty (0);
        postCommand ([this]
        {
            // From now on sendMidi sends part 0's note-offs to part 2, so notes still held on part
            // 0 would never end.
            synthEngineAllNotesOff (*engine, 0);
            for (int slot = 0; slot < 6; ++slot)
                synthEngineSetControllerNumber (*engine, 2, slot, engine->controllerNumbers[0][slot]);
        });
    }
    else
    {
        // The reverse case: later note-offs stay on part 0 and would miss the notes routed to part
        // 2.
        postCommand ([this] { synthEngineAllNotesOff (*engine, 2); });
    }
}

//==============================================================================
void EngineAudioSource::applyMidi (int part, const uint8_t* bytes, int length)
{
    synthEngineProcessMidi (*engine, part, bytes, length);
}

// Returns the engine's result when the bytes are processed at once, length when they are queued,
// and 0 when they are invalid or the queue does not take them.
int EngineAudioSource::sendMidi (int part, const uint8_t* bytes, int length)
{
    if (bytes == nullptr || length <= 0)
        return 0;

    if (part == 0 && routeLeadToBass.load())
        part = 2;

    if (callbackActive && isAudioThread())
        return synthEngineProcessMidi (*engine, part, bytes, length);

    if (! callbackActive)
    {
        const std::lock_guard<std::recursive_mutex> guard (renderLock);

        if (! callbackActive)
            return synthEngineProcessMidi (*engine, part, bytes, length);
    }

    return midiFifo.push (part, bytes, length) ? length : 0;
}

//==============================================================================
void EngineAudioSource::postAllNotesOff()
{
    postCommand ([this] { synthEngineAllNotesOff (*engine, -1); });
}

void EngineAudioSource::postSetTempo (float beatsPerMinute)
{
    postCommand ([this, beatsPerMinute] { synthEngineSetTempo (*engine, beatsPerMinute); });
}

void EngineAudioSource::postSetControllerNumber (int part, int index, uint8_t controller)
{
    postCommand ([this, part, index, controller]
    {
        synthEngineSetControllerNumber (*engine, part, index, controller);
        // Routing is read when the command runs, not when it was posted, so it matches the state
        // of that moment.
        if (part == 0 && routeLeadToBass.load())
            synthEngineSetControllerNumber (*engine, 2, index, controller);
    });
}

void EngineAudioSource::postSetBendRangeOfChannel1 (int part, uint8_t range)
{
    postCommand ([this, part, range] { synthEngineSetMasterBendRange (*engine, part, range); });
}

void EngineAudioSource::postSetBendRangeOfOtherChannels (int part, uint8_t range)
{
    postCommand ([this, part, range] { synthEngineSetBendRange (*engine, part, range); });
}

void EngineAudioSource::postTriggerClick (uint8_t accent, float volume)
{
    postCommand ([this, accent, volume] { synthEngineTriggerClick (*engine, accent, volume); });
}

//==============================================================================
bool EngineAudioSource::createSampleInstrument (int part, const juce::AudioBuffer<float>& audio, float sampleRate, const juce::String& name)
{
    if (part < 0 || part > 2)
        return false;

    // The manager trims and levels its recording in place; the caller keeps its own.
    auto recording = audio;
    // A refused recording leaves the part's patch as it was.
    if (! managers[size_t (part)]->createSampleInstrument (recording, sampleRate, name))
        return false;

    const auto& patch = EnginePatchDefaults::samplePatch();
    for (int i = 0; i < int (patch.size()); ++i)
        setPatchByte (part, i, patch[size_t (i)]);
    // Marked after the last byte, so that the pass this bit triggers copies the whole sample
    // patch.
    markPatchDirty (part);

    // Off the message thread no message loop hands the set over: the owner's thread does.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        managers[size_t (part)]->handOverNow();

    return true;
}

void EngineAudioSource::setMessageCallback (MessageCallback callback)
{
    // The warning gets its copy first; after the move below, callback could no longer be relied
    // on.
    monoWarning->setCallback (callback);
    messageCallback = std::move (callback);
}

void EngineAudioSource::setUserPoolName (const juce::String& name)
{
    for (auto& manager : managers)
        manager->setUserPoolName (name);
}

void EngineAudioSource::addPoolDirectory (const juce::String& path)
{
    for (auto& manager : managers)
        manager->addPoolDirectory (path);
}

void EngineAudioSource::reportError (const juce::String& text)
{
    // Logged before the callback is tried, so an error leaves a trace even when none is set.
    VeltLogger::log ("EngineAudioSource", text);

    if (messageCallback)
        messageCallback (text);
}
