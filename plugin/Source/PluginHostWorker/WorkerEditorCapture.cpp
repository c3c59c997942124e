/*
 * Captures a plug-in editor's X11 window and feeds input back to it. EditorCapture owns one
 * display connection and, where EGL works, a context that can import the window's pixmap as a
 * texture; captureViaXImage needs only the connection. initialise comes first and shutdown last,
 * even after a failed initialise. runEmbeddedCapture ties the parts together: it forwards queued
 * input, grabs frames through XGetImage and passes them to writeFrameToRing. X errors are
 * swallowed for the whole process, so failures show up as return values.
 */
#include "PluginHostWorker/WorkerEditorCapture.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

// After every JUCE header: Xlib's macros (None, Bool, KeyPress ...) would
// otherwise rewrite JUCE's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace zibroembed
{
namespace
{
// Xlib's default handler ends the process; a window destroyed under the
// capture (close_editor while embedded) must only cost that one request.
int ignoreXError (Display*, XErrorEvent*)
{
    // Xlib ignores this value; returning at all is what keeps the process alive.
    return 0;
}

// Gives the shift that brings a colour mask down to bit 0: 0xff0000 gives 16. The zero case is
// separate because __builtin_ctzl is undefined for 0.
int trailingZeroBits (unsigned long mask) noexcept
{
    return mask == 0 ? 0 : __builtin_ctzl (mask);
}

void sleepMilliseconds (long ms)
{
    // Whole seconds and the rest in nanoseconds: 8 ms becomes 0 s and 8000000 ns.
    timespec remaining { ms / 1000, (ms % 1000) * 1000000L };
    while (::nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}
} // namespace

// Succeeds with just a display and XComposite. Damage tracking and the GPU path are optional and
// recorded in hasDamage and gpuReady.
bool EditorCapture::initialise (std::string& error)
{
    ::XSetErrorHandler (ignoreXError);
    display = ::XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        error = "XOpenDisplay failed";
        return false;
    }
    int eventBase = 0, errorBase = 0;
    if (! ::XCompositeQueryExtension (display, &eventBase, &errorBase))
    {
        error = "XComposite unavailable";
        return false;
    }
    hasDamage = ::XDamageQueryExtension (display, &damageEventBase, &errorBase) != 0;
    initialised = true;
    gpuError.clear();
    // A GPU failure does not fail initialise; importWindow later returns the stored reason, and
    // the caller can still use captureViaXImage.
    gpuReady = initialiseGpu (gpuError);
    return true;
}

// Stops at the first failure and leaves what it has created in the members for shutdown to
// release. The context becomes current on the calling thread, so importWindow and captureToImage
// must run on that same thread.
bool EditorCapture::initialiseGpu (std::string& error)
{
    eglDisplay = ::eglGetDisplay ((EGLNativeDisplayType) display);
    if (eglDisplay == EGL_NO_DISPLAY)
    {
        // Null in a member means there is nothing to release; shutdown and releaseImage test for
        // exactly that.
        eglDisplay = nullptr;
        error = "eglGetDisplay failed";
        return false;
    }
    EGLint major = 0, minor = 0;
    if (! ::eglInitialize (eglDisplay, &major, &minor))
    {
        error = "eglInitialize failed";
        return false;
    }
    // The bound API is per-thread state and decides which kind of context eglCreateContext makes,
    // so this has to come before it.
    if (! ::eglBindAPI (EGL_OPENGL_ES_API))
    {
        error = "eglBindAPI failed";
        return false;
    }
    // Pbuffer support is requested for the fallback surface below.
    const EGLint configAttributes[] = { EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                        EGL_NONE };
    EGLConfig config = nullptr;
    EGLint found = 0;
    if (! ::eglChooseConfig (eglDisplay, configAttributes, &config, 1, &found) || found < 1)
    {
        error = "eglChooseConfig failed";
        return false;
    }
    const EGLint contextAttributes[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
    eglContext = ::eglCreateContext (eglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
    if (eglContext == EGL_NO_CONTEXT)
    {
        eglContext = nullptr;
        error = "eglCreateContext failed";
        return false;
    }
    // Tries to do without a surface first. Drivers that cannot make a context current that way get
    // a 1x1 pbuffer, which is never drawn to, because pixels are read through a framebuffer
    // object.
    if (! ::eglMakeCurrent (eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, eglContext))
    {
        const EGLint surfaceAttributes[] = { EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE };
        eglSurface = ::eglCreatePbufferSurface (eglDisplay, config, surfaceAttributes);
        if (eglSurface == EGL_NO_SURFACE)
            eglSurface = nullptr;
        if (eglSurface == nullptr || ! ::eglMakeCurrent (eglDisplay, eglSurface, eglSurface, eglContext))
        {
            error = "eglMakeCurrent failed";
            return false;
        }
    }
    // Extension functions are looked up at run time and kept as plain pointers; each is cast to
    // its real type where it is called.
    procs.createImage = (void*) ::eglGetProcAddress ("eglCreateImageKHR");
    procs.destroyImage = (void*) ::eglGetProcAddress ("eglDestroyImageKHR");
    procs.imageTargetTexture = (void*) ::eglGetProcAddress ("glEGLImageTargetTexture2DOES");
    if (! procs.ok())
    {
        error = "EGLImage extensions missing";
        return false;
    }
    return true;
}

// Releases in reverse order of dependence: GL objects while the context is current, then the
// context, the EGL display, and last the X connection beneath them. Members are reset on the way,
// so a second call finds nothing to do.
void EditorCapture::shutdown()
{
    if (eglDisplay != nullptr)
    {
        // Deleting the texture needs a current context, so it is bound again with the same surface
        // choice as in initialiseGpu.
        if (eglContext != nullptr)
            ::eglMakeCurrent (eglDisplay, eglSurface != nullptr ? eglSurface : EGL_NO_SURFACE,
                              eglSurface != nullptr ? eglSurface : EGL_NO_SURFACE, eglContext);
        // Must run before eglTerminate, while the EGL display can still destroy the image.
        releaseImage();
        if (texture != 0 && eglContext != nullptr)
            ::glDeleteTextures (1, &texture);
        texture = 0;
        if (eglSurface != nullptr)
            ::eglDestroySurface (eglDisplay, eglSurface);
        eglSurface = nullptr;
        if (eglContext != nullptr)
            ::eglDestroyContext (eglDisplay, eglContext);
        eglContext = nullptr;
        ::eglMakeCurrent (eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        ::eglTerminate (eglDisplay);
        eglDisplay = nullptr;
    }
    // Covers the case without an EGL display; after the call above there is nothing left to free.
    releaseImage();
    if (display != nullptr)
    {
        if (damage != 0)
            ::XDamageDestroy (display, damage);
        damage = 0;
        ::XCloseDisplay (display);
        display = nullptr;
    }
    procs = {};
    redirectedWindow = 0;
    initialised = false;
    gpuReady = false;
}

// Drops the EGL image before the pixmap it wraps. The texture name is kept for the next import.
void EditorCapture::releaseImage()
{
    if (eglImage != nullptr && procs.destroyImage != nullptr && eglDisplay != nullptr)
        reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC> (procs.destroyImage) (eglDisplay, eglImage);
    eglImage = nullptr;
    if (pixmap != 0 && display != nullptr)
        ::XFreePixmap (display, pixmap);
    pixmap = 0;
    // With the sizes at zero, the next importWindow cannot mistake the old import for a current
    // one.
    importedWidth = 0;
    importedHeight = 0;
}

// Descends from the given window, at each level into the largest viewable child, because the
// visible content may sit in a nested window. A window without viewable children is its own
// answer.
XId EditorCapture::deepestContentWindow (XId window)
{
    if (display == nullptr)
        return window;
    XId current = window;
    // The limit of 16 levels bounds the number of server round trips.
    for (int depth = 0; depth < 16; ++depth)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (! ::XQueryTree (display, current, &root, &parent, &children, &count))
            break;
        XId best = 0;
        // Starting at -1 lets the first viewable child win whatever its size. On equal areas the
        // earlier child stays, which is the lower one in the stacking order XQueryTree returns.
        std::int64_t bestArea = -1;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (! ::XGetWindowAttributes (display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            const auto area = (std::int64_t) attributes.width * (std::int64_t) attributes.height;
            if (area > bestArea)
            {
                best = children[i];
                bestArea = area;
            }
        }
        // Xlib allocates the list, and it is null when there are no children.
        if (children != nullptr)
            ::XFree (children);
        if (best == 0)
            break;
        current = best;
    }
    return current;
}

// Uses two routes: the properties serve a window manager that reads them when the window is
// mapped, and the client messages ask a running one to change a window it already manages.
void EditorCapture::hideFromWindowManager (XId window)
{
    if (display == nullptr || window == 0)
        return;
    const Atom type = ::XInternAtom (display, "_NET_WM_WINDOW_TYPE", False);
    const Atom utility = ::XInternAtom (display, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    const Atom state = ::XInternAtom (display, "_NET_WM_STATE", False);
    const Atom states[] = { ::XInternAtom (display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                            ::XInternAtom (display, "_NET_WM_STATE_SKIP_PAGER", False) };
    ::XChangeProperty (display, window, type, XA_ATOM, 32, PropModeReplace, (const unsigned char*) &utility, 1);
    ::XChangeProperty (display, window, state, XA_ATOM, 32, PropModeReplace, (const unsigned char*) states, 2);
    const Window root = DefaultRootWindow (display);
    // Such requests go to the root window with the substructure masks, which is where a window
    // manager listens.
    for (const Atom added : states)
    {
        XEvent message {};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = state;
        message.xclient.format = 32;
        message.xclient.data.l[0] = 1; // add
        message.xclient.data.l[1] = (long) added;
        message.xclient.data.l[2] = 0;
        message.xclient.data.l[3] = 1; // from a normal application
        ::XSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    }
    ::XFlush (display);
}

// Moves the window away instead of unmapping it, because both capture paths reject a window that
// is not viewable.
void EditorCapture::parkOffscreen (XId window)
{
    if (display == nullptr || window == 0)
        return;
    ::XMoveWindow (display, window, -32000, -32000);
    ::XLowerWindow (display, window);
    ::XFlush (display);
}

// Redirection gives the window its own off-screen storage, so its pixels exist even where it is
// covered or outside the screen. In automatic mode the server still paints it into its parent.
void EditorCapture::redirectForCapture (XId window)
{
    if (display == nullptr || window == 0)
        return;
    ::XCompositeRedirectWindow (display, window, CompositeRedirectAutomatic);
    ::XFlush (display);
}

// Copies the pixels through the X connection. It reads the window it is given, not the deepest
// child, and works without the GPU path. On failure it returns an invalid image with the reason in
// error.
juce::Image EditorCapture::captureViaXImage (XId window, std::string& error)
{
    if (display == nullptr)
    {
        error = "no display";
        return {};
    }
    if (window == 0)
    {
        error = "null window";
        return {};
    }
    XWindowAttributes attributes {};
    if (! ::XGetWindowAttributes (display, window, &attributes) || attributes.map_state != IsViewable)
    {
        error = "window not viewable";
        return {};
    }
    XImage* picture = ::XGetImage (display, window, 0, 0, (unsigned int) attributes.width,
                                   (unsigned int) attributes.height, AllPlanes, ZPixmap);
    // The window can shrink or vanish after the attribute query; the server then refuses the
    // request and the result is null.
    if (picture == nullptr)
    {
        error = "XGetImage failed";
        return {};
    }
    // From here on the sizes come from the image actually received, so the loops match its data.
    const int width = picture->width, height = picture->height;
    juce::Image image (juce::Image::ARGB, width, height, false);
    {
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        const unsigned long redMask = attributes.visual->red_mask, greenMask = attributes.visual->green_mask,
                            blueMask = attributes.visual->blue_mask;
        const int redShift = trailingZeroBits (redMask), greenShift = trailingZeroBits (greenMask),
                  blueShift = trailingZeroBits (blueMask);
        // The common 32-bit little-endian TrueColor layout already is JUCE's.
        const bool direct = picture->bits_per_pixel == 32 && picture->byte_order == LSBFirst && redMask == 0xff0000
                            && greenMask == 0xff00 && blueMask == 0xff;
        for (int y = 0; y < height; ++y)
        {
            auto* row = reinterpret_cast<std::uint32_t*> (out.getLinePointer (y));
            if (direct)
            {
                const auto* source = reinterpret_cast<const std::uint8_t*> (picture->data) + (std::size_t) y * (std::size_t) picture->bytes_per_line;
                for (int x = 0; x < width; ++x)
                {
                    std::uint32_t value;
                    std::memcpy (&value, source + (std::size_t) x * 4, 4);
                    // The top byte is not meaningful in a 24-bit window, so alpha is forced to
                    // opaque: 0x00336699 becomes 0xff336699.
                    row[x] = value | 0xff000000u;
                }
                continue;
            }
            for (int x = 0; x < width; ++x)
            {
                // Rebuilds the pixel from the visual's masks. With red in the low byte, 0x00996633
                // splits into red 0x33, green 0x66 and blue 0x99 and is stored as 0xff336699.
                const unsigned long value = XGetPixel (picture, x, y);
                const auto red = (std::uint8_t) ((value & redMask) >> redShift);
                const auto green = (std::uint8_t) ((value & greenMask) >> greenShift);
                const auto blue = (std::uint8_t) ((value & blueMask) >> blueShift);
                row[x] = 0xff000000u | ((std::uint32_t) red << 16) | ((std::uint32_t) green << 8) | blue;
            }
        }
    }
    XDestroyImage (picture);
    // The damage object reports only the change from empty to non-empty, so it has to be emptied
    // before it can report again.
    if (damage != 0)
        ::XDamageSubtract (display, damage, 0, 0);
    return image;
}

// Makes the window's content available in texture without copying pixels. Pixmap, EGL image and
// texture binding are kept between calls and rebuilt only when the target window or its size
// changes.
bool EditorCapture::importWindow (XId window, int& width, int& height, std::string& error)
{
    if (! initialised)
    {
        error = "not initialised";
        return false;
    }
    if (window == 0)
    {
        error = "null window";
        return false;
    }
    if (! gpuReady)
    {
        error = gpuError;
        return false;
    }
    const XId target = deepestContentWindow (window);
    if (target != redirectedWindow)
    {
        // The old target's pixmap must not be taken for the new one's, even at
        // the same size.
        releaseImage();
        if (damage != 0)
            ::XDamageDestroy (display, damage);
        damage = 0;
        ::XCompositeRedirectWindow (display, target, CompositeRedirectAutomatic);
        if (hasDamage)
            damage = ::XDamageCreate (display, target, XDamageReportNonEmpty);
        redirectedWindow = target;
    }
    XWindowAttributes attributes {};
    if (! ::XGetWindowAttributes (display, target, &attributes) || attributes.map_state != IsViewable)
    {
        error = "window not viewable";
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    // The server gives a resized window a new pixmap, while the named one keeps the old content. A
    // change from 400x300 to 500x300 therefore needs a fresh import.
    if (pixmap == 0 || importedWidth != width || importedHeight != height)
    {
        releaseImage();
        // The ID is chosen on the client side; the XSync that follows makes the server create the
        // pixmap before EGL refers to it.
        pixmap = ::XCompositeNameWindowPixmap (display, target);
        ::XSync (display, False);
        if (pixmap == 0)
        {
            error = "NameWindowPixmap failed";
            return false;
        }
        const EGLint imageAttributes[] = { EGL_IMAGE_PRESERVED_KHR, EGL_TRUE, EGL_NONE };
        // An image made from a native pixmap belongs to no context, hence EGL_NO_CONTEXT.
        eglImage = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC> (procs.createImage) (
            eglDisplay, EGL_NO_CONTEXT, EGL_NATIVE_PIXMAP_KHR, (EGLClientBuffer) (std::uintptr_t) pixmap, imageAttributes);
        if (eglImage == EGL_NO_IMAGE_KHR)
        {
            eglImage = nullptr;
            error = "eglCreateImageKHR failed";
            return false;
        }
        if (texture == 0)
            ::glGenTextures (1, &texture);
        ::glBindTexture (GL_TEXTURE_2D, texture);
        ::glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        ::glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        ::glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        ::glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Makes the pixmap's memory the texture's storage, so later drawing in the window needs no
        // new upload.
        reinterpret_cast<PFNGLEGLIMAGETARGETTEXTURE2DOESPROC> (procs.imageTargetTexture) (GL_TEXTURE_2D, eglImage);
        if (const GLenum glError = ::glGetError(); glError != GL_NO_ERROR)
        {
            error = "imageTargetTexture2D GL error " + std::to_string (glError);
            return false;
        }
        // Recorded only after every step has succeeded; a failed import leaves zeros here and is
        // redone in full on the next call.
        importedWidth = width;
        importedHeight = height;
    }
    if (damage != 0)
        ::XDamageSubtract (display, damage, 0, 0);
    return true;
}

// Reads the imported texture back into memory through a temporary framebuffer object. Any failure
// gives an invalid image, which is the caller's cue to try captureViaXImage.
juce::Image EditorCapture::captureToImage (XId window, std::string& error)
{
    int width = 0, height = 0;
    if (! importWindow (window, width, height, error) || width <= 0 || height <= 0)
        return {};
    GLuint framebuffer = 0;
    ::glGenFramebuffers (1, &framebuffer);
    ::glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    ::glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    juce::Image image;
    const GLenum status = ::glCheckFramebufferStatus (GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        error = "FBO incomplete " + std::to_string (status);
    }
    else
    {
        std::vector<std::uint8_t> rgba ((std::size_t) width * (std::size_t) height * 4);
        ::glPixelStorei (GL_PACK_ALIGNMENT, 1);
        ::glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        image = juce::Image (juce::Image::ARGB, width, height, false);
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            // Rows are taken in reverse: with height 300, y = 0 reads source row 299 and y = 299
            // reads row 0.
            const auto* source = rgba.data() + (std::size_t) (height - 1 - y) * (std::size_t) width * 4;
            auto* row = out.getLinePointer (y);
            for (int x = 0; x < width; ++x, source += 4, row += 4)
            {
                // Swaps red and blue, since GL delivers R, G, B, A and the image stores B, G, R,
                // A: bytes 10 20 30 ff become 30 20 10 ff.
                row[0] = source[2];
                row[1] = source[1];
                row[2] = source[0];
                row[3] = source[3];
            }
        }
    }
    ::glBindFramebuffer (GL_FRAMEBUFFER, 0);
    ::glDeleteFramebuffers (1, &framebuffer);
    return image;
}

// Turns one InputEvent into X events for the deepest content window. The coordinates go out
// unchanged, so they must already be relative to that window's top left corner.
void EditorCapture::sendInput (XId window, const InputEvent& event, std::string& error)
{
    if (display == nullptr)
    {
        error = "no display";
        return;
    }
    if (window == 0)
    {
        error = "null window";
        return;
    }
    const XId target = deepestContentWindow (window);
    const Window root = DefaultRootWindow (display);

    // Flushes after each event, because nothing here waits for a reply and the request could
    // otherwise stay in Xlib's buffer.
    auto send = [&] (XEvent& x, long mask) {
        ::XSendEvent (display, target, True, mask, &x);
        ::XFlush (display);
    };
    auto button = [&] (int type, unsigned int number) {
        XEvent x {};
        x.xbutton.type = type;
        x.xbutton.display = display;
        x.xbutton.window = target;
        x.xbutton.root = root;
        x.xbutton.subwindow = 0;
        x.xbutton.time = CurrentTime;
        x.xbutton.x = x.xbutton.x_root = event.x;
        x.xbutton.y = x.xbutton.y_root = event.y;
        x.xbutton.state = (unsigned int) event.modifiers;
        x.xbutton.button = number;
        x.xbutton.same_screen = True;
        send (x, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
    };

    switch (event.type)
    {
        case InputEvent::move:
        {
            XEvent x {};
            x.xmotion.type = MotionNotify;
            x.xmotion.display = display;
            x.xmotion.window = target;
            x.xmotion.root = root;
            x.xmotion.subwindow = 0;
            x.xmotion.time = CurrentTime;
            x.xmotion.x = x.xmotion.x_root = event.x;
            x.xmotion.y = x.xmotion.y_root = event.y;
            x.xmotion.state = (unsigned int) event.modifiers;
            x.xmotion.is_hint = NotifyNormal;
            x.xmotion.same_screen = True;
            send (x, PointerMotionMask | Button1MotionMask);
            break;
        }
        case InputEvent::down:
            button (ButtonPress, (unsigned int) event.button);
            break;
        case InputEvent::up:
            button (ButtonRelease, (unsigned int) event.button);
            break;
        case InputEvent::wheel:
        {
            // X has no wheel event: a step is a press and release of button 4 for a positive
            // direction and 5 for a negative one. Zero goes out as button 6.
            const unsigned int number = event.wheelDir > 0 ? 4u : (event.wheelDir < 0 ? 5u : 6u);
            button (ButtonPress, number);
            button (ButtonRelease, number);
            break;
        }
        case InputEvent::keyDown:
        case InputEvent::keyUp:
        {
            // Key events carry keycodes, so the keysym is looked up in the current keyboard
            // mapping. Zero means no key produces it, and then nothing is sent.
            const KeyCode code = ::XKeysymToKeycode (display, (KeySym) event.keysym);
            if (code == 0)
            {
                error = "no keycode for keysym";
                return;
            }
            XEvent x {};
            x.xkey.type = event.type == InputEvent::keyDown ? KeyPress : KeyRelease;
            x.xkey.display = display;
            x.xkey.window = target;
            x.xkey.root = root;
            x.xkey.subwindow = 0;
            x.xkey.time = CurrentTime;
            x.xkey.x = x.xkey.x_root = event.x;
            x.xkey.y = x.xkey.y_root = event.y;
            x.xkey.state = (unsigned int) event.modifiers;
            x.xkey.keycode = code;
            x.xkey.same_screen = True;
            send (x, event.type == InputEvent::keyDown ? KeyPressMask : KeyReleaseMask);
            break;
        }
        default:
            break;
    }
}

// Returns false without touching the ring when there is no mapping, no slot or no image, or when
// the frame does not fit a slot. Frames are never cropped.
bool writeFrameToRing (videoshm::Region& ring, const juce::Image& image, std::uint64_t frameCount)
{
    if (! ring.isMapped() || ! image.isValid() || ring.slotCount() == 0)
        return false;
    const auto width = (std::uint32_t) image.getWidth(), height = (std::uint32_t) image.getHeight();
    // Computed in 64 bits so a large image cannot wrap round and pass the size check; 800x600
    // needs 1920000 bytes.
    const std::uint64_t bytes = (std::uint64_t) width * height * 4;
    if (bytes == 0 || bytes > ring.slotBytes())
        return false;
    // The rows are copied as four-byte pixels, so other formats are converted first.
    const juce::Image argb = image.getFormat() == juce::Image::ARGB ? image : image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData in (argb, juce::Image::BitmapData::readOnly);
    videoshm::SlotFrame frame;
    frame.width = width;
    frame.height = height;
    // The ring's rows are packed without padding, while the image's lines may be further apart,
    // hence the copy row by row.
    frame.strideBytes = width * 4;
    frame.frameNumber = frameCount;
    frame.pixelOrder = videoshm::pixelOrderBgra;
    // Frames go round the slots: with 3 slots, frame 7 lands in slot 1.
    const auto slot = (std::uint32_t) (frameCount % ring.slotCount());
    return ring.writeSlot (slot, frame, [&] (std::uint8_t* pixels) {
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy (pixels + (std::size_t) y * frame.strideBytes, in.getLinePointer ((int) y), frame.strideBytes);
    });
}

// Runs until embedRunning becomes false, with a capture object and display connection of its own.
// Failures before the loop end the call; inside it a failed event or frame is skipped.
void runEmbeddedCapture (zibrohost::WorkerContext& context, std::string ringName, XId window, bool parkOffscreen)
{
    EditorCapture capture;
    std::string error;
    if (! capture.initialise (error))
    {
        std::fprintf (stderr, "[embed] capture init failed: %s\n", error.c_str());
        capture.shutdown();
        return;
    }
    capture.hideFromWindowManager (window);
    capture.redirectForCapture (window);
    videoshm::Region ring;
    if (! ring.open (ringName))
    {
        std::fprintf (stderr, "[embed] ring open failed: %s\n", ringName.c_str());
        ring.close();
        capture.shutdown();
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::uint64_t frameCount = 0;
    // One second in the past, so the first turn captures at once.
    auto lastFrame = Clock::now() - std::chrono::seconds (1);
    std::vector<InputEvent> taken;
    while (context.embedRunning.load())
    {
        {
            const std::lock_guard<std::mutex> hold (context.embedInputLock);
            // taken is empty at this point, so the swap empties the queue in constant time.
            // Sending happens after the lock is released and does not hold up the thread that adds
            // input.
            taken.swap (context.embedInputQueue);
        }
        for (const auto& event : taken)
        {
            std::string ignored;
            capture.sendInput (window, event, ignored);
        }
        taken.clear();
        if (parkOffscreen)
            capture.parkOffscreen (window);
        const auto now = Clock::now();
        // Limits capture to about 30 frames a second. Turns are at least 8 ms apart, so one at 32
        // ms is still too early and one at 40 ms captures.
        if (now - lastFrame > std::chrono::nanoseconds (32999999))
        {
            std::string ignored;
            const auto image = capture.captureViaXImage (window, ignored);
            if (image.isValid())
                writeFrameToRing (ring, image, ++frameCount);
            // Set even after a failed grab, so the next attempt waits a full interval.
            lastFrame = now;
        }
        // Short compared with the frame interval, so input is forwarded several times per frame.
        sleepMilliseconds (8);
    }
    ring.close();
    capture.shutdown();
}
} // namespace zibroembed
