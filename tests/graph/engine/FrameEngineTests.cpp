/*
 * Feeds tiny hand-written frames through the frame engine, or straight into single frame nodes,
 * and compares the resulting bytes. A graph reaches the engine through FrameRig, which compiles it
 * and rebuilds the control side before the frame side; renderFrame then reads io.sources and
 * writes io.output. The matte and select nodes are called without an engine, on a context filled
 * by hand. The last test leaves rendering aside and checks which paths writePng accepts, using
 * real files and links under a temporary home.
 */
#include "EngineTestUtil.h"

#include "support/ScopedTempHome.h"
#include "userdata/ZibroPaths.h"

#include <juce_graphics/juce_graphics.h>

#include <filesystem>

using namespace enginetest;
using g::Carrier;

namespace
{
// The fill goes into all four channels, alpha included, so the default of 0 gives a fully
// transparent black frame.
g::FrameBuffer frame (int w, int h, std::uint8_t fill = 0)
{
    g::FrameBuffer f;
    f.width = w;
    f.height = h;
    f.pixels.assign ((size_t) (w * h * 4), fill);
    return f;
}

void setPixel (g::FrameBuffer& f, int x, int y, std::uint8_t r, std::uint8_t gr, std::uint8_t b, std::uint8_t a)
{
    // Rows are packed without padding, four bytes a pixel: in a frame 2 wide, pixel (1, 1) starts
    // at byte (1 * 2 + 1) * 4 = 12. Nothing checks the range, so x and y must lie inside the
    // frame.
    auto* p = &f.pixels[((size_t) y * (size_t) f.width + (size_t) x) * 4];
    p[0] = r, p[1] = gr, p[2] = b, p[3] = a;
}

const std::uint8_t* pixel (const g::FrameBuffer& f, int x, int y)
{
    return &f.pixels[((size_t) y * (size_t) f.width + (size_t) x) * 4];
}

struct FrameRig
{
    g::FrameEngine engine;
    // Both engines share one compiled graph, and the control engine has to hold it before its own
    // rebuild. May be called again with an edited document to swap the graph.
    void bind (const g::GraphDoc& doc)
    {
        engine.compiled = compileDoc (doc);
        engine.control.graph = engine.compiled;
        engine.control.rebuild();
        engine.rebuild();
    }
};
} // namespace

TEST (FrameEngine, SourceIntoLargerOutputRepeatsEdges)
{
    g::GraphDoc doc;
    const int src = addNode (doc, "video.source");
    const int out = addNode (doc, "video.out");
    connect (doc, src, 0, out, 0, Carrier::frame);
    FrameRig rig;
    rig.bind (doc);

    g::HelperFrameIO io;
    auto s = frame (2, 2);
    setPixel (s, 0, 0, 1, 0, 0, 255);
    setPixel (s, 1, 0, 2, 0, 0, 255);
    setPixel (s, 0, 1, 3, 0, 0, 255);
    setPixel (s, 1, 1, 4, 0, 0, 255);
    io.sources.push_back (s);
    // Filled with 77 so that a pixel the render leaves alone cannot pass for an expected one.
    io.output = frame (4, 4, 77);
    ASSERT_TRUE (rig.engine.renderFrame (io, {}));
    // The source is not scaled: output x and y are clamped to its last column and row. Output (3,
    // 0) reads source (1, 0), which is 2, and (0, 3) reads (0, 1), which is 3.
    const int expected[4][4] = { { 1, 2, 2, 2 }, { 3, 4, 4, 4 }, { 3, 4, 4, 4 }, { 3, 4, 4, 4 } };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ (pixel (io.output, x, y)[0], expected[y][x]) << x << "," << y;

    // An index beyond the sources: an empty frame, and the output is cleared.
    auto edited = doc;
    setParam (edited, src, "index", 3.0);
    rig.bind (edited);
    // The same io is used again, so the output still holds the first picture and zeros can only
    // come from this render.
    ASSERT_TRUE (rig.engine.renderFrame (io, {}));
    for (auto b : io.output.pixels)
        ASSERT_EQ (b, 0);
}

TEST (FrameEngine, MatteHalvesAlphaAndSelectClamps)
{
    g::ProcessContext ctx;
    auto image = frame (2, 2, 255);
    // One matte pixel has to cover all four image pixels. Alpha becomes 255 * 128 / 255 = 128
    // while colour stays 255, so the result is not premultiplied.
    auto matte = frame (1, 1, 128);
    const g::FrameBuffer* ins[] = { &image, &matte };
    g::FrameBuffer result;
    g::FrameBuffer* outs[] = { &result };
    ctx.frameIn = ins;
    ctx.numFrameIn = 2;
    ctx.frameOut = outs;
    ctx.numFrameOut = 1;
    g::VideoMatteNode matteNode;
    matteNode.processFrame (ctx);
    ASSERT_TRUE (result.isValid());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (result.pixels[(size_t) (i * 4 + 3)], 128);
        EXPECT_EQ (result.pixels[(size_t) (i * 4)], 255);
    }

    std::vector<g::FrameBuffer> four;
    for (int i = 0; i < 4; ++i)
        four.push_back (frame (1, 1, (std::uint8_t) (10 + i)));
    const g::FrameBuffer* fourIns[] = { &four[0], &four[1], &four[2], &four[3] };
    // The context only points at these arrays, and frameOut still points at result, which each
    // select call overwrites.
    ctx.frameIn = fourIns;
    ctx.numFrameIn = 4;
    g::VideoSelectNode select;
    // Frame i is filled with 10 + i, so the value read back names the input chosen: 5 clamps to
    // index 3 (13), -1 to index 0 (10), and 1.4 lands on index 1 (11).
    for (auto [angle, expected] : { std::pair { 5.0f, 13 }, std::pair { -1.0f, 10 }, std::pair { 1.4f, 11 } })
    {
        float in[] = { angle };
        ctx.controlIn = in;
        ctx.numControlIn = 1;
        select.processFrame (ctx);
        ASSERT_TRUE (result.isValid());
        EXPECT_EQ (result.pixels[0], expected) << angle;
    }
}

TEST (FrameEngine, PlanWithoutFrameNodesRendersNothing)
{
    g::GraphDoc doc;
    addNode (doc, "control.const");
    FrameRig rig;
    rig.bind (doc);
    g::HelperFrameIO io;
    io.output = frame (1, 1);
    // False means the plan had no frame work at all, unlike the source index out of range above,
    // which still renders and returns true.
    EXPECT_FALSE (rig.engine.renderFrame (io, {}));
}

TEST (FrameEngine, WritePngOnlyInsideOutputFolders)
{
    zibrotest::ScopedTempHome home;
    auto f = frame (3, 2, 200);
    setPixel (f, 2, 1, 10, 20, 30, 255);
    setPixel (f, 0, 0, 200, 200, 200, 40);
    const auto exports = ZibroPaths::getExportsDirectory();
    const auto target = exports.getChildFile ("frame.png");
    // An older file is already there, so loading a 3 x 2 image back proves that it was replaced.
    target.replaceWithText ("old");
    ASSERT_TRUE (g::HelperFrameIO::writePng (f, target));
    auto image = juce::ImageFileFormat::loadFrom (target);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 3);
    EXPECT_EQ (image.getHeight(), 2);
    const auto c = image.getPixelAt (2, 1);
    EXPECT_EQ (c.getRed(), 10);
    EXPECT_EQ (c.getBlue(), 30);
    // JUCE keeps images premultiplied, so only alpha survives exactly here.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 40);

    // Outside the allowed folders, through "..", or through a symlink: refused.
    const auto outside = juce::File (juce::String (home.root().string())).getChildFile ("outside.png");
    EXPECT_FALSE (g::HelperFrameIO::writePng (f, outside));
    EXPECT_FALSE (outside.exists());
    EXPECT_FALSE (g::HelperFrameIO::writePng (f, juce::File (exports.getFullPathName() + "/../../../../outside.png")));
    EXPECT_FALSE (outside.exists());

    // The link's target gets known text, so a write that followed the link would show up as
    // changed content.
    outside.replaceWithText ("precious");
    const auto link = exports.getChildFile ("link.png");
    std::filesystem::create_symlink (outside.getFullPathName().toStdString(), link.getFullPathName().toStdString());
    EXPECT_FALSE (g::HelperFrameIO::writePng (f, link));
    EXPECT_EQ (outside.loadFileAsString(), "precious");

    // Here the link is a parent folder and the last part of the path is an ordinary name, so
    // looking at the file alone would not reveal it.
    const auto linkedDir = exports.getChildFile ("escape");
    std::filesystem::create_directory_symlink (home.root(), linkedDir.getFullPathName().toStdString());
    EXPECT_FALSE (g::HelperFrameIO::writePng (f, linkedDir.getChildFile ("x.png")));
    EXPECT_FALSE (juce::File (juce::String (home.root().string())).getChildFile ("x.png").exists());

    // One byte short: refused, nothing written.
    auto shortFrame = f;
    // Leaves 23 of the 24 bytes that 3 x 2 pixels need, while width and height still claim the
    // full size.
    shortFrame.pixels.pop_back();
    const auto shortTarget = exports.getChildFile ("short.png");
    EXPECT_FALSE (g::HelperFrameIO::writePng (shortFrame, shortTarget));
    EXPECT_FALSE (shortTarget.exists());
}
