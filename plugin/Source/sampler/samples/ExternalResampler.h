#pragma once

// Runs an external UTAU resampler program (renders one voicebank sample at a
// pitch, length and set of flags into a WAV file) and reads its output back.
//
// The program path must come from the user's own settings, never from
// voicebank or project data: whatever path is given here is executed. It is
// started directly with an argument list (no shell), in its own process
// group, with standard output and error captured; a run that exceeds the
// time-out is killed with its group.
//
// Threads: resample blocks its caller up to the time-out; call it from
// rendering workers, never from the audio thread. No state between calls.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zibro::samples
{
class ExternalResampler
{
public:
    static constexpr int defaultTimeoutMs = 30000;

    struct ResampleRequest
    {
        std::string inputPath;
        std::string outputPath;
        std::string pitch;          // note name with octave ("C4")
        int32_t velocity = 100;     // consonant velocity
        std::string flags;
        double offsetMs = 0.0;
        double lengthMs = 0.0;      // required output length
        double consonantMs = 0.0;   // fixed, unstretched part
        double cutoffMs = 0.0;      // end blank
        double volume = 100.0;      // percent
        double modulation = 0.0;    // percent
        double tempo = 120.0;
        std::vector<int32_t> pitchBend; // cents
    };

    struct ResampleOutcome
    {
        bool success = false;
        std::string error;
        juce::AudioBuffer<float> audio;
        double sampleRate = 44100.0;
    };

    explicit ExternalResampler (std::string executablePath);

    const std::string& executable() const noexcept { return exePath; }

    // The 14 arguments of one request, the program path first.
    std::vector<std::string> buildCommandArgs (const ResampleRequest& request) const;

    // Runs the program and reads the WAV it wrote. Never throws: every failure
    // is an outcome with success false and one of the documented messages.
    ResampleOutcome resample (const ResampleRequest& request, int timeoutMs = defaultTimeoutMs) const;

    // Two base64 characters per value, each clamped to -2048..2047 (12-bit two's complement).
    static std::string encodePitchBend (const std::vector<int32_t>& cents);

    // "C4" for 60, "C#4" for 61, "C-1" for 0, "G9" for 127.
    static std::string midiNoteToPitchString (int note);

private:
    std::string exePath;
};
} // namespace zibro::samples
