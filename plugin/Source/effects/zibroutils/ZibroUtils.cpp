/*
 * Makes the utility effects available to the rest of the program and answers questions about them
 * by id. Registration turns a table of effect classes into registry rows, each carrying a
 * generator that creates the effect on demand. The sidechain and meter queries work on the id
 * string alone, except that reading a meter also needs the live effect object. The ids in those
 * queries must therefore stay identical to the ones in the table.
 */
#include "effects/zibroutils/ZibroUtils.h"

#include "effects/library/AirwinRegistry.h"
#include "effects/zibroutils/DelayEffects.h"
#include "effects/zibroutils/KeyedDynamics.h"
#include "effects/zibroutils/LfoEffects.h"
#include "effects/zibroutils/LimiterClipper.h"
#include "effects/zibroutils/RoutingEffects.h"
#include "effects/zibroutils/SweptFilters.h"

#include <atomic>

namespace zibroutils
{
namespace
{

// Builds the registry entry for one effect class, which must have a default constructor. Nothing
// is instantiated here; that waits until the generator is called.
template <typename Effect>
AirwinRegistry::awReg row (const char* id, const char* category, bool flag, int nParams, const char* description)
{
    AirwinRegistry::awReg r;
    // The id has no spaces and is separate from the name the effect reports itself: "FennoWobble"
    // here, "Fenno Wobble" from getEffectName.
    r.name = id;
    r.category = category;
    r.catChrisOrdering = 0;
    r.isUtility = flag;
    r.whatText = description;
    // Passed by hand rather than read from the class, so it has to be kept equal to the effect's
    // numParameters, for example 6 for FennoWobble.
    r.nParams = nParams;
    // Each call creates a fresh object owned by the caller, so delay lines, filter states and
    // phases are not shared between instances.
    r.generator = [] { return std::unique_ptr<AirwinConsolidatedBase> (new Effect()); };
    r.ordering = -1;
    r.type = typeid (Effect);
    return r;
}

// Reads the meter fields through the concrete class, since the base pointer is first checked with
// a dynamic_cast. If the object is of another class, the result is false and both outputs keep
// their previous values.
template <typename Effect>
bool copyMeter (AirwinConsolidatedBase* effect, float& levelDb, float& ceilingDb)
{
    const auto* typed = dynamic_cast<const Effect*> (effect);
    if (typed == nullptr)
        return false;
    levelDb = typed->levelMeterDb;
    ceilingDb = typed->ceilingMeterDb;
    return true;
}
} // namespace

int registerUtilityEffects()
{
    // A plain flag without locking, which is enough only while the calls come from one thread.
    static bool done = false;
    if (done)
        return 0;
    // Set before the rows are added, so a call that fails part way is not repeated and cannot
    // append the same effects twice.
    done = true;

    // Row order is the order in which the effects enter the registry. A new effect with a
    // sidechain input or a ceiling meter also needs its id in the query functions below.
    const AirwinRegistry::awReg rows[] = {
        row<DCOffset> ("DCOffset", "Routing", true, 1,
                       "Adds a constant DC offset to both channels. Useful for test/debug and for nudging downstream plugins into a particular operating point."),
        row<LatencyTrim> ("LatencyTrim", "Routing", true, 1,
                          "Whole-sample delay line (0..4096 samples). Used to manually align parallel effect chains."),
        row<ChannelSwap> ("ChannelSwap", "Routing", true, 0, "Swaps L and R channels."),
        row<PolarityInvert> ("PolarityInvert", "Routing", true, 2,
                             "Inverts the polarity of L and/or R independently. Use for phase-aligning parallel chains or matching a polarity-inverted source."),
        row<BitCrusher> ("BitCrusher", "Routing", true, 2,
                         "Bit-depth reduction with optional TPDF dither. Plain quantisation with no noise shaping."),
        row<SidechainCompressor> ("SidechainCompressor", "Routing", true, 6,
                                  "Sidechain compressor / ducker. Pick an Aux source track (right-click the device); its level drives gain reduction on this track. Ratio at max gives a hard kick-ducks-bass pump. No Aux selected = self-compress."),
        row<FennoChorus> ("FennoChorus", "Ambience", false, 5,
                          "Clean stereo chorus. Quadrature LFOs modulate per-channel delay lines for width, with optional light feedback. Rate, Depth, Width, Feedback, Mix."),
        row<FennoFlanger> ("FennoFlanger", "Effects", false, 5,
                           "Classic stereo flanger: a short modulated delay with bipolar feedback (negative = hollow voicing) and a manual offset. Rate, Depth, Feedback, Manual, Mix."),
        row<FennoPhaser> ("FennoPhaser", "Effects", false, 5,
                          "Multi-stage phaser. An LFO sweeps a bank of allpass sections (2..12) with feedback to sharpen the notches; stereo via channel phase offset. Rate, Depth, Feedback, Stages, Mix."),
        row<FennoDelay> ("FennoDelay", "Ambience", false, 5,
                         "Tempo-synced stereo ping-pong delay. Time is a musical note division of the host tempo; ping-pong cross-routes the feedback and a tone control darkens or brightens the repeats. Time, Feedback, Ping-Pong, Tone, Mix."),
        row<FennoLimiter> ("FennoLimiter", "Dynamics", false, 6,
                           "Clean look-ahead brickwall limiter. Short look-ahead catches peaks without distortion; stereo-linked. Ceiling, Release, Lookahead, Drive, Mix."),
        row<FennoGate> ("FennoGate", "Dynamics", false, 5,
                        "Clean noise gate with hold, range floor, and a sidechain key. Pick an Aux source (right-click) to key from another track, or it self-keys. Threshold, Range, Attack, Hold, Release."),
        // UTF-8 bytes: the description is a std::string.
        row<FennoClipper> ("FennoClipper", "Dynamics", false, 6,
                           "Clean hard/soft clipper for loudness ('clip to 0'). Truncates peaks at the ceiling instead of riding a gain envelope — no pumping, with optional oversampling to tame aliasing. Ceiling, Drive, Hardness, Oversamp, Mix, Output."),
        row<FennoTremolo> ("FennoTremolo", "Effects", false, 5,
                           "Amplitude tremolo with a sine-to-square waveform shape and a stereo phase offset. Rate is a host-tempo note division or a free rate in Hz (Sync). Rate, Sync, Depth, Shape, Stereo."),
        row<FennoAutoPan> ("FennoAutoPan", "Effects", false, 4,
                           "Equal-power stereo auto-panner driven by a shaped LFO, tempo-synced or free. Rate, Sync, Depth, Shape."),
        row<FennoDecimator> ("FennoDecimator", "Lo-Fi", false, 2,
                             "Sample-rate reduction (sample-and-hold) for lo-fi aliasing grit. Complements BitCrusher's bit-depth reduction. Rate, Mix."),
        row<FennoRingMod> ("FennoRingMod", "Effects", false, 4,
                           "Ring modulator: multiplies the signal by a sine carrier for metallic, clangorous tones, with an optional LFO sweep on the carrier frequency. Freq, LFO Rate, LFO Depth, Mix."),
        row<FennoWobble> ("FennoWobble", "Filter", false, 6,
                          "LFO-swept resonant filter (the dubstep 'wobble'). The LFO sweeps the cutoff of a state-variable filter; rate is a host-tempo note division or free Hz (Sync), so it doubles as a plain LFO filter. Rate, Sync, Depth, Cutoff, Resonance, Type (LP/BP/HP)."),
        row<FennoEnvFilter> ("FennoEnvFilter", "Filter", false, 6,
                             "Envelope-following resonant filter (auto-wah). The input envelope sweeps the cutoff; Sensitivity is bipolar so the filter opens upward or closes downward on transients. Sense, Attack, Release, Cutoff, Resonance, Type (LP/BP/HP)."),
    };
    // Must be a reference: inserting into a copy would leave the collection itself unchanged.
    auto& fennoWorks = AirwinRegistry::namesByCollection["FennoWorks"];
    for (const auto& r : rows)
    {
        // The registry receives a copy of the row, so the local table may go away when the
        // function returns.
        AirwinRegistry::registry.push_back (r);
        fennoWorks.insert (r.name);
    }
    // Counted from the table, so the result follows when rows are added or removed.
    return (int) std::size (rows);
}

// The comparison is exact and case-sensitive; an unknown or empty id gives 0, the same answer as
// an effect without a key input.
int zibroSidechainChannels (const std::string& effectId)
{
    return effectId == "SidechainCompressor" || effectId == "FennoGate" ? 4 : 0;
}

// Keep these two ids in step with the branches of zibroGetCeilingMeter, or a meter would be
// announced that can't be read.
bool zibroHasCeilingMeter (const std::string& effectId) { return effectId == "FennoLimiter" || effectId == "FennoClipper"; }

// The id selects the class to read and copyMeter then checks that the object really is one. The id
// "FennoLimiter" with a FennoClipper object therefore returns false. Callers should use levelDb
// and ceilingDb only after true, because no failing path writes them.
bool zibroGetCeilingMeter (const std::string& effectId, AirwinConsolidatedBase* effect, float& levelDb, float& ceilingDb)
{
    if (effect == nullptr)
        return false;
    if (effectId == "FennoLimiter")
        return copyMeter<FennoLimiter> (effect, levelDb, ceilingDb);
    if (effectId == "FennoClipper")
        return copyMeter<FennoClipper> (effect, levelDb, ceilingDb);
    return false;
}
} // namespace zibroutils
