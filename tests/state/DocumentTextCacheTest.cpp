// The state document written through a text cache: after every edit its
// bytes are those of a fresh serialize, and it writes only the notes and
// links the edit touched.

#include "FakeSession.h"

#include "state/DocumentTextCache.h"
#include "state/StateSerializer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <random>
#include <set>

using namespace zibrotest;

namespace
{
// The save time is the one part two writes of one session may not share.
std::string withoutSaveTime (const juce::MemoryBlock& block)
{
    std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
    const std::string key = "saveTimestamp=\"";
    if (const auto at = bytes.find (key); at != std::string::npos)
        for (auto i = at + key.size(); i < bytes.size() && bytes[i] != '"'; ++i)
            bytes[i] = 'T';
    return bytes;
}

// A session whose save start writes into the notes, as the processor's
// pitch overrides do.
struct WritingSession : FakeSession
{
    std::function<void (std::vector<Sonvale::Note>&)> atSaveStart;
    void copyPitchOverridesIntoNotes() override
    {
        if (atSaveStart)
            atSaveStart (noteList);
    }
};

Sonvale::Note richNote (int id, std::mt19937& rng)
{
    auto n = makeNote (id, 36 + (int) (rng() % 48), 0.25f * (float) (rng() % 400), (int) (rng() % 3));
    n.lengthBeats = 0.125f * (float) (1 + rng() % 16);
    n.velocity = (int) (rng() % 128);
    return n;
}

// One random change to one note, of any kind the document writes.
void changeNote (Sonvale::Note& n, std::mt19937& rng)
{
    const auto pick = [&rng] (int count) { return (int) (rng() % (unsigned) count); };
    switch (pick (16))
    {
        case 0: n.startBeat += 0.25f; break;
        case 1: n.midiNote = 20 + pick (80); break;
        case 2: n.editDetails().lyrics = juce::String ("la<&\"> \n") + juce::String (pick (9)); break;
        case 3: n.editDetails().samplePath = "/samples/" + juce::String (pick (5)) + juce::String::fromUTF8 ("\xc3\xa9.wav"); n.editDetails().sampleOffsetSec = 0.1 * pick (7); break;
        case 4: n.pitchBendPoints.push_back ({ 0.1f * (float) pick (10), 0.5f, 0.0f, 0.0f, 0.2f, 5.0f, 1, 0.0f, 0.0f }); break;
        case 5: n.editDetails().userPitchOverrides.push_back ({ 0.25f, 440.0f + (float) pick (50), pick (2) == 0 }); break;
        case 6: n.editDetails().blobGainEnvelopes.push_back ({ { 0.5f, 0.25f * (float) pick (4) } }); break;
        case 7: n.editDetails().vibrato.length = 10.0f * (float) pick (4); break;
        case 8: n.centsOffset = pick (2) == 0 ? -0.0f : 0.0f; break; // equal values, different bits
        case 9: n.editDetails().phonemeDurations.push_back (0.1f * (float) pick (5)); break;
        case 10: n.muted = ! n.muted; break;
        case 11: n.editDetails().warpMarkers.push_back ({ 0.5f, 1.0f }); break;
        case 12: n.editDetails().originalPitchBendPoints.push_back ({ 1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f }); break;
        case 13: n.loopId = pick (3) - 1; n.sourceNoteId = pick (4); break;
        case 14: n.editDetails().utauVoiceColor = pick (2) == 0 ? juce::String() : juce::String ("soft"); break;
        default: n.editDetails().blobMuted.push_back (pick (2) == 0); break;
    }
}

// One random edit of the session: notes (in place, added, removed, moved,
// through the save's own write), links, loops, tracks and settings.
void editSession (WritingSession& s, int& nextId, std::mt19937& rng)
{
    const auto pick = [&rng] (std::size_t count) { return count == 0 ? std::size_t { 0 } : (std::size_t) (rng() % count); };
    auto& notes = s.noteList;
    auto& links = s.linkList;
    s.atSaveStart = nullptr;
    switch (rng() % 14)
    {
        case 0: case 1: case 2:
            if (! notes.empty())
                changeNote (notes[pick (notes.size())], rng);
            break;
        case 3: notes.insert (notes.begin() + (std::ptrdiff_t) pick (notes.size() + 1), richNote (nextId++, rng)); break;
        case 4:
            if (! notes.empty())
                notes.erase (notes.begin() + (std::ptrdiff_t) pick (notes.size()));
            break;
        case 5:
            if (notes.size() > 1)
                std::swap (notes[pick (notes.size())], notes[pick (notes.size())]);
            break;
        case 6:
        {
            // A stretch of notes leaves and comes back elsewhere.
            const auto from = pick (notes.size()), count = std::min (notes.size() - from, pick (300));
            std::vector<Sonvale::Note> moved (notes.begin() + (std::ptrdiff_t) from, notes.begin() + (std::ptrdiff_t) (from + count));
            notes.erase (notes.begin() + (std::ptrdiff_t) from, notes.begin() + (std::ptrdiff_t) (from + count));
            notes.insert (notes.begin() + (std::ptrdiff_t) pick (notes.size() + 1), moved.begin(), moved.end());
            break;
        }
        case 7:
        {
            const auto at = pick (notes.size());
            s.atSaveStart = [at] (std::vector<Sonvale::Note>& list) {
                if (at < list.size() && list[at].details().userPitchOverrides.empty())
                    list[at].editDetails().userPitchOverrides.push_back ({ 0.75f, 220.0f, false });
            };
            break;
        }
        case 8:
            if (! links.empty())
                links[pick (links.size())].masterHarmonic = 1 + (int) pick (7);
            break;
        case 9: links.insert (links.begin() + (std::ptrdiff_t) pick (links.size() + 1), makeLink (nextId++, 1, 2, 5, 4, -1)); break;
        case 10:
            if (! links.empty())
                links.erase (links.begin() + (std::ptrdiff_t) pick (links.size()));
            break;
        case 11:
        {
            Sonvale::NoteLoop loop;
            loop.id = nextId++;
            loop.endBeat = 4.0f;
            loop.sourceNoteIds = { 1, 2 };
            s.loopList.push_back (loop);
            break;
        }
        case 12: s.trackList.emplace_back (nextId++); break;
        default:
            s.frame.tuningPresetName = pick (2) == 0 ? juce::String() : juce::String ("7-limit selected JI");
            s.frame.videoCanvasFps = 24.0 + (double) pick (3);
            s.nextNote = nextId;
            break;
    }
}
} // namespace

TEST (DocumentTextCache, RandomEditsGiveTheBytesOfAFreshSerialize)
{
    WritingSession s;
    std::mt19937 rng (2026);
    int nextId = 1;
    // Past two runs of notes, so whole runs are taken and shifted.
    for (int i = 0; i < 700; ++i)
        s.noteList.push_back (richNote (nextId++, rng));
    for (int i = 0; i < 300; ++i)
        s.linkList.push_back (makeLink (nextId++, 1 + (int) (rng() % 700), 1 + (int) (rng() % 700)));
    s.noteList[5].id = s.noteList[6].id; // loaded data may repeat an id

    zibro::state::DocumentTextCache cache;
    for (int step = 0; step < 1000; ++step)
    {
        editSession (s, nextId, rng);
        juce::MemoryBlock reused, fresh;
        StateSerializer::serializeReusing (s, reused, StateSaveContext::Duplicate, false, cache, nullptr);
        // The save start wrote the same again: the fresh document sees what the cached one saw.
        StateSerializer::serialize (s, fresh, StateSaveContext::Duplicate, false);
        ASSERT_EQ (withoutSaveTime (reused), withoutSaveTime (fresh)) << "step " << step;
    }
    EXPECT_EQ (s.unlockedCalls, 0);
}

TEST (DocumentTextCache, WritesOnlyWhatChanged)
{
    FakeSession s;
    std::mt19937 rng (5);
    for (int i = 1; i <= 1000; ++i)
        s.noteList.push_back (richNote (i, rng));
    for (int i = 1; i <= 500; ++i)
        s.linkList.push_back (makeLink (i, i, i + 1));
    zibro::state::DocumentTextCache cache;
    juce::MemoryBlock block;
    const auto write = [&] { StateSerializer::serializeReusing (s, block, StateSaveContext::Duplicate, false, cache, nullptr); };
    write();
    EXPECT_EQ (cache.notesWritten(), 1000u);
    EXPECT_EQ (cache.linksWritten(), 500u);

    struct Case
    {
        const char* edit;
        std::function<void()> apply;
        std::size_t notes, links;
    };
    const Case cases[] = {
        { "nothing", [] {}, 0, 0 },
        { "one note in place", [&] { s.noteList[700].editDetails().lyrics = "mi"; }, 1, 0 },
        { "a note removed in front", [&] { s.noteList.erase (s.noteList.begin() + 3); }, 0, 0 },
        { "a note added in front", [&] { s.noteList.insert (s.noteList.begin() + 10, makeNote (5000, 60, 1.0f)); }, 1, 0 },
        { "a link changed", [&] { s.linkList[200].octaveTranspose = 2; }, 0, 1 },
        { "a link removed", [&] { s.linkList.erase (s.linkList.begin()); }, 0, 0 },
        { "two notes swapped", [&] { std::swap (s.noteList[1], s.noteList[900]); }, 0, 0 },
    };
    for (const auto& c : cases)
    {
        c.apply();
        write();
        EXPECT_EQ (cache.notesWritten(), c.notes) << c.edit;
        EXPECT_EQ (cache.linksWritten(), c.links) << c.edit;
    }
}

TEST (DocumentTextCache, EveryContextGivesTheTreeWritersBytes)
{
    FakeSession s;
    s.noteList = { makeNote (1, 60, 0.0f), makeNote (2, 64, 1.0f) };
    s.linkList = { makeLink (1, 2, 1) };
    s.frame.tuningPresetName = "5-limit JI (chromatic)";
    s.project = "p<&>";
    zibro::state::DocumentTextCache cache;
    for (const auto context : { StateSaveContext::Duplicate, StateSaveContext::Project, StateSaveContext::Preset,
                                StateSaveContext::Unspecified })
        for (const bool history : { false, true })
        {
            juce::MemoryBlock reused, fresh;
            StateSerializer::serializeReusing (s, reused, context, history, cache, nullptr);
            StateSerializer::serialize (s, fresh, context, history);
            EXPECT_EQ (withoutSaveTime (reused), withoutSaveTime (fresh)) << (int) context << " " << history;
        }
}

// Runs cut anew around an add or a delete are of any length: a run's text is
// known only as far as the block both copies hold reaches, so a note edited
// right after a shortened run is written afresh.
TEST (DocumentTextCache, NotesAfterAShortenedRunAreComparedAgain)
{
    std::mt19937 rng (9);
    std::vector<Sonvale::Note> notes;
    for (int i = 0; i < 1000; ++i)
        notes.push_back (richNote (i + 1, rng));
    UndoNoteRuns reference;
    reference.capture (notes, nullptr);
    notes.erase (notes.begin() + 10);
    UndoNoteRuns afterDelete;
    afterDelete.capture (notes, nullptr, reference, [] (std::size_t, std::size_t) { return false; },
                         Sonvale::NoteSplice { 10, 1, 0 });
    const auto edited = afterDelete.runSize (0);
    ASSERT_LT (edited, UndoNoteRuns::runLength); // the first run is shorter, the next starts off the grid

    const auto write = [&notes] (zibro::state::DocumentTextCache& c, const UndoNoteRuns* share) {
        juce::MemoryOutputStream out;
        c.writeNotes (notes, share, out);
        return out.toString();
    };
    zibro::state::DocumentTextCache cache;
    write (cache, &afterDelete);
    notes[edited].velocity = (notes[edited].velocity + 1) % 128;
    UndoNoteRuns afterEdit;
    afterEdit.capture (notes, nullptr, afterDelete,
                       [edited] (std::size_t begin, std::size_t end) { return begin <= edited && edited < end; });
    zibro::state::DocumentTextCache fresh;
    EXPECT_EQ (write (cache, &afterEdit), write (fresh, nullptr));
    EXPECT_EQ (cache.notesWritten(), 1u);
}

namespace
{
// What a writer is told of the notes since `reference`: exact where the
// test can say it (the stretch between the equal front and back when the
// count changed, the positions that differ when it did not), else nothing
// or "anywhere".
zibro::state::NotesSinceCopy knownSince (const UndoNoteRuns& reference, const std::vector<Sonvale::Note>& notes, int mode)
{
    if (mode == 0)
        return {};
    if (mode == 1)
        return { &reference, {}, false, {} };
    const auto common = std::min (reference.size(), notes.size());
    if (reference.size() == notes.size())
    {
        auto differs = std::make_shared<std::vector<bool>> (notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
            (*differs)[i] = ! sameUndoNote (reference[i], notes[i]);
        return { &reference,
                 [differs] (std::size_t begin, std::size_t end) {
                     return std::find (differs->begin() + (std::ptrdiff_t) begin, differs->begin() + (std::ptrdiff_t) end, true)
                            != differs->begin() + (std::ptrdiff_t) end;
                 },
                 true, {} };
    }
    std::size_t front = 0, back = 0;
    while (front < common && sameUndoNote (reference[front], notes[front]))
        ++front;
    while (back < common - front && sameUndoNote (reference[reference.size() - 1 - back], notes[notes.size() - 1 - back]))
        ++back;
    return { &reference, [] (std::size_t, std::size_t) { return false; }, true,
             Sonvale::NoteSplice { front, reference.size() - front - back, notes.size() - front - back } };
}

// What a writer is told of the links since `reference`: nothing, or how
// many links at the front and at the back are those of the reference
// (exactly, or fewer: a smaller count is still true).
zibro::state::LinksSinceCopy linksKnownSince (const UndoRecordRuns<Sonvale::HarmonicLink>& reference,
                                              const std::vector<Sonvale::HarmonicLink>& links, int mode, std::mt19937& rng)
{
    if (mode == 0)
        return {};
    const auto common = std::min (reference.size(), links.size());
    const auto same = [] (const Sonvale::HarmonicLink& a, const Sonvale::HarmonicLink& b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    std::size_t front = 0, back = 0;
    while (front < common && same (reference[front], links[front]))
        ++front;
    while (back < common - front && same (reference[reference.size() - 1 - back], links[links.size() - 1 - back]))
        ++back;
    if (mode == 1)
    {
        front = front == 0 ? 0 : (std::size_t) (rng() % front);
        back = back == 0 ? 0 : (std::size_t) (rng() % back);
    }
    return { &reference, front, back };
}

std::string joinedWithoutSaveTime (const zibro::state::DocumentPieces& d)
{
    return withoutSaveTime (d.joined());
}
} // namespace

// Documents written as pieces and told what is known of the notes since the
// copy an undo capture would have taken (as the processor's undo steps
// are): after every random edit the joined pieces are the bytes of a fresh
// serialize (told of the links too, exactly, less than is so, or nothing),
// no piece of an earlier document ever changes, the documents
// share their untouched pieces, and a write told of one changed note looks
// at no more than the runs around it.
TEST (DocumentTextCache, PiecesToldWhatChangedGiveTheFreshBytesAndNeverChange)
{
    WritingSession s;
    std::mt19937 rng (77);
    int nextId = 1;
    for (int i = 0; i < 1500; ++i)
        s.noteList.push_back (richNote (nextId++, rng));
    for (int i = 0; i < 900; ++i)
        s.linkList.push_back (makeLink (nextId++, 1 + (int) (rng() % 1500), 1 + (int) (rng() % 1500)));

    zibro::state::DocumentTextCache cache;
    UndoNoteRuns reference (s.noteList);
    UndoRecordRuns<Sonvale::HarmonicLink> linkReference (s.linkList);
    struct Kept
    {
        zibro::state::DocumentPieces document;
        std::string bytes;
    };
    std::deque<Kept> kept;
    int sharing = 0, narrow = 0;
    bool lastNarrow = false; // the last step was told of at most one changed note, in place
    for (int step = 0; step < 600; ++step)
    {
        editSession (s, nextId, rng);
        const int mode = rng() % 6 == 0 ? (int) (rng() % 2) : 2;
        const int linkMode = (int) (rng() % 3);
        std::size_t differing = 0;
        zibro::state::NotesSinceCopy told;
        zibro::state::DocumentPieces document;
        StateSerializer::serializeReusing (s, document, StateSaveContext::Duplicate, false, cache, [&] {
            told = knownSince (reference, s.noteList, mode);
            told.links = linksKnownSince (linkReference, s.linkList, linkMode, rng);
            if (reference.size() == s.noteList.size())
                for (std::size_t i = 0; i < s.noteList.size(); ++i)
                    differing += sameUndoNote (reference[i], s.noteList[i]) ? 0 : 1;
            return told;
        });
        juce::MemoryBlock fresh;
        StateSerializer::serialize (s, fresh, StateSaveContext::Duplicate, false);
        const auto bytes = joinedWithoutSaveTime (document);
        ASSERT_EQ (bytes, withoutSaveTime (fresh)) << "step " << step;
        // Told of one note, a write looks at its run and the one the last
        // step changed (the capture made its own block of it).
        const bool isNarrow = mode == 2 && reference.size() == s.noteList.size() && differing <= 1;
        if (isNarrow && lastNarrow)
        {
            EXPECT_LE (cache.notesLookedAt(), 2 * UndoNoteRuns::maxRunLength) << "step " << step;
            ++narrow;
        }
        lastNarrow = isNarrow;

        // The copy an undo capture takes of the notes, from the same knowledge.
        UndoNoteRuns next;
        if (told.copy != nullptr && told.hasSplice)
            next.capture (s.noteList, &reference, reference, told.changed, told.splice);
        else
            next.capture (s.noteList, &reference);
        reference = std::move (next);
        // And of the links, as the undo capture takes them.
        UndoRecordRuns<Sonvale::HarmonicLink> nextLinks;
        if (told.links.copy != nullptr)
            nextLinks.capture (s.linkList, &linkReference, told.links.sameFront, told.links.sameBack);
        else
            nextLinks.capture (s.linkList, &linkReference);
        linkReference = std::move (nextLinks);

        if (! kept.empty())
        {
            const auto& last = kept.back().document;
            std::set<const void*> before;
            for (std::size_t k = 0; k < last.pieceCount(); ++k)
                before.insert (last.pieceAt (k).get());
            for (std::size_t k = 0; k < document.pieceCount(); ++k)
                if (before.count (document.pieceAt (k).get()) > 0)
                {
                    ++sharing;
                    break;
                }
            ASSERT_EQ (joinedWithoutSaveTime (last), kept.back().bytes) << "step " << step;
        }
        kept.push_back ({ document, bytes });
        if (kept.size() > 30)
            kept.pop_front();
        if (step % 50 == 49)
        {
            for (const auto& k : kept)
                ASSERT_EQ (joinedWithoutSaveTime (k.document), k.bytes) << "step " << step;
        }
    }
    EXPECT_GT (sharing, 500);
    EXPECT_GT (narrow, 30);
    EXPECT_EQ (s.unlockedCalls, 0);
}

// The note and link pieces of one write cover the notes and links in order,
// and a write of an unchanged session holds every piece of the last one.
TEST (DocumentTextCache, AnUnchangedSessionSharesEveryPiece)
{
    FakeSession s;
    std::mt19937 rng (12);
    for (int i = 1; i <= 3000; ++i)
        s.noteList.push_back (richNote (i, rng));
    for (int i = 1; i <= 2000; ++i)
        s.linkList.push_back (makeLink (i, i, i + 1));
    zibro::state::DocumentTextCache cache;
    zibro::state::DocumentPieces first, second;
    StateSerializer::serializeReusing (s, first, StateSaveContext::Duplicate, false, cache, {});
    StateSerializer::serializeReusing (s, second, StateSaveContext::Duplicate, false, cache, {});
    ASSERT_EQ (first.pieceCount(), second.pieceCount());
    ASSERT_GT (first.pieceCount(), 10u);
    // Only the first piece (the root with its save time) and the last (the
    // other children) are made again.
    for (std::size_t k = 1; k + 1 < first.pieceCount(); ++k)
        EXPECT_EQ (first.pieceAt (k), second.pieceAt (k)) << k;
    EXPECT_EQ (cache.notesWritten(), 0u);
    EXPECT_EQ (cache.linksWritten(), 0u);
}
