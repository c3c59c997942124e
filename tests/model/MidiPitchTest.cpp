// Key numbers and frequencies: the reference points, cents, a round trip, and
// what a frequency without a pitch gives.

#include "model/MidiPitch.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (MidiPitch, KeysAndFrequenciesMeetAtTheReferencePoints)
{
    EXPECT_FLOAT_EQ (Sonvale::midiToFrequency (69, 0.0f), 440.0f);
    EXPECT_FLOAT_EQ (Sonvale::midiToFrequency (81, 0.0f), 880.0f);
    EXPECT_NEAR (Sonvale::midiToFrequency (60, 0.0f), 261.6256f, 1e-3f);
    EXPECT_FLOAT_EQ (Sonvale::midiToFrequency (69, 1200.0f), 880.0f) << "cents raise the key";
    // Cents are hundredths of a key, so they scale the frequency by 2 to the power cents / 1200.
    EXPECT_NEAR (Sonvale::midiToFrequency (60, 13.69f), 261.6256f * std::pow (2.0f, 13.69f / 1200.0f), 1e-3f);

    EXPECT_FLOAT_EQ (Sonvale::frequencyToMIDI (440.0f), 69.0f);
    EXPECT_FLOAT_EQ (Sonvale::frequencyToMIDI (220.0f), 57.0f);
    EXPECT_FLOAT_EQ (Sonvale::frequencyToMIDI (432.0f, 432.0f), 69.0f) << "another reference";
    // 25 cents are a quarter of a key, so the way back must return the key plus 0.25 and not a
    // rounded key.
    for (int key = 0; key <= 127; key += 7)
        EXPECT_NEAR (Sonvale::frequencyToMIDI (Sonvale::midiToFrequency (key, 25.0f)), (float) key + 0.25f, 1e-3f);

    // The logarithm of zero is minus infinity and that of a negative number is NaN, so callers
    // must check before rounding to a key.
    EXPECT_FALSE (std::isfinite (Sonvale::frequencyToMIDI (0.0f)));
    EXPECT_TRUE (std::isnan (Sonvale::frequencyToMIDI (-1.0f)));
}
