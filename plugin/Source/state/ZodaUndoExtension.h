#pragma once

// The hooks through which a ZODA host's own undo can drive the session's
// undo history. The processor implements them; a host that reports undo
// support may then call onHostUndoRequest / onHostRedoRequest instead of
// the editor's own undo.
//
// Threads: message thread. hostUndoInProgress is true only while a host
// request runs, so the undo history does not report that step back.

#include <string>

class ZodaUndoExtension
{
public:
    virtual ~ZodaUndoExtension() = default;

    virtual bool canUseHostUndo() const = 0;
    virtual void notifyHostUndoStepCreated (std::string label) = 0;
    virtual void onHostUndoRequest() = 0;
    virtual void onHostRedoRequest() = 0;
    virtual void setZodaUndoHostSupport (bool supported) = 0;

    bool hostUndoInProgress = false;
};
