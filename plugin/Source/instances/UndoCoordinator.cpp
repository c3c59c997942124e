/*
 * Keeps a bounded, mutex-guarded list of edits one instance made to another, oldest first, and
 * answers queries newest first. Instances are compared by pointer and never followed, and results
 * are copies that stay valid after the lock is released.
 */
#include "instances/UndoCoordinator.h"

#include "instances/GlobalInstanceRegistry.h"

#include <juce_core/juce_core.h>

#include <algorithm>

UndoCoordinator& UndoCoordinator::getInstance() { return GlobalInstanceRegistry::getUndoCoordinator(); }

void UndoCoordinator::recordEdit (ProcessorFacets* source, ProcessorFacets* target)
{
    if (source == nullptr || target == nullptr || source == target)
        return;
    const std::lock_guard<std::mutex> held (mutex);
    records.push_back ({ source, target, juce::Time::currentTimeMillis() });
    // New records enter at the back, so trimming the front discards the oldest.
    while (records.size() > maxRecords)
        records.pop_front();
}

UndoCoordinator::EditRecord UndoCoordinator::getLastEditBySource (ProcessorFacets* source) const
{
    const std::lock_guard<std::mutex> held (mutex);
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->source == source)
            return *it;
    // No match gives a default-constructed record.
    return {};
}

std::vector<UndoCoordinator::EditRecord> UndoCoordinator::getEditHistory() const
{
    const std::lock_guard<std::mutex> held (mutex);
    return { records.rbegin(), records.rend() };
}

void UndoCoordinator::clear()
{
    const std::lock_guard<std::mutex> held (mutex);
    records.clear();
}

void UndoCoordinator::removeRecordsForInstance (ProcessorFacets* instance)
{
    if (instance == nullptr)
        return;
    const std::lock_guard<std::mutex> held (mutex);
    // A record goes if the instance is on either side, so no pointer to it remains in the list.
    records.erase (std::remove_if (records.begin(), records.end(),
                                   [instance] (const EditRecord& r) { return r.source == instance || r.target == instance; }),
                   records.end());
}
