#pragma once

// The link change hint tests' project: a note store and a link store edited
// as the processor edits them, and a hinted build held to a plain one and to
// a whole build.

#include "../harmony/SnapshotComparison.h"
#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>


namespace linkhint
{
using namespace Sonvale;

bool sameLink (const HarmonicLink& a, const HarmonicLink& b);

class LinkedProject
{
public:
    // crowded: starts bunched within the timeline's tolerance, so a note
    // drawn or erased reorders the kept ones beside it.
    LinkedProject (uint32_t seed, int notes, bool withClip, bool crowdedStarts = false) : rng (seed), crowded (crowdedStarts)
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
                note.id = 800000 + n;
                note.startBeat = 0.5f * static_cast<float> (n);
                note.midiNote = 50 + n;
                clip.notes.edit().push_back (note);
            }
            track.clips.push_back (std::move (clip));
            tracks.push_back (std::move (track));
        }
        for (int i = 0; i < notes / 3; ++i)
            addLink();
        links.setNextLinkId (nextLinkId);
        links.rebuildLinkIdIndex (generation);
    }

    std::atomic<uint64_t> generation { 0 };
    editing::NoteStore store { generation };
    harmony::LinkStore links;
    std::vector<Track> tracks;
    // A link handed out for writing before a reading, written after it.
    HarmonicLink* heldOut = nullptr;
    std::vector<int> kinds; // of the edits since the last reading, for the trace

    size_t pick (size_t n) { return static_cast<size_t> (rng() % n); }

    void edit()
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
                    auto note = s.notes()[pick (s.notes().size())];
                    s.eraseNotesWithId (note.id);
                    note.startBeat = someStart();
                    s.appendIndexed (note);
                }
                break;
        }
    }

    void writeHeldOut()
    {
        if (heldOut != nullptr)
            heldOut->masterHarmonic = heldOut->masterHarmonic == 2 ? 5 : 2;
        heldOut = nullptr;
    }

private:
    float someStart()
    {
        if (crowded)
            return static_cast<float> (pick (12)) * 0.25f + static_cast<float> (pick (4)) * 0.00004f;
        const auto grid = static_cast<float> (pick (200)) * 0.25f;
        return pick (6) == 0 ? grid + 0.00005f : grid;
    }

    Note freshNote()
    {
        Note note;
        note.id = ! erased.empty() && pick (3) == 0 ? takeErased() : nextId++;
        note.startBeat = someStart();
        note.midiNote = 40 + static_cast<int> (pick (40));
        note.trackId = static_cast<int> (pick (3));
        return note;
    }

    void addLink (int32_t slave = -1)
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

    int takeErased()
    {
        const auto id = erased.back();
        erased.pop_back();
        return id;
    }

    std::mt19937 rng;
    bool crowded = false;
    int nextId = 1;
    int nextLinkId = 1;
    std::vector<int> erased;
};

std::unique_ptr<harmony::FrequencySnapshot> wholeBuild (const LinkedProject& p, uint64_t generation);

// One step of a hinted run: the hinted builder takes the stores' change
// hints, the plain one the whole lists. Both give what a whole build gives,
// with the same reuse and the same moved notes solved and carried, and the
// hinted one's kept link rows read as rows made anew. readLinkEdits: whether
// the kept rows stood for links edited since they were made, before the build.
void expectHintedBuildMatches (harmony::RenderSnapshotBuilder& hinted, harmony::RenderSnapshotBuilder& plain, LinkedProject& p,
                               uint64_t generation, bool* readLinkEdits = nullptr);
} // namespace linkhint
