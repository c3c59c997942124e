#pragma once

// The command server's side of an embedded plug-in editor's frame ring: the
// ring the server creates for the plug-in host to capture into, and the
// reader that copies the newest complete frame out of it.
//
// The ring is written by another process that runs third-party code, so the
// reader trusts nothing in it: slots are placed by the geometry the server
// created the ring with (never by the mapped header), a slot header whose
// pixels would not fit its slot is refused, and sequence words are read with
// acquire loads around the copy. Message thread (one Region user at a time).

#include "video/VideoFrameSharedMemory.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>

namespace zibro::commands::embed
{
inline constexpr const char* ringName = "zibro_embed_test";
inline constexpr std::uint32_t ringSlotCount = 3;
inline constexpr std::uint32_t ringSlotBytes = 12582912; // 2048 x 1536 pixels of 4 bytes
inline constexpr const char* defaultFramePath = "/tmp/zibro_embed_frame.png";

// The ring one server holds, and the name it was created under (empty while
// none is open).
struct EmbedRing
{
    videoshm::Region embedFrameRegion;
    juce::String embedFrameRegionName;

    // Unmaps and unlinks the ring.
    void close() noexcept
    {
        embedFrameRegion.close();
        embedFrameRegionName.clear();
    }
};

struct FrameRead
{
    enum class Outcome
    {
        noFrame, // no complete slot, or none written yet
        badDims, // the chosen slot's header does not describe a picture that fits its slot
        copied
    };
    Outcome outcome = Outcome::noFrame;
    int slot = -1;
    std::uint64_t frameNumber = 0;
    std::uint32_t width = 0, height = 0;
    juce::Image image; // ARGB, opaque; set when copied
    bool torn = false; // the slot's sequence changed while it was copied
};

// The newest complete frame of a ring created with slotCount slots of
// slotBytes each: slots whose sequence is odd are skipped, the largest frame
// number wins (the first on a tie). betweenReads runs after the copy and
// before the sequence is read again (tests use it to tear a read).
FrameRead readNewestFrame (const videoshm::Region& ring, std::uint32_t slotCount, std::uint32_t slotBytes,
                           const std::function<void()>& betweenReads = {});

// Writes the image as PNG to path, created or truncated, never through a
// symbolic link at path; false (nothing written) when it cannot be opened.
bool writePngNoFollow (const juce::Image& image, const juce::String& path);

// The reply of "graph_embed_debug_frame" on the ring: the newest frame saved
// as a PNG at params' path (the default path when absent) and described;
// betweenReads as readNewestFrame.
juce::String debugFrameReply (EmbedRing& ring, const juce::var& params, const std::function<void()>& betweenReads = {});
} // namespace zibro::commands::embed
