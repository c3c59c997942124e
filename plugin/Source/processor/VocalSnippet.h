#pragma once

// A short cut of rendered vocal audio played once into the mix.

#include <juce_audio_basics/juce_audio_basics.h>

struct VocalSnippet
{
    juce::AudioBuffer<float> audio; // one or two channels
    int tag = 0;
    int sourceSampleRate = 0; // of the phrase the snippet was cut from
    double step = 1.0;     // source samples per output sample
    double position = 0.0; // read position in source samples
    float gain = 1.0f;
    bool finished = false; // set by the audio thread; freed on the message thread
};
