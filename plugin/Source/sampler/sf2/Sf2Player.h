#pragma once

// Our SoundFont 2 player: one loaded bank with its voice pool and channels.
//
// A Player is built off the audio thread from a file or bytes (loadFile,
// loadMemory). It offers kChannelCount independent channels, each with its own
// preset, volume, pitch wheel, tuning, controllers and an optional envelope
// override, and a pool of voices that grows with setMaxVoices (never while
// rendering). Rendering adds into interleaved stereo (or mono) float buffers:
// all voices at once, or one voice alone, so a caller can place and fade each
// note on its own.
//
// Threads: the Player has no lock. Its owner serialises every call; render,
// renderVoice, the channel calls and the note calls are real-time safe (no
// allocation, no blocking). Loading and setMaxVoices allocate.

#include "sampler/sf2/Sf2Types.h"
#include "sampler/sf2/Sf2Voice.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sf2
{
// Read-only view of one voice for bookkeeping and diagnostics.
struct VoiceInfo
{
    bool playing = false;
    int channel = -1;
    int key = -1;
    std::uint32_t playIndex = 0;   // start order, increasing
    EnvSegment segment = EnvSegment::none;
    float level = 0.0f;            // volume envelope level
    float attack = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;  // as applied
    std::uint32_t loopStart = 0, loopEnd = 0;
    bool released = false;
};

class Player
{
public:
    // As many channels as voices: a note per channel never runs out of
    // channels before the pool runs out of voices.
    static constexpr int kChannelCount = 512;
    static constexpr int kDefaultVoices = 64;
    using ChannelMask = std::bitset<kChannelCount>;

    static std::unique_ptr<Player> loadFile (const std::string& path, std::string* error = nullptr);
    static std::unique_ptr<Player> loadMemory (const void* bytes, std::size_t size, std::string* error = nullptr);

    explicit Player (std::shared_ptr<const SoundFontData> data);

    const SoundFontData& data() const noexcept { return *bank; }

    // Output format. Rates below 1 become 44100.
    void setOutput (OutputMode mode, int sampleRate, float globalGainDb) noexcept;
    OutputMode outputMode() const noexcept { return ctx.mode; }
    int outputRate() const noexcept { return (int) ctx.outputRate; }
    // Grows the voice pool (message thread; allocates). Never shrinks.
    void setMaxVoices (int count);

    // Presets in file order.
    int presetCount() const noexcept { return (int) bank->presets.size(); }
    const Preset* preset (int index) const noexcept;
    std::string presetName (int index) const;
    // First preset with that bank and program number, or -1.
    int presetIndex (int bankNumber, int program) const noexcept;

    // Channels 0..kChannelCount-1; out-of-range channels give false / nothing.
    bool channelSetPresetIndex (int channel, int presetIndex) noexcept;
    bool channelSetBankPreset (int channel, int bankNumber, int program) noexcept;
    int channelPresetIndex (int channel) const noexcept;
    int channelBank (int channel) const noexcept;
    bool channelSetVolume (int channel, float linearGain) noexcept;
    bool channelSetPitchWheel (int channel, int value) noexcept;  // 0..16383, centre 8192
    bool channelSetTuning (int channel, float semitones) noexcept;
    float channelTuning (int channel) const noexcept;
    // Envelope override: each value >= 0 replaces the preset's at voice start
    // (seconds, seconds, level 0..1, seconds); negative keeps the preset's.
    bool channelSetAdsr (int channel, float attack, float decay, float sustain, float release) noexcept;
    // MIDI controller: bank select, 1, 6/38 with RPN 0-2, 7, 10, 11, 64, 100/101, 120, 121, 123.
    bool channelMidiControl (int channel, int controller, int value) noexcept;

    // Velocity 0..1; 0 releases the key instead. False when nothing could start.
    bool channelNoteOn (int channel, int key, float velocity) noexcept;
    void channelNoteOff (int channel, int key) noexcept;
    // Quick stop: every voice of the channel fades out over kQuickRelease.
    void channelSoundsOffAll (int channel) noexcept;
    // Releases every voice that is not yet releasing.
    void noteOffAll() noexcept;
    // Quick stop of every voice of every channel.
    void soundsOffAll() noexcept;
    // Every voice ends at once, with no fade.
    void silenceAll() noexcept;

    // Renders every voice; mix = add to out, otherwise out is overwritten.
    void render (float* out, int frames, bool mix) noexcept;
    // Adds one voice alone and advances it by `frames`.
    void renderVoice (int voiceIndex, float* out, int frames) noexcept;
    // For k = 0 .. count-1 in turn, adds voice voiceIndices[k] alone into out
    // from frame offsets[k] on for lengths[k] frames: every sample the same
    // as renderVoice on each in that order.
    void renderVoices (const int* voiceIndices, const int* offsets, const int* lengths, int count, float* out) noexcept;
    // Off, every voice renders on its own (the plain path the side-by-side
    // render is held to); the output is the same either way.
    bool renderSideBySide = true;
    // Longest render that runs voices side by side (their lane buffers).
    static constexpr int kSideBySideFrames = 4096;

    int voiceCount() const noexcept { return (int) voices.size(); }
    VoiceInfo voiceInfo (int voiceIndex) const noexcept;
    bool voicePlaying (int voiceIndex) const noexcept
    {
        return voiceIndex >= 0 && voiceIndex < voiceCount() && voices[(std::size_t) voiceIndex].playing;
    }
    int voiceChannel (int voiceIndex) const noexcept
    {
        return voicePlaying (voiceIndex) ? voices[(std::size_t) voiceIndex].channel : -1;
    }
    std::uint32_t voicePlayIndex (int voiceIndex) const noexcept
    {
        return voicePlaying (voiceIndex) ? voices[(std::size_t) voiceIndex].playIndex : 0u;
    }
    int activeVoiceCount() const noexcept;
    bool channelHasVoices (int channel) const noexcept;
    // Bit c set when channel c has a playing voice.
    ChannelMask channelsWithVoices() const noexcept;
    // Start-order number the next started voice will get.
    std::uint32_t nextPlayIndex() const noexcept { return playCounter; }

private:
    // A free voice, else the quietest released one, else the oldest; a taken
    // voice is cut.
    Voice* allocateVoice() noexcept;
    ChannelState* channelAt (int channel) noexcept;
    const ChannelState* channelAt (int channel) const noexcept;
    void retuneChannel (int channel) noexcept;
    // Adds group[k] into out + offsets[k] frames for lengths[k] frames, in order.
    void addVoices (Voice* const* group, const int* offsets, const int* lengths, int count, float* out) noexcept;

    std::shared_ptr<const SoundFontData> bank;
    RenderContext ctx;
    std::array<ChannelState, kChannelCount> channels {};
    std::vector<Voice> voices;
    std::uint32_t playCounter = 1;
    std::vector<float> laneScratch;  // Voice::kLanes buffers of kSideBySideFrames stereo frames
};
} // namespace sf2
