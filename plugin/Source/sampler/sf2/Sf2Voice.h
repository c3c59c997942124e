#pragma once

// One sounding zone of the SoundFont player, and the channel state it reads.
// Voices belong to a Player, which serialises every call; everything here is
// real-time safe.

#include "sampler/sf2/Sf2Types.h"

#include <cstdint>

namespace sf2
{
struct LowPassPiece;

enum class EnvSegment : int
{
    none = 0,
    delay = 1,
    attack = 2,
    hold = 3,
    decay = 4,
    sustain = 5,
    release = 6,
    done = 7
};

// Decay and release fall as level = exp(-kDecayRate * t / time): about 80 dB
// over the segment time.
static constexpr double kDecayRate = 9.226;
static constexpr float kSilence = 1.0e-4f;     // -80 dB ends a release
static constexpr float kMinRelease = 0.05f;    // floor of every voice's release
static constexpr float kQuickRelease = 0.01f;  // quick stop, exclusive class cut
static constexpr int kControlPeriod = 32;      // samples between LFO, pitch and filter updates
// The attenuation generators of a bank count at 0.4 of their centibels, as
// the hardware the format comes from applied them and as banks are voiced
// for; the default modulators' attenuation (velocity, volume, expression)
// counts in full.
static constexpr double kAttenuationScale = 0.4;

struct ChannelState
{
    int presetIndex = 0;
    int bank = 0;
    int program = 0;
    float volume = 1.0f;        // linear gain set by the owner
    int cc7 = 100, cc10 = 64, cc11 = 127, cc1 = 0;
    bool sustainPedal = false;
    int pitchWheel = 8192;
    float bendRange = 2.0f;     // semitones (RPN 0)
    float fineTune = 0.0f;      // cents (RPN 1)
    float coarseTune = 0.0f;    // semitones (RPN 2)
    float tuning = 0.0f;        // semitones set by the owner
    int rpnMsb = 127, rpnLsb = 127;
    int rpnData[3][2] { { 2, 0 }, { 64, 0 }, { 64, 0 } };
    float adsr[4] { -1.0f, -1.0f, -1.0f, -1.0f };
    bool hasAdsr = false;

    float pitchOffsetSemitones() const noexcept
    {
        return tuning + coarseTune + fineTune / 100.0f + (float) (pitchWheel - 8192) / 8192.0f * bendRange;
    }
    float gain() const noexcept
    {
        const float v = (float) cc7 / 127.0f, e = (float) cc11 / 127.0f;
        return volume * v * v * e * e;
    }
};

enum class OutputMode
{
    stereoInterleaved,
    mono
};

struct RenderContext
{
    // One of the two is set (see SoundFontData): 16-bit frames scaled by
    // 2^-15 in the read, or floats.
    const float* pool = nullptr;
    const std::int16_t* pool16 = nullptr;
    double outputRate = 44100.0;
    float globalGain = 1.0f;
    bool stereo = true;
    OutputMode mode {};
};

class Voice
{
public:
    void start (const Region& region, int channel, int key, float velocity, const ChannelState& ch,
                const RenderContext& ctx, std::uint32_t playIndex) noexcept;
    // Key release: pedal-held voices wait for the pedal.
    void noteOff (bool pedalDown) noexcept;
    void pedalUp() noexcept;
    // Enters the release with the given time (no floor), e.g. quick stop.
    void fastRelease (float seconds) noexcept;
    void kill() noexcept { playing = false; segment = EnvSegment::done; }
    // Present output level before the channel's gain: envelope, attenuation
    // and velocity.
    float loudness() const noexcept { return (float) level * dbGain * velocityGain; }
    // Recomputes the pitch at once (tuning, wheel, RPN changes).
    void retune (const ChannelState& ch, const RenderContext& ctx) noexcept;
    // Adds `frames` frames into out and advances the voice.
    void render (float* out, int frames, const ChannelState& ch, const RenderContext& ctx) noexcept;
    // Renders count (at most kLanes) voices, voice k adding frames[k] frames
    // into outs[k] with channels[k]: every output is the one render gives
    // voice by voice, provided the buffers do not overlap. Filtered pieces
    // inside their samples run side by side, their low-pass recursions in
    // vector lanes.
    static constexpr int kLanes = 4;
    static void renderSideBySide (Voice* const* voices, float* const* outs, const int* frames,
                                  const ChannelState* const* channels, int count, const RenderContext& ctx) noexcept;

    bool playing = false;
    bool released = false;      // key released (release entered or waiting for pedal)
    bool sustained = false;     // key released while the pedal was down
    int channel = -1;
    int key = -1;
    std::uint32_t playIndex = 0;
    const Region* region = nullptr;
    EnvSegment segment = EnvSegment::none;
    double level = 0.0;  // volume envelope, linear
    float attack = 0.0f, decay = 0.0f, sustain = 1.0f, release = kMinRelease;  // applied values

private:
    // One stretch of a render with one straight envelope line: up to the next
    // control point or segment end.
    struct Piece
    {
        int n = 0;
        double endLevel = 0.0;
        float env = 0.0f, envStep = 0.0f;
        bool segmentEnds = false;
        bool fast = false;  // clear of every sample edge
    };
    static constexpr std::int64_t kWideSpan = 192;  // 16-bit frames widened per piece

    // Runs the control update when due and plans the next piece.
    Piece beginPiece (int frames, const ChannelState& ch, const RenderContext& ctx) noexcept;
    // Adds the piece into out; returns the frames done (fewer when the voice ends).
    int renderPiece (float* out, const Piece& pc, const RenderContext& ctx) noexcept;
    // Moves the envelope past `done` frames of the piece; false once the voice stopped.
    bool endPiece (const Piece& pc, int done) noexcept;
    // A fast filtered piece as a side-by-side piece writing to buf (16-bit
    // frames widened into wide); false when its frames span too far to widen.
    bool openLowPassPiece (LowPassPiece& lp, float* buf, float* wide, int n, const RenderContext& ctx) noexcept;
    // Takes the finished piece's phase and filter state and adds buf into out.
    void closeLowPassPiece (const LowPassPiece& lp, float* out, const float* buf, const Piece& pc, bool stereo) noexcept;
    std::uint64_t fixedPos() const noexcept;
    std::uint64_t fixedStep() const noexcept;
    void setFixedPos (std::uint64_t p) noexcept;
    template <bool Stereo>
    void mixPiece (float* out, int n, const float* buf, float env, float envStep) noexcept;

    void enterSegment (EnvSegment s) noexcept;
    void enterRelease() noexcept;
    void controlUpdate (const ChannelState& ch, const RenderContext& ctx) noexcept;
    float basePitchSemitones (const ChannelState& ch) const noexcept;
    bool loopActive() const noexcept;
    void stepModEnvelope (double dt) noexcept;
    template <typename Sample, bool Stereo, bool Filter>
    int renderSamples (float* out, int n, const Sample* data, float env, float envStep) noexcept;
    // Inner loop for pieces that stay clear of every sample edge: state in
    // locals (out may alias nothing here), no per-sample bound checks.
    template <typename Sample, bool Stereo, bool Filter>
    void renderInterior (float* out, int n, const Sample* data, float env, float envStep) noexcept;
    // `base` is the pool frame at data[0]; `scale` multiplies each read.
    template <typename Sample, bool Stereo, bool Filter>
    void interiorLoop (float* out, int n, const Sample* data, std::int64_t base, float scale, float env, float envStep) noexcept;
    template <typename Sample>
    int renderPiece (float* out, int n, bool fast, bool stereo, const Sample* data, float env, float envStep) noexcept;
    int samplesToSegmentEnd() const noexcept;

    // sample position
    double rate = 44100.0;  // output rate at note start
    double pos = 0.0;
    double inc = 1.0;
    bool wrapped = false;   // passed the loop end at least once
    // volume envelope
    std::int64_t segmentSamples = 0;
    double attackStep = 0.0;
    double decayCoef = 1.0, decayLogCoef = 0.0, decayCoefPeriod = 1.0;        // per sample, its log, per control period
    double releaseCoef = 1.0, releaseLogCoef = 0.0, releaseCoefPeriod = 1.0;
    float delayTime = 0.0f, holdTime = 0.0f;
    // modulation envelope (control rate)
    EnvSegment modSegment = EnvSegment::none;
    float modLevel = 0.0f;
    double modTime = 0.0;
    float modAttack = 0.0f, modHold = 0.0f, modDecay = 0.0f, modSustain = 1.0f, modRelease = 0.0f;
    float modDelay = 0.0f;
    double modReleaseStart = 0.0;
    float modReleaseLevel = 0.0f;
    // LFOs
    double voiceTime = 0.0;
    double modLfoPhase = 0.0, vibLfoPhase = 0.0;
    float modLfoValue = 0.0f, vibLfoValue = 0.0f;
    float modPitchCents = 0.0f;
    // filter
    bool filterOn = false;
    float lastFc = -1.0f;
    // control-rate caches: recomputed only when their inputs change
    double lastSemis = 0.0, lastOutputRate = 0.0;
    float lastPan = 2.0f, panL = 1.0f, panR = 0.0f;
    double lastDb = 1.0e9;
    float dbGain = 1.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    // gains
    float velocityGain = 1.0f;
    float gainL = 0.0f, gainR = 0.0f, stepL = 0.0f, stepR = 0.0f;
    bool firstControl = true;
    int controlCountdown = 0;
};
} // namespace sf2
