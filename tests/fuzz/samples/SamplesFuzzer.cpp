// Sample files others made: the first byte picks the file kind, the rest is the file. The manager
// reads it as a sound of a set (every failure must be "couldn't open", never a crash), and what it
// read goes through the sample-instrument analysis.
//
// Each input leaves nothing behind, so that libFuzzer keeps looking for leaks after every one: the
// messages the manager posted are delivered before it returns, where they stayed in the queue,
// one more each input, since no message loop runs here.
#include "engine/SampleSetManager.h"

#include <cstddef>
#include <cstdint>

namespace
{
    const char* const extensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".wav" };

    juce::File folder()
    {
        static const juce::File f = []
        {
            auto d = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("samples-fuzz-" + juce::String (juce::Time::currentTimeMillis()));
            d.createDirectory();
            return d;
        }();
        return f;
    }

    void readAndAnalyse (const uint8_t* data, size_t size)
    {
        const auto file = folder().getChildFile (juce::String ("in") + extensions[data[0] % 6]);
        file.replaceWithData (data + 1, size - 1);

        juce::ValueTree state ("VeltranoAudioEngine");
        SampleSetManager manager (state, data[0] & 3, [] (int, const stSampleSet*, const int16_t* const*) {});
        int errors = 0;
        manager.errorCallback = [&errors] (const juce::String& text) { errors += text.contains ("couldn't open") ? 1 : 0; };

        auto set = manager.getSampleSetTree();
        juce::ValueTree sound (SampleSetUtilities::sampledSoundType);
        sound.setProperty (SampleSetUtilities::sampleIndexId, 0, nullptr);
        sound.setProperty (SampleSetUtilities::loopStartId, (int) data[1] * 100, nullptr);
        sound.setProperty (SampleSetUtilities::loopEndId, (int) data[1] * 1000, nullptr);
        juce::ValueTree import (SampleSetUtilities::sampleFileImportType);
        import.setProperty (SampleSetUtilities::filePathId, file.getFullPathName(), nullptr);
        import.setProperty (SampleSetUtilities::pitchId, (data[1] & 1) ? "-1" : "440", nullptr);
        sound.appendChild (import, nullptr);
        set.appendChild (sound, nullptr);
        manager.handOverNow();

        const auto* slot = manager.getSlot (0);
        if (slot == nullptr && errors != 1)
            __builtin_trap();    // an unread file must have been reported
        if (slot != nullptr)
        {
            const auto& info = manager.getCurrentRecord().samples[0][0];
            if (info.loopStart < 0 || info.loopStart >= juce::jmax (1, info.length) || info.loopEnd > info.length + 1)
                __builtin_trap();
            auto audio = slot->toFloatBuffer();
            if (audio.getNumSamples() > 0 && audio.getNumSamples() <= 48000)
                manager.createSampleInstrument (audio, 48000.0f, "F");
        }
    }

    void deliverPostedMessages()
    {
        // Messages run in the order they were posted: once this one has, the others have too.
        bool delivered = false;
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });

        while (! delivered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    juce::MessageManager::getInstance();
    readAndAnalyse (data, size);
    deliverPostedMessages();
    return 0;
}
