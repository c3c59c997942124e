// The same project played twice through the preview transport gives the same
// blocks, bit for bit, with the audio thread alone and with render workers:
// SoundFont tracks that name their bank ask the sound-font library's loader
// thread about it at their first note, and nothing that thread does may make
// a note start or a block depend on when it runs.

#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/RenderCopies.h"
#include "processor/TrackInstruments.h"
#include "sampler/SoundfontSynth.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "processor/BlockRenderContext.h"
#include "PlaybackFixture.h"

#include "sampler/sf2/Sf2Fixture.h"
#include "model/Note.h"
#include "model/Track.h"
#include "synth/fm/Dx7PresetManager.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <vector>

using namespace playbacktest;

namespace
{
// The project has two tracks more than this, one virtual analog and one FM, so ten tracks with
// eight notes each make 80 notes.
constexpr int soundFontTracks = 8;
constexpr int voicesPerTrack = 8;
constexpr int playedBlocks = 48;

// Every block's output, both channels, from the transport's start.
std::vector<std::vector<float>> playProject (const std::string& bankPath, int workers)
{
    // Each run gets its own home directory and a new processor, so nothing is carried from one run
    // to the next. The home is declared first and so outlives the processor.
    zibrotest::ScopedTempHome home;
    auto p = createProcessor (ProcessorFlavour::standaloneProgram());
    p->getTrackSettings().initializeTracks (soundFontTracks + 2);
    p->setRateAndBufferSizeDetails (rate, blockSize);
    p->prepareToPlay (rate, blockSize);
    // The bank gets the name that the SoundFont tracks carry below, and is loaded before any block
    // runs.
    EXPECT_TRUE (p->getTrackInstruments().getSoundfontSynth().loadSoundfont ("Std", bankPath));
    auto& tracks = p->getTrackSettings().getTracksForEdit();
    for (int t = 0; t < (int) tracks.size(); ++t)
    {
        auto& track = tracks[(size_t) t];
        track.useExternalInstrument = false;
        if (t == soundFontTracks)
        {
            track.synthType = Sonvale::SynthType::VirtualAnalog;
            p->getTrackInstruments().getTrackVaVoiceManager (t)->init (rate);
        }
        else if (t == soundFontTracks + 1)
        {
            track.synthType = Sonvale::SynthType::FM;
            auto* fm = p->getTrackInstruments().getTrackFmVoiceManager (t);
            fm->init (rate);
            fm->setPatch (Dx7PresetManager::makeInitVoice().data.data());
        }
        else
        {
            track.synthType = Sonvale::SynthType::SoundFont;
            track.soundfontName = "Std";
            track.soundfontPreset = t % 2;
        }
    }
    for (int t = 0; t < (int) tracks.size(); ++t)
        for (int k = 0; k < voicesPerTrack; ++k)
        {
            Sonvale::Note n;
            n.id = p->getNotesAndLinks().getNoteStore().allocateNoteId();
            // Keys in a track are three semitones apart, so its eight notes never share a key.
            // Track 4 with k = 7 gives 40 + 21 + 1 = 62.
            n.midiNote = 40 + 3 * k + t % 3;
            // Starts fall at 0, 0.125, 0.25 and 0.375 beats, two notes of each track at each; k =
            // 5 starts at 0.125.
            n.startBeat = 0.125f * (float) (k % 4);
            // At 120 BPM this is 500 seconds, so the run compares note starts and held voices, not
            // note ends.
            n.lengthBeats = 1000.0f;
            n.trackId = tracks[(size_t) t].id;
            p->getNotesAndLinks().appendStoredNote (n);
        }
    // Taken once all tracks and notes are in place, since blocks are rendered from the copies and
    // not from the lists edited above.
    p->getRenderCopies().refreshRenderSnapshot();
    p->getRenderContext().getMidiGenerator().setRenderWorkers (workers);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto block = [&] {
        buffer.clear();
        midi.clear();
        p->processBlock (buffer, midi);
        // The playhead is moved by hand after each block, by the block's length in beats at 120
        // BPM. For example, 480 samples at 48000 Hz would be 0.01 s, or 0.02 beats.
        p->getTransport().setPreviewPlayheadBeat (p->getTransport().getPreviewPlayheadBeat() + blockSize * 120.0 / 60.0 / rate);
    };
    // Runs before the transport starts, and its output is not kept.
    block();
    p->getTransport().startPreviewTransport (false);
    std::vector<std::vector<float>> blocks;
    for (int b = 0; b < playedBlocks; ++b)
    {
        block();
        // An entry holds the left channel followed by the right, so an index into blocks is also
        // the number of the played block.
        auto& out = blocks.emplace_back (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + blockSize);
    }
    p->getTransport().stopPreviewTransport (false);
    return blocks;
}

// Gives -1 for equal runs. When one run is merely the start of the other, it gives the shorter
// length: 40 blocks against 48 matching ones give 40. Samples are compared exactly, so a NaN
// counts as a difference.
int firstDifferentBlock (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    for (size_t k = 0; k < std::min (a.size(), b.size()); ++k)
        if (a[k] != b[k])
            return (int) k;
    return a.size() == b.size() ? -1 : (int) std::min (a.size(), b.size());
}
} // namespace

TEST (SoundfontTransportRepeat, TheSameProjectPlaysTheSameBlocksEveryTime)
{
    zibrotest::ScopedTempDir dir;
    const auto bankPath = (dir.path() / "std.sf2").string();
    sf2test::writeFile (bankPath, sf2test::build (sf2test::standardBank()));

    const auto first = playProject (bankPath, 0);
    // Two silent runs would also be equal, so the first run must be shown to sound before the
    // comparisons mean anything.
    float peak = 0.0f;
    for (const auto& b : first)
        peak = std::max (peak, peakOf (b));
    ASSERT_GT (peak, 0.0f) << "the project plays";
    // Each worker count is played twice against the same run without workers, which covers both a
    // repeat of one setup and a change between setups.
    for (const int workers : { 0, 2, 0, 2 })
        EXPECT_EQ (firstDifferentBlock (first, playProject (bankPath, workers)), -1)
            << "first different block, with " << workers << " render workers";
}
