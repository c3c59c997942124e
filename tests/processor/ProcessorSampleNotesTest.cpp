// The processor prepares its per-note sample engine with the rest of its
// engines, so stretch-mode notes have stretchers from the first block on.

#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "BlockRig.h"

#include "support/ProjectBuilders.h"
#include "model/Note.h"
#include "sampler/samples/SampleOverlayEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

#include <gtest/gtest.h>

TEST (ProcessorSampleNotes, PrepareToPlayPreparesTheSampleEngine)
{
    for (int block : { 512, 64 })
    {
        blocktest::Rig rig (blocktest::pluginFlavour, block, 48000.0);
        auto& engine = rig.p->getTrackInstruments().getSampleOverlayEngine();
        EXPECT_EQ (engine.freeStretcherCount(), zibro::samples::SampleOverlayEngine::Limits {}.maxStretchVoices) << block;
    }
}

// A stretch-mode sample note played by the program's own transport through
// processBlock, from a fresh prepareToPlay: the sample (a 440 Hz sine taken
// as the note's own pitch) sounds at the note's linked frequency and for
// exactly the note's length, whatever the stretch rate.
namespace
{
constexpr double noteRate = 48000.0;
constexpr int noteBlock = 512;

juce::File writeSineWav (const juce::File& file, double hz, double seconds)
{
    const int frames = (int) (noteRate * seconds);
    juce::AudioBuffer<float> audio (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / noteRate));
        audio.setSample (0, i, v);
        audio.setSample (1, i, v);
    }
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), noteRate, 2, 32, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}

// Windowed DFT magnitude at one frequency.
double magnitudeAt (const float* x, int n, double hz)
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / noteRate;
    for (int i = 0; i < n; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1));
        re += x[i] * hann * std::cos (w * i);
        im -= x[i] * hann * std::sin (w * i);
    }
    return std::hypot (re, im);
}

// The strongest frequency near `guess`: a coarse scan, then a golden-section
// search of the Hann-windowed spectrum (exact for a steady tone).
double measureFrequency (const float* x, int n, double guess)
{
    double best = guess, bestMag = 0.0;
    for (double f = guess - 20.0; f <= guess + 20.0; f += 0.25)
        if (const double m = magnitudeAt (x, n, f); m > bestMag)
        {
            bestMag = m;
            best = f;
        }
    double lo = best - 0.5, hi = best + 0.5;
    const double g = (std::sqrt (5.0) - 1.0) / 2.0;
    double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    double fa = magnitudeAt (x, n, a), fb = magnitudeAt (x, n, b);
    while (hi - lo > 1e-6)
    {
        if (fa > fb)
        {
            hi = b;
            b = a;
            fb = fa;
            a = hi - g * (hi - lo);
            fa = magnitudeAt (x, n, a);
        }
        else
        {
            lo = a;
            a = b;
            fa = fb;
            b = lo + g * (hi - lo);
            fb = magnitudeAt (x, n, b);
        }
    }
    return 0.5 * (lo + hi);
}
} // namespace

TEST (ProcessorSampleNotes, StretchNoteSoundsInTuneAndOnTimeThroughProcessBlock)
{
    for (const float stretchRate : { 0.5f, 1.0f, 1.5f })
    {
        SCOPED_TRACE (stretchRate);
        blocktest::Rig rig (blocktest::pluginFlavour, noteBlock, noteRate);
        auto& p = *rig.p;
        const auto wavFile = writeSineWav (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("sine.wav"),
                                           440.0, 3.0);
        ASSERT_TRUE (wavFile.existsAsFile());

        // F4 with no sample (its track sends MIDI only), and A4 a just major
        // third above it carrying the sample in stretch mode.
        const int trackId = p.getTrackSettings().getTracks().front().id;
        const auto root = zibrotest::addStoredNote (p, 65, 0.0f, 4.0f, trackId);
        Sonvale::Note sampled;
        sampled.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        sampled.midiNote = 69;
        sampled.startBeat = 0.5f;  // 0.25 s at 120 bpm
        sampled.lengthBeats = 2.0f; // 1 s
        sampled.velocity = 127;
        sampled.trackId = trackId;
        sampled.editDetails().samplePath = wavFile.getFullPathName();
        sampled.editDetails().sampleMode = 1;
        sampled.editDetails().samplePlaybackRate = stretchRate;
        p.getNotesAndLinks().appendStoredNote (sampled);
        zibrotest::addLink (p, sampled.id, root.id, 5, 4);
        p.getTrackInstruments().getSampleOverlayEngine().ensureSamplesLoaded (p.getNotesAndLinks().getTimelineNotes());
        const double expectedHz = 440.0 * std::pow (2.0, -4.0 / 12.0) * 1.25;

        p.getTransport().previewStartBeat.store (0.0);
        p.getTransport().startPreviewTransport (false);
        std::vector<float> out;
        juce::MidiBuffer midi;
        const int blocks = (int) (1.6 * noteRate) / noteBlock;
        for (int b = 0; b < blocks; ++b)
        {
            rig.buffer.setSize (2, noteBlock, false, false, true);
            rig.buffer.clear();
            midi.clear();
            p.processBlock (rig.buffer, midi);
            out.insert (out.end(), rig.left(), rig.left() + noteBlock);
        }
        p.releaseResources();

        float peak = 0.0f;
        for (float v : out)
            peak = std::max (peak, std::abs (v));
        ASSERT_GT (peak, 0.01f) << "the stretch note is silent";
        int onset = -1, offset = -1;
        for (int i = 0; i < (int) out.size(); ++i)
            if (std::abs (out[(size_t) i]) > 0.5f * peak)
            {
                if (onset < 0)
                    onset = i;
                offset = i;
            }
        // A quarter period of the tone lies between a crossing of half the
        // peak and the note's edge at most.
        const double quarterPeriodMs = 250.0 / expectedHz;
        EXPECT_NEAR (onset / noteRate * 1000.0, 250.0, 5.0);
        EXPECT_NEAR ((offset - onset) / noteRate * 1000.0, 1000.0, 5.0 + quarterPeriodMs);

        const int from = onset + (int) (0.2 * noteRate);
        const int length = (int) (0.6 * noteRate);
        const double hz = measureFrequency (out.data() + from, length, expectedHz);
        EXPECT_NEAR (1200.0 * std::log2 (hz / expectedHz), 0.0, 0.01) << hz << " Hz";
    }
}
