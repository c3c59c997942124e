/*
 * Pins down the value semantics of the clip, note and note loop records: the values a fresh object
 * starts with, copies that share nothing with their source, and moves that leave the source's
 * lists empty. Two builders fill a note and a clip with recognisable content; the copy and move
 * tests then change one object and read the other. Every test builds its own objects, so they can
 * run in any order. After a move only the emptied lists of the source are checked, not its plain
 * numbers.
 */
#include "model/Clip.h"
#include "model/NoteLoop.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
using Sonvale::Clip;
using Sonvale::ClipNote;

TEST (ClipRecord, Defaults)
{
    const Clip c;
    EXPECT_EQ (c.id, 0);
    EXPECT_EQ (c.trackId, 0);
    EXPECT_EQ (c.kind, Clip::kindMidi);
    EXPECT_TRUE (c.name.isEmpty());
    EXPECT_EQ (c.startBeat, 0.0f);
    EXPECT_EQ (c.lengthBeats, 0.0f);
    EXPECT_EQ (c.loopCount, 1);
    EXPECT_EQ (c.loopStartBeat, 0.0f);
    EXPECT_EQ (c.loopLengthBeats, 0.0f);
    EXPECT_EQ (c.loopEventMode, Clip::LoopEventMode::StartsOnly);
    // Pins the number as well as the name, so a reordering that gives WindowOverlap another value
    // fails here.
    EXPECT_EQ (static_cast<int32_t> (Clip::LoopEventMode::WindowOverlap), 1);
    EXPECT_EQ (c.audioVolume, 1.0f);
    EXPECT_EQ (c.videoFps, 0.0f);
    EXPECT_EQ (c.videoWidth, 0);
    EXPECT_FALSE (c.videoIsImageSequence);
    EXPECT_TRUE (c.videoMarkers.empty());
    EXPECT_TRUE (c.audioMarkers.empty());
    EXPECT_TRUE (c.notes.empty());
    EXPECT_TRUE (c.ccAutomation.empty());
    EXPECT_TRUE (c.crossLinks.empty());

    // A visible layer at scale 1, every effect slot empty but enabled.
    EXPECT_TRUE (c.videoParams.visible);
    EXPECT_EQ (c.videoParams.scale, 1.0f);
    EXPECT_EQ (c.videoParams.opacity, 1.0f);
    for (const auto& slot : c.videoParams.effects)
    {
        // An empty slot is -1 and not 0, so a slot that was merely zero-filled would fail both
        // checks.
        EXPECT_EQ (slot.type, -1);
        EXPECT_TRUE (slot.enabled);
    }
    EXPECT_EQ (c.videoParams.mask.w, 0.8f);
    EXPECT_EQ (c.videoParams.mask.h, 0.8f);
    EXPECT_EQ (c.videoParams.mask.cx, 0.5f);
    EXPECT_EQ (c.videoParams.mask.cy, 0.5f);
    EXPECT_EQ (c.videoParams.mask.feather, 0.05f);
    EXPECT_EQ (c.videoParams.transitionIn.beats, 1.0f);
    EXPECT_EQ (c.videoParams.stabStrength, 0.5f);
    EXPECT_FALSE (c.videoParams.speedRampEnabled);
    EXPECT_TRUE (c.videoParams.speedMaintainPitch);

    // No generator: "glsl" with black and white.
    EXPECT_EQ (c.generator.type, 0);
    EXPECT_EQ (c.generator.shaderLang, "glsl");
    EXPECT_EQ (c.generator.colourA, 0xff000000u);
    EXPECT_EQ (c.generator.colourB, 0xffffffffu);
}

TEST (ClipRecord, ClipNoteStartsAtNoteDefaults)
{
    // Compared with a live Note instead of literals: a default may change in Note without touching
    // this test, but a ClipNote that starts at a different value fails.
    const ClipNote cn;
    const Sonvale::Note n;
    EXPECT_EQ (cn.id, n.id);
    EXPECT_EQ (cn.midiNote, n.midiNote);
    EXPECT_EQ (cn.lengthBeats, n.lengthBeats);
    EXPECT_EQ (cn.velocity, n.velocity);
    EXPECT_EQ (cn.pan, n.pan);
    EXPECT_EQ (cn.expression, n.expression);
    EXPECT_EQ (cn.edoStep, n.edoStep);
    EXPECT_EQ (cn.rootPathSplitGroupId, n.rootPathSplitGroupId);
    EXPECT_EQ (cn.details().portaLengthMs, n.details().portaLengthMs);
    EXPECT_EQ (cn.details().portaStartMs, n.details().portaStartMs);
    EXPECT_EQ (cn.details().dsNoteGender, n.details().dsNoteGender);
    EXPECT_EQ (cn.details().dsNoteVelocity, n.details().dsNoteVelocity);
    EXPECT_EQ (cn.details().samplePlaybackRate, n.details().samplePlaybackRate);
    EXPECT_EQ (cn.details().sampleReferencePitch, n.details().sampleReferencePitch);
    EXPECT_EQ (cn.details().originalDetectedPitch, n.details().originalDetectedPitch);
    EXPECT_EQ (cn.details().correctionStrength, n.details().correctionStrength);
    EXPECT_EQ (cn.details().pitchModulationDepth, n.details().pitchModulationDepth);
    EXPECT_EQ (cn.loopId, n.loopId);
    EXPECT_EQ (cn.sourceNoteId, n.sourceNoteId);
    EXPECT_EQ (cn.details().vibrato.period, n.details().vibrato.period);
    EXPECT_EQ (cn.details().vibrato.depth, n.details().vibrato.depth);
    EXPECT_EQ (cn.details().vibrato.length, n.details().vibrato.length);
}

// midiNote is not set here, and CopyIsDeep relies on that when it expects 60 in the original. The
// copy tests expect the literals below, so change both together.
ClipNote richClipNote (int id)
{
    ClipNote n;
    n.id = id;
    n.vocalMode = true;
    n.bounced = true;
    n.editDetails().originalDetectedPitch = 57;
    n.editDetails().originalSliceDurationSec = 1.25;
    n.editDetails().samplePath = "/vocals/slice.wav";
    n.editDetails().sampleMode = 2;
    n.editDetails().sampleOffsetSec = 0.5;
    // The three blob lists hold two entries each. The 0.25 in the second envelope is the number
    // the copy test overwrites in its copy.
    n.editDetails().blobGainEnvelopes = { { { 0.0f, 1.0f } }, { { 0.5f, 0.25f } } };
    n.editDetails().blobMuted = { true, false };
    n.editDetails().blobTimescales = { 1.0f, 0.5f };
    n.editDetails().warpMarkers = { { 0.1f, 0.0f } };
    n.editDetails().userPitchOverrides = { { 0.2f, 220.0f, false } };
    n.pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, -1.0f } };
    n.loopId = 3;
    n.loopIteration = 2;
    n.loopVerticalOctave = -1;
    n.sourceNoteId = 11;
    return n;
}

TEST (ClipRecord, ClipNoteCopyKeepsVocalSampleBlobAndLoopFields)
{
    const ClipNote original = richClipNote (5);
    ClipNote copy (original);
    EXPECT_TRUE (copy.vocalMode);
    EXPECT_TRUE (copy.bounced);
    EXPECT_EQ (copy.details().originalDetectedPitch, 57);
    EXPECT_EQ (copy.details().originalSliceDurationSec, 1.25);
    EXPECT_EQ (copy.details().samplePath, "/vocals/slice.wav");
    EXPECT_EQ (copy.details().sampleMode, 2);
    EXPECT_EQ (copy.details().sampleOffsetSec, 0.5);
    EXPECT_EQ (copy.details().blobGainEnvelopes, original.details().blobGainEnvelopes);
    EXPECT_EQ (copy.details().blobMuted, original.details().blobMuted);
    EXPECT_EQ (copy.details().blobTimescales, original.details().blobTimescales);
    ASSERT_EQ (copy.details().warpMarkers.size(), 1u);
    EXPECT_EQ (copy.details().warpMarkers[0].sampleTime, 0.1f);
    EXPECT_EQ (copy.loopId, 3);
    EXPECT_EQ (copy.loopIteration, 2);
    EXPECT_EQ (copy.loopVerticalOctave, -1);
    EXPECT_EQ (copy.sourceNoteId, 11);

    // Writes through two nested lists of the copy. If both notes still shared their details after
    // editDetails(), the original would now read 0.9 instead of 0.25.
    copy.editDetails().blobGainEnvelopes[1][0].second = 0.9f;
    EXPECT_EQ (original.details().blobGainEnvelopes[1][0].second, 0.25f);

    ClipNote moved = std::move (copy);
    EXPECT_EQ (moved.details().blobMuted.size(), 2u);
    // details() has to stay callable on a moved-from note and show empty lists there.
    EXPECT_TRUE (copy.details().blobGainEnvelopes.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE (copy.pitchBendPoints.empty());
    EXPECT_TRUE (copy.details().warpMarkers.empty());
    EXPECT_TRUE (copy.details().userPitchOverrides.empty());
}

// Puts at least one entry into each list that expectClipListsEmpty looks at; otherwise a list
// could pass the move test without having been moved. A list added to one of the two functions
// belongs in the other as well.
Clip midiClipWithContent()
{
    Clip c;
    c.id = 4;
    c.name = "Verse";
    c.lengthBeats = 8.0f;
    c.loopCount = 3;
    c.notes = { richClipNote (1), richClipNote (2) };
    c.ccAutomation = { { 1, 0.0f, 0 }, { 1, 4.0f, 127 } };
    c.crossLinks = { { 1, 2, 3, 2, 0 } };
    c.videoMarkers = { { 0.0, 0.0 }, { 0.5, 1.0 } };
    c.audioMarkers = { { 0.25, 0.5 } };
    c.videoParams.speedKeys = { { 0.0f, 1.0f, 0 } };
    c.generator.params["uCamFov"] = 60.0;
    return c;
}

TEST (ClipRecord, CopyIsDeep)
{
    const Clip original = midiClipWithContent();
    Clip copy = original;
    // Elements of notes are written through edit(), while the other lists are indexed directly.
    // Each write below has a matching read of the original further down, for example 99 here
    // against 60 there.
    copy.notes.edit()[0].midiNote = 99;
    copy.notes.edit()[1].pitchBendPoints[1].semi = 5.0f;
    copy.ccAutomation[1].value = 1;
    copy.crossLinks[0].octave = -1;
    copy.videoMarkers[1].b = 7.0;
    copy.videoParams.speedKeys[0].s = 3.0f;
    copy.generator.params["uCamFov"] = 10.0;

    EXPECT_EQ (original.notes[0].midiNote, 60);
    EXPECT_EQ (original.notes[1].pitchBendPoints[1].semi, -1.0f);
    EXPECT_EQ (original.ccAutomation[1].value, 127);
    EXPECT_EQ (original.crossLinks[0].octave, 0);
    EXPECT_EQ (original.videoMarkers[1].b, 1.0);
    EXPECT_EQ (original.videoParams.speedKeys[0].s, 1.0f);
    EXPECT_EQ (original.generator.params.at ("uCamFov"), 60.0);

    Clip assigned;
    // Assignment to an existing clip is a separate path: the declaration of copy above uses the
    // copy constructor despite its equals sign.
    assigned = original;
    EXPECT_EQ (assigned.notes.size(), 2u);
    EXPECT_EQ (assigned.name, "Verse");
    EXPECT_EQ (assigned.loopCount, 3);
}

// Uses EXPECT and not ASSERT, so one run reports every list that kept its content and not just the
// first.
void expectClipListsEmpty (const Clip& c)
{
    EXPECT_TRUE (c.notes.empty());
    EXPECT_TRUE (c.ccAutomation.empty());
    EXPECT_TRUE (c.crossLinks.empty());
    EXPECT_TRUE (c.videoMarkers.empty());
    EXPECT_TRUE (c.audioMarkers.empty());
    EXPECT_TRUE (c.videoParams.speedKeys.empty());
    EXPECT_TRUE (c.generator.params.empty());
}

TEST (ClipRecord, MoveLeavesSourceEmpty)
{
    Clip source = midiClipWithContent();
    Clip moved (std::move (source));
    EXPECT_EQ (moved.notes.size(), 2u);
    EXPECT_EQ (moved.ccAutomation.size(), 2u);
    EXPECT_EQ (moved.crossLinks.size(), 1u);
    expectClipListsEmpty (source); // NOLINT(bugprone-use-after-move)

    Clip target = midiClipWithContent();
    Clip other = midiClipWithContent();
    other.id = 8;
    // The target already holds a full clip, so assignment has to replace its lists: two notes
    // afterwards, not four. An assignment that merely swapped the two clips would fail below,
    // because other would then hold the target's old lists. The id 8 tells the incoming clip from
    // the target's own 4.
    target = std::move (other);
    EXPECT_EQ (target.id, 8);
    EXPECT_EQ (target.notes.size(), 2u);
    expectClipListsEmpty (other); // NOLINT(bugprone-use-after-move)
}

TEST (NoteLoopRecord, DefaultsCopyAndMove)
{
    Sonvale::NoteLoop loop;
    EXPECT_EQ (loop.repetitions, 0);
    EXPECT_EQ (loop.verticalRepUp, 0);
    EXPECT_EQ (loop.verticalRepDown, 0);
    EXPECT_EQ (loop.crossfadeBeats, 0.0f);
    EXPECT_TRUE (loop.sourceNoteIds.empty());
    EXPECT_TRUE (loop.crossLinks.empty());

    loop.id = 2;
    // Given out of order, so the first and last element tell a sorted container from one that
    // keeps the order of insertion, where they would be 9 and 5.
    loop.sourceNoteIds = { 9, 3, 5 };
    loop.crossLinks = { { 3, 5, 3, 2, -1 } };

    // Source ids stay ascending.
    EXPECT_EQ (*loop.sourceNoteIds.begin(), 3);
    EXPECT_EQ (*loop.sourceNoteIds.rbegin(), 9);

    auto copy = loop;
    // Adds a fourth id to the copy; the original must still count three.
    copy.sourceNoteIds.insert (1);
    copy.crossLinks[0].octave = 2;
    EXPECT_EQ (loop.sourceNoteIds.size(), 3u);
    EXPECT_EQ (loop.crossLinks[0].octave, -1);

    auto moved = std::move (loop);
    EXPECT_EQ (moved.id, 2);
    EXPECT_EQ (moved.sourceNoteIds.size(), 3u);
    EXPECT_TRUE (loop.sourceNoteIds.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE (loop.crossLinks.empty());

    Sonvale::NoteLoop assigned;
    // The object that was just moved into becomes the source, which covers move assignment after
    // the move construction above.
    assigned = std::move (moved);
    EXPECT_EQ (assigned.crossLinks.size(), 1u);
    EXPECT_TRUE (moved.sourceNoteIds.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE (moved.crossLinks.empty());
}
} // namespace
