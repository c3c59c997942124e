// Opcode conformance: each case is a small two-region instrument whose
// rendered output shows that the opcode took effect.

#include "SfzTestSupport.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace sfztest;

namespace
{
// Set by SetUpTestSuite and cleared by TearDownTestSuite, so loadText may dereference it only
// while the suite runs. Being a pointer lets the folder be removed when the suite ends and not at
// program exit.
std::unique_ptr<zibrotest::ScopedTempDir> fixtureDir;

// The text of one instrument and the measurements that prove its opcode. The check gets a player
// of its own, so controllers and held notes do not leak from one case to the next.
struct OpcodeCase
{
    const char* name;
    std::string sfz;
    std::function<void (sfz::Player&)> check;
};

// Parses the text as if it stood in a file in the fixture folder; that file is never written, but
// samples and includes are found relative to its path. A failed load is reported with EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::unique_ptr<sfz::Player> loadText (const std::string& text, const char* file = "inst.sfz")
{
    auto p = std::make_unique<sfz::Player>();
    p->setSampleRate ((float) rate);
    EXPECT_TRUE (p->loadSfzString ((fixtureDir->path() / file).string(), text)) << p->getLastError();
    p->hdcc (0, 7, 1.0f); // unity channel volume, so levels read as region gains
    return p;
}

// Starts a note at the first frame of the next block and renders. It sends no note-off, so the
// note goes on sounding and is mixed into whatever is rendered next; the checks use this to
// overlap notes.
Audio play (sfz::Player& p, float note, float vel, size_t frames = 2048, int channel = 1)
{
    p.hdNoteOn (0, note, vel, channel);
    return render (p, frames);
}

// Mean left level of one note, skipping the first 256 frames. It silences the player afterwards so
// that the next measurement starts empty, which is why checks on overlapping notes call play
// instead. The constant samples keep their level at any pitch, so keys can be chosen freely.
float levelOf (sfz::Player& p, float note, float vel = 1.0f, int channel = 1)
{
    auto a = play (p, note, vel, 2048, channel);
    p.allSoundOff();
    return a.meanLeft (256, 2048);
}

// Renders half a second and leaves out the first 2000 frames, so that the start of the note does
// not disturb the estimate.
double pitchOf (sfz::Player& p, float note)
{
    auto a = play (p, note, 1.0f, 22050);
    p.allSoundOff();
    return estimateFrequency (a.left, 2000);
}

// Frames until the player falls silent after `releaseAt` (all notes released there).
size_t framesUntilSilent (sfz::Player& p, size_t limit)
{
    // Works in blocks of 64 frames, so the result is rounded up to a multiple of 64, and callers
    // allow that much error. A voice that never ends stops the count just past the limit.
    size_t n = 0;
    while (p.getNumActiveVoices() > 0 && n < limit)
    {
        render (p, 64, 64);
        n += 64;
    }
    return n;
}

constexpr float a = 0.5f, b = 0.25f; // levels of a.wav and b.wav
constexpr float tol = 1e-3f;

// The table is built on first use, so it is ready whether the parameter range or a running test
// asks for it first, and references into it stay valid.
const std::vector<OpcodeCase>& cases()
{
    static const std::vector<OpcodeCase> list {
        { "global scope and its reset",
          "<global> volume=-6.0206 <region> sample=a.wav key=60\n<global> <region> sample=a.wav key=61\n",
          [] (sfz::Player& p) {
              // -6.0206 dB is a factor of one half, giving 0.25. The second <global> drops the
              // volume, so key 61 is back at 0.5.
              EXPECT_NEAR (levelOf (p, 60), a / 2, tol);
              EXPECT_NEAR (levelOf (p, 61), a, tol);
          } },
        { "master and group scopes",
          "<master> amplitude=50 <group> pan=0 <region> sample=a.wav key=60\n<group> <region> sample=a.wav key=61\n<master> <region> sample=a.wav key=62\n",
          [] (sfz::Player& p) {
              // The second <group> clears the group's settings but not those of <master>, so key
              // 61 is still halved. Only the new <master> brings key 62 back to full level.
              EXPECT_NEAR (levelOf (p, 60), a / 2, tol);
              EXPECT_NEAR (levelOf (p, 61), a / 2, tol);
              EXPECT_NEAR (levelOf (p, 62), a, tol);
          } },
        { "group opcodes are overridden by the region",
          "<group> amplitude=50 <region> sample=a.wav key=60 <region> sample=a.wav key=61 amplitude=100\n",
          [] (sfz::Player& p) {
              // The region's value replaces the group's. Multiplying them, 50% of 100%, would
              // leave key 61 at 0.25.
              EXPECT_NEAR (levelOf (p, 60), a / 2, tol);
              EXPECT_NEAR (levelOf (p, 61), a, tol);
          } },
        { "<curve> and <effect> are ignored with a warning",
          "<region> sample=a.wav key=60\n<curve> volume=-20\n<effect> amplitude=0\n<region> sample=b.wav key=61\n",
          [] (sfz::Player& p) {
              // The opcodes below the ignored headers must reach neither the region before nor the
              // one after them; an amplitude of 0 would silence key 61.
              EXPECT_NEAR (levelOf (p, 60), a, tol);
              EXPECT_NEAR (levelOf (p, 61), b, tol);
              // Each warning that names one of the headers adds one, so exactly one per header is
              // expected.
              int warned = 0;
              for (const auto& w : p.getWarnings())
                  warned += w.find ("<curve>") != std::string::npos || w.find ("<effect>") != std::string::npos;
              EXPECT_EQ (warned, 2);
          } },
        { "default_path",
          "<control> default_path=sub/\n<region> sample=b.wav key=60\n",
          [] (sfz::Player& p) { EXPECT_NEAR (levelOf (p, 60), 0.125f, tol); } },
        { "note_offset",
          "<control> note_offset=12\n<region> sample=a.wav key=60 <region> sample=b.wav key=48\n",
          [] (sfz::Player& p) {
              // The offset is added to the incoming note and not to the region's key: 48 + 12 = 60
              // plays a.wav, while 60 + 12 = 72 finds no region.
              EXPECT_NEAR (levelOf (p, 48), a, tol);
              EXPECT_NEAR (levelOf (p, 60), 0.0f, tol);
          } },
        { "octave_offset",
          "<control> octave_offset=-1\n<region> sample=a.wav key=60 <region> sample=b.wav key=72\n",
          [] (sfz::Player& p) {
              // An octave of -1 takes 12 from the incoming note: 72 plays the region at 60, 84 the
              // one at 72, and 60 becomes 48, where there is none.
              EXPECT_NEAR (levelOf (p, 72), a, tol);
              EXPECT_NEAR (levelOf (p, 84), b, tol);
              EXPECT_NEAR (levelOf (p, 60), 0.0f, tol);
          } },
        { "#define and $VAR",
          "#define $LOUD a.wav\n#define $KEY 62\n<region> sample=$LOUD key=$KEY <region> sample=b.wav key=63\n",
          [] (sfz::Player& p) {
              EXPECT_NEAR (levelOf (p, 62), a, tol);
              EXPECT_NEAR (levelOf (p, 63), b, tol);
          } },
        { "#include",
          "#include \"parts/inc.sfz\"\n<region> sample=b.wav key=61\n",
          [] (sfz::Player& p) {
              EXPECT_EQ (p.getNumRegions(), 2);
              // The included file lies in parts/ but names plain a.wav, which is in the main
              // folder, so sample paths are resolved from the main file.
              EXPECT_NEAR (levelOf (p, 60), a, tol);
              EXPECT_NEAR (levelOf (p, 61), b, tol);
          } },
        { "sample with spaces and backslashes",
          "<region> sample=sub dir\\a b.wav key=60 volume=0\n<region> sample=a.wav key=61\n",
          [] (sfz::Player& p) {
              // The sample name runs on through its spaces until the next opcode, and the
              // backslash separates folders. The level of 0.1 belongs to that file alone.
              EXPECT_NEAR (levelOf (p, 60), 0.1f, tol);
              EXPECT_NEAR (levelOf (p, 61), a, tol);
          } },
        { "lokey and hikey",
          "<region> sample=a.wav lokey=0 hikey=59 <region> sample=b.wav lokey=c4 hikey=127\n",
          [] (sfz::Player& p) {
              // Notes 59 and 60 lie on both sides of the split, with c4 read as 60. Both limits
              // include their own key.
              EXPECT_NEAR (levelOf (p, 59), a, tol);
              EXPECT_NEAR (levelOf (p, 60), b, tol);
          } },
        { "key",
          "<region> sample=a.wav key=60 <region> sample=b.wav key=d#4\n",
          [] (sfz::Player& p) {
              // The note name d#4 is read as 63.
              EXPECT_NEAR (levelOf (p, 60), a, tol);
              EXPECT_NEAR (levelOf (p, 63), b, tol);
              EXPECT_NEAR (levelOf (p, 61), 0.0f, tol);
          } },
        { "lovel and hivel",
          "<global> amp_veltrack=0 <region> sample=a.wav hivel=63 <region> sample=b.wav lovel=64\n",
          [] (sfz::Player& p) {
              // Velocity 0.3 is about 38 of 127 and 0.9 about 114, on either side of the split at
              // 64. Without amp_veltrack=0 the velocity would change the levels too.
              EXPECT_NEAR (levelOf (p, 60, 0.3f), a, tol);
              EXPECT_NEAR (levelOf (p, 60, 0.9f), b, tol);
          } },
        { "pitch_keycenter",
          "<region> sample=sine.wav lokey=0 hikey=70 pitch_keycenter=69 <region> sample=sine.wav lokey=71 pitch_keycenter=a5\n",
          [] (sfz::Player& p) {
              // At its key centre the sine sounds at its own 441 Hz. The name a5 is 81, and note
              // 57 is an octave below 69, hence 220.5 Hz.
              EXPECT_NEAR (cents (pitchOf (p, 69), 441.0), 0.0, 0.1);
              EXPECT_NEAR (cents (pitchOf (p, 81), 441.0), 0.0, 0.1);
              EXPECT_NEAR (cents (pitchOf (p, 57), 220.5), 0.0, 0.1);
          } },
        { "pitch_keytrack",
          "<region> sample=sine.wav key=60 pitch_keycenter=69 pitch_keytrack=0 <region> sample=sine.wav key=61 pitch_keycenter=69 pitch_keytrack=50\n",
          [] (sfz::Player& p) {
              // With a keytrack of 0 the key does not matter. At 50 cents per key, note 61 is 8
              // keys below 69 and so 400 cents flat.
              EXPECT_NEAR (cents (pitchOf (p, 60), 441.0), 0.0, 0.1);
              EXPECT_NEAR (cents (pitchOf (p, 61), 441.0), -400.0, 0.1);
          } },
        { "transpose",
          "<region> sample=sine.wav key=69 transpose=12 <region> sample=sine.wav key=70 pitch_keycenter=70 transpose=-12\n",
          [] (sfz::Player& p) {
              EXPECT_NEAR (cents (pitchOf (p, 69), 882.0), 0.0, 0.1);
              EXPECT_NEAR (cents (pitchOf (p, 70), 220.5), 0.0, 0.1);
          } },
        { "tune",
          "<region> sample=sine.wav key=69 pitch_keycenter=69 tune=37 <region> sample=sine.wav key=70 pitch_keycenter=70 tune=-150\n",
          [] (sfz::Player& p) {
              // The value is in cents and is not held within one semitone, as -150 shows.
              EXPECT_NEAR (cents (pitchOf (p, 69), 441.0), 37.0, 0.1);
              EXPECT_NEAR (cents (pitchOf (p, 70), 441.0), -150.0, 0.1);
          } },
        { "volume",
          "<region> sample=a.wav key=60 volume=-12.0412 <region> sample=a.wav key=61 volume=6.0206\n",
          [] (sfz::Player& p) {
              // -12.0412 dB is a quarter, 0.125, and +6.0206 dB doubles 0.5 to 1.0, so the
              // tolerance is doubled as well.
              EXPECT_NEAR (levelOf (p, 60), a / 4, tol);
              EXPECT_NEAR (levelOf (p, 61), a * 2, 2 * tol);
          } },
        { "amplitude",
          "<region> sample=a.wav key=60 amplitude=25 <region> sample=a.wav key=61\n",
          [] (sfz::Player& p) {
              EXPECT_NEAR (levelOf (p, 60), a / 4, tol);
              EXPECT_NEAR (levelOf (p, 61), a, tol);
          } },
        { "pan",
          "<region> sample=a.wav key=60 pan=100 <region> sample=a.wav key=61 pan=-100\n",
          [] (sfz::Player& p) {
              // Both sides are needed here, so the check renders by itself and has to silence the
              // first note before the second. The pan law is unity at the centre, which puts a
              // hard-panned sample at 0.5 * sqrt(2), about 0.707, on its own side.
              auto r = play (p, 60, 1.0f);
              p.allSoundOff();
              EXPECT_NEAR (r.meanLeft (256, 2048), 0.0f, tol);
              EXPECT_NEAR (r.meanRight (256, 2048), a * std::sqrt (2.0f), tol);
              auto l = play (p, 61, 1.0f);
              EXPECT_NEAR (l.meanRight (256, 2048), 0.0f, tol);
              EXPECT_NEAR (l.meanLeft (256, 2048), a * std::sqrt (2.0f), tol);
          } },
        { "amp_veltrack",
          "<region> sample=a.wav key=60 <region> sample=a.wav key=61 amp_veltrack=0\n",
          [] (sfz::Player& p) {
              // By default the level follows the square of the velocity: 0.5 gives a quarter,
              // 0.125. A tracking of 0 ignores velocity.
              EXPECT_NEAR (levelOf (p, 60, 0.5f), a * 0.25f, tol);
              EXPECT_NEAR (levelOf (p, 61, 0.5f), a, tol);
          } },
        { "amp_velcurve_N",
          "<region> sample=a.wav key=60 amp_velcurve_32=1 <region> sample=a.wav key=61 amp_velcurve_127=0.5\n",
          [] (sfz::Player& p) {
              // The points of the curve are joined by straight lines, with 0 at velocity 0: full
              // level at 32 makes 16 half of it. Setting the point at 127 to 0.5 halves the
              // loudest note.
              EXPECT_NEAR (levelOf (p, 60, 32.0f / 127.0f), a, tol);
              EXPECT_NEAR (levelOf (p, 60, 16.0f / 127.0f), a * 0.5f, tol);
              EXPECT_NEAR (levelOf (p, 61, 1.0f), a * 0.5f, tol);
          } },
        { "ampeg_delay, attack and hold",
          "<region> sample=a.wav key=60 ampeg_delay=0.01 ampeg_attack=0.02 <region> sample=a.wav key=61 ampeg_hold=0.05 ampeg_decay=0.001 ampeg_sustain=0\n",
          [] (sfz::Player& p) {
              // At 44100 frames a second, 10 ms are 441 frames. The attack then runs from frame
              // 441 to 1323, so its middle is at 882.
              auto x = play (p, 60, 1.0f, 4410);
              p.allSoundOff();
              EXPECT_NEAR ((double) x.firstNonZero(), 441.0, 2.0);     // 10 ms delay
              EXPECT_NEAR (x.left[441 + 441], a * 0.5f, 2e-3f);        // half-way up the attack
              EXPECT_NEAR (x.left[441 + 882 + 10], a, 1e-3f);          // attack done
              auto h = play (p, 61, 1.0f, 4410);
              EXPECT_NEAR (h.left[2000], a, 1e-6f);                     // still holding at 45 ms
              EXPECT_NEAR ((double) h.lastNonZero(), 2205.0 + 44.0, 8.0); // hold 50 ms then a 1 ms decay to silence
          } },
        { "ampeg_decay and ampeg_sustain",
          "<region> sample=a.wav key=60 ampeg_decay=0.05 ampeg_sustain=25 <region> sample=a.wav key=61 ampeg_sustain=50\n",
          [] (sfz::Player& p) {
              // The decay of 0.05 s takes 2205 frames: frame 200 is still above half level, while
              // frame 4000 rests at the sustain of 25%, or 0.125.
              auto x = play (p, 60, 1.0f, 4410);
              p.allSoundOff();
              EXPECT_GT (x.left[200], a * 0.5f);
              EXPECT_NEAR (x.left[4000], a * 0.25f, 1e-4f);
              // With no decay time the level drops to the sustain before the measured part begins.
              EXPECT_NEAR (levelOf (p, 61), a * 0.5f, tol);
          } },
        { "ampeg_release",
          "<region> sample=a.wav key=60 ampeg_release=0.1 <region> sample=a.wav key=61 ampeg_release=0.5\n",
          [] (sfz::Player& p) {
              // A release of 0.1 s is 4410 frames and one of 0.5 s is 22050. The first note has
              // ended by the time the second starts, so the voice count belongs to one note at a
              // time.
              play (p, 60, 1.0f, 512);
              p.hdNoteOff (0, 60, 0.0f);
              EXPECT_NEAR ((double) framesUntilSilent (p, 44100), 4410.0, 64.0);
              play (p, 61, 1.0f, 512);
              p.hdNoteOff (0, 61, 0.0f);
              EXPECT_NEAR ((double) framesUntilSilent (p, 44100), 22050.0, 64.0);
          } },
        { "ampeg_vel2attack and vel2release",
          "<region> sample=a.wav key=60 amp_veltrack=0 ampeg_vel2attack=0.02 <region> sample=a.wav key=61 ampeg_vel2release=0.2\n",
          [] (sfz::Player& p) {
              // At full velocity the attack is 0.02 s, or 882 frames, so frame 441 is half-way up.
              auto x = play (p, 60, 1.0f, 2048);
              p.allSoundOff();
              EXPECT_NEAR (x.left[441], a * 0.5f, 2e-3f);
              auto y = play (p, 60, 0.5f, 2048);
              p.allSoundOff();
              EXPECT_NEAR (y.left[441], a, 2e-3f * 2); // half the velocity, half the attack: done by 10 ms
              // The release opcode is scaled by velocity in the same way: full velocity gives the
              // whole 0.2 s, 8820 frames.
              play (p, 61, 1.0f, 512);
              p.hdNoteOff (0, 61, 0.0f);
              EXPECT_NEAR ((double) framesUntilSilent (p, 44100), 8820.0, 64.0);
          } },
        { "ampeg _oncc forms are read at note start",
          "<region> sample=a.wav key=60 ampeg_release_oncc20=1 amplitude_oncc21=100 <region> sample=a.wav key=61\n",
          [] (sfz::Player& p) {
              // Controller 21 at 0.5 halves the level, and controller 20 at 0.1 gives a release of
              // 0.1 s. Both must be sent before the note, since a note that is sounding no longer
              // follows them.
              p.hdcc (0, 21, 0.5f);
              p.hdcc (0, 20, 0.1f);
              auto x = play (p, 60, 1.0f, 1024);
              EXPECT_NEAR (x.meanLeft (256, 1024), a * 0.5f, tol);
              p.hdcc (0, 21, 1.0f); // a sounding note keeps its level
              auto y = render (p, 1024);
              EXPECT_NEAR (y.meanLeft (256, 1024), a * 0.5f, tol);
              p.hdNoteOff (0, 60, 0.0f);
              EXPECT_NEAR ((double) framesUntilSilent (p, 44100), 4410.0, 64.0);
          } },
        { "trigger=release with rt_decay",
          "<region> sample=a.wav key=60 <region> sample=b.wav key=60 trigger=release rt_decay=6.0206\n",
          [] (sfz::Player& p) {
              // Holding the note for 44100 frames is one second, so 6.0206 dB per second halves
              // the release sample to 0.125.
              auto x = play (p, 60, 1.0f, 44100);
              EXPECT_NEAR (x.meanLeft (256, 2048), a, tol); // the release region waits
              p.hdNoteOff (0, 60, 0.0f);
              auto y = render (p, 4096);
              EXPECT_NEAR (y.meanLeft (1000, 4000), b / 2, tol); // 1 s held: -6 dB
          } },
        { "trigger=first and trigger=legato",
          "<region> sample=a.wav trigger=first <region> sample=b.wav trigger=legato\n",
          [] (sfz::Player& p) {
              // The first note must still be held when the second comes, or that one would count
              // as a first note too. The sum is then 0.5 + 0.25 = 0.75.
              auto x = play (p, 60, 1.0f);
              EXPECT_NEAR (x.meanLeft (256, 2048), a, tol);
              auto y = play (p, 64, 1.0f);
              EXPECT_NEAR (y.meanLeft (256, 2048), a + b, tol);
          } },
        { "seq_length and seq_position",
          "<group> seq_length=2 <region> sample=a.wav seq_position=1 <region> sample=b.wav seq_position=2\n",
          [] (sfz::Player& p) {
              // Every note moves the sequence on by one, and the third wraps back to the first
              // position.
              EXPECT_NEAR (levelOf (p, 60), a, tol);
              EXPECT_NEAR (levelOf (p, 60), b, tol);
              EXPECT_NEAR (levelOf (p, 60), a, tol);
          } },
        { "lorand and hirand",
          "<region> sample=a.wav hirand=0.5 <region> sample=b.wav lorand=0.5\n",
          [] (sfz::Player& p) {
              // Each note must match one of the two levels: both regions together would give 0.75
              // and none would give 0. So 40 matches show that the ranges meet at 0.5 without gap
              // or overlap. The minimum of 6 each is loose, as an even random draw falls below it
              // only about once in a million runs.
              int as = 0, bs = 0;
              for (int i = 0; i < 40; ++i)
              {
                  const float l = levelOf (p, 60);
                  as += std::fabs (l - a) < tol;
                  bs += std::fabs (l - b) < tol;
              }
              EXPECT_EQ (as + bs, 40);
              EXPECT_GT (as, 5);
              EXPECT_GT (bs, 5);
          } },
        { "group, off_by and off_mode",
          "<region> sample=a.wav key=60 group=1 off_by=2 <region> sample=b.wav key=62 group=2\n"
          "<region> sample=a.wav key=64 group=3 off_by=4 off_mode=normal ampeg_release=0.1 <region> sample=b.wav key=65 group=4\n",
          [] (sfz::Player& p) {
              // The first note is choked when the second, in group 2, starts. The measured part
              // begins at frame 1024, well after the quick fade.
              play (p, 60, 1.0f, 512);
              auto x = play (p, 62, 1.0f, 2048);
              EXPECT_NEAR (x.meanLeft (1024, 2048), b, tol); // fast off: gone within 6 ms
              p.allSoundOff();
              play (p, 64, 1.0f, 512);
              p.hdNoteOn (0, 65, 1.0f);
              // The region's own release of 0.1 s lasts 4410 frames: after 3800 both voices
              // remain, after 4800 only the new one.
              render (p, 3800);
              EXPECT_EQ (p.getNumActiveVoices(), 2); // normal off: a releases over 0.1 s
              render (p, 1000);
              EXPECT_EQ (p.getNumActiveVoices(), 1);
          } },
        { "polyphony",
          "<group> group=1 polyphony=1 <region> sample=a.wav key=60 <region> sample=b.wav key=62\n",
          [] (sfz::Player& p) {
              // The group may hold one voice, so the older note gives way to the newer and the
              // level is 0.25, not 0.75.
              play (p, 60, 1.0f, 512);
              auto x = play (p, 62, 1.0f, 2048);
              EXPECT_NEAR (x.meanLeft (1024, 2048), b, tol);
          } },
        { "note_polyphony",
          "<region> sample=a.wav key=60 note_polyphony=1 <region> sample=b.wav key=62\n",
          [] (sfz::Player& p) {
              // Striking the same key again replaces its voice, leaving 0.5 where two voices would
              // give 1.0.
              play (p, 60, 1.0f, 512);
              auto x = play (p, 60, 1.0f, 2048);
              EXPECT_NEAR (x.meanLeft (1024, 2048), a, tol);
              play (p, 62, 1.0f, 512);
              auto y = play (p, 62, 1.0f, 2048);
              // The note on key 60 is never stopped and still counts: 0.5 + 2 * 0.25 = 1.0.
              EXPECT_NEAR (y.meanLeft (1024, 2048), a + 2 * b, tol); // no limit: both stay
          } },
        { "loop_mode",
          "<region> sample=short.wav key=60 loop_mode=one_shot <region> sample=sine.wav key=61 loop_mode=no_loop\n"
          "<region> sample=short.wav key=62 loop_mode=loop_continuous loop_start=0 loop_end=4409\n"
          "<region> sample=short.wav key=63 loop_mode=loop_sustain loop_start=0 loop_end=4409 ampeg_release=1\n",
          [] (sfz::Player& p) {
              p.hdNoteOn (0, 60, 1.0f);
              p.hdNoteOff (10, 60, 0.0f); // one_shot ignores the note-off
              auto x = render (p, 8820);
              EXPECT_EQ (x.lastNonZero(), 4410u);
              auto y = play (p, 61, 1.0f, 88200); // the looped file plays once without a loop
              EXPECT_NEAR ((double) y.lastNonZero(), 44100.0, 2.0);
              auto z = play (p, 62, 1.0f, 20000);
              // The file is 4410 frames long, so any level after frame 15000 comes from the loop.
              EXPECT_NEAR (z.meanLeft (15000, 20000), a, tol);
              p.allSoundOff();
              play (p, 63, 1.0f, 20000);
              // A release of 1 s would last 44100 frames, so silence this soon shows that the
              // voice left the loop and ran out of sample.
              p.hdNoteOff (0, 63, 0.0f);
              auto w = render (p, 20000);
              EXPECT_LT (w.lastNonZero(), 4410u + 64u); // released: plays to the end of the file
          } },
        { "loop_start and loop_end with smpl loops",
          "<region> sample=sine.wav key=69 <region> sample=ramp.wav key=70 pitch_keycenter=70 loop_mode=loop_continuous loop_start=100 loop_end=199\n",
          [] (sfz::Player& p) {
              // No loop opcode is given; two seconds from a file of one second show that the loop
              // stored in the file is used.
              auto x = play (p, 69, 1.0f, 88200); // the file's loop keeps it going past its end
              p.allSoundOff();
              EXPECT_GT (x.peak (60000, 88200), 0.45f);
              // Frame n of the ramp holds n / 44100, so each output value tells which frame was
              // read. The loop from 100 to 199 includes both ends and is 100 frames long, so
              // output frame 250 reads 150.
              auto y = play (p, 70, 1.0f, 1000);
              EXPECT_NEAR (y.left[300], 100.0f / 44100.0f, 1e-5f); // 300 wraps to 100
              EXPECT_NEAR (y.left[250], 150.0f / 44100.0f, 1e-5f);
          } },
        { "offset and end",
          "<region> sample=ramp.wav key=60 offset=22050 <region> sample=a.wav key=61 end=999\n",
          [] (sfz::Player& p) {
              auto x = play (p, 60, 1.0f, 1000);
              p.allSoundOff();
              // Starting at frame 22050, half-way along the ramp, the first value is 0.5.
              EXPECT_NEAR (x.left[0], 0.5f, 1e-5f);
              auto y = play (p, 61, 1.0f, 4000);
              // The end is inclusive: frames 0 to 999 are 1000 frames.
              EXPECT_EQ (y.lastNonZero(), 1000u);
          } },
        { "lochan and hichan",
          "<region> sample=a.wav lochan=2 hichan=3 <region> sample=b.wav hichan=1\n",
          [] (sfz::Player& p) {
              // An open lower limit lets hichan=1 take channel 1 alone, so channel 4 has no region
              // at all.
              EXPECT_NEAR (levelOf (p, 60, 1.0f, 1), b, tol);
              EXPECT_NEAR (levelOf (p, 60, 1.0f, 2), a, tol);
              EXPECT_NEAR (levelOf (p, 60, 1.0f, 4), 0.0f, tol);
              // A note without a channel plays the regions of every channel.
              EXPECT_NEAR (levelOf (p, 60, 1.0f, sfz::Player::anyChannel), a + b, tol);
          } },
        { "pitcheg: depth times the envelope level",
          "<region> sample=sine.wav key=69 pitcheg_depth=1200 pitcheg_sustain=100\n"
          "<region> sample=sine.wav key=70 pitch_keycenter=70 pitcheg_depth=-700 pitcheg_sustain=50\n"
          "<region> sample=sine.wav key=71 pitch_keycenter=71 pitcheg_depth=1200 pitcheg_sustain=0 pitcheg_decay=0.02\n",
          [] (sfz::Player& p) {
              // A sustain of 100% gives the full 1200 cents, and half of -700 gives -350. In the
              // third region the decay takes 882 frames, fewer than the 2000 that pitchOf skips.
              EXPECT_NEAR (cents (pitchOf (p, 69), 441.0), 1200.0, 0.5);
              EXPECT_NEAR (cents (pitchOf (p, 70), 441.0), -350.0, 0.5);
              // The envelope has decayed to 0 long before the measured part.
              EXPECT_NEAR (cents (pitchOf (p, 71), 441.0), 0.0, 0.5);
          } },
        { "locc and hicc",
          "<region> sample=a.wav locc1=64 <region> sample=b.wav hicc1=63\n",
          [] (sfz::Player& p) {
              // Controller 1 starts at 0, which fits only the region up to 63. The value 1.0
              // stands for 127 and fits only the one from 64.
              EXPECT_NEAR (levelOf (p, 60), b, tol);
              p.hdcc (0, 1, 1.0f);
              EXPECT_NEAR (levelOf (p, 60), a, tol);
          } },
        { "bend_up and bend_down",
          "<region> sample=sine.wav key=69 bend_up=1200 bend_down=-700 <region> sample=sine.wav key=70 pitch_keycenter=70\n",
          [] (sfz::Player& p) {
              // The wheel runs from -1 to 1 and each direction has its own range. It stays fully
              // down for the last check, where the region without bend opcodes moves by 200 cents.
              p.hdPitchWheel (0, 1.0f);
              EXPECT_NEAR (cents (pitchOf (p, 69), 441.0), 1200.0, 0.1);
              p.hdPitchWheel (0, -1.0f);
              EXPECT_NEAR (cents (pitchOf (p, 69), 441.0), -700.0, 0.1);
              EXPECT_NEAR (cents (pitchOf (p, 70), 441.0), -200.0, 0.1); // default range
          } },
        { "controllers 7, 10 and 11",
          "<region> sample=a.wav key=60 <region> sample=b.wav key=61\n",
          [] (sfz::Player& p) {
              p.hdNoteOn (0, 60, 1.0f);
              render (p, 512);
              p.hdcc (0, 7, 0.5f);
              auto x = render (p, 2048);
              EXPECT_NEAR (x.meanLeft (1024, 2048), a * 0.25f, tol); // acts on a sounding note
              // Controller 7 goes back to full before 11 is tried, since the two multiply. Each
              // follows a square: 0.5 gives a gain of 0.25.
              p.hdcc (0, 7, 1.0f);
              p.hdcc (0, 11, 0.5f);
              auto y = render (p, 2048);
              EXPECT_NEAR (y.meanLeft (1024, 2048), a * 0.25f, tol);
              p.hdcc (0, 11, 1.0f);
              // Controller 10 at 0 is hard left, with the same sqrt(2) rise as the pan opcode.
              p.hdcc (0, 10, 0.0f);
              auto z = render (p, 2048);
              EXPECT_NEAR (z.meanRight (1024, 2048), 0.0f, tol);
              EXPECT_NEAR (z.meanLeft (1024, 2048), a * std::sqrt (2.0f), tol);
          } },
        { "sustain pedal",
          "<region> sample=a.wav key=60 ampeg_release=0.01 <region> sample=b.wav key=60 trigger=release\n",
          [] (sfz::Player& p) {
              // The pedal goes down before the note-off, which is then put off. The key's region
              // fades in 0.01 s, or 441 frames, once the pedal lifts, so only the release sample
              // is left in the measured part.
              p.hdcc (0, 64, 1.0f);
              play (p, 60, 1.0f, 512);
              p.hdNoteOff (0, 60, 0.0f);
              auto x = render (p, 4096);
              EXPECT_NEAR (x.meanLeft (2048, 4096), a, tol); // held by the pedal, no release sample yet
              p.hdcc (0, 64, 0.0f);
              auto y = render (p, 4096);
              EXPECT_NEAR (y.meanLeft (2048, 4096), b, tol); // pedal up: released, release sample sounds
          } },
        // Second tier
        { "fil_type, cutoff and resonance",
          "<region> sample=sine.wav key=69 cutoff=100 fil_type=lpf_2p <region> sample=sine.wav key=70 pitch_keycenter=70 cutoff=5000 fil_type=hpf_1p\n"
          "<region> sample=sine.wav key=71 pitch_keycenter=71 cutoff=441 fil_type=bpf_2p resonance=12\n",
          [] (sfz::Player& p) {
              // The tone of 441 Hz lies over two octaves above the low-pass at 100 Hz, where two
              // poles leave about 5% of it. The one-pole high-pass at 5000 Hz leaves about 9%.
              // Both fall under their limits.
              auto x = play (p, 69, 1.0f, 8192);
              p.allSoundOff();
              EXPECT_LT (x.peak (4096, 8192), 0.5f * 0.1f);
              auto y = play (p, 70, 1.0f, 8192);
              p.allSoundOff();
              EXPECT_LT (y.peak (4096, 8192), 0.5f * 0.15f);
              auto z = play (p, 71, 1.0f, 8192);
              // A resonance of 12 dB is about four times, well over the factor of two required
              // here.
              EXPECT_GT (z.peak (4096, 8192), 0.5f * 2.0f); // resonant peak at the tone
          } },
        { "fil_keytrack, fil_veltrack and cutoff_oncc",
          "<region> sample=sine.wav key=69 cutoff=100 fil_keytrack=100 fil_keycenter=45 <region> sample=sine.wav key=70 pitch_keycenter=70 cutoff=100 fil_veltrack=2400 cutoff_oncc1=2400\n",
          [] (sfz::Player& p) {
              // Key 69 is 24 keys above the filter's centre of 45. At 100 cents each, the cutoff
              // rises from 100 to 400 Hz and lets most of the tone through.
              auto x = play (p, 69, 1.0f, 8192); // the cutoff follows the key up two octaves
              p.allSoundOff();
              EXPECT_GT (x.peak (4096, 8192), 0.3f);
              auto y = play (p, 70, 0.0001f, 8192);
              p.allSoundOff();
              EXPECT_LT (y.peak (4096, 8192), 0.1f);
              // Full velocity and full controller each add 2400 cents, together four octaves: 100
              // Hz becomes 1600 Hz and the tone passes.
              p.hdcc (0, 1, 1.0f);
              auto z = play (p, 70, 1.0f, 8192);
              EXPECT_GT (z.peak (4096, 8192), 0.45f);
          } },
        { "fileg",
          "<region> sample=sine.wav key=69 cutoff=50 fileg_depth=4800 fileg_attack=0 fileg_decay=0.05 fileg_sustain=0 <region> sample=sine.wav key=70\n",
          [] (sfz::Player& p) {
              // The depth of 4800 cents opens the cutoff from 50 to 800 Hz at the start. It is
              // back at 50 Hz after 0.05 s, or 2205 frames, long before the second measured part.
              auto x = play (p, 69, 1.0f, 22050);
              EXPECT_GT (x.peak (0, 1000), 0.3f);       // opened by the envelope
              EXPECT_LT (x.peak (15000, 22050), 0.05f); // closed again
          } },
        { "xfin and xfout over key and velocity",
          "<region> sample=a.wav xfin_lokey=60 xfin_hikey=64 xf_keycurve=gain amp_veltrack=0 <region> sample=b.wav xfout_lovel=0 xfout_hivel=127 amp_veltrack=0\n",
          [] (sfz::Player& p) {
              // Key 62 is half-way from 60 to 64, and the gain curve is linear, hence half level.
              // At full velocity the other region has faded out completely and adds nothing.
              EXPECT_NEAR (levelOf (p, 62, 1.0f), a * 0.5f, tol);
              EXPECT_NEAR (levelOf (p, 66, 1.0f), a, tol);
              // Key 50 lies below the fade-in, which silences a.wav. Velocity 63.5 is the middle
              // of the fade-out, and without a curve opcode the level there is sqrt(0.5), or about
              // 0.177 for b.wav.
              EXPECT_NEAR (levelOf (p, 50, 63.5f / 127.0f), b * std::sqrt (0.5f), tol);
          } },
        { "xfin and xfout over a controller",
          "<region> sample=a.wav xfin_locc1=0 xfin_hicc1=127 xf_cccurve=gain <region> sample=b.wav xfout_locc1=0 xfout_hicc1=127 xf_cccurve=gain\n",
          [] (sfz::Player& p) {
              // At 0 the first region is silent and the second full; at 127 they have changed
              // places. The same note is kept throughout, so the change must reach voices that
              // already sound.
              p.hdcc (0, 1, 0.0f);
              p.hdNoteOn (0, 60, 1.0f);
              auto x = render (p, 1024);
              EXPECT_NEAR (x.meanLeft (256, 1024), b, tol);
              p.hdcc (0, 1, 1.0f); // crossfades follow the controller on sounding notes
              auto y = render (p, 2048);
              EXPECT_NEAR (y.meanLeft (1024, 2048), a, tol);
          } },
        { "volume_oncc and pan_oncc",
          "<region> sample=a.wav key=60 volume_oncc2=-6.0206 <region> sample=a.wav key=61 pan_oncc2=100\n",
          [] (sfz::Player& p) {
              // At full, the controller adds the whole -6.0206 dB, a factor of one half. For key
              // 61 it adds 100 to the pan, which empties the left side.
              p.hdcc (0, 2, 1.0f);
              EXPECT_NEAR (levelOf (p, 60), a * 0.5f, tol);
              auto x = play (p, 61, 1.0f);
              EXPECT_NEAR (x.meanLeft (256, 2048), 0.0f, tol);
          } },
    };
    return list;
}

// Each test takes one index into the table. The files are written once for the whole suite, which
// works because the cases only read them.
class SfzOpcodes : public ::testing::TestWithParam<size_t>
{
public:
    static void SetUpTestSuite()
    {
        fixtureDir = std::make_unique<zibrotest::ScopedTempDir>();
        const auto& dir = fixtureDir->path();
        writeFixtureSamples (dir);
        // The level of 0.125 differs from the 0.25 of the b.wav in the main folder, so the
        // default_path case can tell which file was read.
        writeAudio (dir / "sub" / "b.wav", constant (0.125f, 44100));
        writeAudio (dir / "sub dir" / "a b.wav", constant (0.1f, 44100));
        writeText (dir / "parts" / "inc.sfz", "<region> sample=a.wav key=60\n");
    }
    static void TearDownTestSuite() { fixtureDir.reset(); }
};

// A new player is built for every case. The trace puts the case's name into each failure,
// including those raised inside the shared helpers.
TEST_P (SfzOpcodes, takesEffect)
{
    const auto& c = cases()[GetParam()];
    SCOPED_TRACE (c.name);
    auto player = loadText (c.sfz);
    c.check (*player);
}

// The range covers the whole table, so a new entry becomes a test by itself. GoogleTest requires
// these names to be unique: two cases that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P (Table, SfzOpcodes, ::testing::Range<size_t> (0, cases().size()), [] (const auto& info) {
    std::string n;
    // Test names may hold only letters, digits and underscores, so "#define and $VAR" becomes
    // "_define_and__VAR". The cast matters because std::isalnum is undefined for negative char
    // values.
    for (char ch : std::string (cases()[info.param].name))
        n += std::isalnum ((unsigned char) ch) ? ch : '_';
    return n;
});
} // namespace
