// The named-instrument wrapper: recorded defaults, load messages, level
// table, note routing, per-note envelope and gain, and rendering.

#include "SfzTestSupport.h"
#include "sampler/sfz/SfizzSynth.h"
#include "sampler/sfz/SfzGains.h"
#include "sampler/sfz/SfzEnvelopeDefaults.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace sfztest;

namespace
{
// Sends everything written to std::cout into a string for as long as the object lives. The tests
// give it a narrow scope, so only the load under test is captured and later output goes to the
// console again.
class CoutCapture
{
public:
    // The buffer is declared before the saved pointer, so it already exists when this initializer
    // hands it to std::cout.
    CoutCapture() : old (std::cout.rdbuf (buffer.rdbuf())) {}
    // Putting the old buffer back has to come first: the members are destroyed after this body,
    // and std::cout would otherwise keep a pointer to a dead buffer.
    ~CoutCapture() { std::cout.rdbuf (old); }
    std::string text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* old;
};

// One scan of a whole file text. The four floats stand in the order attack, decay, sustain,
// release, with times in seconds and sustain in percent. A text that sets nothing gives 0, 0, 100,
// 0.
struct DefaultsCase
{
    const char* name;
    std::string input;
    float attack, decay, sustain, release;
};

// The scan takes an opcode only where it begins a line after optional blanks, and keeps the first
// number found. In "ampeg_attack=0.01 ampeg_decay=0.5" the decay stands mid-line and stays 0.
// Lines without a number do not use up the first place, so a decay of 3 on the third line still
// counts.
TEST (SfzEnvelopeDefaults, firstLineStartValues)
{
    const DefaultsCase cases[] = {
        { "indented release, later release ignored", "<region> sample=a.wav\n  ampeg_release=0.8\nampeg_release=2\n", 0, 0, 100, 0.8f },
        { "attack and decay on one line", "ampeg_attack=0.01 ampeg_decay=0.5\n", 0.01f, 0, 100, 0 },
        { "comment, header first, capitals", "// ampeg_release=1\n<region> ampeg_release=1\nAMPEG_RELEASE=1", 0, 0, 100, 0 },
        { "carriage return and tab", "\tampeg_sustain=50\r\nx=1\r\n", 0, 0, 50, 0 },
        { "no number records nothing", "ampeg_decay=\nampeg_decay= abc\nampeg_decay=  3 // slow\n", 0, 3, 100, 0 },
        { "long attack recorded as given", "ampeg_attack=25\n", 25, 0, 100, 0 },
        { "opcode cut short at the end", "ampeg_attack", 0, 0, 100, 0 },
        { "empty file", "", 0, 0, 100, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = sfz::scanEnvelopeDefaults (c.input);
        EXPECT_FLOAT_EQ (r.attack, c.attack);
        EXPECT_FLOAT_EQ (r.decay, c.decay);
        EXPECT_FLOAT_EQ (r.sustain, c.sustain);
        EXPECT_FLOAT_EQ (r.release, c.release);
    }
}

// A name is looked up with its last "|t" suffix cut off, and an unlisted name gives 0 dB, which
// leaves the level alone. "Agogo Bells|t3|t4" becomes "Agogo Bells|t3", which is no entry, hence
// 0.
TEST (SfzGainsTable, lookupRules)
{
    EXPECT_FLOAT_EQ (SfzGains::lookup ("Agogo Bells|t3"), 16.4f);
    EXPECT_FLOAT_EQ (SfzGains::lookup ("Agogo Bells"), 16.4f);
    EXPECT_FLOAT_EQ (SfzGains::lookup ("ContrabassSusVB-Quiet"), 17.3f);
    EXPECT_FLOAT_EQ (SfzGains::lookup ("Glockenspiel|t12"), 21.4f);
    EXPECT_FLOAT_EQ (SfzGains::lookup ("Ocean Drum"), 37.4f);
    EXPECT_FLOAT_EQ (SfzGains::lookup ("Agogo Bells|t3|t4"), 0.0f); // only the last "|t" is cut
    EXPECT_FLOAT_EQ (SfzGains::lookup ("Nobody"), 0.0f);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty synth and its
// own folder. The folder is declared first and so outlives the synth that loads from it.
class SfizzSynthTest : public ::testing::Test
{
protected:
    zibrotest::ScopedTempDir dir;
    SfizzSynth synth;

    void SetUp() override { writeFixtureSamples (dir.path()); }

    // Returns the full path as a string because the load messages are compared with exactly this
    // text.
    std::string write (const std::string& file, const std::string& text)
    {
        writeText (dir.path() / file, text);
        return (dir.path() / file).string();
    }

    // Renders the given number of frames in blocks, the last one shorter if needed (1000 frames
    // give 512 and 488), and splits the result into left and right. Voices carry on between calls,
    // so a second call continues where the first stopped.
    Audio renderAll (int frames, int block = 512, const char* name = nullptr)
    {
        Audio a;
        a.left.assign ((size_t) frames, 0.0f);
        a.right.assign ((size_t) frames, 0.0f);
        std::vector<float> buf;
        for (int at = 0; at < frames; at += block)
        {
            const int n = std::min (block, frames - at);
            // renderBlock adds to what the buffer holds, so it must be zeroed for each block or
            // the previous block would be heard again.
            buf.assign ((size_t) n * 2, 0.0f);
            if (name != nullptr)
                synth.renderBlock (name, buf.data(), n);
            else
                synth.renderBlock (buf.data(), n);
            for (int i = 0; i < n; ++i)
            {
                a.left[(size_t) (at + i)] = buf[(size_t) (2 * i)];
                a.right[(size_t) (at + i)] = buf[(size_t) (2 * i + 1)];
            }
        }
        return a;
    }
};

TEST_F (SfizzSynthTest, loadMessageDefaultsAndControllers)
{
    // The decay follows the attack on its line, so the defaults report D=0 although the region
    // itself gets 0.5. The release of 2 comes second and loses to 0.8.
    const auto path = write ("piano.sfz", "<region> sample=a.wav key=60\n  ampeg_release=0.8\nampeg_attack=0.01 ampeg_decay=0.5\n"
                                          "<region> sample=b.wav key=61\nampeg_release=2\n");
    {
        CoutCapture out;
        ASSERT_TRUE (synth.loadSfzFile ("Piano", path));
        EXPECT_EQ (out.text(), "[Zibro/SFZ] Loaded 'Piano' from " + path + " (2 regions) defaults: A=0.01 D=0 S=100 R=0.8\n");
    }
    // Starting from -1, which none of the expected values equals, shows whether each output was
    // really written.
    float a = -1, d = -1, s = -1, r = -1;
    ASSERT_TRUE (synth.getDefaults ("Piano", a, d, s, r));
    EXPECT_FLOAT_EQ (a, 0.01f);
    EXPECT_FLOAT_EQ (d, 0.0f);
    EXPECT_FLOAT_EQ (s, 100.0f);
    EXPECT_FLOAT_EQ (r, 0.8f);

    // The file loads as written: its regions keep their envelopes, and no
    // controller is set on its behalf.
    renderAll (1);
    // Looked at after a frame has been rendered, so that anything a load left to be applied at
    // render time would show as well.
    auto* p = synth.getPlayer ("Piano");
    ASSERT_NE (p, nullptr);
    EXPECT_FLOAT_EQ (p->getRegion (0)->ampeg.release, 0.8f);
    EXPECT_FLOAT_EQ (p->getRegion (0)->ampeg.decay, 0.5f);
    EXPECT_FLOAT_EQ (p->getRegion (1)->ampeg.release, 2.0f);
    for (int cc = 110; cc <= 114; ++cc)
        EXPECT_FLOAT_EQ (p->getControllerValue (cc), 0.0f) << cc;
    EXPECT_FLOAT_EQ (p->getVolume(), 0.0f);
}

// A file without envelope opcodes reports 0, 0, 100, 0. An attack of 25 s is kept unclamped, both
// in the recorded defaults and in the region that inherits it from <global>.
TEST_F (SfizzSynthTest, fileWithoutEnvelopeAndLongAttack)
{
    ASSERT_TRUE (synth.loadSfzFile ("Plain", write ("plain.sfz", "<region> sample=a.wav\n")));
    ASSERT_TRUE (synth.loadSfzFile ("Slow", write ("slow.sfz", "<global>\nampeg_attack=25\n<region> sample=a.wav\n")));
    float a = -1, d = -1, s = -1, r = -1;
    synth.getDefaults ("Plain", a, d, s, r);
    EXPECT_EQ (std::vector<float> ({ a, d, s, r }), std::vector<float> ({ 0, 0, 100, 0 }));
    synth.getDefaults ("Slow", a, d, s, r);
    EXPECT_FLOAT_EQ (a, 25.0f);
    EXPECT_FLOAT_EQ (synth.getPlayer ("Slow")->getRegion (0)->ampeg.attack, 25.0f);
}

// One file loaded under four names gives four instances whose volume depends on the name alone.
// The suffix "|t3" is dropped for the level lookup only; the instance stays listed under its full
// name.
TEST_F (SfizzSynthTest, levelTableSetsInstanceVolume)
{
    const auto path = write ("x.sfz", "<region> sample=a.wav\n");
    const std::pair<const char*, float> cases[] = {
        { "Agogo Bells|t3", 16.4f }, { "ContrabassSusVB-Quiet", 17.3f }, { "Glockenspiel", 21.4f }, { "Unknown", 0.0f } };
    for (const auto& [name, db] : cases)
    {
        ASSERT_TRUE (synth.loadSfzFile (name, path));
        EXPECT_FLOAT_EQ (synth.getPlayer (name)->getVolume(), db) << name;
    }
    EXPECT_EQ (synth.getLoadedNames(), (std::vector<std::string> { "Agogo Bells|t3", "ContrabassSusVB-Quiet", "Glockenspiel", "Unknown" }));
}

// A failed load also removes what was loaded under that name before: "Inst" loads well, then fails
// on a missing path and is gone.
TEST_F (SfizzSynthTest, failedLoadsLeaveNothingAndSayWhy)
{
    ASSERT_TRUE (synth.loadSfzFile ("Inst", write ("ok.sfz", "<region> sample=a.wav\n")));
    const auto missing = (dir.path() / "nope.sfz").string();
    {
        CoutCapture out;
        EXPECT_FALSE (synth.loadSfzFile ("Inst", missing));
        EXPECT_EQ (out.text(), "[Zibro/SFZ] Failed to open: " + missing + "\n");
    }
    EXPECT_FALSE (synth.isLoaded ("Inst"));
    EXPECT_FALSE (synth.hasAnyLoaded());

    struct Bad
    {
        const char* name;
        std::string file, text;
    };
    // These two files have to exist, so that the loop and the include outside the folder fail for
    // that reason and not because a file is missing.
    write ("loop2.sfz", "#include \"loop1.sfz\"\n");
    write ("outside.sfz", "<region> sample=a.wav\n");
    const Bad bad[] = {
        { "include loop", "loop1.sfz", "#include \"loop2.sfz\"\n<region> sample=a.wav\n" },
        { "include outside the folder", "inner/escape.sfz", "#include \"../outside.sfz\"\n" },
        { "missing include", "noinc.sfz", "#include \"gone.sfz\"\n<region> sample=a.wav\n" },
        { "missing sample", "nosample.sfz", "<region> sample=gone.wav\n" },
        { "no regions", "empty.sfz", "// nothing here\n" },
    };
    for (const auto& b : bad)
    {
        SCOPED_TRACE (b.name);
        const auto path = write (b.file, b.text);
        CoutCapture out;
        EXPECT_FALSE (synth.loadSfzFile ("Bad", path));
        const auto text = out.text();
        // Searched for rather than compared whole, since a load may print other lines, such as a
        // missing sample, beside this one.
        EXPECT_NE (text.find ("[Zibro/SFZ] Failed to load: " + path + "\n"), std::string::npos) << text;
        EXPECT_FALSE (synth.isLoaded ("Bad"));
    }
}

// A missing sample costs only its own region. The load still succeeds with the one region left,
// whereas the "missing sample" case of the previous test has none left and fails.
TEST_F (SfizzSynthTest, missingSampleAmongOthersIsSkipped)
{
    CoutCapture out;
    ASSERT_TRUE (synth.loadSfzFile ("Part", write ("part.sfz", "<region> sample=a.wav key=60 <region> sample=gone.wav key=61\n")));
    EXPECT_NE (out.text().find ("[Zibro/SFZ] missing sample: "), std::string::npos);
    EXPECT_EQ (synth.getPlayer ("Part")->getNumRegions(), 1);
}

// Calls with an unknown name leave their outputs alone. The four start values differ, so an
// overwritten or swapped one would show, and the buffer of ones must come back unchanged from both
// forms of renderBlock.
TEST_F (SfizzSynthTest, namesNotLoadedAreNoOps)
{
    float a = 1, d = 2, s = 3, r = 4;
    EXPECT_FALSE (synth.getDefaults ("None", a, d, s, r));
    EXPECT_EQ (a, 1);
    EXPECT_EQ (d, 2);
    EXPECT_EQ (s, 3);
    EXPECT_EQ (r, 4);
    EXPECT_EQ (synth.getNumActiveVoices ("None"), 0);
    float buf[4] = { 1, 1, 1, 1 };
    EXPECT_FALSE (synth.renderBlock ("None", buf, 2));
    synth.renderBlock (buf, 2);
    synth.noteOn ("None", 0, 60, 1);
    EXPECT_EQ (buf[0], 1.0f);
}

// Fractional pitches are matched to whole keys by rounding: 60.7 is held as key 61, so a note-off
// at 60.0 misses it and one at 60.7 ends it. Each count follows a render, which lets the event and
// the short release play out.
TEST_F (SfizzSynthTest, noteOffReleasesTheNearestKey)
{
    ASSERT_TRUE (synth.loadSfzFile ("I", write ("i.sfz", "<region> sample=a.wav\n")));
    synth.noteOn ("I", 0, 60.7f, 1.0f);
    renderAll (512);
    EXPECT_EQ (synth.getNumActiveVoices ("I"), 1);
    synth.noteOff ("I", 0, 60.0f, 0.0f);
    renderAll (512);
    EXPECT_EQ (synth.getNumActiveVoices ("I"), 1);
    synth.noteOff ("I", 0, 60.7f, 0.0f);
    renderAll (512);
    EXPECT_EQ (synth.getNumActiveVoices ("I"), 0);
    synth.noteOn ("I", 0, 128.0f, 1.0f); // out of range: rejected
    synth.noteOn ("I", 0, -0.5f, 1.0f);
    renderAll (512);
    EXPECT_EQ (synth.getNumActiveVoices ("I"), 0);
}

// The scratch buffer follows the largest block seen and never shrinks here: 4096, then 8192, and
// still 8192 after a smaller block.
TEST_F (SfizzSynthTest, longBlockGrowsScratchOnceAndAdds)
{
    ASSERT_TRUE (synth.loadSfzFile ("I", write ("i.sfz", "<region> sample=a.wav\n")));
    // Controller 7 at full gives unity channel volume, so a.wav sounds at its own level of 0.5.
    synth.sendCC ("I", 0, 7, 1.0f);
    synth.noteOn ("I", 0, 60, 1.0f);
    std::vector<float> buf (2 * 8192, 0.0f);
    synth.renderBlock (buf.data(), 4096);
    synth.renderBlock (buf.data(), 4096);
    EXPECT_EQ (synth.scratchSize(), 4096u);
    // With ones in the buffer, mixing gives 1 + 0.5 = 1.5, while overwriting would give 0.5. The
    // first and the very last sample are checked, so the whole long block must have been filled.
    std::fill (buf.begin(), buf.end(), 1.0f);
    synth.renderBlock (buf.data(), 8192);
    EXPECT_EQ (synth.scratchSize(), 8192u);
    EXPECT_NEAR (buf[0], 1.5f, 1e-5f);
    EXPECT_NEAR (buf[2 * 8191 + 1], 1.5f, 1e-5f);
    synth.renderBlock (buf.data(), 4096);
    EXPECT_EQ (synth.scratchSize(), 8192u);
}

// The gain scales the sample once: 0.5 * 0.5 = 0.25, where applying it twice would give 0.125.
// Adding a plain note brings the sum to 0.25 + 0.5 = 0.75.
TEST_F (SfizzSynthTest, noteGainAppliesOncePerNote)
{
    ASSERT_TRUE (synth.loadSfzFile ("I", write ("i.sfz", "<region> sample=a.wav\n")));
    synth.sendCC ("I", 0, 7, 1.0f);
    sfz::NoteShape half;
    half.gain = 0.5f;
    synth.noteOn ("I", 1, 60, 1.0f, half);
    auto x = renderAll (1024);
    EXPECT_NEAR (x.meanLeft (256, 1024), 0.25f, 1e-4f); // 0.5 sounds at 0.5, not 0.25
    synth.noteOn ("I", 0, 62, 1.0f);
    auto z = renderAll (1024);
    EXPECT_NEAR (z.meanLeft (256, 1024), 0.75f, 1e-4f); // the held note keeps its gain, the new one has its own
}

TEST_F (SfizzSynthTest, noteStagesReplaceTheFilesWhereverItSetsThem)
{
    // The stages a note sets replace the file's, whether set at <global>,
    // inline, by velocity or by a controller.
    ASSERT_TRUE (synth.loadSfzFile (
        "I", write ("i.sfz", "<global> ampeg_release=3 ampeg_attack=1\n<group> ampeg_release_oncc113=50\n"
                             "<region> sample=a.wav ampeg_release=2.5 ampeg_vel2release=4\n")));
    synth.sendCC ("I", 0, 7, 1.0f);
    // With this controller and the velocity at full, the file's own release would add up to 2.5 +
    // 50 + 4 = 56.5 s, far from the 0.1 s the note asks for.
    synth.sendCC ("I", 0, 113, 1.0f);
    sfz::NoteShape shape;
    // Zero counts as a value that was set, so it replaces the file's attack of 1 s.
    shape.attack = 0.0f;
    shape.release = 0.1f;
    synth.noteOn ("I", 1, 60, 1.0f, shape);
    auto x = renderAll (2048);
    EXPECT_NEAR (x.left[10], 0.5f, 1e-5f); // no 1 s attack
    synth.noteOff ("I", 0, 60, 0);
    int frames = 0;
    // The limit of 10 s ends the loop if the file's long release were used. Counting in steps of
    // 64 frames can overshoot by almost one step, which the tolerance of 64 covers.
    while (synth.getNumActiveVoices ("I") > 0 && frames < 441000)
    {
        renderAll (64, 64);
        frames += 64;
    }
    EXPECT_NEAR (frames, 4410, 64);
}

// The sustain of a note is a fraction, 0.5, where the file's opcode is a percentage. The level
// settles at 0.5 * 0.5 = 0.25 after 0.1 s, or 4410 frames, counted from the note's start one frame
// into the block.
TEST_F (SfizzSynthTest, noteSustainShapesTheDecay)
{
    ASSERT_TRUE (synth.loadSfzFile ("I", write ("i.sfz", "<region> sample=a.wav\n")));
    synth.sendCC ("I", 0, 7, 1.0f);
    sfz::NoteShape shape;
    shape.decay = 0.1f;
    shape.sustain = 0.5f;
    synth.noteOn ("I", 1, 60, 1.0f, shape);
    auto x = renderAll (8192);
    EXPECT_NEAR (x.meanLeft (6000, 8192), 0.25f, 1e-4f);
    EXPECT_NEAR (x.left[4410 + 1], 0.25f, 2e-3f); // at the sustain level by the decay time
}
} // namespace

TEST_F (SfizzSynthTest, drumKitWrittenForChannelTenPlaysWithoutAChannel)
{
    // A GM kit converted from a SoundFont limits its regions to channel 10;
    // notes from a track carry no channel and play it all the same, release
    // regions included.
    ASSERT_TRUE (synth.loadSfzFile ("Kit", write ("kit.sfz", "<group> lochan=10 hichan=10\n<region> sample=a.wav key=36\n"
                                                            "<region> sample=b.wav key=36 trigger=release\n")));
    synth.sendCC ("Kit", 0, 7, 1.0f);
    synth.noteOn ("Kit", 0, 36.0f, 1.0f);
    auto on = renderAll (1024);
    // Only the region for the key press is heard here; the release region would add to the level.
    EXPECT_NEAR (on.meanLeft (256, 1024), 0.5f, 1e-3f);
    synth.noteOff ("Kit", 0, 36.0f, 0.0f);
    renderAll (4096);
    EXPECT_EQ (synth.getNumActiveVoices ("Kit"), 1);  // the release region sounds
}
