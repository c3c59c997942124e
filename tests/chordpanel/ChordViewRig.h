/*
 * Makes the input that the chord view tests pass straight to a component's mouse handlers, and
 * fills in chord entries for a progression. Positions are in the coordinates of the component
 * given, which is both the target and the origin of the event. Button and key constants can be
 * combined with withFlags. Everything is inline, so several test files can include it.
 */
#pragma once

// What the chord views' tests share: mouse and wheel events on the
// desktop's main mouse source, and progression entries for the circle.

#include "chords/ChordProgression.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace chordpaneltest
{
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    // The press shares the position and time of the event, with one click and no drag.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, now, at, now, 1, false);
}

inline juce::MouseEvent mouseAt (juce::Component& c, int x, int y, juce::ModifierKeys mods = {})
{
    return mouseAt (c, juce::Point<float> ((float) x, (float) y), mods);
}

inline juce::MouseWheelDetails wheel (float deltaY)
{
    // Value-initialised, so fields other than deltaY are zero or false.
    juce::MouseWheelDetails w {};
    w.deltaY = deltaY;
    return w;
}

inline const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys ctrl { juce::ModifierKeys::ctrlModifier };
inline const juce::ModifierKeys ctrlShift { juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier };
// One beat-long chord of a progression.
inline Sonvale::chords::CircleChordEntry progressionEntry (int fifths, const char* quality, bool minor, int position,
                                                          float start)
{
    Sonvale::chords::CircleChordEntry e;
    e.fifths = fifths;
    e.quality = quality;
    e.isMinor = minor;
    e.position = position;
    e.startBeat = start;
    e.endBeat = start + 1.0f;
    return e;
}
} // namespace chordpaneltest
