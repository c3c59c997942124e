#include "commands/NoteJson.h"

#include <cmath>

namespace zibro::commands
{
namespace
{
// The thresholds compare in single precision, strictly.
constexpr float vocalEpsilon = 0.0001f;

juce::var wide (float value) { return juce::var ((double) value); }

bool hasVocalSettings (const Sonvale::Note& n)
{
    return n.vocalMode || std::abs (n.correctionStrength - 1.0f) > vocalEpsilon || n.pitchCenterStrength > vocalEpsilon
           || n.pitchDriftStrength > vocalEpsilon || std::abs (n.pitchModulationDepth - 1.0f) > vocalEpsilon;
}

bool isSingingValueSet (float value) { return std::abs (value - Sonvale::singingValueUnset) > 0.001f; }
} // namespace

juce::var noteToJson (const Sonvale::Note& n)
{
    auto* o = new juce::DynamicObject();
    juce::var result (o);
    o->setProperty ("id", (int) n.id);
    o->setProperty ("midiNote", (int) n.midiNote);
    o->setProperty ("startBeat", wide (n.startBeat));
    o->setProperty ("lengthBeats", wide (n.lengthBeats));
    o->setProperty ("velocity", (int) n.velocity);
    o->setProperty ("pan", (int) n.pan);
    o->setProperty ("expression", (int) n.expression);
    o->setProperty ("trackId", (int) n.trackId);
    o->setProperty ("centsOffset", wide (n.centsOffset));
    o->setProperty ("muted", n.muted);
    o->setProperty ("isRoot", n.isRoot);
    o->setProperty ("rootPathGeneratedAnchor", n.rootPathGeneratedAnchor);
    o->setProperty ("rootPathSplitGroupId", (int) n.rootPathSplitGroupId);
    o->setProperty ("sourceNoteId", (int) n.sourceNoteId);
    o->setProperty ("fromClipId", (int) n.fromClipId);
    o->setProperty ("fromClipRepeatIndex", (int) n.fromClipRepeatIndex);
    o->setProperty ("clipProjectionScratch", n.clipProjectionScratch);

    if (n.lyrics.isNotEmpty())
        o->setProperty ("lyrics", n.lyrics);
    if (n.phonemes.isNotEmpty())
        o->setProperty ("phonemes", n.phonemes);
    if (n.fadeInBeats > 0.0f || n.fadeOutBeats > 0.0f)
    {
        o->setProperty ("fadeInBeats", wide (n.fadeInBeats));
        o->setProperty ("fadeOutBeats", wide (n.fadeOutBeats));
    }
    if (n.samplePath.isNotEmpty())
    {
        o->setProperty ("samplePath", n.samplePath);
        o->setProperty ("sampleOffsetSec", n.sampleOffsetSec);
        o->setProperty ("samplePlaybackRate", wide (n.samplePlaybackRate));
        if (n.sampleLoop)
        {
            o->setProperty ("sampleLoop", true);
            o->setProperty ("sampleLoopLengthBeats", wide (n.sampleLoopLengthBeats));
        }
    }
    if (n.blobKind != 0)
        o->setProperty ("blobKind", (int) n.blobKind);
    if (n.vocalMode)
        o->setProperty ("vocalMode", true);
    if (n.originalDetectedPitch >= 0)
        o->setProperty ("originalDetectedPitch", (int) n.originalDetectedPitch);
    if (n.sampleMode == 2)
        o->setProperty ("sampleMode", "vocal_resynth");
    if (hasVocalSettings (n))
    {
        o->setProperty ("correctionStrength", wide (n.correctionStrength));
        o->setProperty ("pitchCenterStrength", wide (n.pitchCenterStrength));
        o->setProperty ("pitchDriftStrength", wide (n.pitchDriftStrength));
        o->setProperty ("pitchModulationDepth", wide (n.pitchModulationDepth));
    }
    if (std::abs (n.formantShiftCents) > vocalEpsilon)
        o->setProperty ("formantShiftCents", wide (n.formantShiftCents));
    if (n.vibrato.length > 0.0f)
    {
        auto* v = new juce::DynamicObject();
        v->setProperty ("length", wide (n.vibrato.length));
        v->setProperty ("period", wide (n.vibrato.period));
        v->setProperty ("depth", wide (n.vibrato.depth));
        v->setProperty ("fadeIn", wide (n.vibrato.fadeIn));
        v->setProperty ("fadeOut", wide (n.vibrato.fadeOut));
        v->setProperty ("shift", wide (n.vibrato.shift));
        v->setProperty ("drift", wide (n.vibrato.drift));
        o->setProperty ("vibrato", juce::var (v));
    }
    if (n.portaLengthMs >= 0.0f)
        o->setProperty ("portaLengthMs", wide (n.portaLengthMs));
    if (n.portaStartMs >= 0.0f)
        o->setProperty ("portaStartMs", wide (n.portaStartMs));
    if (isSingingValueSet (n.dsNoteGender))
        o->setProperty ("dsNoteGender", wide (n.dsNoteGender));
    if (isSingingValueSet (n.dsNoteVelocity))
        o->setProperty ("dsNoteVelocity", wide (n.dsNoteVelocity));
    if (! n.blobMuted.empty())
    {
        juce::Array<juce::var> muted;
        for (const bool m : n.blobMuted)
            muted.add (m);
        o->setProperty ("blobMuted", muted);
    }
    if (! n.blobTimescales.empty())
    {
        juce::Array<juce::var> scales;
        for (const float s : n.blobTimescales)
            scales.add (wide (s));
        o->setProperty ("blobTimescales", scales);
    }
    if (! n.pitchBendPoints.empty())
    {
        juce::Array<juce::var> points;
        for (const auto& p : n.pitchBendPoints)
        {
            auto* point = new juce::DynamicObject();
            point->setProperty ("position", wide (p.pos));
            point->setProperty ("semitones", wide (p.semi));
            points.add (juce::var (point));
        }
        o->setProperty ("pitchBendPoints", points);
    }
    return result;
}
} // namespace zibro::commands
