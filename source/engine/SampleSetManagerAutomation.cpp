// SampleSetManager: building and reshaping a set (sample instruments, range repair and
// extension, layer levelling).
#include "engine/SampleSetManager.h"

#include "engine/HalfBandFilter.h"
#include "engine/PitchDetector.h"
#include "engine/RangeLevelAnalysis.h"
#include "engine/SampleAnalysis.h"

#include <cmath>
#include <iterator>
#include <optional>

namespace
{
    // Shortest sample that is still halved into an octave copy; both createSampleInstrument and
    // addOctaveRange stop there, so a copy keeps about 16 frames or more.
    constexpr int minCopyFrames = 32;
    // Zeros kept behind the recording, one detector window long, so that pitch detection can read
    // a full window from any start, however short the sound is.
    constexpr int padFrames = PitchDetector::windowSize;

    // Filters in place. The ratio is cutoff over sample rate: 10 Hz at 48 kHz is about 0.0002.
    void highPass (float* samples, int count, float ratio)
    {
        removeDcWithCoefficient (samples, count, decayCoefficientForRatio (ratio), 0.0f);
    }

    // Builds the tree node for a slot whose audio is already in memory. Numbers are stored as
    // text, and the import child starts without properties, so applyLevel later finds it and
    // writes its gain there.
    juce::ValueTree makeSound (int slot, const juce::String& pitchText, int loopStart, int loopEnd, const juce::String& name)
    {
        juce::ValueTree sound (SampleSetUtilities::sampledSoundType);
        sound.setProperty (SampleSetUtilities::sampleIndexId, juce::String (slot), nullptr);
        sound.setProperty (SampleSetUtilities::pitchId, pitchText, nullptr);
        sound.setProperty (SampleSetUtilities::loopStartId, juce::String (loopStart), nullptr);
        sound.setProperty (SampleSetUtilities::loopEndId, juce::String (loopEnd), nullptr);
        sound.setProperty (SampleSetUtilities::nameId, name, nullptr);
        sound.appendChild (juce::ValueTree (SampleSetUtilities::sampleFileImportType), nullptr);
        return sound;
    }
}

// Replaces audio by a padded mono copy and reports the sound found in it as start (inclusive) and
// end (exclusive). On false the set is untouched, though audio may already be filtered.
bool SampleSetManager::prepareInstrumentSource (juce::AudioBuffer<float>& audio, float rate, int& start, int& end)
{
    const int n = audio.getNumChannels() > 0 ? audio.getNumSamples() : 0;
    // The negated comparison also rejects NaN, which "rate <= 0" would let through.
    if (n == 0 || ! (rate > 0) || ! std::isfinite (rate))
        return false;
    juce::AudioBuffer<float> work (1, n + padFrames);
    work.copyFrom (0, 0, audio, 0, 0, n);
    work.clear (0, n, padFrames);
    audio = std::move (work);

    float* x = audio.getWritePointer (0);
    // Offset and rumble go first, as they would otherwise count as level when the sound's edges
    // are searched.
    highPass (x, n, 10.0f / rate);
    if (findSoundRegion (x, n, rate, start, end, 0.04f, 0.02f) != 0)
        return false;

    const int m = end - start;
    int index = 0;
    const float peak = peakAbsolute (x + start, m, index);
    // A peak of 0 gives a gain of 0, which avoids the division and leaves silence silent.
    const float g = peak > 0 ? 1.0f / peak : 0.0f;
    if (g != 1.0f)
        juce::FloatVectorOperations::multiply (x + start, g, m);
    // A sound shorter than the window may be followed by the recording's cut-off tail. Clearing up
    // to start + padFrames keeps that tail out of the pitch detection and stays inside the buffer,
    // since start is at most n.
    if (m < padFrames)
        juce::FloatVectorOperations::clear (x + end, padFrames - m);
    return true;
}

bool SampleSetManager::createSampleInstrument (juce::AudioBuffer<float>& audio, float sampleRate, const juce::String& name)
{
    int start = 0, end = 0;
    if (! prepareInstrumentSource (audio, sampleRate, start, end))
        return false;
    const int m = end - start;
    float* x = audio.getWritePointer (0) + start;

    PitchDetector detector;
    // The pitch is measured as if the frames ran at 48 kHz, whatever sampleRate is; a 44.1 kHz
    // recording of 441 Hz therefore counts as 480 Hz.
    float c = detector.detect (x, juce::jmax (m, padFrames), 48000.0f);
    int count = 0;
    uint8_t root = 60;
    if (c > 0 && std::isfinite (c))
    {
        root = (uint8_t) frequencyToNote (c);
        // With the pitch known, the cutoff can rise to 0.35 of it, 154 Hz for 440 Hz, which
        // removes noise below the fundamental.
        highPass (x, m, c * 0.35f / 48000.0f);
        // One range per octave from the root upwards: root 60 gives 89 / 12 = 7 ranges, with their
        // samples at notes 60, 72 and so on to 132.
        count = (149 - root) / 12;
    }
    else
    {
        // No pitch: the recording plays as it is, in one range, unpitched.
        c = -1.0f;
        count = 1;
    }

    // Cleared only once a sound has been found, so a recording without one leaves the existing set
    // as it was.
    clearSampleSet();
    auto set = getSampleSetTree();
    auto& rec = editRecord();

    juce::AudioBuffer<float> copy (1, m);
    copy.copyFrom (0, 0, x, m);
    int t = root;
    for (int j = 0; j < count; ++j)
    {
        // Slot and info are filled before the node is appended, because appendChild calls this
        // manager's own tree listener at once.
        slots[j] = new RefCountedBuffer16 (copy);
        rec.info[j] = { copy.getNumSamples(), 0, 0, c };
        set.appendChild (makeSound (j, numberText (c), 0, 0, name + juce::String (j)), nullptr);
        rec.set.numLayers[j] = 1;
        rec.set.sampleIndex[j][0] = (uint16_t) j;
        if (j < count - 1)
        {
            if (copy.getNumSamples() < minCopyFrames)
            {
                count = j + 1;    // too short to halve: the instrument ends here
                break;
            }
            // The range ends at its sample's own note, and the next one starts above it. The last
            // range gets no threshold, as nothing lies above it.
            rec.set.noteThreshold[j] = (uint8_t) t;
            // Half the frames at the same playback rate sound an octave higher, hence 12 more
            // notes and twice the pitch for the next turn.
            copy = halveRate (copy, copy.getNumSamples());
            t += 12;
            c *= 2;
        }
    }
    rec.set.numRanges = (uint8_t) juce::jmax (0, count);

    // The lists in the tree are written from the finished record, so both agree before the
    // handover.
    writeNoteThresholds (set, rec.set, this);
    writeVelocityThresholds (set, rec.set, this);
    writeSampleMap (set, rec.set, this);
    // Other listeners still hear of the new name; only this manager is left out.
    set.setPropertyExcludingListener (this, nameId, name, nullptr);
    triggerHandover();
    return true;
}

//==============================================================================
bool SampleSetManager::addOctaveRange (int r, int u)
{
    // Fills range r + 1 with a half-rate copy of slot u. The caller makes sure that r + 1 is below
    // maxRanges and counts the range afterwards.
    auto& rec = editRecord();
    auto set = getSampleSetTree();

    // Marks the slots that ranges 0 to r play. The first unmarked one takes the copy, even if it
    // still holds a sound, since no range uses that. Slot u is marked itself, so the source is not
    // overwritten.
    bool named[stSampleSet::numSlots] = {};
    for (int i = 0; i <= r; ++i)
        for (int l = 0; l < juce::jmin ((int) rec.set.numLayers[i], stSampleSet::maxLayers); ++l)
            if (rec.set.sampleIndex[i][l] < stSampleSet::numSlots)
                named[rec.set.sampleIndex[i][l]] = true;
    int k = 0;
    while (k < stSampleSet::numSlots && named[k])
        ++k;
    const auto* source = slots[u].get();
    if (k == stSampleSet::numSlots || source == nullptr || (int) source->getCount() < minCopyFrames)
        return false;

    // The unused sound goes before the slot is refilled, because its removal notifies this
    // manager's listener too.
    const auto old = findSampledSound (set, k);
    if (old.isValid())
        set.removeChild (old, nullptr);

    const auto halved = halveRate (source->toFloatBuffer(), (int) source->getCount());
    slots[k] = new RefCountedBuffer16 (halved);
    const auto& from = rec.info[u];
    const int length = (int) source->getCount();
    auto& info = rec.info[k];
    info.length = length / 2;
    info.pitch = 2.0f * from.pitch;
    info.loopStart = from.loopStart / 2;
    // An end behind the last frame must stay there: for 1000 frames and an end of 1001, plain
    // halving gives 500, inside the copy, while this gives 501. An end of 800 becomes 400.
    info.loopEnd = from.loopEnd > length ? length / 2 + 1 : from.loopEnd / 2;
    rec.set.sampleIndex[r + 1][0] = (uint16_t) k;

    const auto sourceName = findSampledSound (set, u)[nameId].toString();
    set.appendChild (makeSound (k, numberText (info.pitch), info.loopStart, info.loopEnd, sourceName + "_" + juce::String (r + 1)), nullptr);
    return true;
}

// Walks the layers from the softest up. After a removal k stays put, because the next layer has
// moved into its place. A sole silent layer is kept, so numLayers does not fall to 0 here, and the
// empty result tells the caller.
std::optional<float> SampleSetManager::dropSilentLayers (int i)
{
    auto& rec = editRecord();
    auto& s = rec.set;
    const auto hasAudio = [this, &rec] (int slot)
    {
        return slot < stSampleSet::numSlots && slots[slot] != nullptr && rec.info[slot].length > 0;
    };

    float lowest = 999999.9f;
    bool anyAudio = false;
    for (int k = 0; k < s.numLayers[i];)
    {
        const int layers = s.numLayers[i];
        if (hasAudio (s.sampleIndex[i][k]))
        {
            lowest = std::min (lowest, rec.info[s.sampleIndex[i][k]].pitch);
            anyAudio = true;
            ++k;
        }
        else if (k >= 1)
        {
            s.numLayers[i] = (uint8_t) (layers - 1);
            if (k != layers - 1)
            {
                // The neighbours share the dropped layer's velocities: with thresholds 40 and 80
                // around it, both now meet at 60. A dropped top layer needs no new threshold, as
                // the one below then reaches the top.
                s.velocityThreshold[i][k - 1] = (uint8_t) ((s.velocityThreshold[i][k - 1] + s.velocityThreshold[i][k]) / 2);
                for (int q = k; q + 1 < layers; ++q)
                    s.sampleIndex[i][q] = s.sampleIndex[i][q + 1];
                for (int q = k; q + 2 < layers; ++q)
                    s.velocityThreshold[i][q] = s.velocityThreshold[i][q + 1];
            }
        }
        else if (layers >= 2)
        {
            // The first layer has no lower neighbour, so the second takes over its whole span by
            // moving to the bottom.
            s.numLayers[i] = (uint8_t) (layers - 1);
            for (int q = 0; q + 1 < layers; ++q)
                s.sampleIndex[i][q] = s.sampleIndex[i][q + 1];
            for (int q = 0; q + 2 < layers; ++q)
                s.velocityThreshold[i][q] = s.velocityThreshold[i][q + 1];
        }
        else
            break;
    }

    if (! anyAudio)
        return std::nullopt;
    return lowest;
}

// The range that moves into place i brings its own upper threshold, so it also takes the removed
// range's notes: thresholds 40, 60, 80 without range 1 become 40, 80.
void SampleSetManager::removeRange (int i)
{
    auto& s = editRecord().set;
    const int n = s.numRanges - 1;
    s.numRanges = (uint8_t) n;
    for (int q = i; q < n; ++q)
    {
        s.numLayers[q] = s.numLayers[q + 1];
        std::copy (std::begin (s.sampleIndex[q + 1]), std::end (s.sampleIndex[q + 1]), std::begin (s.sampleIndex[q]));
        std::copy (std::begin (s.velocityThreshold[q + 1]), std::end (s.velocityThreshold[q + 1]), std::begin (s.velocityThreshold[q]));
        // There is one threshold fewer than there are ranges, so the last possible range has none
        // to copy.
        if (q + 1 < stSampleSet::maxRanges - 1)
            s.noteThreshold[q] = s.noteThreshold[q + 1];
    }
}

bool SampleSetManager::addRangeAbove (int r, int note, float lowest)
{
    auto& rec = editRecord();
    auto& s = rec.set;

    // The layer that covers the most (and the loudest) velocities sounds an octave up.
    int u = s.sampleIndex[r][0];
    int bestWeight = 0;
    for (int k = 0, lower = 0; k < s.numLayers[r]; ++k)
    {
        const int upper = k < s.numLayers[r] - 1 ? s.velocityThreshold[r][k] : 128;
        // Width times a factor that grows with loudness. Split at 64, the layers weigh 8192 and
        // 16384 and the louder wins; split at 90, they weigh 13860 and 10716 and the wider, softer
        // one wins.
        const int weight = (upper + lower + 64) * (upper - lower);
        if (weight > bestWeight)
        {
            bestWeight = weight;
            u = s.sampleIndex[r][k];
        }
        lower = upper;
    }

    s.noteThreshold[r] = (uint8_t) note;
    s.numLayers[r + 1] = 1;
    // A layer pitched well above the range's lowest is reused without a copy: with a lowest of 220
    // Hz the limit is about 293 Hz, so a 440 Hz sample serves as it is.
    if (u < stSampleSet::numSlots && lowest * 1.33f < rec.info[u].pitch)
        s.sampleIndex[r + 1][0] = (uint16_t) u;
    else if (u >= stSampleSet::numSlots || ! addOctaveRange (r, u))
        return false;
    // Counted last, so when no copy can be made the entries already written for r + 1 stay outside
    // the ranges in use.
    s.numRanges = (uint8_t) (s.numRanges + 1);
    return true;
}

bool SampleSetManager::autoFillRanges (bool keepRanges)
{
    auto& s = editRecord().set;
    bool result = true;
    for (int i = 0; i < s.numRanges;)
    {
        const auto lowest = dropSilentLayers (i);

        // Here only layers are dropped; a range without audio stays, and so do the note
        // thresholds.
        if (keepRanges)
        {
            ++i;
            continue;
        }

        if (! lowest)
        {
            if (s.numRanges == 1)
            {
                result = false;
                reportError (setTreeType.toString() + " empty sample set");
                break;
            }
            // The range goes; when it was the last, the one before it is the last now and is
            // looked at again.
            removeRange (i);
            if (i == s.numRanges)
                --i;
            continue;
        }

        const int note = frequencyToNote (*lowest);
        if (i < s.numRanges - 1)
        {
            // A range is cut back to the note of its lowest sample, never widened: a threshold of
            // 70 with note 57 becomes 57, while one of 50 stays.
            s.noteThreshold[i] = (uint8_t) std::min ((int) s.noteThreshold[i], note);
            ++i;
            continue;
        }

        // The last range: extended an octave up, which the next turn looks at in its turn.
        // Unpitched samples have no octave above them.
        const int r = i;
        // If a range was added, i now points at it and the loop goes on; if not, i equals
        // numRanges and the loop ends. From 440 Hz, copies follow up to 14080 Hz, where the 10 kHz
        // limit stops them, if slots, ranges and frames suffice.
        i = r + 1;
        if (*lowest > 0 && *lowest < 10000.0f && s.numRanges < stSampleSet::maxRanges)
            addRangeAbove (r, note, *lowest);
    }

    auto set = getSampleSetTree();
    writeNoteThresholds (set, s, this);
    writeVelocityThresholds (set, s, this);
    writeSampleMap (set, s, this);
    triggerHandover();
    return result;
}

//==============================================================================
void SampleSetManager::normalizeRange (int range)
{
    const auto& rec = editRecord();
    const int16_t* data[stSampleSet::numSlots] = {};
    int32_t lengths[stSampleSet::numSlots] = {};
    for (int s = 0; s < stSampleSet::numSlots; ++s)
        if (slots[s] != nullptr)
        {
            data[s] = slots[s]->getData();
            // The smaller of the record's length and the buffer's size, with a negative length
            // taken as 0, so measuring stays inside the buffer. Empty slots keep a null pointer
            // and length 0.
            lengths[s] = (int32_t) juce::jmin ((uint32_t) juce::jmax (0, rec.info[s].length), slots[s]->getCount());
        }
    auto analysis = measureSampleSet (rec.set, data, lengths);

    if (range < 0)
    {
        // All ranges are matched before the first gain is written, so one that cannot be matched
        // leaves every import gain unchanged.
        for (int i = 0; i < rec.set.numRanges; ++i)
            if (! matchRange (analysis, rec.set, i))
                return;
        for (int i = 0; i < rec.set.numRanges; ++i)
            applyLevel (analysis, i);
    }
    else if (range < rec.set.numRanges && matchRange (analysis, rec.set, range))
        applyLevel (analysis, range);
}

// Stores the gains in the tree rather than scaling the slots here; the tree listener follows the
// change.
void SampleSetManager::applyLevel (const RangeLevelAnalysis& analysis, int range)
{
    auto set = getSampleSetTree();
    const auto& rec = editRecord().set;
    for (int j = 0; j < juce::jmin ((int) rec.numLayers[range], stSampleSet::maxLayers); ++j)
    {
        auto sound = findSampledSound (set, rec.sampleIndex[range][j]);
        if (! sound.isValid())
            continue;
        double gain = (double) analysis.layerGain[range][j] * (double) analysis.rangeGain[range];
        auto import = sound.getChildWithName (sampleFileImportType);
        if (import.isValid())
        {
            // The measured audio already carries the stored gain, so the new one multiplies it:
            // 0.5 stored and 1.6 found give 0.8.
            if (import.hasProperty (importGainId))
                gain *= import[importGainId].toString().getDoubleValue();
            import.setProperty (importGainId, juce::String (gain), nullptr);
        }
        else
        {
            // The node is completed before it is added, so listeners see it with pitch and gain in
            // place.
            juce::ValueTree fresh (sampleFileImportType);
            fresh.setProperty (pitchId, sound[pitchId], nullptr);
            fresh.setProperty (importGainId, juce::String (gain), nullptr);
            sound.addChild (fresh, 0, nullptr);
        }
    }
}
