// The cut of notes at a beat, for the roll's knife: each spanning note keeps
// its left part and gets a right part that goes on sounding as it did (the
// bend split with end points at the cut's height, a sample going on where
// the left part stops), and the links of a cut note reach its parts.
// Message thread, inside an edit.

#include "processor/NotesAndLinks.h"

#include "editing/NoteCut.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "model/Note.h"

#include <atomic>
#include <vector>

Sonvale::editing::NoteCutResult NotesAndLinks::cutNotes (NoteEdit& edit, const std::vector<int>& targets, float cutBeat,
                                                         double secondsPerBeat)
{
    jassert (&edit.notes() == this);
    using Sonvale::editing::splitBendAtFraction;
    Sonvale::editing::NoteCutResult made;
    std::vector<Sonvale::Note> cut;
    {
        const auto held = lockNotes();
        for (const int t : targets)
            if (const auto* n = findNoteById (t); n != nullptr && n->startBeat < cutBeat
                                                  && cutBeat < n->startBeat + n->lengthBeats)
                cut.push_back (*n);
    }
    if (cut.empty())
        return made;

    const auto links = getLinks();
    auto& rightOf = made.rightOf;
    for (const auto& n : cut)
    {
        const float left = cutBeat - n.startBeat;
        const float right = n.startBeat + n.lengthBeats - cutBeat;
        const float c = left / n.lengthBeats;
        const auto bend = splitBendAtFraction (n.pitchBendPoints, c);
        const auto origBend = splitBendAtFraction (n.details().originalPitchBendPoints, c);

        addNote (n.midiNote, cutBeat);
        int rightId = -1;
        {
            auto writes = edit.write();
            const auto stored = writes.store().notes();
            if (stored.size() == 0)
                continue;
            rightId = stored[stored.size() - 1].id;
            if (auto* r = writes.note (rightId))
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
            if (auto* l = writes.note (n.id))
            {
                l->lengthBeats = left;
                l->pitchBendPoints = bend.left;
                l->editDetails().originalPitchBendPoints = origBend.left;
                l->editDetails().originalSliceDurationSec = (double) c * l->details().originalSliceDurationSec;
            }
        }
        rightOf[n.id] = rightId;
        made.tracks.insert (n.trackId);
    }

    // The links of the cut notes, from the copy taken before the cut.
    const auto rightPart = [&rightOf] (int noteId) {
        const auto it = rightOf.find (noteId);
        return it != rightOf.end() ? it->second : -1;
    };
    const auto copyRatio = [&edit] (const Sonvale::HarmonicLink& from, int slave, int master) {
        auto writes = edit.write();
        auto& store = writes.links();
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
            if (createLinkWithRatio (rightSlave, master, link.slaveHarmonic, link.masterHarmonic, false, false))
            {
                copyRatio (link, rightSlave, master);
                linkedParts.push_back (rightSlave);
            }
        }
        else if (rightMaster >= 0)
        {
            auto writes = edit.write();
            const auto* slave = writes.find (link.slaveNoteId);
            auto& store = writes.links();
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
    markNoteLinkDataChanged (true);
    for (const int slave : movedSlaves)
        onHarmonicLinksChanged ({ slave });
    // The new links' notice, once for all of them.
    if (! linkedParts.empty())
        onHarmonicLinksChanged (linkedParts);
    return made;
}
