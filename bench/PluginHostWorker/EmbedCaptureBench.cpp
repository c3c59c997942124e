// The embedded capture's cost per frame: writing a captured frame into a
// region slot, and (with a display) reading a window with XGetImage and
// converting it. At about 30 frames a second both must stay well under 33 ms.
#include "PluginHostWorker/WorkerEditorCapture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <unistd.h>

// Last: Xlib's macros would rewrite names in the headers above.
#include <X11/Xlib.h>

namespace
{
void writeFrameToRegion (benchmark::State& state)
{
    const int width = (int) state.range (0), height = (int) state.range (1);
    videoshm::Region ring;
    const auto name = "zibro-embed-bench-" + std::to_string (::getpid());
    if (! ring.create (name, 3, (std::uint32_t) (width * height * 4)))
    {
        state.SkipWithError ("cannot create the region");
        return;
    }
    juce::Image image (juce::Image::ARGB, width, height, true);
    std::uint64_t frame = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (zibroembed::writeFrameToRing (ring, image, ++frame));
    state.SetBytesProcessed ((std::int64_t) state.iterations() * width * height * 4);
}
BENCHMARK (writeFrameToRegion)->Args ({ 800, 600 })->Args ({ 1920, 1080 })->Unit (benchmark::kMillisecond);

void captureWindowWithXGetImage (benchmark::State& state)
{
    const int width = (int) state.range (0), height = (int) state.range (1);
    if (std::getenv ("DISPLAY") == nullptr)
    {
        state.SkipWithError ("no display");
        return;
    }
    zibroembed::EditorCapture capture;
    std::string error;
    if (! capture.initialise (error))
    {
        state.SkipWithError (error.c_str());
        return;
    }
    Display* display = capture.display;
    const Window window = ::XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned int) width,
                                                 (unsigned int) height, 0, 0, 0x336699);
    ::XMapWindow (display, window);
    ::XSync (display, False);
    for (auto _ : state)
    {
        auto image = capture.captureViaXImage (window, error);
        if (! image.isValid())
        {
            state.SkipWithError (error.c_str());
            break;
        }
        benchmark::DoNotOptimize (image);
    }
    state.SetBytesProcessed ((std::int64_t) state.iterations() * width * height * 4);
    ::XDestroyWindow (display, window);
}
BENCHMARK (captureWindowWithXGetImage)->Args ({ 800, 600 })->Args ({ 1280, 1024 })->Unit (benchmark::kMillisecond);
} // namespace
