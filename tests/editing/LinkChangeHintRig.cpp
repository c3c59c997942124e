/*
 * Keeps a randomly edited project of notes, links and an optional clip, and checks incremental
 * snapshot builds against it. The seed drives one generator that feeds every choice, so the order
 * of pick calls is part of a run: an added draw changes all that follow. Edits go through the note
 * and link stores, which hand out change hints at the next reading. The check takes those hints,
 * builds with a hinted and a plain builder, and compares both with a build that keeps nothing.
 */
#include "LinkChangeHintRig.h"

#include "harmony/FullSnapshotBuild.h"

namespace linkhint
{
// Notes and the clip come before the links, because addLink picks its ends from the stored notes
// and offers clip notes as masters only once a track exists.
LinkedProject::LinkedProject (uint32_t seed, int notes, bool withClip, bool crowdedStarts) : rng (seed), crowded (crowdedStarts)
{
    for (int i = 0; i < notes; ++i)
        store.appendIndexed (freshNote());
    if (withClip)
    {
        Track track (0);
        Clip clip;
        clip.id = 900000;
        clip.trackId = 0;
        clip.kind = Clip::kindMidi;
        clip.startBeat = 4.0f;
        clip.lengthBeats = 8.0f;
        clip.loopLengthBeats = 4.0f;
        clip.loopCount = 2;
        for (int n = 0; n < 6; ++n)
        {
            ClipNote note;
            // Ids 800000 to 800005 are the ones addLink draws for clip masters, so the count of
            // six here and the pick (6) there must stay equal.
            note.id = 800000 + n;
            note.startBeat = 0.5f * static_cast<float> (n);
            note.midiNote = 50 + n;
            clip.notes.edit().push_back (note);
        }
        track.clips.push_back (std::move (clip));
        tracks.push_back (std::move (track));
    }
    // These are attempts, not links: 400 notes give 133 tries, and a try that draws the same note
    // for both ends adds nothing.
    for (int i = 0; i < notes / 3; ++i)
        addLink();
    links.setNextLinkId (nextLinkId);
    links.rebuildLinkIdIndex (generation);
}

LinkedProject::~LinkedProject() = default;

// Makes one random edit out of sixteen equally likely kinds. Cases 5, 6 and 7 pick from the notes
// unguarded, so the store must hold at least one note; erasing only above 40 keeps it from running
// empty. A kind is recorded even when its guard then skips the edit.
void LinkedProject::edit()
{
    auto& s = store;
    const auto kind = pick (16);
    kinds.push_back (static_cast<int> (kind));
    const auto& all = links.links();
    switch (kind)
    {
        case 0:
        case 1:
        case 2: s.appendIndexed (freshNote()); break;
        case 3:
        case 4:
            if (s.notes().size() > 40)
            {
                // Erased, most times with its links.
                const auto id = s.notes()[pick (s.notes().size())].id;
                s.eraseNotesWithId (id);
                // The id may be given out again by freshNote. In the one case in four where the
                // links stay, they name a missing note until then, and afterwards join the new
                // one.
                erased.push_back (id);
                if (pick (4) != 0)
                    links.eraseLinksWhere ([id] (const HarmonicLink& l) { return l.slaveNoteId == id || l.masterNoteId == id; },
                                           generation);
            }
            break;
        case 5: s.noteForEdit (pick (s.notes().size())).startBeat = someStart(); break;
        case 6:
        {
            // Drawn and linked at once.
            const auto note = freshNote();
            s.appendIndexed (note);
            addLink (note.id);
            break;
        }
        case 7: addLink(); break;
        case 8:
            if (! all.empty())
                links.eraseLinksAt ({ pick (all.size()) }, generation);
            break;
        case 9:
            if (! all.empty())
                if (auto* link = links.findLinkById (all[pick (all.size())].id))
                    link->slaveHarmonic = 1 + static_cast<int> (pick (7));
            break;
        case 10:
            if (! all.empty())
                links.linkForEditAt (pick (all.size())).octaveTranspose = static_cast<int> (pick (3)) - 1;
            break;
        case 11:
            if (! all.empty())
            {
                // Written and written back before the next reading.
                auto& link = links.linkForEditAt (pick (all.size()));
                const auto was = link;
                link.masterHarmonic += 3;
                link = was;
            }
            break;
        case 12:
            // The pointer must outlive the next reading, so a caller that means to write through
            // it makes no further link edits until writeHeldOut has run.
            if (! all.empty())
                heldOut = links.findLinkById (all[pick (all.size())].id);
            break;
        case 13:
            if (pick (5) == 0 && ! all.empty())
            {
                // A writer of the whole list.
                auto& list = links.mutableLinks();
                list[pick (list.size())].masterHarmonic = 1 + static_cast<int> (pick (5));
                links.rebuildLinkIdIndex (generation);
            }
            break;
        case 14:
            if (! all.empty())
            {
                // Undone through the undo record's path: the list put back
                // with one link left out.
                std::vector<HarmonicLink> target (all.begin(), all.end());
                target.erase (target.begin() + static_cast<std::ptrdiff_t> (pick (target.size())));
                links.restoreLinks ({ std::span<const HarmonicLink> (target) }, generation);
            }
            break;
        default:
            // A note erased and drawn again under its id, its links kept.
            if (s.notes().size() > 40)
            {
                // Taken by value, since the stored note is erased before the copy is appended. The
                // id stays in use and so is not added to the erased ones.
                auto note = s.notes()[pick (s.notes().size())];
                s.eraseNotesWithId (note.id);
                note.startBeat = someStart();
                s.appendIndexed (note);
            }
            break;
    }
}

void LinkedProject::writeHeldOut()
{
    if (heldOut != nullptr)
        heldOut->masterHarmonic = heldOut->masterHarmonic == 2 ? 5 : 2;
    heldOut = nullptr;
}

float LinkedProject::someStart()
{
    // Crowded starts fall on 12 quarter-beat spots with four tiny offsets: picks of 3 and 2 give
    // 0.75 + 0.00008 = 0.75008. Otherwise 200 spots reach up to 49.75, and about one start in six
    // lies 0.00005 late.
    if (crowded)
        return static_cast<float> (pick (12)) * 0.25f + static_cast<float> (pick (4)) * 0.00004f;
    const auto grid = static_cast<float> (pick (200)) * 0.25f;
    return pick (6) == 0 ? grid + 0.00005f : grid;
}

Note LinkedProject::freshNote()
{
    Note note;
    // The empty check comes first because takeErased reads the back of the list.
    note.id = ! erased.empty() && pick (3) == 0 ? takeErased() : nextId++;
    note.startBeat = someStart();
    note.midiNote = 40 + static_cast<int> (pick (40));
    note.trackId = static_cast<int> (pick (3));
    return note;
}

// A negative slave means any stored note. The link's id is used up even when the link is dropped
// for joining a note to itself, so ids can have gaps.
void LinkedProject::addLink (int32_t slave)
{
    const auto& notes = store.notes();
    HarmonicLink link;
    link.id = nextLinkId++;
    link.slaveNoteId = slave >= 0 ? slave : notes[pick (notes.size())].id;
    link.masterNoteId = ! tracks.empty() && pick (8) == 0 ? 800000 + static_cast<int> (pick (6)) : notes[pick (notes.size())].id;
    link.slaveHarmonic = pick (12) == 0 ? 0 : 1 + static_cast<int> (pick (7)); // at times not usable
    link.masterHarmonic = 1 + static_cast<int> (pick (6));
    if (link.slaveNoteId != link.masterNoteId)
        links.appendLink (link);
    links.setNextLinkId (nextLinkId);
}

int LinkedProject::takeErased()
{
    const auto id = erased.back();
    erased.pop_back();
    return id;
}

// Compares raw bytes, so a field added later counts too, but the type must stay free of padding,
// whose bytes may differ between equal links.
bool sameLink (const HarmonicLink& a, const HarmonicLink& b) { return std::memcmp (&a, &b, sizeof (HarmonicLink)) == 0; }

std::unique_ptr<harmony::FrequencySnapshot> wholeBuild (const LinkedProject& p, uint64_t generation)
{
    return harmony::buildFrequencySnapshot (
        buildProjectedHarmonicGraph (buildTimelineNotesWithClips (p.store.notes(), p.tracks), p.links.links()), generation);
}

// Taking the hints starts a new span for the next ones, so call this once per reading and pass the
// same two builders each time.
void expectHintedBuildMatches (harmony::RenderSnapshotBuilder& hinted, harmony::RenderSnapshotBuilder& plain, LinkedProject& p,
                               uint64_t generation, bool* readLinkEdits)
{
    {
        // The store's indexes are a rebuild's: no entry names a link that is gone.
        harmony::LinkStore rebuilt;
        rebuilt.mutableLinks() = p.links.links();
        // A separate counter, so that this rebuild leaves the project's generation alone.
        std::atomic<uint64_t> unused { 0 };
        rebuilt.rebuildLinkIdIndex (unused);
        ASSERT_EQ (p.links.slaveLinkIndex(), rebuilt.slaveLinkIndex());
        ASSERT_EQ (p.links.masterLinkIndex(), rebuilt.masterLinkIndex());
        ASSERT_EQ (p.links.linkIdToIndex(), rebuilt.linkIdToIndex());
    }
    auto hint = p.store.takeChangeHint();
    auto linkHint = p.links.takeLinkChangeHint();
    hinted.take (p.store.notes(), p.tracks, p.links, &hint, linkHint);
    plain.take (p.store.notes(), p.tracks, p.links.links());
    if (readLinkEdits != nullptr)
        *readLinkEdits = hinted.keptLinkRowsReadLinkEdits();
    const auto got = hinted.build (generation);
    const auto want = plain.build (generation);
    ASSERT_NE (got, nullptr);
    ASSERT_NE (want, nullptr);
    ASSERT_TRUE (hinted.keptLinkRowsHold());
    // Equal snapshots would not show a hinted builder that reused less than the plain one, so the
    // decisions are compared as well.
    ASSERT_EQ (hinted.lastBuildReused(), plain.lastBuildReused());
    ASSERT_EQ (hinted.lastMovesSolved(), plain.lastMovesSolved());
    ASSERT_EQ (hinted.lastMovesCarried(), plain.lastMovesCarried());
    ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *want, zibrotest::GroupOrder::any));
    ASSERT_NO_FATAL_FAILURE (zibrotest::expectSameSnapshot (*got, *wholeBuild (p, generation), zibrotest::GroupOrder::any));
}
} // namespace linkhint
