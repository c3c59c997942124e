#pragma once

// A processor prepared for 48 kHz blocks of 128 samples, with helpers to lay
// out tracks, notes and links and to run blocks through the generator.

#include "processor/ProcessorFacets.h"
#include "editing/NoteStore.h"
#include "processor/TrackSettings.h"

#include "support/ScopedTempHome.h"
#include "model/Note.h"
#include "model/Track.h"
#include "playback/MidiGenerator.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"

#include <cmath>
#include <memory>
#include <vector>

namespace playbacktest
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

struct Rig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor;

    explicit Rig (int numTracks = 1);

    ProcessorFacets& p() { return *processor; }
    MidiGenerator& generator();
    Sonvale::Track& track (int index) { return processor->getTrackSettings().getTracksForEdit()[(size_t) index]; }

    // Sets a host parameter by id to a value in its own range.
    void setParameter (const char* id, float raw);

    Dx7VoiceManager& makeFm (int index, int unison = 1);
    VAVoiceManager& makeVa (int index);
    Sonvale::Note note (int midi, float start, float length, int trackIndex = 0, int velocity = 100);
    void link (int slave, int master, int slaveHarmonic, int masterHarmonic);
    // Starts the note's voice at its solved frequency (the snapshot is built first).
    void play (const Sonvale::Note& n, int trackIndex = 0);
    // One block; the output of every block is appended to left/right.
    void run (int blocks, std::vector<float>* left = nullptr, std::vector<float>* right = nullptr, int channels = 2);
};

inline float peakOf (const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX)
{
    float peak = 0.0f;
    for (size_t i = from; i < std::min (to, v.size()); ++i)
        peak = std::max (peak, std::abs (v[i]));
    return peak;
}

inline double rmsOf (const std::vector<float>& v, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += (double) v[i] * v[i];
    return v.size() > from ? std::sqrt (sum / (double) (v.size() - from)) : 0.0;
}

// Frequency from upward zero crossings, interpolated between samples.
inline double frequencyOf (const std::vector<float>& v, size_t from, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < v.size(); ++i)
        if (v[i - 1] < 0.0f && v[i] >= 0.0f)
        {
            const double t = (double) (i - 1) + (double) v[i - 1] / (double) (v[i - 1] - v[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    return crossings > 0 ? sampleRate * crossings / (last - first) : 0.0;
}
} // namespace playbacktest

namespace playbacktest
{
// A host transport that plays from `ppq` and moves on by one block per query.
struct FakePlayHead : juce::AudioPlayHead
{
    bool playing = true;
    bool advance = true;
    bool looping = false;
    double bpm = 120.0;
    double loopStart = 0.0, loopEnd = 0.0;
    mutable double ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        info.setBpm (bpm);
        info.setIsLooping (looping);
        info.setLoopPoints (LoopPoints { loopStart, loopEnd });
        if (advance)
            ppq += (double) blockSize / rate * bpm / 60.0;
        return info;
    }
};
} // namespace playbacktest
