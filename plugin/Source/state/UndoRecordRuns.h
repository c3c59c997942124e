#pragma once

// A list of plain records (links) held by an undo entry in runs of a fixed
// length. An entry captured one edit away from another holds the same block
// for every run the edit left alone, so fifty entries of a large project cost
// little more than one, and a capture allocates only the runs that changed.
// Blocks are never written once made. Records are compared bit for bit, so
// the record type must be trivially copyable with no padding.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

template <typename Record, std::size_t RunLength = 256>
class UndoRecordRuns
{
    static_assert (std::is_trivially_copyable_v<Record> && std::has_unique_object_representations_v<Record>);

public:
    static constexpr std::size_t runLength = RunLength;

    UndoRecordRuns() = default;
    UndoRecordRuns (const std::vector<Record>& records) { capture (records, nullptr); }
    UndoRecordRuns& operator= (const std::vector<Record>& records)
    {
        capture (records, nullptr);
        return *this;
    }
    operator std::vector<Record>() const { return toVector(); }

    // Takes a copy of the records, sharing each run that equals the run at
    // the same place in `similar` (null: shares nothing).
    void capture (const std::vector<Record>& records, const UndoRecordRuns* similar)
    {
        std::vector<std::shared_ptr<const std::vector<Record>>> taken;
        taken.reserve ((records.size() + RunLength - 1) / RunLength);
        for (std::size_t begin = 0; begin < records.size(); begin += RunLength)
        {
            const auto length = std::min (RunLength, records.size() - begin);
            const auto r = begin / RunLength;
            if (similar != nullptr && r < similar->runs.size() && similar->runs[r]->size() == length
                && std::memcmp (similar->runs[r]->data(), records.data() + begin, length * sizeof (Record)) == 0)
            {
                taken.push_back (similar->runs[r]);
                continue;
            }
            taken.push_back (std::make_shared<const std::vector<Record>> (records.begin() + (std::ptrdiff_t) begin,
                                                                          records.begin() + (std::ptrdiff_t) (begin + length)));
        }
        runs = std::move (taken);
        count = records.size();
    }

    std::vector<Record> toVector() const
    {
        std::vector<Record> out;
        out.reserve (count);
        for (const auto& run : runs)
            out.insert (out.end(), run->begin(), run->end());
        return out;
    }

    // The records as consecutive pieces, one per run.
    std::vector<std::span<const Record>> pieces() const
    {
        std::vector<std::span<const Record>> out;
        out.reserve (runs.size());
        for (const auto& run : runs)
            out.emplace_back (run->data(), run->size());
        return out;
    }

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const Record& operator[] (std::size_t i) const noexcept { return (*runs[i / RunLength])[i % RunLength]; }
    // How many runs hold the same block as the run at the same place in `other`.
    std::size_t runsSharedWith (const UndoRecordRuns& other) const noexcept
    {
        std::size_t shared = 0;
        for (std::size_t r = 0; r < runs.size() && r < other.runs.size(); ++r)
            shared += runs[r] == other.runs[r] ? 1 : 0;
        return shared;
    }
    // Heap bytes of the records this entry holds, shared blocks included.
    std::size_t recordBytes() const noexcept { return count * sizeof (Record); }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Record;
        using difference_type = std::ptrdiff_t;
        using pointer = const Record*;
        using reference = const Record&;

        const_iterator() = default;
        const_iterator (const UndoRecordRuns* o, std::size_t i) noexcept : owner (o), index (i) {}
        reference operator*() const noexcept { return (*owner)[index]; }
        pointer operator->() const noexcept { return &(*owner)[index]; }
        const_iterator& operator++() noexcept
        {
            ++index;
            return *this;
        }
        const_iterator operator++ (int) noexcept
        {
            auto copy = *this;
            ++index;
            return copy;
        }
        bool operator== (const const_iterator& other) const noexcept { return index == other.index; }
        bool operator!= (const const_iterator& other) const noexcept { return index != other.index; }

    private:
        const UndoRecordRuns* owner = nullptr;
        std::size_t index = 0;
    };
    const_iterator begin() const noexcept { return { this, 0 }; }
    const_iterator end() const noexcept { return { this, count }; }

private:
    std::vector<std::shared_ptr<const std::vector<Record>>> runs;
    std::size_t count = 0;
};
