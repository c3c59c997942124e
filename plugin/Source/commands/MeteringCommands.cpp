// The metering, spectrum, loudness and reference-audio commands. The audio
// thread publishes its measurements with atomic stores; these handlers load
// each value once, so one reply may mix neighbouring blocks. The spectrum
// works on a copy of the mono output ring and never touches the audio thread.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/MixCommandParts.h"

#include "analysis/ReferenceAudioTrack.h"
#include "playback/OutputMeters.h"
#include "processor/BlockRenderContext.h"
#include "processor/MediaPlayback.h"
#include "processor/ProcessorFacets.h"
#include "commands/CommandTracksAndTimeline.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zibro::commands
{
namespace
{
using namespace mix;

Playback::OutputMeters& metersOf (ProcessorFacets& p) { return p.getRenderContext().getOutputMeters(); }

// Widens a meter's atomic to double for the reply. Relaxed order is enough, because no reading
// here decides whether another may be read.
template <typename T>
double load (const std::atomic<T>& value)
{
    return (double) value.load (std::memory_order_relaxed);
}

void putLevel (juce::DynamicObject& o, const char* key, double value)
{
    o.setProperty (key, value);
}

// One stem gives four properties: "peak" writes peakL, peakR, peakL_dB and peakR_dB. The dB pair
// goes through decibels, so silence reads -100 instead of minus infinity.
void putPair (juce::DynamicObject& o, const juce::String& stem, double left, double right)
{
    o.setProperty (stem + "L", left);
    o.setProperty (stem + "R", right);
    o.setProperty (stem + "L_dB", decibels (left));
    o.setProperty (stem + "R_dB", decibels (right));
}

// m is the largest held peak since the last reset.
void putHeadroom (juce::DynamicObject& o, double m)
{
    // 0.891 is about -1 dB, so the flag covers roughly the last decibel up to full scale. A peak
    // above 1.0 turns it off again; the negative headroom shows that case.
    o.setProperty ("nearClipping", m > 0.891 && m <= 1.0);
    // A peak of 0.5 leaves about 6 dB and a peak of 2.0 gives about -6 dB. At or below 0.00001 the
    // logarithm is avoided and 100 is reported.
    o.setProperty ("headroom_dB", m > 0.00001 ? -20.0 * std::log10 (m) : 100.0);
}

juce::String getAudioMeters (ProcessorFacets& p, const juce::var&)
{
    auto& meters = metersOf (p);
    const auto& m = meters.getMasterMeasurements();
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    putPair (*o, "peak", load (m.peakL), load (m.peakR));
    putPair (*o, "rms", load (m.rmsL), load (m.rmsR));
    putPair (*o, "preClipPeak", load (m.preClipPeakL), load (m.preClipPeakR));
    // Held peaks are loaded into locals because they are used twice, in the pairs and in the
    // headroom. Loading them again could give a headroom that disagrees with the peaks in the same
    // reply.
    const double heldL = load (m.heldPeakL), heldR = load (m.heldPeakR);
    const double heldPreL = load (m.heldPreClipPeakL), heldPreR = load (m.heldPreClipPeakR);
    putPair (*o, "heldPeak", heldL, heldR);
    putPair (*o, "heldPreClipPeak", heldPreL, heldPreR);
    putPair (*o, "heldRms", load (m.heldRmsL), load (m.heldRmsR));
    const int clips = m.clipSamples.load (std::memory_order_relaxed);
    const int masterClips = m.masterClipSamples.load (std::memory_order_relaxed);
    const int clicks = m.clickDetections.load (std::memory_order_relaxed);
    const int silent = m.silentBlocks.load (std::memory_order_relaxed);
    o->setProperty ("clipSamples", clips);
    o->setProperty ("masterClipSamples", masterClips);
    o->setProperty ("masterClipActive", masterClips > 0);
    o->setProperty ("clickDetections", clicks);
    o->setProperty ("silentBlocks", silent);
    // Ten counted silent blocks still read as not silent; the eleventh turns the flag on.
    o->setProperty ("isSilent", silent > 10);
    o->setProperty ("hasClipping", clips > 0);
    o->setProperty ("hasClicks", clicks > 0);
    const double dspLoad = load (m.dspLoad), dspPeak = load (m.dspPeak);
    putLevel (*o, "dspLoad", dspLoad);
    putLevel (*o, "dspLoadPercent", dspLoad * 100.0);
    putLevel (*o, "dspPeak", dspPeak);
    putLevel (*o, "dspPeakPercent", dspPeak * 100.0);
    // The pre-clip peaks take part, so the headroom can go negative although the clipped output
    // stays at 1.0: a held pre-clip peak of 1.26 gives about -2 dB.
    putHeadroom (*o, std::max ({ heldL, heldR, heldPreL, heldPreR }));

    juce::Array<juce::var> tracks;
    const auto& list = CommandTracks (p).getTracks();
    // Track meters are found by the track's position in the list, not by its id. Tracks beyond
    // maxTracks have no meter and are left out of the reply.
    for (std::size_t position = 0; position < list.size() && position < (std::size_t) Playback::OutputMeters::maxTracks;
         ++position)
    {
        auto& meter = meters.getTrackMeter ((int) position);
        juce::DynamicObject::Ptr t (new juce::DynamicObject());
        t->setProperty ("trackId", list[position].id);
        putPair (*t, "peak", load (meter.peakL), load (meter.peakR));
        const double tl = load (meter.heldL), tr = load (meter.heldR);
        putPair (*t, "heldPeak", tl, tr);
        const int clipped = meter.clippedSamples.load (std::memory_order_relaxed);
        t->setProperty ("clipSamples", clipped);
        t->setProperty ("hasClipping", clipped > 0);
        putHeadroom (*t, std::max (tl, tr));
        tracks.add (t.get());
    }
    o->setProperty ("tracks", tracks);
    return objectReply (o);
}

// Puts back the type's zero; the old value that exchange returns is not needed.
template <typename T>
void zero (std::atomic<T>& value)
{
    value.exchange (T {});
}

juce::String resetAudioMeters (ProcessorFacets& p, const juce::var&)
{
    auto& meters = metersOf (p);
    auto& m = meters.getMasterMeasurements();
    // A braced list needs one pointer type, so the counters and the level values are cleared in
    // separate loops.
    for (auto* counter : { &m.clipSamples, &m.clickDetections, &m.silentBlocks, &m.masterClipSamples })
        zero (*counter);
    // Live readings (peakL, peakR, rmsL, rmsR and dspLoad) are not reset. Only the held values,
    // the pre-clip peaks and the DSP peak start over.
    for (auto* value : { &m.dspPeak, &m.heldPeakL, &m.heldPeakR, &m.heldRmsL, &m.heldRmsR, &m.heldPreClipPeakL,
                         &m.heldPreClipPeakR, &m.preClipPeakL, &m.preClipPeakR })
        zero (*value);
    // The same bound as in getAudioMeters, so getTrackMeter is not asked for a position at or past
    // maxTracks.
    const int count = std::min (CommandTracks (p).getNumTracks(), Playback::OutputMeters::maxTracks);
    for (int position = 0; position < count; ++position)
    {
        auto& meter = meters.getTrackMeter (position);
        for (auto* value : { &meter.heldL, &meter.heldR, &meter.displayHeldL, &meter.displayHeldR })
            zero (*value);
        zero (meter.clippedSamples);
    }
    return ok;
}

// ---- spectrum ----

constexpr int fftSize = 4096;
// Bins at and above this index mirror the lower ones for real input, so the analysis stops here.
// levelOf also uses it as the magnitude that reads 0 dB.
constexpr int halfSize = fftSize / 2;
constexpr double bandCentres[31] = { 20,   25,   31.5, 40,   50,   63,   80,    100,   125,   160,   200,
                                     250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,  2500,
                                     3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000 };
// The sixth root of two. A band runs from its centre divided by this to its centre times this, one
// third of an octave: the 1000 Hz band covers about 890.9 to 1122.5 Hz.
constexpr double sixthOctave = 1.122462;

// In place, radix 2, decimation in time.
void fft (std::vector<float>& re, std::vector<float>& im)
{
    // Both arrays must have the same length, and it must be a power of two; the bit reversal and
    // the doubling of length below rely on it.
    const int n = (int) re.size();
    // Reorders the input by reversed index bits; j counts upwards with its carry running from the
    // top bit down. For n = 8, j takes 4, 2, 6, 1, 5, 3, 7. Swapping only when i < j moves each
    // pair once, here 1 with 4 and 3 with 6; a second swap would undo the first.
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap (re[(std::size_t) i], re[(std::size_t) j]);
            std::swap (im[(std::size_t) i], im[(std::size_t) j]);
        }
    }
    // Each pass joins neighbouring transforms of half the length into one of the full length,
    // until a single transform spans the array.
    for (int length = 2; length <= n; length <<= 1)
    {
        const double angle = -2.0 * juce::MathConstants<double>::pi / length;
        for (int start = 0; start < n; start += length)
            for (int k = 0; k < length / 2; ++k)
            {
                const double wr = std::cos (angle * k), wi = std::sin (angle * k);
                const auto a = (std::size_t) (start + k), b = (std::size_t) (start + k + length / 2);
                const double tr = wr * re[b] - wi * im[b], ti = wr * im[b] + wi * re[b];
                // The b entries are written first because they need the old a values, which the
                // next two lines overwrite.
                re[b] = (float) (re[a] - tr);
                im[b] = (float) (im[a] - ti);
                re[a] = (float) (re[a] + tr);
                im[a] = (float) (im[a] + ti);
            }
    }
}

// Turns the mean of squared magnitudes into dB relative to halfSize: a root mean square magnitude
// of 2048 reads 0 dB and 204.8 reads -20 dB. The 1e-9 floor stops the result at -180 dB.
double levelOf (double meanEnergy) { return 20.0 * std::log10 (std::max (std::sqrt (meanEnergy) / halfSize, 1e-9)); }

juce::String getSpectrum (ProcessorFacets& p, const juce::var&)
{
    const auto& ring = metersOf (p).getSpectrumRing();
    const int rate = ring.sampleRate.load (std::memory_order_relaxed);
    juce::Array<juce::var> centres, levels;
    for (double c : bandCentres)
        centres.add (c);
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("bandsHz", centres);
    const char* groupKeys[6] = { "sub_db", "low_db", "lowmid_db", "mid_db", "highmid_db", "high_db" };
    // Without a sample rate a bin has no frequency. The reply keeps the same keys as a measured
    // one, with fixed values, so a reader needs no special case.
    if (rate < 1)
    {
        for (int b = 0; b < 31; ++b)
            levels.add (-120.0);
        o->setProperty ("bandsDb", levels);
        o->setProperty ("centroidHz", 1000.0);
        for (const auto* key : groupKeys)
            o->setProperty (key, -120.0);
        o->setProperty ("tiltDbPerOct", 0.0);
        return objectReply (o);
    }

    std::vector<float> re ((std::size_t) fftSize), im ((std::size_t) fftSize, 0.0f), magnitude ((std::size_t) halfSize);
    const int size = (int) ring.samples.size();
    // Acquire order keeps the sample reads below from moving ahead of this load.
    const int end = ring.writeIndex.load (std::memory_order_acquire);
    for (int j = 0; j < fftSize; ++j)
    {
        // Takes the newest 4096 samples, oldest first, ending just before the write index. The
        // remainder can be negative, so size is added and the remainder taken again: with a ring
        // of 8192 and end at 100, j = 0 gives -3996 and then 4196.
        const int index = ((end - fftSize + j) % size + size) % size;
        // A Hann window, zero at both ends and close to one in the middle. It fades the cut edges,
        // which would otherwise spread a tone's energy over distant bins.
        const double window = 0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * j / (fftSize - 1)));
        re[(std::size_t) j] = (float) (ring.samples[(std::size_t) index].load (std::memory_order_relaxed) * window);
    }
    fft (re, im);
    for (int k = 0; k < halfSize; ++k)
        magnitude[(std::size_t) k] = std::sqrt (re[(std::size_t) k] * re[(std::size_t) k] + im[(std::size_t) k] * im[(std::size_t) k]);

    // At 48000 Hz a bin is about 11.72 Hz wide. The 20 Hz band, about 17.8 to 22.4 Hz, then falls
    // between bins 1 and 2, holds no bin and reads -120.
    const double binWidth = (double) rate / fftSize;
    double energy[31] {}, weighted = 0.0, total = 0.0;
    int bins[31] {};
    // Bin 0 is the constant offset, not a tone, so it stays out of the bands and the centroid.
    for (int k = 1; k < halfSize; ++k)
    {
        const double f = k * binWidth, m = magnitude[(std::size_t) k];
        weighted += f * m;
        total += m;
        // The rounded centres make some bands overlap slightly and leave small gaps between
        // others. A bin at 89.5 Hz fits both the 80 and the 100 Hz band, and the break gives it to
        // the lower one. A bin at 35.5 Hz fits neither neighbour and counts only towards the
        // centroid.
        for (int b = 0; b < 31; ++b)
            if (bandCentres[b] / sixthOctave <= f && f < bandCentres[b] * sixthOctave)
            {
                energy[b] += m * m;
                ++bins[b];
                break;
            }
    }
    double bandDb[31];
    for (int b = 0; b < 31; ++b)
    {
        // The energy is averaged over the band's bins, so a high band is not louder merely because
        // it holds more of them.
        bandDb[b] = bins[b] == 0 || energy[b] <= 0.0 ? -120.0 : levelOf (energy[b] / bins[b]);
        levels.add (bandDb[b]);
    }
    o->setProperty ("bandsDb", levels);
    // The mean frequency weighted by magnitude: equal magnitudes at 100 and 300 Hz give 200 Hz.
    o->setProperty ("centroidHz", total > 0.0 ? weighted / total : 1000.0);

    // A band belongs to the group that holds its centre, lower edge included: 50 Hz is in the
    // first group, 63 Hz in the second and 250 Hz in the third.
    const double groupEdges[7] = { 0, 60, 250, 500, 2000, 6000, 24000 };
    for (int g = 0; g < 6; ++g)
    {
        double sum = 0.0;
        int used = 0;
        for (int b = 0; b < 31; ++b)
            if (bandCentres[b] >= groupEdges[g] && bandCentres[b] < groupEdges[g + 1] && bins[b] > 0 && energy[b] > 0.0)
            {
                // Adds band averages, so bands weigh alike whatever their number of bins. Bands
                // without energy are left out instead of pulling the group down.
                sum += energy[b] / bins[b];
                ++used;
            }
        o->setProperty (groupKeys[g], used == 0 ? -120.0 : levelOf (sum / used));
    }

    // Sums for a least-squares line through band level against log2 of the centre. One step in x
    // is an octave, so the slope is in dB per octave: -20 dB at 1000 Hz and -23 dB at 2000 Hz
    // alone give -3. Bands at the -120 floor are skipped, since they would bend the line.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int b = 0; b < 31; ++b)
        if (bandDb[b] > -119.0)
        {
            const double x = std::log2 (bandCentres[b]);
            n += 1;
            sx += x;
            sy += bandDb[b];
            sxx += x * x;
            sxy += x * bandDb[b];
        }
    const double determinant = n * sxx - sx * sx;
    // Fewer than two usable bands fix no line, and a determinant near zero would make the division
    // meaningless; both answer a flat 0.
    o->setProperty ("tiltDbPerOct", n < 2 || std::abs (determinant) <= 1e-9 ? 0.0 : (n * sxy - sx * sy) / determinant);
    return objectReply (o);
}

// ---- loudness ----

double lufs (double energy, double count)
{
    // A mean square of 1.0 gives -0.691 and 0.01 gives -20.691. No samples or no energy gives -70,
    // which also keeps zero away from the logarithm.
    return count > 0 && energy > 0 ? -0.691 + 10.0 * std::log10 (energy / count) : -70.0;
}

// Walks the block ring back from the newest entry until `wanted` samples, an
// empty entry or the whole ring.
double recentLoudness (const Playback::OutputMeters::LoudnessAccumulators& l, double wanted)
{
    constexpr int ringSize = Playback::OutputMeters::loudnessRingSize;
    // The write index names the slot to be filled next, so the newest entry is one before it. At
    // index 0 this is -1, which the ring arithmetic below wraps to the last slot.
    const int newest = l.writeIndex.load (std::memory_order_acquire) - 1;
    double energy = 0.0, count = 0.0;
    for (int used = 0; used < ringSize && count < wanted; ++used)
    {
        const auto index = (std::size_t) ((newest - used + 2 * ringSize) % ringSize);
        const int samples = l.blockSamples[index].load (std::memory_order_relaxed);
        if (samples <= 0)
            break;
        // Blocks are weighted by their sample count, so short blocks do not count as much as long
        // ones.
        energy += (double) l.blockMeanSquare[index].load (std::memory_order_relaxed) * samples;
        count += samples;
    }
    return lufs (energy, count);
}

double loudnessRange (const Playback::OutputMeters::LoudnessAccumulators& l, int rate)
{
    constexpr int ringSize = Playback::OutputMeters::loudnessRingSize;
    // Below this rate width would come out as 0, and the division by it would fail.
    if (3 * rate < 512)
        return 0.0;
    // Three seconds counted in blocks of 512 samples: at 48000 Hz, 144000 / 512 gives 281 blocks.
    const int width = 3 * rate / 512;
    const int windows = ringSize / width;
    if (windows <= 1)
        return 0.0;
    const int newest = l.writeIndex.load (std::memory_order_acquire) - 1;
    double lowest = 0, highest = 0;
    bool any = false;
    for (int w = 0; w < windows; ++w)
    {
        double energy = 0.0, count = 0.0;
        for (int k = 0; k < width; ++k)
        {
            // The windows lie back to back, going from the newest block to older ones. Adding
            // twice the ring size keeps the dividend positive for the oldest block of the last
            // window.
            const auto index = (std::size_t) ((newest - w * width - k + 2 * ringSize) % ringSize);
            const int samples = l.blockSamples[index].load (std::memory_order_relaxed);
            energy += (double) l.blockMeanSquare[index].load (std::memory_order_relaxed) * samples;
            count += samples;
        }
        // Slots without samples add nothing to either sum, so a partly filled window is averaged
        // over what it holds, and only a wholly empty one is skipped.
        if (count <= 0)
            continue;
        const double level = lufs (energy, count);
        lowest = any ? std::min (lowest, level) : level;
        highest = any ? std::max (highest, level) : level;
        any = true;
    }
    return any ? highest - lowest : 0.0;
}

juce::String getLoudness (ProcessorFacets& p, const juce::var&)
{
    auto& meters = metersOf (p);
    const int rate = meters.getSpectrumRing().sampleRate.load (std::memory_order_relaxed);
    const auto& l = meters.getLoudness();
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    if (rate <= 0)
    {
        o->setProperty ("integratedLufs", -70.0);
        o->setProperty ("shortTermLufs", -70.0);
        o->setProperty ("momentaryLufs", -70.0);
        o->setProperty ("truePeakDb", -120.0);
        o->setProperty ("lra", 0.0);
        return objectReply (o);
    }
    o->setProperty ("integratedLufs", lufs (l.totalEnergy.load(), (double) l.totalSamples.load()));
    o->setProperty ("shortTermLufs", recentLoudness (l, 3000.0 * rate / 1000.0));
    // Blocks are taken whole, so the span can run slightly over: at 48000 Hz, 19200 samples are
    // wanted, and with blocks of 512 the walk takes 38 of them, 19456 samples.
    o->setProperty ("momentaryLufs", recentLoudness (l, 400.0 * rate / 1000.0));
    // The figure comes from the stored sample peak: 1.0 gives 0 dB, and 0.000001 or less gives
    // -120.
    const double peak = l.samplePeak.load();
    o->setProperty ("truePeakDb", peak > 0.000001 ? 20.0 * std::log10 (peak) : -120.0);
    o->setProperty ("lra", loudnessRange (l, rate));
    return objectReply (o);
}

juce::String resetLoudness (ProcessorFacets& p, const juce::var&)
{
    auto& l = metersOf (p).getLoudness();
    l.totalEnergy.store (0.0);
    l.totalSamples.store (0);
    l.samplePeak.store (0.0f);
    for (auto& meanSquare : l.blockMeanSquare)
        meanSquare.store (0.0f);
    // A slot with zero samples is what ends the walk in recentLoudness, so clearing these counts
    // makes the older blocks disappear from the short readings.
    for (auto& samples : l.blockSamples)
        samples.store (0);
    l.writeIndex.store (0);
    return ok;
}

// ---- reference audio ----

juce::String errorObject (const juce::String& message)
{
    // Failures of the load command answer an object with an "error" key, not the plain text that
    // withSession gives for a missing session.
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("error", message);
    return objectReply (o);
}

ReferenceAudioTrack& referenceOf (ProcessorFacets& p) { return p.getMediaPlayback().getReferenceTrack(); }

juce::String loadReferenceAudio (ProcessorFacets& p, const juce::var& params)
{
    const auto path = getString (params, "path", {});
    if (path.isEmpty())
        return errorObject ("missing 'path' parameter");
    // A relative path is taken from the working folder.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    // A folder is refused here too. The loaded reference has not been touched up to this point.
    if (! file.existsAsFile())
        return errorObject ("file not found: " + path);
    auto& reference = referenceOf (p);
    if (! reference.loadFile (file))
        return errorObject ("failed to load audio file");
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("loaded", true);
    // The full path tells the caller which file a relative path led to.
    o->setProperty ("path", file.getFullPathName());
    o->setProperty ("durationSec", reference.getDurationSeconds());
    return objectReply (o);
}

juce::String clearReferenceAudio (ProcessorFacets& p, const juce::var&)
{
    referenceOf (p).clear();
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("cleared", true);
    return objectReply (o);
}

juce::String getReferenceAudio (ProcessorFacets& p, const juce::var&)
{
    auto& reference = referenceOf (p);
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("loaded", reference.isLoaded());
    o->setProperty ("visible", reference.isVisible());
    o->setProperty ("audible", reference.isAudible());
    o->setProperty ("volume", reference.getVolume());
    o->setProperty ("filePath", reference.getFilePath());
    o->setProperty ("durationSec", reference.getDurationSeconds());
    return objectReply (o);
}

juce::String setReferenceVolume (ProcessorFacets& p, const juce::var& params)
{
    // Without a volume parameter the reference is set to 0.5 instead of keeping its present
    // volume. The reply repeats this value; get_reference_audio reads the track's own.
    const float volume = getFloat (params, "volume", 0.5f);
    referenceOf (p).setVolume (volume);
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("volume", volume);
    return objectReply (o);
}
} // namespace

void registerMeteringCommands (CommandTable& table)
{
    // withSession answers for a missing processor, so the handlers can take it by reference and
    // need no null check.
    table.add ("get_audio_meters", withSession (getAudioMeters));
    table.add ("reset_audio_meters", withSession (resetAudioMeters));
    table.add ("get_spectrum", withSession (getSpectrum));
    table.add ("get_loudness", withSession (getLoudness));
    table.add ("reset_loudness", withSession (resetLoudness));
    table.add ("load_reference_audio", withSession (loadReferenceAudio));
    table.add ("clear_reference_audio", withSession (clearReferenceAudio));
    table.add ("get_reference_audio", withSession (getReferenceAudio));
    table.add ("set_reference_volume", withSession (setReferenceVolume));
}
} // namespace zibro::commands
