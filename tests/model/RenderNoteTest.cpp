// Render records give every projected note back exactly: the record alone
// for a plain note, the kept whole note for one with anything more.

#include "model/RenderNote.h"
#include "model/TimelineInputs.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Sonvale;

TEST (RenderNoteList, EveryNoteComesBackExactly)
{
    const std::vector<std::pair<const char*, std::function<void (Note&)>>> changes {
        { "record fields only",
          [] (Note& n) {
              n.velocity = 3, n.pan = 1, n.expression = 90, n.centsOffset = -0.0f, n.isRoot = true, n.muted = true;
              n.rootPathGeneratedAnchor = true, n.rootPathSplitGroupId = 4, n.sourceNoteId = 12, n.fromClipId = 5;
              n.fromClipRepeatIndex = 2;
          } },
        { "bend", [] (Note& n) { n.pitchBendPoints.push_back ({}); } },
        { "sample", [] (Note& n) { n.samplePath = "/tmp/a.wav", n.sampleMode = 1; } },
        { "sample mode alone", [] (Note& n) { n.sampleMode = 2; } },
        { "lyrics", [] (Note& n) { n.lyrics = "la"; } },
        { "vibrato", [] (Note& n) { n.vibrato.depth = 30.0f; } },
        { "edo step", [] (Note& n) { n.edoStep = 3; } },
        { "swing base", [] (Note& n) { n.hasSwingBase = true; } },
        { "loop pass", [] (Note& n) { n.loopId = 2, n.loopIteration = 1; } },
        { "fade", [] (Note& n) { n.fadeOutBeats = 0.5f; } },
        { "scratch", [] (Note& n) { n.clipProjectionScratch = true; } },
        { "negative zero outside the record", [] (Note& n) { n.swingBaseStartBeat = -0.0f; } },
    };
    std::vector<Note> notes;
    for (size_t i = 0; i < changes.size(); ++i)
    {
        Note n;
        n.id = static_cast<int32_t> (i + 1);
        n.midiNote = 40 + static_cast<int32_t> (i);
        n.startBeat = 0.25f * static_cast<float> (i);
        n.lengthBeats = 0.5f;
        n.trackId = 7;
        changes[i].second (n);
        notes.push_back (n);
    }
    auto list = RenderNoteList (notes);
    const RenderNoteList moved (std::move (list)); // records keep pointing at their whole notes
    ASSERT_EQ (moved.size(), notes.size());
    EXPECT_EQ (moved.wholeNotes().size(), notes.size() - 1);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto& record = moved.records()[i];
        EXPECT_TRUE (sameNote (noteOf (record), notes[i])) << changes[i].first;
        EXPECT_TRUE (sameNote (notes[i], record)) << changes[i].first;
        EXPECT_EQ (record.whole == nullptr, i == 0) << changes[i].first;
        if (record.whole != nullptr)
            EXPECT_GE (record.whole, moved.wholeNotes().data());
    }
    EXPECT_TRUE (moved.records()[2].hasSample());
    EXPECT_EQ (moved.records()[3].sampleMode(), 2);
    EXPECT_TRUE (moved.records()[1].hasPitchBend());
    EXPECT_FALSE (moved.records()[0].hasPitchBend());

    auto changed = notes[0];
    changed.lyrics = "x";
    EXPECT_FALSE (sameNote (changed, moved.records()[0]));
}
