/*
 * Sorts the characters of a lyric into five script counts, then picks a language code from those
 * counts alone. The checks run in a fixed order, Korean, Japanese, Chinese, Russian, and the first
 * that holds wins. English is the answer for the rest and for text without letters.
 */
#include "translations/LanguageDetector.h"

namespace
{
constexpr bool within (juce::juce_wchar c, juce::juce_wchar lo, juce::juce_wchar hi) noexcept { return c >= lo && c <= hi; }
} // namespace

bool LanguageDetector::isCJKIdeograph (juce::juce_wchar c) noexcept
{
    return within (c, 0x4E00, 0x9FFF) || within (c, 0x3400, 0x4DBF) || within (c, 0xF900, 0xFAFF)
           || within (c, 0x20000, 0x2A6DF);
}

bool LanguageDetector::isHiragana (juce::juce_wchar c) noexcept { return within (c, 0x3040, 0x309F); }

bool LanguageDetector::isKatakana (juce::juce_wchar c) noexcept
{
    return within (c, 0x30A0, 0x30FF) || within (c, 0x31F0, 0x31FF) || within (c, 0xFF65, 0xFF9F);
}

bool LanguageDetector::isHangul (juce::juce_wchar c) noexcept
{
    return within (c, 0x1100, 0x11FF) || within (c, 0xAC00, 0xD7FF) || within (c, 0x3130, 0x318F)
           || within (c, 0xA960, 0xA97F);
}

bool LanguageDetector::isCyrillic (juce::juce_wchar c) noexcept { return within (c, 0x0400, 0x052F); }

bool LanguageDetector::isLatin (juce::juce_wchar c) noexcept
{
    return within (c, 'A', 'Z') || within (c, 'a', 'z') || within (c, 0x00C0, 0x024F);
}

juce::String LanguageDetector::detectLanguage (const juce::String& text)
{
    int ideographs = 0, kana = 0, hangul = 0, cyrillic = 0, latin = 0;
    for (const auto c : text)
    {
        // The first class that matches counts; anything else (digits,
        // blanks, punctuation, other scripts) counts nothing.
        if (isCJKIdeograph (c))
            ++ideographs;
        else if (isHiragana (c) || isKatakana (c))
            ++kana;
        else if (isHangul (c))
            ++hangul;
        else if (isCyrillic (c))
            ++cyrillic;
        else if (isLatin (c))
            ++latin;
    }
    const int letters = ideographs + kana + hangul + cyrillic + latin;
    if (letters == 0)
        return kEnglish;
    // The halving drops the remainder: among 3 letters the bar is 1, so one Hangul character
    // beside two Latin ones gives Korean. The test above 0 matters for a single letter of another
    // script, where the bar is 0.
    if (hangul > 0 && hangul >= letters / 2)
        return kKorean;
    // Japanese mixes kana with ideographs, so one kana settles it before ideographs are weighed.
    if (kana > 0)
        return kJapanese;
    // A tie goes to the ideographs: 2 against 2 Latin letters is Chinese, 2 against 3 is not.
    if (ideographs >= 1 && ideographs >= latin)
        return kChinese;
    if (cyrillic >= 1 && cyrillic >= latin)
        return kRussian;
    return kEnglish;
}
