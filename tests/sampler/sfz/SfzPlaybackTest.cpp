// Pitch accuracy, event timing, voice limits, real-time safety and sample formats.

#include "SfzTestSupport.h"
#include "sampler/sfz/SfizzSynth.h"
#include "support/AllocationCounter.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cmath>

using namespace sfztest;

namespace
{
class SfzPlayback : public ::testing::Test
{
protected:
    // Declared before the player so that it is destroyed after it: the folder outlives the player
    // that loads samples from it.
    zibrotest::ScopedTempDir dir;
    sfz::Player player;

    void SetUp() override
    {
        writeFixtureSamples (dir.path());
        player.setSampleRate ((float) rate);
    }

    void load (const std::string& text)
    {
        // inst.sfz is not written here; its path gives the folder in which the sample names are
        // looked up. A failed ASSERT only leaves this helper, and the calling test goes on.
        ASSERT_TRUE (player.loadSfzString ((dir.path() / "inst.sfz").string(), text)) << player.getLastError();
        // Controller 7 is MIDI channel volume. At full, the tests can compare against plain sample
        // levels such as 0.5.
        player.hdcc (0, 7, 1.0f);
    }
};

TEST_F (SfzPlayback, fractionalNotesWithinATenthOfACent)
{
    load ("<region> sample=sine.wav pitch_keycenter=69\n");
    for (float note : { 69.0f, 69.37f, 60.5f, 75.99f, 57.01f })
    {
        player.hdNoteOn (0, note, 1.0f);
        auto a = render (player, 44100);
        player.allSoundOff();
        // For 69.37 the target is 441 * 2^(0.37 / 12), about 450.5 Hz, where a tenth of a cent is
        // only about 0.026 Hz. Measuring from frame 1000 skips the onset.
        EXPECT_NEAR (cents (estimateFrequency (a.left, 1000), 441.0 * std::exp2 ((note - 69.0) / 12.0)), 0.0, 0.1) << note;
    }
}

TEST_F (SfzPlayback, tunedNotesPlayTheNearestKeysRegionRetuned)
{
    // Each key has its own sample, told apart by level; a note between keys
    // takes the region of the key it rounds to and sounds at its own pitch.
    load ("<region> sample=sine.wav key=60 amplitude=100\n<region> sample=sine.wav key=61 amplitude=50\n");
    const struct
    {
        float note;
        int key;
    } cases[] = { { 60.4f, 60 }, { 60.6f, 61 }, { 60.5f, 61 }, { 59.6f, 60 }, { 61.3f, 61 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.note);
        player.hdNoteOn (0, c.note, 1.0f);
        auto a = render (player, 22050);
        EXPECT_NEAR (a.peak (1000, 22050), c.key == 60 ? 0.5f : 0.25f, 0.01f);
        EXPECT_NEAR (cents (estimateFrequency (a.left, 1000), 441.0 * std::exp2 ((c.note - (float) c.key) / 12.0)), 0.0, 0.1);
        // The key it rounds to releases it.
        player.hdNoteOff (0, c.key, 0.0f);
        // Gives the release time to finish, since a voice still fading out would be counted as
        // active.
        render (player, 4096);
        EXPECT_EQ (player.getNumActiveVoices(), 0);
        player.allSoundOff();
    }
}

TEST_F (SfzPlayback, tuneOffsetRetunesVoicesOfThatNote)
{
    load ("<region> sample=sine.wav pitch_keycenter=69\n");
    player.hdNoteOn (0, 69.0f, 1.0f);
    player.hdNoteOn (0, 64.0f, 1.0f);
    render (player, 2048);
    player.hdSetVoiceTuneOffset (69, 0.4321f);
    player.hdSetVoiceTuneOffset (64, 0.0f);
    // Ends the second note, and the next 1024 frames are thrown away, so that only note 69 is left
    // in the frequency measurement.
    player.hdNoteOff (0, 64, 0.0f);
    render (player, 1024);
    auto a = render (player, 44100);
    EXPECT_NEAR (cents (estimateFrequency (a.left, 0), 441.0), 43.21, 0.1);

    // An offset given before the queued note starts holds for it too.
    player.allSoundOff();
    player.hdNoteOn (5, 69.4f, 1.0f);
    player.hdSetVoiceTuneOffset (69, -0.25f);
    auto b = render (player, 44100);
    // The offset replaces the note's own fraction instead of adding to it: 69.4 with -0.25 sounds
    // at 68.75, which is -25 cents and not +15.
    EXPECT_NEAR (cents (estimateFrequency (b.left, 1000), 441.0), -25.0, 0.1);
}

TEST_F (SfzPlayback, eventsAreSampleAccurate)
{
    load ("<region> sample=a.wav\n");
    // 511 is the last frame before 512, while 700 and 1500 lie beyond it, so a delay may reach
    // past the first 512 frames.
    for (int delay : { 0, 37, 511, 700, 1500 })
    {
        player.hdNoteOn (delay, 60, 1.0f);
        auto a = render (player, 2048, 512);
        player.allSoundOff();
        EXPECT_EQ (a.firstNonZero(), (size_t) delay);
        // The very first frame is already at full level, so the default attack adds no fade-in.
        EXPECT_NEAR (a.left[(size_t) delay], 0.5f, 1e-6f);
    }
    // A note-off ends the note at its frame (1 ms release from there).
    player.hdNoteOn (0, 60, 1.0f);
    player.hdNoteOff (300, 60, 0.0f);
    auto b = render (player, 1024);
    EXPECT_NEAR (b.left[299], 0.5f, 1e-6f);
    // 1 ms is about 44 frames at this rate, which puts the last audible frame near 344.
    EXPECT_NEAR ((double) b.lastNonZero(), 300.0 + 44.0, 2.0);
}

TEST_F (SfzPlayback, polyphonyCapStealsOldestVoices)
{
    // Without key tracking the sample runs at the same speed for every key, so high notes do not
    // reach its end sooner than low ones.
    load ("<region> sample=a.wav pitch_keytrack=0\n");
    for (int i = 0; i < 300; ++i)
        player.hdNoteOn (0, (float) (i % 128), 0.5f);
    render (player, 64);
    // Stolen voices may still be fading out at this point, which is what the spare ones allow for.
    // After 2048 more frames exactly maxVoices must remain.
    EXPECT_LE (player.getNumActiveVoices(), sfz::Player::maxVoices + sfz::Player::spareVoices);
    render (player, 2048);
    EXPECT_EQ (player.getNumActiveVoices(), sfz::Player::maxVoices);
    // A voice that ended frees its slot for the next note.
    player.hdNoteOff (0, 100, 0.0f);
    render (player, 2048);
    const int before = player.getNumActiveVoices();
    player.hdNoteOn (0, 100, 0.5f);
    render (player, 2048);
    // The min covers a note-off that ended no voice: the count is then already at the cap and the
    // new note must not raise it.
    EXPECT_EQ (player.getNumActiveVoices(), std::min (before + 1, sfz::Player::maxVoices));
}

TEST_F (SfzPlayback, renderingAndEventsDoNotAllocate)
{
    load ("<region> sample=sine.wav pitch_keycenter=69 cutoff=800 fileg_depth=1200 fileg_decay=0.1 loop_mode=loop_continuous\n"
          "<region> sample=a.wav trigger=release\n");
    std::vector<float> l (512), r (512);
    float* out[2] = { l.data(), r.data() };
    // One block is rendered before counting begins, so that one-time work in the first render is
    // not held against the loop.
    player.renderBlock (out, 512);
    zibrotest::ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
    {
        player.hdcc (3, 1, 0.5f);
        player.hdNoteOn (i % 7, (float) (40 + i) + 0.3f, 0.8f);
        player.hdPitchWheel (100, 0.2f);
        player.hdSetVoiceTuneOffset (40 + i, 0.1f);
        // Releases the note started four rounds earlier, for example key 40 (struck as 40.3) at i
        // = 4. This also brings the trigger=release region into play.
        if (i > 3)
            player.hdNoteOff (20, 36 + i, 0.0f);
        player.renderBlock (out, 512);
    }
    // Still inside the counter's lifetime, so silencing all voices must not allocate either.
    player.allSoundOff();
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST_F (SfzPlayback, wrapperRenderDoesNotAllocate)
{
    writeText (dir.path() / "w.sfz", "<region> sample=a.wav\n");
    SfizzSynth synth;
    ASSERT_TRUE (synth.loadSfzFile ("W", (dir.path() / "w.sfz").string()));
    std::vector<float> buf (2 * 1024);
    synth.renderBlock (buf.data(), 1024);
    zibrotest::ScopedAllocationCounter counter;
    for (int i = 0; i < 20; ++i)
    {
        synth.sendCC ("W", 0, 110, 0.0f);
        synth.noteOn ("W", 1, 60.5f, 0.7f);
        synth.renderBlock (buf.data(), 1024);
        // Both render overloads are exercised, the one for the whole synth and the one for a
        // single named instrument.
        synth.renderBlock ("W", buf.data(), 1024);
        synth.noteOff ("W", 0, 60.5f, 0.0f);
    }
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST_F (SfzPlayback, decodesSystemFormats)
{
    const std::pair<const char*, Format> formats[] = {
        { "pcm16.wav", Format::wavPcm16 }, { "f.flac", Format::flac }, { "o.ogg", Format::ogg }, { "x.aiff", Format::aiff } };
    std::string text;
    int key = 60;
    for (const auto& [file, format] : formats)
    {
        writeAudio (dir.path() / file, sine (441.0, 44100), {}, rate, -1, -1, format);
        // Keys are handed out in table order from 60, which is why formats[k - 60] names the file
        // under test below.
        text += "<region> sample=" + std::string (file) + " pitch_keycenter=69 key=" + std::to_string (key++) + "\n";
    }
    // Different levels left and right reveal swapped or mixed-down channels.
    writeAudio (dir.path() / "st.wav", constant (0.5f, 4410), constant (0.25f, 4410));
    text += "<region> sample=st.wav key=64\n";
    load (text);
    ASSERT_EQ (player.getNumRegions(), 5);
    for (int k = 60; k < 64; ++k)
    {
        player.hdNoteOn (0, (float) k, 1.0f);
        auto a = render (player, 8192);
        player.allSoundOff();
        SCOPED_TRACE (formats[k - 60].first);
        // The tolerance is wider than for the stereo file because Ogg is lossy, and skipping 2048
        // frames keeps the onset out of the measurement.
        EXPECT_NEAR (a.peak (2048, 8192), 0.5f, 0.02f);
        EXPECT_NEAR (cents (estimateFrequency (a.left, 2048), 441.0 * std::exp2 ((k - 69) / 12.0)), 0.0, 0.5);
    }
    player.hdNoteOn (0, 64, 1.0f);
    auto s = render (player, 1024);
    EXPECT_NEAR (s.meanLeft (100, 1000), 0.5f, 1e-5f);
    EXPECT_NEAR (s.meanRight (100, 1000), 0.25f, 1e-5f);
}

TEST_F (SfzPlayback, memoryLimitRefusesSamples)
{
    player.setSampleMemoryLimit (200000); // a.wav needs 176 kB, b.wav would pass the limit
    // Loading still succeeds when a sample is refused: only its region is dropped, and a warning
    // reports it.
    ASSERT_TRUE (player.loadSfzString ((dir.path() / "inst.sfz").string(), "<region> sample=a.wav key=60 <region> sample=b.wav key=61\n"));
    EXPECT_EQ (player.getNumRegions(), 1);
    bool warned = false;
    for (const auto& w : player.getWarnings())
        warned |= w.find ("memory limit") != std::string::npos;
    EXPECT_TRUE (warned);
}
} // namespace

namespace
{
// Frequency from the upward zero crossings inside x[from, from + n).
double localFrequency (const std::vector<float>& x, size_t from, size_t n)
{
    double first = -1.0, last = -1.0;
    // Starts at -1 because n crossings enclose n - 1 periods.
    int periods = -1;
    for (size_t i = from + 1; i < from + n && i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Interpolates the crossing between two samples: -0.1 followed by 0.3 crosses a
            // quarter of a frame after the first. Whole frames would be too coarse for windows of
            // a few periods.
            const double t = (double) (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            first = first < 0.0 ? t : first;
            last = t;
            ++periods;
        }
    // Fewer than two crossings give 0, which also avoids dividing by a zero time span.
    return periods > 0 ? periods * rate / (last - first) : 0.0;
}

TEST_F (SfzPlayback, pitchEnvelopeFollowsItsStagesStraight)
{
    // delay 50 ms, start 25 %, attack 100 ms, hold 50 ms, decay 200 ms to
    // 50 %, release 200 ms: straight segments between those levels, the
    // offset being depth times the level. Released at 500 ms.
    load ("<region> sample=sine.wav key=69 loop_mode=loop_continuous pitcheg_depth=1200 pitcheg_delay=0.05"
          " pitcheg_start=25 pitcheg_attack=0.1 pitcheg_hold=0.05 pitcheg_decay=0.2 pitcheg_sustain=50 pitcheg_release=0.2"
          " ampeg_release=1\n"
          "<region> sample=sine.wav key=70 pitch_keycenter=70 loop_mode=loop_continuous pitcheg_depth=1200 pitcheg_attack=0.05\n");
    player.hdNoteOn (0, 69.0f, 1.0f);
    // The long ampeg_release keeps the voice audible after this note-off, so that the pitch
    // release can be measured.
    player.hdNoteOff ((int) (0.5 * rate), 69, 0.0f);
    const auto a = render (player, (size_t) (0.9 * rate));
    // At 0.075 s the attack is a quarter done: 0.25 + 0.75 * 0.25 = 0.4375. At 0.25 s so is the
    // decay: 1 - 0.5 * 0.25 = 0.875. At 0.55 s the release has taken a quarter off 0.5, leaving
    // 0.375.
    const struct
    {
        double at, level; // seconds, envelope level
    } points[] = { { 0.02, 0.0 }, { 0.075, 0.4375 }, { 0.10, 0.625 }, { 0.125, 0.8125 }, { 0.175, 1.0 }, { 0.25, 0.875 },
                   { 0.30, 0.75 }, { 0.35, 0.625 }, { 0.45, 0.5 }, { 0.55, 0.375 }, { 0.60, 0.25 }, { 0.65, 0.125 }, { 0.8, 0.0 } };
    for (const auto& p : points)
    {
        SCOPED_TRACE (p.at);
        // The 8 ms window is centred on the point. The attack climbs 9 cents per ms, so a window
        // starting at the point would read about 36 cents high, well outside the tolerance of 12.
        const auto from = (size_t) ((p.at - 0.004) * rate);
        EXPECT_NEAR (cents (localFrequency (a.left, from, (size_t) (0.008 * rate)), 441.0), 1200.0 * p.level, 12.0);
    }

    // A pitch envelope that names no sustain falls back to no offset after its attack.
    player.allSoundOff();
    player.hdNoteOn (0, 70.0f, 1.0f);
    const auto b = render (player, 22050);
    // Measured from 250 ms on, long after the 50 ms attack has ended.
    EXPECT_NEAR (cents (localFrequency (b.left, 11025, 4410), 441.0), 0.0, 1.0);
}
} // namespace
