#pragma once

// The playable description of one SFZ region, resolved from the opcodes of its
// <global>, <master>, <group> and <region> scopes. Built on the loading thread;
// read-only afterwards (the audio thread reads it through plain pointers).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sfz
{
struct SampleData;

using OpcodeMap = std::map<std::string, std::string>;

enum class Trigger { attack, release, first, legato };
enum class LoopMode { noLoop, oneShot, loopContinuous, loopSustain };
enum class OffMode { fast, normal };
enum class FilterType { none, lpf1p, hpf1p, bpf1p, lpf2p, hpf2p, bpf2p };
enum class CrossfadeCurve { power, gain };

struct CcAmount
{
    int cc = 0;
    float amount = 0.0f;
};

struct CcRange
{
    int cc = 0;
    float lo = 0.0f;
    float hi = 127.0f;
};

// One envelope generator's opcodes: times in seconds, levels in percent.
struct EnvelopeSpec
{
    float delay = 0.0f, start = 0.0f, attack = 0.0f, hold = 0.0f, decay = 0.0f, sustain = 100.0f, release = 0.0f;
    float vel2delay = 0.0f, vel2attack = 0.0f, vel2hold = 0.0f, vel2decay = 0.0f, vel2sustain = 0.0f, vel2release = 0.0f;
    std::vector<CcAmount> delayCc, startCc, attackCc, holdCc, decayCc, sustainCc, releaseCc;
    float depth = 0.0f; // cents, filter and pitch envelopes
};

// An envelope with its note-start values resolved (seconds, levels 0..1).
struct EnvelopeTimes
{
    float delay = 0.0f, start = 0.0f, attack = 0.0f, hold = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.0f;
};

struct Region
{
    std::string samplePath; // as resolved against the instrument folder
    std::shared_ptr<const SampleData> sample;

    // Sample playback
    int64_t offset = 0;
    int64_t end = -1; // last frame played, -1 = the sample's last frame
    bool loopModeSet = false;
    LoopMode loopMode = LoopMode::noLoop;
    int64_t loopStart = -1, loopEnd = -1; // -1 = from the file's loop

    // Where it plays
    int loKey = 0, hiKey = 127;
    int loVel = 1, hiVel = 127;
    int loChan = 1, hiChan = 16;
    std::vector<CcRange> ccConditions;
    float loRand = 0.0f, hiRand = 1.0f;
    int seqLength = 1, seqPosition = 1;
    Trigger trigger = Trigger::attack;
    float rtDecay = 0.0f; // dB per second
    int64_t group = 0, offBy = 0;
    bool hasOffBy = false;
    OffMode offMode = OffMode::fast;
    int polyphony = -1, notePolyphony = -1;

    // Pitch
    int keycenter = 60;
    float keytrack = 100.0f; // cents per key
    int transpose = 0;
    float tune = 0.0f; // cents
    float bendUp = 200.0f, bendDown = -200.0f;
    // Moves the pitch by depth cents times its level; with no sustain given
    // the pitch returns to the note's own after the decay.
    EnvelopeSpec pitcheg = [] {
        EnvelopeSpec e;
        e.sustain = 0.0f;
        return e;
    }();

    // Amplitude
    float volume = 0.0f;      // dB
    float amplitude = 100.0f; // percent
    float pan = 0.0f;         // -100..100
    float ampVeltrack = 100.0f;
    bool hasVelCurve = false;
    std::array<float, 128> velCurve {};
    std::vector<CcAmount> amplitudeCc, volumeCc, panCc;
    EnvelopeSpec ampeg;

    // Crossfades (key and velocity in 0..127, CC in 0..127)
    int xfinLoKey = 0, xfinHiKey = 0, xfoutLoKey = 127, xfoutHiKey = 127;
    int xfinLoVel = 0, xfinHiVel = 0, xfoutLoVel = 127, xfoutHiVel = 127;
    std::vector<CcRange> xfinCc, xfoutCc;
    CrossfadeCurve xfKeyCurve = CrossfadeCurve::power, xfVelCurve = CrossfadeCurve::power, xfCcCurve = CrossfadeCurve::power;

    // Filter
    FilterType filterType = FilterType::none;
    float cutoff = -1.0f; // Hz, < 0 = no filter
    float resonance = 0.0f; // dB
    float filKeytrack = 0.0f; // cents per key
    int filKeycenter = 60;
    float filVeltrack = 0.0f; // cents at full velocity
    std::vector<CcAmount> cutoffCc;
    EnvelopeSpec fileg;
};

// Parses an SFZ note value: a number or a name such as c4, f#3, eb-1 (c4 = 60).
// Returns -1000 when it is neither.
int parseNoteValue (const std::string& text) noexcept;

// Fills a region from its merged opcodes. Unknown opcodes are ignored.
// `noteShift` (note_offset + 12 * octave_offset) is not applied here.
void applyOpcodes (Region& region, const OpcodeMap& opcodes);

// Note-start envelope values for a velocity (0..127) and the controller table (0..1).
EnvelopeTimes resolveEnvelope (const EnvelopeSpec& spec, float velocity127, const float* cc) noexcept;
} // namespace sfz
