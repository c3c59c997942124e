/*
 * Renders the video part of a compiled graph one frame at a time and can store a frame as a PNG.
 * rebuild gives each frame output of a planned node its own buffer and records, per node, which
 * buffers and control ports feed it. renderFrame first evaluates the control engine, then runs the
 * nodes in graph order, each reading buffers that earlier nodes filled. Pixels enter and leave
 * through the IFrameIO passed in, which supplies source frames and the output frame. Writing a PNG
 * is separate from rendering and limited to folders inside the allowed roots.
 */
#include "graph/engine/FrameEngine.h"

#include "graph/BuiltinKinds.h"
#include "graph/engine/NodeInstall.h"
#include "userdata/ZibroPaths.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Sonvale::grid
{
namespace
{
// Null stands for an index out of range as well as for an unconnected input, so callers test the
// pointer before use.
const FrameBuffer* frameIn (const ProcessContext& c, int i)
{
    return c.frameIn != nullptr && i < c.numFrameIn ? c.frameIn[i] : nullptr;
}

FrameBuffer* frameOut (const ProcessContext& c, int i)
{
    return c.frameOut != nullptr && i < c.numFrameOut ? c.frameOut[i] : nullptr;
}

// The destination takes on the size of the source, so frame sizes travel through the graph with
// the data and rebuild does not need to know them.
void copyOrEmpty (const FrameBuffer* src, FrameBuffer& dst)
{
    if (src != nullptr && src->isValid())
    {
        dst.width = src->width;
        dst.height = src->height;
        dst.pixels = src->pixels;
    }
    else
    {
        dst.makeEmpty();
    }
}

int roundInt (float v) { return std::isfinite (v) ? (int) std::lround (std::clamp (v, -2.0e9f, 2.0e9f)) : 0; }

// Compares whole path components, not characters: for root /a/out, the folders /a/out and /a/out/x
// pass but /a/out2 does not. Both paths must be canonical already, since ".." is not resolved
// here.
bool isInside (const std::filesystem::path& child, const std::filesystem::path& root)
{
    auto c = child.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c)
    {
        if (r->empty())
            continue;
        if (c == child.end() || *c != *r)
            return false;
    }
    return true;
}
} // namespace

void VideoSourceNode::processFrame (ProcessContext& ctx)
{
    FrameBuffer* out = frameOut (ctx, 0);
    if (out == nullptr)
        return;
    const int index = ctx.params != nullptr && ctx.numParams > 0 ? roundInt (ctx.params[0]) : 0;
    // Without a frameIO the output is emptied, so no picture from an earlier frame stays in the
    // buffer.
    copyOrEmpty (ctx.frameIO != nullptr ? ctx.frameIO->sourceFrame (index) : nullptr, *out);
}

void VideoMatteNode::processFrame (ProcessContext& ctx)
{
    FrameBuffer* out = frameOut (ctx, 0);
    if (out == nullptr)
        return;
    // The picture is copied first and its alpha edited in place afterwards, so a missing or
    // invalid matte lets the input through unchanged.
    copyOrEmpty (frameIn (ctx, 0), *out);
    const FrameBuffer* matte = frameIn (ctx, 1);
    if (! out->isValid() || matte == nullptr || ! matte->isValid())
        return;
    const bool sameSize = matte->width == out->width && matte->height == out->height;
    for (int y = 0; y < out->height; ++y)
    {
        // Nearest-neighbour lookup for a matte of another size: with 1080 output rows and 540
        // matte rows, row 101 reads matte row 50. The product is formed in long long so that large
        // sizes do not overflow int.
        int my = sameSize ? y : (int) ((long long) y * matte->height / out->height);
        my = std::min (my, matte->height - 1);
        for (int x = 0; x < out->width; ++x)
        {
            int mx = sameSize ? x : (int) ((long long) x * matte->width / out->width);
            mx = std::min (mx, matte->width - 1);
            // The red channel of the matte scales the alpha and the colour bytes stay as they are.
            // Alpha 200 with red 128 gives 25600 / 255 = 100.
            const auto red = matte->pixels[((size_t) my * (size_t) matte->width + (size_t) mx) * 4];
            auto& alpha = out->pixels[((size_t) y * (size_t) out->width + (size_t) x) * 4 + 3];
            alpha = (std::uint8_t) ((int) alpha * (int) red / 255);
        }
    }
}

void VideoSelectNode::processFrame (ProcessContext& ctx)
{
    FrameBuffer* out = frameOut (ctx, 0);
    if (out == nullptr)
        return;
    int angle = ctx.controlIn != nullptr && ctx.numControlIn > 0 ? roundInt (ctx.controlIn[0]) : 0;
    // Out-of-range choices land on the nearest input: with two inputs, a control value of 1.6
    // rounds to 2 and is clamped to 1. An input that is chosen but unconnected gives an empty
    // frame, with no fallback to another one.
    angle = ctx.numFrameIn > 0 ? std::clamp (angle, 0, ctx.numFrameIn - 1) : 0;
    copyOrEmpty (frameIn (ctx, angle), *out);
}

void VideoOutNode::processFrame (ProcessContext& ctx)
{
    if (ctx.frameIO == nullptr)
        return;
    // The size of this frame is set by the IFrameIO and kept; the input is fitted to it.
    FrameBuffer& target = ctx.frameIO->outputFrame();
    if (! target.isValid())
        return;
    const FrameBuffer* in = frameIn (ctx, 0);
    if (in == nullptr || ! in->isValid())
    {
        // Zeroes all four bytes of a pixel, so a missing input gives transparent black and not the
        // previous picture.
        std::fill (target.pixels.begin(), target.pixels.end(), (std::uint8_t) 0);
        return;
    }
    for (int y = 0; y < target.height; ++y)
    {
        // The picture is not scaled. A larger input is cropped from the top left, and a smaller
        // one repeats its last row and column: with 100 input columns and 120 in the target,
        // columns 100 to 119 show column 99.
        const int sy = std::min (y, in->height - 1);
        for (int x = 0; x < target.width; ++x)
        {
            const int sx = std::min (x, in->width - 1);
            std::memcpy (&target.pixels[((size_t) y * (size_t) target.width + (size_t) x) * 4],
                         &in->pixels[((size_t) sy * (size_t) in->width + (size_t) sx) * 4], 4);
        }
    }
}

// Prepares just the frame side. The control engine must hold a rebuild of the same graph, because
// renderFrame looks up control inputs in it by node id and port.
void FrameEngine::rebuild()
{
    plan.clear();
    buffers.clear();
    outputBuffer.clear();
    if (compiled == nullptr || compiled->doc == nullptr)
        return;

    const GraphDoc& doc = *compiled->doc;
    auto& registry = NodeRegistry::instance();
    std::int32_t nextBuffer = 0;
    size_t maxIn = 0, maxOut = 0, maxControl = 0;

    for (auto id : compiled->order)
    {
        const Node* n = detail::findNode (doc, id.value);
        if (n == nullptr
            || std::none_of (n->ports.begin(), n->ports.end(), [] (const Port& p) { return p.carrier == Carrier::frame; }))
            continue;

        CompiledNode cn;
        cn.nodeId = n->id.value;
        const NodeKindSpec* spec = registry.find (n->kind);
        cn.params = detail::resolveParams (spec, *n);

        // Frame inputs, frame outputs and control inputs are counted separately. For ports frame
        // in, control in, frame in, the node sees frameIn 0 and 1 and controlIn 0.
        for (size_t i = 0; i < n->ports.size(); ++i)
        {
            const auto& p = n->ports[i];
            const auto port = (std::int32_t) i;
            if (p.dir == PortDirection::in && p.carrier == Carrier::frame)
            {
                std::int32_t buffer = -1;
                // A frame input takes one source: the first matching edge whose producer already
                // has a buffer. Producers therefore have to come earlier in the order; without a
                // match the index stays -1 and the node gets null.
                for (const auto& e : doc.edges)
                {
                    if (e.isFeedback || e.carrier != Carrier::frame || e.to.node != cn.nodeId || e.to.port != port)
                        continue;
                    if (auto it = outputBuffer.find ({ e.from.node, e.from.port }); it != outputBuffer.end())
                    {
                        buffer = it->second;
                        break;
                    }
                }
                cn.frameInputs.push_back (buffer);
            }
            else if (p.dir == PortDirection::out && p.carrier == Carrier::frame)
            {
                // Buffers are not reused between outputs, so a frame stays intact until the last
                // consumer has run and a node's output is a different buffer from its inputs.
                outputBuffer[{ cn.nodeId, port }] = nextBuffer;
                cn.frameOutputs.push_back (nextBuffer++);
            }
            else if (p.dir == PortDirection::in && p.carrier == Carrier::control)
            {
                // Here too the first edge wins, whereas ControlEngine sums all edges into a port.
                // renderFrame reads a source with a negative node id as 0.
                PortRef src;
                for (const auto& e : doc.edges)
                    if (! e.isFeedback && e.carrier == Carrier::control && e.to.node == cn.nodeId && e.to.port == port)
                    {
                        src = e.from;
                        break;
                    }
                cn.controlInputs.push_back (src);
            }
        }

        if (spec != nullptr && spec->factory)
            cn.node = spec->factory();
        maxIn = std::max (maxIn, cn.frameInputs.size());
        maxOut = std::max (maxOut, cn.frameOutputs.size());
        maxControl = std::max (maxControl, cn.controlInputs.size());
        plan.push_back (std::move (cn));
    }

    // The plan stores indices, so the buffers can be sized once the total is known. renderFrame
    // takes their addresses, which hold as long as this vector is not resized.
    buffers.resize ((size_t) nextBuffer);
    inScratch.reserve (maxIn);
    outScratch.reserve (maxOut);
    controlScratch.reserve (maxControl);
}

bool FrameEngine::renderFrame (IFrameIO& io, const EvalState& state)
{
    // On false no node has run and the output frame is untouched.
    if (compiled == nullptr || ! compiled->runnable || plan.empty())
        return false;

    // Must come before the loop: valueOf below reads the slots that this call fills.
    control.evaluate (state);

    ProcessContext ctx;
    ctx.sampleRate = 44100.0;
    ctx.numChannels = 2;
    ctx.bpm = state.bpm;
    ctx.beat = state.beat;
    ctx.evalState = &state;
    ctx.frameIO = &io;
    ctx.nodeId = -1;

    for (auto& cn : plan)
    {
        // A kind without a factory is passed over; nodes after it still receive its buffers, which
        // nothing fills.
        if (cn.node == nullptr)
            continue;
        inScratch.clear();
        for (auto b : cn.frameInputs)
            inScratch.push_back (b >= 0 ? &buffers[(size_t) b] : nullptr);
        outScratch.clear();
        for (auto b : cn.frameOutputs)
            outScratch.push_back (&buffers[(size_t) b]);
        controlScratch.clear();
        for (auto src : cn.controlInputs)
            controlScratch.push_back (src.node >= 0 ? control.valueOf (src) : 0.0f);

        // The pointers are taken after the scratch vectors are filled and hold for this one
        // processFrame call, as the next node refills the same vectors.
        ctx.frameIn = inScratch.empty() ? nullptr : inScratch.data();
        ctx.numFrameIn = (std::int32_t) inScratch.size();
        ctx.frameOut = outScratch.empty() ? nullptr : outScratch.data();
        ctx.numFrameOut = (std::int32_t) outScratch.size();
        ctx.controlIn = controlScratch.empty() ? nullptr : controlScratch.data();
        ctx.numControlIn = (std::int32_t) controlScratch.size();
        ctx.params = cn.params.empty() ? nullptr : cn.params.data();
        ctx.numParams = (std::int32_t) cn.params.size();
        ctx.nodeId = cn.nodeId;
        cn.node->processFrame (ctx);
    }
    return true;
}

juce::Array<juce::File> HelperFrameIO::defaultOutputRoots()
{
    return { ZibroPaths::getExportsDirectory(), ZibroPaths::getCacheDirectory() };
}

bool HelperFrameIO::writePng (const FrameBuffer& frame, const juce::File& file)
{
    return writePng (frame, file, defaultOutputRoots());
}

// Checks the folder, clears an old file out of the way, encodes in memory and then writes a new
// file. Every failure returns false.
bool HelperFrameIO::writePng (const FrameBuffer& frame, const juce::File& file, const juce::Array<juce::File>& allowedRoots)
{
    namespace fs = std::filesystem;
    if (! frame.isValid() || file.getFullPathName().isEmpty() || file.getFileName().isEmpty())
        return false;

    // The folder is resolved through its symlinks and must lie in an allowed root.
    std::error_code ec;
    // canonical fails for a folder that does not exist, so a missing folder is refused and not
    // created.
    const fs::path folder = fs::canonical (fs::path (file.getParentDirectory().getFullPathName().toStdString()), ec);
    if (ec)
        return false;
    bool allowed = false;
    for (const auto& root : allowedRoots)
    {
        const fs::path r = fs::canonical (fs::path (root.getFullPathName().toStdString()), ec);
        // A root that cannot be resolved is passed over, and the remaining roots still count.
        if (! ec && isInside (folder, r))
            allowed = true;
    }
    const std::string name = file.getFileName().toStdString();
    if (! allowed || name == "." || name == "..")
        return false;
    // Built from the resolved folder and not from the path passed in, so the file goes to the
    // folder that was checked.
    const fs::path target = folder / name;

    struct stat st {};
    // lstat looks at the entry itself, where stat would report the target of a symlink. An
    // existing regular file has to be removed because the open below uses O_EXCL, which fails if
    // the name exists.
    if (::lstat (target.c_str(), &st) == 0)
    {
        if (! S_ISREG (st.st_mode))
            return false; // never follow or replace a symlink, folder or device
        if (::unlink (target.c_str()) != 0)
            return false;
    }

    juce::Image image (juce::Image::ARGB, frame.width, frame.height, false);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
        {
            const auto* p = &frame.pixels[((size_t) y * (size_t) frame.width + (size_t) x) * 4];
            // Frame pixels are stored as red, green, blue, alpha, the argument order of this
            // Colour constructor.
            image.setPixelAt (x, y, juce::Colour (p[0], p[1], p[2], p[3]));
        }

    // Encoding finishes before the file is opened, so an encoder failure leaves no empty file
    // behind.
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, png))
        return false;

    // O_EXCL with O_NOFOLLOW: a symlink planted after the check is not followed.
    const int fd = ::open (target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* data = static_cast<const char*> (png.getData());
    size_t left = png.getDataSize();
    bool ok = true;
    // write may accept fewer bytes than asked: with 10000 left and 4096 written, the next round
    // starts 4096 bytes further on with 5904 left.
    while (left > 0)
    {
        const auto written = ::write (fd, data, left);
        if (written <= 0)
        {
            ok = false;
            break;
        }
        data += written;
        left -= (size_t) written;
    }
    // Some file systems report a failed write as late as close, so its result counts too.
    if (::close (fd) != 0)
        ok = false;
    // Removes a partly written file, so that a false result does not leave a truncated PNG under
    // the target name.
    if (! ok)
        ::unlink (target.c_str());
    return ok;
}

namespace
{
template <typename T>
void installRow (NodeRegistry& registry, const char* kind)
{
    (void) install::registerBuiltinRow<T> (registry, kind);
}
} // namespace

void installVideoNodeFactories (NodeRegistry& registry)
{
    // The strings are the kinds that rebuild looks up through registry.find, so they must match
    // the kind stored in graph nodes.
    installRow<VideoSourceNode> (registry, "video.source");
    installRow<VideoMatteNode> (registry, "video.matte");
    installRow<VideoSelectNode> (registry, "video.select");
    installRow<VideoOutNode> (registry, "video.out");
}
} // namespace Sonvale::grid
