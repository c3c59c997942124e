/*
 * Pins the note records to one shared field list, first at compile time and then by running values
 * through the conversions. Shadow structs built from the list alone are compared with the real
 * ones by size, member offset and member type. At run time every listed field gets a value of its
 * own, numbered by its place in the list, and is sent from clip note to timeline note and back.
 * The setDistinct and equal overloads serve those tests, so a field of a new type needs one of
 * each before the list expands here.
 */
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Note.h"
#include "model/NoteFields.h"
#include "model/TimelineInputs.h"
#include "model/TimelineProjection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace
{
using namespace Sonvale;

// The records as the field list alone declares them (and the one details
// handle). A member declared by hand in Note, ClipNote or NoteDetails, beside
// the list, moves a listed field or grows the record, and these checks stop
// the build.
struct ListedNote
{
    using VibratoParams = Note::VibratoParams;
    using PitchOverride = PitchOverridePoint;
    using WarpMarker = Sonvale::WarpMarker;
    // The list takes one macro per group of fields: those in both records that a conversion places
    // itself, those in both that it carries unchanged, those in Note alone, and those in the
    // details block. Passing the skip macro leaves a group out, which is how each struct here
    // picks its members.
    SONVALE_NOTE_FIELDS (SONVALE_DECLARE_NOTE_FIELD, SONVALE_DECLARE_NOTE_FIELD, SONVALE_DECLARE_NOTE_FIELD,
                         SONVALE_SKIP_NOTE_FIELD)
    SharedNoteDetails sharedDetails;
};

struct ListedClipNote
{
    using VibratoParams = Note::VibratoParams;
    using PitchOverride = PitchOverridePoint;
    using WarpMarker = Sonvale::WarpMarker;
    SONVALE_NOTE_FIELDS (SONVALE_DECLARE_NOTE_FIELD, SONVALE_DECLARE_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD,
                         SONVALE_SKIP_NOTE_FIELD)
    SharedNoteDetails sharedDetails;
};

struct ListedDetails
{
    using VibratoParams = Note::VibratoParams;
    using PitchOverride = PitchOverridePoint;
    using WarpMarker = Sonvale::WarpMarker;
    SONVALE_NOTE_FIELDS (SONVALE_SKIP_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD,
                         SONVALE_DECLARE_NOTE_FIELD)
};

// Equal sizes alone do not prove equal layouts, since a small member can land in padding; the
// offset checks below catch one that shifts a listed field.
static_assert (sizeof (Note) == sizeof (ListedNote), "Note has a member the field list does not name");
static_assert (sizeof (ClipNote) == sizeof (ListedClipNote), "ClipNote has a member the field list does not name");
static_assert (sizeof (NoteDetails) == sizeof (ListedDetails), "NoteDetails has a member the field list does not name");
// A plain note (no details) stays small: 100k of them in a few MB.
static_assert (sizeof (Note) < 200 && sizeof (ClipNote) < 200, "a note grew past its budget: move a field out of line");

#define NOTE_FIELD_AT_LISTED_PLACE(type, name, ...)                                                                \
    static_assert (offsetof (Note, name) == offsetof (ListedNote, name), "Note::" #name " is not where the list puts it");
#define DETAIL_AT_LISTED_PLACE(type, name, ...)                                                                    \
    static_assert (offsetof (NoteDetails, name) == offsetof (ListedDetails, name),                                 \
                   "NoteDetails::" #name " is not where the list puts it");
// The type check matters to the tests below as well: with differing types, equal() could pick an
// overload through an implicit conversion and hide a change of value.
#define CLIP_NOTE_FIELD_AT_LISTED_PLACE(type, name, ...)                                                           \
    static_assert (offsetof (ClipNote, name) == offsetof (ListedClipNote, name),                                   \
                   "ClipNote::" #name " is not where the list puts it");                                          \
    static_assert (std::is_same_v<decltype (Note::name), decltype (ClipNote::name)>,                               \
                   #name " has another type in Note than in ClipNote");
SONVALE_NOTE_FIELDS (NOTE_FIELD_AT_LISTED_PLACE, NOTE_FIELD_AT_LISTED_PLACE, NOTE_FIELD_AT_LISTED_PLACE,
                     SONVALE_SKIP_NOTE_FIELD)
SONVALE_NOTE_FIELDS (CLIP_NOTE_FIELD_AT_LISTED_PLACE, CLIP_NOTE_FIELD_AT_LISTED_PLACE, SONVALE_SKIP_NOTE_FIELD,
                     SONVALE_SKIP_NOTE_FIELD)
SONVALE_NOTE_FIELDS (SONVALE_SKIP_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD, SONVALE_SKIP_NOTE_FIELD, DETAIL_AT_LISTED_PLACE)
#undef DETAIL_AT_LISTED_PLACE
#undef NOTE_FIELD_AT_LISTED_PLACE
#undef CLIP_NOTE_FIELD_AT_LISTED_PLACE

// A value of the field's type that no default has and no other field of
// that type gets: `k` is the field's place in the list. (A flag can only
// differ from its default false by being true.)
void setDistinct (int32_t& v, int k) { v = 1000 + k; }
// Quarters and halves added to a small whole number are exact in binary, so sums and differences
// of beats can be compared with ==. Place 3 gives 3.25 here and 3.5 as a double.
void setDistinct (float& v, int k) { v = 0.25f + static_cast<float> (k); }
void setDistinct (double& v, int k) { v = 0.5 + k; }
void setDistinct (bool& v, int) { v = true; }
void setDistinct (juce::String& v, int k) { v = "field " + juce::String (k); }
// Seven different eighths between k and k + 1, so neither two members nor two vibrato fields share
// a value: place 2 runs from 2.125 to 2.875.
void setDistinct (Note::VibratoParams& v, int k)
{
    const float f = static_cast<float> (k);
    v = { f + 0.125f, f + 0.25f, f + 0.375f, f + 0.5f, f + 0.625f, f + 0.75f, f + 0.875f };
}
// The first point sets all nine members, the second only its position, so defaulted members must
// survive too. k goes in uncast because braces reject a narrowing conversion for the whole-number
// member.
void setDistinct (CompactVector<PitchBendPoint>& v, int k)
{
    const float f = static_cast<float> (k);
    v = { { f, f + 0.1f, f + 0.2f, f + 0.3f, f + 0.4f, f + 0.5f, k, f + 0.6f, f + 0.7f }, { f + 1.0f } };
}
void setDistinct (CompactVector<float>& v, int k) { v = { k + 0.5f, k + 0.75f }; }
void setDistinct (CompactVector<bool>& v, int) { v = { true, false }; }
void setDistinct (CompactVector<PitchOverridePoint>& v, int k) { v = { { k + 0.5f, k + 440.0f, true }, { k + 0.75f } }; }
void setDistinct (CompactVector<WarpMarker>& v, int k) { v = { { k + 0.5f, k + 0.25f }, { k + 1.5f, k + 2.0f } }; }
// Two envelopes, the second empty, so an empty entry has to keep its place in the vector.
void setDistinct (CompactVector<BlobGainEnvelope>& v, int k) { v = { { { k + 0.5f, 0.25f }, { k + 1.0f, 0.5f } }, {} }; }

bool equal (int32_t a, int32_t b) { return a == b; }
// Exact on purpose: the conversions should hand values over, not recompute them.
bool equal (float a, float b) { return a == b; }
bool equal (double a, double b) { return a == b; }
bool equal (bool a, bool b) { return a == b; }
bool equal (const juce::String& a, const juce::String& b) { return a == b; }
bool equal (const BlobGainEnvelope& a, const BlobGainEnvelope& b) { return a == b; }
// Members are named by hand, so one added to the vibrato parameters must be added here and in
// setDistinct, or its loss goes unnoticed.
bool equal (const Note::VibratoParams& a, const Note::VibratoParams& b)
{
    return a.length == b.length && a.period == b.period && a.depth == b.depth && a.fadeIn == b.fadeIn
           && a.fadeOut == b.fadeOut && a.shift == b.shift && a.drift == b.drift;
}
bool equal (const PitchBendPoint& a, const PitchBendPoint& b)
{
    return a.pos == b.pos && a.semi == b.semi && a.tension == b.tension && a.sCurve == b.sCurve
           && a.vibDepth == b.vibDepth && a.vibRate == b.vibRate && a.vibWave == b.vibWave && a.vibFade == b.vibFade
           && a.vibFadeOut == b.vibFadeOut;
}
bool equal (const PitchOverridePoint& a, const PitchOverridePoint& b)
{
    return a.p == b.p && a.hz == b.hz && a.frozen == b.frozen;
}
bool equal (const WarpMarker& a, const WarpMarker& b) { return a.sampleTime == b.sampleTime && a.beatPos == b.beatPos; }
// The four-iterator std::equal also compares lengths, so an empty default differs from any filled
// vector. Overloads for float and bool elements must stand above this template, as
// argument-dependent lookup finds nothing for built-in types.
template <typename T>
bool equal (const CompactVector<T>& a, const CompactVector<T>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const T& x, const T& y) { return equal (x, y); });
}

// Every field the list gives `AnyNote` (timeline-only ones too when it has
// them) set to its distinct value.
template <typename AnyNote>
AnyNote noteWithEveryFieldSet()
{
    AnyNote n;
    // One count runs through the record fields and on into the details, starting at 1, so no two
    // fields of a numeric type get the same value.
    int k = 0;
#define SET_FIELD(type, name, ...) setDistinct (n.name, ++k);
#define SET_DETAIL(type, name, ...) setDistinct (n.editDetails().name, ++k);
    // The discarded branch is never instantiated, so a ClipNote is not asked for timeline-only
    // names. Skipping them also skips their numbers: details fields get lower values in a ClipNote
    // than in a Note, and the two results are not comparable directly.
    if constexpr (std::is_same_v<AnyNote, Note>)
    {
        SONVALE_NOTE_FIELDS (SET_FIELD, SET_FIELD, SET_FIELD, SET_DETAIL)
    }
    else
    {
        SONVALE_NOTE_FIELDS (SET_FIELD, SET_FIELD, SONVALE_SKIP_NOTE_FIELD, SET_DETAIL)
    }
#undef SET_FIELD
#undef SET_DETAIL
    return n;
}

// Guards the conversion test: a field still at its default could be dropped there without any
// check failing. A flag whose default is true would fail here, since setDistinct can only write
// true.
TEST (NoteFields, EveryListedFieldIsSetAwayFromItsDefault)
{
    const Note defaults;
    const auto set = noteWithEveryFieldSet<Note>();
#define DIFFERS(type, name, ...) EXPECT_FALSE (equal (set.name, defaults.name)) << #name;
#define DETAIL_DIFFERS(type, name, ...) EXPECT_FALSE (equal (set.details().name, defaults.details().name)) << #name;
    SONVALE_NOTE_FIELDS (DIFFERS, DIFFERS, DIFFERS, DETAIL_DIFFERS)
#undef DIFFERS
#undef DETAIL_DIFFERS
    const ClipNote clipDefaults;
    // Shows only that at least one field differs; the per-field check is the one above.
    EXPECT_FALSE (sameClipNote (noteWithEveryFieldSet<ClipNote>(), clipDefaults));
}

// Both ways between a clip note and its timeline note, every field set: the
// carried fields arrive unchanged, the others as the conversion places them,
// and the round trip gives the first note back field for field.
TEST (NoteFields, ConversionsCarryEveryFieldBothWays)
{
    Clip clip;
    clip.id = 7;
    clip.trackId = 3;
    clip.startBeat = 2.0f;

    auto clipNote = noteWithEveryFieldSet<ClipNote>();
    const auto timeline = makeTimelineNoteFromClipNote (clip, clipNote, 0);
#define CARRIED_TO_TIMELINE(type, name, ...) EXPECT_TRUE (equal (timeline.name, clipNote.name)) << #name;
#define DETAIL_TO_TIMELINE(type, name, ...) EXPECT_TRUE (equal (timeline.details().name, clipNote.details().name)) << #name;
    // Only the carried groups can be compared blindly. A field added to the first group needs its
    // own expectation below.
    SONVALE_NOTE_FIELDS (SONVALE_SKIP_NOTE_FIELD, CARRIED_TO_TIMELINE, SONVALE_SKIP_NOTE_FIELD, DETAIL_TO_TIMELINE)
#undef CARRIED_TO_TIMELINE
#undef DETAIL_TO_TIMELINE
    // Shared, not copied.
    EXPECT_TRUE (timeline.sharedDetails.sharesBlockWith (clipNote.sharedDetails));
    EXPECT_EQ (timeline.id, clipNote.id);
    // Clip notes count beats from the clip's start: with the clip at 2, a note at 2.25 lands on
    // 4.25.
    EXPECT_EQ (timeline.startBeat, clip.startBeat + clipNote.startBeat);
    EXPECT_EQ (timeline.lengthBeats, clipNote.lengthBeats);
    EXPECT_EQ (timeline.sourceNoteId, clipNote.sourceNoteId);
    EXPECT_EQ (timeline.trackId, clip.trackId);
    EXPECT_EQ (timeline.fromClipId, clip.id);
    EXPECT_EQ (timeline.fromClipRepeatIndex, 0);
    // The EDO step stays with the clip note.
    EXPECT_EQ (timeline.edoStep, edoStepUnset);
    EXPECT_EQ (timeline.edoMicroCents, 0.0f);

    // Start and end are passed as timeline beats, and the clip's start is taken off again to give
    // the clip note's own start.
    const auto clipBack = makeClipNoteFromTimelineNote (timeline, timeline.startBeat,
                                                        timeline.startBeat + timeline.lengthBeats, clip.startBeat,
                                                        clipNote.id);
    // The timeline note dropped the step, so the expected note must lose it too before the full
    // comparison.
    clipNote.edoStep = edoStepUnset;
    clipNote.edoMicroCents = 0.0f;
    EXPECT_TRUE (sameClipNote (clipBack, clipNote));

    auto note = noteWithEveryFieldSet<Note>();
    const auto asClipNote = makeClipNoteFromTimelineNote (note, note.startBeat, note.startBeat + note.lengthBeats,
                                                          clip.startBeat, note.id);
#define CARRIED_TO_CLIP(type, name, ...) EXPECT_TRUE (equal (asClipNote.name, note.name)) << #name;
#define DETAIL_TO_CLIP(type, name, ...) EXPECT_TRUE (equal (asClipNote.details().name, note.details().name)) << #name;
    SONVALE_NOTE_FIELDS (SONVALE_SKIP_NOTE_FIELD, CARRIED_TO_CLIP, SONVALE_SKIP_NOTE_FIELD, DETAIL_TO_CLIP)
#undef CARRIED_TO_CLIP
#undef DETAIL_TO_CLIP
    EXPECT_EQ (asClipNote.id, note.id);
    EXPECT_EQ (asClipNote.startBeat, note.startBeat - clip.startBeat);
    EXPECT_EQ (asClipNote.lengthBeats, note.lengthBeats);
    EXPECT_EQ (asClipNote.sourceNoteId, note.sourceNoteId);
    EXPECT_EQ (asClipNote.edoStep, edoStepUnset);

    // A clip note holds neither its clip nor its track, so the way back reads both from the clip.
    // The clip's start stays at 2, which restores the note's original start.
    clip.id = note.fromClipId;
    clip.trackId = note.trackId;
    const auto noteBack = makeTimelineNoteFromClipNote (clip, asClipNote, 0);
    // What a clip note does not hold comes back as a projection sets it.
    note.edoStep = edoStepUnset;
    note.edoMicroCents = 0.0f;
    note.hasSwingBase = false;
    note.swingBaseStartBeat = 0.0f;
    note.clipProjectionScratch = false;
    // Matches the repeat index 0 passed to the conversion above. A new timeline-only field needs a
    // line among these resets unless the conversion restores it from the clip.
    note.fromClipRepeatIndex = 0;
    EXPECT_TRUE (sameNote (noteBack, note));
}
} // namespace
