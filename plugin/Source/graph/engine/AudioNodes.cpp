/*
 * Renders one block of audio for each built-in node kind, from host input and output to gain,
 * mixing, shaping, oscillator, filter, envelope and delay. Each processAudio fetches its
 * parameters, control rows and buffers through small helpers that turn a missing one into a
 * fallback value or a null pointer, so unconnected ports need no special setup. The oscillator,
 * filter, envelope and delay look up their state at the start of a block, advance it sample by
 * sample and leave it where the next block goes on. The delay also needs prepareState to size its
 * lines; until then it passes its input through. The install functions at the end enter the kinds
 * into a registry.
 */
#include "graph/engine/AudioNodes.h"

#include "graph/BuiltinKinds.h"
#include "graph/engine/NodeInstall.h"
#include "graph/NodeStateStore.h"
#include "graph/engine/BlockIO.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Sonvale::grid
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr float maxFinite = std::numeric_limits<float>::max();

// The fallback stands in only for a parameter that was not supplied; a supplied value comes back
// unchecked, so each node does its own clamping.
float param (const ProcessContext& ctx, int i, float fallback) noexcept
{
    return ctx.params != nullptr && i < ctx.numParams ? ctx.params[i] : fallback;
}

bool hasParam (const ProcessContext& ctx, int i) noexcept { return ctx.params != nullptr && i < ctx.numParams; }

// A control row holds one value per sample. Null means nothing modulates this input, which the
// callers below treat as zero or as an open gate.
const float* controlRow (const ProcessContext& ctx, int i) noexcept
{
    return ctx.controlBuffers != nullptr && i < ctx.numControlBuffers ? ctx.controlBuffers[i] : nullptr;
}

const float* audioIn (const ProcessContext& ctx, int i) noexcept
{
    return ctx.audioIn != nullptr && i < ctx.numAudioIn ? ctx.audioIn[i] : nullptr;
}

float* audioOut (const ProcessContext& ctx, int i) noexcept
{
    return ctx.audioOut != nullptr && i < ctx.numAudioOut ? ctx.audioOut[i] : nullptr;
}

// Channels lie one after another, channelStride floats apart, whatever the block length: with a
// stride of 512, channel 1 starts at float 512 even in a block of 64 samples.
float* channel (float* base, const ProcessContext& ctx, int c) noexcept { return base + (size_t) c * (size_t) ctx.channelStride; }
const float* channel (const float* base, const ProcessContext& ctx, int c) noexcept
{
    return base + (size_t) c * (size_t) ctx.channelStride;
}

void clear (float* d, int n) noexcept { std::memset (d, 0, sizeof (float) * (size_t) n); }

// Halves away from zero.
int roundInt (float v) noexcept { return (int) std::lround (v); }

// The positive test also sends NaN to the fallback, so callers can divide by the result.
double rateOf (const ProcessContext& ctx) noexcept { return ctx.sampleRate > 0.0 ? ctx.sampleRate : 44100.0; }

// Yields null when there is no store or the state found is of another type, so a node needs just
// one test before using it.
template <typename T>
T* stateOf (const ProcessContext& ctx) noexcept
{
    if (ctx.stateStore == nullptr)
        return nullptr;
    return dynamic_cast<T*> (ctx.stateStore->find (ctx.voice, NodeId (ctx.nodeId)));
}

// Smooths a jump of height 2 at the phase wrap over one sample on each side. t is the phase in
// 0..1 and dt the phase step per sample. With dt 0.1, t 0.95 gives +0.25 and t 0.05 gives -0.25;
// further from the wrap the correction is 0.
double polyBlep (double t, double dt) noexcept
{
    if (dt <= 0.0)
        return 0.0;
    if (t < dt)
    {
        const double u = t / dt;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - dt)
    {
        const double u = (t - 1.0) / dt;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

// Fills every graph channel, with silence where there is no source, so nothing old stays in the
// buffer. Graph channels beyond the host's repeat the last host channel: a mono host feeds both
// sides of a stereo graph.
void copyHostChannels (const ProcessContext& ctx, const float* const* source, float* out) noexcept
{
    for (int c = 0; c < ctx.numChannels; ++c)
    {
        float* d = channel (out, ctx, c);
        const float* s = nullptr;
        if (source != nullptr && ctx.numHostChannels > 0)
            s = source[std::min (c, ctx.numHostChannels - 1)];
        if (s != nullptr)
            std::memcpy (d, s, sizeof (float) * (size_t) ctx.numSamples);
        else
            clear (d, ctx.numSamples);
    }
}
} // namespace

// Clears the sound but keeps the line sizes and length, so a prepared state stays prepared and
// nothing is allocated.
void DelayState::reset()
{
    std::fill (line0.begin(), line0.end(), 0.0f);
    std::fill (line1.begin(), line1.end(), 0.0f);
    writeIndex = 0;
}

void AudioInNode::processAudio (ProcessContext& ctx) noexcept
{
    for (int o = 0; o < ctx.numAudioOut; ++o)
        if (float* out = audioOut (ctx, o))
            copyHostChannels (ctx, ctx.hostIn, out);
}

// Overwrites the host channels instead of adding to them, and clears them when nothing is
// connected. Host channels beyond the graph's repeat the last graph channel.
void AudioOutNode::processAudio (ProcessContext& ctx) noexcept
{
    if (ctx.hostOut == nullptr)
        return;
    const float* in = audioIn (ctx, 0);
    for (int j = 0; j < ctx.numHostChannels; ++j)
    {
        float* d = ctx.hostOut[j];
        if (d == nullptr)
            continue;
        if (in != nullptr && ctx.numChannels > 0)
            std::memcpy (d, channel (in, ctx, std::min (j, ctx.numChannels - 1)), sizeof (float) * (size_t) ctx.numSamples);
        else
            clear (d, ctx.numSamples);
    }
}

void TrackTapNode::processAudio (ProcessContext& ctx) noexcept
{
    const float* const* source = nullptr;
    // Parameter 0 carries the track id as a float, hence the rounding. Without it, or when no aux
    // input has that id, source stays null and copyHostChannels writes silence.
    const int track = hasParam (ctx, 0) ? roundInt (ctx.params[0]) : -1;
    if (track >= 0 && ctx.blockIO != nullptr)
        for (int a = 0; a < ctx.blockIO->numAuxInputs(); ++a)
            if (ctx.blockIO->auxTrackId (a) == track)
            {
                source = ctx.blockIO->auxInputChannels (a);
                break;
            }

    for (int o = 0; o < ctx.numAudioOut; ++o)
        if (float* out = audioOut (ctx, o))
            copyHostChannels (ctx, source, out);
}

void GainNode::processAudio (ProcessContext& ctx) noexcept
{
    float* out = audioOut (ctx, 0);
    if (out == nullptr)
        return;
    const float* in = audioIn (ctx, 0);
    const float g = param (ctx, 0, 1.0f);
    const float* ctl = controlRow (ctx, 0);
    for (int c = 0; c < ctx.numChannels; ++c)
    {
        float* y = channel (out, ctx, c);
        if (in == nullptr)
        {
            clear (y, ctx.numSamples);
            continue;
        }
        const float* x = channel (in, ctx, c);
        // The control value is added to the gain, not multiplied with it. The floor at zero lets
        // modulation silence the signal but not invert it: gain 0.5 with control -0.8 gives 0.
        for (int k = 0; k < ctx.numSamples; ++k)
            y[k] = x[k] * std::max (0.0f, g + (ctl != nullptr ? ctl[k] : 0.0f));
    }
}

// The second audio input is the control signal, multiplied in per channel and sample with no
// clamp, so negative values invert the sound. If either input is missing the output is silent.
void VcaNode::processAudio (ProcessContext& ctx) noexcept
{
    float* out = audioOut (ctx, 0);
    if (out == nullptr)
        return;
    const float* in = audioIn (ctx, 0);
    const float* cv = audioIn (ctx, 1);
    const float depth = param (ctx, 0, 1.0f);
    for (int c = 0; c < ctx.numChannels; ++c)
    {
        float* y = channel (out, ctx, c);
        if (in == nullptr || cv == nullptr)
        {
            clear (y, ctx.numSamples);
            continue;
        }
        const float* x = channel (in, ctx, c);
        const float* v = channel (cv, ctx, c);
        for (int k = 0; k < ctx.numSamples; ++k)
            y[k] = x[k] * v[k] * depth;
    }
}

void ShaperNode::processAudio (ProcessContext& ctx) noexcept
{
    float* out = audioOut (ctx, 0);
    if (out == nullptr)
        return;
    const float* in = audioIn (ctx, 0);
    const float drive = param (ctx, 0, 1.0f);
    const int type = hasParam (ctx, 1) ? roundInt (ctx.params[1]) : 0;
    const float* ctl = controlRow (ctx, 0);
    for (int c = 0; c < ctx.numChannels; ++c)
    {
        float* y = channel (out, ctx, c);
        if (in == nullptr)
        {
            clear (y, ctx.numSamples);
            continue;
        }
        const float* x = channel (in, ctx, c);
        for (int k = 0; k < ctx.numSamples; ++k)
        {
            // Drive scales the input before the curve. Type 1 clips hard and every other type uses
            // tanh: input 0.5 with drive 4 becomes 2, which clips to 1 or bends to about 0.96.
            const float d = std::max (0.0f, drive + (ctl != nullptr ? ctl[k] : 0.0f));
            const float v = x[k] * d;
            y[k] = type == 1 ? std::min (1.0f, std::max (-1.0f, v)) : std::tanh (v);
        }
    }
}

void MixerNode::processAudio (ProcessContext& ctx) noexcept
{
    float* out = audioOut (ctx, 0);
    if (out == nullptr)
        return;
    for (int c = 0; c < ctx.numChannels; ++c)
    {
        float* y = channel (out, ctx, c);
        // The inputs are added up below, so the sum has to start from zero.
        clear (y, ctx.numSamples);
        for (int i = 0; i < 4; ++i)
        {
            const float* in = audioIn (ctx, i);
            if (in == nullptr)
                continue;
            // An input without a parameter of its own is muted, except that with no parameters at
            // all the first input passes at full level.
            float g = 0.0f;
            if (hasParam (ctx, i))
                g = ctx.params[i];
            else if (i == 0 && ctx.numParams == 0)
                g = 1.0f;
            // Besides saving work, the skip keeps a muted input holding infinity or NaN out of the
            // sum, since zero times either is NaN.
            if (g == 0.0f)
                continue;
            const float* x = channel (in, ctx, c);
            for (int k = 0; k < ctx.numSamples; ++k)
                y[k] += x[k] * g;
        }
    }
}

void OscillatorNode::processAudio (ProcessContext& ctx) noexcept
{
    auto* st = stateOf<OscState> (ctx);
    float* out = audioOut (ctx, 0);
    if (st == nullptr || out == nullptr)
        return;
    const float f0 = param (ctx, 0, 220.0f);
    const int wave = hasParam (ctx, 1) ? roundInt (ctx.params[1]) : 0;
    const float level = param (ctx, 2, 0.5f);
    const double sr = rateOf (ctx);
    const float* fm = controlRow (ctx, 0);
    const float* pitch = controlRow (ctx, 1);
    const int channels = std::min (ctx.numChannels, 8);

    // The phase is a fraction of a cycle and carries over from the last block, so the wave has no
    // step at block borders.
    double t = st->phase;
    for (int k = 0; k < ctx.numSamples; ++k)
    {
        // A positive pitch value replaces the base frequency; zero or less falls back to the
        // parameter. The other row then scales the result: 220 Hz with a value of 0.5 becomes 330
        // Hz.
        double f = pitch != nullptr && pitch[k] > 0.0f ? (double) pitch[k] : (double) f0;
        if (fm != nullptr)
            f *= 1.0 + (double) fm[k];
        // Strong negative modulation stops the phase instead of running it backwards. The upper
        // bound keeps dt at 0.5 or less, so the single subtraction after the step is enough to
        // wrap the phase.
        f = std::clamp (f, 0.0, sr * 0.5);
        const double dt = f / sr;

        double v;
        if (wave == 1)
            v = 2.0 * t - 1.0 - polyBlep (t, dt);
        else if (wave == 2)
        {
            // The square also falls at half a cycle. Shifting the phase by 0.5 puts that edge at
            // the wrap of t2, and its correction is subtracted because the jump goes down.
            double t2 = t + 0.5;
            if (t2 >= 1.0)
                t2 -= 1.0;
            v = (t < 0.5 ? 1.0 : -1.0) + polyBlep (t, dt) - polyBlep (t2, dt);
        }
        else
            v = std::sin (twoPi * t);

        t += dt;
        if (t >= 1.0)
            t -= 1.0;

        const float y = (float) (v * level);
        for (int c = 0; c < channels; ++c)
            channel (out, ctx, c)[k] = y;
    }
    st->phase = t;
}

void SvfNode::processAudio (ProcessContext& ctx) noexcept
{
    auto* st = stateOf<SvfState> (ctx);
    if (st == nullptr)
        return;
    const float fc0 = param (ctx, 0, 1000.0f);
    const float r0 = param (ctx, 1, 0.2f);
    const int mode = hasParam (ctx, 2) ? roundInt (ctx.params[2]) : 0;
    double sr = ctx.sampleRate;
    // The tangent below grows without bound as the cutoff nears half the sample rate, so the
    // cutoff is held under that point. The fallback pair keeps the same ratio: 0.45 of 44100 is
    // 19845.
    double ceiling = 0.45 * sr;
    if (! (sr > 0.0))
    {
        sr = 44100.0;
        ceiling = 19845.0;
    }
    const float* cutCtl = controlRow (ctx, 0);
    const float* resCtl = controlRow (ctx, 1);
    const float* in = audioIn (ctx, 0);
    float* out = audioOut (ctx, 0);
    if (in == nullptr || out == nullptr)
        return;
    const int channels = std::min (ctx.numChannels, 2);

    for (int k = 0; k < ctx.numSamples; ++k)
    {
        // A control value of 1 raises the cutoff by seven octaves, a factor of 128; 1000 Hz would
        // become 128000 Hz and is then cut to the ceiling.
        double fc = fc0 * std::exp2 (7.0 * (cutCtl != nullptr ? cutCtl[k] : 0.0f));
        fc = std::clamp (fc, 20.0, ceiling);
        // Resonance 0..1 maps to q 0.5..10, and damping is its inverse: 0.2 gives q 2.4 and kd
        // about 0.42. Lower q values, and NaN, take the full damping of 2.
        const double q = (r0 + (resCtl != nullptr ? resCtl[k] : 0.0f)) * 9.5 + 0.5;
        const double kd = q >= 0.5 ? 1.0 / q : 2.0;
        const double g = std::tan (juce::MathConstants<double>::pi * fc / sr);
        // These factors solve the feedback loop for the current sample directly, without a
        // one-sample delay. They are worked out per sample because both controls may move within a
        // block.
        const double a1 = 1.0 / (1.0 + g * (g + kd));
        const double a2 = g * a1;
        const double a3 = g * a2;
        for (int c = 0; c < channels; ++c)
        {
            const float x = channel (in, ctx, c)[k];
            const double ic1 = st->ic1[c], ic2 = st->ic2[c];
            const double diff = x - ic2;
            const double band = a1 * ic1 + a2 * diff;
            const double low = ic2 + a2 * ic1 + a3 * diff;
            float n1 = (float) (2.0 * band - ic1);
            float n2 = (float) (2.0 * low - ic2);
            // A state that is infinite or NaN would feed itself into every later sample, so it
            // starts again from zero.
            st->ic1[c] = std::abs (n1) > maxFinite || std::isnan (n1) ? 0.0f : n1;
            st->ic2[c] = std::abs (n2) > maxFinite || std::isnan (n2) ? 0.0f : n2;
            // The high output is what remains of the input once the damped band and the low part
            // are taken away; every mode other than 0 and 1 gets it.
            double y = mode == 0 ? low : mode == 1 ? band : x - kd * band - low;
            channel (out, ctx, c)[k] = (float) y;
        }
    }
}

void EnvelopeNode::processAudio (ProcessContext& ctx) noexcept
{
    auto* st = stateOf<EnvState> (ctx);
    float* out = audioOut (ctx, 0);
    if (st == nullptr || out == nullptr)
        return;
    const double sr = rateOf (ctx);
    // The lower limit on the times keeps the step divisions below finite.
    const float a = std::max (param (ctx, 0, 0.01f), 0.0001f);
    const float d = std::max (param (ctx, 1, 0.1f), 0.0001f);
    const float s = std::clamp (param (ctx, 2, 0.7f), 0.0f, 1.0f);
    const float r = std::max (param (ctx, 3, 0.2f), 0.0001f);
    const float* gateRow = controlRow (ctx, 0);
    const int channels = std::min (ctx.numChannels, 8);

    auto attackStep = [&] {
        // The rise starts from the level at the gate edge and takes the whole attack time from
        // there: from 0.4 in 0.01 s at 48000 Hz, each sample adds 0.6 / 480 = 0.00125.
        st->level += st->startLevel >= 1.0f ? 1.0f : (float) ((1.0f - st->startLevel) / (a * sr));
        if (st->level >= 1.0f)
        {
            st->level = 1.0f;
            st->stage = 2;
        }
    };
    auto decayStep = [&] {
        st->level -= (float) ((1.0f - s) / (d * sr));
        // With sustain at 1 the step is zero, and this test still ends the stage at once.
        if (! (st->level > s))
        {
            st->level = s;
            st->stage = 3;
        }
    };
    auto releaseStep = [&] {
        // The fall is linear and sized by the level at release, so it takes r seconds from any
        // height.
        st->level -= (float) (st->startLevel / (r * sr));
        if (st->level <= 0.0f)
        {
            st->level = 0.0f;
            st->stage = 0;
        }
    };

    for (int k = 0; k < ctx.numSamples; ++k)
    {
        const bool gate = gateRow != nullptr && gateRow[k] > 0.5f;
        // The gate of the previous sample is kept in the state, so an edge on the first sample of
        // a block is seen too. The edge sample already takes the first step of its new stage.
        if (gate && ! st->gate)
        {
            st->stage = 1;
            st->startLevel = st->level;
            attackStep();
        }
        else if (! gate && st->gate)
        {
            if (st->stage == 0)
                st->level = 0.0f;
            else
            {
                st->stage = 4;
                st->startLevel = st->level;
                releaseStep();
            }
        }
        else
        {
            switch (st->stage)
            {
                case 1: attackStep(); break;
                case 2: decayStep(); break;
                // Reads the parameter again, so a new sustain value is heard while the note is
                // held.
                case 3: st->level = s; break;
                case 4: releaseStep(); break;
                default: st->level = 0.0f; break;
            }
        }
        st->gate = gate;
        for (int c = 0; c < channels; ++c)
            channel (out, ctx, c)[k] = st->level;
    }
}

void DelayLineNode::prepareState (NodeState& state, double sampleRate, int maxBlockSize) const
{
    auto* st = dynamic_cast<DelayState*> (&state);
    if (st == nullptr)
        return;
    const int block = std::max (maxBlockSize, 1);
    // Room for two seconds, one block and one sample more: 48000 Hz with blocks of 512 gives
    // 96513.
    const int length = sampleRate > 0.0 ? (int) std::floor (2.0 * sampleRate) + block + 1 : 88200 + block + 1;
    // Refilled only when the length changes, so preparing again with the same settings keeps the
    // sound in the lines.
    if ((int) st->line0.size() != length)
        st->line0.assign ((size_t) length, 0.0f);
    if ((int) st->line1.size() != length)
        st->line1.assign ((size_t) length, 0.0f);
    st->length = length;
    if (st->writeIndex >= length)
        st->writeIndex = 0;
}

void DelayLineNode::processAudio (ProcessContext& ctx) noexcept
{
    auto* st = stateOf<DelayState> (ctx);
    float* out = audioOut (ctx, 0);
    if (st == nullptr || out == nullptr)
        return;
    const float* in = audioIn (ctx, 0);
    const int channels = ctx.numChannels >= 2 ? 2 : std::max (ctx.numChannels, 0);
    const int n = ctx.numSamples;
    const int L = st->length;

    // Lines that were never sized, or are shorter than length, cannot be indexed, so the input
    // goes through undelayed.
    if (L <= 0 || st->line0.empty() || (int) st->line0.size() < L || (int) st->line1.size() < L)
    {
        for (int c = 0; c < channels; ++c)
        {
            float* y = channel (out, ctx, c);
            if (in != nullptr)
                std::memcpy (y, channel (in, ctx, c), sizeof (float) * (size_t) n);
            else
                clear (y, n);
        }
        return;
    }

    const float t0 = param (ctx, 0, 0.25f);
    const float fb0 = param (ctx, 1, 0.3f);
    const float m = std::clamp (param (ctx, 2, 0.5f), 0.0f, 1.0f);
    const double sr = rateOf (ctx);
    const float* timeCtl = controlRow (ctx, 0);
    const float* fbCtl = controlRow (ctx, 1);

    for (int c = 0; c < channels; ++c)
    {
        float* line = c == 0 ? st->line0.data() : st->line1.data();
        float* y = channel (out, ctx, c);
        const float* x = in != nullptr ? channel (in, ctx, c) : nullptr;
        // Both channels start from the same stored index and walk their own copy; the shared one
        // moves once, after the loop over channels.
        int w = st->writeIndex;
        for (int k = 0; k < n; ++k)
        {
            double D = std::max (0.0, (double) t0 + 2.0 * (timeCtl != nullptr ? timeCtl[k] : 0.0f)) * sr;
            // At least one sample, because the slot at w is written only after the read; at most L
            // - 2, because the interpolation also reads one sample further back.
            D = std::clamp (D, 1.0, (double) (L - 2));
            const int whole = (int) std::floor (D);
            const float frac = (float) (D - whole);
            const int i = w - whole;
            // Blends the two samples around the wanted time: a delay of 100.25 takes 0.75 of the
            // one 100 back and 0.25 of the one 101 back. The double remainder brings negative
            // positions into 0..L-1.
            const float yd = frac * line[((i - 1) % L + L) % L] + (1.0f - frac) * line[(i % L + L) % L];
            // Staying below 1 makes the repeats die away.
            const float fb = std::clamp (fb0 + (fbCtl != nullptr ? fbCtl[k] : 0.0f), 0.0f, 0.99f);
            const float xin = x != nullptr ? x[k] : 0.0f;
            float v = fb * yd + xin;
            line[w] = std::abs (v) > maxFinite || std::isnan (v) ? 0.0f : v;
            if (++w >= L)
                w = 0;
            y[k] = yd * m + xin * (1.0f - m);
        }
    }
    st->writeIndex = (int) (((long long) st->writeIndex + n) % L);
}

namespace
{
// A plain function pointer per class, so a second install pass is a no-op.
template <typename T>
void installRow (NodeRegistry& registry, const char* kind)
{
    install::registerBuiltinRow<T> (registry, kind, [] (NodeKindSpec& spec) {
        spec.domain = Carrier::audio;
        spec.latencySamples = 0;
    });
}
} // namespace

void installAudioNodeFactories (NodeRegistry& registry)
{
    installRow<AudioInNode> (registry, "audio.in");
    installRow<AudioOutNode> (registry, "audio.out");
    installRow<GainNode> (registry, "audio.gain");
    installRow<TrackTapNode> (registry, "audio.tracktap");
}

// Of these kinds, the oscillator, filter, envelope and delay create a state; the rest work from
// the current block alone.
void installAudioDspNodeFactories (NodeRegistry& registry)
{
    installRow<OscillatorNode> (registry, "audio.osc");
    installRow<SvfNode> (registry, "audio.svf");
    installRow<EnvelopeNode> (registry, "audio.env");
    installRow<VcaNode> (registry, "audio.vca");
    installRow<ShaperNode> (registry, "audio.shaper");
    installRow<MixerNode> (registry, "audio.mixer");
    installRow<DelayLineNode> (registry, "audio.delay");
}
} // namespace Sonvale::grid
