/*
 * Checks how a request is turned into a command line for an outside resampler program, and how the
 * result of running it is reported. The first tests look at the text encodings and argument order
 * alone. The ResamplerRun tests write small shell scripts that stand in for the program, so that
 * success, timeout, exit codes and missing output can each be brought about on purpose.
 */
#include "sampler/samples/ExternalResampler.h"

#include "SampleTestUtils.h"
#include "support/ScopedTempHome.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace
{
using zibro::samples::ExternalResampler;

// Each value becomes two Base64 digits holding 12 bits in two's complement. 64 is 1 * 64 + 0, so
// "BA"; -1 has all bits set, so "//". Values outside -2048 to 2047 are clamped, which is why 3000
// reads like 2047.
TEST (ExternalResampler, EncodePitchBendTable)
{
    struct Case { int32_t cents; const char* text; };
    const Case cases[] = { { 0, "AA" }, { 1, "AB" }, { 64, "BA" }, { -1, "//" }, { 2047, "f/" }, { -2048, "gA" },
                           { 3000, "f/" }, { -5000, "gA" } };
    for (const auto& c : cases)
        EXPECT_EQ (ExternalResampler::encodePitchBend ({ c.cents }), c.text) << c.cents;
    EXPECT_EQ (ExternalResampler::encodePitchBend ({ 0, 1, -1 }), "AAAB//");
    EXPECT_EQ (ExternalResampler::encodePitchBend ({}), "");
}

TEST (ExternalResampler, PitchNames)
{
    EXPECT_EQ (ExternalResampler::midiNoteToPitchString (60), "C4");
    EXPECT_EQ (ExternalResampler::midiNoteToPitchString (61), "C#4");
    EXPECT_EQ (ExternalResampler::midiNoteToPitchString (0), "C-1");
    EXPECT_EQ (ExternalResampler::midiNoteToPitchString (127), "G9");
    EXPECT_EQ (ExternalResampler::midiNoteToPitchString (69), "A4");
    // A negative note needs division that rounds down: -1 falls in the octave below C-1 as its
    // last note, B. Rounding toward zero would give the wrong octave.
    EXPECT_EQ (ExternalResampler::midiNoteToPitchString (-1), "B-2");
}

ExternalResampler::ResampleRequest sampleRequest()
{
    ExternalResampler::ResampleRequest r;
    r.inputPath = "/voice/a.wav";
    r.outputPath = "/tmp/out dir/o.wav";
    r.pitch = ExternalResampler::midiNoteToPitchString (62);
    r.velocity = 100;
    r.flags = "g-5B50";
    r.offsetMs = 12.345;
    r.lengthMs = 500.0;
    r.consonantMs = 80.05;
    r.cutoffMs = -20.0;
    r.volume = 100.0;
    r.modulation = 0.0;
    r.tempo = 120.0;
    r.pitchBend = { 0, 64, -1 };
    return r;
}

TEST (ExternalResampler, ArgumentTable)
{
    const ExternalResampler resampler ("/opt/resampler");
    const auto args = resampler.buildCommandArgs (sampleRequest());
    // Times are written with one decimal and the tempo with two. 80.05 becomes "80.0" because the
    // nearest double lies just below it. The bend 0, 64, -1 is "AA", "BA" and "//" joined.
    const std::vector<std::string> expected { "/opt/resampler", "/voice/a.wav", "/tmp/out dir/o.wav", "D4", "100", "g-5B50",
                                              "12.3", "500.0", "80.0", "-20.0", "100.0", "0.0", "120.00", "AABA//" };
    EXPECT_EQ (args, expected);

    auto empty = sampleRequest();
    empty.flags.clear();
    empty.pitchBend.clear();
    const auto a2 = resampler.buildCommandArgs (empty);
    ASSERT_EQ (a2.size(), 14u);
    // Empty flags still take up their place as an empty argument; dropping it would shift all
    // later ones. An empty bend is sent as "AA", a single zero, although encodePitchBend itself
    // returns nothing for it.
    EXPECT_EQ (a2[5], "");
    EXPECT_EQ (a2[6], "12.3");
    EXPECT_EQ (a2[13], "AA");
}

class ResamplerRun : public ::testing::Test
{
protected:
    zibrotest::ScopedTempDir dir;

    std::string script (const std::string& name, const std::string& body)
    {
        const auto path = (dir.path() / name).string();
        // The temporary stream closes at the end of this statement. That must happen before the
        // script is run, as Linux refuses to execute a file still open for writing.
        std::ofstream (path) << "#!/bin/sh\n" << body << "\n";
        ::chmod (path.c_str(), 0755);
        return path;
    }

    ExternalResampler::ResampleRequest request()
    {
        const auto input = dir.path() / "in.wav";
        if (! std::filesystem::exists (input))
        {
            const auto s = samplestest::sine (440.0, 44100.0, 4410);
            EXPECT_TRUE (samplestest::writeWav (input, { s }, 44100.0));
        }
        auto r = sampleRequest();
        r.inputPath = input.string();
        // Nothing in the fixture creates "sub dir", yet the scripts write into it, so resample has
        // to make it before starting the program. The space also tests that paths stay whole.
        r.outputPath = (dir.path() / "sub dir" / "out.wav").string();
        r.flags.clear();
        return r;
    }
};

TEST_F (ResamplerRun, CopiesTheRequestedWavAndKeepsArgumentPositions)
{
    // Records its arguments, then writes the "rendered" file.
    const auto exe = script ("ok.sh", "printf '%s\\n' \"$#\" \"$5\" \"${13}\" > \"$(dirname \"$2\")/args.txt\"\ncp \"$1\" \"$2\"");
    const ExternalResampler resampler (exe);
    const auto out = resampler.resample (request(), 10000);
    ASSERT_TRUE (out.success) << out.error;
    EXPECT_TRUE (out.error.empty());
    EXPECT_EQ (out.audio.getNumChannels(), 1);
    EXPECT_EQ (out.audio.getNumSamples(), 4410);
    EXPECT_DOUBLE_EQ (out.sampleRate, 44100.0);

    std::ifstream args (dir.path() / "sub dir" / "args.txt");
    std::string count, flags, bend;
    std::getline (args, count);
    std::getline (args, flags);
    std::getline (args, bend);
    // The script counts 13 because $0, the program itself, is not included in the 14 entries. The
    // blank second line shows that the empty flags arrived as an argument of their own.
    EXPECT_EQ (count, "13");
    EXPECT_EQ (flags, "");
    EXPECT_EQ (bend, "AABA//");
}

TEST_F (ResamplerRun, FailuresAreReportedWithTheirMessages)
{
    const auto req = request();

    EXPECT_EQ (ExternalResampler ("").resample (req, 1000).error, "Resampler binary not found: ");
    const auto missing = (dir.path() / "none").string();
    EXPECT_EQ (ExternalResampler (missing).resample (req, 1000).error, "Resampler binary not found: " + missing);

    auto noInput = req;
    noInput.inputPath = (dir.path() / "absent.wav").string();
    EXPECT_EQ (ExternalResampler (script ("x.sh", "exit 0")).resample (noInput, 1000).error,
               "Input WAV not found: " + noInput.inputPath);

    const auto notExecutable = (dir.path() / "plain.txt").string();
    // Written without execute permission, so the file passes the existence check and fails only at
    // the start.
    std::ofstream (notExecutable) << "not a program";
    EXPECT_EQ (ExternalResampler (notExecutable).resample (req, 1000).error, "Failed to start resampler process");

    const auto slow = ExternalResampler (script ("slow.sh", "sleep 5\ncp \"$1\" \"$2\"")).resample (req, 300);
    EXPECT_FALSE (slow.success);
    EXPECT_EQ (slow.error, "Resampler timed out after 300ms");

    // Writes its file but fails: reported, and the file is not read.
    const auto failing = ExternalResampler (script ("fail.sh", "cp \"$1\" \"$2\"\necho 'bad flags' >&2\nexit 1")).resample (req, 10000);
    EXPECT_FALSE (failing.success);
    // The program's error output is appended as it came, with its newline. Without such output the
    // message ends after the code, as the next case shows.
    EXPECT_EQ (failing.error, "Resampler exited with code 1: bad flags\n");
    EXPECT_EQ (failing.audio.getNumSamples(), 0);

    const auto quiet = ExternalResampler (script ("quiet.sh", "exit 3")).resample (req, 10000);
    EXPECT_EQ (quiet.error, "Resampler exited with code 3");

    // Earlier scripts may have left a file at this path, which would hide that this one produces
    // nothing.
    std::filesystem::remove (req.outputPath);
    const auto noFile = ExternalResampler (script ("nofile.sh", "exit 0")).resample (req, 10000);
    EXPECT_EQ (noFile.error, "Resampler did not produce output file");

    const auto garbage = ExternalResampler (script ("garbage.sh", "echo 'no audio here' > \"$2\"")).resample (req, 10000);
    EXPECT_FALSE (garbage.success);
    EXPECT_EQ (garbage.error, "Could not read WAV: " + req.outputPath);
}

TEST_F (ResamplerRun, ArgumentsReachTheProgramVerbatim)
{
    // No shell in between: quotes, spaces and $ signs arrive as written.
    auto req = request();
    // A shell would run the $( ) part, strip the quotes and split at the semicolon, so an
    // unchanged string proves that none was involved.
    req.flags = "$(touch pwned) 'q' ; x";
    const auto exe = script ("echo.sh", "printf '%s' \"$5\" > \"$(dirname \"$2\")/flags.txt\"\ncp \"$1\" \"$2\"");
    const auto out = ExternalResampler (exe).resample (req, 10000);
    ASSERT_TRUE (out.success) << out.error;
    std::ifstream f (dir.path() / "sub dir" / "flags.txt");
    std::string flags;
    std::getline (f, flags);
    EXPECT_EQ (flags, req.flags);
    EXPECT_FALSE (std::filesystem::exists (dir.path() / "pwned"));
}
} // namespace
