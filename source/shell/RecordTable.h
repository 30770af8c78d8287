#pragma once

#include "shell/RecordField.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

/**
    A device record described once, as a table of rows that both its reader and its writer walk.
    Each row ties a RecordField (where the bytes lie, how they read) to a member of the record
    struct; a member that is a std::array fills the field's elements in order, so the row takes its
    count from the array. A row may be carried by some records only (a kind of seeker, say): its
    predicate sees the record as read so far, so a row that depends on an earlier byte comes after
    that byte's row.

    Record needs a static constexpr size. The reader copies up to that many bytes into a zero-filled
    buffer first, so a short record reads its missing bytes as 0 and nothing reads past the input;
    bytes beyond the size are ignored. The writer sizes the buffer to the record, zero-fills it and
    writes every carried row, so bytes of rows a record does not carry stay 0. A row that a record
    does not carry leaves its member as it was on reading.

    A table is a constexpr array of rows built with recordRow<&Record::member> (RecordField::u8 (offset)):

        constexpr RecordTable<SeekerRecord>::Row seekerRows[] {
            recordRow<&SeekerRecord::kind>      (RecordField::s8 (0)),
            recordRow<&SeekerRecord::maxRate>   (RecordField::s16 (7), isController),
            ...
        };
        static_assert (RecordTable<SeekerRecord> (seekerRows).isSound());
*/
template <typename Record>
class RecordTable
{
public:
    struct Row
    {
        RecordField field;
        std::int32_t (*get) (const Record&, std::size_t element);
        void (*set) (Record&, std::size_t element, std::int32_t value);
        bool (*carried) (const Record&) = nullptr;     // null: every record carries the row
        std::size_t memberSize = 0;                     // bytes of one element of the member

        bool isCarriedBy (const Record& record) const  { return carried == nullptr || carried (record); }
    };

    static constexpr std::size_t size = Record::size;

    constexpr explicit RecordTable (std::span<const Row> tableRows) noexcept : rows (tableRows) {}

    /** Fills the record from up to numBytes bytes (data may be null when numBytes is 0). */
    void read (const std::uint8_t* data, std::size_t numBytes, Record& record) const
    {
        std::array<std::uint8_t, size> bytes {};

        if (data != nullptr)
            std::copy_n (data, std::min (numBytes, size), bytes.begin());

        for (const auto& row : rows)
            if (row.isCarriedBy (record))
                for (std::size_t i = 0; i < row.field.count; ++i)
                    row.set (record, i, row.field.read (bytes.data(), i));
    }

    /** Makes the buffer exactly size bytes, zero-filled, and writes the record into it. */
    void write (const Record& record, std::vector<std::uint8_t>& buffer) const
    {
        buffer.assign (size, 0);

        for (const auto& row : rows)
            if (row.isCarriedBy (record))
                for (std::size_t i = 0; i < row.field.count; ++i)
                    row.field.write (buffer.data(), i, row.get (record, i));
    }

    /** Every row well formed, inside the record and no wider than its member, and every byte of
        the record in exactly one row: no byte is written twice, cut short or silently dropped.
        Meant for a static_assert next to the table. */
    constexpr bool isSound() const noexcept
    {
        for (const auto& row : rows)
            if (! row.field.isWellFormed() || row.field.end() > size || row.field.width > row.memberSize)
                return false;

        for (std::size_t byte = 0; byte < size; ++byte)
        {
            int owners = 0;

            for (const auto& row : rows)
                owners += row.field.covers (byte) ? 1 : 0;

            if (owners != 1)
                return false;
        }

        return true;
    }

private:
    std::span<const Row> rows;
};

namespace RecordTableDetail
{
    template <typename MemberPointer> struct MemberOf;

    template <typename Record, typename Member>
    struct MemberOf<Member Record::*>
    {
        using RecordType = Record;
        using Type = Member;
    };

    template <typename T> struct Elements                          { using Type = T; static constexpr std::size_t count = 1; };
    template <typename T, std::size_t n> struct Elements<std::array<T, n>> { using Type = T; static constexpr std::size_t count = n; };

    template <auto member>
    struct Access
    {
        using Record = typename MemberOf<decltype (member)>::RecordType;
        using Member = typename MemberOf<decltype (member)>::Type;
        using Element = typename Elements<Member>::Type;
        static constexpr std::size_t count = Elements<Member>::count;

        static_assert (std::is_integral_v<Element>, "a record field holds integers or flags");

        static const Element& at (const Record& record, std::size_t i)
        {
            if constexpr (count == 1) return record.*member;
            else                      return (record.*member)[i];
        }

        static Element& at (Record& record, std::size_t i)
        {
            if constexpr (count == 1) return record.*member;
            else                      return (record.*member)[i];
        }

        static std::int32_t get (const Record& record, std::size_t i)
        {
            return static_cast<std::int32_t> (at (record, i));
        }

        static void set (Record& record, std::size_t i, std::int32_t value)
        {
            if constexpr (std::is_same_v<Element, bool>) at (record, i) = value != 0;
            else                                         at (record, i) = static_cast<Element> (value);
        }
    };
}

/** A row that keeps the member in the field; a std::array member sets the field's count. */
template <auto member>
constexpr auto recordRow (RecordField field,
                          bool (*carried) (const typename RecordTableDetail::Access<member>::Record&) = nullptr) noexcept
{
    using Access = RecordTableDetail::Access<member>;
    return typename RecordTable<typename Access::Record>::Row { field.times (Access::count), &Access::get, &Access::set,
                                                                carried, sizeof (typename Access::Element) };
}
