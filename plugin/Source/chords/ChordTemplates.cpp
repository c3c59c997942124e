/*
 * Holds the built-in chord table that the suggestion search reads.
 */
#include "chords/ChordTemplates.h"

namespace Sonvale::chords
{
std::vector<ChordTemplate> getChordTemplates()
{
    // Voices are numerator, denominator and octave. The root is not listed; templateCents adds it
    // at 0 cents, so a row of two voices is a three-tone chord. A category beginning with "0" or
    // "1" would keep its row out of the suggestions. Row order matters too: it settles ties
    // between equal scores.
    return {
        { "Major", "Triads", { { 5, 4, 0 }, { 3, 2, 0 } } },
        { "Minor", "Triads", { { 6, 5, 0 }, { 3, 2, 0 } } },
        { "Diminished", "Triads", { { 6, 5, 0 }, { 36, 25, 0 } } },
        { "Augmented", "Triads", { { 5, 4, 0 }, { 25, 16, 0 } } },
        { "Sus2", "Triads", { { 9, 8, 0 }, { 3, 2, 0 } } },
        { "Sus4", "Triads", { { 4, 3, 0 }, { 3, 2, 0 } } },
        { "Power", "Intervals", { { 3, 2, 0 } } },
        { "Major 7", "Sevenths", { { 5, 4, 0 }, { 3, 2, 0 }, { 15, 8, 0 } } },
        { "Dominant 7", "Sevenths", { { 5, 4, 0 }, { 3, 2, 0 }, { 9, 5, 0 } } },
        { "Harmonic 7", "Sevenths", { { 5, 4, 0 }, { 3, 2, 0 }, { 7, 4, 0 } } },
        { "Minor 7", "Sevenths", { { 6, 5, 0 }, { 3, 2, 0 }, { 9, 5, 0 } } },
        { "Half-diminished 7", "Sevenths", { { 6, 5, 0 }, { 36, 25, 0 }, { 9, 5, 0 } } },
        { "Major 6", "Sixths", { { 5, 4, 0 }, { 3, 2, 0 }, { 5, 3, 0 } } },
        { "Minor 6", "Sixths", { { 6, 5, 0 }, { 3, 2, 0 }, { 5, 3, 0 } } },
        { "Dominant 9", "Extended", { { 5, 4, 0 }, { 3, 2, 0 }, { 9, 5, 0 }, { 9, 8, 1 } } },
    };
}
} // namespace Sonvale::chords
