#pragma once

// The video part of a compiled graph: RGBA pictures passed along frame edges
// from picture sources to a picture output, steered by control values.
//
// Threads: everything runs on the owner's thread (the message thread for the
// frame-graph render). Lifecycle: the owner sets `compiled` and the control
// engine's graph, rebuilds the control engine, calls rebuild, then renderFrame
// once per picture.

#include "graph/GridNode.h"
#include "graph/NodeRegistry.h"
#include "graph/engine/ControlEngine.h"

#include <map>

namespace Sonvale::grid
{
struct FrameBuffer
{
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels; // RGBA, rows from the top

    bool isValid() const noexcept
    {
        return width > 0 && height > 0 && pixels.size() == (size_t) width * (size_t) height * 4;
    }
    void makeEmpty() noexcept
    {
        width = height = 0;
        pixels.clear();
    }
};

class IFrameIO
{
public:
    virtual ~IFrameIO() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual int numSources() const = 0;
    virtual const FrameBuffer* sourceFrame (int index) const = 0;
    virtual FrameBuffer& outputFrame() = 0;
};

class HelperFrameIO final : public IFrameIO
{
public:
    std::vector<FrameBuffer> sources;
    FrameBuffer output;

    int width() const override { return output.width; }
    int height() const override { return output.height; }
    int numSources() const override { return (int) sources.size(); }
    const FrameBuffer* sourceFrame (int index) const override
    {
        return index >= 0 && index < (int) sources.size() ? &sources[(size_t) index] : nullptr;
    }
    FrameBuffer& outputFrame() override { return output; }

    // Stores a frame as PNG. The path may come from a command, so it is
    // written only inside `allowedRoots` (by default the application's export
    // and cache folders), after resolving symlinks in its folder, and a
    // symlink at the file itself is refused rather than followed.
    static bool writePng (const FrameBuffer& frame, const juce::File& file);
    static bool writePng (const FrameBuffer& frame, const juce::File& file, const juce::Array<juce::File>& allowedRoots);
    static juce::Array<juce::File> defaultOutputRoots();
};

class FrameEngine
{
public:
    struct CompiledNode
    {
        std::int32_t nodeId = -1;
        std::unique_ptr<GridNode> node;
        std::vector<std::int32_t> frameInputs;
        std::vector<std::int32_t> frameOutputs;
        std::vector<PortRef> controlInputs;
        std::vector<float> params;
    };

    std::shared_ptr<const CompiledGraph> compiled;
    ControlEngine control;

    void rebuild();
    bool renderFrame (IFrameIO& io, const EvalState& state);

    const std::vector<CompiledNode>& getPlan() const noexcept { return plan; }

private:
    std::vector<CompiledNode> plan;
    std::vector<FrameBuffer> buffers;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> outputBuffer;
    std::vector<const FrameBuffer*> inScratch;
    std::vector<FrameBuffer*> outScratch;
    std::vector<float> controlScratch;
};

#define ZIBRO_FRAME_NODE(Name)                                                                                         \
    class Name final : public GridNode                                                                                 \
    {                                                                                                                  \
    public:                                                                                                            \
        void processFrame (ProcessContext& ctx) override;                                                              \
    };
ZIBRO_FRAME_NODE (VideoSourceNode)
ZIBRO_FRAME_NODE (VideoMatteNode)
ZIBRO_FRAME_NODE (VideoSelectNode)
ZIBRO_FRAME_NODE (VideoOutNode)
#undef ZIBRO_FRAME_NODE

// Message thread: the four frame kinds, rows taken from the built-in table.
void installVideoNodeFactories (NodeRegistry& registry = NodeRegistry::instance());
} // namespace Sonvale::grid
