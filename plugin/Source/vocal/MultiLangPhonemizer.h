#pragma once

// The lyric-to-phoneme service of the singing features. Callers reach the
// process's phonemizer through MultiLangPhonemizer::phonemizeLyrics; until
// the language phonemizers exist, the installed one is a stand-in that gives
// each word as one phoneme. Tests install their own.
//
// Threads: phonemizeLyrics on any thread that is not the audio thread;
// install on the message thread while nothing phonemizes.

#include <juce_core/juce_core.h>

#include <memory>

class MultiLangPhonemizer
{
public:
    virtual ~MultiLangPhonemizer() = default;

    // The phonemes of `lyric`, separated by single spaces. The language is
    // the note's, else the track's (empty or "auto" skipped), else detected.
    virtual juce::String phonemize (const juce::String& lyric, const juce::String& noteLanguage,
                                    const juce::String& trackLanguage) const = 0;

    // The installed phonemizer's answer.
    static juce::String phonemizeLyrics (const juce::String& lyric, const juce::String& noteLanguage,
                                         const juce::String& trackLanguage);

    // Replaces the installed phonemizer (null puts the stand-in back) and
    // returns the one it replaced.
    static std::shared_ptr<const MultiLangPhonemizer> install (std::shared_ptr<const MultiLangPhonemizer> phonemizer);
};

// Each whitespace-separated word of the lyric is one phoneme.
class StandInPhonemizer final : public MultiLangPhonemizer
{
public:
    juce::String phonemize (const juce::String& lyric, const juce::String& noteLanguage,
                            const juce::String& trackLanguage) const override;
};
