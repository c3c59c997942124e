// The out-of-line details of a note: copies share one block until one of
// them writes, a plain note holds none, and every detail field takes part in
// the note comparisons and the conversions.

#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Note.h"
#include "model/NoteDetails.h"
#include "model/TimelineInputs.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <type_traits>
#include <thread>
#include <vector>

namespace
{
using namespace Sonvale;

static_assert (sizeof (Note) < 200, "a plain note must stay under 200 bytes");
static_assert (sizeof (ClipNote) < 200, "a plain clip note must stay under 200 bytes");
static_assert (sizeof (SharedNoteDetails) == sizeof (void*), "the details handle is one pointer");

template <typename AnyNote>
void checkCopyOnWrite()
{
    AnyNote original;
    original.editDetails().lyrics = "la";
    original.editDetails().vibrato.depth = 40.0f;
    original.editDetails().blobMuted = { true, false };

    AnyNote copy = original;
    EXPECT_TRUE (copy.sharedDetails.sharesBlockWith (original.sharedDetails)) << "a copy shares the block";

    copy.editDetails().lyrics = "lo";
    copy.editDetails().blobMuted[0] = false;
    EXPECT_FALSE (copy.sharedDetails.sharesBlockWith (original.sharedDetails));
    EXPECT_EQ (original.details().lyrics, "la");
    EXPECT_EQ (original.details().blobMuted[0], true);
    EXPECT_EQ (original.details().vibrato.depth, 40.0f);
    EXPECT_EQ (copy.details().lyrics, "lo");
    EXPECT_EQ (copy.details().vibrato.depth, 40.0f) << "the rest of the details came along";

    // The other way round: the original writes, the copy keeps what it had.
    AnyNote second = original;
    original.editDetails().samplePath = "/a.wav";
    EXPECT_TRUE (second.details().samplePath.isEmpty());
    EXPECT_EQ (original.details().samplePath, "/a.wav");

    // A sole owner writes in place.
    const auto* before = &original.details();
    original.editDetails().phonemes = "l a";
    EXPECT_EQ (&original.details(), before);

    // A move leaves the source's details the defaults.
    AnyNote moved = std::move (copy);
    EXPECT_EQ (moved.details().lyrics, "lo");
    EXPECT_FALSE (copy.sharedDetails.hasBlock());
    EXPECT_TRUE (copy.details().lyrics.isEmpty());
}

TEST (NoteDetails, EditingACopiedNotesDetailLeavesTheOriginalUnchanged)
{
    checkCopyOnWrite<Note>();
    checkCopyOnWrite<ClipNote>();
}

TEST (NoteDetails, APlainNoteHoldsNoBlockAndReadsTheDefaults)
{
    Note plain;
    EXPECT_FALSE (plain.sharedDetails.hasBlock());
    EXPECT_EQ (&plain.details(), &NoteDetails::defaults());
    EXPECT_EQ (plain.details().samplePlaybackRate, 1.0f);
    EXPECT_EQ (plain.details().sampleReferencePitch, -1);
    EXPECT_FALSE (plain.hasSampleOverlay());
    const Note copy = plain;
    EXPECT_FALSE (copy.sharedDetails.hasBlock());

    // Details set back to their defaults: the same note as a plain one, and
    // a block of defaults can be let go.
    Note edited;
    edited.editDetails().lyrics = "la";
    edited.editDetails().lyrics = {};
    EXPECT_TRUE (edited.sharedDetails.hasBlock());
    EXPECT_TRUE (sameNote (edited, plain));
    edited.sharedDetails.dropIfDefault();
    EXPECT_FALSE (edited.sharedDetails.hasBlock());

    NoteDetails values;
    edited.sharedDetails.assign (values);
    EXPECT_FALSE (edited.sharedDetails.hasBlock()) << "defaults assigned hold no block";
    values.language = "ja";
    edited.sharedDetails.assign (values);
    EXPECT_EQ (edited.details().language, "ja");
}

// Every detail field of the list, set on a copy, makes the copy another
// note for the note comparisons and leaves the original as it was.
TEST (NoteDetails, EveryDetailFieldTakesPartInTheComparisons)
{
    Note base;
    base.editDetails().lyrics = "base";
    const Note original = base;
    ClipNote clipBase;
    clipBase.sharedDetails = base.sharedDetails;
    int fields = 0;
#define CHECK_DETAIL(type, name, ...)                                                                              \
    {                                                                                                              \
        ++fields;                                                                                                  \
        Note changed = base;                                                                                       \
        changeValue (changed.editDetails().name);                                                                  \
        EXPECT_FALSE (sameNote (changed, base)) << #name;                                                          \
        EXPECT_FALSE (sameNoteDetails (changed.details(), base.details())) << #name;                               \
        EXPECT_TRUE (sameNote (base, original)) << #name;                                                          \
        ClipNote changedClip = clipBase;                                                                           \
        changedClip.sharedDetails = changed.sharedDetails;                                                         \
        EXPECT_FALSE (sameClipNote (changedClip, clipBase)) << #name;                                              \
    }
    const auto changeValue = [] (auto& v) {
        using T = std::decay_t<decltype (v)>;
        if constexpr (std::is_same_v<T, NoteVibratoParams>)
            v.drift += 1.0f;
        else if constexpr (std::is_same_v<T, juce::String>)
            v += "x";
        else if constexpr (std::is_arithmetic_v<T>)
            v = static_cast<T> (v + 3);
        else
            v.resize (v.size() + 1);
    };
    SONVALE_NOTE_FIELDS (SONVALE_SKIP_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD, CHECK_DETAIL)
#undef CHECK_DETAIL
    EXPECT_GT (fields, 30);
    EXPECT_EQ (base.details().lyrics, "base");

    // Equal details in blocks of their own are the same note; -0 is not +0.
    Note a, b;
    a.editDetails().sampleOffsetSec = 0.5;
    b.editDetails().sampleOffsetSec = 0.5;
    EXPECT_FALSE (a.sharedDetails.sharesBlockWith (b.sharedDetails));
    EXPECT_TRUE (sameNote (a, b));
    b.editDetails().formantShiftCents = -0.0f;
    EXPECT_FALSE (sameNote (a, b));
}

// A timeline note made from a clip note shares the clip note's block, and
// a note with details is not one its render record alone gives back.
TEST (NoteDetails, ConversionsShareTheBlock)
{
    Clip clip;
    clip.id = 4;
    clip.startBeat = 1.0f;
    ClipNote clipNote;
    clipNote.id = 9;
    clipNote.editDetails().phonemes = "a";
    const auto timeline = makeTimelineNoteFromClipNote (clip, clipNote, 0);
    EXPECT_TRUE (timeline.sharedDetails.sharesBlockWith (clipNote.sharedDetails));
    EXPECT_FALSE (onlyRecordFields (timeline));
    EXPECT_FALSE (onlyRecordFields (clipNote));
    const auto back = makeClipNoteFromTimelineNote (timeline, timeline.startBeat, timeline.startBeat + timeline.lengthBeats,
                                                    clip.startBeat, clipNote.id);
    EXPECT_TRUE (back.sharedDetails.sharesBlockWith (clipNote.sharedDetails));

    Note plain;
    EXPECT_TRUE (onlyRecordFields (plain));
    plain.editDetails().vibrato.length = 0.0f; // a block of defaults
    EXPECT_TRUE (onlyRecordFields (plain));
}

// Copies made and dropped on several threads at once (render snapshots are
// read on the audio thread): the count stays right and the block lives
// while any copy does.
TEST (NoteDetails, CopiesOnManyThreadsKeepTheBlockAlive)
{
    Note original;
    original.editDetails().lyrics = "shared";
    std::atomic<bool> wrong { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] {
            for (int i = 0; i < 20000; ++i)
            {
                const Note copy = original;
                std::vector<Note> more (3, copy);
                if (more.back().details().lyrics != "shared")
                    wrong = true;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE (wrong.load());
    // The original is the sole owner again: it writes in place.
    const auto* block = &original.details();
    original.editDetails().lyrics = "mine";
    EXPECT_EQ (&original.details(), block);
}
} // namespace
