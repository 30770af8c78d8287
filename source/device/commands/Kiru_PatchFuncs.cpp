/*
 * Ties each patch parameter to its device address and its place in the mirror, and uses that one
 * table both to read patch blocks and to send changes. The table is built and checked at compile
 * time, and a parameter's index in it is the key that decoded values carry. For a pull,
 * makePatchDataRequest asks for the blocks and decodePatchBlocks turns them into index and byte
 * pairs without touching the mirror; applyPatchValues then writes such pairs through the wrappers'
 * setters. For sending, bindParameterSenders gives each wrapper callbacks that queue the
 * parameter's address and new value.
 */
#include "device/commands/Kiru_PatchFuncs.h"

#include "comm/protocol/Comm.h"
#include "device/KiruPatchTables.h"
#include "shell/VeltLogger.h"

namespace Kiru_PatchFuncs
{
namespace
{
    using KiruPatchTables::KitBlock;

    // A kit parameter's k counts from its own drum, cymbal or shaker block, so that block must be
    // named too; the k of an OffsetDef counts straight from the base of the device block.
    struct KitDef       { const char* name; KitBlock block; int k; };
    struct OffsetDef    { const char* name; int k; };

// These pick the needed columns from the shared parameter lists and turn the first one into the
// name string. The trailing ... of the second macro swallows columns that are not used here.
#define KIRU_KIT_DEF(name, Name, block, k)          KitDef { #name, KitBlock::block, k },
#define KIRU_OFFSET_DEF(name, Name, block, k, ...)  OffsetDef { #name, k },
    // A definition's position in its array becomes ParameterAddress::parameter. The callback and
    // setter arrays further down expand the same lists, which keeps all three in step.
    constexpr KitDef drumDefs[]       { KIRU_DRUM_PATCH_PARAMETERS (KIRU_KIT_DEF) };
    constexpr KitDef cymbalDefs[]     { KIRU_CYMBAL_PATCH_PARAMETERS (KIRU_KIT_DEF) };
    constexpr KitDef shakerDefs[]     { KIRU_SHAKER_PATCH_PARAMETERS (KIRU_KIT_DEF) };
    constexpr OffsetDef synthDefs[]   { KIRU_SYNTH_PATCH_PARAMETERS (KIRU_OFFSET_DEF) };
    constexpr OffsetDef mixerDefs[]   { KIRU_MIXER_PATCH_PARAMETERS (KIRU_OFFSET_DEF) };
#undef KIRU_KIT_DEF
#undef KIRU_OFFSET_DEF

    // The synth blocks have no constant here, because their block numbers are the KiruMode ids of
    // the parts.
    constexpr int kitBlock = 0, mixerBlock = 4;

    // The synth parameters the device's patch block does not report back: its second amplifier
    // envelope, the envelope select and the resonance envelope.
    constexpr bool isSentOnlySynthOffset (int k) noexcept   { return (k >= 0x30 && k <= 0x37) || k == 0x51; }

    // Needs consecutive enumerators in PatchTarget: drum0 with index 2 must land on drum2.
    constexpr PatchTarget targetAt (PatchTarget first, int index) noexcept
    {
        return static_cast<PatchTarget> (static_cast<int> (first) + index);
    }

    // The order of the steps fixes each parameter's index: drums, cymbals, shaker, the three
    // synths, mixer. Moving a step renumbers the parameters after it.
    constexpr std::array<ParameterAddress, numParameters> buildTable()
    {
        std::array<ParameterAddress, numParameters> table {};
        size_t n = 0;

        const auto add = [&] (int address, PatchTarget target, size_t parameter, bool readBack, const char* name)
        {
            table[n++] = { static_cast<std::uint16_t> (address), target, static_cast<std::uint8_t> (parameter), readBack, name };
        };

        const auto addKit = [&] (const auto& defs, PatchTarget target, int index)
        {
            // The address is the kit's base, plus the offset of this instance's block, plus the
            // parameter's own k. The second drum therefore repeats the first one's k values behind
            // a different block offset.
            for (size_t p = 0; p < std::size (defs); ++p)
                add (blockBase (kitBlock) + KiruPatchTables::blockOffset (defs[p].block, index) + defs[p].k,
                     target, p, true, defs[p].name);
        };

        for (int i = 0; i < KiruKitPatch::numDrums; ++i)
            addKit (drumDefs, targetAt (PatchTarget::drum0, i), i);

        for (int i = 0; i < KiruKitPatch::numCymbals; ++i)
            addKit (cymbalDefs, targetAt (PatchTarget::cymbal0, i), i);

        addKit (shakerDefs, PatchTarget::shaker, 0);

        // Part 1 takes block KiruMode::Bass + 1 and the target after bassSynth, which is
        // chordsSynth. Bass, Chords and Lead must be consecutive in both enums, or blockOfTarget
        // would name another block than the address lies in.
        for (int part = 0; part < 3; ++part)
            for (size_t p = 0; p < std::size (synthDefs); ++p)
                add (blockBase (KiruMode::Bass + part) + synthDefs[p].k, targetAt (PatchTarget::bassSynth, part), p,
                     ! isSentOnlySynthOffset (synthDefs[p].k), synthDefs[p].name);

        for (size_t p = 0; p < std::size (mixerDefs); ++p)
            add (blockBase (mixerBlock) + mixerDefs[p].k, PatchTarget::mixer, p, true, mixerDefs[p].name);

        return table;
    }

    constexpr std::array<ParameterAddress, numParameters> table = buildTable();

    // Evaluated at compile time, so the number of rows that decodePatchBlocks reserves room for
    // can be checked against the table.
    constexpr int countReadBack()
    {
        int n = 0;
        for (const auto& entry : table)
            n += entry.readBack ? 1 : 0;
        return n;
    }

    // Counts five drums, three cymbals, one shaker, three synths and one mixer. With a smaller sum
    // the table would end in zeroed entries that look like drum0 parameters at address 0.
    static_assert (std::size (drumDefs) * 5 + std::size (cymbalDefs) * 3 + std::size (shakerDefs)
                   + std::size (synthDefs) * 3 + std::size (mixerDefs) == numParameters);
    // Compares each pair once. Two parameters at one address would read the same byte of a block
    // and overwrite each other on the device.
    constexpr bool addressesAreUnique()
    {
        for (size_t i = 0; i < table.size(); ++i)
            for (size_t j = i + 1; j < table.size(); ++j)
                if (table[i].address == table[j].address)
                    return false;
        return true;
    }

    static_assert (countReadBack() == numReadbackRows);
    static_assert (addressesAreUnique());

    //==============================================================================================
    // The parameter callbacks and setters of each patch class, in its parameter order.

    template <typename Patch> using CallbackMember = std::function<void (std::uint8_t)> Patch::*;
    // Pointers to members rather than bound functions, so one array serves every wrapper of a
    // class; the object is supplied at the call.
    template <typename Patch> using SetterMember = void (Patch::*) (std::uint8_t);

// Pasting the class name selects the matching pair of macros below, and the list then yields one
// callback and one setter per parameter. A list entry whose class lacks either member does not
// compile.
#define KIRU_MEMBERS(Class, LIST, callbacks, setters) \
    constexpr CallbackMember<Class> callbacks[] { LIST (KIRU_CALLBACK_OF_##Class) }; \
    constexpr SetterMember<Class> setters[] { LIST (KIRU_SETTER_OF_##Class) };
#define KIRU_CALLBACK_OF_KiruDrumPatch(name, Name, ...)     &KiruDrumPatch::on##Name,
#define KIRU_SETTER_OF_KiruDrumPatch(name, Name, ...)       &KiruDrumPatch::set##Name,
#define KIRU_CALLBACK_OF_KiruCymbalPatch(name, Name, ...)   &KiruCymbalPatch::on##Name,
#define KIRU_SETTER_OF_KiruCymbalPatch(name, Name, ...)     &KiruCymbalPatch::set##Name,
#define KIRU_CALLBACK_OF_KiruShakerPatch(name, Name, ...)   &KiruShakerPatch::on##Name,
#define KIRU_SETTER_OF_KiruShakerPatch(name, Name, ...)     &KiruShakerPatch::set##Name,
#define KIRU_CALLBACK_OF_KiruSynthPatch(name, Name, ...)    &KiruSynthPatch::on##Name,
#define KIRU_SETTER_OF_KiruSynthPatch(name, Name, ...)      &KiruSynthPatch::set##Name,
#define KIRU_CALLBACK_OF_KiruMixerPatch(name, Name, ...)    &KiruMixerPatch::on##Name,
#define KIRU_SETTER_OF_KiruMixerPatch(name, Name, ...)      &KiruMixerPatch::set##Name,
    KIRU_MEMBERS (KiruDrumPatch, KIRU_DRUM_PATCH_PARAMETERS, drumCallbacks, drumSetters)
    KIRU_MEMBERS (KiruCymbalPatch, KIRU_CYMBAL_PATCH_PARAMETERS, cymbalCallbacks, cymbalSetters)
    KIRU_MEMBERS (KiruShakerPatch, KIRU_SHAKER_PATCH_PARAMETERS, shakerCallbacks, shakerSetters)
    KIRU_MEMBERS (KiruSynthPatch, KIRU_SYNTH_PATCH_PARAMETERS, synthCallbacks, synthSetters)
    KIRU_MEMBERS (KiruMixerPatch, KIRU_MIXER_PATCH_PARAMETERS, mixerCallbacks, mixerSetters)
#undef KIRU_MEMBERS
#undef KIRU_CALLBACK_OF_KiruDrumPatch
#undef KIRU_SETTER_OF_KiruDrumPatch
#undef KIRU_CALLBACK_OF_KiruCymbalPatch
#undef KIRU_SETTER_OF_KiruCymbalPatch
#undef KIRU_CALLBACK_OF_KiruShakerPatch
#undef KIRU_SETTER_OF_KiruShakerPatch
#undef KIRU_CALLBACK_OF_KiruSynthPatch
#undef KIRU_SETTER_OF_KiruSynthPatch
#undef KIRU_CALLBACK_OF_KiruMixerPatch
#undef KIRU_SETTER_OF_KiruMixerPatch

    /** Calls fn (wrapper, its callbacks, its setters) for the mirror's wrapper of `target`. */
    template <typename Fn>
    void withTarget (KiruDeviceProperties& mirror, PatchTarget target, Fn&& fn)
    {
        // Subtracting the first enumerator of a kind gives the instance number: cymbal2 less
        // cymbal0 is 2.
        const auto index = static_cast<int> (target);
        auto& kit = mirror.getKitPatch();

        // Each case passes another wrapper type or array, so fn must be generic and compile for
        // all of them. A target without a case would be skipped silently.
        switch (target)
        {
            case PatchTarget::drum0: case PatchTarget::drum1: case PatchTarget::drum2:
            case PatchTarget::drum3: case PatchTarget::drum4:
                fn (kit.getDrum (index - static_cast<int> (PatchTarget::drum0)), drumCallbacks, drumSetters);
                return;
            case PatchTarget::cymbal0: case PatchTarget::cymbal1: case PatchTarget::cymbal2:
                fn (kit.getCymbal (index - static_cast<int> (PatchTarget::cymbal0)), cymbalCallbacks, cymbalSetters);
                return;
            case PatchTarget::shaker:
                fn (kit.getShaker(), shakerCallbacks, shakerSetters);
                return;
            case PatchTarget::bassSynth:   fn (mirror.getSynthPatch (KiruMode::Bass), synthCallbacks, synthSetters);   return;
            case PatchTarget::chordsSynth: fn (mirror.getSynthPatch (KiruMode::Chords), synthCallbacks, synthSetters); return;
            case PatchTarget::leadSynth:   fn (mirror.getSynthPatch (KiruMode::Lead), synthCallbacks, synthSetters);   return;
            case PatchTarget::mixer:       fn (mirror.getMixerPatch(), mixerCallbacks, mixerSetters);                 return;
        }
    }
}

//==================================================================================================
const std::array<ParameterAddress, numParameters>& parameterAddresses()
{
    // The position in this array is the parameterIndex used by PatchReadbackEntry and PatchValue.
    return table;
}

// Drums, cymbals and the shaker share the kit block through the default case. A new target outside
// the kit needs its own case, or its rows would be filed under the kit.
int blockOfTarget (PatchTarget target) noexcept
{
    switch (target)
    {
        case PatchTarget::bassSynth:    return KiruMode::Bass;
        case PatchTarget::chordsSynth:  return KiruMode::Chords;
        case PatchTarget::leadSynth:    return KiruMode::Lead;
        case PatchTarget::mixer:        return mixerBlock;
        default:                        return kitBlock;
    }
}

// Built on the first call and shared afterwards; the language makes that first initialisation
// thread-safe. Rows keep the table's order, which decodePatchBlocks depends on when it takes the
// first row as its origin.
const std::array<std::vector<PatchReadbackEntry>, numBlocks>& patchReadbackTables()
{
    static const auto tables = []
    {
        std::array<std::vector<PatchReadbackEntry>, numBlocks> result;

        // Stores i, the index in the full table, so entries left out for not being read back do
        // not shift the numbering.
        for (int i = 0; i < numParameters; ++i)
            if (table[(size_t) i].readBack)
                result[(size_t) blockOfTarget (table[(size_t) i].target)].push_back ({ i, table[(size_t) i].address });

        return result;
    }();

    return tables;
}

// The length that covers the furthest row: if that row lies 99 bytes past the base, the result is
// the header size plus 100. A block number out of range gives 0.
int requiredBlockLength (int block)
{
    const auto& tables = patchReadbackTables();

    if (block < 0 || block >= numBlocks)
        return 0;

    int highest = 0;
    for (const auto& row : tables[(size_t) block])
        highest = std::max (highest, row.address - blockBase (block));

    return blockHeaderSize + highest + 1;
}

std::vector<PatchValue> decodePatchBlocks (const BulkTransferRecord::Blocks& blocks)
{
    const auto& tables = patchReadbackTables();
    std::vector<PatchValue> values;
    values.reserve (numReadbackRows);

    // A block is known by its position in the list alone, so the blocks must arrive in block
    // order. Surplus blocks are ignored, and absent ones add no values.
    for (size_t b = 0; b < blocks.size() && b < tables.size(); ++b)
    {
        const auto& rows = tables[b];
        const auto& block = blocks[b];
        // Offsets count from the first row, whose byte follows the header directly: a row 5
        // addresses higher is read at blockHeaderSize + 5.
        const int origin = rows.front().address;
        int missing = 0;

        for (const auto& row : rows)
        {
            const auto index = static_cast<size_t> (row.address - origin + blockHeaderSize);

            // A short block still gives the rows it holds. The others are left out rather than set
            // to 0, so applying the result does not change those parameters.
            if (index < block.size())
                values.push_back ({ row.parameterIndex, block[index] });
            else
                ++missing;
        }

        if (missing > 0)
            log ("patch block " + juce::String ((int) b) + " holds " + juce::String ((int) block.size()) + " of "
                 + juce::String (requiredBlockLength ((int) b)) + " bytes: " + juce::String (missing) + " rows not read");
    }

    return values;
}

// Applies the pairs in order, so for a repeated index the last value is set last. An index outside
// the table is skipped.
void applyPatchValues (KiruDeviceProperties& mirror, const std::vector<PatchValue>& values)
{
    for (const auto& value : values)
    {
        if (value.parameterIndex < 0 || value.parameterIndex >= numParameters)
            continue;

        const auto& entry = table[(size_t) value.parameterIndex];
        // The wrapper's type varies with the target, hence the generic lambda; entry.parameter is
        // an index into that class's own setter array.
        withTarget (mirror, entry.target, [&] (auto& patch, const auto&, const auto& setters)
        {
            (patch.*setters[entry.parameter]) (value.value);
        });
    }
}

// Builds the record only; queueing it is up to the caller. The requests are added in ascending
// block order, the order decodePatchBlocks assumes for the replies.
BulkTransferRecord makePatchDataRequest (std::function<void (std::vector<PatchValue>)> onDecoded)
{
    BulkTransferRecord record;
    record.type = TYPE_SYNTH_PATCH;
    record.isPull = true;

    for (int block = 0; block < numBlocks; ++block)
        record.blocks.push_back ({ 0x00, static_cast<std::uint8_t> (block) });

    record.onComplete = [onDecoded = std::move (onDecoded)] (BulkTransferRecord::Blocks blocks)
    {
        auto values = decodePatchBlocks (blocks);

        // An empty callback is allowed; the blocks are still decoded, so short ones are still
        // logged.
        if (onDecoded)
            onDecoded (std::move (values));
    };

    return record;
}

// The callbacks hold comm by reference, so it must outlive them. Binding again replaces the
// earlier callbacks.
void bindParameterSenders (KiruDeviceProperties& mirror, Comm& comm)
{
    mirror.onUpdateCommand = [&comm] (std::uint8_t part)
    {
        // The part number must be below Comm::numWriteBatches; a higher one is logged and dropped.
        if (part < Comm::numWriteBatches)
            comm.queueAudioEngineUpdateSynthPatchCommand (part);
        else
            log ("updateCommand " + juce::String ((int) part) + " names no part: not sent");
    };

    for (int t = 0; t < numTargets; ++t)
    {
        const auto target = static_cast<PatchTarget> (t);

        withTarget (mirror, target, [&] (auto& patch, const auto& callbacks, const auto&)
        {
            // Entries that are not read back get a sender as well, since readBack only limits
            // decoding.
            for (const auto& entry : table)
                if (entry.target == target)
                    patch.*callbacks[entry.parameter] = [&comm, address = entry.address] (std::uint8_t value)
                    {
                        comm.queueAudioEngineSetCommand (address, value);
                    };

            // Comes after the loop, so the wrapper's senders are in place before listening is
            // switched on.
            patch.setListening (true);
        });
    }
}

// Decoding and sending both report through here, which puts their lines under one tag.
void log (const juce::String& text)
{
    VeltLogger::log ("Kiru_PatchFuncs", text);
}
}
