#include "pianoroll/NoteMoveModifier.h"
#include "pianoroll/NoteResizeModifier.h"
#include "pianoroll/PianoRollVoiceCalls.h"

#include "editing/NoteStore.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/IntervalSets.h"
#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "processor/FileExchange.h"
#include "processor/NotePreviews.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"

#include <algorithm>
#include <cmath>

// The note move and resize drags. Both edit the processor of their press in
// place, under its note lock, and let go of it around processor calls (which
// lock themselves). Every step starts again from the values of the press.

namespace
{
bool isVocalSynth (Sonvale::SynthType type)
{
    return type == Sonvale::SynthType::DiffSinger || type == Sonvale::SynthType::Utau;
}

bool onVocalTrack (ProcessorFacets& p, int trackId)
{
    const auto settings = RollTracks (p);
    const auto& tracks = settings.getTracks();
    if (tracks.empty())
        return false;
    const int index = settings.trackIndexForId (trackId);
    return isVocalSynth (tracks[(size_t) (index >= 0 ? index : 0)].synthType);
}

float twelveTetHz (float midi) { return 440.0f * std::pow (2.0f, (midi - 69.0f) / 12.0f); }

bool usableHz (float hz) { return hz > 0.0f && std::isfinite (hz); }

float solvedHz (const Sonvale::harmony::ResolvedGeometryMap& geometry, int id, int midi)
{
    if (const auto g = geometry.find (id); g && usableHz (g->actualFrequency))
        return g->actualFrequency;
    return twelveTetHz ((float) midi);
}

// The id links name a note by: a scratch copy of a clip-note instance stands for its clip note.
int linkIdentity (const Sonvale::Note& n)
{
    return n.clipProjectionScratch && n.fromClipId >= 0 && n.sourceNoteId >= 0 ? n.sourceNoteId : n.id;
}

bool isRepetition (const Sonvale::Note& n) { return n.loopIteration > 0 || n.loopVerticalOctave != 0; }
bool isSource (const Sonvale::Note& n) { return n.loopIteration == 0 && n.loopVerticalOctave == 0; }

void setHarmonics (Sonvale::HarmonicLink& to, const Sonvale::HarmonicLink& from)
{
    to.slaveHarmonic = from.slaveHarmonic;
    to.masterHarmonic = from.masterHarmonic;
    to.octaveTranspose = from.octaveTranspose;
}

// A link between two notes in the given direction, by position (SIZE_MAX: none).
size_t linkBetween (const Sonvale::harmony::LinkStore& links, int slave, int master)
{
    for (const auto position : links.linksWithSlave (slave))
        if (links.links()[position].masterNoteId == master)
            return position;
    return SIZE_MAX;
}

// Repetitions follow their source: start by iteration, pitch by layer, cents,
// and the links between notes of one repetition take their ratio from the
// source's links. Note lock held.
void followLoopSource (NotesAndLinks& notes, int movedId)
{
    auto& store = notes.getNoteStore();
    auto& links = notes.getLinkStore();
    const auto* o = notes.findNoteById (movedId);
    if (o == nullptr || o->loopId < 0)
        return;
    const auto* loop = notes.findLoopById (o->loopId);
    if (loop == nullptr)
        return;
    const float span = loop->endBeat - loop->startBeat;
    const int sourceId = isSource (*o) ? o->id : o->sourceNoteId;
    auto* source = notes.findNoteForEdit (sourceId);
    if (source == nullptr)
        return;
    const auto sourceOf = [&] (int id) {
        const auto* n = notes.findNoteById (id);
        return n != nullptr && n->sourceNoteId > 0 ? n->sourceNoteId : id;
    };
    if (isRepetition (*o))
    {
        const auto moved = *o;
        source->midiNote = moved.midiNote - 12 * moved.loopVerticalOctave;
        source->startBeat = moved.startBeat - (float) moved.loopIteration * span;
        source->centsOffset = moved.centsOffset;
        for (size_t i = 0; i < links.links().size(); ++i)
        {
            const auto link = links.links()[i];
            const bool slaveEnd = link.slaveNoteId == moved.id;
            if (! slaveEnd && link.masterNoteId != moved.id)
                continue;
            const auto* other = notes.findNoteById (slaveEnd ? link.masterNoteId : link.slaveNoteId);
            if (other == nullptr || other->loopIteration != moved.loopIteration)
                continue;
            const int mapped = other->sourceNoteId > 0 ? other->sourceNoteId : other->id;
            const size_t at = slaveEnd ? linkBetween (links, sourceId, mapped) : linkBetween (links, mapped, sourceId);
            if (at != SIZE_MAX)
                setHarmonics (links.linkForEditAt (at), link);
        }
    }
    const auto src = *source;
    std::vector<int> repetitions;
    for (const auto& r : store.notes())
        if (r.sourceNoteId == sourceId && r.id != movedId && r.id != sourceId)
            repetitions.push_back (r.id);
    for (const int id : repetitions)
    {
        auto* r = notes.findNoteForEdit (id);
        r->startBeat = (float) r->loopIteration * span + src.startBeat;
        r->midiNote = src.midiNote + 12 * r->loopVerticalOctave;
        r->centsOffset = src.centsOffset;
        const int iteration = r->loopIteration;
        for (size_t i = 0; i < links.links().size(); ++i)
        {
            const auto link = links.links()[i];
            const bool slaveEnd = link.slaveNoteId == id;
            if (! slaveEnd && link.masterNoteId != id)
                continue;
            const int otherId = slaveEnd ? link.masterNoteId : link.slaveNoteId;
            const auto* other = notes.findNoteById (otherId);
            if (other == nullptr || other->loopIteration != iteration)
                continue;
            const int mapped = sourceOf (otherId);
            const size_t at = slaveEnd ? linkBetween (links, sourceId, mapped) : linkBetween (links, mapped, sourceId);
            if (at != SIZE_MAX)
                setHarmonics (links.linkForEditAt (i), links.links()[at]);
        }
    }
}
} // namespace

// --- the move ---

void PianoRollComponent::beginNoteMoveDrag (int noteId, juce::Point<int> pressPoint, int masterHarmonic)
{
    auto move = std::make_unique<NoteMoveModifier> (*this, noteId, pressPoint, false, std::set<int> {}, masterHarmonic);
    move->suppressVocalRenderWhileDragging();
    installDragModifier (std::move (move));
}

PianoRollComponent::NoteMoveModifier::NoteMoveModifier (PianoRollComponent& roll, int id,
                                                        const juce::Point<int>& press, bool copy,
                                                        const std::set<int>& selection, int masterHarmonic)
    : DragModifier (roll), noteId (id), pressPoint (press), copyMode (copy), selectionAtStart (selection)
{
    auto& notes = target.getNotesAndLinks();
    const auto geometry = notes.getResolvedNoteGeometrySnapshot();
    {
        const auto held = notes.lockNotes();
        if (const auto* grabbed = notes.findNoteById (noteId))
        {
            startAtPress = grabbed->startBeat;
            pitchAtPress = grabbed->midiNote;
        }
        for (const int selected : owner.selectedNoteIds)
            if (const auto* n = notes.findNoteById (selected))
            {
                NotePosition v;
                v.startBeat = n->startBeat;
                v.midiNote = n->midiNote;
                v.centsOffset = n->centsOffset;
                v.samplePlaybackRate = n->details().samplePlaybackRate;
                v.edoMicroCents = n->edoMicroCents;
                v.frequency = solvedHz (*geometry, selected, n->midiNote);
                positionsAtPress.emplace (selected, v);
            }
        for (const auto& link : notes.getLinkStore().links())
            if (owner.selectedNoteIds.count (link.masterNoteId) != 0)
                if (const auto* slave = notes.findNoteById (link.slaveNoteId))
                    slavePitchesAtPress.emplace (link.slaveNoteId, slave->midiNote);
    }
    owner.noteMoveActive = true;
    owner.noteMoveAnchorNoteId = noteId;
    owner.noteMoveStartPoint = pressPoint;
    owner.dragAnchorOriginalStart = startAtPress;
    owner.noteMoveOriginalPitch = owner.noteMoveCurrentPitch = pitchAtPress;
    owner.noteMoveCopyMode = copyMode;
    owner.noteMoveOriginalPositions = positionsAtPress;
    owner.noteMoveSlaveOriginalPitches = slavePitchesAtPress;
    owner.noteMoveSelectionAtStart = selectionAtStart;
    owner.linkRatioDragStartMasterHarmonic = masterHarmonic;
    captureUndoState();
}

void PianoRollComponent::NoteMoveModifier::update (const juce::MouseEvent& event)
{
    owner.handleNoteMoveDragAt (event.getEventRelativeTo (&owner).getPosition());
}

bool PianoRollComponent::NoteMoveModifier::noteStayedAtPress (int id) const
{
    const auto at = positionsAtPress.find (id);
    if (at == positionsAtPress.end())
        return false;
    auto& notes = target.getNotesAndLinks();
    const auto held = notes.lockNotes();
    const auto* n = notes.findNoteById (id);
    return n != nullptr && n->startBeat == at->second.startBeat && n->midiNote == at->second.midiNote;
}

void PianoRollComponent::handleNoteMoveDragAt (juce::Point<int> p)
{
    auto* move = dynamic_cast<NoteMoveModifier*> (activeDragModifier.get());
    ProcessorFacets& target = move != nullptr ? move->target : *getEditProcessor();
    auto& notes = target.getNotesAndLinks();
    const auto geometry = notes.getResolvedNoteGeometrySnapshot();

    const int dy = p.y - noteMoveStartPoint.y;
    const int rowPx = (int) noteHeight;
    const int rows = rowPx > 0 ? -(dy / rowPx) : 0;
    const float rowsFine = noteHeight > 0.0f ? (float) dy / noteHeight : 0.0f;
    const float raw = dragAnchorOriginalStart
                      + (pixelsPerBeat > 0.0f ? (float) (p.x - noteMoveStartPoint.x) / pixelsPerBeat : 0.0f);
    const float timeDelta = dualSnap (raw, dragAnchorOriginalStart, -1) - dragAnchorOriginalStart;
    int grabbedPitch = noteMoveOriginalPitch + rows;
    bool pitchChanged = false;
    const bool free = juce::ModifierKeys::currentModifiers.isShiftDown() && ! noteMoveCopyMode;
    const int edo = notes.getEdoStepsPerOctave();
    const bool single = selectedNoteIds.size() == 1;
    const auto settings = notes.getRatioSearchSettings();

    std::set<int> moving;
    {
        const auto held = notes.lockNotes();
        for (const int id : selectedNoteIds)
            if (const auto* n = notes.findNoteById (id))
                moving.insert (linkIdentity (*n));
            else
                moving.insert (id);
    }

    // A found outside master, copied (the stored note, the timeline note, or a projected instance).
    std::optional<std::vector<Sonvale::Note>> projectedTimeline;
    const auto findMaster = [&] (int masterId, const Sonvale::Note& moved) -> std::optional<Sonvale::Note> {
        {
            const auto held = notes.lockNotes();
            if (const auto* m = notes.findNoteById (masterId))
                return *m;
        }
        if (auto m = notes.findTimelineNoteById (masterId))
            return m;
        if (linkedProjectionEdits.empty())
            return std::nullopt;
        if (! projectedTimeline)
        {
            projectedTimeline = notes.getTimelineNotes();
            removeLinkedProjectionSourceNotes (*projectedTimeline);
        }
        if (moved.fromClipId >= 0)
            for (const auto& n : *projectedTimeline)
                if (n.sourceNoteId == masterId && n.trackId == moved.trackId && n.fromClipId == moved.fromClipId
                    && n.fromClipRepeatIndex == moved.fromClipRepeatIndex)
                    return n;
        for (const auto& n : *projectedTimeline)
            if (n.sourceNoteId == masterId)
                return n;
        return std::nullopt;
    };

    for (const int id : selectedNoteIds)
    {
        const auto entry = noteMoveOriginalPositions.find (id);
        if (entry == noteMoveOriginalPositions.end())
            continue;
        const NotePosition v = entry->second;
        const bool grabbed = id == noteMoveAnchorNoteId;
        Sonvale::Note u;
        std::vector<std::pair<int, int>> outside; // (link id, master id), in list order
        {
            const auto held = notes.lockNotes();
            auto* stored = notes.findNoteForEdit (id);
            if (stored == nullptr)
                continue;
            stored->startBeat = std::max (0.0f, std::min (v.startBeat + timeDelta, (float) timelineBeats - 1.0f));
            u = *stored;
            const auto& links = notes.getLinkStore();
            for (const auto position : links.linksWithSlave (linkIdentity (u)))
            {
                const auto& link = links.links()[position];
                if (moving.count (link.masterNoteId) == 0)
                    outside.emplace_back (link.id, link.masterNoteId);
            }
        }
        const int k = (int) outside.size();
        const bool anchored = k > 0;
        const bool graph = single && k >= 2 && ! free;

        if (edo != 12 && ! free && ! (single && k > 1))
        {
            const float h = noteHeight * 12.0f / (float) edo;
            const long steps = h > 0.0f ? std::lround ((float) (noteMoveStartPoint.y - p.y) / h) : 0;
            const float f = twelveTetHz ((float) v.midiNote) * std::pow (2.0f, v.centsOffset / 1200.0f);
            const long atPress = std::lround ((float) edo * std::log2 (f / 440.0f));
            notes.setNoteToEdoStep (id, (int) (atPress + steps));
            if (grabbed)
            {
                const auto held = notes.lockNotes();
                if (const auto* n = notes.findNoteById (id))
                    grabbedPitch = n->midiNote;
                pitchChanged = true;
            }
            continue;
        }

        int m = juce::jlimit (0, 127, v.midiNote + rows);
        float cents = 0.0f;
        std::vector<std::pair<int, Sonvale::HarmonicLink>> ratioWrites;
        bool linksChanged = false;
        bool retune = false; // the sounding preview follows a fine move once the note is written
        const int lockZone = std::max (2, (int) std::round (noteHeight * 0.15f));

        const auto finePath = [&] {
            const float centsDelta = noteHeight > 0.0f ? -rowsFine * 100.0f : 0.0f;
            if (! anchored && edo != 12)
            {
                notes.setNoteEdoMicroCents (id, v.edoMicroCents + centsDelta);
                const auto held = notes.lockNotes();
                if (const auto* n = notes.findNoteById (id))
                {
                    m = n->midiNote;
                    cents = n->centsOffset;
                }
            }
            else
            {
                float c = v.centsOffset + centsDelta;
                int key = v.midiNote;
                while (c > 50.0f) { c -= 100.0f; ++key; }
                while (c < -50.0f) { c += 100.0f; --key; }
                cents = c;
                m = juce::jlimit (0, 127, key);
            }
            if (grabbed)
            {
                if (! anchored)
                    retune = true;
                else
                    pitchChanged = true;
                grabbedPitch = m;
            }
        };

        bool done = false;
        if (graph && std::abs (dy) < lockZone)
        {
            cents = v.centsOffset;
            m = v.midiNote;
            done = true;
        }
        if (! done && graph)
        {
            float target12 = usableHz (v.frequency) ? 12.0f * std::log2 (v.frequency / 440.0f) + 69.0f
                                                   : (float) v.midiNote;
            target12 = noteHeight > 0.0f ? target12 - rowsFine : (float) m;
            std::vector<GraphSnapAnchor> anchors;
            for (const auto& [linkId, masterId] : outside)
                if (const auto master = findMaster (masterId, u))
                    anchors.push_back ({ linkId, true, masterId, master->midiNote,
                                         (double) solvedHz (*geometry, masterId, master->midiNote) });
            const auto snap = anchors.size() >= 2 && anchors.size() <= 11
                                  ? snapToLinkGraph (anchors, target12, collectGraphSnapRatios (target))
                                  : GraphSnapResult {};
            if (snap.applicable)
            {
                if (! snap.found)
                {
                    cents = v.centsOffset;
                    m = v.midiNote;
                }
                else
                {
                    cents = 0.0f;
                    m = snap.midiNote;
                    for (const auto& [linkId, match] : snap.linkMatches)
                    {
                        Sonvale::HarmonicLink want;
                        want.slaveHarmonic = match.numerator;
                        want.masterHarmonic = match.denominator;
                        want.octaveTranspose = match.octaveShift;
                        ratioWrites.emplace_back (linkId, want);
                    }
                }
                done = true;
            }
        }
        if (! done && ! anchored)
        {
            if (free)
                finePath();
            else
                cents = 0.0f; // m: the row pitch
        }
        else if (! done)
        {
            if (free)
                finePath();
            else
                cents = 0.0f;
            const float targetHz = twelveTetHz ((float) v.midiNote - rowsFine);
            for (const auto& [linkId, masterId] : outside)
            {
                const auto master = findMaster (masterId, u);
                if (! master)
                    continue;
                const float a = solvedHz (*geometry, masterId, master->midiNote);
                const auto match = settings.useIntervalSnapping
                                       ? Sonvale::findIntervalAtFrequency (a, targetHz, settings.useAutoSubIntervals,
                                                                           settings.activeIntervals,
                                                                           settings.subIntervals)
                                       : Sonvale::findHarmonicAtFrequency (a, targetHz, settings.maxHarmonics,
                                                                           settings.naturalIntervalsOnly);
                Sonvale::HarmonicLink want;
                want.slaveHarmonic = match.numerator;
                want.masterHarmonic = match.denominator;
                want.octaveTranspose = match.octaveShift;
                ratioWrites.emplace_back (linkId, want);
                double y = (double) match.numerator / (double) match.denominator * (double) a;
                if (match.octaveShift > 0)
                    y *= (double) (1LL << match.octaveShift);
                else if (match.octaveShift < 0)
                    y /= (double) (1LL << -match.octaveShift);
                m = juce::jlimit (0, 127, (int) std::round (12.0 * std::log2 (y / 440.0) + 69.0));
            }
        }
        {
            const auto held = notes.lockNotes();
            for (const auto& [linkId, want] : ratioWrites)
                if (const auto* link = notes.getLinkStore().findLinkById (linkId);
                    link != nullptr
                    && (link->slaveHarmonic != want.slaveHarmonic || link->masterHarmonic != want.masterHarmonic
                        || link->octaveTranspose != want.octaveTranspose))
                {
                    setHarmonics (*notes.getLinkStore().linkToWriteNow (linkId), want);
                    linksChanged = true;
                }
            auto* stored = notes.findNoteForEdit (id);
            if (stored == nullptr)
                continue;
            stored->centsOffset = cents;
            if (stored->bounced && stored->details().samplePath.isNotEmpty())
                stored->editDetails().samplePlaybackRate = m == v.midiNote ? v.samplePlaybackRate
                                                             : v.samplePlaybackRate
                                                                   * std::pow (2.0f, (float) (m - v.midiNote) / 12.0f);
            stored->midiNote = m;
        }
        if (retune)
            target.getNotePreviews().updatePreviewPitch (id);
        if (grabbed && (linksChanged || m != noteMoveCurrentPitch))
        {
            pitchChanged = true;
            grabbedPitch = m;
        }
    }

    // Sound: the grabbed note decides.
    std::optional<Sonvale::Note> grabbedNote;
    {
        const auto held = notes.lockNotes();
        if (const auto* n = notes.findNoteById (noteMoveAnchorNoteId))
            grabbedNote = *n;
    }
    const bool vocal = grabbedNote && onVocalTrack (target, grabbedNote->trackId);
    if (pitchChanged)
    {
        if (vocal)
        {
            const auto copy = duplicateSourceIds.find (grabbedNote->id);
            RollVocal (target).triggerVocalSnippetPreview ((double) grabbedNote->startBeat,
                                                                copy != duplicateSourceIds.end() ? copy->second
                                                                                                 : grabbedNote->id,
                                                                grabbedNote->midiNote);
        }
        else
        {
            std::vector<int> listed;
            {
                const auto held = notes.lockNotes();
                std::set<int> ids = selectedNoteIds;
                ids.insert (noteMoveSelectionAtStart.begin(), noteMoveSelectionAtStart.end());
                for (const int id : ids)
                    if (notes.findNoteById (id) != nullptr)
                        listed.push_back (id);
                const auto& links = notes.getLinkStore();
                for (const int id : std::vector<int> (listed))
                    for (const auto position : links.linksWithSlave (id))
                    {
                        const int master = links.links()[position].masterNoteId;
                        if (notes.findNoteById (master) != nullptr
                            && std::find (listed.begin(), listed.end(), master) == listed.end())
                            listed.push_back (master);
                    }
            }
            const float level = listed.size() > 1 ? 1.0f / std::sqrt ((float) listed.size()) : 1.0f;
            for (const int id : listed)
                target.getNotePreviews().triggerNotePreview (id, -1, level);
        }
        noteMoveCurrentPitch = grabbedPitch;
    }
    if (vocal && ! grabbedNote->bounced)
        updateVocalInterimPosition (grabbedNote->trackId);

    // Links to notes that stay are measured again from where the moved notes stand.
    std::vector<int> remeasure;
    {
        const auto held = notes.lockNotes();
        const auto& links = notes.getLinkStore();
        for (const int id : selectedNoteIds)
        {
            const auto* n = notes.findNoteById (id);
            for (const auto position : links.linksWithMaster (n != nullptr ? linkIdentity (*n) : id))
            {
                const auto& link = links.links()[position];
                if (moving.count (link.slaveNoteId) != 0)
                    continue;
                const auto* a = notes.findNoteById (link.masterNoteId);
                const auto* b = notes.findNoteById (link.slaveNoteId);
                if (a != nullptr && b != nullptr && a->loopId >= 0 && a->loopId == b->loopId
                    && a->loopIteration != b->loopIteration)
                    continue;
                remeasure.push_back (link.id);
            }
        }
    }
    for (const int linkId : remeasure)
        notes.recalculateLinkRatio (linkId);

    {
        const auto held = notes.lockNotes();
        for (const int id : selectedNoteIds)
            followLoopSource (notes, id);
    }
    if (! linkedProjectionEdits.empty())
        target.getClipEditing().syncLinkedMidiClipNoteEditableProjections (linkedProjectionEdits);
    notes.markNoteLinkDataChanged (false);
    invalidateRelationshipCache();
    repaint();
}

void PianoRollComponent::handleNoteMoveComplete()
{
    auto* move = dynamic_cast<NoteMoveModifier*> (activeDragModifier.get());
    handleNoteMoveComplete (move != nullptr ? move->target : *getEditProcessor());
}

void PianoRollComponent::handleNoteMoveComplete (ProcessorFacets& target)
{
    if (selectedNoteIds.empty())
        return;
    auto& notes = target.getNotesAndLinks();
    std::vector<juce::String> lines;
    std::vector<int> bounce;
    std::set<int> vocalTracks;
    std::set<juce::String> resynth;
    {
        const auto held = notes.lockNotes();
        for (const int id : selectedNoteIds)
        {
            const auto* u = notes.findNoteById (id);
            if (u == nullptr)
                continue;
            const auto entry = noteMoveOriginalPositions.find (id);
            const bool moved = entry != noteMoveOriginalPositions.end()
                               && (u->midiNote != entry->second.midiNote || u->startBeat != entry->second.startBeat);
            if (moved)
            {
                auto line = "[MOVE NOTE] id=" + juce::String (id) + " midi: " + juce::String (entry->second.midiNote)
                            + " -> " + juce::String (u->midiNote) + " beat: " + juce::String (entry->second.startBeat)
                            + " -> " + juce::String (u->startBeat);
                if (u->details().samplePath.isNotEmpty())
                    line << " sampleRate=" << juce::String (u->details().samplePlaybackRate, 4)
                         << " refPitch=" << juce::String ((int) u->details().sampleReferencePitch)
                         << " offset=" << juce::String (u->details().sampleOffsetSec, 4)
                         << " len=" << juce::String (u->lengthBeats, 4) << " bounced=" << (u->bounced ? "Y" : "N");
                lines.push_back (line);
                if (u->details().sampleMode == 2)
                    resynth.insert (u->details().samplePath);
            }
            if (! u->bounced && onVocalTrack (target, u->trackId))
                vocalTracks.insert (u->trackId);
            if (const auto source = duplicateSourceIds.find (id); source != duplicateSourceIds.end())
                if (const auto* o = notes.findNoteById (source->second))
                    if (o->trackId == u->trackId && ! o->bounced && onVocalTrack (target, o->trackId)
                        && o->startBeat + o->lengthBeats > u->startBeat && u->startBeat + u->lengthBeats > o->startBeat)
                        bounce.push_back (o->id);
        }
    }
    for (const auto& line : lines)
        logLine (line);
    for (const int original : bounce)
        if (target.getFileExchange().bounceNoteToSample (original).isNotEmpty())
        {
            int clone = -1;
            for (const auto& [copy, source] : duplicateSourceIds)
                if (source == original && selectedNoteIds.count (copy) != 0)
                    clone = copy;
            logLine ("[AUTO-BOUNCE] Bounced original note " + juce::String (original) + " (overlaps clone "
                     + juce::String (clone) + ")");
        }
    for (const int track : vocalTracks)
    {
        createVocalNoteOverrides (track);
        RollVocal (target).notifyVocalTrackChanged (track);
    }
    for (const auto& path : resynth)
        RollVocal (target).resynthAllVocalForSample (path);
}

void PianoRollComponent::NoteMoveModifier::approve()
{
    // The modifier has left activeDragModifier by now: its own processor, named.
    owner.handleNoteMoveComplete (target);
    auto& notes = target.getNotesAndLinks();
    for (const int id : owner.selectedNoteIds)
        notes.resolveNoteOverlaps (id, owner.selectedNoteIds);
    owner.refreshSwingMorphAnchorsForCurrentNotes (&owner.selectedNoteIds);
    notes.markNoteLinkDataChanged (true);
    resetOwnerState();
}

void PianoRollComponent::NoteMoveModifier::cancel()
{
    // The snapshot of the press holds notes, links and loops: everything the steps touched.
    restorePressState();
    if (! owner.linkedProjectionEdits.empty())
        target.getClipEditing().syncLinkedMidiClipNoteEditableProjections (owner.linkedProjectionEdits);
    if (copyMode)
    {
        std::vector<int> copies;
        for (const int id : owner.selectedNoteIds)
            if (positionsAtPress.count (id) == 0 || owner.duplicateSourceIds.count (id) != 0)
                copies.push_back (id);
        for (const int id : copies)
        {
            const bool handled = owner.deleteTimelineAddressForNoteIfAvailable (id);
            bool scratch = false;
            {
                auto& notes = target.getNotesAndLinks();
                const auto held = notes.lockNotes();
                const auto* n = notes.findNoteById (id);
                scratch = n != nullptr && n->clipProjectionScratch;
            }
            if (! handled || scratch)
                target.getNotesAndLinks().deleteNoteById (id);
            owner.selectedNoteIds.erase (id);
        }
    }
    target.getNotesAndLinks().markNoteLinkDataChanged (true);
    resetOwnerState();
    owner.invalidateRelationshipCache();
}

void PianoRollComponent::NoteMoveModifier::resetOwnerState()
{
    owner.noteMoveActive = false;
    owner.noteMoveCopyMode = false;
    owner.noteMoveAnchorNoteId = -1;
    owner.noteMoveOriginalPositions.clear();
    owner.noteMoveSlaveOriginalPitches.clear();
    owner.noteMoveSelectionAtStart.clear();
}

// --- the resize ---

void PianoRollComponent::beginNoteResizeDrag (int noteId, bool fromStart)
{
    installDragModifier (std::make_unique<NoteResizeModifier> (*this, noteId, fromStart));
}

PianoRollComponent::NoteResizeModifier::NoteResizeModifier (PianoRollComponent& roll, int id, bool start)
    : DragModifier (roll), noteId (id), fromStart (start)
{
    {
        auto& notes = target.getNotesAndLinks();
        const auto held = notes.lockNotes();
        if (const auto* n = notes.findNoteById (noteId))
        {
            startAtPress = n->startBeat;
            lengthAtPress = n->lengthBeats;
            rateAtPress = n->details().samplePlaybackRate;
        }
        for (const int selected : owner.selectedNoteIds)
            if (const auto* n = notes.findNoteById (selected))
            {
                lengthsAtPress.emplace (selected, n->lengthBeats);
                ratesAtPress.emplace (selected, n->details().samplePlaybackRate);
            }
        for (const auto& n : notes.getNoteStore().notes())
            startsAtPress.emplace (n.id, n.startBeat);
    }
    owner.resizingFromStart = fromStart;
    owner.resizingFromEnd = ! fromStart;
    owner.resizeNoteId = noteId;
    owner.dragAnchorOriginalStart = startAtPress;
    owner.resizeOriginalLength = lengthAtPress;
    owner.resizeOriginalLengths = lengthsAtPress;
    captureUndoState();
}

void PianoRollComponent::NoteResizeModifier::update (const juce::MouseEvent& event)
{
    owner.handleNoteResizeDrag (event, fromStart);
}

void PianoRollComponent::handleNoteResizeDrag (const juce::MouseEvent& event, bool fromStart)
{
    auto* resize = dynamic_cast<NoteResizeModifier*> (activeDragModifier.get());
    ProcessorFacets& target = resize != nullptr ? resize->target : *getEditProcessor();
    auto& notes = target.getNotesAndLinks();
    const bool ctrl = event.mods.isCtrlDown() || event.mods.isCommandDown();
    const bool shift = event.mods.isShiftDown();
    const bool active = resize != nullptr;
    static const std::unordered_map<int, float> none;
    const auto& starts = active ? resize->startsAtPress : none;
    const auto& rates = active ? resize->ratesAtPress : none;
    const int x = event.getEventRelativeTo (this).getPosition().x;
    float beat = pixelsPerBeat > 0.0f ? (float) x / pixelsPerBeat : 0.0f;
    const float s0 = dragAnchorOriginalStart, l0 = resizeOriginalLength;
    const float grid = getSnapGridSizeAtBeat (s0);
    const float minLen = grid > MIN_NOTE_LENGTH ? grid : MIN_NOTE_LENGTH;
    const bool group = selectedNoteIds.count (resizeNoteId) != 0 && selectedNoteIds.size() > 1;
    const auto stretches = [&] (const Sonvale::Note& n) {
        return n.details().samplePath.isNotEmpty() && active && (n.bounced || resizeStretchesSample);
    };

    float grabbedStart = 0.0f;
    {
        const auto held = notes.lockNotes();
        const auto* grabbed = notes.findNoteById (resizeNoteId);
        if (grabbed == nullptr)
            return;
        grabbedStart = grabbed->startBeat;
    }
    if (fromStart && ! resizeStretchesSample)
        beat = dualSnap (beat, s0, -1);
    float snappedEnd = 0.0f;
    if (! fromStart && shift && group && ! resizeStretchesSample)
        snappedEnd = snapBeatToGrid (beat);
    float snappedLength = 0.0f;
    if (! fromStart && ! (shift && group) && ! resizeStretchesSample)
        snappedLength = snapBeatToGrid (beat - grabbedStart);

    enum class Ripple { none, push, release } ripple = Ripple::none;
    float delta = 0.0f;
    {
        const auto held = notes.lockNotes();
        auto* grabbed = notes.findNoteForEdit (resizeNoteId);
        if (fromStart)
        {
            delta = beat - s0;
            const float newLength = l0 - delta;
            if (newLength >= minLen && beat >= 0.0f)
            {
                if (group)
                {
                    for (const int id : selectedNoteIds)
                    {
                        auto* q = notes.findNoteForEdit (id);
                        const auto a = resizeOriginalLengths.find (id);
                        const auto s = starts.find (id);
                        if (q == nullptr || a == resizeOriginalLengths.end() || s == starts.end())
                            continue;
                        if (a->second - delta < minLen || s->second + delta < 0.0f)
                            continue;
                        q->startBeat = s->second + delta;
                        q->lengthBeats = a->second - delta;
                        if (stretches (*q))
                        {
                            if (const auto r = rates.find (id); r != rates.end())
                                q->editDetails().samplePlaybackRate = a->second / (a->second - delta) * r->second;
                            q->editDetails().sampleSyncBeats = 0.0f;
                        }
                    }
                }
                else
                {
                    grabbed->startBeat = beat;
                    if (stretches (*grabbed))
                    {
                        grabbed->editDetails().sampleSyncBeats = 0.0f;
                        grabbed->editDetails().samplePlaybackRate = l0 / newLength * resize->rateAtPress;
                    }
                    grabbed->lengthBeats = newLength;
                }
                ripple = ctrl && active ? Ripple::push : Ripple::release;
                if (ripple == Ripple::push)
                    for (const auto& [otherId, start] : starts)
                    {
                        auto* n = notes.findNoteForEdit (otherId);
                        if (n == nullptr || otherId == resizeNoteId || selectedNoteIds.count (otherId) != 0)
                            continue;
                        if (start + n->lengthBeats <= s0 + 0.001f)
                            n->startBeat = start + delta;
                    }
            }
            else
                ripple = Ripple::release;
        }
        else
        {
            const float end = pixelsPerBeat > 0.0f ? beat : 0.0f;
            resizeCommonEndBeat = -1.0f;
            float newLength = 0.0f, commonEnd = -1.0f;
            if (shift && group)
            {
                const float wanted = resizeStretchesSample ? end : snappedEnd;
                float floor = minLen + grabbed->startBeat;
                for (const int id : selectedNoteIds)
                    if (const auto* q = notes.findNoteById (id))
                        floor = std::max (floor, minLen + q->startBeat);
                commonEnd = std::max (floor, wanted);
                resizeCommonEndBeat = commonEnd;
                newLength = commonEnd - grabbed->startBeat;
            }
            else if (resizeStretchesSample)
                newLength = end - grabbed->startBeat;
            else
                newLength = snappedLength;
            newLength = std::max (newLength, minLen);
            delta = newLength - l0;
            if (group)
            {
                for (const int id : selectedNoteIds)
                {
                    auto* q = notes.findNoteForEdit (id);
                    const auto a = resizeOriginalLengths.find (id);
                    if (q == nullptr || a == resizeOriginalLengths.end())
                        continue;
                    const float w = std::max (commonEnd >= 0.0f ? commonEnd - q->startBeat : a->second + delta, minLen);
                    if (stretches (*q))
                    {
                        if (const auto r = rates.find (id); r != rates.end())
                            q->editDetails().samplePlaybackRate = a->second / w * r->second;
                        q->editDetails().sampleSyncBeats = 0.0f;
                    }
                    q->lengthBeats = w;
                }
            }
            else
            {
                if (stretches (*grabbed))
                {
                    grabbed->editDetails().sampleSyncBeats = 0.0f;
                    grabbed->editDetails().samplePlaybackRate = l0 / newLength * resize->rateAtPress;
                }
                grabbed->lengthBeats = newLength;
            }
            ripple = ctrl && active ? Ripple::push : Ripple::release;
            if (ripple == Ripple::push)
                for (const auto& [otherId, start] : starts)
                {
                    auto* n = notes.findNoteForEdit (otherId);
                    if (n == nullptr || otherId == resizeNoteId
                        || (selectedNoteIds.size() > 1 && selectedNoteIds.count (otherId) != 0))
                        continue;
                    if (start >= s0 + l0 - 0.001f)
                        n->startBeat = start + delta;
                }
        }
        if (ripple == Ripple::release && active)
            for (const auto& [otherId, start] : starts)
            {
                if (otherId == resizeNoteId || (selectedNoteIds.size() > 1 && selectedNoteIds.count (otherId) != 0))
                    continue;
                if (auto* n = notes.findNoteForEdit (otherId); n != nullptr && n->startBeat != start)
                    n->startBeat = start;
            }

        // Repetitions of a note loop follow their source's length and start.
        std::vector<int> affected;
        if (group)
            affected.assign (selectedNoteIds.begin(), selectedNoteIds.end());
        else
            affected.push_back (resizeNoteId);
        for (const int id : affected)
        {
            const auto* q = notes.findNoteById (id);
            if (q == nullptr || q->loopId < 0)
                continue;
            const auto* loop = notes.findLoopById (q->loopId);
            if (loop == nullptr)
                continue;
            const float span = loop->endBeat - loop->startBeat;
            const bool repetition = isRepetition (*q);
            const int sourceId = repetition ? q->sourceNoteId : q->id;
            auto* source = notes.findNoteForEdit (sourceId);
            if (source == nullptr)
                continue;
            if (repetition)
            {
                const auto moved = *notes.findNoteById (id);
                source->lengthBeats = moved.lengthBeats;
                source->startBeat = moved.startBeat - (float) moved.loopIteration * span;
            }
            const auto src = *source;
            std::vector<int> repetitions;
            for (const auto& r : notes.getNoteStore().notes())
                if (r.sourceNoteId == sourceId && r.id != id && r.id != sourceId)
                    repetitions.push_back (r.id);
            for (const int repetitionId : repetitions)
            {
                auto* r = notes.findNoteForEdit (repetitionId);
                r->lengthBeats = src.lengthBeats;
                r->startBeat = (float) r->loopIteration * span + src.startBeat;
            }
        }
    }
    if (! linkedProjectionEdits.empty())
        target.getClipEditing().syncLinkedMidiClipNoteEditableProjections (linkedProjectionEdits);
    notes.markNoteLinkDataChanged (false);
    repaint();
}

void PianoRollComponent::NoteResizeModifier::approve()
{
    auto& notes = target.getNotesAndLinks();
    std::optional<Sonvale::Note> grabbed;
    {
        const auto held = notes.lockNotes();
        if (const auto* n = notes.findNoteById (noteId))
            grabbed = *n;
    }
    if (grabbed)
        notes.getNoteStore().lastNoteLength = grabbed->lengthBeats;
    for (const int id : owner.selectedNoteIds)
        notes.resolveNoteOverlaps (id, owner.selectedNoteIds);
    owner.refreshSwingMorphAnchorsForCurrentNotes (&owner.selectedNoteIds);
    if (grabbed && grabbed->details().sampleMode == 2)
        RollVocal (target).resynthAllVocalForSample (grabbed->details().samplePath);
    notes.markNoteLinkDataChanged (true);
    resetOwnerState();
}

void PianoRollComponent::NoteResizeModifier::cancel()
{
    // The press's snapshot holds every start, length and rate, repetitions included.
    restorePressState();
    if (! owner.linkedProjectionEdits.empty())
        target.getClipEditing().syncLinkedMidiClipNoteEditableProjections (owner.linkedProjectionEdits);
    target.getNotesAndLinks().markNoteLinkDataChanged (true);
    resetOwnerState();
}

void PianoRollComponent::NoteResizeModifier::resetOwnerState()
{
    owner.resizingFromStart = owner.resizingFromEnd = false;
    owner.resizeNoteId = -1;
    owner.resizeOriginalLengths.clear();
    owner.resizeCommonEndBeat = -1.0f;
    owner.resizeStretchesSample = false;
}
