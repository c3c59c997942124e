// WAV and AIFF bytes as the sample loaders open them: the guarded reader over
// the bytes (chunk sizes checked, unread metadata hidden, the header checked
// and the frames capped by what the bytes hold), then decoded. A lying header
// must neither stall the reader nor size the buffer past the file.

#include "safeio/UntrustedAudio.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static juce::AudioFormatManager* formats = [] {
        auto* m = new juce::AudioFormatManager();
        m->registerFormat (new juce::WavAudioFormat(), true);
        m->registerFormat (new juce::AiffAudioFormat(), false);
        return m;
    }();

    auto opened = zibro::safeio::openUntrustedAudio (std::make_unique<juce::MemoryInputStream> (data, size, false), *formats);
    if (opened.reader == nullptr)
        return 0;
    auto& reader = opened.reader;
    const auto& plan = opened.plan;
    if (plan.frames * (std::int64_t) reader->numChannels > (std::int64_t) size + 8)
        std::abort(); // more samples than bytes: the cap failed
    const int channels = (int) std::min (2u, reader->numChannels);
    const int frames = (int) std::min<std::int64_t> (plan.frames, 1 << 20);
    juce::AudioBuffer<float> buffer (channels, std::max (frames, 1));
    if (! reader->read (&buffer, 0, frames, 0, true, channels > 1))
        return 0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            if (! std::isfinite (buffer.getSample (c, i)) && ! reader->usesFloatingPointData)
                std::abort();
    return 0;
}
