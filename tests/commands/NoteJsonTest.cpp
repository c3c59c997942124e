// The note wire object: which keys a note carries, in which order.

#include "commands/NoteJson.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    return keys;
}

const juce::StringArray alwaysPresent { "id",         "midiNote",    "startBeat",  "lengthBeats",
                                        "velocity",   "pan",         "expression", "trackId",
                                        "centsOffset", "muted",      "isRoot",     "rootPathGeneratedAnchor",
                                        "rootPathSplitGroupId", "sourceNoteId", "fromClipId",
                                        "fromClipRepeatIndex", "clipProjectionScratch" };

const juce::StringArray vocalKeys { "correctionStrength", "pitchCenterStrength", "pitchDriftStrength",
                                    "pitchModulationDepth" };

TEST (NoteJson, OptionalKeysFollowTheirAttributes)
{
    struct Case
    {
        const char* what;
        std::function<void (Sonvale::Note&)> edit;
        juce::StringArray extraKeys; // after the 17, in order
    } cases[] = {
        { "default note", [] (Sonvale::Note&) {}, {} },
        { "fade-out only writes both fades", [] (Sonvale::Note& n) { n.fadeOutBeats = 0.5f; },
          { "fadeInBeats", "fadeOutBeats" } },
        { "sample without loop", [] (Sonvale::Note& n) { n.samplePath = "/s.wav"; },
          { "samplePath", "sampleOffsetSec", "samplePlaybackRate" } },
        { "looped sample",
          [] (Sonvale::Note& n)
          {
              n.samplePath = "/s.wav";
              n.sampleLoop = true;
          },
          { "samplePath", "sampleOffsetSec", "samplePlaybackRate", "sampleLoop", "sampleLoopLengthBeats" } },
        { "loop flag without a sample", [] (Sonvale::Note& n) { n.sampleLoop = true; }, {} },
        { "sample mode 1", [] (Sonvale::Note& n) { n.sampleMode = 1; }, {} },
        { "sample mode 2", [] (Sonvale::Note& n) { n.sampleMode = 2; }, { "sampleMode" } },
        { "negative pitch center", [] (Sonvale::Note& n) { n.pitchCenterStrength = -0.5f; }, {} },
        { "modulation just inside neutral", [] (Sonvale::Note& n) { n.pitchModulationDepth = 1.00005f; }, {} },
        { "modulation past neutral", [] (Sonvale::Note& n) { n.pitchModulationDepth = 1.001f; }, vocalKeys },
        { "vocal mode",
          [] (Sonvale::Note& n) { n.vocalMode = true; },
          juce::StringArray { "vocalMode", "correctionStrength", "pitchCenterStrength", "pitchDriftStrength",
                              "pitchModulationDepth" } },
        { "portamento length 0", [] (Sonvale::Note& n) { n.portaLengthMs = 0.0f; }, { "portaLengthMs" } },
        { "singing value near unset", [] (Sonvale::Note& n) { n.dsNoteGender = -999.0005f; }, {} },
        { "singing value set", [] (Sonvale::Note& n) { n.dsNoteVelocity = 0.0f; }, { "dsNoteVelocity" } },
        { "everything optional",
          [] (Sonvale::Note& n)
          {
              n.lyrics = "la";
              n.phonemes = "l a";
              n.fadeInBeats = 0.25f;
              n.samplePath = "/s.wav";
              n.sampleLoop = true;
              n.blobKind = 1;
              n.vocalMode = true;
              n.originalDetectedPitch = 0;
              n.sampleMode = 2;
              n.formantShiftCents = 3.0f;
              n.vibrato.length = 30.0f;
              n.portaLengthMs = 10.0f;
              n.portaStartMs = 0.0f;
              n.dsNoteGender = 0.1f;
              n.dsNoteVelocity = 1.0f;
              n.blobMuted = { true, false };
              n.blobTimescales = { 1.0f };
              n.pitchBendPoints.push_back ({});
          },
          { "lyrics", "phonemes", "fadeInBeats", "fadeOutBeats", "samplePath", "sampleOffsetSec",
            "samplePlaybackRate", "sampleLoop", "sampleLoopLengthBeats", "blobKind", "vocalMode",
            "originalDetectedPitch", "sampleMode", "correctionStrength", "pitchCenterStrength",
            "pitchDriftStrength", "pitchModulationDepth", "formantShiftCents", "vibrato", "portaLengthMs",
            "portaStartMs", "dsNoteGender", "dsNoteVelocity", "blobMuted", "blobTimescales", "pitchBendPoints" } },
    };
    for (const auto& c : cases)
    {
        Sonvale::Note note;
        c.edit (note);
        auto expected = alwaysPresent;
        expected.addArray (c.extraKeys);
        EXPECT_EQ (keysOf (zibro::commands::noteToJson (note)).joinIntoString (","), expected.joinIntoString (","))
            << c.what;
    }
}

TEST (NoteJson, ValuesAndNestedObjects)
{
    Sonvale::Note n;
    n.id = 7;
    n.startBeat = 0.1f;
    n.portaLengthMs = 0.0f;
    n.sampleLoop = true;
    n.samplePath = "/a.wav";
    n.sampleOffsetSec = 0.1; // double precision: written as it is
    n.vibrato.length = 50.0f;
    Sonvale::PitchBendPoint a, b;
    a.pos = 0.25f;
    a.semi = -1.0f;
    a.tension = 0.5f;
    b.pos = 1.0f;
    b.semi = 2.0f;
    n.pitchBendPoints = { a, b };

    const auto json = zibro::commands::noteToJson (n);
    const auto text = juce::JSON::toString (json, true, 15);
    EXPECT_TRUE (text.contains ("\"startBeat\": 0.100000001490116")) << text;
    EXPECT_TRUE (text.contains ("\"sampleOffsetSec\": 0.1,")) << text;
    EXPECT_TRUE (text.contains ("\"portaLengthMs\": 0.0")) << text;
    EXPECT_TRUE (json["muted"].isBool());
    EXPECT_TRUE (json["id"].isInt());
    EXPECT_EQ (keysOf (json["vibrato"]).joinIntoString (","), "length,period,depth,fadeIn,fadeOut,shift,drift");
    EXPECT_DOUBLE_EQ ((double) json["vibrato"]["period"], 175.0);

    const auto* points = json["pitchBendPoints"].getArray();
    ASSERT_NE (points, nullptr);
    ASSERT_EQ (points->size(), 2);
    for (const auto& p : *points)
        EXPECT_EQ (keysOf (p).joinIntoString (","), "position,semitones");
    EXPECT_DOUBLE_EQ ((double) (*points)[0]["position"], 0.25);
    EXPECT_DOUBLE_EQ ((double) (*points)[1]["semitones"], 2.0);
}
} // namespace
