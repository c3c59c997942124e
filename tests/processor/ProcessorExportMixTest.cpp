// Exports against the live mix: a project with one track of every kind this
// machine can sound, each with its own volume, pan and chain effect, played
// through the processor's block path and exported (mix, mutes, solos and
// stems) as 32-bit float WAV with no dither, so the files can be compared
// with the blocks sample for sample.

#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/RenderCopies.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "processor/TrackSettings.h"
#include "processor/TrackEffectChains.h"
#include "processor/Transport.h"
#include "processor/ProcessorFacets.h"
#include "BlockRig.h"

#include "sampler/SoundfontSynth.h"
#include "synth/fm/Dx7PresetManager.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "synth/va/VAVoiceManager.h"

#include "support/NoteBuilders.h"
#include "model/Note.h"
#include "model/Track.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <fstream>
#include <thread>

namespace
{
using blocktest::Rig;
using Format = FileExchange::ExportFormat;
using Audio = juce::AudioBuffer<float>;

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double endBeat = 4.0;
constexpr int rangeSamples = (int) (endBeat * 0.5 * rate); // 120 bpm

// A General MIDI bank from the system's packages (timgm6mb-soundfont, fluid-soundfont-gm).
juce::String gmBankPath()
{
    for (const char* path : { "/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2" })
        if (juce::File (path).existsAsFile())
            return path;
    return {};
}

enum Kind
{
    soundFont,
    sfz,
    sample,
    fm,
    va,
    graph,
    kinds
};
const char* const kindNames[kinds] = { "SoundFont", "SFZ", "sample", "FM", "VA", "graph" };

juce::File writeSine (const juce::File& file, double hz, double seconds, float level)
{
    const int frames = (int) (rate * seconds);
    Audio audio (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
        audio.setSample (0, i, v);
        audio.setSample (1, i, v);
    }
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, frames);
    return file;
}

Audio decode (const juce::File& f)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
    Audio d;
    if (reader == nullptr)
        return d;
    d.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&d, 0, (int) reader->lengthInSamples, 0, true, true);
    return d;
}

// The largest difference between a and b (their length must agree).
float difference (const Audio& a, const Audio& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != 2 || b.getNumChannels() != 2)
        return 1.0e9f;
    float d = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < a.getNumSamples(); ++k)
            d = std::max (d, std::abs (a.getSample (c, k) - b.getSample (c, k)));
    return d;
}

float peakOf (const Audio& a) { return std::max (a.getMagnitude (0, 0, a.getNumSamples()), a.getMagnitude (1, 0, a.getNumSamples())); }
float rmsOf (const Audio& a) { return std::hypot (a.getRMSLevel (0, 0, a.getNumSamples()), a.getRMSLevel (1, 0, a.getNumSamples())); }

Audio sum (const std::vector<const Audio*>& parts)
{
    Audio out (2, rangeSamples);
    out.clear();
    for (const auto* p : parts)
        for (int c = 0; c < 2; ++c)
            out.addFrom (c, 0, *p, c, 0, std::min (rangeSamples, p->getNumSamples()));
    return out;
}

// Six tracks, one of each kind; every track has notes at the start and in
// the middle, its own volume and pan, and a chain gain.
struct MixProject
{
    Rig rig { ProcessorFlavour::standaloneProgram(), block, rate };
    ProcessorFacets& p = *rig.p;
    juce::File home = juce::File (rig.home.root().string());
    std::array<int, kinds> ids {};

    MixProject()
    {
        p.getTrackSettings().initializeTracks (kinds);
        auto& synth = p.getTrackInstruments().getSoundfontSynth();
        EXPECT_TRUE (synth.loadSoundfont ("GM", gmBankPath().toStdString()));
        writeSine (home.getChildFile ("tone.wav"), 440.0, 3.0, 0.5f);
        std::ofstream (home.getChildFile ("Pad.sfz").getFullPathName().toStdString())
            << "<region> sample=tone.wav pitch_keycenter=69\n";
        EXPECT_TRUE (synth.loadSoundfont ("Pad", home.getChildFile ("Pad.sfz").getFullPathName().toStdString()));
        writeSine (home.getChildFile ("sample.wav"), 660.0, 3.0, 0.4f);

        for (int k = 0; k < kinds; ++k)
            ids[(size_t) k] = p.getTrackSettings().getTracks()[(size_t) k].id;
        auto& instruments = p.getTrackInstruments();
        const auto kindType = [] (int k) {
            switch (k)
            {
                case fm: return Sonvale::SynthType::FM;
                case va: return Sonvale::SynthType::VirtualAnalog;
                case graph: return Sonvale::SynthType::NodeGraph;
                default: return Sonvale::SynthType::SoundFont;
            }
        };
        for (int k = 0; k < kinds; ++k)
        {
            const int id = ids[(size_t) k];
            instruments.setTrackSynthType (id, kindType (k));
            auto& track = p.getTrackSettings().getTracksForEdit()[(size_t) k];
            track.useExternalInstrument = false;
            if (k == soundFont || k == sample)
            {
                track.soundfontName = "GM";
                track.soundfontPreset = k == sample ? 0 : 4;
            }
            else if (k == sfz)
                track.soundfontName = "Pad";
            p.getTrackSettings().setTrackVolume (id, 0.35f + 0.08f * (float) k);
            p.getTrackSettings().setTrackPan (id, -0.6f + 0.24f * (float) k);
            p.getTrackEffectChains().getEffectChain (id)->addEffect (zibrotest::builtIn (std::make_unique<zibrotest::Gain> (0.9f - 0.1f * (float) k)));
        }
        auto* fmEngine = instruments.getTrackFmVoiceManager (fm);
        fmEngine->init (rate);
        fmEngine->setPatch (Dx7PresetManager::makeInitVoice().data.data());
        instruments.getTrackVaVoiceManager (va)->init (rate);
        p.getSessionGraphs().setTrackGraphInstrumentDoc (ids[graph], nullptr, {});

        for (int k = 0; k < kinds; ++k)
        {
            if (k == sample)
            {
                Sonvale::Note n;
                n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
                n.midiNote = 69;
                n.startBeat = 0.0f;
                n.lengthBeats = 1.5f;
                n.trackId = ids[(size_t) k];
                n.editDetails().samplePath = home.getChildFile ("sample.wav").getFullPathName();
                p.getNotesAndLinks().appendStoredNote (n);
                continue;
            }
            zibrotest::addStoredNote (p, 57 + k, 0.0f, 1.5f, ids[(size_t) k]);
            zibrotest::addStoredNote (p, 64 + k, 1.75f, 1.25f, ids[(size_t) k]);
        }
        instruments.getSampleOverlayEngine().ensureSamplesLoaded (p.getNotesAndLinks().getTimelineNotes());
        p.getFileExchange().exportMaxTailSeconds = 0.0;
    }

    void setMix (int muted, int soloed)
    {
        for (int k = 0; k < kinds; ++k)
        {
            p.getTrackSettings().setTrackMuted (ids[(size_t) k], k == muted);
            p.getTrackSettings().setTrackSoloed (ids[(size_t) k], k == soloed);
        }
    }

    // Brings the copies the audio thread reads up to date, as the message
    // thread's timer does.
    void publish()
    {
        p.getRenderCopies().refreshRenderSnapshot();
        p.getRenderCopies().publishRenderState();
    }

    // The range as the program's own transport plays it, block by block on
    // an audio thread.
    Audio playLive()
    {
        publish();
        p.getTransport().previewStartBeat.store (0.0);
        p.getTransport().startPreviewTransport (false);
        Audio out (2, rangeSamples);
        std::thread audio ([&] {
            for (int done = 0; done < rangeSamples; done += block)
            {
                const int n = std::min (block, rangeSamples - done);
                rig.run (n);
                for (int c = 0; c < 2; ++c)
                    out.copyFrom (c, done, rig.buffer, c, 0, n);
            }
        });
        audio.join();
        p.getTransport().stopPreviewTransport (false);
        return out;
    }

    // Exports run on a worker thread, as the export dialog runs them.
    template <typename Fn>
    bool onWorker (Fn&& fn)
    {
        publish();
        bool ok = false;
        std::thread worker ([&] { ok = fn (p.getFileExchange()); });
        worker.join();
        return ok;
    }

    Audio exportMix()
    {
        const auto file = home.getChildFile ("mix.wav");
        EXPECT_TRUE (onWorker ([&] (FileExchange& x) {
            return x.exportToAudioFile (file, 32, (int) rate, 0.0, endBeat, Format::WAV, -1, false);
        }));
        return decode (file);
    }

    std::array<Audio, kinds> exportStems()
    {
        const auto folder = home.getChildFile ("stems");
        EXPECT_TRUE (onWorker ([&] (FileExchange& x) {
            return x.exportStemsToFolder (folder, 32, (int) rate, 0.0, endBeat, Format::WAV, -1, false);
        }));
        std::array<Audio, kinds> stems;
        for (int k = 0; k < kinds; ++k)
        {
            juce::Array<juce::File> found;
            folder.findChildFiles (found, juce::File::findFiles, false,
                                   juce::String (ids[(size_t) k] + 1).paddedLeft ('0', 2) + " - *.wav");
            EXPECT_EQ (found.size(), 1) << kindNames[k];
            if (found.size() == 1)
                stems[(size_t) k] = decode (found[0]);
        }
        return stems;
    }
};

// Every render comes from a project of its own, so no render inherits what
// an earlier one left in an instrument.
TEST (ProcessorExportMix, TheMixAndItsStemsAreWhatTheBlocksPlay)
{
    if (gmBankPath().isEmpty())
        GTEST_SKIP() << "no General MIDI SoundFont in /usr/share/sounds/sf2";
    const auto live = MixProject().playLive();
    ASSERT_GT (peakOf (live), 0.01f);
    const auto mix = MixProject().exportMix();
    ASSERT_EQ (mix.getNumSamples(), rangeSamples);
    EXPECT_LT (difference (mix, live), 1.0e-6f) << "the export is the live mix";

    const auto stems = MixProject().exportStems();
    std::vector<const Audio*> all;
    for (int k = 0; k < kinds; ++k)
    {
        SCOPED_TRACE (kindNames[k]);
        const auto& stem = stems[(size_t) k];
        ASSERT_EQ (stem.getNumSamples(), rangeSamples);
        EXPECT_GT (peakOf (stem), 0.001f);
        all.push_back (&stem);

        MixProject solo;
        solo.setMix (-1, k);
        EXPECT_LT (difference (stem, solo.playLive()), 1.0e-6f) << "the stem is the track soloed in the mix";
        MixProject soloExport;
        soloExport.setMix (-1, k);
        EXPECT_LT (difference (soloExport.exportMix(), stem), 1.0e-6f) << "a solo track alone";
        MixProject muted;
        muted.setMix (k, -1);
        auto others = all;
        others.pop_back();
        for (int j = k + 1; j < kinds; ++j)
            others.push_back (&stems[(size_t) j]);
        EXPECT_LT (difference (muted.exportMix(), sum (others)), 1.0e-5f) << "a muted track is absent";

        // Volume: at half its volume the track sounds as the blocks play it
        // then, at half its peak.
        const auto halved = [k] (MixProject& project) {
            auto& settings = project.p.getTrackSettings();
            const int id = project.ids[(size_t) k];
            settings.setTrackVolume (id, settings.getTrackVolume (id) * 0.5f);
            project.setMix (-1, k);
        };
        MixProject halfLive, halfExport;
        halved (halfLive);
        halved (halfExport);
        const auto half = halfExport.exportMix();
        EXPECT_LT (difference (half, halfLive.playLive()), 1.0e-6f) << "the volume as the mix plays it";
        EXPECT_NEAR (peakOf (half), 0.5f * peakOf (stem), 0.01f * peakOf (stem)) << "the volume scales the track";
        EXPECT_NEAR (rmsOf (half), 0.5f * rmsOf (stem), 0.01f * rmsOf (stem)) << "every sample, not the peak alone";
    }
    EXPECT_LT (difference (sum (all), mix), 1.0e-5f) << "the stems add up to the mix";
}

// Playback stopped on ringing notes, then two exports of the same range: each
// render starts every instrument as a new one starts, so both sound exactly
// as the range played in a project that never played before.
TEST (ProcessorExportMix, EveryRenderStartsItsInstrumentsAfresh)
{
    if (gmBankPath().isEmpty())
        GTEST_SKIP() << "no General MIDI SoundFont in /usr/share/sounds/sf2";
    for (int k = 0; k < kinds; ++k)
    {
        SCOPED_TRACE (kindNames[k]);
        MixProject fresh;
        fresh.setMix (-1, k);
        const auto expected = fresh.playLive();
        ASSERT_GT (peakOf (expected), 0.001f);

        MixProject played;
        played.setMix (-1, k);
        played.playLive();
        EXPECT_LT (difference (played.exportMix(), expected), 1.0e-6f) << "an export after playback";
        EXPECT_LT (difference (played.exportMix(), expected), 1.0e-6f) << "a second export";
    }
}

// The same with ringing effect chains: a reverb in the track's chain or its
// send reverb, and reverbs on the bus and master chains. Playback stops on
// their tails, then two exports: each sounds as the export of a project that
// never played, so no tail of an earlier render reaches a later one.
TEST (ProcessorExportMix, EveryRenderStartsItsEffectChainsAfresh)
{
    if (gmBankPath().isEmpty())
        GTEST_SKIP() << "no General MIDI SoundFont in /usr/share/sounds/sf2";
    for (const bool sendReverb : { false, true })
    {
        SCOPED_TRACE (sendReverb ? "send reverb" : "chain reverb");
        const auto ringing = [sendReverb] (MixProject& project) {
            auto& p = project.p;
            const int id = project.ids[fm];
            project.setMix (-1, fm);
            if (sendReverb)
            {
                p.getTrackSettings().setTrackReverbSize (id, 0.8f);
                p.getTrackSettings().setTrackReverbMix (id, 0.5f);
            }
            else if (auto* fx = p.getTrackEffectChains().getEffectChain (id)->addEffect ("Reverb"))
            {
                fx->setParameter (0, 0.8f);
                fx->setParameter (1, 0.5f);
            }
            for (auto* chain : { &p.getTrackEffectChains().getBusChainForMix(), &p.getTrackEffectChains().getMasterChain() })
                if (auto* fx = chain->addEffect ("Reverb"))
                {
                    fx->setParameter (0, 0.7f);
                    fx->setParameter (1, 0.3f);
                }
        };
        // A reverb's blocks are the export's own: its export is the reference.
        MixProject fresh;
        ringing (fresh);
        const auto expected = fresh.exportMix();
        ASSERT_GT (peakOf (expected), 0.001f);

        MixProject played;
        ringing (played);
        played.playLive();
        EXPECT_LT (difference (played.exportMix(), expected), 1.0e-6f) << "an export after playback";
        EXPECT_LT (difference (played.exportMix(), expected), 1.0e-6f) << "a second export";
    }
}
} // namespace
