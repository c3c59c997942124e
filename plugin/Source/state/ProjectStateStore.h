#pragma once

// Stand-in for the project-state side of the processor's teardown and
// autosave: whether a current project is set, saving it over its current
// version, and writing one recovery snapshot. The processor keeps the
// autosave bookkeeping (session id, pending flag, in-progress flag, writer
// thread) and calls these; the project library replaces the stand-in
// store with the project library and the recovery writer.
//
// Threads: hasCurrentProject and saveCurrentProject on the message thread.
// writeRecoverySnapshot on the message thread or on the processor's autosave
// thread, never on both at once; it works only on the snapshot it is given.
// Lifecycle: one store per processor, owned by it, alive until its teardown
// has joined the autosave thread.

#include "model/Note.h"
#include "model/Track.h"

#include <juce_core/juce_core.h>

#include <vector>

// The essential session, copied on the thread that asks for the autosave so
// a background write never reads the live model.
struct AutosaveSnapshot
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::Track> tracks;
    juce::String sessionId;
    juce::int64 timestampMs = 0; // milliseconds since 1970
    int nextNoteId = 1;
    int nextTrackId = 0;
    int selectedTrackId = 0;
};

class ProjectStateStore
{
public:
    virtual ~ProjectStateStore() = default;

    virtual bool hasCurrentProject() const = 0;
    // False when nothing could be saved.
    virtual bool saveCurrentProject() = 0;
    // False when the snapshot was not written.
    virtual bool writeRecoverySnapshot (const AutosaveSnapshot& snapshot) = 0;
};

// No project library and no recovery writer yet: never a current project,
// and every write reports that nothing was written.
class StandInProjectStateStore final : public ProjectStateStore
{
public:
    bool hasCurrentProject() const override { return false; }
    bool saveCurrentProject() override { return false; }
    bool writeRecoverySnapshot (const AutosaveSnapshot&) override { return false; }
};
