#pragma once

// The peak levels behind the roll's waveform overlays. A paint asks for the
// largest absolute sample under each pixel column; scanning the samples for
// that would cost the length of the audio under the view on every frame, so
// each sample and rendered phrase gets max-abs levels over blocks of 16, 32,
// 64 ... samples once, and a column's peak then costs a few reads whatever
// the zoom. The answers are exact (the same as a scan).
//
// Message thread only (the roll's paint). The levels of a cached sample are
// kept while the pool keeps the sample (a weak reference tells); a singing
// track's phrases are copied out under the track's lock only when their list
// changed since the last paint.

#include "pianoroll/PeakLevels.h"
#include "pianoroll/PianoRollComponent.h"
#include "sampler/samples/SampleAssetPool.h"
#include "vocal/pipelines/RenderPipelines.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

struct PianoRollComponent::WaveformPeakCache
{
    using SamplePtr = zibro::samples::SampleAssetPool::SamplePtr;

    // The levels of the sample's channel 0, built at its first paint.
    const pianoroll::PeakLevels& forSample (const SamplePtr& sample);

    // One rendered phrase of a singing track, as drawn.
    struct Phrase
    {
        std::vector<float> audio; // channel 0
        double startSeconds = 0.0, lengthSeconds = 0.0;
        int sampleRate = 44100;
        pianoroll::PeakLevels levels;
    };
    // The phrases of the track that hold audio, in list order.
    const std::vector<Phrase>& forTrackPhrases (const VocalTrackSlots& pipeline, int trackIndex);

    int levelBuilds = 0; // level sets built so far

private:
    struct SampleEntry
    {
        std::weak_ptr<const zibro::samples::SampleAssetPool::CachedSample> sample;
        pianoroll::PeakLevels levels;
    };
    std::unordered_map<const void*, SampleEntry> samples;

    // What identifies one phrase as stored, compared under the track's lock.
    struct PhraseKey
    {
        double start = 0.0, length = 0.0;
        int rate = 0, count = 0;
        const float* data = nullptr;
        std::vector<int> noteIds;
        float checksum = 0.0f;
        bool operator== (const PhraseKey&) const = default;
    };
    struct TrackPhrases
    {
        const VocalTrackSlots* pipeline = nullptr;
        std::vector<PhraseKey> keys;
        std::vector<Phrase> phrases;
    };
    std::unordered_map<int, TrackPhrases> tracks;
};
