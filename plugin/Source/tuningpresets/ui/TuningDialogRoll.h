#pragma once

// What the floating tuning dialogs need of the piano roll they float over:
// its note selection, and the refresh after they changed the model behind
// its back. The piano roll implements it; tests give the dialogs a small one.
// Threads: message thread.

#include <set>

class TuningDialogRoll
{
public:
    virtual ~TuningDialogRoll() = default;

    virtual std::set<int> getDialogSelection() const = 0;
    virtual void setDialogSelection (const std::set<int>& noteIds) = 0;
    // The cached drawing layers go stale, the roll repaints and tells its notes-changed listener.
    virtual void refreshAfterDialogEdit() = 0;
};
