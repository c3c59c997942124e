#pragma once

// Guesses the language of a lyric from the writing systems of its characters,
// for the singing engines when neither the note nor the track names one. It
// tells apart only what the scripts tell apart: Korean, Japanese, Chinese,
// Russian, and English for everything else (a Spanish or French lyric in
// Latin letters is "en"). The per-character tests serve the lyric code too.
//
// Pure; any thread, including render workers.

#include <juce_core/juce_core.h>

class LanguageDetector
{
public:
    LanguageDetector() = delete;

    static constexpr const char* kEnglish = "en";
    static constexpr const char* kJapanese = "ja";
    static constexpr const char* kChinese = "zh";
    static constexpr const char* kKorean = "ko";
    static constexpr const char* kSpanish = "es";
    static constexpr const char* kFrench = "fr";
    static constexpr const char* kGerman = "de";
    static constexpr const char* kPortuguese = "pt";
    static constexpr const char* kItalian = "it";
    static constexpr const char* kRussian = "ru";
    static constexpr const char* kAuto = "auto";

    // One of "en", "ko", "ja", "zh", "ru".
    static juce::String detectLanguage (const juce::String& text);

    // Code point tests (inclusive ranges).
    static bool isCJKIdeograph (juce::juce_wchar c) noexcept;
    static bool isHiragana (juce::juce_wchar c) noexcept;
    static bool isKatakana (juce::juce_wchar c) noexcept;
    static bool isHangul (juce::juce_wchar c) noexcept;
    static bool isCyrillic (juce::juce_wchar c) noexcept;
    static bool isLatin (juce::juce_wchar c) noexcept;
};
