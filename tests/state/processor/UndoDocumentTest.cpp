// The standalone application's undo entries carry the session document:
// after random edits (notes added, deleted, moved and changed, links made
// and deleted, clips added and changed, tracks, settings), undos and redos
// every entry's block holds the bytes a fresh serializeState gave at that
// moment, and loading it gives the same notes and links.

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/UndoSteps.h"

#include "editing/NoteStore.h"
#include "editing/ScopedNoteLock.h"
#include "harmony/LinkStore.h"
#include "processor/ProcessorStateSession.h"
#include "processor/ProjectSession.h"
#include "state/DocumentTextCache.h"
#include "state/StateSerializer.h"
#include "support/HostParameters.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/HarmonicLink.h"
#include "state/DocumentPieces.h"
#include "state/StateSaveContext.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"
#include "synth/va/VAVoiceManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>


namespace
{
// Two documents written at different moments differ in their time stamp, so its characters are
// overwritten with T up to the closing quote. The length stays as it was, which keeps later
// offsets comparable. Without the key the bytes are returned unchanged.
std::string withoutSaveTime (const juce::MemoryBlock& block)
{
    std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
    const std::string key = "saveTimestamp=\"";
    if (const auto at = bytes.find (key); at != std::string::npos)
        for (auto i = at + key.size(); i < bytes.size() && bytes[i] != '"'; ++i)
            bytes[i] = 'T';
    return bytes;
}

// The reference the other documents are compared with. The context and flag given here match those
// the tests pass to serializeReusing; differing arguments could make the two texts differ for
// reasons unrelated to reuse.
std::string freshDocument (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getProjectSession().serializeState (block, StateSaveContext::Duplicate, false);
    return withoutSaveTime (block);
}

// A clip of a few notes on a track, or a clip changed: a note's field, a
// note added or removed, every note gone, a copy (the same notes) on
// another track, its name, a controller event or a cross link (written
// after the notes), the clip removed, a note moved to another place in the
// list, a note with a pitch bend (written with children) put in between,
// a few notes changed apart, its picture settings (written for video clips
// alone) or its kind between MIDI and video.
void editClip (ProcessorFacets& p, std::mt19937& rng)
{
    {
        // Held to the end of the inner block, so the lock is released before
        // markNoteLinkDataChanged is called at the bottom.
        const auto held = p.getNotesAndLinks().lockNotes();
        auto& tracks = p.getTrackSettings().getTracksForEdit();
        // Picks among the first three tracks at most, however many editTrack has added, so that
        // clips gather on a few tracks and the edits of existing clips come up often.
        auto& track = tracks[rng() % std::min<std::size_t> (tracks.size(), 3)];
        const auto newNote = [&p, &rng] (float start) {
            Sonvale::ClipNote cn;
            cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
            cn.midiNote = 48 + (int) (rng() % 24);
            cn.startBeat = start;
            cn.lengthBeats = 0.5f;
            return cn;
        };
        // A track with no clips has to get one, since the other branch takes rng() modulo the clip
        // count. Otherwise about one call in four adds a clip.
        if (track.clips.empty() || rng() % 4 == 0)
        {
            Sonvale::Clip c;
            // The id comes from the count, so ids can repeat after a removal: with 1, 2 and 3
            // present and 1 removed, the next new clip is 3 again.
            c.id = 1 + (int) track.clips.size();
            c.trackId = track.id;
            c.startBeat = 4.0f * (float) (rng() % 16);
            c.lengthBeats = 4.0f;
            for (int n = 0; n < 5; ++n)
                c.notes.edit().push_back (newNote (0.5f * (float) n));
            track.clips.push_back (std::move (c));
        }
        else
        {
            const auto at = rng() % track.clips.size();
            auto& c = track.clips[at];
            // Draws 0 to 13. Only 8 has no case of its own, so it is the one value that reaches
            // default, where a single field of a note is changed.
            switch (rng() % 14)
            {
                case 0:
                    c.notes.edit().push_back (newNote (0.25f * (float) (rng() % 16)));
                    break;
                case 1:
                    // The check also keeps rng() from being taken modulo zero, which is undefined.
                    if (! c.notes.empty())
                        c.notes.edit().erase (c.notes.edit().begin() + (std::ptrdiff_t) (rng() % c.notes.size()));
                    break;
                case 2: c.notes.edit().clear(); break;
                case 3:
                {
                    // Copied before the push because the other track may be this same one:
                    // push_back can then reallocate the list that c refers into. c is not used
                    // after that.
                    auto copy = c;
                    auto& other = tracks[rng() % std::min<std::size_t> (tracks.size(), 3)];
                    copy.trackId = other.id;
                    copy.id = 100 + (int) other.clips.size();
                    other.clips.push_back (std::move (copy));
                    break;
                }
                case 4: c.name = "clip <&\"> " + juce::String ((int) (rng() % 9)); break;
                case 5: c.ccAutomation.push_back ({ 1 + (int) (rng() % 7), 0.5f * (float) (rng() % 8), (int) (rng() % 128) }); break;
                case 6:
                    // A cross link joins the first two notes, so it needs at least two.
                    if (c.notes.size() > 1)
                        c.crossLinks.push_back ({ c.notes[0].id, c.notes[1].id, 3, 2, 0 });
                    break;
                case 7: track.clips.erase (track.clips.begin() + (std::ptrdiff_t) at); break;
                case 9:
                    if (c.notes.size() > 1)
                    {
                        auto& notes = c.notes.edit();
                        const auto from = rng() % notes.size();
                        // Taken by value, since the erase below would leave a reference pointing
                        // at a different note.
                        const auto moved = notes[from];
                        notes.erase (notes.begin() + (std::ptrdiff_t) from);
                        // The count is read after the erase, and one is added so that the end is a
                        // possible place: of five notes four are left, giving positions 0 to 4.
                        notes.insert (notes.begin() + (std::ptrdiff_t) (rng() % (notes.size() + 1)), moved);
                    }
                    break;
                case 10:
                {
                    auto bent = newNote (0.25f * (float) (rng() % 16));
                    bent.pitchBendPoints.push_back ({ 0.25f, 1.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f });
                    auto& notes = c.notes.edit();
                    // The position may be the very end of the list. On an empty list the modulus
                    // is 1, so the note goes in at 0.
                    notes.insert (notes.begin() + (std::ptrdiff_t) (rng() % (notes.size() + 1)), bent);
                    break;
                }
                case 11:
                    // The three picks are independent and may hit the same note twice, so between
                    // one and three notes are touched.
                    for (int k = 0; k < 3 && ! c.notes.empty(); ++k)
                        c.notes.edit()[rng() % c.notes.size()].velocity = 1 + (int) (rng() % 126);
                    break;
                case 12:
                    if (rng() % 2 == 0)
                        c.videoParams.opacity = 0.125f * (float) (rng() % 8);
                    else
                        c.generator.type = (int) (rng() % 3);
                    break;
                // Picture settings changed by case 12 while a clip is MIDI do not show in its text
                // until this case turns it to video, so the text must then follow settings altered
                // some steps earlier.
                case 13: c.kind = c.kind == Sonvale::Clip::kindVideo ? Sonvale::Clip::kindMidi : Sonvale::Clip::kindVideo; break;
                default:
                    if (! c.notes.empty())
                    {
                        // A plain field, a float of any size (both text forms) or text to escape.
                        auto& n = c.notes.edit()[rng() % c.notes.size()];
                        switch (rng() % 4)
                        {
                            case 0: n.velocity = 1 + (int) (rng() % 126); break;
                            // The base is 0 to 99.999 and the exponent -30 to 9, so values run
                            // from zero and tiny fractions to about 51199. For example, 50 with
                            // exponent -30 gives roughly 4.7e-8.
                            case 1: n.startBeat = std::ldexp ((float) (rng() % 100000) / 1000.0f, (int) (rng() % 40) - 30); break;
                            // The same idea for negative values: up to about 142.7 with exponents
                            // -25 to 4, so down to about -2283. Dividing by 7 mostly gives
                            // fractions with no short decimal form.
                            case 2: n.centsOffset = -std::ldexp ((float) (rng() % 1000) / 7.0f, (int) (rng() % 30) - 25); break;
                            // Mixes markup characters, line breaks, a tab and multi-byte UTF-8, so
                            // that text taken from the cache has to match the fresh text in
                            // escaping and encoding too.
                            default: n.editDetails().lyrics = juce::String::fromUTF8 ("la <&\"> \n\r\t\xc3\xa9\xe2\x9c\x93 ") + juce::String ((int) (rng() % 9)); break;
                        }
                    }
                    break;
            }
        }
    }
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
}

// A host parameter moved (told to the listeners or, as a host may, not),
// or a property of the parameter tree set.
void editParameter (ProcessorFacets& p, std::mt19937& rng)
{
    const int parameter = (int) (rng() % (unsigned) zibrotest::parameterCount (p));
    // One of 0, 0.25, 0.5, 0.75 and 1. With so few values a parameter is at times set to what it
    // already holds, and the document must be right then as well.
    const auto value = (float) (rng() % 5) / 4.0f;
    switch (rng() % 3)
    {
        case 0: zibrotest::setParameterAt (p, parameter, value, true); break;
        case 1: zibrotest::setParameterAt (p, parameter, value, false); break;
        default: zibrotest::setParameterTreeProperty (p, "undoTestMark", (int) (rng() % 3)); break;
    }
}

// A track's field changed (its name, volume or mute), or a track added.
void editTrack (ProcessorFacets& p, std::mt19937& rng)
{
    // The track is added before any lock is taken here, and the early return skips the field edit
    // and its change notice.
    if (rng() % 4 == 0)
    {
        p.getTrackSettings().addTrack (false);
        return;
    }
    {
        // The inner block ends the lock before the change is announced, as in the other edit
        // helpers.
        const auto held = p.getNotesAndLinks().lockNotes();
        auto& tracks = p.getTrackSettings().getTracksForEdit();
        auto& t = tracks[rng() % tracks.size()];
        switch (rng() % 3)
        {
            case 0: t.name = "track <&\"> " + juce::String ((int) (rng() % 9)); break;
            case 1: t.volume = 0.25f * (float) (rng() % 4); break;
            default: t.muted = ! t.muted; break;
        }
    }
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
}

// A track's engine settings: its virtual-analog engine made or its
// oscillators or glide changed (written with the track, with no record of
// their own), or its FM glide time (a track field).
void editEngine (ProcessorFacets& p, std::mt19937& rng)
{
    const auto& tracks = p.getTrackSettings().getTracks();
    // The same limit of three tracks as in editClip, so engine edits and clip edits meet on the
    // same tracks.
    const auto at = rng() % std::min<std::size_t> (tracks.size(), 3);
    if (rng() % 3 == 0)
    {
        {
            const auto held = p.getNotesAndLinks().lockNotes();
            p.getTrackSettings().getTracksForEdit()[at].dx7GlideTime = 0.05f * (float) (rng() % 8);
        }
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
        return;
    }
    // Unlike the glide branch above, this path never calls markNoteLinkDataChanged. The next
    // document has to show the new engine values without that notice.
    auto* va = p.getTrackInstruments().getOrCreateTrackVA (tracks[at].id);
    // In a helper a failed ASSERT returns from the helper alone; the calling test goes on, marked
    // as failed.
    ASSERT_NE (va, nullptr);
    if (rng() % 2 == 0)
    {
        // The parameters are copied out, changed and set back whole, so the fields not touched
        // here keep their values.
        auto osc = va->getOscParams();
        osc.unisonDetune = 0.125 * (double) (rng() % 8);
        osc.coarseTune2 = (int) (rng() % 24) - 12;
        va->setOscParams (osc);
    }
    else
        va->glideTime = 0.01f * (float) (rng() % 50);
}

// Changes one stored note. If the id is not found it returns before drawing a random number or
// announcing a change, which covers the id 0 that callers pass when there are no notes.
void editNote (ProcessorFacets& p, int id, std::mt19937& rng)
{
    {
        auto held = p.getNotesAndLinks().lockNotes();
        auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (id);
        if (n == nullptr)
            return;
        switch (rng() % 5)
        {
            // Added to the present start, not set, so this case moves the note each time it comes
            // up, while the lyrics, sample path and velocity cases may draw the value already
            // there.
            case 0: n->startBeat += 0.5f; break;
            case 1: n->editDetails().lyrics = "ha<&>" + juce::String ((int) (rng() % 9)); break;
            case 2: n->editDetails().samplePath = "/s/" + juce::String ((int) (rng() % 3)) + ".wav"; break;
            case 3: n->pitchBendPoints.push_back ({ 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f }); break;
            default: n->velocity = (int) (rng() % 128); break;
        }
    }
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
}
} // namespace

TEST (UndoDocument, StandaloneEntriesHoldTheFreshDocumentAfterRandomEdits)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    // A fixed seed gives the same numbers on each run, so the step number in a failure message
    // leads back to the same edits.
    std::mt19937 rng (23);
    std::vector<int> ids;
    for (int i = 0; i < 600; ++i)
        ids.push_back (zibrotest::addStoredNote (p, 40 + (int) (rng() % 40), 0.25f * (float) i).id);
    // Each note's master is drawn from the notes before it, so the links cannot form a loop.
    // Starting at 1 keeps the modulus above zero. Notes from 300 on stay unlinked.
    for (int i = 1; i < 300; ++i)
        zibrotest::addLink (p, ids[(size_t) i], ids[(size_t) (rng() % (unsigned) i)], 3, 2);

    const auto& history = p.getUndoSteps().getUndoHistories();
    int checked = 0, loaded = 0;
    for (int step = 0; step < 250; ++step)
    {
        // Draws 0 to 12: 0 and 1 undo, 2 and 3 redo, the rest save and then edit. With nothing to
        // undo, 0 and 1 fall through to redo, and with nothing to redo either, to a save followed
        // by the default edit.
        const auto kind = rng() % 13;
        if (kind < 2 && ! history.undoStack().empty())
        {
            // Taken before the call, because undo puts the state it leaves on the redo stack. The
            // top redo entry must therefore hold this document and not the one restored.
            const auto before = freshDocument (p);
            p.getUndoSteps().undo();
            ASSERT_FALSE (history.redoStack().empty());
            ASSERT_EQ (withoutSaveTime (history.redoStack().back().serializedState), before) << "undo, step " << step;
            ++checked;
            continue;
        }
        if (kind < 4 && ! history.redoStack().empty())
        {
            // The mirror of the undo above: redo puts the state it leaves on the undo stack, so
            // that is where the document is looked for.
            const auto before = freshDocument (p);
            p.getUndoSteps().redo();
            ASSERT_EQ (withoutSaveTime (history.undoStack().back().serializedState), before) << "redo, step " << step;
            ++checked;
            continue;
        }
        const auto before = freshDocument (p);
        // The save comes before the edit, so the entry holds the state the edit below starts from.
        // What that edit changes is checked at the next step, whichever way it goes.
        p.getUndoSteps().saveUndoState ("Edit");
        ASSERT_EQ (withoutSaveTime (history.undoStack().back().serializedState), before) << "save, step " << step;
        ++checked;
        // Now and then the new entry's document is loaded into another
        // processor: it holds the notes and links of this one.
        if (step % 20 == 19)
        {
            // deserializeState takes one pointer and a length, so the pieces are joined first. The
            // block is kept in a local to outlive the call.
            const auto block = history.undoStack().back().serializedState.joined();
            auto ownedOther = createProcessor (ProcessorFlavour::standaloneProgram());
            auto& other = *ownedOther;
            other.getProjectSession().deserializeState (block.getData(), (int) block.getSize(), StateSaveContext::Duplicate);
            const auto& mine = p.getNotesAndLinks().getNoteStore().notes();
            const auto& theirs = other.getNotesAndLinks().getNoteStore().notes();
            ASSERT_EQ (theirs.size(), mine.size()) << "load, step " << step;
            for (std::size_t i = 0; i < mine.size(); ++i)
                ASSERT_TRUE (sameUndoNote (theirs[i], mine[i])) << "load, step " << step << " note " << i;
            const auto& myLinks = p.getNotesAndLinks().getLinkStore().links();
            const auto& theirLinks = other.getNotesAndLinks().getLinkStore().links();
            // Has to be an ASSERT: the memcmp below reads as many links from both sides as this
            // processor has, and would run past the end of a shorter list.
            ASSERT_EQ (theirLinks.size(), myLinks.size()) << "load, step " << step;
            EXPECT_EQ (std::memcmp (theirLinks.toVector().data(), myLinks.toVector().data(), myLinks.size() * sizeof (Sonvale::HarmonicLink)), 0)
                << "load, step " << step;
            ++loaded;
        }
        const auto& notes = p.getNotesAndLinks().getNoteStore().notes();
        // The id is chosen after the save and from the live notes, so it names a note that exists
        // when the edit runs. With no notes it is 0, which also avoids a modulus of zero.
        const int id = notes.empty() ? 0 : notes[rng() % notes.size()].id;
        // The default takes 9 and 12, and also 0 to 3 when there was nothing to undo or redo, so
        // note edits are the most frequent kind.
        switch (kind)
        {
            case 4: p.getNotesAndLinks().deleteNoteById (id); break;
            case 5: ids.push_back (zibrotest::addStoredNote (p, 60, 0.5f * (float) step).id); break;
            case 6:
            {
                const auto& links = p.getNotesAndLinks().getLinkStore().links();
                if (! links.empty())
                    p.getNotesAndLinks().deleteLinkById (links[rng() % links.size()].id);
                break;
            }
            case 7: p.getTransport().setGridSwingAmount (0.1f * (float) (rng() % 5)); break;
            case 8: p.getTrackSettings().addTrack (false); break;
            case 10:
                // Both ends are drawn independently, so the pair may be one note twice or two
                // notes already linked.
                if (notes.size() > 1)
                    p.getNotesAndLinks().createLinkWithRatio (id, notes[rng() % notes.size()].id, 5, 4, false, true);
                break;
            case 11: editClip (p, rng); break;
            default: editNote (p, id, rng); break;
        }
    }
    // Undo, redo and save each add one, and a failed ASSERT ends the test, so a full run counts
    // 250.
    EXPECT_GT (checked, 200);
    EXPECT_GE (loaded, 4);
    // Only the newest entries keep their block.
    std::size_t withBlock = 0;
    // An entry that has given up its block reports size 0, so this counts the entries that still
    // carry a document.
    for (const auto& e : history.undoStack())
        withBlock += e.serializedState.getSize() > 0 ? 1 : 0;
    EXPECT_LE (withBlock, UndoHistory::maxSerializedEntries);
}

// Clip edits of every kind, track and engine edits and parameter moves
// between saves, undos and redos: each document taken through the text
// cache is the fresh one.
TEST (UndoDocument, StandaloneEntriesHoldTheFreshDocumentAfterRandomClipEdits)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    std::mt19937 rng (71);
    const auto& history = p.getUndoSteps().getUndoHistories();
    int checked = 0;
    for (int step = 0; step < 300; ++step)
    {
        // Draws 0 to 8: 0 undoes, 1 redoes, 6, 7 and 8 edit a track, a parameter and an engine,
        // and 2 to 5 edit a clip. A 0 or 1 that finds its stack empty saves and edits a clip.
        const auto kind = rng() % 9;
        // Serves all three branches, as each of them stores the state present before its call:
        // undo on the redo stack, redo and save on the undo stack.
        const auto before = freshDocument (p);
        if (kind == 0 && ! history.undoStack().empty())
        {
            p.getUndoSteps().undo();
            ASSERT_EQ (withoutSaveTime (history.redoStack().back().serializedState), before) << "undo, step " << step;
        }
        else if (kind == 1 && ! history.redoStack().empty())
        {
            p.getUndoSteps().redo();
            ASSERT_EQ (withoutSaveTime (history.undoStack().back().serializedState), before) << "redo, step " << step;
        }
        else
        {
            // Saved before the edit, so a cached text that an edit should have replaced shows up
            // at the following step. The edit of the last step is not compared.
            p.getUndoSteps().saveUndoState ("Edit");
            ASSERT_EQ (withoutSaveTime (history.undoStack().back().serializedState), before) << "save, step " << step;
            if (kind == 8)
                editEngine (p, rng);
            else if (kind == 7)
                editParameter (p, rng);
            else if (kind == 6)
                editTrack (p, rng);
            else
                editClip (p, rng);
        }
        ++checked;
    }
    EXPECT_EQ (checked, 300);
}

// One clip note changed among many clips: the document writes that clip and
// its notes and takes every other clip's text from the last document; a
// clip moved writes its element around the notes it had, a track changed
// its start tag. The parameter tree's text is the last one's until a
// parameter moves.
TEST (UndoDocument, OneEditWritesWhatItChanged)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    {
        const auto held = p.getNotesAndLinks().lockNotes();
        auto& tracks = p.getTrackSettings().getTracksForEdit();
        for (int c = 0; c < 20; ++c)
        {
            // Clips are dealt round the tracks in turn. Clip c gets 5 + c notes, from 5 to 24,
            // which makes 290 notes in all.
            auto& track = tracks[(std::size_t) c % tracks.size()];
            Sonvale::Clip clip;
            clip.id = c + 1;
            clip.trackId = track.id;
            clip.startBeat = 4.0f * (float) c;
            clip.lengthBeats = 4.0f;
            for (int n = 0; n < 5 + c; ++n)
            {
                Sonvale::ClipNote cn;
                cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
                cn.midiNote = 48 + n;
                cn.startBeat = 0.25f * (float) n;
                cn.lengthBeats = 0.25f;
                clip.notes.edit().push_back (cn);
            }
            track.clips.push_back (std::move (clip));
        }
    }
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
    // Cache and document live outside the lambda so that each write can draw on the one before.
    // The session is made anew per write, so it carries nothing over.
    zibro::state::DocumentTextCache cache;
    zibro::state::DocumentPieces document;
    const auto write = [&] {
        ProcessorStateSession session (p);
        StateSerializer::serializeReusing (session, document, StateSaveContext::Duplicate, false, cache,
                                           [] { return zibro::state::NotesSinceCopy {}; });
        return withoutSaveTime (document.joined());
    };
    std::size_t clipNotes = 0;
    for (const auto& t : p.getTrackSettings().getTracks())
        for (const auto& c : t.clips)
            clipNotes += c.notes.size();
    ASSERT_GT (clipNotes, 20u);
    // freshDocument is not handed this cache, so the counters below tell of write() alone. They
    // are read as figures of the latest write, not running totals.
    EXPECT_EQ (write(), freshDocument (p));
    EXPECT_EQ (cache.clipsWritten(), 20u);
    EXPECT_EQ (cache.clipNotesWritten(), clipNotes);
    EXPECT_EQ (cache.trackHeadsWritten(), p.getTrackSettings().getTracks().size());
    // Nothing has changed since the first write, so all clip, note and track texts must be reused
    // while the result still equals the fresh one.
    EXPECT_EQ (write(), freshDocument (p));
    EXPECT_EQ (cache.clipsWritten(), 0u);
    EXPECT_EQ (cache.clipNotesWritten(), 0u);
    EXPECT_EQ (cache.trackHeadsWritten(), 0u);
    EXPECT_TRUE (cache.parameterTreeReused());
    std::size_t edited = 0;
    {
        const auto held = p.getNotesAndLinks().lockNotes();
        // Stops at the first track whose last clip has notes, so exactly one clip is touched.
        for (auto& t : p.getTrackSettings().getTracksForEdit())
            if (! t.clips.empty() && ! t.clips.back().notes.empty())
            {
                auto& notes = t.clips.back().notes.edit();
                notes.front().startBeat += 0.25f;
                edited = notes.size();
                break;
            }
    }
    // With a single note in the clip, a count of one could not tell a rewritten note from a
    // rewritten list.
    ASSERT_GT (edited, 1u);
    // No markNoteLinkDataChanged is called after this edit or the clip and track edits below, so
    // the write has to find the change from the data itself.
    EXPECT_EQ (write(), freshDocument (p));
    EXPECT_EQ (cache.clipsWritten(), 1u);
    EXPECT_EQ (cache.clipNotesWritten(), 1u); // the one note moved
    {
        const auto held = p.getNotesAndLinks().lockNotes();
        p.getTrackSettings().getTracksForEdit().front().clips.front().startBeat += 1.0f;
    }
    EXPECT_EQ (write(), freshDocument (p));
    EXPECT_EQ (cache.clipsWritten(), 1u);
    EXPECT_EQ (cache.clipNotesWritten(), 0u);
    EXPECT_EQ (cache.trackHeadsWritten(), 0u);
    {
        const auto held = p.getNotesAndLinks().lockNotes();
        // Scaling changes the text only if the volume is not zero, and the count of one track head
        // below depends on that.
        p.getTrackSettings().getTracksForEdit().back().volume *= 0.5f;
    }
    EXPECT_EQ (write(), freshDocument (p));
    EXPECT_EQ (cache.clipsWritten(), 0u);
    EXPECT_EQ (cache.trackHeadsWritten(), 1u);
    ASSERT_TRUE (zibrotest::hasParameter (p, "masterVolume"));
    // Halving, too, needs a value above zero to make a difference. The ASSERT before it stops the
    // test if the parameter's name is not known.
    zibrotest::setNormalisedParameter (p, "masterVolume", zibrotest::normalisedParameter (p, "masterVolume") * 0.5f);
    EXPECT_EQ (write(), freshDocument (p));
    EXPECT_FALSE (cache.parameterTreeReused());
    // The write after the move renewed the stored parameter text, so with no further move this one
    // can reuse it.
    EXPECT_EQ (write(), freshDocument (p));
    EXPECT_TRUE (cache.parameterTreeReused());
}

// Edits of one clip's notes, each written through the cache of the last
// document: the notes that came in or changed are written, every other
// note (wherever it moved in the list) takes its text from the last one.
TEST (UndoDocument, ClipNoteEditsWriteTheNotesTheyChange)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    // Fetches the list anew at each call, so no reference is kept from one edit to the next. The
    // clip has to exist first, as front() on an empty list is undefined.
    const auto clipNotes = [&p]() -> Sonvale::ClipNotes& { return p.getTrackSettings().getTracksForEdit().front().clips.front().notes; };
    // Each call takes a fresh id. The note that newNote (3) puts in therefore differs from the one
    // already at the same key and start, 51 and 0.375, and counts as written.
    const auto newNote = [&p] (int k) {
        Sonvale::ClipNote cn;
        cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        cn.midiNote = 48 + k % 24;
        cn.startBeat = 0.125f * (float) k;
        cn.lengthBeats = 0.125f;
        return cn;
    };
    {
        const auto held = p.getNotesAndLinks().lockNotes();
        Sonvale::Clip clip;
        clip.id = 1;
        clip.trackId = p.getTrackSettings().getTracks().front().id;
        clip.lengthBeats = 8.0f;
        for (int k = 0; k < 40; ++k)
            clip.notes.edit().push_back (newNote (k));
        p.getTrackSettings().getTracksForEdit().front().clips.push_back (std::move (clip));
    }
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
    zibro::state::DocumentTextCache cache;
    zibro::state::DocumentPieces document;
    const auto write = [&] {
        ProcessorStateSession session (p);
        StateSerializer::serializeReusing (session, document, StateSaveContext::Duplicate, false, cache,
                                           [] { return zibro::state::NotesSinceCopy {}; });
        return withoutSaveTime (document.joined());
    };
    ASSERT_EQ (write(), freshDocument (p));
    ASSERT_EQ (cache.clipNotesWritten(), 40u);

    using Notes = std::vector<Sonvale::ClipNote>;
    // The cases build on each other. The list starts with 40 notes, two insertions make 42 and the
    // erasure leaves 41, which is the count expected when every note changes at the end.
    const struct
    {
        const char* edit;
        std::function<void (Notes&)> apply;
        // Notes whose text must be written anew. Erasing and reordering expect 0, because a note's
        // text does not depend on its place in the list.
        std::size_t written;
    } cases[] = {
        { "a field", [] (Notes& n) { n[17].velocity = 7; }, 1 },
        { "the first and the last note", [] (Notes& n) { n.front().startBeat += 0.5f; n.back().editDetails().lyrics = "la <&>"; }, 2 },
        { "a note put in between", [&] (Notes& n) { n.insert (n.begin() + 9, newNote (3)); }, 1 },
        { "a note with a pitch bend put in", [&] (Notes& n) {
              auto bent = newNote (5);
              bent.pitchBendPoints.push_back ({ 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f });
              n.insert (n.begin() + 30, bent);
          }, 1 },
        { "a note erased", [] (Notes& n) { n.erase (n.begin() + 21); }, 0 },
        { "a note moved to the end of the list", [] (Notes& n) { std::rotate (n.begin() + 4, n.begin() + 5, n.end()); }, 0 },
        { "two notes swapped", [] (Notes& n) { std::swap (n[2], n[33]); }, 0 },
        { "the list reversed", [] (Notes& n) { std::reverse (n.begin(), n.end()); }, 0 },
        { "the same notes again", [] (Notes&) {}, 0 },
        { "every note changed", [] (Notes& n) { for (auto& note : n) note.pan = 3; }, 41 },
    };
    for (const auto& c : cases)
    {
        {
            const auto held = p.getNotesAndLinks().lockNotes();
            // Edited as a plain list, then written back whole: a new revision of the same shape.
            auto notes = clipNotes().toVector();
            c.apply (notes);
            clipNotes().edit().assign (std::move (notes));
        }
        EXPECT_EQ (write(), freshDocument (p)) << c.edit;
        // The clip counts as written in all cases, even where no note does: assigning the list
        // back gives it a new revision, so its element is put together again around the reused
        // note texts.
        EXPECT_EQ (cache.clipsWritten(), 1u) << c.edit;
        EXPECT_EQ (cache.clipNotesWritten(), c.written) << c.edit;
    }
}

// Random saves (some restored from their document alone), undos and redos
// in the standalone program: every entry's document is, joined, the fresh
// document of the moment it was made, and stays so however many steps,
// trims and drops come after (the pieces it shares with other entries never
// change); entries one edit apart share their untouched pieces.
TEST (UndoDocument, StandaloneDocumentsStayAsMadeAcrossSteps)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    std::mt19937 rng (61);
    for (int i = 0; i < 1200; ++i)
        zibrotest::addStoredNote (p, 40 + (int) (rng() % 40), 0.25f * (float) i);
    // A reference to the live list, not a copy, so the ids drawn from it later in the loop follow
    // the additions, deletions, undos and redos.
    const auto& notes = p.getNotesAndLinks().getNoteStore().notes();
    for (int i = 1; i < 500; ++i)
        zibrotest::addLink (p, notes[(size_t) i].id, notes[(size_t) (rng() % (unsigned) i)].id, 3, 2);

    const auto& history = p.getUndoSteps().getUndoHistories();
    std::map<std::uint64_t, std::string> made; // by serial: the document the entry was given
    // Undo and redo are recorded by the entry they push, which holds the state before the call.
    // That document is not compared on the spot but by checkAll.
    const auto record = [&made] (const StateSnapshot& e, const std::string& bytes) { made[e.serial] = bytes; };
    const auto checkAll = [&] (int step) {
        for (const auto* stack : { &history.undoStack(), &history.redoStack() })
            for (const auto& e : *stack)
            {
                // Entries that have dropped their block have nothing to compare. For one with a
                // block but no record, the map would give an empty string and the comparison would
                // fail, so a missed entry cannot slip through.
                if (e.serializedState.getSize() > 0)
                {
                    ASSERT_EQ (withoutSaveTime (e.serializedState.joined()), made[e.serial]) << "step " << step;
                }
            }
    };
    int shared = 0, saves = 0;
    for (int step = 0; step < 300; ++step)
    {
        // Draws 0 to 11. An 11 saves from the document alone and then, like 8 to 10, takes the
        // default note edit.
        const auto kind = rng() % 12;
        const auto before = freshDocument (p);
        if (kind < 2 && ! history.undoStack().empty())
        {
            p.getUndoSteps().undo();
            record (history.redoStack().back(), before);
        }
        else if (kind < 4 && ! history.redoStack().empty())
        {
            p.getUndoSteps().redo();
            record (history.undoStack().back(), before);
        }
        else
        {
            if (kind == 11)
                p.getUndoSteps().saveUndoStateSerialized();
            else
                p.getUndoSteps().saveUndoState ("Edit");
            const auto& entry = history.undoStack().back();
            // Checked at once here, and again by checkAll as long as the entry keeps its block, so
            // that a later change to a shared piece would be seen.
            ASSERT_EQ (withoutSaveTime (entry.serializedState.joined()), before) << "save, step " << step;
            record (entry, before);
            if (history.undoStack().size() > 1)
            {
                const auto& older = history.undoStack()[history.undoStack().size() - 2].serializedState;
                // Pieces are compared by address, so equal text in two separate buffers does not
                // count as shared.
                std::set<const void*> pieces;
                for (std::size_t k = 0; k < older.pieceCount(); ++k)
                    pieces.insert (older.pieceAt (k).get());
                for (std::size_t k = 0; k < entry.serializedState.pieceCount(); ++k)
                    if (pieces.count (entry.serializedState.pieceAt (k).get()) > 0)
                    {
                        // Leaves at the first match, so this counts saves that share at least one
                        // piece with the entry below, not the pieces themselves.
                        ++shared;
                        break;
                    }
                ++saves;
            }
            const int id = notes.empty() ? 0 : notes[rng() % notes.size()].id;
            switch (kind)
            {
                case 4: p.getNotesAndLinks().deleteNoteById (id); break;
                case 5: zibrotest::addStoredNote (p, 60, 0.5f * (float) step); break;
                case 6:
                {
                    const auto& links = p.getNotesAndLinks().getLinkStore().links();
                    if (! links.empty())
                        p.getNotesAndLinks().deleteLinkById (links[rng() % links.size()].id);
                    break;
                }
                case 7: p.getTransport().setGridSwingAmount (0.1f * (float) (rng() % 5)); break;
                default: editNote (p, id, rng); break;
            }
        }
        // Once every ten steps, as the check joins and compares all documents held on both stacks.
        if (step % 10 == 9)
            checkAll (step);
    }
    checkAll (300);
    EXPECT_GT (saves, 100);
    // At least one save in ten may share nothing: with 150 saves the limit is 135, so 136 sharing
    // ones pass. An older neighbour without its block has no pieces to share.
    EXPECT_GT (shared, saves * 9 / 10);
}

// Writing the undo document reads the notes without taking them for
// writing: the store's change record after a save names only what the
// edits touched, so the next capture compares those runs alone.
TEST (UndoDocument, StandaloneSaveLeavesTheChangeRecordToTheEdits)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::standaloneProgram());
    auto& p = *owned;
    for (int i = 0; i < 1000; ++i)
        zibrotest::addStoredNote (p, 60, 0.25f * (float) i);
    p.getUndoSteps().saveUndoState ("Edit");
    // The first save comes after a thousand added notes, the second after no edit at all. If
    // writing the document took notes for writing, the record after it would name them.
    p.getUndoSteps().saveUndoState ("Edit");
    // Read straight after the save, before freshDocument runs below, so that nothing but the save
    // can have touched the record.
    const auto record = p.getNotesAndLinks().getNoteStore().changeRecord();
    EXPECT_FALSE (record.everyNote);
    EXPECT_TRUE (record.runs.empty());
    // A save with no change since the last still adds an entry, and it too must carry the full
    // document.
    ASSERT_EQ (p.getUndoSteps().getUndoHistories().undoStack().size(), 2u);
    EXPECT_EQ (withoutSaveTime (p.getUndoSteps().getUndoHistories().undoStack().back().serializedState.joined()), freshDocument (p));
}
