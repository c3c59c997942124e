#include "state/UndoHistory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <type_traits>

namespace
{
struct ModelLock
{
    explicit ModelLock (UndoModel& m) : model (m) { model.lockState(); }
    ~ModelLock() { release(); }
    void release()
    {
        if (held)
            model.unlockState();
        held = false;
    }
    UndoModel& model;
    bool held = true;
};

struct AudioPause
{
    explicit AudioPause (UndoModel& m) : model (m), ok (m.pauseAudio()) {}
    ~AudioPause()
    {
        if (ok)
            model.resumeAudio();
    }
    UndoModel& model;
    bool ok;
};
} // namespace

namespace
{
template <typename T>
bool sameBytes (const T* a, const T* b, std::size_t n) noexcept
{
    static_assert (std::is_standard_layout_v<T> && std::is_trivially_destructible_v<T>);
    // Padding may differ where the values do not: that only reads as changed.
    return n == 0 || a == b || std::memcmp (a, b, n * sizeof (T)) == 0;
}

template <typename List>
bool sameList (const List& a, const List& b) noexcept
{
    return a.size() == b.size() && sameBytes (a.data(), b.data(), a.size());
}

bool sameText (const juce::String& a, const juce::String& b) noexcept
{
    return a.getCharPointer().getAddress() == b.getCharPointer().getAddress() || a == b;
}

std::shared_ptr<const std::vector<Sonvale::Note>> runOf (const std::vector<Sonvale::Note>& notes, std::size_t begin, std::size_t end)
{
    return std::make_shared<const std::vector<Sonvale::Note>> (notes.begin() + (std::ptrdiff_t) begin,
                                                                notes.begin() + (std::ptrdiff_t) end);
}
} // namespace

// Byte ranges of a note's plain fields (those before its strings) that a
// constructor writes: padding between them is left out, as its bytes need not
// match between equal notes. Found once by building notes over two fills.
static const std::vector<std::pair<std::size_t, std::size_t>>& plainFieldRanges()
{
    static const auto ranges = [] {
        alignas (Sonvale::Note) unsigned char zeros[sizeof (Sonvale::Note)];
        alignas (Sonvale::Note) unsigned char ones[sizeof (Sonvale::Note)];
        std::memset (zeros, 0x00, sizeof zeros);
        std::memset (ones, 0xff, sizeof ones);
        auto* a = new (zeros) Sonvale::Note;
        auto* b = new (ones) Sonvale::Note;
        const auto plain = static_cast<std::size_t> (reinterpret_cast<const unsigned char*> (&a->lyrics) - zeros);
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (std::size_t i = 0; i < plain; ++i)
            if (zeros[i] == ones[i])
            {
                if (! found.empty() && found.back().second == i)
                    ++found.back().second;
                else
                    found.push_back ({ i, i + 1 });
            }
        a->~Note();
        b->~Note();
        return found;
    }();
    return ranges;
}

bool sameUndoNote (const Sonvale::Note& a, const Sonvale::Note& b) noexcept
{
    // The plain fields come first, up to the strings; a field added after them
    // changes the size and stops the build here.
    static_assert (sizeof (Sonvale::Note) == 328, "compare the new field of Note below");
    const auto* pa = reinterpret_cast<const unsigned char*> (&a);
    const auto* pb = reinterpret_cast<const unsigned char*> (&b);
    for (const auto& [begin, end] : plainFieldRanges())
        if (std::memcmp (pa + begin, pb + begin, end - begin) != 0)
            return false;
    if (! (sameText (a.lyrics, b.lyrics) && sameText (a.phonemes, b.phonemes) && sameText (a.language, b.language)
           && sameText (a.utauFlags, b.utauFlags) && sameText (a.utauVoiceColor, b.utauVoiceColor)
           && sameText (a.samplePath, b.samplePath)))
        return false;
    if (! (sameList (a.pitchBendPoints, b.pitchBendPoints) && sameList (a.originalPitchBendPoints, b.originalPitchBendPoints)
           && sameList (a.phonemeDurations, b.phonemeDurations) && sameList (a.userPitchOverrides, b.userPitchOverrides)
           && sameList (a.blobMuted, b.blobMuted) && sameList (a.blobTimescales, b.blobTimescales)
           && sameList (a.warpMarkers, b.warpMarkers) && a.blobGainEnvelopes.size() == b.blobGainEnvelopes.size()))
        return false;
    for (std::size_t i = 0; i < a.blobGainEnvelopes.size(); ++i)
        if (! sameList (a.blobGainEnvelopes[i], b.blobGainEnvelopes[i]))
            return false;
    return true;
}

void UndoNoteRuns::capture (const std::vector<Sonvale::Note>& notes, const UndoNoteRuns* similar)
{
    capture (notes, similar, UndoNoteRuns {}, [] (std::size_t, std::size_t) { return true; });
}

void UndoNoteRuns::capture (const std::vector<Sonvale::Note>& notes, const UndoNoteRuns* similar, const UndoNoteRuns& known,
                            const ChangedRange& changed)
{
    const auto sameRun = [&notes] (const UndoNoteRuns* other, std::size_t k, std::size_t begin, std::size_t end) {
        return other != nullptr && k < other->runs.size() && other->runs[k]->size() == end - begin
               && std::equal (notes.begin() + (std::ptrdiff_t) begin, notes.begin() + (std::ptrdiff_t) end,
                              other->runs[k]->begin(), sameUndoNote);
    };
    std::vector<std::shared_ptr<const std::vector<Sonvale::Note>>> taken;
    taken.reserve ((notes.size() + runLength - 1) / runLength);
    for (std::size_t begin = 0; begin < notes.size(); begin += runLength)
    {
        const auto end = std::min (notes.size(), begin + runLength);
        const auto k = begin / runLength;
        const bool knownHasRun = &known != this && k < known.runs.size() && known.runs[k]->size() == end - begin;
        if (knownHasRun && ! changed (begin, end))
            taken.push_back (known.runs[k]);
        else if (similar != this && sameRun (similar, k, begin, end))
            taken.push_back (similar->runs[k]);
        else if (knownHasRun && similar != &known && sameRun (&known, k, begin, end))
            taken.push_back (known.runs[k]);
        else
            taken.push_back (runOf (notes, begin, end));
    }
    runs = std::move (taken);
    count = notes.size();
}

bool UndoNoteRuns::restoreInto (std::vector<Sonvale::Note>& into) const
{
    return restoreInto (into, UndoNoteRuns {}, [] (std::size_t, std::size_t) { return true; });
}

bool UndoNoteRuns::restoreInto (std::vector<Sonvale::Note>& into, const UndoNoteRuns& known, const ChangedRange& changed) const
{
    if (into.size() != count)
    {
        // Whole runs at the front that `into` still holds as `known` does stay.
        std::size_t kept = 0;
        for (std::size_t k = 0; k < runs.size() && k < known.runs.size(); ++k)
        {
            const auto end = kept + runLength;
            if (known.runs[k] != runs[k] || runs[k]->size() != runLength || end > into.size() || changed (kept, end))
                break;
            kept = end;
        }
        into.erase (into.begin() + (std::ptrdiff_t) kept, into.end());
        into.reserve (count);
        for (auto k = kept / runLength; k < runs.size(); ++k)
            into.insert (into.end(), runs[k]->begin(), runs[k]->end());
        return false;
    }
    bool sameIds = true;
    for (std::size_t k = 0; k < runs.size(); ++k)
    {
        const auto begin = k * runLength;
        const auto& run = *runs[k];
        if (k < known.runs.size() && known.runs[k] == runs[k] && ! changed (begin, begin + run.size()))
            continue;
        for (std::size_t j = 0; j < run.size(); ++j)
        {
            const auto& n = run[j];
            auto& to = into[begin + j];
            if (! sameUndoNote (to, n))
            {
                sameIds = sameIds && to.id == n.id;
                to = n;
            }
        }
    }
    return sameIds;
}

std::vector<Sonvale::Note> UndoNoteRuns::toVector() const
{
    std::vector<Sonvale::Note> out;
    out.reserve (count);
    for (const auto& run : runs)
        out.insert (out.end(), run->begin(), run->end());
    return out;
}

std::size_t UndoNoteRuns::runsSharedWith (const UndoNoteRuns& other) const noexcept
{
    std::size_t shared = 0;
    for (std::size_t k = 0; k < std::min (runs.size(), other.runs.size()); ++k)
        if (runs[k] == other.runs[k])
            ++shared;
    return shared;
}

void UndoHistory::trimSerialized (std::deque<StateSnapshot>& stack)
{
    if (stack.size() <= maxSerializedEntries)
        return;
    const auto older = stack.size() - maxSerializedEntries;
    for (std::size_t i = 0; i < older; ++i)
        if (! stack[i].serializedOnly)
            stack[i].serializedState.reset();
}

std::uint64_t UndoHistory::save (UndoModel& model, bool standalone, bool serializedOnly, const juce::String& label)
{
    if (suppressed())
        return 0;
    // Serialized before the lock is taken, so the audio thread is not held off by it.
    juce::MemoryBlock block;
    if (standalone || serializedOnly)
        model.serializeSession (block);

    std::deque<StateSnapshot> dropped; // destroyed after the lock is released
    ModelLock lock (model);
    auto entry = undoEntries.empty() ? model.captureState() : model.captureStateLike (undoEntries.back());
    entry.serializedState = std::move (block);
    entry.serializedOnly = serializedOnly;
    entry.serial = ++lastSerial;
    entry.label = label;
    const auto serial = entry.serial;
    undoEntries.push_back (std::move (entry));
    while (undoEntries.size() > maxEntries)
    {
        dropped.push_back (std::move (undoEntries.front()));
        undoEntries.pop_front();
    }
    trimSerialized (undoEntries);
    dropped.insert (dropped.end(), std::make_move_iterator (redoEntries.begin()), std::make_move_iterator (redoEntries.end()));
    redoEntries.clear();
    lock.release();
    return serial;
}

bool UndoHistory::step (UndoModel& model, bool standalone, std::deque<StateSnapshot>& from, std::deque<StateSnapshot>& to)
{
    if (from.empty())
        return false;
    const bool serializedOnly = from.back().serializedOnly;

    juce::MemoryBlock block;
    if (serializedOnly || standalone)
        model.serializeSession (block);

    AudioPause pause (model);
    if (! pause.ok)
        return false;

    ModelLock lock (model);
    auto current = model.captureStateLike (from.back()); // one step from it
    current.serializedState = std::move (block);
    current.serializedOnly = serializedOnly;
    // The step keeps its identity as it moves between the stacks.
    current.serial = from.back().serial;
    current.label = from.back().label;
    to.push_back (std::move (current));
    trimSerialized (to);

    StateSnapshot target = std::move (from.back());
    from.pop_back();

    if (target.serializedOnly)
    {
        lock.release();
        if (target.serializedState.getSize() > 0)
            model.deserializeSession (target.serializedState);
        model.restored (true);
        return true;
    }
    model.restoreState (target);
    lock.release();
    model.restored (false);
    return true;
}

bool UndoHistory::undo (UndoModel& model, bool standalone) { return step (model, standalone, undoEntries, redoEntries); }
bool UndoHistory::redo (UndoModel& model, bool standalone) { return step (model, standalone, redoEntries, undoEntries); }

void UndoHistory::discardAt (UndoModel& model, std::size_t index)
{
    StateSnapshot gone;
    ModelLock lock (model);
    if (index >= undoEntries.size())
        return;
    gone = std::move (undoEntries[index]);
    undoEntries.erase (undoEntries.begin() + (std::ptrdiff_t) index);
}

bool UndoHistory::discardSerial (UndoModel& model, std::uint64_t serial)
{
    if (serial == 0)
        return false;
    StateSnapshot gone;
    ModelLock lock (model);
    const auto it = std::find_if (undoEntries.begin(), undoEntries.end(), [serial] (const StateSnapshot& s) { return s.serial == serial; });
    if (it == undoEntries.end())
        return false;
    gone = std::move (*it);
    undoEntries.erase (it);
    return true;
}

void UndoHistory::clear()
{
    undoEntries.clear();
    redoEntries.clear();
}
