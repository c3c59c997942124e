/*
 * Turns modulation slots into one offset per destination, to be applied to the FM sound. The
 * setters edit a mutex-guarded master copy and publish it whole; evaluate() and hasActiveSlot()
 * first adopt the newest copy and then read slots without locking. evaluate() steps the LFOs that
 * active slots use, multiplies source value, slot amount and destination scale, and sums slots
 * that share a destination. outputGain() and panGains() reduce such a sum to gain factors. The
 * word tables, the scale table and the enums share one numbering, so they must change together.
 */
#include "synth/fm/Dx7ModMatrix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Dx7Mod
{
namespace
{
constexpr const char* kSourceWords[] = { "none", "velocity", "modwheel", "aftertouch", "lfo1", "lfo2" };
constexpr const char* kDestWords[] = { "none", "filter_cutoff", "filter_res", "op1_level", "op2_level", "op3_level",
                                       "op4_level", "op5_level", "op6_level", "feedback", "pan", "volume" };
constexpr const char* kShapeWords[] = { "sine", "triangle", "saw", "square", "samplehold" };
// What a source value of 1 at amount 1 adds, indexed by Dest: 8000 Hz of cutoff, 99 level steps or
// 7 feedback steps, for instance.
constexpr float kDestScale[] = { 0.0f, 8000.0f, 1.0f, 99.0f, 99.0f, 99.0f, 99.0f, 99.0f, 99.0f, 7.0f, 1.0f, 1.0f };

template <std::size_t N>
int lookup (const char* const (&words)[N], const std::string& word, int firstValue)
{
    // Sources and destinations start at 1 to pass over "none"; shapes start at 0 because "sine" is
    // a real entry.
    for (std::size_t i = static_cast<std::size_t> (firstValue); i < N; ++i)
        if (word == words[i])
            return static_cast<int> (i);
    return 0;
}

void addTo (ModOutputs& out, int dest, float v) noexcept
{
    switch (dest)
    {
        case dstFilterCutoff: out.cutoff += v; break;
        case dstFilterRes: out.resonance += v; break;
        // The operator values are consecutive in Dest, so subtracting the first gives the array
        // index: dstOp3Level gives 2.
        case dstOp1Level: case dstOp2Level: case dstOp3Level:
        case dstOp4Level: case dstOp5Level: case dstOp6Level: out.opLevel[dest - dstOp1Level] += v; break;
        case dstFeedback: out.feedback += v; break;
        case dstPan: out.pan += v; break;
        case dstVolume: out.volume += v; break;
        default: break;
    }
}
} // namespace

float outputGain (const ModOutputs& m) noexcept
{
    float levels = 0.0f;
    for (float l : m.opLevel)
        levels += l;
    // Operator offsets are summed, not averaged. With nothing else modulated, one operator at
    // +49.5 gives 1.5, and one at -99 already gives silence.
    return std::clamp (1.0f + m.volume + levels / 99.0f + m.feedback / 7.0f, 0.0f, 2.0f);
}

void panGains (const ModOutputs& m, float& left, float& right) noexcept
{
    const float p = std::clamp (m.pan, -1.0f, 1.0f);
    // Panning only attenuates the far side: pan 0.25 gives left 0.75 and right 1.
    left = std::clamp (1.0f - p, 0.0f, 1.0f);
    right = std::clamp (1.0f + p, 0.0f, 1.0f);
}

float LfoState::step() noexcept
{
    // syncDivision counts beats per cycle: at 120 BPM, 1 gives 2 Hz and 4 gives 0.5 Hz.
    const double hz = tempoSynced ? static_cast<double> (tempo) / (static_cast<double> (syncDivision) * 60.0) : rate;
    const float p = static_cast<float> (phase);
    switch (shape)
    {
        // Starts at 0 and rises as the sine does: 1 at phase 0.25, 0 at 0.5, -1 at 0.75.
        case shapeTriangle: value = p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f); break;
        case shapeSaw: value = 1.0f - 2.0f * p; break;
        case shapeSquare: value = p < 0.5f ? 1.0f : -1.0f; break;
        case shapeSampleHold:
            // A phase below the previous one means the cycle has wrapped, so a new value is drawn
            // once per cycle; heldValid forces the draw on the first step.
            if (! heldValid || phase < previousPhase)
            {
                randomState = randomState * 1664525u + 1013904223u;
                heldValue = static_cast<float> (static_cast<std::int32_t> (randomState)) * (1.0f / 2147483648.0f);
                heldValid = true;
            }
            value = heldValue;
            break;
        case shapeTable:
        {
            if (phase < 0.0)
                value = table[0];
            else if (phase > 1.0)
                value = table[kLfoTableSize - 1];
            else
            {
                // Phase 0..1 spans entries 0..127: phase 0.5 gives x = 63.5, the mean of entries
                // 63 and 64. The min keeps j inside the table at phase 1.
                const double x = phase * (kLfoTableSize - 1);
                const int i = static_cast<int> (std::floor (x));
                const int j = std::min (i + 1, kLfoTableSize - 1);
                const float f = static_cast<float> (x - i);
                value = (1.0f - f) * table[static_cast<std::size_t> (i)] + f * table[static_cast<std::size_t> (j)];
            }
            break;
        }
        case shapeSine:
        default: value = std::sin (2.0f * std::numbers::pi_v<float> * p); break;
    }
    // Saved before the advance, so the next step can tell a wrap from ordinary progress.
    previousPhase = phase;
    phase += hz / sampleRate;
    if (phase >= 1.0)
        phase -= 1.0;
    return value;
}

int Dx7ModMatrix::stringToSource (const std::string& word) { return lookup (kSourceWords, word, 1); }
int Dx7ModMatrix::stringToDest (const std::string& word) { return lookup (kDestWords, word, 1); }
int Dx7ModMatrix::stringToLFOShape (const std::string& word) { return lookup (kShapeWords, word, 0); }

std::string Dx7ModMatrix::sourceToString (int source)
{
    return source > 0 && source <= srcLfo2 ? kSourceWords[source] : "none";
}

std::string Dx7ModMatrix::destToString (int dest)
{
    return dest > 0 && dest <= dstVolume ? kDestWords[dest] : "none";
}

std::string Dx7ModMatrix::lfoShapeToString (int shape)
{
    // shapeTable has no keyword and comes back as "sine".
    return shape >= 0 && shape <= shapeSampleHold ? kShapeWords[shape] : "sine";
}

void Dx7ModMatrix::setSlot (int index, const Slot& slot)
{
    if (index < 0 || index >= kNumSlots)
        return;
    const std::lock_guard<std::mutex> lock (writerLock);
    // Stored as given; evaluate() checks the ranges of source and dest.
    pending.slots[static_cast<std::size_t> (index)] = slot;
    publishLocked();
}

Slot Dx7ModMatrix::getSlot (int index) const
{
    if (index < 0 || index >= kNumSlots)
        return {};
    const std::lock_guard<std::mutex> lock (writerLock);
    return pending.slots[static_cast<std::size_t> (index)];
}

void Dx7ModMatrix::clearSlots()
{
    const std::lock_guard<std::mutex> lock (writerLock);
    pending.slots = {};
    publishLocked();
}

void Dx7ModMatrix::setLFOParams (int index, const LFOParams& p)
{
    if (index < 0 || index >= kNumLfos)
        return;
    const std::lock_guard<std::mutex> lock (writerLock);
    auto& s = pending.lfos[static_cast<std::size_t> (index)];
    // The floors bind only the copy for the audio thread: a rate of 0 runs at 0.01 Hz, while
    // getLFOParams still returns 0. The floor on syncDivision keeps the division in step() away
    // from zero.
    s.rate = std::max (p.rate, 0.01f);
    s.shape = p.shape;
    s.tempoSynced = p.bpmSync;
    s.syncDivision = std::max (p.syncDivision, 0.0625f);
    lastSetParams[static_cast<std::size_t> (index)] = p;
    publishLocked();
}

LFOParams Dx7ModMatrix::getLFOParams (int index) const
{
    if (index < 0 || index >= kNumLfos)
        return {};
    const std::lock_guard<std::mutex> lock (writerLock);
    return lastSetParams[static_cast<std::size_t> (index)];
}

// Needs writerLock held. From the initial indices, back 2 and middle 1 become middle 2 plus the
// fresh bit and back 1. All of pending is copied because the buffer taken back may be several
// publishes old.
void Dx7ModMatrix::publishLocked()
{
    buffers[back] = pending;
    back = static_cast<std::uint8_t> (middle.exchange (static_cast<std::uint8_t> (back | kFresh), std::memory_order_acq_rel) & 3);
}

void Dx7ModMatrix::acquire() noexcept
{
    // Without this test the reader would trade its current buffer for an older one whenever
    // nothing new was published.
    if ((middle.load (std::memory_order_relaxed) & kFresh) == 0)
        return;
    front = static_cast<std::uint8_t> (middle.exchange (front, std::memory_order_acq_rel) & 3);
    const Settings& s = buffers[front];
    // Only the settings are copied, so phase and held value run on through an edit.
    for (std::size_t i = 0; i < kNumLfos; ++i)
    {
        lfos[i].rate = s.lfos[i].rate;
        lfos[i].shape = s.lfos[i].shape;
        lfos[i].tempoSynced = s.lfos[i].tempoSynced;
        lfos[i].syncDivision = s.lfos[i].syncDivision;
    }
}

void Dx7ModMatrix::setSampleRate (double rate) noexcept
{
    // The negated comparison also rejects NaN.
    if (! (rate > 0.0) || ! std::isfinite (rate))
        return;
    sampleRate = rate;
    for (auto& l : lfos)
        l.sampleRate = rate;
}

void Dx7ModMatrix::setTempo (float bpm) noexcept
{
    tempo = bpm;
    for (auto& l : lfos)
        l.tempo = bpm;
}

bool Dx7ModMatrix::hasActiveSlot() noexcept
{
    acquire();
    for (const auto& slot : buffers[front].slots)
        if (slot.source != 0 && slot.dest != 0)
            return true;
    return false;
}

ModOutputs Dx7ModMatrix::evaluate() noexcept
{
    acquire();
    const auto& slots = buffers[front].slots;

    // Flags rather than direct steps: two slots on one LFO must still advance it by 64 samples
    // only, and an LFO without slots keeps its phase.
    bool inUse[kNumLfos] { false, false };
    for (const auto& slot : slots)
        if (slot.source != 0 && slot.dest != 0)
        {
            if (slot.source == srcLfo1) inUse[0] = true;
            if (slot.source == srcLfo2) inUse[1] = true;
        }
    for (std::size_t i = 0; i < kNumLfos; ++i)
        if (inUse[i])
            for (int s = 0; s < 64; ++s)
                lfos[i].step();

    ModOutputs out;
    for (const auto& slot : slots)
    {
        if (slot.source == 0 || slot.dest == 0)
            continue;
        float value = 0.0f;
        switch (slot.source)
        {
            case srcVelocity: value = velocity; break;
            case srcModWheel: value = modWheel; break;
            case srcAftertouch: value = aftertouch; break;
            case srcLfo1: value = lfos[0].value; break;
            case srcLfo2: value = lfos[1].value; break;
            default: continue;
        }
        // Must come before kDestScale is indexed, since setSlot accepts any number.
        if (slot.dest < 0 || slot.dest > dstVolume)
            continue;
        // An LFO value of 0.5 at amount 0.25 on the cutoff adds 0.5 * 0.25 * 8000 = 1000 Hz.
        addTo (out, slot.dest, value * slot.amount * kDestScale[slot.dest]);
    }
    result = out;
    return out;
}
} // namespace Dx7Mod
