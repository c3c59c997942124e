#pragma once

// Sonvale::Track: one track of the project: name and colour, how it sounds
// (external MIDI instrument, a built-in instrument or a hosted VST3), its mix
// settings, the singing and voicebank settings, its clips, its automation
// clips and its effect chain in serialized form.
//
// Plain value record. The processor keeps the tracks in display order; notes
// refer to their track by id. The constructor derives the defaults from the
// id. Copies are deep (clips with their notes, automation clips, speakers,
// effects and state blocks); moves leave the source's lists empty.

#include "model/ArgbColour.h"
#include "model/AutomationClip.h"
#include "model/ByteBlock.h"
#include "model/Clip.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Sonvale
{
// Built-in instrument of a track.
enum class SynthType : int32_t
{
    SoundFont = 0,
    FM = 1,            // DX7-style FM synth
    DiffSinger = 2,    // singing voice
    Utau = 3,          // voicebank
    VirtualAnalog = 4,
    HostedVST3 = 5,
    NodeGraph = 6
};

// The singing kinds: DiffSinger and UTAU.
inline constexpr bool isVocalTrack (SynthType type) noexcept
{
    return type == SynthType::DiffSinger || type == SynthType::Utau;
}

inline constexpr int numTrackColors = 16;

// Track colours by id mod 16. Filled with these defaults here; the look and
// feel may copy its palette in once at start-up, before any track is made.
extern std::array<ArgbColour, numTrackColors> trackColors;

struct Track
{
    struct SpeakerWeight
    {
        juce::String name;
        float weight = 0.0f;
    };

    // One effect of the chain as captured from the live chain and restored
    // into it.
    struct SerializedEffect
    {
        static constexpr int32_t typeBuiltIn = 0;
        static constexpr int32_t typeVST3 = 1;

        int32_t type = typeBuiltIn;
        juce::String name;
        juce::String pluginId;
        juce::String manufacturer;
        bool bypassed = false;
        float dryWet = 1.0f;
        int32_t sidechainSourceTrackId = -1; // VST3: the track feeding its sidechain input, -1 none
        int32_t nParams = 0;      // built-in: parameter count
        std::vector<float> params; // built-in: values in parameter order
        ByteBlock state;           // VST3: plug-in state
    };

    // Linear gain of -6 dB, the volume of a new track.
    static constexpr float defaultVolume = 0.5011872f;

    explicit Track (int id);

    int32_t id = 0;
    juce::String name;
    juce::String soundfontName;
    int32_t soundfontPreset = 0;
    int32_t soundfontBank = -1;
    int32_t midiChannel = 1; // from 1; not wrapped into 1..16 here
    bool useExternalInstrument = true;
    ArgbColour color; // stored as #AARRGGBB
    float adsrAttack = -1.0f; // -1 = the instrument's default, likewise below
    float adsrDecay = -1.0f;
    float adsrSustain = -1.0f;
    float adsrRelease = -1.0f;
    float volume = defaultVolume;
    bool muted = false;
    bool soloed = false;
    float pan = 0.0f;
    float laneHeightScale = 1.0f;
    float reverbSize = 0.3f;
    float reverbMix = 0.0f;
    SynthType synthType = SynthType::SoundFont;
    int32_t dx7PatchIndex = 0;
    int32_t dx7UnisonVoices = 1;
    double dx7UnisonDetune = 0.0;
    double dx7StereoSpread = 0.0;
    int32_t dx7VoiceMode = 0;
    int32_t dx7GlideMode = 0;
    float dx7GlideTime = 0.1f;
    bool dx7FilterEnabled = false;
    int32_t dx7FilterType = 0;
    int32_t dx7FilterMode = 0;
    float dx7FilterCutoff = 1000.0f;
    float dx7FilterResonance = 0.0f;
    float dx7FilterDrive = 0.0f;
    juce::String diffSingerVoice;
    juce::String dsSpeaker;
    juce::String dsLanguage;
    juce::String utauVoicebankPath;
    juce::String utauVoicebankName;
    juce::String utauFlags;
    juce::String utauResamplerPath;
    juce::String vst3PluginId;
    juce::String vst3PluginName;
    ByteBlock vst3State;
    bool vst3LegacyTuning = false;
    int32_t vst3LegacyInstanceCount = 4;
    int32_t hostedVST3TuningMode = -1;       // -1 = default; readers clamp others to 0..7
    int32_t vst3SidechainSourceTrackId = -1; // -1 = none
    int32_t tuningOutputMode = -1;           // -1 = follow the global mode; readers clamp to 0..6
    std::vector<SpeakerWeight> speakers;
    float dsExprGender = 0.0f;
    float dsExprBreathiness = 0.5f;
    float dsExprTension = 0.5f;
    float dsExprEnergy = 0.5f;
    float dsExprExpressiveness = 1.0f;
    float dsExprVelocity = 1.0f;
    float dsExprToneShift = 0.0f;
    std::vector<Clip> clips;
    std::vector<AutomationClip> automationClips;
    std::vector<SerializedEffect> effectChain;
};
} // namespace Sonvale
