#include "state/UndoHistory.h"

#include <algorithm>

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
    auto entry = model.captureState();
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
    auto current = model.captureState();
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
