/*
 * Renders a note through both engines under matching conditions and reduces the differences to one
 * number. voiceDistance() calls renderOurs() and renderReference() for each fidelity note and
 * averages their spectral distances. Lead-in, timing and level have to agree, since a mismatch in
 * any of them would count as distance.
 */
#include "DxFidelity.h"

#include "synth/fm/Dx7VoiceManager.h"

#include <cmath>

namespace fmtest
{
std::vector<float> renderOurs (const std::uint8_t* voice, int key, int velocity, double holdSeconds, double totalSeconds)
{
    constexpr double rate = 48000.0;
    constexpr std::size_t block = 256;
    Dx7VoiceManager m;
    m.init (rate);
    m.setPatch (voice);
    // The reference's lead-in, so a free-running LFO meets the note where the reference's does.
    std::vector<float> leadIn (DssiHost::kLeadIn, 0.0f);
    m.processBlock (leadIn.data(), static_cast<int> (leadIn.size()), false);
    m.noteOn (key, velocity);
    std::vector<float> out (static_cast<std::size_t> (totalSeconds * rate), 0.0f);
    const auto hold = static_cast<std::size_t> (holdSeconds * rate);
    for (std::size_t pos = 0; pos < out.size();)
    {
        // Blocks are cut at the hold point so the release lands on its exact sample: with a hold
        // of 1000 the blocks end at 256, 512, 768 and 1000, and then noteOff() is sent. A hold at
        // or past the end sends none.
        std::size_t n = std::min (block, out.size() - pos);
        if (pos < hold)
            n = std::min (n, hold - pos);
        else if (pos == hold)
            m.noteOff (key);
        m.processBlock (out.data() + pos, static_cast<int> (n), false);
        pos += n;
    }
    return out;
}

std::vector<float> renderReference (HexterReference& hexter, int program, int key, int velocity, double holdSeconds,
                                    double totalSeconds)
{
    auto out = hexter.render (program, key, velocity, holdSeconds, totalSeconds);
    // 0.37 dB gives a factor of about 0.958.
    const auto gain = static_cast<float> (std::pow (10.0, -kHexterGainDb / 20.0));
    for (float& s : out)
        s *= gain;
    return out;
}

double voiceDistance (HexterReference& hexter, int program, const std::uint8_t* voice)
{
    double sum = 0.0;
    for (const NoteCase& c : kFidelityNotes)
    {
        const auto ours = renderOurs (voice, c.key, c.velocity, kFidelityHoldSeconds, kFidelityTotalSeconds);
        const auto theirs = renderReference (hexter, program, c.key, c.velocity, kFidelityHoldSeconds, kFidelityTotalSeconds);
        sum += logSpectralDistance (ours, theirs);
    }
    return sum / static_cast<double> (std::size (kFidelityNotes));
}
} // namespace fmtest
