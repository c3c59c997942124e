#pragma once

// Stand-ins for the vocal curve editor's two stores, as far as the vocal
// glue reads them: per-phrase expression frames (inferred by the renderer and
// drawn by the user) and the edited pitch of a phrase with its edit-complete
// callback. The vocal curve editor replaces them behind the same names.
//
// Threads: the stores are filled on the message thread; copyPhrases may be
// called from any thread (it takes the store's lock).

#include "log/CallRecord.h"
#include "vocal/ExpressionCurves.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace ExpressionCurves
{
class ExpressionCurveStore
{
public:
    struct PhraseCurves
    {
        double offsetSec = 0.0, durationSec = 0.0;
        int hopSize = 512, sampleRate = 44100; // one frame lasts hopSize / sampleRate seconds
        std::array<std::vector<float>, NumParams> inferred; // per parameter, one value per frame
        std::array<std::vector<float>, NumParams> user;     // NaN = no user value
    };

    void setPhrases (std::vector<PhraseCurves> phrases)
    {
        const std::lock_guard<std::mutex> held (lock);
        stored = std::move (phrases);
    }
    std::vector<PhraseCurves> copyPhrases() const
    {
        const std::lock_guard<std::mutex> held (lock);
        return stored;
    }

private:
    mutable std::mutex lock;
    std::vector<PhraseCurves> stored;
};
} // namespace ExpressionCurves

namespace PitchCurve
{
inline constexpr float noUserValue = -99999.0f;

struct PhraseF0
{
    double startSec = 0.0, durationSec = 0.0;
    std::vector<float> renderedF0;    // Hz per frame
    std::vector<float> userCents;     // per frame, noUserValue when not drawn
    std::vector<float> noteBasePitch; // Hz per frame, 0 where no note

    // The pitch to sing at `frame`: a drawn cent offset applied to the note's
    // base pitch (or, without one, to the rendered pitch), else the rendered pitch.
    float getEffectiveF0 (int frame) const noexcept
    {
        auto at = [frame] (const std::vector<float>& v, float fallback) {
            return frame >= 0 && frame < (int) v.size() ? v[(size_t) frame] : fallback;
        };
        const float rendered = at (renderedF0, 0.0f);
        const float cents = at (userCents, noUserValue);
        if (cents == noUserValue)
            return rendered;
        const float base = at (noteBasePitch, 0.0f);
        const float from = base > 0.0f ? base : rendered;
        return from > 0.0f ? from * std::pow (2.0f, cents / 1200.0f) : 0.0f;
    }
};

class PitchCurveStore
{
public:
    // Message thread: called when the user finishes editing a phrase's pitch.
    std::function<void (std::uint64_t phraseHash, const PhraseF0&)> onEditComplete;

    // The piano roll's pitch tools (times in seconds, frequencies in Hz; 0
    // erases). Recorded, one line a call, until the curve editor draws them.
    CallRecord calls;
    void drawLinearPitch (double t0, double t1, double hz0, double hz1)
    {
        calls.push_back ("drawLinearPitch " + num (t0) + " " + num (t1) + " " + num (hz0) + " " + num (hz1));
    }
    void drawSinePitch (double t0, double t1, double centreHz, double depthHz, double periodSec)
    {
        calls.push_back ("drawSinePitch " + num (t0) + " " + num (t1) + " " + num (centreHz) + " " + num (depthHz)
                         + " " + num (periodSec));
    }
    void drawUserPitch (double t0, double t1, double hz)
    {
        calls.push_back ("drawUserPitch " + num (t0) + " " + num (t1) + " " + num (hz));
    }
    void smoothPitch (double t0, double t1) { calls.push_back ("smoothPitch " + num (t0) + " " + num (t1)); }
    void shiftPitchRange (double t0, double t1, double semitones, bool fadeIn, bool fadeOut)
    {
        calls.push_back ("shiftPitchRange " + num (t0) + " " + num (t1) + " " + num (semitones) + " "
                         + juce::String ((int) fadeIn) + juce::String ((int) fadeOut));
    }
    void setUserF0AtTime (double timeSec, double hz, double widthSec)
    {
        calls.push_back ("setUserF0AtTime " + num (timeSec) + " " + num (hz) + " " + num (widthSec));
    }
    void notifyEditComplete (std::uint64_t phraseHash) { calls.push_back ("notifyEditComplete " + juce::String ((juce::int64) phraseHash)); }

private:
    static juce::String num (double v) { return juce::String (v, 4); }
};
} // namespace PitchCurve
