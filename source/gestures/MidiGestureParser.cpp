/*
 * Applies played MIDI to a performance tree in two halves. The input side classifies a message,
 * queues the record and wakes the async update; the message-thread side pops a slice and hands
 * each record to the note or the gesture handler. Both handlers resolve the channel to a mode and
 * look up the gesture type in that mode's table, and write nothing when either step fails. Notes
 * store pad velocity and channel, which later decide the pads a continuous gesture reaches, so the
 * order of records matters. Continuous values go through keyed glides that check the tree before
 * each write.
 */
#include "gestures/MidiGestureParser.h"

#include "content/GestureList.h"
#include "content/GestureMap.h"
#include "content/GestureMode.h"
#include "device/KiruMode.h"
#include "shell/VeltLogger.h"

#include <cmath>

namespace
{
    using Type = Gesture::GestureMap::Type;

    // The mode index each channel drives while every part has its own channel; -1: none.
    int modeIndexOfPartChannel (int channel) noexcept
    {
        switch (channel)
        {
            case 1:  return 3;
            case 9:  return 1;
            case 10: return 0;
            case 16: return 2;
            default: return -1;
        }
    }

    const juce::Identifier& padPropertyOf (int type)
    {
        switch (type)
        {
            case Type::pressure: return Gesture::Pad::Ids::pressure;
            case Type::vibrato:  return Gesture::Pad::Ids::vibrato;
            default:             return Gesture::Pad::Ids::radiate;
        }
    }

    const juce::Identifier& modePropertyOf (int type)
    {
        switch (type)
        {
            case Type::tilt: return Gesture::Mode::Ids::tilt;
            case Type::spin: return Gesture::Mode::Ids::spin;
            case Type::move: return Gesture::Mode::Ids::move;
            default:         return Gesture::Mode::Ids::shake;
        }
    }

    int pitchClass (int note) noexcept
    {
        // The second % folds negatives: -1 stays -1 after the first and ends as 11. Octaves fall
        // together, 48 and 60 both giving 0.
        return ((note % 12) + 12) % 12;
    }
}

MidiGestureParser::MidiGestureParser (juce::ValueTree performanceTree)
    : Gesture::Performance (std::move (performanceTree))
{
}

MidiGestureParser::~MidiGestureParser()
{
    // An AsyncUpdater must have no update pending when it is destroyed, and the glides' callbacks
    // hold this, so both are stopped while the members still exist.
    cancelPendingUpdate();
    animator.cancelAllAnimations (false, false);
}

std::unique_ptr<MidiGestureParser> makeMidiGestureParser (juce::ValueTree performanceTree)
{
    return std::make_unique<MidiGestureParser> (std::move (performanceTree));
}

//==================================================================================================
void MidiGestureParser::handleIncomingMidi (const juce::MidiMessage& message)
{
    const auto event = MidiGestureEvent::classify (message.getRawData(), message.getRawDataSize());

    if (! event)
        return;

    // A dropped record still wakes the drain, which reports the drop.
    queue.push (*event);
    triggerAsyncUpdate();
}

void MidiGestureParser::handleAsyncUpdate()
{
    applyQueuedEvents();
}

int MidiGestureParser::applyQueuedEvents()
{
    // The flag is never cleared, so a parser logs once, however many records are lost.
    if (! dropsReported && queue.getNumDropped() > 0)
    {
        dropsReported = true;
        VeltLogger::log ("MidiGestureParser", "gesture queue full: incoming MIDI messages were dropped");
    }

    MidiGestureEvent slice[maxEventsPerSlice];
    // With 150 records waiting and no more arriving, three turns take 64, 64 and 22.
    const auto count = queue.pop (slice, maxEventsPerSlice);

    // The next slice waits for its own turn, so that a dense stream never holds the message thread long.
    if (queue.getNumReady() > 0)
        triggerAsyncUpdate();

    for (int i = 0; i < count; ++i)
        apply (slice[i]);

    return count;
}

void MidiGestureParser::apply (const MidiGestureEvent& event)
{
    if (event.kind == MidiGestureEvent::Kind::note)
        handleNote (event.channel, event.number, event.value);
    else
        handleGesture (event.channel, event.control, event.number, event.value);
}

//==================================================================================================
int MidiGestureParser::modeIndexForChannel (int channel) const
{
    const auto index = isMpe() ? getActiveModeIndex() : modeIndexOfPartChannel (channel);

    // Also rejects the -1 of a channel that drives no mode, so getMode is reached only with an
    // index in range.
    if (! juce::isPositiveAndBelow (index, getNumModes()))
        return -1;

    return getMode (index).hasType (Gesture::Mode::Ids::treeType) ? index : -1;
}

juce::ValueTree MidiGestureParser::modeForChannel (int channel) const
{
    const auto index = modeIndexForChannel (channel);
    return index >= 0 ? getMode (index) : juce::ValueTree();
}

int MidiGestureParser::gestureTypeOf (int modeIndex, int control, int number) const
{
    if (modeIndex < 0)
        return -1;

    const auto table = getMode (modeIndex).getChildWithName (Gesture::GestureList::Ids::treeType);
    return table.isValid() ? Gesture::GestureList (table).getType (control, number) : -1;
}

int MidiGestureParser::glideKey (int modeIndex, int type, int padIndex) noexcept
{
    // Types take three bits and mode indices eight; the pad index (+ 1, 0 for the mode) the rest.
    return (((padIndex + 1) << 8) | (modeIndex & 0xff)) << 3 | (type & 7);
}

float MidiGestureParser::rateForType (int type) noexcept
{
    // At 0.5, a glide from 0 to 1 passes 0.5, 0.75 and 0.875 in its first three frames; a smaller
    // rate trails further behind.
    switch (type)
    {
        case Type::pressure: return 0.5f;
        case Type::vibrato:  return 0.6f;
        case Type::radiate:  return 0.5f;
        case Type::tilt:     return 0.3f;
        case Type::spin:     return 0.1f;
        case Type::move:     return 0.3f;
        case Type::shake:    return 0.7f;
        default:             return 0.0f;
    }
}

//==================================================================================================
void MidiGestureParser::handleNote (int channel, int note, float velocity)
{
    const auto modeIndex = modeIndexForChannel (channel);
    const auto gestureType = gestureTypeOf (modeIndex, Gesture::GestureMap::noteControl, note);

    if (gestureType < 0)
        return;

    Gesture::Mode mode { getMode (modeIndex) };

    if (gestureType == Type::bump)
    {
        mode.setBump (velocity);
        return;
    }

    // In a mode with another name, a shakeOn note falls through and is matched against the pads.
    if (gestureType == Type::shakeOn && mode.getName() == KiruMode::getName (KiruMode::Drums))
    {
        // Switched off before the glide to 0 starts: handleGesture ignores shake values while it
        // is off, so a late one cannot retarget that glide.
        mode.setShakeOn (velocity > 0.0f);

        if (velocity <= 0.0f)
            animateProperty (glideKey (modeIndex, Type::shake), mode.getTree(), Gesture::Mode::Ids::shake,
                             0.0f, rateForType (Type::shake));
        return;
    }

    const auto wanted = pitchClass (note);

    // The loop does not stop at the first match: a note 36 lights pads at 48 and 60 alike.
    for (const auto& child : mode.getPads())
    {
        if (! child.hasType (Gesture::Pad::Ids::treeType))
            continue;

        Gesture::Pad pad { child };

        if (pitchClass (pad.getNote()) != wanted)
            continue;

        // The channel is stored with the velocity because handleGesture compares it; the -1 of a
        // release equals no MIDI channel.
        if (velocity > 0.0f)
        {
            pad.setVelocity (velocity);
            pad.setChannel (channel);
        }
        else
        {
            pad.setVelocity (0.0f);
            pad.setChannel (-1);
        }
    }
}

void MidiGestureParser::handleGesture (int channel, int control, int number, float value)
{
    const auto modeIndex = modeIndexForChannel (channel);
    const auto gestureType = gestureTypeOf (modeIndex, control, number);

    if (gestureType < 0)
        return;

    Gesture::Mode mode { getMode (modeIndex) };

    switch (gestureType)
    {
        case Type::pressure:
        case Type::vibrato:
        case Type::radiate:
        {
            const auto pads = mode.getPads();

            // The index counts children of any type and goes into the key, giving each pad its own
            // glide.
            for (int i = 0; i < pads.getNumChildren(); ++i)
            {
                auto child = pads.getChild (i);

                if (! child.hasType (Gesture::Pad::Ids::treeType))
                    continue;

                const Gesture::Pad pad { child };

                // Only pads sounding from this channel follow: with one pad struck on channel 2
                // and another on 3, pressure on 3 moves the second alone.
                if (pad.getVelocity() > 0.0f && pad.getChannel() == channel)
                    animateProperty (glideKey (modeIndex, gestureType, i), child, padPropertyOf (gestureType), value, rateForType (gestureType));
            }
            break;
        }

        case Type::tilt:
        case Type::spin:
        case Type::move:
            animateProperty (glideKey (modeIndex, gestureType), mode.getTree(), modePropertyOf (gestureType), value, rateForType (gestureType));
            break;

        case Type::shake:
            if (mode.isShakeOn())
                animateProperty (glideKey (modeIndex, gestureType), mode.getTree(), modePropertyOf (gestureType), value, rateForType (gestureType));
            break;

        case Type::reset:
            // Glides are cancelled before the reset because their own check only notices a changed
            // value: one whose last written value equals the reset value would carry on to its old
            // target.
            if (channel == 1)
            {
                // Values stay where the glides left them; the resets then put them to rest.
                animator.cancelAllAnimations (false, false);
                resetAllModes();
            }
            break;

        default:
            break;
    }
}

//==================================================================================================
void MidiGestureParser::animateProperty (int key, juce::ValueTree target, const juce::Identifier& property,
                                         float targetValue, float rate)
{
    const auto current = readValue<float> (target, property);

    // Looked up before the tolerance test, so a running glide takes even a tiny change of target.
    if (auto* running = animator.getAnimation (key))
    {
        // Until its next frame, a glide's current value is the one it last wrote (or its start).
        if (running->getValue (0)->getCurrentValue() == current)
        {
            running->retarget (0, targetValue);
            return;
        }

        // The tree was changed under this glide, so a new one starts from the value found there
        // instead of jumping back.
        animator.cancelAnimation (key, false, false);
    }

    // Going from 0.5 to 0.504 starts nothing and leaves 0.5 in the tree.
    if (std::abs (current - targetValue) <= tolerance)
        return;

    auto animation = std::make_unique<Animation> (key, std::make_unique<SmoothedValue> (current, targetValue, tolerance, rate));

    // The tree handle and the property are captured by copy, so the glide outlives the caller's
    // arguments. Starting written at the current value lets the first frame detect a foreign write
    // too.
    animation->onUpdate = [this, target, property, written = current] (int id, const Animation::Values& values) mutable
    {
        // Someone else wrote the value since the last frame (a reset): theirs stands.
        if (readValue<float> (target, property) != written)
        {
            animator.cancelAnimation (id, false, false);
            return;
        }

        written = values[0];
        // A float survives the trip through double exactly, so the != test on the next frame is
        // reliable. The null undo manager keeps frames out of any undo history.
        target.setProperty (property, (double) values[0], nullptr);
    };

    animator.addAnimation (std::move (animation));
}
