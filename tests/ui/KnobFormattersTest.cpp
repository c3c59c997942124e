/*
 * Checks the text that a knob shows for a value. One table pairs a formatter, built by a factory
 * such as forRange, hertz or forLabel, with a raw value and the exact string expected from it. A
 * single loop calls the formatters and compares, so a new rule needs only a new row. Many rows sit
 * near the borders where the unit, the sign or the number of decimals changes.
 */
#include "ui/KnobTooltip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct FormatCase
{
    const char* what;
    KnobFormatters::Formatter formatter;
    double value;
    const char* text;
};
} // namespace

TEST (KnobFormatters, ShowTheValuesOfTheirTable)
{
    using namespace KnobFormatters;
    // Rounding acts on the scaled value: 0.125 is 12.5 percent and gives 12, while 3.5 gives 4. A
    // value that rounds to zero gets no plus sign, so 0.004 (0.4 percent) is a bare 0%. Normalised
    // times are spread by ratio: decay at 0.5 is the square root of 1 x 5000, or 70.7 ms, shown as
    // 71 ms.
    const FormatCase cases[] = {
        { "forRange 0..1 is percent", forRange (0.0, 1.0), 0.5, "50%" },
        { "forRange -1..1 is signed", forRange (-1.0, 1.0), 0.1, "+10%" },
        { "below half a percent is 0%", forRange (-1.0, 1.0), 0.004, "0%" },
        { "negative percent", percentSigned(), -0.25, "-25%" },
        { "a wide range is an integer", forRange (20.0, 20000.0), 440.4, "440" },
        { "a narrow range has two decimals", forRange (0.0, 10.0), 3.14159, "3.14" },
        { "almost 0..1 is still 0..1", forRange (0.0, 1.0 + 1e-17), 0.25, "25%" },
        { "halves go to even", percent(), 0.125, "12%" },
        { "halves go to even upwards", integer (" st"), 3.5, "4 st" },
        { "zero gain", decibels(), 0.0, "-inf dB" },
        { "tiny gain", decibels(), 0.00001, "-inf dB" },
        { "unity gain", decibels(), 1.0, "0.0 dB" },
        { "half gain", decibels(), 0.5, "-6.0 dB" },
        { "kilohertz", hertz(), 1500.0, "1.50 kHz" },
        { "hundreds of hertz", hertz(), 440.2, "440 Hz" },
        { "tens of hertz", hertz(), 55.0, "55.0 Hz" },
        { "decimals with suffix", decimals (1, "x"), 2.26, "2.3x" },
        // 1 ms .. 100 s: t = 0.001 * 100000^v.
        { "below 10 ms", timeFromNorm (0.001, 100.0), 0.1, "3.2 ms" },
        { "clamped below 0", timeFromNorm (0.001, 100.0), -1.0, "1.0 ms" },
        { "10 ms to 1 s", timeFromNorm (0.001, 100.0), 0.4, "100 ms" },
        { "1 s to 10 s", timeFromNorm (0.001, 100.0), 0.7, "3.16 s" },
        { "10 s and above", timeFromNorm (0.001, 100.0), 1.0, "100.0 s" },
        { "clamped above 1", timeFromNorm (0.001, 100.0), 7.0, "100.0 s" },
        // By a knob's name: attack and decay 1 ms .. 5 s, release 50 ms .. 5 s, else percent.
        { "attack from 1 ms", forLabel ("Attack"), 0.0, "1.0 ms" },
        { "atk to 5 s", forLabel ("ATK"), 1.0, "5.00 s" },
        { "decay", forLabel ("decay"), 0.5, "71 ms" },
        { "dec", forLabel ("Dec"), 0.0, "1.0 ms" },
        { "release from 50 ms", forLabel ("Release"), 0.0, "50 ms" },
        { "rel to 5 s", forLabel ("rel"), 1.0, "5.00 s" },
        { "another name is percent", forLabel ("Cutoff"), 0.25, "25%" },
        { "a name containing release is not release", forLabel ("Release Time"), 0.25, "25%" },
    };
    // A mismatch does not end the loop; c.what tells which row failed.
    for (const auto& c : cases)
        EXPECT_EQ (c.formatter (c.value), juce::String (c.text)) << c.what;
}
