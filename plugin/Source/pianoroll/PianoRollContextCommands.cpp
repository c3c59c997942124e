// The command rows of the chord menu: the track rows' labels and what each
// chosen row does (a user chord from the selection, a move to a track, a
// portamento preset, the note's lyric and vocal editors, its sample).
// Message thread.

#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"
#include "pianoroll/PianoRollVoiceCalls.h"

#include "model/Track.h"
#include "processor/FileExchange.h"
#include "processor/NotePreviews.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "synth/fm/Dx7PresetManager.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"

#include <vector>

namespace
{
// One portamento row of the menu: the command id it answers to and the two glide values that are
// written into each selected note's details.
struct PortamentoPreset
{
    int commandId;
    float lengthMs, startMs;
};

// -1 is the instrument's default glide.
constexpr PortamentoPreset portamentoPresets[] = {
    { 92001, 2.0f, -1.0f },   { 92002, 50.0f, -1.0f },  { 92003, 80.0f, -1.0f },
    { 92004, 120.0f, -1.0f }, { 92005, 200.0f, -1.0f }, { 92101, -1.0f, -1.0f },
};

// Returns the table entry for a command id and nullptr for any other id, which is how
// runContextCommand tells a portamento row from the rest. The pointer leads into the static table,
// so nobody frees it.
const PortamentoPreset* portamentoPresetFor (int commandId)
{
    for (const auto& preset : portamentoPresets)
        if (preset.commandId == commandId)
            return &preset;
    return nullptr;
}

// An empty name would leave a row showing just its number, so the fallback takes its place.
juce::String orDefault (const juce::String& name, const char* fallback) { return name.isNotEmpty() ? name : fallback; }
} // namespace

// Builds the row text as the one-based position followed by a name, so index 2 starts with "3. ".
// The external instrument flag is looked at first and the synth type second.
juce::String PianoRollComponent::trackMenuLabel (int trackIndex) const
{
    // By position: track ids only grow, so after a removal they no longer
    // count 0, 1, 2... and the row would name (and move to) the wrong track.
    auto& p = *getEditProcessor();
    const auto& tracks = RollTracks (p).getTracks();
    const juce::String prefix = juce::String (trackIndex + 1) + ". ";
    // The empty list has to be handled before the lookup below, since front() on an empty vector
    // is undefined.
    if (tracks.empty())
        return prefix + "Track " + juce::String (trackIndex + 1);
    const auto& track = trackIndex >= 0 && trackIndex < (int) tracks.size() ? tracks[(size_t) trackIndex] : tracks.front();

    using Kind = Sonvale::SynthType;
    // Tested before the synth type, so a track that uses an external instrument reads External
    // MIDI whatever synth type it still stores.
    if (track.useExternalInstrument)
        return prefix + "External MIDI";
    // A type value above HostedVST3 gets the plain numbered label. Without this test, a value that
    // no case names would drop out of the switch and be labelled VA Synth.
    if ((int) track.synthType > (int) Kind::HostedVST3)
        return prefix + "Track " + juce::String (trackIndex + 1);
    switch (track.synthType)
    {
        case Kind::SoundFont:
            return prefix
                   + orDefault (RollInstruments (p).getSoundfontPresetName (track.soundfontName, track.soundfontPreset),
                                "Soundfont");
        case Kind::FM:
            return prefix + orDefault (RollInstruments (p).getFmPatchName (track.dx7PatchIndex), "DX7");
        case Kind::DiffSinger: return prefix + orDefault (track.diffSingerVoice, "DiffSinger");
        case Kind::Utau: return prefix + orDefault (track.utauVoicebankName, "UTAU");
        case Kind::HostedVST3: return prefix + orDefault (track.vst3PluginName, "VST3");
        case Kind::VirtualAnalog:
        case Kind::NodeGraph: break;
    }
    // VirtualAnalog and NodeGraph both break out of the switch to this one label.
    return prefix + "VA Synth";
}

// The ids are tested in turn and every branch returns, so one call carries out at most one row.
// The move and portamento rows work on the selected notes, while rows 93001 to 94003 work on
// noteId.
void PianoRollComponent::runContextCommand (int commandId, int noteId, bool wasChordCursorEnabled)
{
    auto& p = *getEditProcessor();
    RollNotes notes (p);
    // When the caller reports that the chord cursor was off before, it is switched off here ahead
    // of the command, whichever row was chosen.
    if (! wasChordCursorEnabled)
        RollChordCursor (p).setChordCursorEnabled (false);
    p.getNotePreviews().stopAllPreviews();
    p.getNotePreviews().clearGhostNotes();
    clearPreviewNotes();

    const int trackCount = (int) RollTracks (p).getTracks().size();
    if (commandId == 95001)
    {
        // Fewer than two selected notes make no chord, and the row then does nothing but the
        // commit below.
        if (selectedNoteIds.size() >= 2)
            promptAndAddCustomChordFromSelection();
        commitEditableClipProjectionIfNeeded();
        return;
    }
    // Move rows are numbered by track position: with three tracks, 91001 to 91003 qualify and
    // 91003 means index 2. The upper bound keeps the lookup below inside the list.
    if (commandId >= 91001 && commandId < 91001 + trackCount)
    {
        // A false result abandons the command before any note is moved.
        if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Move to Track"))
            return;
        // The position is turned into the track's id here, because the move takes an id and the
        // two need not be equal.
        const int trackId = RollTracks (p).getTracks()[(size_t) (commandId - 91001)].id;
        pianoroll::moveNotesToTrack (p, selectedNoteIds, trackId); // its own undo step, then the change mark
        invalidateRelationshipCache();
        commitEditableClipProjectionIfNeeded();
        repaint();
        return;
    }
    if (const auto* preset = portamentoPresetFor (commandId))
    {
        if (! prepareAddressSelectedClipRepeatsForSelectedNoteMutation ("Portamento"))
            return;
        // One edit is opened ahead of the loop, so the change to all selected notes belongs to the
        // same undo step.
        auto edit = PianoRollUndo (p).beginEdit ({});
        std::vector<int> trackIds;
        {
            // The inner block ends the write access before the change is marked and the vocal
            // tracks are notified. The track ids are gathered during the write for that reason.
            auto writes = edit.write();
            for (const int id : selectedNoteIds)
                if (auto* n = writes.note (id))
                {
                    n->editDetails().portaLengthMs = preset->lengthMs;
                    n->editDetails().portaStartMs = preset->startMs;
                    trackIds.push_back (n->trackId);
                }
        }
        // Written in place: without the mark the render would keep the old glide.
        notes.markNoteLinkDataChanged (true);
        for (const int trackId : trackIds)
            RollVocal (p).notifyVocalTrackChanged (trackId);
        commitEditableClipProjectionIfNeeded();
        repaint();
        return;
    }

    switch (commandId)
    {
        case 93001:
        {
            // An empty path is not logged, but the repaint and the commit follow either way.
            const auto path = p.getFileExchange().consolidateNoteSample (noteId);
            if (path.isNotEmpty())
                logLine ("[UI] Sample consolidated: " + path);
            repaint();
            commitEditableClipProjectionIfNeeded();
            return;
        }
        case 93002:
        {
            auto edit = PianoRollUndo (p).beginEdit ({});
            // Carries the outcome out of the write block, so that the change is marked after the
            // write access has ended, and only if the note was found.
            bool removed = false;
            {
                auto writes = edit.write();
                if (auto* n = writes.note (noteId))
                {
                    // These resets have to come before dropIfDefault, which can discard the
                    // details only when they hold nothing but default values.
                    n->editDetails().samplePath = {};
                    n->editDetails().sampleOffsetSec = 0.0;
                    n->editDetails().samplePlaybackRate = 1.0f;
                    n->editDetails().sampleReferencePitch = -1;
                    n->sharedDetails.dropIfDefault(); // a plain note again
                    n->bounced = false;
                    n->vocalMode = false;
                    removed = true;
                }
            }
            if (removed)
                notes.markNoteLinkDataChanged (true); // else playback keeps the sample
            invalidateRelationshipCache();
            repaint();
            commitEditableClipProjectionIfNeeded();
            return;
        }
        case 93004:
            pianoroll::unbounceNote (p, noteId);
            repaint();
            commitEditableClipProjectionIfNeeded();
            return;
        case 93005:
        {
            const auto* found = notes.findNoteById (noteId);
            if (found == nullptr)
                return;
            // The row is a toggle: a note without vocal mode is switched on through
            // enableVocalModeForNote, and one that has it is switched off below.
            if (! found->vocalMode)
            {
                enableVocalModeForNote (noteId, "menu");
                commitEditableClipProjectionIfNeeded();
                return;
            }
            auto edit = PianoRollUndo (p).beginEdit ({});
            {
                auto writes = edit.write();
                if (auto* n = writes.note (noteId))
                {
                    // Switching off empties the note's pitch bend as well, whatever put the points
                    // there.
                    n->vocalMode = false;
                    n->pitchBendPoints.clear();
                }
            }
            notes.markNoteLinkDataChanged (true);
            logLine ("[VPE] opt-in: entry=menu, note=" + juce::String (noteId) + ", vocalMode now=false");
            invalidateRelationshipCache();
            repaint();
            commitEditableClipProjectionIfNeeded();
            return;
        }
        case 94001:
        case 94002:
        case 94003:
            // A negative id opens nothing. When one of the editors is opened, the clip projection
            // is not committed here, unlike in the rows above that end with a commit.
            if (noteId < 0)
                return;
            if (commandId == 94001)
                startLyricsEdit (noteId);
            else if (commandId == 94002)
                openVocalPitchEditor (noteId);
            else
                openVocalNotePropertiesDialog (noteId);
            return;
        // An id that matches no row changes no note but still commits the projection, so it ends
        // as a finished command does.
        default: commitEditableClipProjectionIfNeeded(); return;
    }
}
