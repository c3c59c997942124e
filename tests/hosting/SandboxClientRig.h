#pragma once

// What the sandbox client's tests share: options for the stand-in worker,
// planar audio buffers, one processed block, the worker's request log.

#include "hosting/PluginSandboxClient.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace sandboxtest
{
// A generous deadline: these tests check behaviour, not speed, on a loaded machine.
constexpr double relaxedTimeout = 5.0;

PluginSandboxClient::Options optionsFor (const juce::String& switches, int blockSize = 256, int channels = 2);

// Planar audio with a pointer table, filled with one constant per block.
struct Audio
{
    Audio (int channels, int samples) : data ((std::size_t) channels, std::vector<float> ((std::size_t) samples))
    {
        for (auto& channel : data)
            pointers.push_back (channel.data());
    }
    void fill (float value)
    {
        for (auto& channel : data)
            std::fill (channel.begin(), channel.end(), value);
    }
    int samples() const { return (int) data.front().size(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

bool process (PluginSandboxClient& client, Audio& in, Audio& out, const pluginhostipc::ParamEvent* params = nullptr,
              std::uint32_t paramCount = 0);

// How many requests for `method` the stand-in logged (its log= switch).
int countRequests (const juce::File& log, const juce::String& method);

// Keeps processing blocks (pumping the message thread between them) until one is answered.
bool processUntilAnswered (PluginSandboxClient& client, Audio& in, Audio& out, int timeoutMs = 30000);
} // namespace sandboxtest
