// The MIDI clip integrity report: checks that clips, their loop passes, the
// projected timeline, editable projections and harmonic links agree, and
// lists every violation with a dump of the examined clips. It changes
// nothing. The note lock is held only while the free notes, tracks and links
// are copied, so the audio thread waits no longer than the copy.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "model/ClipLoopPasses.h"
#include "model/TimelineProjection.h"
#include "commands/CommandNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "commands/CommandTracksAndTimeline.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace zibro::commands
{
namespace
{
using Object = juce::DynamicObject::Ptr;

Object newObject() { return new juce::DynamicObject(); }

// Owned copies of the session's lists. The whole report is derived from them, so an edit made
// meanwhile can't change it halfway.
struct Snapshot
{
    std::vector<Sonvale::Note> freeNotes;
    std::vector<Sonvale::Track> tracks;
    std::vector<Sonvale::HarmonicLink> links;
};

Snapshot takeSnapshot (ProcessorFacets& processor)
{
    CommandNotes notes (processor);
    Snapshot copy;
    // Must outlive the copying below, as stored and links come from it. assign copies their
    // elements, so the snapshot doesn't depend on reads afterwards.
    const auto reads = notes.read();
    const auto stored = reads.store().notes();
    copy.freeNotes.assign (stored.begin(), stored.end());
    // Taken while reads is still alive, so that notes, clips and links describe one state;
    // separate reads could make a fresh link look broken.
    copy.tracks = CommandTracks (processor).getTracks();
    const auto links = reads.links().links();
    copy.links.assign (links.begin(), links.end());
    return copy;
}

// A timeline note's clip note: its stored source id when set, else its own id.
int sourceOf (const Sonvale::Note& note) { return note.sourceNoteId >= 0 ? note.sourceNoteId : note.id; }

// Builds one clip's entry from its stored notes, the passes worked out by the caller and its cross
// links. Ids and positions are the clip's own, not those of its timeline copies.
juce::var clipDump (const Sonvale::Track& track, const Sonvale::Clip& clip, const std::vector<Sonvale::ClipLoopPass>& passes)
{
    juce::Array<juce::var> notes, passList, patterns;
    for (const auto& note : clip.notes)
    {
        auto object = newObject();
        object->setProperty ("id", note.id);
        object->setProperty ("midiNote", note.midiNote);
        object->setProperty ("startBeat", (double) note.startBeat);
        object->setProperty ("lengthBeats", (double) note.lengthBeats);
        object->setProperty ("sourceNoteId", note.sourceNoteId);
        notes.add (object.get());
    }
    for (const auto& pass : passes)
    {
        auto object = newObject();
        object->setProperty ("repeatIndex", pass.repeatIndex);
        object->setProperty ("timelineStartBeat", (double) pass.timelineStartBeat);
        object->setProperty ("timelineEndBeat", (double) pass.timelineEndBeat);
        object->setProperty ("sourceStartBeat", (double) pass.sourceStartBeat);
        object->setProperty ("sourceEndBeat", (double) pass.sourceEndBeat);
        object->setProperty ("firstPass", pass.firstPass);
        passList.add (object.get());
    }
    for (const auto& pattern : clip.crossLinks)
    {
        auto object = newObject();
        object->setProperty ("sourceNoteIdInPrev", pattern.prevNoteId);
        object->setProperty ("sourceNoteIdInNext", pattern.nextNoteId);
        object->setProperty ("slaveHarmonic", pattern.slaveH);
        object->setProperty ("masterHarmonic", pattern.masterH);
        object->setProperty ("octaveTranspose", pattern.octave);
        patterns.add (object.get());
    }
    auto object = newObject();
    object->setProperty ("trackId", track.id);
    object->setProperty ("clipId", clip.id);
    object->setProperty ("startBeat", (double) clip.startBeat);
    object->setProperty ("lengthBeats", (double) clip.lengthBeats);
    object->setProperty ("loopCount", clip.loopCount);
    object->setProperty ("loopStartBeat", (double) clip.loopStartBeat);
    object->setProperty ("loopLengthBeats", (double) clip.loopLengthBeats);
    // A juce::var made from a juce::Array copies it, so the loops above must be done before these
    // properties are set.
    object->setProperty ("notes", notes);
    object->setProperty ("passes", passList);
    object->setProperty ("crossIterationLinks", patterns);
    return object.get();
}

// Indexes the timeline by id and by clip copy, gathers the clips that pass the filters, then runs
// each check into its own list. trackId and clipId narrow the clip checks and trackId alone the
// free note checks; id collisions and duplicate link pairs are sought in the whole session. A
// negative filter matches everything.
juce::String midiClipIntegrity (ProcessorFacets& processor, const juce::var& params)
{
    const int trackFilter = getInt (params, "trackId", -1);
    const int clipFilter = getInt (params, "clipId", -1);
    const auto snapshot = takeSnapshot (processor);
    // Rebuilt from the snapshot so that it agrees with the copied clips and links. byId and copies
    // point into this vector, so it must stay alive and unchanged until the last check.
    const auto timeline = Sonvale::buildTimelineNotesWithClips (snapshot.freeNotes, snapshot.tracks);

    std::map<int, std::vector<const Sonvale::Note*>> byId;
    // The first timeline copy of each (clip, clip note, repeat raised to 0).
    std::map<std::tuple<int, int, int>, const Sonvale::Note*> copies;
    for (const auto& note : timeline)
    {
        byId[note.id].push_back (&note);
        // In clip 4, a note with id 905, source 12 and repeat 1 is filed under (4, 12, 1); one
        // with id 12, source -1 and repeat -1 under (4, 12, 0). Notes with a negative fromClipId
        // belong to no clip and stay out.
        if (note.fromClipId >= 0)
            copies.try_emplace ({ note.fromClipId, sourceOf (note), std::max (note.fromClipRepeatIndex, 0) }, &note);
    }
    // Slave first, then master: the cross link lookup below relies on this order. Repeated pairs
    // collapse here and are counted separately in linkGroups.
    std::set<std::pair<int, int>> linkPairs;
    for (const auto& link : snapshot.links)
        linkPairs.insert ({ link.slaveNoteId, link.masterNoteId });

    const auto trackMatches = [&] (const Sonvale::Track& t) { return trackFilter < 0 || t.id == trackFilter; };
    const auto clipMatches = [&] (const Sonvale::Clip& c)
    { return c.kind == Sonvale::Clip::kindMidi && (clipFilter < 0 || c.id == clipFilter); };

    juce::Array<juce::var> clips, collisions, duplicates, missingEnds, scratch, stale, aliased, invalidPatterns, missingLinks;
    std::set<int> clipNoteIds;
    for (const auto& track : snapshot.tracks)
    {
        if (! trackMatches (track))
            continue;
        for (const auto& clip : track.clips)
        {
            if (! clipMatches (clip))
                continue;
            // A clip of zero or negative length gets an empty pass list without a call to
            // getClipLoopPasses, but is still dumped and its notes checked.
            const auto passes = clip.lengthBeats > 0.0f ? Sonvale::getClipLoopPasses (clip) : std::vector<Sonvale::ClipLoopPass>();
            clips.add (clipDump (track, clip, passes));
            for (const auto& note : clip.notes)
            {
                clipNoteIds.insert (note.id);
                // A clip note may have no source or be its own: note 12 passes with source -1 or
                // 12 and is listed with source 7.
                if (note.sourceNoteId >= 0 && note.sourceNoteId != note.id)
                {
                    auto object = newObject();
                    object->setProperty ("trackId", track.id);
                    object->setProperty ("clipId", clip.id);
                    object->setProperty ("clipNoteId", note.id);
                    object->setProperty ("sourceNoteId", note.sourceNoteId);
                    aliased.add (object.get());
                }
            }
        }
    }

    // Links name notes by id alone, so an id with two bearers is ambiguous. If a free note and a
    // clip copy both carry 40, one entry is made with count 2 and a context for each bearer.
    for (const auto& [id, bearers] : byId)
    {
        if (bearers.size() < 2)
            continue;
        juce::Array<juce::var> contexts;
        for (const auto* note : bearers)
        {
            auto object = newObject();
            object->setProperty ("trackId", note->trackId);
            object->setProperty ("fromClipId", note->fromClipId);
            object->setProperty ("repeatIndex", note->fromClipRepeatIndex);
            object->setProperty ("sourceNoteId", note->sourceNoteId);
            object->setProperty ("startBeat", (double) note->startBeat);
            object->setProperty ("midiNote", note->midiNote);
            contexts.add (object.get());
        }
        auto object = newObject();
        object->setProperty ("noteId", id);
        object->setProperty ("count", (int) bearers.size());
        object->setProperty ("contexts", contexts);
        collisions.add (object.get());
    }

    // Pairs are directed: a link with slave 5 and master 9 and one with slave 9 and master 5 are
    // no duplicates. Two links of the same direction give one entry with both link ids.
    std::map<std::pair<int, int>, std::vector<int>> linkGroups;
    for (const auto& link : snapshot.links)
        linkGroups[{ link.slaveNoteId, link.masterNoteId }].push_back (link.id);
    for (const auto& [pair, ids] : linkGroups)
    {
        if (ids.size() < 2)
            continue;
        juce::Array<juce::var> linkIds;
        for (const int id : ids)
            linkIds.add (id);
        auto object = newObject();
        object->setProperty ("slaveNoteId", pair.first);
        object->setProperty ("masterNoteId", pair.second);
        object->setProperty ("count", (int) ids.size());
        object->setProperty ("linkIds", linkIds);
        duplicates.add (object.get());
    }

    // A link end is found if a timeline note bears its id or a clip note gathered above does. Both
    // indexes must be filled before the first call.
    const auto present = [&] (int id) { return byId.count (id) != 0 || clipNoteIds.count (id) != 0; };
    for (const auto& link : snapshot.links)
    {
        const bool slaveMissing = ! present (link.slaveNoteId), masterMissing = ! present (link.masterNoteId);
        if (! slaveMissing && ! masterMissing)
            continue;
        auto object = newObject();
        object->setProperty ("linkId", link.id);
        object->setProperty ("slaveNoteId", link.slaveNoteId);
        object->setProperty ("masterNoteId", link.masterNoteId);
        object->setProperty ("slaveMissing", slaveMissing);
        object->setProperty ("masterMissing", masterMissing);
        missingEnds.add (object.get());
    }

    // Reads the stored free notes rather than the timeline, where clip copies properly carry a
    // clip and a source id. clipId doesn't narrow this check.
    for (const auto& note : snapshot.freeNotes)
    {
        if (trackFilter >= 0 && note.trackId != trackFilter)
            continue;
        // This test and the next are independent, so one note can be in both lists.
        if (note.clipProjectionScratch)
        {
            auto object = newObject();
            object->setProperty ("noteId", note.id);
            object->setProperty ("trackId", note.trackId);
            object->setProperty ("fromClipId", note.fromClipId);
            object->setProperty ("repeatIndex", note.fromClipRepeatIndex);
            object->setProperty ("sourceNoteId", note.sourceNoteId);
            scratch.add (object.get());
        }
        // A source id needs a clip to belong to: source 12 with fromClipId -1 is listed, with
        // fromClipId 4 it is not.
        if (note.fromClipId < 0 && note.sourceNoteId >= 0)
        {
            auto object = newObject();
            object->setProperty ("noteId", note.id);
            object->setProperty ("trackId", note.trackId);
            object->setProperty ("sourceNoteId", note.sourceNoteId);
            stale.add (object.get());
        }
    }

    // Checks that cross link patterns have their real links. A pattern joins a note of one pass to
    // a note of the following pass, so over passes 0, 1 and 2 it can call for two links.
    for (const auto& track : snapshot.tracks)
    {
        if (! trackMatches (track))
            continue;
        for (const auto& clip : track.clips)
        {
            if (! clipMatches (clip))
                continue;
            const auto passes = clip.lengthBeats > 0.0f ? Sonvale::getClipLoopPasses (clip) : std::vector<Sonvale::ClipLoopPass>();
            const auto holds = [&] (int id)
            { return std::any_of (clip.notes.begin(), clip.notes.end(), [id] (const Sonvale::ClipNote& n) { return n.id == id; }); };
            for (const auto& pattern : clip.crossLinks)
            {
                const bool prevMissing = ! holds (pattern.prevNoteId), nextMissing = ! holds (pattern.nextNoteId);
                if (prevMissing || nextMissing)
                {
                    auto object = newObject();
                    object->setProperty ("trackId", track.id);
                    object->setProperty ("clipId", clip.id);
                    object->setProperty ("sourceNoteIdInPrev", pattern.prevNoteId);
                    object->setProperty ("sourceNoteIdInNext", pattern.nextNoteId);
                    object->setProperty ("prevMissing", prevMissing);
                    object->setProperty ("nextMissing", nextMissing);
                    invalidPatterns.add (object.get());
                    // With an end gone there is no pair of copies to link, so the pattern is
                    // reported once and not again for each pass.
                    continue;
                }
                for (const auto& pass : passes)
                {
                    // Raised to 0 just as in the keys of copies; otherwise a pass with a negative
                    // index would find no copy.
                    const int k = std::max (pass.repeatIndex, 0);
                    // Take clip 4, a pattern from note 12 to note 15, and pass 0: prev is the copy
                    // under (4, 12, 0) and next the one under (4, 15, 1). If their timeline ids
                    // are 12 and 803, a link with slave 803 and master 12 is expected.
                    const auto prev = copies.find ({ clip.id, pattern.prevNoteId, k });
                    const auto next = copies.find ({ clip.id, pattern.nextNoteId, k + 1 });
                    // Where either copy is absent no link is expected, as when there is no copy
                    // for repeat k + 1. That is no violation.
                    if (prev == copies.end() || next == copies.end())
                        continue;
                    // The later note is the slave, so a link the other way round doesn't satisfy
                    // the pattern. The harmonics and octave of a found link aren't compared.
                    if (linkPairs.count ({ next->second->id, prev->second->id }) != 0)
                        continue;
                    auto object = newObject();
                    object->setProperty ("trackId", track.id);
                    object->setProperty ("clipId", clip.id);
                    object->setProperty ("prevRepeatIndex", k);
                    object->setProperty ("nextRepeatIndex", k + 1);
                    object->setProperty ("expectedSlaveNoteId", next->second->id);
                    object->setProperty ("expectedMasterNoteId", prev->second->id);
                    object->setProperty ("sourceNoteIdInPrev", pattern.prevNoteId);
                    object->setProperty ("sourceNoteIdInNext", pattern.nextNoteId);
                    missingLinks.add (object.get());
                }
            }
        }
    }

    // True when all eight violation lists are empty. clips isn't one of them, so filters that
    // match no clip can still give ok.
    const bool ok = collisions.isEmpty() && duplicates.isEmpty() && missingEnds.isEmpty() && scratch.isEmpty()
                    && stale.isEmpty() && aliased.isEmpty() && invalidPatterns.isEmpty() && missingLinks.isEmpty();
    auto object = newObject();
    object->setProperty ("freeformNoteCount", (int) snapshot.freeNotes.size());
    object->setProperty ("timelineNoteCount", (int) timeline.size());
    object->setProperty ("linkCount", (int) snapshot.links.size());
    object->setProperty ("clips", clips);
    object->setProperty ("idCollisions", collisions);
    object->setProperty ("duplicateLinkPairs", duplicates);
    object->setProperty ("missingLinkEndpoints", missingEnds);
    object->setProperty ("scratchNotes", scratch);
    object->setProperty ("staleFreeformSourceNotes", stale);
    object->setProperty ("aliasedClipNotes", aliased);
    object->setProperty ("invalidCrossIterationPatterns", invalidPatterns);
    object->setProperty ("missingCrossIterationLinks", missingLinks);
    object->setProperty ("ok", ok);
    // The true argument makes JUCE write the JSON on one line.
    return juce::JSON::toString (juce::var (object.get()), true);
}
} // namespace

void registerClipIntegrityCommands (CommandTable& table)
{
    table.add ("get_midi_clip_integrity",
               [] (CommandContext& context, const juce::var& params)
               {
                   // Tested before the dereference below: without a processor the caller gets an
                   // error reply, not a report.
                   if (context.processor == nullptr)
                       return videoErrorJson ("no session");
                   return midiClipIntegrity (*context.processor, params);
               });
}
} // namespace zibro::commands
