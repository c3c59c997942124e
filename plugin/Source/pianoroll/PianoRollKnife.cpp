#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"
#include "pianoroll/PianoRollVoiceCalls.h"

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "model/PitchBend.h"
#include "pianoroll/PianoRollNoteEdits.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <span>

// The knife: one press cuts the pressed note (or every selected note when the
// pressed one is selected) at the cut beat. Both parts keep sounding as the
// uncut note did: the bend curve is split with end points at the cut's height,
// a sample goes on in the right part where the left part stops, and the links
// of a cut note reach its parts. One undo step; nothing at all when no target
// spans the cut.

namespace
{
using Points = Sonvale::CompactVector<Sonvale::PitchBendPoint>;

Sonvale::PitchBendPoint endPoint (float pos, float semi)
{
    Sonvale::PitchBendPoint p {}; // every other field 0
    p.pos = pos;
    p.semi = semi;
    return p;
}
} // namespace

PianoRollComponent::KnifeBendSplit PianoRollComponent::splitBendAtFraction (const Points& points, float c)
{
    KnifeBendSplit split;
    if (points.empty())
        return split;
    for (const auto& p : points)
    {
        auto q = p;
        if (p.pos <= c)
        {
            q.pos = c != 0.0f ? p.pos / c : 0.0f;
            split.left.push_back (q);
        }
        else
        {
            q.pos = 1.0f - c != 0.0f ? (p.pos - c) / (1.0f - c) : 0.0f;
            split.right.push_back (q);
        }
    }
    // The height of the uncut curve at the cut, without the point vibratos.
    const float v = Sonvale::interpolatePitchBend (std::span<const Sonvale::PitchBendPoint> (points.data(), points.size()),
                                                   c, 0.0f);
    if (split.left.empty() || split.left.back().pos < 0.9995f)
        split.left.push_back (endPoint (1.0f, v));
    if (split.right.empty() || split.right.front().pos > 0.0005f)
        split.right.insert (split.right.begin(), endPoint (0.0f, v));
    return split;
}

void PianoRollComponent::handleKnifeMouseDown (const juce::Point<int>& position, float cutBeat)
{
    auto& P = *getEditProcessor();
    const RollNotes notes (P);
    const int hit = findNoteAtPosition (position.x, position.y, false, true);
    // A pressed clip-note instance stands as a scratch note from here on: the
    // undo step is taken before it, so that undo brings back no scratch note,
    // and given back when nothing is cut.
    std::uint64_t earlyUndo = 0;
    const bool instance = hit != -1 && lastHitClipId >= 0 && lastHitRepeatIndex >= 0; // instance ids take any sign
    if (instance)
        earlyUndo = PianoRollUndo (P).saveUndoState();
    const int id = prepareEditableClipProjectionForHit (hit, position);
    const auto nothingCut = [&] {
        commitEditableClipProjectionIfNeeded();
        if (earlyUndo != 0)
            PianoRollUndo (P).discardUndoStep (earlyUndo);
    };
    if (id == -1)
    {
        nothingCut();
        return;
    }

    std::vector<int> targets;
    if (selectedNoteIds.count (id) != 0)
        targets.assign (selectedNoteIds.begin(), selectedNoteIds.end());
    else
        targets.push_back (id);

    std::vector<Sonvale::Note> cut;
    {
        const auto held = notes.lockNotes();
        for (const int t : targets)
            if (const auto* n = notes.findNoteById (t); n != nullptr && n->startBeat < cutBeat
                                                        && cutBeat < n->startBeat + n->lengthBeats)
                cut.push_back (*n);
    }
    if (cut.empty())
    {
        nothingCut();
        return;
    }

    if (! instance)
        PianoRollUndo (P).saveUndoState();
    const auto links = notes.getLinks();
    const float bpm = RollTimeline (P).getPreviewBpm();
    const double secondsPerBeat = bpm > 0.0f ? 60.0 / (double) bpm : 0.5;

    std::map<int, int> rightOf;
    std::set<int> tracks;
    std::set<juce::String> resynthPaths;
    for (const auto& n : cut)
    {
        const float left = cutBeat - n.startBeat;
        const float right = n.startBeat + n.lengthBeats - cutBeat;
        const float c = left / n.lengthBeats;
        const auto bend = splitBendAtFraction (n.pitchBendPoints, c);
        const auto origBend = splitBendAtFraction (n.details().originalPitchBendPoints, c);

        pianoroll::addNote (P, n.midiNote, cutBeat);
        int rightId = -1;
        {
            const auto held = notes.lockNotes();
            const auto stored = notes.getNoteStore().notes();
            if (stored.size() == 0)
                continue;
            rightId = stored[stored.size() - 1].id;
            if (auto* r = notes.findNoteForEdit (rightId))
            {
                r->velocity = n.velocity;
                r->trackId = n.trackId;
                r->centsOffset = n.centsOffset;
                r->muted = n.muted;
                r->editDetails().language = n.details().language;
                r->lengthBeats = right;
                r->pitchBendPoints = bend.right;
                r->editDetails().lyrics = {};
                r->editDetails().phonemes = {};
                if (n.details().samplePath.isNotEmpty())
                {
                    r->editDetails().samplePath = n.details().samplePath;
                    r->editDetails().samplePlaybackRate = n.details().samplePlaybackRate;
                    r->editDetails().sampleReferencePitch = n.details().sampleReferencePitch;
                    r->editDetails().sampleMode = n.details().sampleMode;
                    r->bounced = n.bounced;
                    r->editDetails().originalDetectedPitch = n.details().originalDetectedPitch;
                    r->blobKind = n.blobKind;
                    r->editDetails().sampleOffsetSec = n.details().sampleOffsetSec + (double) left * secondsPerBeat * (double) n.details().samplePlaybackRate;
                    r->editDetails().originalPitchBendPoints = origBend.right;
                    r->editDetails().originalSliceDurationSec = (1.0 - (double) c) * n.details().originalSliceDurationSec;
                }
            }
            if (auto* l = notes.findNoteForEdit (n.id))
            {
                l->lengthBeats = left;
                l->pitchBendPoints = bend.left;
                l->editDetails().originalPitchBendPoints = origBend.left;
                l->editDetails().originalSliceDurationSec = (double) c * l->details().originalSliceDurationSec;
            }
        }
        includeNoteInEditableClipProjection (rightId);
        rightOf[n.id] = rightId;
        tracks.insert (n.trackId);
    }

    // The links of the cut notes, from the copy taken before the cut.
    const auto rightPart = [&rightOf] (int noteId) {
        const auto it = rightOf.find (noteId);
        return it != rightOf.end() ? it->second : -1;
    };
    const auto copyRatio = [&notes] (const Sonvale::HarmonicLink& from, int slave, int master) {
        const auto held = notes.lockNotes();
        auto& store = notes.getLinkStore();
        for (const auto position : store.linksWithSlave (slave))
            if (store.links()[position].masterNoteId == master)
            {
                auto& made = store.linkForEditAt (position);
                made.slaveHarmonic = from.slaveHarmonic;
                made.masterHarmonic = from.masterHarmonic;
                made.octaveTranspose = from.octaveTranspose;
                return;
            }
    };
    std::vector<int> movedSlaves, linkedParts;
    for (const auto& link : links)
    {
        const int rightSlave = rightPart (link.slaveNoteId), rightMaster = rightPart (link.masterNoteId);
        if (rightSlave >= 0)
        {
            const int master = rightMaster >= 0 ? rightMaster : link.masterNoteId;
            // With the old link's ratio at once: a ratio search per new link
            // would cost a solve each, and the copy below overwrites it anyway.
            if (pianoroll::createLinkWithRatio (P, rightSlave, master, link.slaveHarmonic, link.masterHarmonic, false,
                                                false))
            {
                copyRatio (link, rightSlave, master);
                linkedParts.push_back (rightSlave);
            }
        }
        else if (rightMaster >= 0)
        {
            const auto held = notes.lockNotes();
            const auto* slave = notes.findNoteById (link.slaveNoteId);
            auto& store = notes.getLinkStore();
            if (slave == nullptr || slave->startBeat < cutBeat || store.wouldCreateCycle (link.slaveNoteId, rightMaster))
                continue;
            const auto position = store.positionOfLink (link.id);
            if (position == SIZE_MAX)
                continue;
            // The store advances a generation of its caller's; the change
            // notice after the walk advances the processor's own.
            std::atomic<std::uint64_t> moved { 0 };
            store.setLinkEnds (position, link.slaveNoteId, rightMaster, moved);
            movedSlaves.push_back (link.slaveNoteId);
        }
    }
    // The parts' fields and the links were written in place after the additions announced themselves.
    notes.markNoteLinkDataChanged (true);
    for (const int slave : movedSlaves)
        pianoroll::onHarmonicLinksChanged (P, { slave });
    // The new links' notice, once for all of them.
    if (! linkedParts.empty())
        pianoroll::onHarmonicLinksChanged (P, linkedParts);

    for (const auto& [leftId, rightId] : rightOf)
        selectedNoteIds.insert (rightId);

    const RollVocal vocal (P);
    for (const int track : tracks)
        vocal.notifyVocalTrackChanged (track);
    {
        const auto held = notes.lockNotes();
        for (const auto& [leftId, rightId] : rightOf)
            for (const int noteId : { leftId, rightId })
                if (const auto* n = notes.findNoteById (noteId); n != nullptr && n->details().sampleMode == 2
                                                                 && n->details().samplePath.isNotEmpty())
                    resynthPaths.insert (n->details().samplePath);
    }
    for (const auto& path : resynthPaths)
        vocal.resynthAllVocalForSample (path);

    invalidateRelationshipCache();
    commitEditableClipProjectionIfNeeded();
    repaint();
}
