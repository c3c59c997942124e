// The host-state calls around the state document; the session the
// serializer reads and replaces is ProcessorStateSession.

#include "processor/NotesAndLinks.h"
#include "processor/Recording.h"
#include "processor/TuningSharing.h"
#include "processor/ProcessorStateSession.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"

#include "log/DebugLog.h"
#include "state/StatePacking.h"
#include "state/StateSaveContext.h"
#include "state/StateSerializer.h"

void ProjectSession::serializeState (juce::MemoryBlock& out, StateSaveContext context, bool includeUndoHistory)
{
    if (documentState.instanceUuid.isEmpty())
        documentState.instanceUuid = juce::Uuid().toString();
    ProcessorStateSession session (owner);
    StateSerializer::serialize (session, out, context, includeUndoHistory);
}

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

std::uint64_t ProjectSession::getSessionEditMark() const noexcept
{
    return model.noteLinkGeneration.load() * 1000003u + stateEditCount.load();
}

void ProjectSession::saveHostState (juce::MemoryBlock& out)
{
    if (documentState.heldHostState.stillHeld (getSessionEditMark()))
    {
        out = documentState.heldHostState.block();
        return;
    }
    serializeState (out, hostStateContext, true);
}

StateSerializer::LoadOutcome ProcessorStateSession::restoreHostDocument (SonvaleProcessor& p, const juce::XmlElement* root)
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
    applyAfterRestore (p);
    p.getRecording().attachRestoredEffectRecorders();
    p.getNotesAndLinks().keepClipNoteTablesAfterLoad();
    return outcome;
}

void ProjectSession::loadHostState (const void* data, int size)
{
    juce::String error;
    const auto root = size > 0 ? zibro::state::unpackXml (data, (std::size_t) size, error) : nullptr;

    // Hosts may still hold the parameter tree alone, as earlier builds saved it.
    if (root != nullptr && root->getTagName() == owner.getParameters().state.getType().toString())
    {
        ProcessorStateSession session (owner);
        owner.getUserSettings().applyUserThemePreference();
        session.replaceParameterTree (*root);
        documentState.heldHostState.release();
        return;
    }

    const auto outcome = ProcessorStateSession::restoreHostDocument (SonvaleProcessor::of (owner), root.get());
    if (outcome == StateSerializer::LoadOutcome::restored || size <= 0 || data == nullptr)
    {
        documentState.heldHostState.release();
        return;
    }
    const juce::String reason = outcome == StateSerializer::LoadOutcome::newerVersion
                                    ? "it was saved by a newer version of Zibro (state version "
                                          + juce::String (StateSerializer::declaredVersion (*root)) + ")"
                                    : outcome == StateSerializer::LoadOutcome::notAState ? juce::String ("it is not a Zibro session")
                                                                                         : "it is unreadable: " + error;
    documentState.heldHostState.hold (data, (std::size_t) size, reason, getSessionEditMark());
    appendDebugLog ("[STATE] host state not restored, kept unchanged: " + documentState.heldHostState.notice());
}

juce::String ProcessorStateSession::instanceUuid() { return p.getProjectSession().documentState.instanceUuid; }
void ProcessorStateSession::setInstanceUuid (const juce::String& uuid) { p.getProjectSession().documentState.instanceUuid = uuid; }
juce::String ProcessorStateSession::projectUuid() { return p.getProjectSession().documentState.projectUuid; }
void ProcessorStateSession::setProjectUuid (const juce::String& uuid) { p.getProjectSession().documentState.projectUuid = uuid; }
zibro::state::FrameSettings& ProcessorStateSession::frameSettings() { return p.getProjectSession().documentState.frame; }

void ProcessorStateSession::applyUserThemePreference() { p.getUserSettings().applyUserThemePreference(); }

zibro::state::KeptElements& ProcessorStateSession::keptElements() { return p.getProjectSession().documentState.kept; }

zibro::state::MtsEspSwitches ProcessorStateSession::mtsEspSwitches()
{
    return { p.getTuningSharing().isUsingMTSESP(), p.getTuningSharing().isPublishingMTSESPMaster() };
}

void ProcessorStateSession::mtsEspSwitchesRestored (const zibro::state::MtsEspSwitches& switches)
{
    p.getTuningSharing().setUseMTSESP (switches.useMtsEsp);
    p.getTuningSharing().holdRestoredMtsPublication (switches.publishMtsEspMaster);
}

zibro::state::StateSession::TrackListSettings* ProcessorStateSession::trackListSettings()
{
    return &p.getProjectSession().documentState.trackList;
}
