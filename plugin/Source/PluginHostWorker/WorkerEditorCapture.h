#pragma once

// Capture of the hosted plug-in's editor for the application's embedded view.
//
// open_embed starts the capture thread (runEmbeddedCapture) with the name of a
// frame region the application created, the editor window's X id and whether
// to keep the window parked off screen. About 30 times a second the thread
// reads the window with XGetImage and writes it into the region's next slot;
// every 8 ms it delivers the input that embed_input queued as synthetic X
// events to the editor's deepest, largest child window.
//
// EditorCapture holds the X11, XComposite, XDamage and EGL resources; besides
// XGetImage it can import the window's composited pixmap as an OpenGL ES
// texture and read that back (the self-test tries that path first).
//
// Threads: each capture thread and each self-test owns its EditorCapture and
// its own X connection, so none shares X state with the message thread, which
// owns the window through the GUI library's connection; only window ids
// cross. X protocol errors (a window destroyed under the capture) never end
// the process.

#include "PluginHostWorker/WorkerRequests.h"
#include "video/VideoFrameSharedMemory.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>

struct _XDisplay;

namespace zibroembed
{
// X ids (windows, pixmaps, damage objects) are unsigned long on the wire.
using XId = unsigned long;

struct EglProcs
{
    void* createImage = nullptr;        // eglCreateImageKHR
    void* destroyImage = nullptr;       // eglDestroyImageKHR
    void* imageTargetTexture = nullptr; // glEGLImageTargetTexture2DOES
    bool ok() const noexcept { return createImage != nullptr && destroyImage != nullptr && imageTargetTexture != nullptr; }
};

class EditorCapture
{
public:
    EditorCapture() = default;
    ~EditorCapture() { shutdown(); }
    EditorCapture (const EditorCapture&) = delete;
    EditorCapture& operator= (const EditorCapture&) = delete;

    // Opens the capture's own X connection (XComposite required, XDamage
    // noted when present) and then sets up EGL with an OpenGL ES 2 context.
    // False only when the X side fails; an EGL failure leaves gpuError set and
    // fails just the GPU import, since XGetImage does not need EGL.
    bool initialise (std::string& error);
    // Releases everything initialise and the imports obtained. Repeatable.
    void shutdown();
    void releaseImage();

    // From the window down, up to 16 levels: the largest viewable child
    // (the first of equal ones) at each level.
    XId deepestContentWindow (XId window);
    void hideFromWindowManager (XId window);
    void parkOffscreen (XId window);
    // Keeps the window's contents in an off-screen pixmap of its own for as
    // long as this connection lives, so XGetImage can read a window parked
    // off screen without a compositing window manager.
    void redirectForCapture (XId window);

    // The whole window read with XGetImage, as an ARGB image with alpha 255;
    // invalid on failure, with the reason in error.
    juce::Image captureViaXImage (XId window, std::string& error);
    // Binds the deepest content window's composited pixmap to the texture.
    bool importWindow (XId window, int& width, int& height, std::string& error);
    // importWindow, then reads the texture back through a framebuffer.
    juce::Image captureToImage (XId window, std::string& error);

    // Sends one forwarded event to the deepest content window as a synthetic
    // X event; error says why nothing was sent.
    void sendInput (XId window, const InputEvent& event, std::string& error);

    _XDisplay* display = nullptr;
    void* eglDisplay = nullptr;
    void* eglContext = nullptr;
    void* eglSurface = nullptr;
    EglProcs procs;
    XId redirectedWindow = 0;
    XId pixmap = 0;
    void* eglImage = nullptr;
    unsigned int texture = 0;
    int importedWidth = 0, importedHeight = 0;
    bool hasDamage = false;
    int damageEventBase = 0;
    XId damage = 0;
    bool initialised = false;
    bool gpuReady = false;
    std::string gpuError;

private:
    bool initialiseGpu (std::string& error);
};

// Writes capture number frameCount into slot frameCount % slotCount: rows of
// width x 4 bytes, B, G, R, A. Nothing is written when the region is not
// mapped, has no slots, or the frame is empty or larger than a slot.
bool writeFrameToRing (videoshm::Region& ring, const juce::Image& image, std::uint64_t frameCount);

// The capture thread's body (see above); runs until context.embedRunning is
// cleared, then closes the region (never unlinking it) and its X resources.
void runEmbeddedCapture (zibrohost::WorkerContext& context, std::string ringName, XId window, bool parkOffscreen);
} // namespace zibroembed
