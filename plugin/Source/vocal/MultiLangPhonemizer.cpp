/*
 * Holds one process-wide phonemizer in a shared pointer that install swaps and phonemizeLyrics
 * reads, both atomically.
 */
#include "vocal/MultiLangPhonemizer.h"

#include <atomic>

namespace
{
std::shared_ptr<const MultiLangPhonemizer>& installed()
{
    static std::shared_ptr<const MultiLangPhonemizer> phonemizer = std::make_shared<StandInPhonemizer>();
    return phonemizer;
}
} // namespace

juce::String MultiLangPhonemizer::phonemizeLyrics (const juce::String& lyric, const juce::String& noteLanguage,
                                                   const juce::String& trackLanguage)
{
    // This local reference keeps the phonemizer alive until the call returns, even if it is
    // replaced meanwhile.
    const auto phonemizer = std::atomic_load (&installed());
    return phonemizer->phonemize (lyric, noteLanguage, trackLanguage);
}

std::shared_ptr<const MultiLangPhonemizer> MultiLangPhonemizer::install (std::shared_ptr<const MultiLangPhonemizer> phonemizer)
{
    // Null never gets stored, so phonemizeLyrics can dereference without a check.
    if (phonemizer == nullptr)
        phonemizer = std::make_shared<StandInPhonemizer>();
    return std::atomic_exchange (&installed(), std::move (phonemizer));
}

juce::String StandInPhonemizer::phonemize (const juce::String& lyric, const juce::String&, const juce::String&) const
{
    juce::StringArray words;
    words.addTokens (lyric, " \t\r\n", {});
    // Runs of blanks leave empty tokens; without this, two spaces between words would survive the
    // join.
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}
