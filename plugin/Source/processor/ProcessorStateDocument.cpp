// The host-state calls around the state document; the session the
// serializer reads and replaces is ProcessorStateSession.

#include "processor/DirtyMarks.h"
#include "processor/NotesAndLinks.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TuningSharing.h"
#include "processor/ProcessorStateSession.h"
#include "editing/ScopedNoteLock.h"
#include "editing/ProjectNotes.h"
#include "processor/SonvaleProcessor.h"
#include "processor/ProjectSession.h"
#include "state/SessionDocumentState.h"
#include "processor/UserSettings.h"

#include "log/DebugLog.h"
#include "state/ProjectStateStore.h"
#include "state/StatePacking.h"
#include "state/StateSaveContext.h"
#include "state/StateSerializer.h"

// A session is a short-lived window onto the processor, built for one save or load and dropped
// after it. What must last longer is kept in the processor or in ProjectSession's documentState.
ProcessorStateSession::ProcessorStateSession (ProcessorFacets& processor)
    : p (SonvaleProcessor::of (processor)), areas (processor), trackRecords (p.tracks)
{
}

// Asks about the calling thread, not about the lock in general: it is false when another thread
// holds it.
bool ProcessorStateSession::stateLockIsHeld() const
{
    return Sonvale::editing::ScopedNoteLock::isHeldByCurrentThread (p.noteStore.lock());
}

// The note store's lock serves as the state lock, so code that edits notes under it cannot run in
// the middle of a save or load that holds it.
juce::SpinLock& ProcessorStateSession::stateLock() { return p.noteStore.lock(); }

std::vector<Sonvale::Note>& ProcessorStateSession::notes() { return held (p.noteStore.notesForEditNow()); }
std::vector<Sonvale::HarmonicLink>& ProcessorStateSession::links() { return held (p.linkStore.mutableLinks()); }
// Saving reads through the store's view instead of the accessor for edits that notes() uses.
Sonvale::NoteListView ProcessorStateSession::notesToSave() { return held (p.noteStore).notes(); }
std::vector<Sonvale::NoteLoop>& ProcessorStateSession::noteLoops() { return held (p.noteLoops); }
const std::vector<Sonvale::Track>& ProcessorStateSession::tracks() { return held (p.tracks); }

std::int32_t ProcessorStateSession::nextNoteId() { return p.noteStore.peekNextNoteId(); }
void ProcessorStateSession::setNextNoteId (std::int32_t next) { p.noteStore.setNextNoteId (next); }
std::int32_t ProcessorStateSession::nextLinkId() { return p.linkStore.nextLinkId(); }
void ProcessorStateSession::setNextLinkId (std::int32_t next) { p.linkStore.setNextLinkId (next); }
std::int32_t ProcessorStateSession::nextLoopId() { return p.nextLoopId.load(); }
void ProcessorStateSession::setNextLoopId (std::int32_t next) { p.nextLoopId.store (next); }

void ProcessorStateSession::rebuildNoteIdIndex() { p.noteStore.rebuildNoteIdIndex(); }
void ProcessorStateSession::rebuildLinkIdIndex() { p.linkStore.rebuildLinkIdIndex (p.noteLinkGeneration); }

// The ids, frame settings and kept elements live in documentState, so they outlast this object and
// are there for the next save.
juce::String ProcessorStateSession::instanceUuid() { return p.getProjectSession().documentState.instanceUuid; }
void ProcessorStateSession::setInstanceUuid (const juce::String& uuid) { p.getProjectSession().documentState.instanceUuid = uuid; }
juce::String ProcessorStateSession::projectUuid() { return p.getProjectSession().documentState.projectUuid; }
void ProcessorStateSession::setProjectUuid (const juce::String& uuid) { p.getProjectSession().documentState.projectUuid = uuid; }
zibro::state::FrameSettings& ProcessorStateSession::frameSettings() { return p.getProjectSession().documentState.frame; }
zibro::state::KeptElements& ProcessorStateSession::keptElements() { return p.getProjectSession().documentState.kept; }

void ProcessorStateSession::applyUserThemePreference() { p.getUserSettings().applyUserThemePreference(); }

void ProcessorStateSession::debugLog (const juce::String& line) { appendDebugLog (line); }

zibro::state::MtsEspSwitches ProcessorStateSession::mtsEspSwitches()
{
    return { p.getTuningSharing().isUsingMTSESP(), p.getTuningSharing().isPublishingMTSESPMaster() };
}

void ProcessorStateSession::mtsEspSwitchesRestored (const zibro::state::MtsEspSwitches& switches)
{
    p.getTuningSharing().setUseMTSESP (switches.useMtsEsp);
    // The publishing switch is only held here. It takes effect in applyRestoredMtsPublication,
    // which both load paths call once the session object is gone.
    p.getTuningSharing().holdRestoredMtsPublication (switches.publishMtsEspMaster);
}

void ProjectSession::serializeState (juce::MemoryBlock& out, StateSaveContext context, bool includeUndoHistory)
{
    // An instance gets its id at the first save if it has none yet; later saves find it set and
    // write the same one.
    if (documentState.instanceUuid.isEmpty())
        documentState.instanceUuid = juce::Uuid().toString();
    ProcessorStateSession session (owner);
    StateSerializer::serialize (session, out, context, includeUndoHistory);
}

// The inner block ends the session before the steps that follow. Those run whatever the outcome,
// and restoreHostDocument repeats them in the same order, so a new step belongs in both.
StateSerializer::LoadOutcome ProjectSession::deserializeState (const void* data, int size, StateSaveContext context)
{
    auto outcome = StateSerializer::LoadOutcome::unreadable;
    {
        ProcessorStateSession session (owner);
        outcome = StateSerializer::deserialize (session, data, size, context);
    }
    owner.getTuningSharing().applyRestoredMtsPublication();
    ProcessorStateSession::applyAfterRestore (SonvaleProcessor::of (owner));
    owner.getRecording().attachRestoredEffectRecorders();
    owner.getNotesAndLinks().keepClipNoteTablesAfterLoad();
    return outcome;
}

void ProjectSession::saveHostState (juce::MemoryBlock& out)
{
    // While a state that could not be restored is held and the session's edit mark still fits, the
    // host gets its own bytes back unchanged. Opening a project from a newer version and saving it
    // without edits thus loses nothing; once the hold no longer applies, the current session is
    // written instead.
    if (documentState.heldHostState.stillHeld (owner.getDirtyMarks().getSessionEditMark()))
    {
        out = documentState.heldHostState.block();
        return;
    }
    serializeState (out, hostStateContext, true);
}

// The counterpart of deserializeState for a document already parsed. With a null root only the
// user's theme is applied and the outcome stays unreadable, but the follow-up steps still run.
StateSerializer::LoadOutcome ProcessorStateSession::restoreHostDocument (ProcessorFacets& p, const juce::XmlElement* root)
{
    auto outcome = StateSerializer::LoadOutcome::unreadable;
    {
        ProcessorStateSession session (p);
        if (root != nullptr)
            outcome = StateSerializer::restoreDocument (session, *root, ProjectSession::hostStateContext);
        else
            p.getUserSettings().applyUserThemePreference();
    }
    p.getTuningSharing().applyRestoredMtsPublication();
    applyAfterRestore (SonvaleProcessor::of (p));
    p.getRecording().attachRestoredEffectRecorders();
    p.getNotesAndLinks().keepClipNoteTablesAfterLoad();
    return outcome;
}

// Only the desktop program, whose one processor is its session: a plug-in's
// host may hold copies of one state in several instances, each writing its own.
void ProjectSession::keepSavedInstanceId (const juce::XmlElement& savedState)
{
    const auto saved = savedState.getStringAttribute ("instanceUUID");
    if (saved == documentState.instanceUuid || ! zibro::recovery::isInstanceIdText (saved))
        return;
    // The saved id is taken only after its claim succeeds. If the claim is refused, for instance
    // because the id is in use elsewhere, the present id and its claim stay as they are.
    auto claim = std::make_unique<zibro::recovery::InstanceIdClaim>();
    if (! claim->claim (saved))
        return;
    // Moving the new claim in destroys the old one, so the claim held and the id set on the next
    // line belong together.
    instanceIdClaim = std::move (claim);
    documentState.instanceUuid = saved;
}

// Tries the bare parameter tree first, then the full document. A state that cannot be restored is
// not dropped but held with a reason, for saveHostState to return.
void ProjectSession::loadHostState (const void* data, int size)
{
    // Removes the notice of an earlier load, so that it is not shown for this one.
    documentState.parameterNotice.clear();
    juce::String error;
    const auto root = size > 0 ? zibro::state::unpackXml (data, (std::size_t) size, error) : nullptr;

    // Hosts may still hold the parameter tree alone, as earlier builds saved it.
    if (root != nullptr && root->getTagName() == owner.getParameters().state.getType().toString())
    {
        ProcessorStateSession session (owner);
        owner.getUserSettings().applyUserThemePreference();
        // Only the parameters are replaced on this path; notes, tracks and chains stay, and the
        // follow-up steps of a full restore are not run.
        session.replaceParameterTree (*root);
        documentState.heldHostState.release();
        return;
    }

    const auto outcome = ProcessorStateSession::restoreHostDocument (owner, root.get());
    // A restored outcome implies a non-null root, because restoreHostDocument reports unreadable
    // for a null one. That is why root can be dereferenced here, and likewise for newerVersion
    // below.
    if (outcome == StateSerializer::LoadOutcome::restored && owner.isStandalone())
        keepSavedInstanceId (*root);
    // Empty data counts as nothing to keep, so an earlier held state is let go as well instead of
    // being returned at the next save.
    if (outcome == StateSerializer::LoadOutcome::restored || size <= 0 || data == nullptr)
    {
        documentState.heldHostState.release();
        return;
    }
    // Outcomes other than the two named fall through to "unreadable", followed by the text
    // unpackXml left in error.
    const juce::String reason = outcome == StateSerializer::LoadOutcome::newerVersion
                                    ? "it was saved by a newer version of Zibro (state version "
                                          + juce::String (StateSerializer::declaredVersion (*root)) + ")"
                                    : outcome == StateSerializer::LoadOutcome::notAState ? juce::String ("it is not a Zibro session")
                                                                                         : "it is unreadable: " + error;
    // The edit mark is read after the restore attempt, so changes made by that attempt do not
    // count as the user's edits and end the hold at once.
    documentState.heldHostState.hold (data, (std::size_t) size, reason, owner.getDirtyMarks().getSessionEditMark());
    appendDebugLog ("[STATE] host state not restored, kept unchanged: " + documentState.heldHostState.notice());
}
