// The note element and the clip-note element: attribute order, write rules,
// absent values and the points where the two differ.

#include "FakeSession.h"

#include "state/NoteCodec.h"

#include "model/TimelineInputs.h"

#include <gtest/gtest.h>

using namespace StateSerializer::Detail;
using zibrotest::xml;

namespace
{
// Lists the names in the order the attributes stand in the element, so comparing the result with
// an expected list checks order as well as presence.
juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

// One entry per direct child, in document order and with repeats kept. An element with two
// BendPoint children would list that name twice, so the golden lists below also pin how many of
// each there are.
juce::StringArray childNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (const auto* c : e.getChildIterator())
        names.add (c->getTagName());
    return names;
}

// Every field away from the value that leaves its attribute out.
template <typename N>
N everythingSet()
{
    // One body fills both note types, so the two golden orders are compared on the same values.
    // Fields set only for a free note stand in the constexpr branch at the end.
    N n;
    n.id = 7;
    n.midiNote = 64;
    n.startBeat = 2.5f;
    n.lengthBeats = 1.25f;
    n.velocity = 90;
    n.pan = 10;
    n.expression = 100;
    n.centsOffset = -13.5f;
    n.edoStep = 5;
    n.edoMicroCents = 1.5f;
    n.muted = n.isRoot = n.rootPathGeneratedAnchor = true;
    // Set on both types although only the clip-note element carries it. That is what lets the
    // round-trip test see -1 come back for a free note and 3 for a clip note.
    n.rootPathSplitGroupId = 3;
    // Fields reached through editDetails() live in a block that a plain note does not have. Tests
    // write through editDetails() and read through details().
    n.editDetails().lyrics = "la";
    n.editDetails().phonemes = "l a";
    n.editDetails().language = "en";
    // The list form is fixed at six decimals, so these two are expected as "0.100000 0.250000".
    n.editDetails().phonemeDurations = { 0.1f, 0.25f };
    n.fadeInBeats = 0.5f;
    n.fadeOutBeats = 0.25f;
    n.editDetails().vibrato = { 30.0f, 180.0f, 20.0f, 10.0f, 15.0f, 5.0f, 2.0f };
    n.editDetails().portaLengthMs = 40.0f;
    n.editDetails().portaStartMs = 5.0f;
    n.editDetails().dsNoteGender = 0.2f;
    n.editDetails().dsNoteVelocity = 1.1f;
    n.editDetails().utauFlags = "g-5";
    n.editDetails().utauPreutterDeltaMs = 3.0f;
    n.editDetails().utauOverlapDeltaMs = -2.0f;
    n.editDetails().utauVoiceColor = "soft";
    n.editDetails().samplePath = "/samples/a.wav";
    // More digits than a float can hold. The round trip compares this value exactly, so a
    // conversion to float on the way out or in would show.
    n.editDetails().sampleOffsetSec = 0.123456789012345;
    n.editDetails().samplePlaybackRate = 0.5f;
    n.editDetails().sampleReferencePitch = 60;
    n.editDetails().sampleMode = 1;
    n.editDetails().sampleSyncBeats = 4.0f;
    n.sampleLoop = true;
    n.editDetails().sampleLoopLengthBeats = 2.0f;
    n.editDetails().sampleLoopCrossfadeBeats = 0.1f;
    n.bounced = n.vocalMode = true;
    n.editDetails().originalDetectedPitch = 62;
    n.editDetails().originalSliceDurationSec = 1.75;
    n.blobKind = 2;
    n.editDetails().correctionStrength = 0.5f;
    n.editDetails().pitchCenterStrength = 0.3f;
    n.editDetails().pitchDriftStrength = 0.2f;
    n.editDetails().pitchModulationDepth = 0.8f;
    n.editDetails().formantShiftCents = 12.0f;
    // One true and one false entry, so that the written form "1,0" shows both values and their
    // order.
    n.editDetails().blobMuted = { true, false };
    n.editDetails().blobTimescales = { 1.0f, 1.5f };
    n.loopId = 4;
    n.loopIteration = 2;
    n.loopVerticalOctave = -1;
    n.sourceNoteId = 3;
    // The middle envelope is empty on purpose. The third must still come back at index 2, which
    // fails if the position is taken from the count of envelopes written instead of from a stored
    // index.
    n.editDetails().blobGainEnvelopes = { { { 0.0f, 1.0f } }, {}, { { 0.5f, 0.25f } } };
    n.editDetails().warpMarkers.push_back ({ 0.5f, 1.0f });
    n.editDetails().userPitchOverrides.push_back ({ 0.25f, 440.0f, true });
    // The values follow the attribute order pos, semi, tension, sCurve, vibDepth, vibRate,
    // vibWave, vibFade, vibFadeOut. All but pos are non-zero, so the element carries its full set.
    n.pitchBendPoints.push_back ({ 0.0f, 1.0f, 0.5f, 0.25f, 0.2f, 5.0f, 1, 0.1f, 0.2f });
    // Depth 0.2 and rate 5 make a real vibrato, while tension, sCurve, wave and fades are zero.
    // The clip note keeps this vibrato on its reference curve and the free note drops it.
    n.editDetails().originalPitchBendPoints.push_back ({ 1.0f, -1.0f, 0.0f, 0.0f, 0.2f, 5.0f, 0, 0.0f, 0.0f });
    // The condition depends on N, so for a clip note this branch is discarded and its fields need
    // not exist in that type.
    if constexpr (std::is_same_v<N, Sonvale::Note>)
    {
        // The flag has no attribute of its own: the presence of swingBaseStartBeat stands for it,
        // and reading that attribute sets the flag again.
        n.hasSwingBase = true;
        n.swingBaseStartBeat = 2.4f;
        n.trackId = 2;
    }
    return n;
}

// These groups run in the same inner order in both elements. Only their surroundings differ, so
// each golden list is put together from them and a change inside a group is made in one place.
const juce::StringArray vibratoNames { "vibratoLength", "vibratoPeriod", "vibratoDepth", "vibratoFadeIn",
                                       "vibratoFadeOut", "vibratoShift", "vibratoDrift" };
const juce::StringArray sampleNames { "samplePath", "sampleOffsetSec", "samplePlaybackRate", "sampleReferencePitch",
                                      "sampleMode", "sampleSyncBeats", "sampleLoop", "sampleLoopLengthBeats",
                                      "sampleLoopCrossfadeBeats" };
const juce::StringArray tailNames { "bounced", "vocalMode", "originalDetectedPitch", "originalSliceDurationSec",
                                    "blobKind", "correctionStrength", "pitchCenterStrength", "pitchDriftStrength",
                                    "pitchModulationDepth", "formantShiftCents", "blobMuted", "blobTimescales",
                                    "loopId", "loopIteration", "loopVerticalOctave", "sourceNoteId" };
const juce::StringArray singingNames { "dsNoteGender", "dsNoteVelocity", "utauFlags", "utauPreutterDeltaMs",
                                       "utauOverlapDeltaMs", "utauVoiceColor" };

// Appends the parts in the order given and removes no duplicates, so an attribute name listed
// twice by mistake makes the comparison fail.
juce::StringArray concat (std::initializer_list<juce::StringArray> parts)
{
    juce::StringArray all;
    for (const auto& p : parts)
        all.addArray (p);
    return all;
}
} // namespace

// Pins the exact layout of both elements. Moving, adding or dropping an attribute in either writer
// fails here even when the reader would still accept the result.
TEST (NoteElementGolden, AttributeAndChildOrderOfBothElements)
{
    juce::XmlElement note ("Note");
    writeNoteXml (note, everythingSet<Sonvale::Note>());
    // Against the clip-note list, this one has swingBaseStartBeat after startBeat and trackId
    // after expression, lacks rootPathSplitGroupId, and places the two porta attributes before the
    // fades.
    const auto noteOrder = concat ({ { "id", "midiNote", "startBeat", "swingBaseStartBeat", "lengthBeats", "velocity", "pan",
                                       "expression", "trackId", "centsOffset", "edoStep", "edoMicroCents", "muted", "isRoot",
                                       "rootPathGeneratedAnchor", "lyrics", "phonemes", "language", "phonemeDurations",
                                       "portaLengthMs", "portaStartMs", "fadeInBeats", "fadeOutBeats" },
                                     vibratoNames, singingNames, sampleNames, tailNames });
    EXPECT_EQ (attributeNames (note), noteOrder);

    juce::XmlElement clip ("ClipNote");
    writeClipNoteXml (clip, everythingSet<Sonvale::ClipNote>());
    // Here the porta attributes follow the vibrato group, and rootPathSplitGroupId stands between
    // the root-path anchor flag and the lyrics.
    const auto clipOrder = concat ({ { "id", "midiNote", "startBeat", "lengthBeats", "velocity", "pan", "expression",
                                       "centsOffset", "edoStep", "edoMicroCents", "muted", "isRoot",
                                       "rootPathGeneratedAnchor", "rootPathSplitGroupId", "lyrics", "phonemes",
                                       "language", "phonemeDurations", "fadeInBeats", "fadeOutBeats" },
                                     vibratoNames, { "portaLengthMs", "portaStartMs" }, singingNames, sampleNames,
                                     tailNames });
    EXPECT_EQ (attributeNames (clip), clipOrder);

    // The three envelopes share one BlobGainEnvelopes group, and markers and overrides have groups
    // too. Bend points stand directly under the note without a group, so a second point would add
    // a second BendPoint here.
    const juce::StringArray children { "BlobGainEnvelopes", "WarpMarkers", "PitchOverrides", "BendPoint", "OrigBendPoint" };
    EXPECT_EQ (childNames (note), children);
    EXPECT_EQ (childNames (clip), children);

    // Value forms: integral decimals keep one decimal place, lists their fixed digits.
    EXPECT_EQ (note.getStringAttribute ("sampleSyncBeats"), "4.0");
    EXPECT_EQ (note.getStringAttribute ("phonemeDurations"), "0.100000 0.250000");
    // Timescales are joined by commas with four decimals, unlike the phoneme durations with spaces
    // and six. The readers split on the matching separator, so the two forms cannot be swapped.
    EXPECT_EQ (note.getStringAttribute ("blobTimescales"), "1.0000,1.5000");
    EXPECT_EQ (note.getStringAttribute ("blobMuted"), "1,0");
    EXPECT_EQ (note.getStringAttribute ("muted"), "1");
    const auto* bend = note.getChildByName ("BendPoint");
    EXPECT_EQ (attributeNames (*bend),
               juce::StringArray ({ "pos", "semi", "tension", "sCurve", "vibDepth", "vibRate", "vibWave", "vibFade", "vibFadeOut" }));
    // The free note writes neither vibDepth nor vibRate here, although the point holds 0.2 and 5.
    EXPECT_EQ (attributeNames (*note.getChildByName ("OrigBendPoint")), juce::StringArray ({ "pos", "semi" }));
    EXPECT_EQ (attributeNames (*clip.getChildByName ("OrigBendPoint")),
               juce::StringArray ({ "pos", "semi", "vibDepth", "vibRate" }));
}

// Writes, reads and writes again, then compares the two elements. A field that neither side
// handles would be missing from both and go unnoticed, so selected fields are also compared
// directly.
TEST (NoteElement, EverythingRoundTripsExactly)
{
    const auto original = everythingSet<Sonvale::Note>();
    juce::XmlElement first ("Note");
    writeNoteXml (first, original);
    Sonvale::Note back;
    readNoteXml (first, back);
    juce::XmlElement second ("Note");
    writeNoteXml (second, back);
    // The false means that attribute order is not ignored, so the second element must match the
    // first in order too.
    EXPECT_TRUE (first.isEquivalentTo (&second, false));
    EXPECT_EQ (back.details().sampleOffsetSec, original.details().sampleOffsetSec);
    EXPECT_EQ (back.swingBaseStartBeat, original.swingBaseStartBeat);
    EXPECT_TRUE (back.hasSwingBase);
    EXPECT_EQ (back.details().blobGainEnvelopes.size(), 3u);
    EXPECT_TRUE (back.details().blobGainEnvelopes[1].empty());
    // Stops the test before the indexing below when the list came back with another length.
    ASSERT_EQ (back.pitchBendPoints.size(), 1u);
    EXPECT_EQ (back.pitchBendPoints[0].vibWave, 1);
    EXPECT_FLOAT_EQ (back.pitchBendPoints[0].vibFadeOut, 0.2f);
    ASSERT_EQ (back.details().originalPitchBendPoints.size(), 1u);
    EXPECT_EQ (back.details().originalPitchBendPoints[0].vibDepth, 0.0f); // a free note's reference curve has no vibrato
    EXPECT_EQ (back.rootPathSplitGroupId, -1);                  // not part of the Note element

    const auto clipOriginal = everythingSet<Sonvale::ClipNote>();
    juce::XmlElement clipFirst ("ClipNote");
    writeClipNoteXml (clipFirst, clipOriginal);
    Sonvale::ClipNote clipBack;
    readClipNoteXml (clipFirst, clipBack);
    juce::XmlElement clipSecond ("ClipNote");
    writeClipNoteXml (clipSecond, clipBack);
    // The clip note goes through its own writer and reader, so a pass for the free note says
    // nothing about this pair.
    EXPECT_TRUE (clipFirst.isEquivalentTo (&clipSecond, false));
    EXPECT_EQ (clipBack.rootPathSplitGroupId, 3);
    EXPECT_FLOAT_EQ (clipBack.details().originalPitchBendPoints[0].vibDepth, 0.2f);
    EXPECT_FLOAT_EQ (clipBack.details().originalPitchBendPoints[0].vibRate, 5.0f);
}

// A plain note comes back without a details block (so a loaded project of
// plain notes holds none), also when an attribute stands at its default; a
// note with details comes back with the same details, and writes the same.
TEST (NoteElement, PlainNotesComeBackWithoutDetailsAndOthersWithTheirs)
{
    Sonvale::Note plain;
    plain.id = 3;
    plain.midiNote = 62;
    plain.lengthBeats = 0.5f;
    plain.velocity = 80;
    // Starts as a copy of the plain note. Editing the copy must leave the plain one without
    // details, or the loop below would see a block come back for it.
    Sonvale::Note detailed = plain;
    detailed.editDetails().lyrics = "la";
    detailed.editDetails().vibrato = { 30.0f, 180.0f, 20.0f, 10.0f, 15.0f, 5.0f, 2.0f };
    detailed.editDetails().samplePath = "/a.wav";
    detailed.editDetails().sampleOffsetSec = 0.25;
    detailed.editDetails().warpMarkers = { { 0.5f, 1.0f } };
    for (const auto* original : { &plain, &detailed })
    {
        juce::XmlElement first ("Note");
        writeNoteXml (first, *original);
        Sonvale::Note back;
        readNoteXml (first, back);
        // The pointer comparison tells which of the two is being checked: a block is expected for
        // the detailed note and none for the plain one.
        EXPECT_EQ (back.sharedDetails.hasBlock(), original == &detailed);
        EXPECT_TRUE (Sonvale::sameNote (back, *original));
        juce::XmlElement second ("Note");
        writeNoteXml (second, back);
        EXPECT_TRUE (first.isEquivalentTo (&second, false));
    }
    Sonvale::Note atDefaults;
    // Each attribute is present but holds the value that means nothing is set: empty lyrics,
    // vibrato length 0 and gender -999. The reader has to look at the value, since creating the
    // block for mere presence would give one to a plain note.
    readNoteXml (*xml ("<Note id=\"4\" lyrics=\"\" vibratoLength=\"0\" dsNoteGender=\"-999\"/>"), atDefaults);
    EXPECT_FALSE (atDefaults.sharedDetails.hasBlock());
    Sonvale::ClipNote clipPlain;
    // The same rule for the clip-note reader, with a correction strength of 1, which is also what
    // an absent attribute reads as.
    readClipNoteXml (*xml ("<ClipNote id=\"5\" correctionStrength=\"1\"/>"), clipPlain);
    EXPECT_FALSE (clipPlain.sharedDetails.hasBlock());
}

// Only the id is given, so the other fields show what each reader puts in for an absent attribute.
// The tables differ in midiNote, 0 against 60, and in velocity, 0 against 100. Merging them would
// change what existing elements without these attributes load as.
TEST (NoteElement, AbsentValueTablesDifferBetweenNoteAndClipNote)
{
    Sonvale::Note note;
    readNoteXml (*xml ("<Note id=\"9\"/>"), note);
    Sonvale::ClipNote clip;
    readClipNoteXml (*xml ("<ClipNote id=\"9\"/>"), clip);

    // Integers and floats are all held as double so that one loop can compare them. The expected
    // numbers are exact in float, so plain equality is enough.
    struct Row { const char* what; double fromNote, fromClip, expectNote, expectClip; };
    const Row rows[] = {
        { "id", (double) note.id, (double) clip.id, 9, 9 },
        { "midiNote", (double) note.midiNote, (double) clip.midiNote, 0, 60 },
        { "velocity", (double) note.velocity, (double) clip.velocity, 0, 100 },
        { "lengthBeats", note.lengthBeats, clip.lengthBeats, 0, 0 },
        { "startBeat", note.startBeat, clip.startBeat, 0, 0 },
        { "pan", (double) note.pan, (double) clip.pan, 64, 64 },
        { "expression", (double) note.expression, (double) clip.expression, 127, 127 },
        { "portaLengthMs", note.details().portaLengthMs, clip.details().portaLengthMs, -1, -1 },
        { "portaStartMs", note.details().portaStartMs, clip.details().portaStartMs, -1, -1 },
        { "edoStep", (double) note.edoStep, (double) clip.edoStep, Sonvale::edoStepUnset, Sonvale::edoStepUnset },
        { "dsNoteGender", note.details().dsNoteGender, clip.details().dsNoteGender, -999, -999 },
        { "samplePlaybackRate", note.details().samplePlaybackRate, clip.details().samplePlaybackRate, 1, 1 },
        { "sampleReferencePitch", (double) note.details().sampleReferencePitch, (double) clip.details().sampleReferencePitch, -1, -1 },
        { "originalDetectedPitch", (double) note.details().originalDetectedPitch, (double) clip.details().originalDetectedPitch, -1, -1 },
        { "correctionStrength", note.details().correctionStrength, clip.details().correctionStrength, 1, 1 },
        { "pitchModulationDepth", note.details().pitchModulationDepth, clip.details().pitchModulationDepth, 1, 1 },
        { "loopId", (double) note.loopId, (double) clip.loopId, -1, -1 },
        { "sourceNoteId", (double) note.sourceNoteId, (double) clip.sourceNoteId, -1, -1 },
        { "rootPathSplitGroupId", (double) note.rootPathSplitGroupId, (double) clip.rootPathSplitGroupId, -1, -1 },
        { "vibrato.period", note.details().vibrato.period, clip.details().vibrato.period, 175, 175 },
    };
    for (const auto& r : rows)
    {
        // The field name is added to the message because a failure inside the loop would otherwise
        // not say which row it came from.
        EXPECT_EQ (r.fromNote, r.expectNote) << r.what;
        EXPECT_EQ (r.fromClip, r.expectClip) << r.what;
    }
    // Without swingBaseStartBeat there is no swing base, which is kept apart from a base at beat
    // 0.
    EXPECT_FALSE (note.hasSwingBase);
}

TEST (NoteElement, NeutralValuesAreLeftOutAndComeBackUnchanged)
{
    Sonvale::Note n;
    // The second entry is 0.00005 away from 1, close enough to count as neutral. As all entries
    // are neutral, the whole attribute is left out.
    n.editDetails().blobTimescales = { 1.0f, 1.00005f };
    juce::XmlElement e ("Note");
    writeNoteXml (e, n);
    // Starting from a default note, each of these is at its neutral value, except the timescales,
    // which are merely close to it.
    for (const char* left : { "pan", "expression", "blobTimescales", "swingBaseStartBeat", "edoStep", "edoMicroCents",
                              "vibratoLength", "portaLengthMs", "dsNoteGender", "loopId", "loopIteration", "samplePath" })
        EXPECT_FALSE (e.hasAttribute (left)) << left;
    Sonvale::Note back;
    readNoteXml (e, back);
    EXPECT_EQ (back.pan, 64);
    EXPECT_EQ (back.expression, 127);
    // The two neutral entries come back as no entries at all, so an empty list has to mean the
    // same as a list of ones.
    EXPECT_TRUE (back.details().blobTimescales.empty());
    // Empty lists write no group element, not even an empty one.
    EXPECT_EQ (e.getNumChildElements(), 0);
}

TEST (NoteElement, WriteRulesThatDifferForClipNotes)
{
    // Sample details without a sample path: only a clip note writes them.
    Sonvale::Note note;
    note.editDetails().samplePlaybackRate = 0.5f;
    Sonvale::ClipNote clip;
    clip.editDetails().samplePlaybackRate = 0.5f;
    // A singing value a hair away from unset: only a free note writes it.
    note.editDetails().dsNoteGender = clip.editDetails().dsNoteGender = -999.00005f;
    // Both notes hold the same values, so a difference between the two elements comes from the
    // writers alone.
    juce::XmlElement ne ("Note"), ce ("ClipNote");
    writeNoteXml (ne, note);
    writeClipNoteXml (ce, clip);
    EXPECT_FALSE (ne.hasAttribute ("samplePlaybackRate"));
    EXPECT_TRUE (ce.hasAttribute ("samplePlaybackRate"));
    // The nearest float to -999.00005 is one step away from -999. The free note writes anything
    // not equal to the unset value, while the clip note allows a small tolerance and treats this
    // as unset.
    EXPECT_TRUE (ne.hasAttribute ("dsNoteGender"));
    EXPECT_FALSE (ce.hasAttribute ("dsNoteGender"));
    Sonvale::ClipNote back;
    readClipNoteXml (ce, back);
    // The rate survives in the clip note although no sample path goes with it.
    EXPECT_EQ (back.details().samplePlaybackRate, 0.5f);
    // The small difference is gone after the round trip: the absent attribute reads as the exact
    // unset value.
    EXPECT_EQ (back.details().dsNoteGender, Sonvale::singingValueUnset);
}

TEST (NoteElement, ReadingEdgeCases)
{
    {
        Sonvale::Note n;
        // vibratoLength decides whether the other vibrato attributes are looked at, so the 300
        // given here has no effect.
        readNoteXml (*xml ("<Note vibratoPeriod=\"300\"/>"), n);
        EXPECT_EQ (n.details().vibrato.period, 175.0f); // ignored without vibratoLength
        Sonvale::Note m;
        // With a length present, each missing vibrato attribute takes its own default: period 175,
        // then 25 for depth and for both fades.
        readNoteXml (*xml ("<Note vibratoLength=\"20\"/>"), m);
        EXPECT_EQ (m.details().vibrato.length, 20.0f);
        EXPECT_EQ (m.details().vibrato.period, 175.0f);
        EXPECT_EQ (m.details().vibrato.depth, 25.0f);
        EXPECT_EQ (m.details().vibrato.fadeIn, 25.0f);
        EXPECT_EQ (m.details().vibrato.fadeOut, 25.0f);
    }
    {
        Sonvale::Note n;
        // Two separators in a row enclose an empty piece, which counts as an entry. "0.1  0.3"
        // gives 0.1, 0 and 0.3, and "1,,0,2" gives four flags, where the empty piece is false and
        // any number other than 0 is true.
        readNoteXml (*xml ("<Note sampleOffsetSec=\"1.5\" phonemeDurations=\"0.1  0.3\" blobMuted=\"1,,0,2\"/>"), n);
        // Reading does not ask for a sample path, although the free-note writer leaves sample
        // details out without one.
        EXPECT_EQ (n.details().sampleOffsetSec, 1.5);
        ASSERT_EQ (n.details().phonemeDurations.size(), 3u);
        EXPECT_EQ (n.details().phonemeDurations[1], 0.0f);
        EXPECT_EQ (n.details().blobMuted, (std::vector<bool> { true, false, false, true }));
    }
    {
        // A bend vibrato needs both depth and rate above 0.01.
        Sonvale::Note n;
        // Depth 0.5 is well above the limit but rate 0.01 is not above it, so the vibrato is
        // dropped as a whole. Tension and sCurve are zero, which leaves only pos and semi, the two
        // attributes counted below.
        n.pitchBendPoints.push_back ({ 0.5f, 1.0f, 0.0f, 0.0f, 0.5f, 0.01f, 1, 0.5f, 0.5f });
        juce::XmlElement e ("Note");
        writeNoteXml (e, n);
        const auto* bend = e.getChildByName ("BendPoint");
        EXPECT_EQ (bend->getNumAttributes(), 2);
        Sonvale::Note back;
        readNoteXml (e, back);
        // The depth of 0.5 is lost in the round trip because it was never written.
        EXPECT_EQ (back.pitchBendPoints[0].vibDepth, 0.0f);
    }
    {
        Sonvale::Note n;
        // The free note ignores vibrato on the reference curve when reading as well, so an element
        // that carries it still loads with depth 0.
        readNoteXml (*xml ("<Note><OrigBendPoint pos=\"0.5\" vibDepth=\"3\" vibRate=\"4\"/></Note>"), n);
        EXPECT_EQ (n.details().originalPitchBendPoints.at (0).vibDepth, 0.0f);
        Sonvale::ClipNote c;
        readClipNoteXml (*xml ("<ClipNote><OrigBendPoint pos=\"0.5\" vibDepth=\"3\" vibRate=\"4\"/></ClipNote>"), c);
        // The same element content read as a clip note keeps the depth. The call to at() throws
        // when the point is missing, so the test fails instead of reading past the end.
        EXPECT_EQ (c.details().originalPitchBendPoints.at (0).vibDepth, 3.0f);
    }
}

TEST (NoteElement, InnerTagMatchingAndInvalidBlobIndices)
{
    // One document for both readers, with a root named X because neither checks the name of the
    // element it is given. Group names match in any case. The indices -1 and 99999999999 must add
    // nothing, and the second envelope group with idx 4 would make the list five long if it were
    // read.
    const char* doc = "<X><blobgainenvelopes><blob idx=\"1\"><pt t=\"0.5\"/></blob><Blob idx=\"-1\"><Pt t=\"1\"/></Blob>"
                      "<Blob idx=\"99999999999\"><Pt/></Blob><Blob idx=\"1\"><Pt t=\"0.75\" g=\"0.5\"/></Blob>"
                      "</blobgainenvelopes><BLOBGAINENVELOPES><Blob idx=\"4\"><Pt/></Blob></BLOBGAINENVELOPES>"
                      "<warpmarkers><marker sampleTime=\"2\"/></warpmarkers>"
                      "<pitchoverrides><o p=\"0.5\" hz=\"220\" f=\"1\"/></pitchoverrides>"
                      "<PitchOverrides><O p=\"0.75\"/></PitchOverrides><bendpoint pos=\"1\"/></X>";
    Sonvale::Note note;
    readNoteXml (*xml (doc), note);
    // Exact "Blob", "Pt" and "Marker" for a free note; only the first envelope group counts.
    ASSERT_EQ (note.details().blobGainEnvelopes.size(), 2u);
    // Only the exact "Blob" with idx 1 counts here, and it holds one point. Index 0 was never
    // named and exists as an empty envelope so that index 1 keeps its place.
    ASSERT_EQ (note.details().blobGainEnvelopes[1].size(), 1u);
    EXPECT_EQ (note.details().blobGainEnvelopes[1][0], std::make_pair (0.75f, 0.5f));
    // The group is found but its lower-case "marker" is not accepted, so the list stays empty.
    EXPECT_TRUE (note.details().warpMarkers.empty());
    EXPECT_EQ (note.details().userPitchOverrides.size(), 2u); // every PitchOverrides group counts
    // The first override comes from the lower-case "o" in the first group, so these inner tags
    // ignore case for a free note too, and document order is kept.
    EXPECT_TRUE (note.details().userPitchOverrides[0].frozen);
    EXPECT_EQ (note.pitchBendPoints.size(), 1u);

    Sonvale::ClipNote clip;
    readClipNoteXml (*xml (doc), clip);
    ASSERT_EQ (clip.details().blobGainEnvelopes.size(), 2u);
    ASSERT_EQ (clip.details().blobGainEnvelopes[1].size(), 2u); // "blob" and "pt" match ignoring case; both idx 1 append
    // This point is from the lower-case "blob", which comes first in the document. It has no g
    // attribute, so its gain reads as 1.
    EXPECT_EQ (clip.details().blobGainEnvelopes[1][0], std::make_pair (0.5f, 1.0f));
    // The marker that the free note passed over is read here.
    ASSERT_EQ (clip.details().warpMarkers.size(), 1u);
    EXPECT_EQ (clip.details().warpMarkers[0].sampleTime, 2.0f);
}

// Whole numbers and decimals treat excess differently: whole numbers stop at the end of their
// range, while decimals that do not fit read as the absent value.
TEST (NoteElement, HostileNumbersSaturate)
{
    Sonvale::Note n;
    readNoteXml (*xml ("<Note id=\"99999999999999999999\" midiNote=\"-99999999999\" startBeat=\"1e300\" "
                       "lengthBeats=\"-1e300\" centsOffset=\"nan\" fadeInBeats=\"inf\" velocity=\"  12abc\" pan=\"abc\"/>"), n);
    // Twenty digits do not fit 32 bits, so the id becomes the largest value instead of wrapping
    // round to an unrelated one.
    EXPECT_EQ (n.id, std::numeric_limits<int32_t>::max());
    EXPECT_EQ (n.midiNote, std::numeric_limits<int32_t>::min());
    EXPECT_EQ (n.startBeat, 0.0f); // beyond float: read as absent
    EXPECT_EQ (n.lengthBeats, 0.0f);
    EXPECT_EQ (n.centsOffset, 0.0f);
    EXPECT_EQ (n.fadeInBeats, 0.0f);
    // Leading spaces are skipped and reading stops at the first character that is not a digit.
    EXPECT_EQ (n.velocity, 12);
    // The attribute is there but has no digits, so it reads as 0. The 64 applies only when the
    // attribute is absent.
    EXPECT_EQ (n.pan, 0);
}

// Each piece stands first in a list with a good number after it. A bad piece must neither drop
// out, which would shift the later entries, nor spoil its neighbour.
TEST (NoteElement, HostileListNumbersReadAsZeroOrTheirValue)
{
    // The expected values are 0 or 0.125, both exact in binary, so the results can be compared
    // without a tolerance.
    struct Case
    {
        const char* piece;
        float expected;
    } cases[] = {
        { "1e99999999999", 0.0f }, // exponent beyond int: undefined in JUCE's reader
        { "-1e99999999999", 0.0f },
        { "1e-99999999999", 0.0f },
        { "abc", 0.0f },
        { "0.125", 0.125f },
    };
    for (const auto& c : cases)
    {
        Sonvale::Note n;
        const auto text = juce::String (c.piece);
        // The same piece goes through both list forms, split by spaces for the durations and by
        // commas for the timescales.
        readNoteXml (*xml ("<Note phonemeDurations=\"" + text + " 0.5\" blobTimescales=\"" + text + ",2\"/>"), n);
        // The count comes first: two entries show that the unreadable piece still holds its place.
        ASSERT_EQ (n.details().phonemeDurations.size(), 2u) << c.piece;
        EXPECT_EQ (n.details().phonemeDurations[0], c.expected) << c.piece;
        EXPECT_EQ (n.details().phonemeDurations[1], 0.5f) << c.piece;
        ASSERT_EQ (n.details().blobTimescales.size(), 2u) << c.piece;
        EXPECT_EQ (n.details().blobTimescales[0], c.expected) << c.piece;
    }
}
