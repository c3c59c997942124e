/*
 * Tests window capture from start to finish on a thread of its own and reports on standard error.
 * After a pause it can first play a synthetic drag into the editor, with the parameters logged on
 * either side. It then captures once, through GL or else through XGetImage, and saves the result
 * as a new PNG file. Each way out of the test passes through EditorCapture::shutdown.
 */
#include "PluginHostWorker/WorkerCaptureSelfTest.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace zibroembed
{
namespace
{
void sleepSeconds (double seconds)
{
    // Splits the time into whole seconds and nanoseconds: 2.5 becomes 2 s and 500000000 ns.
    timespec remaining { (time_t) seconds, (long) ((seconds - (double) (time_t) seconds) * 1e9) };
    // nanosleep writes the unslept time back into remaining, so a signal does not shorten or
    // restart the sleep.
    while (::nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}

void logParameters (juce::AudioProcessor& plugin, const char* when)
{
    const auto& parameters = plugin.getParameters();
    const int count = std::min (8, parameters.size());
    for (int i = 0; i < count; ++i)
        if (auto* parameter = parameters[i])
            std::fprintf (stderr, "[embed-input] %s param[%d] \"%s\" = %.4f (%s)\n", when, i,
                          parameter->getName (32).toRawUTF8(), (double) parameter->getValue(),
                          parameter->getCurrentValueAsText().toRawUTF8());
}

// A left-button drag from (x0, y0) to (x1, y1) in twelve steps.
void synthClickDrag (EditorCapture& capture, XId window, int x0, int y0, int x1, int y1)
{
    constexpr int button1Mask = 256;
    std::string error;
    InputEvent press;
    press.type = InputEvent::down;
    press.x = x0;
    press.y = y0;
    capture.sendInput (window, press, error);
    // Without a press the moves and the release would not form a drag, so nothing more is sent.
    if (! error.empty())
        return;
    for (int i = 1; i <= 12; ++i)
    {
        InputEvent step;
        step.type = InputEvent::move;
        // Multiplying before dividing keeps the integer steps even and ends exactly on the target:
        // from 180 to 320, step 1 gives 191 and step 12 gives 320.
        step.x = x0 + ((x1 - x0) * i) / 12;
        step.y = y0 + ((y1 - y0) * i) / 12;
        step.modifiers = button1Mask;
        capture.sendInput (window, step, error);
    }
    InputEvent release;
    release.type = InputEvent::up;
    release.x = x1;
    release.y = y1;
    // X reports the button state as it was just before the event, so button 1 still counts as held
    // during its release.
    release.modifiers = button1Mask;
    capture.sendInput (window, release, error);
}
} // namespace

bool writePngExclusively (const juce::Image& image, const char* path, std::string& error)
{
    // Encoded in memory first, so an encoding failure leaves no file behind.
    juce::MemoryOutputStream encoded;
    if (! juce::PNGImageFormat().writeImageToStream (image, encoded))
    {
        error = "PNG encoding failed";
        return false;
    }
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        error = std::strerror (errno);
        return false;
    }
    const auto* data = static_cast<const char*> (encoded.getData());
    std::size_t left = encoded.getDataSize();
    // write may accept only part of the data; the loop continues from where it stopped and repeats
    // a call interrupted by a signal.
    while (left > 0)
    {
        const auto n = ::write (fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes also counts as failure, otherwise the loop could run forever without
        // progress.
        if (n <= 0)
        {
            error = n < 0 ? std::strerror (errno) : "short write";
            ::close (fd);
            ::unlink (path); // ours: created exclusively above
            return false;
        }
        data += n;
        left -= (std::size_t) n;
    }
    // Some file systems report a failed write only at close, so the file counts as written only
    // after this succeeds.
    if (::close (fd) != 0)
    {
        // Read before unlink, which may overwrite errno.
        error = std::strerror (errno);
        ::unlink (path);
        return false;
    }
    return true;
}

void startCaptureSelfTest (XId window, juce::AudioProcessor& plugin)
{
    // The thread is detached and holds a reference, so the plug-in must outlive the whole test;
    // there is no handle to join.
    std::thread ([window, &plugin] { runCaptureSelfTest (window, plugin); }).detach();
}

void runCaptureSelfTest (XId window, juce::AudioProcessor& plugin)
{
    sleepSeconds (2.5); // time for the editor to appear
    EditorCapture capture;
    std::string error;
    if (! capture.initialise (error))
    {
        std::fprintf (stderr, "[embed-capture] init failed: %s\n", error.c_str());
        // A failed initialise can leave the display connection open, and shutdown closes it.
        capture.shutdown();
        return;
    }
    if (std::getenv ("ZIBRO_EMBED_INPUT_TEST") != nullptr)
    {
        logParameters (plugin, "before");
        synthClickDrag (capture, window, 147, 180, 147, 320);
        // Gives the plug-in time to handle the events before its values are read again.
        sleepSeconds (0.6);
        logParameters (plugin, "after ");
    }
    const char* path = "GL";
    auto image = capture.captureToImage (window, error);
    if (! image.isValid())
    {
        std::fprintf (stderr, "[embed-capture] GL import failed (%s); trying XGetImage\n", error.c_str());
        // Drops the GL reason so that a later message gives only the XGetImage one.
        error.clear();
        image = capture.captureViaXImage (window, error);
        path = "XImage";
    }
    if (! image.isValid())
    {
        std::fprintf (stderr, "[embed-capture] capture failed: %s\n", error.c_str());
        capture.shutdown();
        return;
    }
    std::fprintf (stderr, "[embed-capture] path=%s\n", path);
    std::string writeError;
    if (writePngExclusively (image, selfTestImagePath, writeError))
        std::fprintf (stderr, "[embed-capture] wrote %dx%d to %s\n", image.getWidth(), image.getHeight(),
                      selfTestImagePath);
    else
        std::fprintf (stderr, "[embed-capture] could not write %s: %s\n", selfTestImagePath, writeError.c_str());
    capture.shutdown();
}
} // namespace zibroembed
