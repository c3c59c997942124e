#pragma once

// Which instance edited which: when one processor edits another (a command
// sent to the instance that owns a track), the source can later undo that
// edit in the target. Keeps the 50 newest records.
//
// Threads: any thread; every operation takes the coordinator's mutex. The
// pointers are only compared and handed back, never dereferenced here.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class ProcessorFacets;

class UndoCoordinator
{
public:
    struct EditRecord
    {
        ProcessorFacets* source = nullptr;
        ProcessorFacets* target = nullptr;
        std::int64_t timeMs = 0;
    };
    static constexpr std::size_t maxRecords = 50;

    // The process-wide coordinator, the instance registry's.
    static UndoCoordinator& getInstance();

    // Nothing when either is null or both are the same instance.
    void recordEdit (ProcessorFacets* source, ProcessorFacets* target);
    // Newest first.
    std::vector<EditRecord> getEditHistory() const;
    // The newest record made by source, or one with null pointers.
    EditRecord getLastEditBySource (ProcessorFacets* source) const;
    // A destroyed instance leaves no record that names it (the registry
    // calls it when the instance unregisters).
    void removeRecordsForInstance (ProcessorFacets* instance);
    void clear();

private:
    mutable std::mutex mutex;
    std::deque<EditRecord> records;
};
