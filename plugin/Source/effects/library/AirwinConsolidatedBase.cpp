/*
 * Supplies the defaults an effect inherits: empty texts, no text parsing, and a double process
 * that runs the effect's own float process on small stack buffers.
 */
#include "effects/library/AirwinConsolidatedBase.h"

#include <algorithm>
#include <cstdlib>

bool AirwinConsolidatedBase::getEffectName (char* name) const
{
    if (name != nullptr)
        name[0] = 0;
    return false;
}

void AirwinConsolidatedBase::processDoubleReplacing (double** inputs, double** outputs, int sampleFrames)
{
    constexpr int chunk = 64;
    // At least two channels are read, at most the four that have buffers, so inputs must hold that
    // many valid pointers.
    const int channels = std::clamp (numInputs, 2, 4);
    float buffers[4][chunk];
    float* in[4] = { buffers[0], buffers[1], buffers[2], buffers[3] };
    for (int start = 0; start < sampleFrames; start += chunk)
    {
        // The last chunk may be short: 300 frames run as four chunks of 64 and one of 44.
        const int n = std::min (chunk, sampleFrames - start);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffers[c][i] = (float) inputs[c][start + i];
        // The chunk's inputs are all copied by now, so outputs may alias inputs; channels 2 and 3
        // are never copied back.
        processReplacing (in, in, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                outputs[c][start + i] = buffers[c][i];
    }
}

void AirwinConsolidatedBase::getParameterLabel (int, char* text) const
{
    if (text != nullptr)
        text[0] = 0;
}

void AirwinConsolidatedBase::getParameterName (int, char* text) const
{
    if (text != nullptr)
        text[0] = 0;
}

void AirwinConsolidatedBase::getParameterDisplay (int, char* text) const
{
    if (text != nullptr)
        text[0] = 0;
}

bool AirwinConsolidatedBase::parameterTextToValue (int, const char*, float&) const { return false; }

bool AirwinConsolidatedBase::canConvertParameterTextToValue (int) const { return false; }

juce::String AirwinConsolidatedBase::getName() const
{
    char text[textCapacity] = {};
    if (! getEffectName (text))
        return {};
    // Ends a name that filled all 33 bytes, leaving at most 32 bytes of text.
    text[textCapacity - 1] = 0;
    return juce::String::fromUTF8 (text);
}
