/*
 * Renders short WAV files through the sample overlay engine and checks the pitch, level and timing
 * of what lands in the output buffers. The fixture writes a file, wraps its path in a note, loads
 * it with ensureSamplesLoaded and then calls mixSampleOverlays block by block, as an audio
 * callback would. Loading has to come first, because a sample that is not loaded gives silence.
 * Sines serve to measure pitch, while constant levels let gains, start frames and crossfades be
 * read off single samples.
 */
#include "sampler/samples/SampleOverlayEngine.h"

#include "SampleTestUtils.h"
#include "support/AllocationCounter.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace zibro::samples
{
// Sits in the engine's namespace instead of the anonymous one, so that the engine can name it as a
// friend. The references lead to the real locks, so a test can hold one while calling the engine.
struct SampleOverlayEngineTestAccess
{
    static SpinLock& samplesLock (SampleOverlayEngine& e) { return e.samplesLock; }
    static SpinLock& providerLock (SampleOverlayEngine& e) { return e.providerLock; }
    static SpinLock& previewLock (SampleOverlayEngine& e) { return e.previewLock; }
};
} // namespace zibro::samples

namespace
{
using zibro::samples::SampleAssetPool;
using zibro::samples::SampleOverlayEngine;
using Access = zibro::samples::SampleOverlayEngineTestAccess;

// Member order matters: the engine gets a pointer to the pool, so the pool must be built before it
// and destroyed after it. The pool has no tempo detector and its log lines are discarded, since no
// test here looks at either.
class OverlayTest : public ::testing::Test
{
protected:
    zibrotest::ScopedTempDir dir;
    SampleAssetPool pool { nullptr, SampleAssetPool::defaultBudgetBytes, [] (const juce::String&) {} };
    SampleOverlayEngine engine { &pool };
    std::vector<float> unitGains = std::vector<float> (256, 1.0f);

    juce::String wav (const std::string& name, const std::vector<float>& mono, double rate)
    {
        const auto path = dir.path() / name;
        EXPECT_TRUE (samplestest::writeWav (path, { mono, mono }, rate));
        return juce::String (path.string());
    }

    juce::String sineWav (double rate = 48000.0, double seconds = 3.0)
    {
        return wav ("sine.wav", samplestest::sine (440.0, rate, static_cast<int> (rate * seconds)), rate);
    }

    // MIDI note 69 is 440 Hz, the pitch of sineWav, so the sample plays unshifted unless a test
    // changes something. Eight beats last 4 s at 120 bpm, longer than the default 3 s file.
    static Sonvale::Note sampleNote (const juce::String& path, int id = 1)
    {
        Sonvale::Note n;
        n.id = id;
        n.midiNote = 69;
        n.startBeat = 0.0f;
        n.lengthBeats = 8.0f;
        n.velocity = 127;
        n.trackId = 0;
        n.editDetails().samplePath = path;
        return n;
    }

    struct Render
    {
        std::vector<float> left, right;
        bool mixed = false;
    };

    // Splits the range into consecutive blocks, each starting at startSec plus the frames already
    // rendered. For 1200 frames the calls cover 512, 512 and 176. A trackIndex of -1 takes in all
    // tracks, and mixed is true if at least one block reported audio.
    Render render (const std::vector<Sonvale::Note>& notes, double startSec, int frames, double rate, double bpm = 120.0,
                   int block = 512, int trackIndex = -1)
    {
        Render r;
        r.left.assign (static_cast<size_t> (frames), 0.0f);
        r.right.assign (static_cast<size_t> (frames), 0.0f);
        for (int pos = 0; pos < frames; pos += block)
        {
            const int n = std::min (block, frames - pos);
            r.mixed |= engine.mixSampleOverlays (notes, r.left.data() + pos, r.right.data() + pos, n, startSec + pos / rate,
                                                 rate, bpm, unitGains.data(), trackIndex, nullptr, {});
        }
        return r;
    }
};

struct PitchCase
{
    int mode;
    double toleranceCents;
};

class OverlayPitch : public OverlayTest, public ::testing::WithParamInterface<PitchCase>
{
};

TEST_P (OverlayPitch, OutputFollowsTheProvider)
{
    const auto c = GetParam();
    engine.prepare (48000.0, 512);
    auto note = sampleNote (sineWav());
    note.editDetails().sampleMode = c.mode;
    std::vector<Sonvale::Note> notes { note };
    engine.ensureSamplesLoaded (notes);
    // 550 Hz is about 386 cents above the 440 Hz in the file, so playback that ignored the
    // provider would fail clearly.
    engine.setFrequencyProvider ([] (int32_t) { return 440.0f * 5.0f / 4.0f; });

    const auto r = render (notes, 0.0, 72000, 48000.0);
    ASSERT_TRUE (r.mixed);
    // Skips the first 0.25 s to leave out the onset, then measures one second. At ratio 1.25 the
    // 1.5 s rendered use at most 1.875 s of the 3 s file, so its end is not reached.
    const double f = samplestest::measureFrequency (r.left.data() + 12000, 48000, 48000.0);
    EXPECT_NEAR (samplestest::centsBetween (f, 550.0), 0.0, c.toleranceCents);
    const double fr = samplestest::measureFrequency (r.right.data() + 12000, 48000, 48000.0);
    EXPECT_NEAR (samplestest::centsBetween (fr, 550.0), 0.0, c.toleranceCents);
}

INSTANTIATE_TEST_SUITE_P (Modes, OverlayPitch,
                          ::testing::Values (PitchCase { 0, 0.1 },   // pitch-following, exact
                                             PitchCase { 1, 3.0 })); // stretch, through the stretcher

TEST_F (OverlayTest, WithoutProviderCentsApplyAndPlainPathKeepsPitch)
{
    auto note = sampleNote (sineWav());
    std::vector<Sonvale::Note> notes { note };
    engine.ensureSamplesLoaded (notes);
    auto plain = render (notes, 0.0, 60000, 48000.0);
    EXPECT_NEAR (samplestest::centsBetween (samplestest::measureFrequency (plain.left.data() + 6000, 48000, 48000.0), 440.0), 0.0, 0.1);

    notes[0].id = 2;
    notes[0].centsOffset = 50.0f;
    notes[0].editDetails().sampleReferencePitch = 67; // and two semitones from the reference pitch
    auto shifted = render (notes, 0.0, 60000, 48000.0);
    // The shifts add up: 69 - 67 = 2 semitones is 200 cents, and centsOffset brings 50 more, so
    // about 508.4 Hz is expected.
    EXPECT_NEAR (samplestest::centsBetween (samplestest::measureFrequency (shifted.left.data() + 6000, 48000, 48000.0), 440.0),
                 250.0, 0.1);
}

TEST_F (OverlayTest, SyncRateTable)
{
    Sonvale::Note n;
    n.editDetails().samplePlaybackRate = 1.3f;
    n.editDetails().sampleSyncBeats = 4.0f;
    n.editDetails().sampleOffsetSec = 1.0;
    // The rate is the audio left after the offset divided by the time the sync beats take. Here 3
    // - 1 = 2 s over four beats of 0.5 s gives 1.0; at 60 bpm the beats take 4 s, giving 0.5.
    EXPECT_FLOAT_EQ (SampleOverlayEngine::playbackRateFor (n, 3.0, 120.0), 1.0f);
    EXPECT_FLOAT_EQ (SampleOverlayEngine::playbackRateFor (n, 3.0, 60.0), 0.5f);
    EXPECT_FLOAT_EQ (SampleOverlayEngine::playbackRateFor (n, 3.0, 0.0), 1.3f);  // no tempo: no sync
    EXPECT_FLOAT_EQ (SampleOverlayEngine::playbackRateFor (n, 0.5, 120.0), 1.3f);  // offset past the end
    n.editDetails().sampleSyncBeats = 0.0f;
    EXPECT_FLOAT_EQ (SampleOverlayEngine::playbackRateFor (n, 3.0, 120.0), 1.3f);
}

// In later passes the loop's start fades in while the audio that follows the loop's end in the
// file fades out. With 1.0 inside the loop and 0.25 behind it, a weight w for the new pass gives w
// + (1 - w) * 0.25.
TEST_F (OverlayTest, LoopCrossfadeWeightsInLaterPasses)
{
    // 1.0 for the first half second, 0.25 after: the tail's level tells it apart.
    std::vector<float> levels (96000, 0.25f);
    std::fill (levels.begin(), levels.begin() + 24000, 1.0f);
    const auto path = wav ("levels.wav", levels, 48000.0);

    // An offset of 0.02 cents selects the pitch-following path, yet over 96000 frames it moves the
    // read position by only about one frame. Both paths can therefore be held to the same levels.
    for (float cents : { 0.0f, 0.02f }) // plain path, then pitch-following path
    {
        SCOPED_TRACE (cents);
        auto note = sampleNote (path, cents == 0.0f ? 1 : 2);
        note.lengthBeats = 4.0f;
        note.sampleLoop = true;
        note.editDetails().sampleLoopLengthBeats = 1.0f;      // 0.5 s at 120 bpm
        note.editDetails().sampleLoopCrossfadeBeats = 0.25f;  // 0.125 s
        note.centsOffset = cents;
        std::vector<Sonvale::Note> notes { note };
        engine.ensureSamplesLoaded (notes);
        const auto r = render (notes, 0.0, 96000, 48000.0);

        auto at = [&] (double sec) { return r.left[static_cast<size_t> (sec * 48000.0)]; };
        EXPECT_NEAR (at (0.0625), 1.0f, 1e-3f);                 // first pass: no crossfade
        // 0.0625 s into a fade of 0.125 s is weight 0.5, so 0.625. The next two checks use weights
        // 0.8 and 0.2, giving 0.85 and 0.4.
        EXPECT_NEAR (at (0.5 + 0.0625), 0.5f + 0.5f * 0.25f, 2e-3f);  // halfway through the fade
        EXPECT_NEAR (at (0.5 + 0.1), 0.8f + 0.2f * 0.25f, 2e-3f);
        EXPECT_NEAR (at (1.0 + 0.025), 0.2f + 0.8f * 0.25f, 2e-3f);
        EXPECT_NEAR (at (1.0 + 0.25), 1.0f, 1e-3f);             // past the fade
        // 0.45 s is less than one fade length before the loop point, so a full level here shows
        // that the fade begins after that point.
        EXPECT_NEAR (at (0.45), 1.0f, 1e-3f);
    }
}

TEST_F (OverlayTest, MidBlockStartLandsOnTheExactFrame)
{
    constexpr double rate = 32768.0; // frame times are exact binary fractions
    engine.prepare (rate, 512);
    const auto path = wav ("dc.wav", std::vector<float> (static_cast<size_t> (rate * 2), 0.5f), rate);
    for (int mode : { 0, 1, 2 })
    {
        SCOPED_TRACE (mode);
        auto note = sampleNote (path, 10 + mode);
        note.startBeat = 0.5f;  // 0.25 s = frame 8192
        note.lengthBeats = 2.0f;
        note.editDetails().sampleMode = mode == 2 ? 1 : 0;
        note.centsOffset = mode == 1 ? 5.0f : 0.0f; // mode 1 here: pitch-following path
        std::vector<Sonvale::Note> notes { note };
        engine.ensureSamplesLoaded (notes);
        std::vector<float> l (512, 0.0f), r (512, 0.0f);
        // The block begins at frame 8092, 100 frames before the note, so indexes 0 to 99 must stay
        // exactly zero and index 100 is the note's first frame.
        ASSERT_TRUE (engine.mixSampleOverlays (notes, l.data(), r.data(), 512, 8092.0 / rate, rate, 120.0,
                                               unitGains.data(), -1, nullptr, {}));
        for (int k = 0; k < 100; ++k)
            ASSERT_EQ (l[static_cast<size_t> (k)], 0.0f) << k;
        // Both resampling paths must sound on the very first frame. The stretcher only has to
        // reach a level somewhere in the rest of the block.
        if (mode != 2)
            EXPECT_GT (l[100], 0.2f);
        else
            EXPECT_GT (*std::max_element (l.begin() + 100, l.end()), 0.1f);
    }
}

// The test thread itself holds each lock while it calls the engine, so code that waited for the
// lock would hang here. Each case then checks what the engine does instead of waiting.
TEST_F (OverlayTest, BusyLocksGiveSilenceInsteadOfWaiting)
{
    auto note = sampleNote (sineWav (48000.0, 0.5));
    std::vector<Sonvale::Note> notes { note };
    engine.ensureSamplesLoaded (notes);
    std::vector<float> l (512, 0.0f), r (512, 0.0f);

    Access::samplesLock (engine).lock();
    EXPECT_FALSE (engine.mixSampleOverlays (notes, l.data(), r.data(), 512, 0.01, 48000.0, 120.0, unitGains.data(), -1, nullptr, {}));
    Access::samplesLock (engine).unlock();
    EXPECT_EQ (*std::max_element (l.begin(), l.end()), 0.0f);

    // A busy provider: the block plays as if none were installed.
    engine.setFrequencyProvider ([] (int32_t) { return 880.0f; });
    Access::providerLock (engine).lock();
    const auto r1 = render (notes, 0.0, 12000, 48000.0);
    Access::providerLock (engine).unlock();
    EXPECT_NEAR (samplestest::centsBetween (samplestest::measureFrequency (r1.left.data() + 1000, 8000, 48000.0), 440.0), 0.0, 1.0);

    engine.triggerPreview (note, 440.0f, 48000.0, 120.0, -1);
    Access::previewLock (engine).lock();
    // False here means that the state could not be read, not that the preview has ended: after the
    // unlock the same call returns true. A single false is therefore no proof that previews are
    // over.
    EXPECT_FALSE (engine.hasActivePreviews());
    engine.mixPreviewSamples (l.data(), r.data(), 512, unitGains.data(), nullptr);
    Access::previewLock (engine).unlock();
    EXPECT_EQ (*std::max_element (l.begin(), l.end()), 0.0f);
    EXPECT_TRUE (engine.hasActivePreviews());
}

TEST_F (OverlayTest, NotLoadedStaysSilentUntilEnsured)
{
    auto note = sampleNote (sineWav (48000.0, 0.5));
    std::vector<Sonvale::Note> notes { note };
    EXPECT_FALSE (render (notes, 0.0, 1024, 48000.0).mixed);
    engine.ensureSamplesLoaded (notes);
    EXPECT_TRUE (render (notes, 0.0, 1024, 48000.0).mixed);
    // Muting and mode changes take effect without another load. Muting is undone before the last
    // check, so that only the mode can cause the silence there.
    notes[0].muted = true;
    EXPECT_FALSE (render (notes, 0.0, 1024, 48000.0).mixed);
    notes[0].muted = false;
    notes[0].editDetails().sampleMode = 2; // rendered by vocal resynthesis, not here
    EXPECT_FALSE (render (notes, 0.0, 1024, 48000.0).mixed);
}

TEST_F (OverlayTest, PreviewsRestartAndEndOnTheMessageThread)
{
    const auto path = wav ("dc.wav", std::vector<float> (4800, 0.5f), 48000.0);
    auto note = sampleNote (path);
    std::vector<Sonvale::Note> notes { note };
    engine.ensureSamplesLoaded (notes);
    // The shared pointer returned by acquire dies with this statement, so the weak pointer watches
    // the audio without keeping it alive.
    std::weak_ptr<const SampleAssetPool::CachedSample> weak = pool.acquire (path);

    engine.triggerPreview (note, 440.0f, 48000.0, 120.0, -1);
    engine.triggerPreview (note, 440.0f, 48000.0, 120.0, -1); // restarts, not doubles
    std::vector<float> l (512, 0.0f), r (512, 0.0f);
    engine.mixPreviewSamples (l.data(), r.data(), 512, unitGains.data(), nullptr);
    // Without a pan table the preview is centred, and each side gets 0.7071 of the level, about
    // 0.354. Two previews at once would give about 0.707.
    EXPECT_NEAR (l[200], 0.5f * 0.70710677f, 1e-4f);
    EXPECT_NEAR (r[200], 0.5f * 0.70710677f, 1e-4f);

    // Track index 300 uses slot 255; a pan of +1 sends everything right.
    Sonvale::Note other = note;
    other.id = 7;
    other.trackId = 300;
    std::vector<float> gains (256, 1.0f), pans (256, 0.0f);
    gains[255] = 0.5f;
    pans[255] = 1.0f;
    engine.stopAllPreviews();
    engine.triggerPreview (other, 440.0f, 48000.0, 120.0, -1);
    std::fill (l.begin(), l.end(), 0.0f);
    std::fill (r.begin(), r.end(), 0.0f);
    engine.mixPreviewSamples (l.data(), r.data(), 512, gains.data(), pans.data());
    EXPECT_NEAR (l[200], 0.0f, 1e-6f);
    // Gain 0.5 times level 0.5 gives 0.25, and full pan passes it on unscaled.
    EXPECT_NEAR (r[200], 0.25f, 1e-4f);

    // The pool and the map let go; the finished preview still holds the audio
    // until the message thread releases it.
    pool.purgeUnreferenced ({});
    engine.ensureSamplesLoaded ({});
    std::vector<float> big (9600, 0.0f), big2 (9600, 0.0f);
    // 9600 frames exceed the 4800 in the file, so the preview runs out within this call.
    engine.mixPreviewSamples (big.data(), big2.data(), 9600, gains.data(), pans.data());
    EXPECT_FALSE (engine.hasActivePreviews());
    // The sample outlives the mix that finished it, so its memory is not freed in the audio
    // callback. Only releaseRetired drops the last reference.
    EXPECT_FALSE (weak.expired());
    engine.releaseRetired();
    EXPECT_TRUE (weak.expired());
}

TEST_F (OverlayTest, AudioThreadDoesNotAllocate)
{
    engine.prepare (48000.0, 512);
    const auto path = sineWav (48000.0, 2.0);
    std::vector<Sonvale::Note> notes (3, sampleNote (path));
    notes[1].id = 2;
    notes[1].centsOffset = 30.0f;
    notes[1].pitchBendPoints = { { 0.0f, 0.0f }, { 1.0f, 2.0f } };
    notes[2].id = 3;
    notes[2].editDetails().sampleMode = 1;
    notes[2].editDetails().vibrato.length = 50.0f;
    engine.ensureSamplesLoaded (notes);
    engine.setFrequencyProvider ([] (int32_t id) { return id == 3 ? 500.0f : 0.0f; });
    engine.triggerPreview (notes[0], 440.0f, 48000.0, 120.0, -1);
    const juce::String filter = path;
    const SampleOverlayEngine::NotePredicate skip = [] (int32_t id) { return id == 99; };

    std::vector<float> l (512), r (512);
    // Counting starts after the buffers, the loading, the provider, the filter string and the
    // predicate are set up, because those steps may allocate.
    zibrotest::ScopedAllocationCounter counter;
    for (int b = 0; b < 20; ++b)
    {
        // Alternates between no filter and one equal to the notes' own path, so that both cases
        // run under the counter.
        engine.mixSampleOverlays (notes, l.data(), r.data(), 512, b * 512 / 48000.0, 48000.0, 120.0, unitGains.data(), -1,
                                  b % 2 == 0 ? nullptr : &filter, skip);
        engine.mixPreviewSamples (l.data(), r.data(), 512, unitGains.data(), nullptr);
    }
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_EQ (counter.deallocations(), 0u);
}

TEST_F (OverlayTest, VoicesAndStretchersAreRetiredWhenNotesStop)
{
    engine.prepare (48000.0, 512);
    const int freeAtStart = engine.freeStretcherCount();
    ASSERT_GT (freeAtStart, 0);
    auto stretchNote = sampleNote (sineWav (48000.0, 2.0), 1);
    stretchNote.editDetails().sampleMode = 1;
    stretchNote.lengthBeats = 1.0f; // 0.5 s
    auto otherTrack = sampleNote (stretchNote.details().samplePath, 2);
    otherTrack.trackId = 3;
    otherTrack.centsOffset = 10.0f;
    otherTrack.lengthBeats = 1.0f;
    std::vector<Sonvale::Note> notes { stretchNote, otherTrack };
    engine.ensureSamplesLoaded (notes);

    render (notes, 0.0, 4096, 48000.0);
    EXPECT_EQ (engine.activeVoiceCount(), 2);
    EXPECT_EQ (engine.freeStretcherCount(), freeAtStart - 1);

    // A call for track 3 past the notes' end retires only track 3's voice.
    render (notes, 1.0, 512, 48000.0, 120.0, 512, 3);
    EXPECT_EQ (engine.activeVoiceCount(), 1);
    // The stretcher belongs to the voice on track 0. That note is over too, but a call for track 3
    // must leave other tracks' voices alone.
    EXPECT_EQ (engine.freeStretcherCount(), freeAtStart - 1);

    render (notes, 1.0, 512, 48000.0);
    EXPECT_EQ (engine.activeVoiceCount(), 0);
    EXPECT_EQ (engine.freeStretcherCount(), freeAtStart);
}

TEST_F (OverlayTest, TransportJumpRederivesThePosition)
{
    auto note = sampleNote (sineWav (48000.0, 3.0));
    note.centsOffset = 1.0f; // pitch-following path, nearly unshifted
    std::vector<Sonvale::Note> notes { note };
    engine.ensureSamplesLoaded (notes);
    render (notes, 0.0, 4096, 48000.0);
    const auto jumped = render (notes, 2.0, 512, 48000.0);

    // A new engine has no earlier read position to carry over, so its block at 2.0 s is the
    // reference. Sharing the pool gives both engines the same audio.
    SampleOverlayEngine fresh (&pool);
    fresh.ensureSamplesLoaded (notes);
    std::vector<float> l (512, 0.0f), r (512, 0.0f);
    fresh.mixSampleOverlays (notes, l.data(), r.data(), 512, 2.0, 48000.0, 120.0, unitGains.data(), -1, nullptr, {});
    for (int k = 0; k < 512; k += 37)
        EXPECT_NEAR (jumped.left[static_cast<size_t> (k)], l[static_cast<size_t> (k)], 1e-6f) << k;
}
} // namespace

TEST_F (OverlayTest, SampleNoteListGivesTheSameMixAsEveryNote)
{
    constexpr double rate = 48000.0;
    engine.prepare (rate, 512);
    const auto path = wav ("dc-list.wav", std::vector<float> (static_cast<size_t> (rate), 0.5f), rate);
    // Sample notes spread among plain ones; the list names only the former.
    std::vector<Sonvale::Note> notes;
    std::vector<std::size_t> sampleNotes;
    for (int i = 0; i < 40; ++i)
    {
        Sonvale::Note plain;
        plain.id = 1000 + i;
        plain.midiNote = 60;
        plain.lengthBeats = 4.0f;
        notes.push_back (plain);
        // Holds for i = 3, 13, 23 and 33. The position is stored before the push, when size()
        // equals the index the note will get: 4 for the first one.
        if (i % 10 == 3)
        {
            sampleNotes.push_back (notes.size());
            notes.push_back (sampleNote (path, i));
        }
    }
    sampleNotes.push_back (notes.size() + 5); // a stale position is passed over
    engine.ensureSamplesLoaded (notes);
    // A second engine with the same samples: voices keep their place between calls.
    SampleOverlayEngine listed { &pool };
    listed.prepare (rate, 512);
    listed.ensureSamplesLoaded (notes);

    std::vector<float> allL (512, 0.0f), allR (512, 0.0f), listL (512, 0.0f), listR (512, 0.0f);
    for (int block = 0; block < 4; ++block)
    {
        std::fill (allL.begin(), allL.end(), 0.0f);
        std::fill (listL.begin(), listL.end(), 0.0f);
        const double start = block * 512 / rate;
        ASSERT_TRUE (engine.mixSampleOverlays (notes, allL.data(), allR.data(), 512, start, rate, 120.0,
                                               unitGains.data(), -1, nullptr, {}));
        ASSERT_TRUE (listed.mixSampleOverlays (notes, listL.data(), listR.data(), 512, start, rate, 120.0,
                                               unitGains.data(), -1, nullptr, {}, &sampleNotes));
        // Compared without tolerance: the list names the notes in ascending order, so both engines
        // can sum them in the same order and round alike.
        EXPECT_EQ (allL, listL) << block;
    }
}
