/*
 * Computes the control and score nodes: constants, math, curves, an LFO and values taken from the
 * transport and note snapshot. Each processControl reads inputs and parameters from the context by
 * position and writes its results back through small helpers that tolerate missing entries. A
 * missing input or parameter reads as 0, and a write past the last output is dropped. The install
 * functions at the end tie the classes to their kind names in the registry, from which the engine
 * gets its factories.
 */
#include "graph/engine/ControlNodes.h"

#include "graph/BuiltinKinds.h"
#include "graph/engine/NodeInstall.h"
#include "graph/engine/EvalState.h"

#include <algorithm>
#include <cmath>

namespace Sonvale::grid
{
namespace
{
float in (const ProcessContext& c, int i) noexcept { return c.controlIn != nullptr && i < c.numControlIn ? c.controlIn[i] : 0.0f; }
bool hasP (const ProcessContext& c, int i) noexcept { return c.params != nullptr && i < c.numParams; }
float p (const ProcessContext& c, int i) noexcept { return hasP (c, i) ? c.params[i] : 0.0f; }
void out (ProcessContext& c, int i, float v) noexcept
{
    if (c.controlOut != nullptr && i < c.numControlOut)
        c.controlOut[i] = v;
}
// NaN passes through unchanged because both comparisons fail, so LFONode and ParamSourceNode test
// for finite values first.
float clampf (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
double fracd (double v) noexcept { return v - std::floor (v); }
// The clamp to two billion keeps the rounded value within a 32-bit int; infinities and NaN become
// 0.
int roundInt (float v) noexcept { return std::isfinite (v) ? (int) std::lround (std::clamp (v, -2.0e9f, 2.0e9f)) : 0; }

const NoteObs* mostRecent (const ProcessContext& c, int track) noexcept
{
    if (c.evalState == nullptr)
        return nullptr;
    const NoteObs* best = nullptr;
    // A negative track matches every note. With equal start beats the later entry wins because of
    // >=, so the order of the list decides within a chord.
    for (const auto& n : c.evalState->notes)
        if ((track < 0 || n.trackId == track) && (best == nullptr || n.startBeat >= best->startBeat))
            best = &n;
    return best;
}

double beatOf (const ProcessContext& c) noexcept { return c.evalState != nullptr ? c.evalState->beat : c.beat; }
} // namespace

void ConstNode::processControl (ProcessContext& c) noexcept { out (c, 0, clampf (p (c, 0), 0.0f, 1.0f)); }

void MixNode::processControl (ProcessContext& c) noexcept
{
    // A missing or negative blend passes input 0 and one above 1 passes input 1. In between, 0.25
    // with inputs 0.8 and 0.4 gives 0.6 + 0.1 = 0.7.
    const float b = p (c, 0);
    if (! hasP (c, 0) || b < 0.0f)
        out (c, 0, in (c, 0));
    else if (b > 1.0f)
        out (c, 0, in (c, 1));
    else
        out (c, 0, in (c, 0) * (1.0f - b) + in (c, 1) * b);
}

void MathNode::processControl (ProcessContext& c) noexcept
{
    const float a = in (c, 0), b = in (c, 1);
    float r;
    switch (roundInt (p (c, 0)))
    {
        case 1: r = a - b; break;
        case 2: r = a * b; break;
        case 3: r = std::min (a, b); break;
        case 4: r = std::max (a, b); break;
        case 5: r = (a + b) * 0.5f; break;
        default: r = a + b; break;
    }
    // The result may lie outside 0 to 1; it is just kept finite, so an overflowing sum gives 0.
    out (c, 0, std::isfinite (r) ? r : 0.0f);
}

void CurveNode::processControl (ProcessContext& c) noexcept
{
    const float x = clampf (in (c, 0), 0.0f, 1.0f);
    const float amount = clampf (p (c, 0), -1.0f, 1.0f);
    const float shape = clampf (p (c, 1), 0.0f, 1.0f);
    // The exponent 4^amount runs from 0.25 at -1 through 1 at 0 to 4 at 1. For x 0.5, amount 1 and
    // shape 0.5, power is 0.0625, smooth is 0.5 and the output 0.28125.
    const float power = std::pow (x, std::pow (4.0f, amount));
    const float smooth = x * x * (3.0f - 2.0f * x);
    out (c, 0, clampf (power + shape * (smooth - power), 0.0f, 1.0f));
}

void LFONode::processControl (ProcessContext& c) noexcept
{
    const float rate = p (c, 0) >= 0.0f ? p (c, 0) : 0.0f;
    const int shape = c.numParams >= 2 ? roundInt (p (c, 1)) : 0;
    // Half the depth, because w swings from -1 to 1 around a centre of 0.5: depth 0.5 gives 0.25
    // to 0.75. Without this parameter the output rests at 0.5.
    const float halfDepth = c.numParams >= 3 ? clampf (p (c, 2), 0.0f, 1.0f) * 0.5f : 0.0f;
    const double phase = c.numParams >= 4 ? p (c, 3) : 0.0;
    const double t = fracd (beatOf (c) * rate + phase);
    double w;
    switch (shape)
    {
        // Triangle: -1 at t = 0, up to 1 at t = 0.5 and back down.
        case 1: w = 1.0 - 4.0 * std::abs (t - 0.5); break;
        case 2: w = 2.0 * t - 1.0; break;
        case 3: w = t < 0.5 ? 1.0 : -1.0; break;
        default: w = std::sin (6.283185307179586 * t); break;
    }
    if (! std::isfinite (w))
        w = 0.0;
    out (c, 0, clampf ((float) (0.5 + halfDepth * w), 0.0f, 1.0f));
}

void ClockPhaseNode::processControl (ProcessContext& c) noexcept
{
    const double rate = p (c, 0) > 0.0f ? p (c, 0) : 1.0;
    const double x = rate * beatOf (c);
    // From 2^52 upwards a double has no fractional bits left, so the phase is set to 0 there.
    out (c, 0, std::abs (x) >= 4503599627370496.0 || ! std::isfinite (x) ? 0.0f : (float) fracd (x));
}

void NotePitchNode::processControl (ProcessContext& c) noexcept
{
    const NoteObs* n = mostRecent (c, roundInt (p (c, 0)));
    // Note 21 maps to 0 and note 108 to 1; note 69 gives 48 / 87, about 0.55.
    out (c, 0, n != nullptr ? clampf ((float) (n->midiNote - 21) / 87.0f, 0.0f, 1.0f) : 0.0f);
}

void NoteVelocityNode::processControl (ProcessContext& c) noexcept
{
    const NoteObs* n = mostRecent (c, roundInt (p (c, 0)));
    out (c, 0, n != nullptr ? clampf (n->velocity, 0.0f, 1.0f) : 0.0f);
}

void RootFreqNode::processControl (ProcessContext& c) noexcept
{
    const double f = c.evalState != nullptr ? c.evalState->rootFrequency : 0.0;
    // Logarithmic, so equal intervals are equal steps: 27.5 Hz gives 0 and 440 Hz about 0.55, as
    // NotePitchNode gives for note 69. The test for f > 0 keeps log2 away from zero and negative
    // values.
    out (c, 0, f > 0.0 ? clampf ((float) ((std::log2 (f) - 4.78135971352466) / 7.249999984556517), 0.0f, 1.0f) : 0.0f);
}

void LinkRatioNode::processControl (ProcessContext& c) noexcept
{
    float v = 0.0f;
    if (c.evalState != nullptr && ! c.evalState->links.empty())
    {
        const auto& l = c.evalState->links.front();
        if (std::isfinite (l.numerator) && std::isfinite (l.denominator) && l.numerator > 0.0 && l.denominator > 0.0)
        {
            // Folds the ratio into one octave: 3/2 gives about 0.585, and so does 3/1.
            v = (float) fracd (std::log2 (l.numerator / l.denominator));
            // A fraction just below 1 can round up to 1.0f in the cast; it wraps to 0 to stay
            // within the octave.
            if (v >= 1.0f)
                v = 0.0f;
        }
    }
    out (c, 0, v);
}

void ParamSourceNode::processControl (ProcessContext& c) noexcept
{
    float v = 0.0f;
    if (c.evalState != nullptr && slot >= 0 && (size_t) slot < c.evalState->paramSources.size())
    {
        v = c.evalState->paramSources[(size_t) slot];
        v = std::isfinite (v) ? clampf (v, 0.0f, 1.0f) : 0.0f;
    }
    out (c, 0, v);
}

void InstNoteNode::processControl (ProcessContext& c) noexcept
{
    const NoteObs* n = mostRecent (c, -1);
    if (n == nullptr)
    {
        out (c, 0, 0.0f);
        out (c, 1, 0.0f);
        out (c, 2, 0.0f);
        return;
    }
    // A frequency set on the note takes precedence; otherwise equal temperament applies, so note
    // 57 gives 220 Hz. This output is in hertz, not 0 to 1.
    const double pitch = n->frequency > 0.0 ? n->frequency : 440.0 * std::exp2 ((n->midiNote - 69) / 12.0);
    out (c, 0, (float) pitch);
    out (c, 1, 1.0f);
    out (c, 2, clampf (n->velocity, 0.0f, 1.0f));
}

namespace
{
template <typename T>
void attach (NodeRegistry& registry, const char* kind)
{
    // The built-in row is registered just when attachFactory returns false.
    if (! registry.attachFactory (kind, &install::makeNode<T>))
        (void) install::registerBuiltinRow<T> (registry, kind);
}
} // namespace

void installControlNodeFactories (NodeRegistry& registry)
{
    // "control.paramsink" is absent because ControlEngine computes sinks without a node object.
    attach<ConstNode> (registry, "control.const");
    attach<ClockPhaseNode> (registry, "control.clock.phase");
    attach<NotePitchNode> (registry, "score.note.pitch");
    attach<NoteVelocityNode> (registry, "score.note.velocity");
    attach<RootFreqNode> (registry, "score.root.freq");
    attach<LinkRatioNode> (registry, "score.link.ratio");
    attach<CurveNode> (registry, "control.curve");
    attach<MathNode> (registry, "control.math");
    attach<MixNode> (registry, "control.mix");
    attach<ParamSourceNode> (registry, "control.param.source");
    attach<LFONode> (registry, "control.lfo");
}

void installInstrumentNodeFactories (NodeRegistry& registry)
{
    attach<InstNoteNode> (registry, "inst.note");
}
} // namespace Sonvale::grid
