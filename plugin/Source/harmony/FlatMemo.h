#pragma once

// A memo table for the root-path tuner's caches: open addressing with linear
// probing over one flat array, so a lookup is a hash and a few adjacent
// compares, an entry costs no allocation of its own and clearing frees
// nothing slot by slot. Entries are only added, never erased: a memo answers
// with the first value stored under a key, as the node maps it replaces did.
//
// Key needs operator== and a `hashOf (const Key&)` found by lookup; Value is
// copied in. Single-threaded, like the run that owns it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sonvale::harmony
{
// Final mix of a 64-bit hash (splitmix64), so that keys differing only in
// their low or high bits still spread over the table.
inline uint64_t mixHash (uint64_t x) noexcept
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

inline void foldHash (uint64_t& h, uint64_t field) noexcept { h = mixHash (h ^ (field + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2))); }

template <typename Key, typename Value>
class FlatMemo
{
public:
    // The stored value, or nullptr. The pointer stays valid until the next insert.
    const Value* find (const Key& key) const noexcept
    {
        if (used == 0)
            return nullptr;
        for (size_t i = slotOf (key);; i = (i + 1) & mask)
        {
            const Slot& s = slots[i];
            if (! s.full)
                return nullptr;
            if (s.key == key)
                return &s.value;
        }
    }

    // Stores `value` under a key that find() did not answer.
    void insert (const Key& key, const Value& value)
    {
        if ((used + 1) * 4 > slots.size() * 3)
            grow();
        for (size_t i = slotOf (key);; i = (i + 1) & mask)
        {
            Slot& s = slots[i];
            if (! s.full)
            {
                s = { key, value, true };
                ++used;
                return;
            }
        }
    }

    void clear() noexcept
    {
        slots.clear();
        mask = 0;
        used = 0;
    }

    size_t size() const noexcept { return used; }

private:
    struct Slot
    {
        Key key {};
        Value value {};
        bool full = false;
    };

    size_t slotOf (const Key& key) const noexcept { return (size_t) hashOf (key) & mask; }

    void grow()
    {
        std::vector<Slot> old;
        old.swap (slots);
        slots.assign (old.empty() ? 1024 : old.size() * 2, Slot {});
        mask = slots.size() - 1;
        used = 0;
        for (const Slot& s : old)
            if (s.full)
                insert (s.key, s.value);
    }

    std::vector<Slot> slots;
    size_t mask = 0;
    size_t used = 0;
};
} // namespace Sonvale::harmony
