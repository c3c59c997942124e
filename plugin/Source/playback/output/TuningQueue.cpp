/*
 * Collects note-start, note-end and tuning-change records in arrival order, with a second array
 * for records pushed while the lock is busy. Both push and takeAll merge that second array first,
 * which keeps the order. The lookups and counts see the main array alone. takeContinuous thins the
 * main array in place, whereas takeAll empties it.
 */
#include "playback/output/TuningQueue.h"

#include <algorithm>

namespace zibro::output
{
bool TuningQueue::push (const NoteExpressionEvent& e) noexcept
{
    if (! isEnabled())
        return false;
    const juce::SpinLock::ScopedTryLockType held (lock);
    if (! held.isLocked())
    {
        // This array is used without the lock, which holds only while push and takeAll run on the
        // same thread.
        if (keptCount >= capacity)
            return false;
        kept[(size_t) keptCount++] = e;
        return true;
    }
    // Older records go in before the new one, and may use up the last room it needed.
    putKeptIn();
    if (count >= capacity)
        return false;
    records[(size_t) count++] = e;
    return true;
}

void TuningQueue::putKeptIn() noexcept
{
    // With count 1020 and 6 records kept aside, 4 fit and 2 are dropped.
    const int n = std::min (keptCount, capacity - count);
    std::copy (kept.begin(), kept.begin() + n, records.begin() + count);
    count += n;
    keptCount = 0; // what found no room is dropped, as a push to a full queue is
}

bool TuningQueue::hasPending() const noexcept
{
    const juce::SpinLock::ScopedLockType held (lock);
    return count > 0;
}

int TuningQueue::size() const noexcept
{
    const juce::SpinLock::ScopedLockType held (lock);
    return count;
}

void TuningQueue::clear() noexcept
{
    const juce::SpinLock::ScopedLockType held (lock);
    count = 0;
}

double TuningQueue::tuningForNote (int key) const noexcept
{
    const juce::SpinLock::ScopedLockType held (lock);
    for (int i = 0; i < count; ++i)
        if (records[(size_t) i].atNoteOn && records[(size_t) i].key == (int16_t) key)
            return records[(size_t) i].semitones;
    return 0.0;
}

double TuningQueue::tuningForNote (int key, int channel) const noexcept
{
    const juce::SpinLock::ScopedLockType held (lock);
    for (int i = 0; i < count; ++i)
    {
        const auto& r = records[(size_t) i];
        if (r.atNoteOn && r.key == (int16_t) key && r.channel == (int16_t) channel)
            return r.semitones;
    }
    for (int i = 0; i < count; ++i)
        if (records[(size_t) i].atNoteOn && records[(size_t) i].key == (int16_t) key)
            return records[(size_t) i].semitones;
    return 0.0;
}

std::vector<ContinuousTuningEvent> TuningQueue::takeContinuous()
{
    std::vector<ContinuousTuningEvent> result;
    // Reserved before locking, so nothing allocates while the lock is held; count never exceeds
    // capacity, so push_back does not regrow the vector.
    result.reserve ((size_t) capacity);
    const juce::SpinLock::ScopedLockType held (lock);
    int kept = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto& r = records[(size_t) i];
        // Note starts are compacted towards the front. The write index never passes the read
        // index, so no unread record is overwritten.
        if (r.atNoteOn)
            records[(size_t) kept++] = r;
        else if (! r.atNoteOff)
            result.push_back ({ r.key, r.channel, r.semitones, r.sampleOffset });
    }
    count = kept;
    return result;
}

int TuningQueue::takeAll (NoteExpressionEvent* out, int maxCount) noexcept
{
    const juce::SpinLock::ScopedTryLockType held (lock);
    // A result of 0 therefore means either an empty queue or a busy lock.
    if (! held.isLocked())
        return 0;
    putKeptIn();
    const int n = std::min (count, std::max (0, maxCount));
    std::copy (records.begin(), records.begin() + n, out);
    // Records beyond maxCount are discarded too; room for `capacity` records loses none.
    count = 0;
    return n;
}
} // namespace zibro::output
