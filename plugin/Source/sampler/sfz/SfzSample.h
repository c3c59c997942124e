#pragma once

// Decoded sample files of one SFZ instrument, held whole in memory. Loading
// runs on the loading thread; the audio thread only reads finished samples.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sfz
{
struct SampleData
{
    // Each channel holds `frames` samples after `pad` leading zeros and is
    // followed by `pad` trailing zeros, so the interpolator may read around
    // any position without bounds checks.
    static constexpr int pad = 4;
    int channels = 0;
    int64_t frames = 0;
    double sampleRate = 44100.0;
    std::vector<float> left, right; // right is empty for mono files
    bool hasLoop = false;
    int64_t loopStart = 0, loopEnd = 0; // inclusive, from a WAV "smpl" chunk

    const float* leftData() const noexcept { return left.data() + pad; }
    const float* rightData() const noexcept { return right.empty() ? leftData() : right.data() + pad; }
    size_t bytes() const noexcept { return (left.size() + right.size()) * sizeof (float); }
};

// Shares decoded files between the regions of one instrument and keeps the
// total under a memory limit.
class SampleCache
{
public:
    static constexpr size_t defaultMemoryLimit = size_t (2) << 30; // 2 GiB

    explicit SampleCache (size_t memoryLimitBytes = defaultMemoryLimit) : limit (memoryLimitBytes) {}

    // Decodes WAV, AIFF, FLAC or Ogg Vorbis through the system codecs. Null and
    // a reason when the file cannot be read or would pass the memory limit.
    std::shared_ptr<const SampleData> load (const std::filesystem::path& file, std::string& error);

    size_t bytesUsed() const noexcept { return used; }
    // Files that loaded but are damaged (cut short), one line each.
    const std::vector<std::string>& warnings() const noexcept { return notes; }

private:
    std::vector<std::string> notes;
    size_t limit;
    size_t used = 0;
    std::map<std::string, std::shared_ptr<const SampleData>> files;
};
} // namespace sfz
