/*
 * Opens a sample through the guarded reader and reports its rate, channel count and duration from
 * the reader and its plan, without reading samples here.
 */
#include "analysis/SampleAudioAnalyzer.h"

#include "safeio/UntrustedAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

SampleAudioAnalyzer::Result SampleAudioAnalyzer::analyzeFile (const juce::File& file)
{
    Result result;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto opened = zibro::safeio::openUntrustedAudio (file, formats);
    // Returning here leaves sampleRate at 0, the sign of failure, and keeps a zero rate out of the
    // division below.
    if (opened.reader == nullptr || opened.reader->sampleRate <= 0.0)
        return result;
    result.sampleRate = opened.reader->sampleRate;
    result.channels = (int) opened.reader->numChannels;
    result.durationSeconds = (double) opened.plan.frames / result.sampleRate;
    return result;
}
