// The phonemizer seam: the stand-in gives each word as one phoneme, and an
// installed phonemizer answers until the stand-in is put back.

#include "vocal/MultiLangPhonemizer.h"

#include <gtest/gtest.h>

namespace
{
class Shouting final : public MultiLangPhonemizer
{
public:
    juce::String phonemize (const juce::String& lyric, const juce::String& note, const juce::String& track) const override
    {
        // Joins all three arguments with bars, so a dropped or swapped one shows in the result:
        // "la", "" and "auto" give "LA||auto".
        return lyric.toUpperCase() + "|" + note + "|" + track;
    }
};

TEST (MultiLangPhonemizer, TheStandInGivesEachWordAsOnePhoneme)
{
    struct Case
    {
        // Tabs, line ends and runs of blanks all separate words, and the phonemes come back joined
        // by single spaces.
        const char* lyric;
        const char* phonemes;
    } cases[] = { { "hello", "hello" }, { "  two\twords \n", "two words" }, { "", "" }, { "   ", "" } };
    for (const auto& c : cases)
        EXPECT_EQ (MultiLangPhonemizer::phonemizeLyrics (c.lyric, "en", "ja"), c.phonemes) << c.lyric;
}

TEST (MultiLangPhonemizer, AnInstalledPhonemizerAnswersUntilReplaced)
{
    // The installed phonemizer is shared by the whole process, so the old one is kept and put back
    // at the end; otherwise later tests would get shouted lyrics.
    const auto previous = MultiLangPhonemizer::install (std::make_shared<Shouting>());
    EXPECT_EQ (MultiLangPhonemizer::phonemizeLyrics ("la", "", "auto"), "LA||auto");
    EXPECT_NE (MultiLangPhonemizer::install (nullptr), nullptr);
    EXPECT_EQ (MultiLangPhonemizer::phonemizeLyrics ("la", "", "auto"), "la") << "null puts the stand-in back";
    MultiLangPhonemizer::install (previous);
}
} // namespace
