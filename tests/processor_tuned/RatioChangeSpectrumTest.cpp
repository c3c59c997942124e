// FM and virtual-analog notes whose link ratio changes while they sound, under
// the program's own transport and under a host transport: the rendered audio,
// measured by FFT, is at the solver's new frequency from the block after the
// change on.
//
// Measuring: 32768 samples (0.68 s at 48 kHz) under a Blackman-Harris window;
// the largest bin of a 4x zero-padded FFT in the search band, then a
// golden-section search of the windowed spectrum around it. On two synthetic
// sines (the test's own check) this finds the frequency within 1e-4 cent, so
// the 0.01 cent bound below is the voices' error, not the tool's.

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"

#include "synth/fm/Dx7PresetManager.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "support/PlayingHost.h"
#include "model/Track.h"
#include "synth/va/VAVoiceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int windowSize = 32768;

void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = -2.0 * std::numbers::pi / (double) len;
        const std::complex<double> step (std::cos (angle), std::sin (angle));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

std::vector<double> blackmanHarris (const std::vector<double>& x)
{
    std::vector<double> w (x.size());
    const double n = (double) x.size() - 1.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = 2.0 * std::numbers::pi * (double) i / n;
        w[i] = x[i] * (0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t));
    }
    return w;
}

// |DTFT| of the windowed signal at hz.
double magnitudeAt (const std::vector<double>& windowed, double hz)
{
    const std::complex<double> step = std::polar (1.0, -2.0 * std::numbers::pi * hz / rate);
    std::complex<double> rotor (1.0, 0.0), sum (0.0, 0.0);
    for (size_t i = 0; i < windowed.size(); ++i)
    {
        sum += windowed[i] * rotor;
        rotor *= step;
        if ((i & 1023) == 1023)
            rotor /= std::abs (rotor); // keeps the recurrence on the unit circle
    }
    return std::abs (sum);
}

// Frequency of the strongest partial between lo and hi Hz.
double peakHz (const std::vector<double>& x, double lo, double hi)
{
    const auto windowed = blackmanHarris (x);
    std::vector<std::complex<double>> bins (windowed.size() * 4);
    for (size_t i = 0; i < windowed.size(); ++i)
        bins[i] = windowed[i];
    fft (bins);
    const double binHz = rate / (double) bins.size();
    size_t peak = (size_t) std::ceil (lo / binHz);
    for (size_t k = peak; k <= (size_t) (hi / binHz); ++k)
        if (std::abs (bins[k]) > std::abs (bins[peak]))
            peak = k;
    double a = (peak - 1.0) * binHz, b = (peak + 1.0) * binHz;
    const double g = (std::sqrt (5.0) - 1.0) / 2.0;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = magnitudeAt (windowed, c), fd = magnitudeAt (windowed, d);
    while (b - a > 1e-6)
    {
        if (fc > fd)
        {
            b = d, d = c, fd = fc;
            c = b - g * (b - a);
            fc = magnitudeAt (windowed, c);
        }
        else
        {
            a = c, c = d, fc = fd;
            d = a + g * (b - a);
            fd = magnitudeAt (windowed, d);
        }
    }
    return 0.5 * (a + b);
}

double cents (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }

using HostTransport = zibrotest::PlayingHost;

struct Rig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    ProcessorFacets& p = *owned;
    HostTransport host;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;

    explicit Rig (Sonvale::SynthType type)
    {
        p.getTrackSettings().initializeTracks (1);
        p.getTrackSettings().getTracksForEdit()[0].useExternalInstrument = false;
        p.getTrackSettings().getTracksForEdit()[0].synthType = type;
        p.prepareToPlay (rate, blockSize);
        midi.ensureSize (8192);
        if (type == Sonvale::SynthType::FM)
        {
            auto* fm = p.getTrackInstruments().getTrackFmVoiceManager (0);
            fm->init (rate);
            fm->setPatch (Dx7PresetManager::makeInitVoice().data.data());
        }
        else
            p.getTrackInstruments().getTrackVaVoiceManager (0)->init (rate);
    }
    ~Rig()
    {
        p.setPlayHead (nullptr);
        p.releaseResources();
    }

    // Renders `blocks` blocks; returns the left channel.
    std::vector<double> render (int blocks)
    {
        std::vector<double> out;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            midi.clear();
            p.processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
                out.push_back (buffer.getSample (0, i));
        }
        return out;
    }
};
} // namespace

TEST (RatioChangeSpectrum, TheMeasuringToolFindsASineWithin1e4Cent)
{
    // A 733.33 Hz partial beside a louder 440 Hz one, as in the test below.
    std::vector<double> x (windowSize);
    const double want = 440.0 * 5.0 / 3.0;
    for (int i = 0; i < windowSize; ++i)
        x[(size_t) i] = 0.8 * std::sin (2 * std::numbers::pi * 440.0 * i / rate + 0.3)
                        + 0.3 * std::sin (2 * std::numbers::pi * want * i / rate + 1.1);
    EXPECT_NEAR (cents (peakHz (x, 690.0, 780.0), want), 0.0, 1e-4);
    EXPECT_NEAR (cents (peakHz (x, 400.0, 480.0), 440.0), 0.0, 1e-4);
}

// A4 and E5 linked 3:2; the link becomes 5:3 while both sound.
TEST (RatioChangeSpectrum, FmAndVaNotesSoundAtTheNewRatioFromTheNextBlock)
{
    for (const auto type : { Sonvale::SynthType::FM, Sonvale::SynthType::VirtualAnalog })
        for (const bool hostTransport : { false, true })
        {
            SCOPED_TRACE (std::string (type == Sonvale::SynthType::FM ? "FM" : "VA")
                          + (hostTransport ? ", host transport" : ", own transport"));
            Rig r (type);
            const int track = r.p.getTrackSettings().getTracks()[0].id;
            const int a = zibrotest::addStoredNote (r.p, 69, 0.0f, 64.0f, track).id;
            const int e = zibrotest::addStoredNote (r.p, 76, 0.0f, 64.0f, track).id;
            const int link = zibrotest::addLink (r.p, e, a, 3, 2);
            if (hostTransport)
                r.p.setPlayHead (&r.host);
            else
            {
                r.p.getTransport().previewStartBeat.store (0.0);
                r.p.getTransport().startPreviewTransport (false);
            }

            r.render (48); // past the envelopes' attack and decay
            const auto before = r.render (windowSize / blockSize);
            EXPECT_NEAR (cents (peakHz (before, 620.0, 700.0), r.p.getRenderCopies().getActualNoteFrequencySafe (e)), 0.0, 0.01);

            ASSERT_TRUE (r.p.getNotesAndLinks().setLinkRatio (link, 5, 3, false));
            r.render (1); // the block that takes the change
            const auto after = r.render (windowSize / blockSize);
            const double solved = r.p.getRenderCopies().getActualNoteFrequencySafe (e);
            ASSERT_NEAR (cents (solved, 440.0 * 5.0 / 3.0), 0.0, 1e-3);
            EXPECT_NEAR (cents (peakHz (after, 690.0, 780.0), solved), 0.0, 0.01);
            // The root keeps its pitch.
            EXPECT_NEAR (cents (peakHz (after, 400.0, 480.0), 440.0), 0.0, 0.01);

            if (! hostTransport)
                r.p.getTransport().stopPreviewTransport (false);
        }
}

// Notes the FM and VA engines cannot play below half the sample rate run
// silently instead of folding back as aliases; a high note below it sounds.
TEST (RatioChangeSpectrum, FmAndVaNotesAtOrAboveNyquistAreSilent)
{
    struct Case
    {
        int key;
        float cents;
        bool audible;
    };
    const Case cases[] = { { 100, 0.0f, true }, { 127, 1150.0f, false }, { 127, 1500.0f, false } };
    for (const auto type : { Sonvale::SynthType::FM, Sonvale::SynthType::VirtualAnalog })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (type == Sonvale::SynthType::FM ? "FM" : "VA") + " key " + std::to_string (c.key)
                          + " +" + std::to_string (c.cents) + " cents");
            Rig r (type);
            const int id = zibrotest::addStoredNote (r.p, c.key, 0.0f, 64.0f, r.p.getTrackSettings().getTracks()[0].id, c.cents).id;
            r.p.getTransport().previewStartBeat.store (0.0);
            r.p.getTransport().startPreviewTransport (false);
            const auto out = r.render (24);
            const double hz = r.p.getRenderCopies().getActualNoteFrequencySafe (id);
            ASSERT_EQ (hz >= 0.5 * rate, ! c.audible) << hz;
            double peak = 0.0;
            for (const double s : out)
            {
                ASSERT_TRUE (std::isfinite (s));
                peak = std::max (peak, std::abs (s));
            }
            if (c.audible)
                EXPECT_GT (peak, 0.01);
            else
                EXPECT_LT (peak, 1e-6);
            r.p.getTransport().stopPreviewTransport (false);
        }
}
