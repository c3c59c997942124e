#pragma once

// The pitch of a recorded or imported sample: its fundamental, nearest MIDI
// note and a confidence, by harmonic matching of spectral peaks over short
// spectra; and the helpers of a pitch contour (the Ramer-Douglas-Peucker
// simplification). Pure; any thread.

#include <memory>
#include <vector>

namespace SamplePitchAnalyzer::detail
{
struct ContourPoint
{
    float position = 0.0f;  // 0..1 across the slice
    float semitones = 0.0f;
};

// Keeps the end points and every point farther than `tolerance` semitones
// (perpendicular distance) from the line through its neighbours' kept points.
std::vector<ContourPoint> rdpSimplify (const std::vector<ContourPoint>& points, float tolerance);

struct Peak
{
    float frequency = 0.0f; // Hz, interpolated between bins
    float magnitude = 0.0f; // unnormalised FFT magnitude
};

// The fundamental that best explains a frame's peaks as harmonics (0 when
// none does, or when its harmonics carry less than half of the peaks'
// magnitude, as in noise): candidates peak / h within lowest..highest,
// scored by the matching peaks' magnitude / harmonic number. A lone peak is
// its own fundamental.
float estimateFrameF0 (const std::vector<Peak>& peaks, float lowest, float highest, int harmonics, float tolerance);

// The peaks of one Blackman-Harris windowed frame of `size` samples (a power
// of two), strongest `maxPeaks` above `thresholdDb`, lowest frequency first.
std::vector<Peak> framePeaks (const float* frame, int size, float sampleRate, int maxPeaks, float thresholdDb);
} // namespace SamplePitchAnalyzer::detail

namespace SamplePitchAnalyzer
{
struct PitchResult
{
    float frequency = 0.0f; // Hz; 0 when none
    int midiNote = -1;      // 0..127; -1 when none
    float confidence = 0.0f; // voiced frames near the median over all frames, 0..1
};

// Needs at least 4096 samples; the first 50 ms are skipped and at most 1.5 s
// looked at.
PitchResult analyzePitch (const float* mono, int numSamples, float sampleRate);

struct PitchContourResult
{
    std::vector<detail::ContourPoint> bendPoints; // semitones from the reference note
    std::shared_ptr<const std::vector<double>> analysis; // the fundamental track (Hz per frame) it came from
    bool valid = false; // at least two points
};

// A fundamental track (Hz per frame, 0 or less unvoiced) as simplified bend
// points relative to the reference note.
std::vector<detail::ContourPoint> contourFromF0 (const std::vector<double>& f0, double framePeriodMs, double durationSec,
                                                 int referenceMidiNote, float tolerance);

// The contour follows the voice analysis's fundamental track; this build has
// no voice analysis, so the result stays empty (not valid) and callers keep
// the sample unbent.
PitchContourResult analyzePitchContour (const float* mono, int numSamples, int sampleRate, int referenceMidiNote,
                                        float tolerance);
} // namespace SamplePitchAnalyzer
