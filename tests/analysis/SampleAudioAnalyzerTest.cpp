// The sample analysis reads rate, channels and length as sox's soxi does, and
// a file that is no audio (or lies in its header) gives no rate. What it
// does not measure stays unclaimed.

#include "analysis/SampleAudioAnalyzer.h"

#include "support/ScopedTempHome.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
TEST (SampleAudioAnalyzer, ReadsWhatSoxiReads)
{
    if (! zibrotest::haveSoxi())
        GTEST_SKIP() << "needs soxi (sox)";
    const zibrotest::ScopedTempDir folder;
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        double seconds;
    };
    const Case cases[] = { { "stereo.wav", 44100.0, 2, 1.5 }, { "mono.flac", 48000.0, 1, 0.75 }, { "tone.aiff", 96000.0, 2, 0.25 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = juce::File (folder.path().string()).getChildFile (c.name);
        ASSERT_TRUE (zibrotest::writeTestAudio (file, c.rate, c.channels, c.seconds));
        const auto r = SampleAudioAnalyzer::analyzeFile (file);
        EXPECT_DOUBLE_EQ (r.sampleRate, zibrotest::soxi ("-r", file).getDoubleValue());
        EXPECT_EQ (r.channels, zibrotest::soxi ("-c", file).getIntValue());
        EXPECT_NEAR (r.durationSeconds, zibrotest::soxi ("-D", file).getDoubleValue(), 1e-4);
        EXPECT_EQ (r.type, "unknown");
        EXPECT_EQ (r.bpm, 0.0);
        EXPECT_FALSE (r.tonal.has_value());
        EXPECT_EQ (r.confidence, 0.0f);
    }
}

TEST (SampleAudioAnalyzer, NoAudioGivesNoRate)
{
    const zibrotest::ScopedTempDir folder;
    const juce::File dir (folder.path().string());
    const auto text = dir.getChildFile ("text.wav"), cut = dir.getChildFile ("cut.wav");
    text.replaceWithText ("not audio");
    ASSERT_TRUE (zibrotest::writeTestAudio (cut, 44100.0, 2, 0.5));
    juce::MemoryBlock head;
    cut.loadFileAsData (head);
    head.setSize (30); // the format chunk cut off in the middle
    cut.replaceWithData (head.getData(), head.getSize());
    for (const auto& f : { text, cut, dir.getChildFile ("missing.wav") })
    {
        SCOPED_TRACE (f.getFileName());
        const auto r = SampleAudioAnalyzer::analyzeFile (f);
        EXPECT_LE (r.sampleRate, 0.0);
        EXPECT_EQ (r.durationSeconds, 0.0);
    }
}
} // namespace
