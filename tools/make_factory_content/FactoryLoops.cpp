/*
 * Turns the catalogue's text loops into the event data that song files carry. The two readers
 * append notes, timed in ticks from the loop's start, to a vector; recordLoop plays that vector
 * into the program's own looper tick by tick, reads the looper's memory back and hands over a tree
 * only when the notes came through unchanged. A reader that fails may already have appended notes,
 * so its vector is of no use after an error.
 */
#include "FactoryLoops.h"

#include "content/Base64Text.h"
#include "content/KiruLoopData.h"
#include "looper/Looper.h"
#include "looper/LooperEvent.h"
#include "looper/LooperRecord.h"
#include "songmidi/MidiLooperWrapper.h"

#include <algorithm>
#include <array>
#include <map>

namespace FactoryLoops
{
    namespace
    {
        // Melodic notes use these three values as they are; drum hits are offset from them in
        // readDrumLines.
        constexpr int defaultVelocity = 96;
        constexpr int accentVelocity = 120;
        constexpr int softVelocity = 70;

        // A melodic note lets go a little before its last step ends, so that the next note
        // starts on a released voice; a drum is held for half a step (the kit shortens a voice
        // when it is let go, as a pad lifted early does).
        constexpr int melodicGap = 12;
        constexpr int drumHoldTicks = ticksPerStep / 2;

        // The loop id the notes are recorded under: the engine part of the song renderer.
        constexpr uint32_t recordLoopId = 0;

        /** The tokens of one line, bar by bar: bars split at "|", steps at blanks. */
        std::vector<juce::StringArray> barsOf (const juce::String& line)
        {
            // "A2 - | . C3" gives two bars of two steps. A "|" at either end of the line makes an
            // extra, empty bar, which readMelodicLine then refuses.
            std::vector<juce::StringArray> bars;
            for (const auto& bar : juce::StringArray::fromTokens (line, "|", ""))
                bars.push_back (juce::StringArray::fromTokens (bar.trim(), " ", ""));
            // Several blanks in a row leave empty tokens, which would otherwise count as steps.
            for (auto& bar : bars)
                bar.removeEmptyStrings();
            return bars;
        }

        // Takes the mark off the token as well as reading it, because noteNumber accepts nothing
        // after the octave. In "A3+C4+E4!" the mark ends the whole token, so the three notes are
        // accented alike.
        int velocityOf (juce::String& token)
        {
            if (token.endsWithChar ('!'))
            {
                token = token.dropLastCharacters (1);
                return accentVelocity;
            }
            if (token.endsWithChar ('?'))
            {
                token = token.dropLastCharacters (1);
                return softVelocity;
            }
            return defaultVelocity;
        }
    }

    int noteNumber (const juce::String& name)
    {
        static const std::map<juce::juce_wchar, int> letters {
            { 'C', 0 }, { 'D', 2 }, { 'E', 4 }, { 'F', 5 }, { 'G', 7 }, { 'A', 9 }, { 'B', 11 } };

        if (name.isEmpty() || letters.count (name[0]) == 0)
            return -1;

        // Letters count semitones above C. "B" must be a capital, since a small "b" is read only
        // as a flat after the letter.
        int pitch = letters.at (name[0]);
        auto rest = name.substring (1);
        if (rest.startsWithChar ('#'))      { ++pitch; rest = rest.substring (1); }
        else if (rest.startsWithChar ('b')) { --pitch; rest = rest.substring (1); }

        if (rest.isEmpty() || ! rest.containsOnly ("0123456789"))
            return -1;
        // C4 is 60. "F#3" gives 12 * 4 + 6 = 54 and "Cb4" gives 60 - 1 = 59, just below its own
        // octave. "G9" is 127, the highest MIDI note; "G#9" would be 128 and is refused.
        const int note = 12 * (rest.getIntValue() + 1) + pitch;
        return note >= 0 && note <= 127 ? note : -1;
    }

    juce::Result readMelodicLine (const juce::String& line, int bars, std::vector<Note>& notes)
    {
        const auto barTokens = barsOf (line);
        if ((int) barTokens.size() != bars)
            return juce::Result::fail ("a line of " + juce::String ((int) barTokens.size()) + " bars in a loop of " + juce::String (bars));

        // Indices stay valid when the vector grows and moves its elements, as pointers would not.
        // The list lives outside the bar loop, so a "-" at the start of a bar still holds the
        // previous bar's notes.
        std::vector<size_t> sounding;   // indices into notes of what the last step started
        int step = 0;
        for (const auto& bar : barTokens)
        {
            if (bar.size() != stepsPerBar)
                return juce::Result::fail ("a bar of " + juce::String (bar.size()) + " steps: " + bar.joinIntoString (" "));

            // A copy, because velocityOf shortens it.
            for (auto token : bar)
            {
                const int tick = step * ticksPerStep;
                if (token == "-")
                {
                    // Each "-" moves the end one step on for the whole chord: a note at step 0
                    // followed by two of them ends at 3 * ticksPerStep - 12. After a silence the
                    // list is empty and "-" does nothing.
                    for (auto index : sounding)
                        notes[index].endTick = tick + ticksPerStep - melodicGap;
                }
                else if (token == ".")
                {
                    sounding.clear();
                }
                else
                {
                    sounding.clear();
                    const int velocity = velocityOf (token);
                    for (const auto& name : juce::StringArray::fromTokens (token, "+", ""))
                    {
                        const int number = noteNumber (name);
                        if (number < 0)
                            return juce::Result::fail ("not a note: " + name);
                        // Taken before the note is added, so the size is the index the note is
                        // about to get.
                        sounding.push_back (notes.size());
                        notes.push_back ({ tick, tick + ticksPerStep - melodicGap, number, velocity });
                    }
                }
                ++step;
            }
        }
        return juce::Result::ok();
    }

    juce::Result readDrumLines (std::span<const FactoryCatalogue::DrumLine> lines, int bars, std::vector<Note>& notes)
    {
        const int steps = bars * stepsPerBar;
        for (const auto& line : lines)
        {
            // Bar marks are only for the eye in a drum line; it is the total length that counts.
            const auto pattern = juce::String (line.steps).removeCharacters ("|");
            // A pattern of 16 steps plays twice in a loop of 32, but one of 12 is refused, as 32 %
            // 12 leaves 8. The test for an empty pattern comes first and prevents a division by
            // zero.
            if (pattern.isEmpty() || steps % pattern.length() != 0)
                return juce::Result::fail ("a drum line of " + juce::String (pattern.length()) + " steps: " + line.steps);

            const int note = FactoryCatalogue::kitNote (line.voice);
            int last = -1;
            for (int step = 0; step < steps; ++step)
            {
                const auto c = pattern[step % pattern.length()];
                const int tick = step * ticksPerStep;
                // A "-" lengthens the hit before it. With no hit to hold it falls through to the
                // velocity test and is an error, unlike in a melodic line.
                if (c == '-' && last >= 0)
                {
                    notes[(size_t) last].endTick = tick + ticksPerStep - melodicGap;
                    continue;
                }
                last = -1;
                if (c == '.')
                    continue;
                // The results are 106 for "x", 127 for "X" and 64 for "o". 127 is the top of the
                // MIDI range, so accentVelocity cannot go up without lowering the offset here.
                const int velocity = c == 'x' ? defaultVelocity + 10 : c == 'X' ? accentVelocity + 7 : c == 'o' ? softVelocity - 6 : -1;
                if (velocity < 0)
                    return juce::Result::fail (juce::String ("not a drum step: ") + juce::String::charToString (c));
                last = (int) notes.size();
                notes.push_back ({ tick, tick + drumHoldTicks, note, velocity });
            }
        }
        return juce::Result::ok();
    }

    int channelOf (KiruMode::ModeId mode)
    {
        // Channels count from 0, so 9 is MIDI channel 10, the usual one for drums.
        switch (mode)
        {
            case KiruMode::Lead:    return 0;
            case KiruMode::Chords:  return 1;
            case KiruMode::Bass:    return 2;
            case KiruMode::Drums:   return 9;
            default:                return 0;
        }
    }

    juce::Result recordLoop (const std::vector<Note>& notes, int bars, int channel, juce::ValueTree& loopData)
    {
        const auto length = (uint32_t) (bars * stepsPerBar * ticksPerStep);

        // What is played at each tick: note offs first, so that a note ending where the next
        // one starts leaves the voice free for it.
        std::map<uint32_t, std::vector<std::array<uint8_t, 3>>> played;
        // The last tick played is length - 1, so a note off at length would not be sent and the
        // note would hang. The readers end their notes before the step is over and stay within
        // this.
        for (const auto& note : notes)
            if ((uint32_t) note.endTick >= length || note.startTick >= note.endTick)
                return juce::Result::fail ("a note beyond the loop's end");
        const auto noteOff = (uint8_t) (0x80 | (channel & 0x0F)), noteOn = (uint8_t) (0x90 | (channel & 0x0F));
        for (const auto& note : notes)
            played[(uint32_t) note.endTick].push_back ({ noteOff, (uint8_t) note.note, 0 });
        // A second pass over the notes is what puts the note offs ahead at a shared tick; one
        // combined pass would mix them.
        for (const auto& note : notes)
            played[(uint32_t) note.startTick].push_back ({ noteOn, (uint8_t) note.note, (uint8_t) note.velocity });

        // A first recording, as on the device: the loop has no length yet, so the looper stores
        // every event at the tick it comes (a loop of some bars would take tick 0 as already
        // played); the length is the song file's nBars.
        MidiLooperWrapper looperInUse;
        if (! looper::looperSetRecording (recordLoopId, true))
            return juce::Result::fail ("the looper refuses to record");

        // The looper needs somewhere to write its output; nothing here reads it.
        std::array<uint8_t, 4096> out {};
        uint8_t wrapped = 0;
        for (uint32_t tick = 0; tick < length; ++tick)
        {
            // Input is queued before the tick is processed, so that it is recorded at this tick.
            // Ticks without messages are processed too, since they move the looper's time on.
            if (const auto due = played.find (tick); due != played.end())
                for (const auto& message : due->second)
                    if (! looper::looperQueueInput (recordLoopId, message.data()))
                        return juce::Result::fail ("the looper's input is full at tick " + juce::String (tick));
            looper::looperProcessTick (tick, recordLoopId, out.data(), (uint32_t) out.size(), wrapped);
        }
        looper::looperSetRecording (recordLoopId, false);

        const auto* slot = looper::findSlot (recordLoopId);
        if (slot == nullptr)
            return juce::Result::fail ("no loop slot");

        // Every note written must be in the memory as written: its time, number, velocity and length.
        std::vector<Note> kept;
        uint32_t time = 0;
        for (looper::EventView e { slot->memory, 0, slot->writeIndex }; e.valid(); e = e.next())
        {
            // Deltas count from the event before, so they are added up for other kinds of event as
            // well, ahead of the test for notes. Deltas of 0, 24 and 24 mean ticks 0, 24 and 48.
            time += e.delta();
            if (e.kind() == looper::kindNote && e.channel() != (channel & 0x0F))
                return juce::Result::fail ("the looper kept a note on channel " + juce::String (e.channel()) + ", not "
                                           + juce::String (channel & 0x0F));
            if (e.kind() == looper::kindNote)
                kept.push_back ({ (int) time, (int) (time + e.duration()), e.note(), e.onVelocity() });
        }
        // The looper's order need not be that of the notes, which come voice by voice for drums,
        // so both lists are sorted by start and pitch before they are compared.
        auto byStart = [] (const Note& a, const Note& b) { return std::tie (a.startTick, a.note) < std::tie (b.startTick, b.note); };
        auto written = notes;
        std::sort (written.begin(), written.end(), byStart);
        std::sort (kept.begin(), kept.end(), byStart);
        // Given both end iterators, std::equal also fails when the counts differ.
        const bool same = std::equal (written.begin(), written.end(), kept.begin(), kept.end(), [] (const Note& a, const Note& b)
        {
            return a.startTick == b.startTick && a.endTick == b.endTick && a.note == b.note && a.velocity == b.velocity;
        });
        if (! same)
            return juce::Result::fail ("the looper kept " + juce::String ((int) kept.size()) + " of " + juce::String ((int) written.size())
                                       + " notes, or kept them otherwise");

        KiruLoopData loop;
        loop.createNewTree();
        loop.setWriteIndex ((int) slot->writeIndex);
        loop.setRecordStartTime ((int) slot->recordStartTime);
        loop.setRecordStopTime ((int) slot->recordStopTime);
        loop.setLastEventTime ((int) slot->lastEventTime);
        loop.setNBars ((uint16_t) bars);
        // Encodes the memory up to the write index, the same stretch that was checked above.
        loop.setEventData (Base64Text::encode (slot->memory, slot->writeIndex));
        // Set only on success; after a failure the caller's tree is as it was.
        loopData = loop.getTree();
        return juce::Result::ok();
    }
}
