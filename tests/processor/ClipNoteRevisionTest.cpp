// Clip notes' revisions through the processor's clip edits: a revision seen
// once always stands for the same notes (the snapshot builder skips comparing
// notes whose revision it kept), so an edit that writes notes without a new
// revision fails here.

#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "EditingFixture.h"

#include "model/TimelineInputs.h"
#include "model/ClipNote.h"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace
{
// Runs a fixed series of clip edits on one project and, after each edit, its undo and its redo,
// compares the notes of every clip with those first seen under the same revision. The record grows
// through the whole test, so a revision that undo brings back must bring its old notes with it.
// The steps build on one another, later ones using clips and ids that earlier ones leave, so their
// order matters.
class ClipNoteRevisions : public editingtest::EditingFixture
{
protected:
    // Keyed by revision alone, not by clip: two clips, or one clip at two moments, may share a
    // revision only when their notes are equal.
    std::map<uint64_t, std::vector<Sonvale::ClipNote>> seen;

    // Checks every clip against what its revision held before, then notes it.
    void check (const std::string& what)
    {
        for (const auto& track : p.getTrackSettings().getTracks())
            for (const auto& c : track.clips)
            {
                // An entry already there is left untouched, so each later sight is compared with
                // the first notes held under that revision, not the latest.
                const auto [at, fresh] = seen.try_emplace (c.notes.revision(), c.notes.toVector());
                if (fresh)
                    continue;
                // Sizes are compared first, which keeps the index below inside both lists.
                bool same = at->second.size() == c.notes.size();
                for (size_t i = 0; same && i < c.notes.size(); ++i)
                    same = Sonvale::sameClipNote (at->second[i], c.notes[i]);
                EXPECT_TRUE (same) << what << ": clip " << c.id << " has other notes under revision "
                                   << c.notes.revision();
            }
    }

    // Gives -1 when no clip has the id or the index is past its last note. The steps call this as
    // they run, so they get the ids of that moment.
    int clipNoteAt (int clipId, size_t index)
    {
        for (const auto& track : p.getTrackSettings().getTracks())
            for (const auto& c : track.clips)
                if (c.id == clipId && index < c.notes.size())
                    return c.notes[index].id;
        return -1;
    }
};
} // namespace

TEST_F (ClipNoteRevisions, EveryClipEditGivesTheNotesItWritesANewRevision)
{
    const int track = p.getTrackSettings().getTracks()[0].id;
    clip (0, 1, 0.0f, 16.0f, 4, 4.0f, { 60, 64, 67 });
    clip (0, 2, 20.0f, 4.0f, 1, 0.0f, { 62, 65 });
    clip (0, 3, 30.0f, 4.0f, 1, 0.0f, { 57, 59 });
    note (72, 40.0f);
    note (74, 41.5f);
    check ("start");

    // Carries a clip id between steps: the merge sets it for the note delete, the wrap for the
    // dissolve.
    int made = -1;
    struct Step
    {
        std::string what;
        std::function<bool()> run;
    };
    const std::vector<Step> steps {
        { "write through the processor's clip note lookup",
          [&] {
              // Held until the step returns, so it covers the lookup, the write through the
              // pointer and the change mark.
              auto held = p.getNotesAndLinks().lockNotes();
              auto* n = p.getNotesAndLinks().findClipNoteById (clipNoteAt (2, 0));
              if (n == nullptr)
                  return false;
              // The new velocity has to differ from the old one: equal notes under the old
              // revision would pass the check and show nothing.
              n->velocity = n->velocity == 100 ? 90 : 100;
              p.getNotesAndLinks().markNoteLinkDataChanged (true);
              return true;
          } },
        { "pitch of a clip note for a link", [&] {
              p.getNotesAndLinks().materializeResolvedPitchForNotes ({ clipNoteAt (2, 1) }, 1);
              return true;
          } },
        { "duplicate", [&] { return p.getClipEditing().duplicateClip (track, 2, &made); } },
        { "split", [&] { return p.getClipEditing().splitMidiClipAtBeat (track, 3, 31.0f); } },
        { "trim", [&] { return p.getClipEditing().trimClipEdges (track, 2, 20.5f, 3.0f, nullptr, nullptr, false); } },
        { "loop count", [&] { return p.getClipEditing().setClipLoopCount (track, 1, 3); } },
        { "diverge a pass", [&] { return p.getClipEditing().divergeMidiClipLoopInstance (track, 1, 1, {}, &made); } },
        { "merge", [&] {
              // The clip at beat 30 was split at 31, so its pieces start at 30 and 31 and both are
              // taken; the clips laid at 0 and 20 stay out.
              std::vector<int> ids;
              for (const auto& c : p.getTrackSettings().getTracks()[0].clips)
                  if (c.startBeat >= 30.0f)
                      ids.push_back (c.id);
              return p.getClipEditing().consolidateMidiClips (track, ids, &made);
          } },
        { "delete a clip note", [&] {
              p.getNotesAndLinks().deleteNoteById (clipNoteAt (made, 0));
              return true;
          } },
        { "editable projection", [&] {
              std::vector<int> scratch;
              int out = -1;
              if (! p.getClipEditing().divergeMidiClipLoopInstanceToEditableProjection (track, 2, 0, &scratch, &out, nullptr))
                  return false;
              return p.getClipEditing().commitEditableProjectionToMidiClip (track, out, scratch);
          } },
        { "wrap free notes", [&] { return p.getClipEditing().wrapTrackMidiInClip (track, &made); } },
        { "cut into clips", [&] {
              // The two notes lie on either side of beat 51 and inside 49 to 54, the beats passed
              // to the cut.
              note (76, 50.0f);
              note (77, 52.0f);
              return p.getClipEditing().cutTrackMidiToClips (track, 51.0f, 49.0f, 54.0f);
          } },
        { "dissolve", [&] { return p.getClipEditing().dissolveTrackMidiClips (track, { made }); } },
    };
    for (const auto& step : steps)
    {
        EXPECT_TRUE (step.run()) << step.what;
        check (step.what);
        p.getUndoSteps().undo();
        check (step.what + ", undone");
        // Besides being checked itself, the redo puts the edit back for the next step to build on.
        p.getUndoSteps().redo();
        check (step.what + ", redone");
    }
}
