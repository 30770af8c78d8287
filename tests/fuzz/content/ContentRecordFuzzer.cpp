// Feeds arbitrary bytes, and arbitrary text, to the seeker and modifier record readers and to the
// tree decoders, and checks what must hold for any input: nothing is read past the decoded bytes
// (AddressSanitizer), records are written back at their exact size, and writing is stable (a
// record read back from its own output writes the same bytes again).

#include "content/ModifierEntry.h"
#include "content/ModifierRecord.h"
#include "content/SeekerEntry.h"
#include "content/SeekerRecord.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            std::abort();
    }

    std::vector<uint8_t> decoded (const juce::String& base64)
    {
        juce::MemoryOutputStream stream;
        juce::Base64::convertFromBase64 (stream, base64);
        const auto* begin = static_cast<const uint8_t*> (stream.getData());
        return { begin, begin + stream.getDataSize() };
    }

    template <typename Record>
    void checkStableWrite (const Record& record, size_t size,
                           void (*read) (const uint8_t*, size_t, Record&),
                           void (*write) (const Record&, std::vector<uint8_t>&))
    {
        std::vector<uint8_t> once (3, 0xff), twice;
        write (record, once);
        check (once.size() == size);

        Record again;
        read (once.data(), once.size(), again);
        write (again, twice);
        check (twice == once);
    }

    void fuzzRecords (const uint8_t* data, size_t size)
    {
        SeekerRecord seeker;
        seekerRecordRead (data, size, seeker);
        checkStableWrite<SeekerRecord> (seeker, SeekerRecord::size, seekerRecordRead, seekerRecordWrite);

        ModifierRecord modifier;
        modifierRecordRead (data, size, modifier);
        checkStableWrite<ModifierRecord> (modifier, ModifierRecord::size, modifierRecordRead, modifierRecordWrite);

        // Every modifier byte is carried: a whole record comes back exactly.
        if (size >= ModifierRecord::size)
        {
            std::vector<uint8_t> written;
            modifierRecordWrite (modifier, written);
            check (std::equal (written.begin(), written.end(), data));
        }
    }

    void fuzzTreeDecoders (const juce::String& text)
    {
        juce::ValueTree seeker (SeekerEntry::Ids::treeType);
        seeker.setProperty (SeekerEntry::Ids::seekerData, text, nullptr);
        SeekerEntry::fromSeekerData (seeker);

        const auto seekerText = seeker[SeekerEntry::Ids::seekerData].toString();

        if (seeker["seekerType"].toString() == "Controller")
        {
            check (decoded (seekerText).size() == SeekerRecord::size);

            // The normal form decodes to itself.
            SeekerEntry::fromSeekerData (seeker);
            check (seeker[SeekerEntry::Ids::seekerData].toString() == seekerText);
        }
        else
        {
            check (seekerText == text);
        }

        juce::ValueTree modifier (ModifierEntry::Ids::treeType);
        modifier.setProperty (ModifierEntry::Ids::modifierData, text, nullptr);
        ModifierEntry::fromModifierData (modifier);

        const auto modifierText = modifier[ModifierEntry::Ids::modifierData].toString();
        check (decoded (modifierText).size() == ModifierRecord::size);
        check (modifier.getNumChildren() <= 1 + ModifierRecord::maxSources + ModifierRecord::maxOutputs);

        ModifierEntry::fromModifierData (modifier);
        check (modifier[ModifierEntry::Ids::modifierData].toString() == modifierText);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzRecords (data, size);

    // The bytes as a valid record text, and the bytes themselves as (mostly invalid) text: one
    // character per byte, as any text a loaded file may hold.
    fuzzTreeDecoders (juce::Base64::toBase64 (data, size));

    juce::String text;
    text.preallocateBytes (2 * size);

    for (size_t i = 0; i < size; ++i)
        if (data[i] != 0)
            text += juce::String::charToString (static_cast<juce::juce_wchar> (data[i]));

    fuzzTreeDecoders (text);
    return 0;
}
