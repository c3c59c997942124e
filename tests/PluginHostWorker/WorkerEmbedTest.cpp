// The embedded editor capture on a real X server: the capture's X operations
// against windows this test draws itself, the frame ring as the worker program
// fills it with the gain fixture's editor, forwarded input reaching that
// editor, and the self-test. Needs a display with XComposite (run the suite
// under xvfb-run -s "+extension Composite +extension DAMAGE"); skips without.
#include "PluginHostWorker/WorkerCaptureSelfTest.h"
#include "PluginHostWorker/WorkerEditorCapture.h"
#include "WorkerTestSupport.h"
#include "fixtures/vst3/gain/PatternLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <string_view>
#include <vector>

// Last: Xlib's macros would rewrite names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

using workertest::FakeApplication;
using workertest::WorkerProcess;
using zibroembed::EditorCapture;
using zibroembed::InputEvent;

namespace
{
// EGL unloads the GL driver it loaded when the process ends, and the leak
// checker cannot then name the one-time allocation the driver keeps; the
// driver stays mapped here so the suppression list can name it.
bool initialiseCapture (zibroembed::EditorCapture& capture, std::string& error)
{
    // This has to run before the scan below, because only then are the GL driver's libraries in
    // the process to be found. Its result is returned unchanged; a driver that is not found or not
    // pinned does not turn a good start into a failure.
    const bool ok = capture.initialise (error);
    std::vector<std::string> drivers;
    // The callback only copies names and the pinning waits until the walk is over, since
    // dl_iterate_phdr runs it while the loader's list of objects is held. The lambda captures
    // nothing because it must convert to a C function pointer, so the vector travels through the
    // void pointer.
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* found) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.find ("_dri.so") != std::string_view::npos)
            static_cast<std::vector<std::string>*> (found)->emplace_back (name);
        // Zero keeps the walk going, so every matching library is gathered, not just the first.
        return 0;
    }, &drivers);
    // RTLD_NOLOAD makes dlopen find only what is already mapped, and RTLD_NODELETE marks it to
    // stay mapped whatever is closed later. The returned handle is not needed, because the mark
    // belongs to the library.
    for (const auto& driver : drivers)
        dlopen (driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return ok;
}

const std::string gainPath = ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH;

// The test's own connection to the display the suite runs under.
struct TestDisplay
{
    // Leaves either an open display and an empty reason, or a reason for the test to skip with.
    // The environment is looked at first, so that a run without a display gets its own message
    // instead of a failed connection.
    TestDisplay()
    {
        if (std::getenv ("DISPLAY") == nullptr)
        {
            why = "no DISPLAY";
            return;
        }
        display = ::XOpenDisplay (nullptr);
        int event = 0, error = 0;
        if (display == nullptr)
            why = "the display does not open";
        else if (! ::XCompositeQueryExtension (display, &event, &error))
            why = "the display has no XComposite";
    }
    ~TestDisplay()
    {
        // The display can be open even when the object is not usable, as when only XComposite is
        // absent, so closing depends on the pointer and not on usable().
        if (display != nullptr)
            ::XCloseDisplay (display);
    }
    bool usable() const { return why.empty(); }

    // A mapped window with a plain background, drawn on by the caller.
    Window window (Window parent, int x, int y, int width, int height, bool map = true)
    {
        // A parent of 0 stands for the root window. The border is 0 wide, so a child's size and
        // position are exactly the numbers given.
        const Window w = ::XCreateSimpleWindow (display, parent != 0 ? parent : DefaultRootWindow (display), x, y,
                                                (unsigned int) width, (unsigned int) height, 0, 0, 0);
        if (map)
            ::XMapWindow (display, w);
        ::XSync (display, False);
        // The sync before this has made the server carry out the creation and the mapping. The
        // capture has a connection of its own, and the server keeps no order between two
        // connections, so an id handed over earlier might not exist yet for the other side.
        return w;
    }

    // Owned by this object and closed in its destructor; a copy would close it a second time.
    Display* display = nullptr;
    // Empty means usable. It is set in the constructor alone.
    std::string why;
};

// Expands to a declaration and an if, so it must stand directly in the body of a test: GTEST_SKIP
// returns from the function it is written in, and the display has to live until the test ends.
#define REQUIRE_DISPLAY(x)                                                                                           \
    TestDisplay x;                                                                                                   \
    if (! x.usable())                                                                                                \
    GTEST_SKIP() << x.why

std::uint32_t testPixel (int x, int y)
{
    // Red is 5x, green 3y and blue x + y, so swapped channels, shifted rows and wrong strides all
    // show up. From x = 52 on, 5x passes 255 and spills into the top byte: (63, 10) gives
    // 0x013b1e49. The comparisons OR in 0xff000000, which swallows the spill and gives 0xff3b1e49.
    // Green has no such cover, so windows must stay at most 85 pixels high.
    return ((std::uint32_t) (x * 5) << 16) | ((std::uint32_t) (y * 3) << 8) | (std::uint32_t) ((x + y) & 0xff);
}

// Fills the window with testPixel through XPutImage.
void drawTestPattern (Display* display, Window window, int width, int height)
{
    const int screen = DefaultScreen (display);
    // Created without data first: given 0 for the row length, Xlib works out bytes_per_line from
    // the depth and the 32-bit padding, and the buffer is then sized from that.
    XImage* image = ::XCreateImage (display, DefaultVisual (display, screen), (unsigned int) DefaultDepth (display, screen),
                                    ZPixmap, 0, nullptr, (unsigned int) width, (unsigned int) height, 32, 0);
    // This must come from malloc, because XDestroyImage releases the buffer with free.
    image->data = static_cast<char*> (std::malloc ((std::size_t) image->bytes_per_line * (std::size_t) height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            XPutPixel (image, x, y, testPixel (x, y));
    ::XPutImage (display, window, DefaultGC (display, screen), image, 0, 0, 0, 0, (unsigned int) width,
                 (unsigned int) height);
    ::XSync (display, False);
    // Releases the pixel buffer along with the image, so there is no separate free.
    XDestroyImage (image);
}

// The first pixel where the image differs from the expectation, or "".
std::string firstDifference (const juce::Image& image, int width, int height,
                             const std::function<std::uint32_t (int, int)>& expected)
{
    // The size is compared first because the loop below addresses pixels by the expected size and
    // would read outside a smaller image.
    if (image.getWidth() != width || image.getHeight() != height)
        return "size " + std::to_string (image.getWidth()) + "x" + std::to_string (image.getHeight());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            std::uint32_t got;
            // Copies four bytes per pixel, so the image must be in a 32-bit format. On a
            // little-endian machine the bytes B, G, R, A read as 0xAARRGGBB, the form the
            // expectation functions return.
            std::memcpy (&got, data.getPixelPointer (x, y), 4);
            if (got != expected (x, y))
                return "pixel (" + std::to_string (x) + ", " + std::to_string (y) + ") is "
                       + juce::String::toHexString ((juce::int64) got).toStdString();
        }
    return {};
}
} // namespace

TEST (EditorCaptureTest, XGetImageGivesTheWindowsPixelsWithOpaqueAlpha)
{
    REQUIRE_DISPLAY (x);
    const Window window = x.window (0, 20, 30, 64, 48);
    EditorCapture capture;
    std::string error;
    ASSERT_TRUE (initialiseCapture (capture, error)) << error;
    EXPECT_TRUE (capture.initialised);
    // Redirected, as the capture thread keeps its window: other tests' windows
    // on the same display may cover this one.
    capture.redirectForCapture (window);
    ::XSync (capture.display, False);
    // Drawn only after the capture's connection has synced its redirection. The drawing goes over
    // the test's connection, and without that sync it could reach the server first and land in a
    // window that still shares the screen with others.
    drawTestPattern (x.display, window, 64, 48);
    const auto image = capture.captureViaXImage (window, error);
    ASSERT_TRUE (image.isValid()) << error;
    // The drawn values carry no alpha of their own, so the expectation adds the full 0xff that the
    // capture must supply.
    EXPECT_EQ (firstDifference (image, 64, 48, [] (int px, int py) { return 0xff000000u | testPixel (px, py); }), "");
    capture.shutdown();
    EXPECT_FALSE (capture.initialised);
    capture.shutdown(); // again: nothing left to release
}

TEST (EditorCaptureTest, CaptureFailuresNameTheirReasonAndXErrorsAreNotFatal)
{
    REQUIRE_DISPLAY (x);
    // Created but not mapped: the id is valid while the window is not viewable, which sets it
    // apart from the destroyed one below.
    const Window unmapped = x.window (0, 0, 0, 10, 10, false);
    const Window destroyed = x.window (0, 0, 0, 10, 10);
    ::XDestroyWindow (x.display, destroyed);
    ::XSync (x.display, False);

    // Never initialised. Reading through XGetImage and importing the window refuse with different
    // texts, so each call has its own guard.
    EditorCapture closed;
    std::string error;
    EXPECT_FALSE (closed.captureViaXImage (unmapped, error).isValid());
    EXPECT_EQ (error, "no display");
    int w = 0, h = 0;
    EXPECT_FALSE (closed.importWindow (unmapped, w, h, error));
    EXPECT_EQ (error, "not initialised");

    EditorCapture capture;
    ASSERT_TRUE (initialiseCapture (capture, error)) << error;
    // A destroyed window is reported just as an unmapped one is: for the caller both are windows
    // that cannot be read now.
    const std::pair<Window, const char*> cases[] = {
        { 0, "null window" },
        { unmapped, "window not viewable" },
        { destroyed, "window not viewable" },
    };
    for (const auto& [window, reason] : cases)
    {
        // Cleared for each case, so that the reason left by the case before cannot satisfy the
        // check.
        error.clear();
        EXPECT_FALSE (capture.captureViaXImage (window, error).isValid()) << reason;
        EXPECT_EQ (error, reason);
    }
    // Requests on a window that is gone raise X errors; the process carries on.
    InputEvent click;
    click.type = InputEvent::down;
    error.clear();
    // Xlib's default error handler ends the process, and errors arrive later than the requests
    // that caused them. These three calls therefore pass by simply not killing the test, and the
    // sync at the end brings outstanding errors in while the capture still exists.
    capture.sendInput (destroyed, click, error);
    capture.parkOffscreen (destroyed);
    capture.hideFromWindowManager (destroyed);
    EXPECT_FALSE (capture.importWindow (destroyed, w, h, error));
    ::XSync (capture.display, False);
}

TEST (EditorCaptureTest, TheDeepestContentWindowIsTheLargestViewableChildAtEachLevel)
{
    REQUIRE_DISPLAY (x);
    // The areas decide: of the top window's children the unmapped one has 55100 pixels, the next
    // two 20000 each and the small one 2500. Taking the unmapped child, or the second of the equal
    // pair, would end the search in a window without children instead of at the grandchild.
    const Window top = x.window (0, 0, 0, 300, 200);
    x.window (top, 0, 0, 50, 50);                                       // small
    x.window (top, 0, 0, 290, 190, false);                              // largest, but unmapped
    const Window first = x.window (top, 0, 0, 200, 100);               // equal area: the first wins
    x.window (top, 0, 0, 100, 200);
    const Window grandchild = x.window (first, 5, 5, 30, 30);
    const Window leaf = x.window (0, 400, 0, 20, 20);

    EditorCapture capture;
    std::string error;
    ASSERT_TRUE (initialiseCapture (capture, error)) << error;
    EXPECT_EQ (capture.deepestContentWindow (top), grandchild);
    EXPECT_EQ (capture.deepestContentWindow (first), grandchild);
    // A window without children is its own deepest content window.
    EXPECT_EQ (capture.deepestContentWindow (leaf), leaf);

    // A chain deeper than 16 levels stops after 16 descents.
    Window chain[20];
    // Twenty nested windows of equal size, so that three are left below the point where the search
    // has to stop.
    chain[0] = x.window (0, 0, 300, 40, 40);
    for (int i = 1; i < 20; ++i)
        chain[i] = x.window (chain[i - 1], 0, 0, 40, 40);
    // Index 0 is the start and each descent adds one, so 16 descents end at index 16 and not at
    // the innermost window, index 19.
    EXPECT_EQ (capture.deepestContentWindow (chain[0]), chain[16]);
}

TEST (EditorCaptureTest, ForwardedInputArrivesAsSyntheticEventsOnTheDeepestWindow)
{
    REQUIRE_DISPLAY (x);
    const Window top = x.window (0, 100, 100, 200, 150);
    // Covers the whole of the top window, which makes it the deepest content window. Events are
    // sent to the top window and must arrive here, where the test selects them.
    const Window content = x.window (top, 0, 0, 200, 150);
    ::XSelectInput (x.display, content,
                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask);
    ::XSync (x.display, False);

    EditorCapture capture;
    std::string error;
    ASSERT_TRUE (initialiseCapture (capture, error)) << error;
    // Asked from the server, because keycodes depend on its keyboard mapping; 0 would mean that no
    // key carries the keysym, and the key cases below would prove nothing.
    const KeyCode aKey = ::XKeysymToKeycode (x.display, XK_a);
    ASSERT_NE (aKey, 0);

    // An event with the message sendInput must leave behind; an empty message also stands for a
    // type it does not know.
    struct Sent
    {
        InputEvent event;
        std::string error;
    };
    auto make = [] (int type, int px, int py, int button, int wheelDir, std::int64_t keysym, int modifiers) {
        InputEvent e;
        e.type = type;
        e.x = px;
        e.y = py;
        e.button = button;
        e.wheelDir = wheelDir;
        e.keysym = keysym;
        e.modifiers = modifiers;
        return e;
    };
    // Ten calls, of which eight reach the window: the keysym without a key and the unknown type 9
    // send nothing.
    const Sent sent[] = {
        { make (InputEvent::move, 5, 6, 1, 0, 0, 256), "" },
        { make (InputEvent::down, 10, 20, 3, 0, 0, 1), "" },
        { make (InputEvent::up, 11, 21, 3, 0, 0, 1024), "" },
        { make (InputEvent::wheel, 1, 2, 1, 1, 0, 0), "" },
        { make (InputEvent::wheel, 1, 2, 1, -1, 0, 0), "" },
        { make (InputEvent::wheel, 1, 2, 1, 0, 0, 0), "" },
        { make (InputEvent::keyDown, 0, 0, 1, 0, 0x10ffff0, 0), "no keycode for keysym" },
        { make (InputEvent::keyDown, 3, 4, 1, 0, XK_a, 4), "" },
        { make (InputEvent::keyUp, 3, 4, 1, 0, XK_a, 0), "" },
        { make (9, 0, 0, 1, 0, 0, 0), "" }, // no such type: nothing is sent
    };
    for (const auto& s : sent)
    {
        error.clear();
        capture.sendInput (top, s.event, error);
        EXPECT_EQ (error, s.error) << "type " << s.event.type;
    }

    struct Expected
    {
        int type, x, y;
        unsigned int state, detail;
    };
    // The eight effective calls give eleven events, since a wheel step is a press and a release
    // together: button 4 for direction 1, 5 for -1 and 6 for 0. The order matters, as the loop
    // takes the events off the queue one by one and an extra one would shift all that follow.
    const Expected expected[] = {
        { MotionNotify, 5, 6, 256, 0 },      { ButtonPress, 10, 20, 1, 3 },  { ButtonRelease, 11, 21, 1024, 3 },
        { ButtonPress, 1, 2, 0, 4 },         { ButtonRelease, 1, 2, 0, 4 },  { ButtonPress, 1, 2, 0, 5 },
        { ButtonRelease, 1, 2, 0, 5 },       { ButtonPress, 1, 2, 0, 6 },    { ButtonRelease, 1, 2, 0, 6 },
        { KeyPress, 3, 4, 4, aKey },         { KeyRelease, 3, 4, 0, aKey },
    };
    for (const auto& e : expected)
    {
        // The events come from another connection and may still be on their way, so the queue is
        // polled; XNextEvent alone would block for good if one never came.
        ASSERT_TRUE (workertest::eventually ([&] { return ::XPending (x.display) > 0; }, 30.0)) << "event " << e.type;
        XEvent got {};
        ::XNextEvent (x.display, &got);
        EXPECT_EQ (got.type, e.type);
        // The server sets this flag on events made with XSendEvent, which tells forwarded input
        // from that of a real pointer or keyboard.
        EXPECT_TRUE (got.xany.send_event);
        EXPECT_EQ (got.xany.window, content);
        if (e.type == MotionNotify)
        {
            EXPECT_EQ (got.xmotion.x, e.x);
            EXPECT_EQ (got.xmotion.y_root, e.y);
            EXPECT_EQ (got.xmotion.state, e.state);
            EXPECT_EQ (got.xmotion.subwindow, 0u);
            EXPECT_TRUE (got.xmotion.same_screen);
        }
        else if (e.type == ButtonPress || e.type == ButtonRelease)
        {
            EXPECT_EQ (got.xbutton.x, e.x);
            EXPECT_EQ (got.xbutton.y, e.y);
            EXPECT_EQ (got.xbutton.x_root, e.x); // window coordinates, not translated
            EXPECT_EQ (got.xbutton.y_root, e.y);
            EXPECT_EQ (got.xbutton.state, e.state);
            EXPECT_EQ (got.xbutton.button, e.detail);
            EXPECT_EQ (got.xbutton.root, DefaultRootWindow (x.display));
        }
        else
        {
            EXPECT_EQ (got.xkey.x, e.x);
            EXPECT_EQ (got.xkey.state, e.state);
            EXPECT_EQ (got.xkey.keycode, e.detail);
        }
    }
    ::XSync (x.display, False);
    // The unknown type was sent last, so an event for it would not disturb the loop above; only
    // this empty queue shows that nothing came of it.
    EXPECT_EQ (::XPending (x.display), 0);

    error.clear();
    // The capture is initialised here, so the null window is what gets named; the closed capture
    // below has a valid window and must name the display instead.
    capture.sendInput (0, sent[0].event, error);
    EXPECT_EQ (error, "null window");
    EditorCapture closed;
    closed.sendInput (top, sent[0].event, error);
    EXPECT_EQ (error, "no display");
}

TEST (EditorCaptureTest, TheEmbeddedWindowIsHiddenFromTheWindowManagerAndParked)
{
    REQUIRE_DISPLAY (x);
    const Window window = x.window (0, 10, 10, 40, 40);
    EditorCapture capture;
    std::string error;
    ASSERT_TRUE (initialiseCapture (capture, error)) << error;
    capture.hideFromWindowManager (window);
    capture.parkOffscreen (window);
    ::XSync (capture.display, False);

    // Reads a window property as the names of its atoms, in stored order. A property that is
    // absent or cannot be read gives an empty list, which then fails the comparison. At most 16
    // atoms are fetched.
    auto atomList = [&] (const char* property) {
        std::vector<std::string> names;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (::XGetWindowProperty (x.display, window, ::XInternAtom (x.display, property, False), 0, 16, False, XA_ATOM,
                                  &type, &format, &count, &after, &data)
                == Success
            && data != nullptr)
        {
            EXPECT_EQ (format, 32);
            for (unsigned long i = 0; i < count; ++i)
            {
                // Xlib delivers items of format 32 as an array of long, even where long has 64
                // bits, which is why the data can be read as Atom values and not as 32-bit
                // integers.
                char* name = ::XGetAtomName (x.display, reinterpret_cast<Atom*> (data)[i]);
                names.emplace_back (name);
                ::XFree (name);
            }
            ::XFree (data);
        }
        return names;
    };
    EXPECT_EQ (atomList ("_NET_WM_WINDOW_TYPE"), std::vector<std::string> { "_NET_WM_WINDOW_TYPE_UTILITY" });
    // Compared with its order, so a state atom added or moved in hideFromWindowManager has to be
    // changed here too.
    EXPECT_EQ (atomList ("_NET_WM_STATE"),
               (std::vector<std::string> { "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER" }));
    XWindowAttributes attributes {};
    ASSERT_TRUE (::XGetWindowAttributes (x.display, window, &attributes));
    // The window is a child of the root, so these are screen coordinates. They are read over the
    // test's connection, after the capture's sync has made sure the move was carried out.
    EXPECT_EQ (attributes.x, -32000);
    EXPECT_EQ (attributes.y, -32000);

    // Parked off screen, the window is still read once it is redirected.
    capture.redirectForCapture (window);
    ::XSync (capture.display, False);
    drawTestPattern (x.display, window, 40, 40);
    const auto image = capture.captureViaXImage (window, error);
    ASSERT_TRUE (image.isValid()) << error;
    EXPECT_EQ (firstDifference (image, 40, 40, [] (int px, int py) { return 0xff000000u | testPixel (px, py); }), "");
}

TEST (EditorCaptureTest, TheGpuImportReadsTheSamePixelsOrSaysWhyNot)
{
    REQUIRE_DISPLAY (x);
    const Window window = x.window (0, 200, 40, 48, 32);
    EditorCapture capture;
    std::string error;
    ASSERT_TRUE (initialiseCapture (capture, error)) << error;
    const auto image = capture.captureToImage (window, error);
    ::XSync (capture.display, False);
    drawTestPattern (x.display, window, 48, 32);
    // The first capture ran before the pattern was drawn. This one must show the pattern, so an
    // import that handed back the earlier contents again would fail the comparison.
    const auto again = capture.captureToImage (window, error);
    // Machines without a usable GPU import skip the test, but only if the capture gave a reason; a
    // silent refusal is a failure.
    if (! again.isValid())
    {
        EXPECT_FALSE (error.empty());
        GTEST_SKIP() << "no GPU import here: " << error;
    }
    EXPECT_EQ (firstDifference (again, 48, 32, [] (int px, int py) { return 0xff000000u | testPixel (px, py); }), "");
}

namespace
{
juce::var ask (WorkerProcess& worker, const std::string& line)
{
    // Text that is no JSON parses to a void value, and looking up "result" in that gives void
    // again. A broken reply therefore fails the caller's comparison and does not crash the test.
    return juce::JSON::parse (juce::String (worker.request (line)));
}

// The gain fixture in a running worker, ready for blocks and requests.
struct EmbedRig
{
    explicit EmbedRig (std::vector<std::string> environment = {})
    {
        // Each step runs only if the one before succeeded. Any status other than 0 ends the wait,
        // so a worker that reports something else than running is noticed at once and not after 60
        // seconds; the last term then tells the two apart.
        started = app.created
                  && worker.start ({ workertest::workerPath(), app.base, "VST3", gainPath }, std::move (environment))
                  && workertest::eventually ([&] { return app.header().status.load() != 0; }, 60.0)
                  && app.header().status.load() == pluginhostipc::statusRunning;
    }
    ~EmbedRig()
    {
        if (started)
        {
            // The flag is stored before the post: the post wakes the worker, which must find the
            // flag already set. The wait lets the process end before the shared memory it uses is
            // taken down with the members.
            app.header().shutdown.store (1);
            app.dataReady.post();
            worker.wait (60.0);
        }
    }

    double parameter (int index)
    {
        const auto list = ask (worker, R"({"id":90,"method":"get_params"})")["result"];
        // The -1 for an index past the end, or for a failed request, lies outside the normalised
        // range 0 to 1 and so never matches an expected value.
        return index < list.size() ? (double) list[index]["value"] : -1.0;
    }

    // Declared before the worker, because members are destroyed in reverse order: the
    // application's side outlives the object for the process attached to it.
    FakeApplication app { 48000.0, 128, 2 };
    WorkerProcess worker;
    bool started = false;
};

std::string ringName (const char* what)
{
    static int counter = 0;
    // The process id keeps test runs side by side apart, and the counter keeps the rings of one
    // run apart, even when two tests pass the same word.
    return std::string ("zibro-embed-test-") + what + "-" + std::to_string (::getpid()) + "-" + std::to_string (counter++);
}

// One frame at four bytes a pixel with no padding between rows. For the 320 by 360 picture the
// self-test writes, that is 460800 bytes.
constexpr std::uint32_t patternBytes = fixturepattern::width * fixturepattern::height * 4;

std::string embedRequest (const std::string& ring, bool park)
{
    // The name is put into the JSON as it is, without escaping, so it must hold no quotes or
    // backslashes; ringName gives only letters, digits and hyphens for the words used here.
    return R"({"id":1,"method":"open_embed","params":{"shm":")" + ring + R"(","parkOffscreen":)"
           + (park ? "true" : "false") + "}}";
}

// Differences between a slot's pixels (B, G, R, A rows) and the pattern.
std::string patternDifference (const videoshm::SlotFrame& frame, const std::vector<std::uint8_t>& pixels)
{
    if (frame.width != (std::uint32_t) fixturepattern::width || frame.height != (std::uint32_t) fixturepattern::height)
        return "size " + std::to_string (frame.width) + "x" + std::to_string (frame.height);
    for (int y = 0; y < fixturepattern::height; ++y)
        for (int x = 0; x < fixturepattern::width; ++x)
        {
            std::uint32_t got;
            // Rows are found by the slot's stride and not by the width: with a stride of 1280,
            // pixel (3, 2) starts at byte 2 * 1280 + 3 * 4 = 2572.
            std::memcpy (&got, pixels.data() + (std::size_t) y * frame.strideBytes + (std::size_t) x * 4, 4);
            if (got != fixturepattern::pixelAt (x, y))
                return "pixel (" + std::to_string (x) + ", " + std::to_string (y) + ") is "
                       + juce::String::toHexString ((juce::int64) got).toStdString();
        }
    return {};
}

// The number of the newest complete frame in the ring, 0 when none.
std::uint64_t newestFrame (const videoshm::Region& ring, videoshm::SlotFrame* newest = nullptr,
                           std::vector<std::uint8_t>* pixels = nullptr)
{
    std::uint64_t best = 0;
    for (std::uint32_t i = 0; i < ring.slotCount(); ++i)
    {
        videoshm::SlotFrame frame;
        std::vector<std::uint8_t> copy;
        // A slot that cannot be read is passed over, and one never written has number 0, which is
        // not above the starting value. Pixels are copied only when the caller wants them, and in
        // the same read as the frame's data, so the two belong together.
        if (ring.readSlot (i, frame, pixels != nullptr ? &copy : nullptr) && frame.frameNumber > best)
        {
            best = frame.frameNumber;
            if (newest != nullptr)
                *newest = frame;
            if (pixels != nullptr)
                pixels->swap (copy);
        }
    }
    // When this is 0, the caller's frame and pixels are as they were before the call.
    return best;
}
} // namespace

namespace
{
// After the capture ended: captures 1 to frames went to slots n % slotCount,
// so each slot holds the last of its turns, sealed by an even sequence of two
// increments per write.
void expectFramesOneTo (const videoshm::Region& ring, std::uint64_t frames)
{
    const std::uint32_t slots = ring.slotCount();
    for (std::uint32_t slot = 0; slot < slots; ++slot)
    {
        // Counts the slot's turns from the rule itself. With 8 slots and 11 frames, slot 3 took
        // frames 3 and 11, so it holds 11 at sequence 4; slot 0 took only frame 8, at sequence 2.
        // Numbers start at 1, so slot 0 is the last to be filled.
        std::uint64_t writes = 0, last = 0;
        for (std::uint64_t n = 1; n <= frames; ++n)
            if (n % slots == slot)
            {
                ++writes;
                last = n;
            }
        videoshm::SlotFrame frame;
        ASSERT_TRUE (ring.readSlot (slot, frame)) << slot;
        EXPECT_EQ (ring.sequence (slot), 2 * writes) << slot;
        EXPECT_EQ (frame.frameNumber, last) << slot;
        // A slot without a turn has been checked for sequence 0 and frame 0; its other fields say
        // nothing about a frame.
        if (writes == 0)
            continue;
        EXPECT_EQ (frame.width, (std::uint32_t) fixturepattern::width) << slot;
        EXPECT_EQ (frame.strideBytes, (std::uint32_t) fixturepattern::width * 4) << slot;
        EXPECT_EQ (frame.ptsSec, 0.0);
        EXPECT_EQ (frame.mediaId, 0u);
        EXPECT_EQ (frame.pixelOrder, 1u);
    }
}
} // namespace

TEST (WorkerEmbedTest, FramesGoRoundEightSlotsWithTheEditorsPixels)
{
    REQUIRE_DISPLAY (x);
    EmbedRig rig;
    ASSERT_TRUE (rig.started) << rig.worker.standardError();
    videoshm::Region ring;
    // Slots exactly the size of one frame: a full slot still takes it.
    ASSERT_TRUE (ring.create (ringName ("eight"), 8, patternBytes));

    const auto reply = ask (rig.worker, embedRequest (ring.getName(), true))["result"];
    ASSERT_EQ (reply["ok"], juce::var (true)) << rig.worker.standardError();
    EXPECT_EQ ((int) reply["w"], fixturepattern::width);
    EXPECT_EQ ((int) reply["h"], fixturepattern::height);

    // The editor has painted by the time the view would show it.
    videoshm::SlotFrame newest;
    std::vector<std::uint8_t> pixels;
    std::string difference = "nothing read";
    EXPECT_TRUE (workertest::eventually (
        [&] {
            // Early frames may show the editor before it has painted, so the picture is compared
            // again on each round. The text of the last mismatch stays behind for the failure
            // message.
            difference = newestFrame (ring, &newest, &pixels) > 0 ? patternDifference (newest, pixels) : "no frame";
            // More than 10 frames in 8 slots means the ring has wrapped: frame 9 went to slot 1
            // again, over frame 1.
            return difference.empty() && newest.frameNumber > 10;
        },
        60.0))
        << difference;

    // Once close_embed has answered, the capture thread is gone and every slot
    // holds the last frame its turn brought, sealed with an even sequence.
    EXPECT_EQ (ask (rig.worker, R"({"id":2,"method":"close_embed"})")["result"].toString(), "ok");
    const std::uint64_t frames = newestFrame (ring);
    // The loop above has seen a frame numbered 11 or higher, and the newest number must not have
    // fallen since.
    ASSERT_GE (frames, 11u);
    expectFramesOneTo (ring, frames);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    // Read again after a pause, because a capture thread that outlived the answer would show
    // itself only in a later frame.
    EXPECT_EQ (newestFrame (ring), frames) << "a frame came after close_embed";
}

TEST (WorkerEmbedTest, OneSlotTakesEveryFrameARestartCountsAfreshAndAClosedEditorEndsNothing)
{
    REQUIRE_DISPLAY (x);
    EmbedRig rig;
    ASSERT_TRUE (rig.started) << rig.worker.standardError();
    // A window left where it is, on screen, is read too.
    videoshm::Region first;
    // Three times the size needed: a frame may be smaller than its slot, and its stride must still
    // be that of the frame.
    ASSERT_TRUE (first.create (ringName ("one"), 1, 3 * patternBytes));
    ASSERT_EQ (ask (rig.worker, embedRequest (first.getName(), false))["result"]["ok"], juce::var (true))
        << rig.worker.standardError();
    videoshm::SlotFrame frame;
    std::vector<std::uint8_t> pixels;
    std::string difference = "no frame";
    EXPECT_TRUE (workertest::eventually (
        [&] {
            // With a single slot the reader often meets the writer. A failed read leaves the
            // difference as the last round had it, and since it starts non-empty, a slot that was
            // never read cannot pass.
            if (first.readSlot (0, frame, &pixels) && frame.frameNumber > 0)
                difference = patternDifference (frame, pixels);
            return difference.empty() && frame.frameNumber >= 3;
        },
        60.0))
        << difference;

    // A second open_embed ends the first capture before the next one starts
    // counting from 1.
    videoshm::Region second;
    ASSERT_TRUE (second.create (ringName ("two"), 8, patternBytes));
    ASSERT_EQ (ask (rig.worker, embedRequest (second.getName(), true))["result"]["ok"], juce::var (true));
    ASSERT_TRUE (first.readSlot (0, frame));
    const auto firstFrames = frame.frameNumber;
    // Every frame of a one-slot ring is a write to the same slot, with two increments each: after
    // 5 frames the sequence is 10. An odd or different value would mean the first capture was cut
    // off in mid-write.
    EXPECT_EQ (first.sequence (0), 2 * firstFrames);
    ASSERT_TRUE (workertest::eventually ([&] { return newestFrame (second) >= 2; }, 60.0));

    // The editor destroyed under a running capture: captures and input fail
    // quietly, the worker answers on, and no frame comes any more.
    EXPECT_EQ (ask (rig.worker, R"({"id":3,"method":"close_editor"})")["result"].toString(), "ok");
    EXPECT_EQ (ask (rig.worker, R"({"id":4,"method":"embed_input","params":{"type":"down","x":5,"y":5}})")["result"]
                   .toString(),
               "ok");
    // The first pause lets a capture already under way finish; only the second, between the two
    // readings, has to be quiet.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto framesAfterClose = newestFrame (second);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_EQ (newestFrame (second), framesAfterClose);
    EXPECT_EQ (ask (rig.worker, R"({"id":5,"method":"ping"})")["result"].toString(), "pong");
    EXPECT_EQ (ask (rig.worker, R"({"id":6,"method":"close_embed"})")["result"].toString(), "ok");
    // The numbers must still run without gaps: captures that failed after the editor went away may
    // neither use up a number nor touch a slot.
    expectFramesOneTo (second, newestFrame (second));
    ASSERT_TRUE (first.readSlot (0, frame));
    // The first ring is read once more at the end, to show that the second capture wrote nothing
    // into it.
    EXPECT_EQ (frame.frameNumber, firstFrames);
    EXPECT_FALSE (rig.worker.exited);
    EXPECT_EQ (rig.worker.standardError().find ("[embed]"), std::string::npos) << rig.worker.standardError();
}

TEST (WorkerEmbedTest, ForwardedInputChangesTheEditorsParametersAndTooSmallSlotsGetNoFrame)
{
    REQUIRE_DISPLAY (x);
    EmbedRig rig;
    ASSERT_TRUE (rig.started) << rig.worker.standardError();
    // Each input has to be acknowledged before the next is sent, which keeps their order. The
    // answer does not say that the editor has handled the input, so the effect is awaited
    // separately by parametersBecome.
    auto send = [&] (const std::vector<std::string>& input) {
        for (const auto& params : input)
            ASSERT_EQ (ask (rig.worker, R"({"id":3,"method":"embed_input","params":{)" + params + "}}")["result"].toString(),
                       "ok");
    };
    auto parametersBecome = [&] (double gain, double pan, double mute) {
        double g = -1, p = -1, m = -1;
        // The three values come from three requests and may straddle a change, so the round is
        // repeated until all of them fit at once. The tolerance allows for float values written
        // out as decimal text.
        const bool reached = workertest::eventually (
            [&] {
                g = rig.parameter (0);
                p = rig.parameter (1);
                m = rig.parameter (2);
                return std::abs (g - gain) < 1e-4 && std::abs (p - pan) < 1e-4 && std::abs (m - mute) < 1e-4;
            },
            60.0);
        EXPECT_TRUE (reached) << "gain " << g << " pan " << p << " mute " << m << "\n" << rig.worker.standardError();
    };

    // Input goes to the editor once it shows.
    videoshm::Region ring;
    ASSERT_TRUE (ring.create (ringName ("input"), 2, patternBytes));
    ASSERT_EQ (ask (rig.worker, embedRequest (ring.getName(), true))["result"]["ok"], juce::var (true))
        << rig.worker.standardError();
    videoshm::SlotFrame frame;
    std::vector<std::uint8_t> pixels;
    // Waits for the painted picture and not merely for a frame, as input sent to an editor that is
    // not yet showing could be lost.
    ASSERT_TRUE (workertest::eventually (
        [&] { return newestFrame (ring, &frame, &pixels) > 0 && patternDifference (frame, pixels).empty(); }, 60.0));
    parametersBecome (0.5, 0.5, 0.0); // gain 1 of 0..2, pan centre, not muted

    // A drag of 140 pixels down, two wheel notches up, and the key m.
    std::vector<std::string> input = { R"("type":"down","x":150,"y":100)" };
    // Seven moves of 20 pixels, from y = 120 to y = 240. They carry state 256, which is X's
    // Button1Mask, as motion with the button held down does.
    for (int i = 1; i <= 7; ++i)
        input.push_back (R"("type":"move","x":150,"y":)" + std::to_string (100 + 20 * i) + R"(,"modifiers":256)");
    input.push_back (R"("type":"up","x":150,"y":240,"modifiers":256)");
    input.push_back (R"("type":"wheel","x":150,"y":240,"wheelDir":1)");
    input.push_back (R"("type":"wheel","x":150,"y":240,"wheelDir":1)");
    input.push_back (R"("type":"keydown","keysym":109)");
    input.push_back (R"("type":"keyup","keysym":109)");
    send (input);
    // The drag takes the gain from 0.5 down to 0, the two notches raise the pan by 0.125 each,
    // from 0.5 to 0.75, and the key turns mute on.
    parametersBecome (0.0, 0.75, 1.0);

    // Slots one byte too small never get a frame, while the capture runs on
    // and delivers input.
    videoshm::Region small;
    ASSERT_TRUE (small.create (ringName ("small"), 2, patternBytes - 1));
    ASSERT_EQ (ask (rig.worker, embedRequest (small.getName(), true))["result"]["ok"], juce::var (true));
    send ({ R"("type":"wheel","x":150,"y":240,"wheelDir":-1)" });
    // One notch down takes the pan from 0.75 to 0.625. Waiting for it also gives the new capture
    // time to run before the slots are examined.
    parametersBecome (0.0, 0.625, 1.0);
    EXPECT_EQ (ask (rig.worker, R"({"id":4,"method":"close_embed"})")["result"].toString(), "ok");
    for (std::uint32_t slot = 0; slot < 2; ++slot)
    {
        // Zero, and not merely even: the size is checked before a write is begun, so the slot was
        // never opened for one.
        EXPECT_EQ (small.sequence (slot), 0u);
        ASSERT_TRUE (small.readSlot (slot, frame));
        EXPECT_EQ (frame.frameNumber, 0u);
    }
}

// The self-test waits fixed times (for the editor to appear, for the drag to
// reach the plug-in): on a loaded machine a run may come too early, so it has
// three runs, each in a fresh worker, to show everything.
TEST (WorkerEmbedTest, TheSelfTestDragsLogsAndWritesWhatItCaptured)
{
    REQUIRE_DISPLAY (x);
    const juce::File png (zibroembed::selfTestImagePath);
    // Gives an empty string for success, "skip" when the picture's path cannot be cleared, and
    // otherwise a text saying what went wrong.
    const auto attempt = [&]() -> std::string {
        // The picture is written only where no file exists, so one left by an earlier run has to
        // go first; otherwise the worker could not write and the old picture might be taken for
        // the new.
        if (png.exists() && ! png.deleteFile())
            return "skip";
        EmbedRig rig ({ "ZIBRO_EMBED_CAPTURE_TEST=1", "ZIBRO_EMBED_INPUT_TEST=1" });
        if (! rig.started)
            return "the worker did not start: " + rig.worker.standardError();
        if (ask (rig.worker, R"({"id":1,"method":"open_editor"})")["result"].toString() != "ok")
            return "open_editor failed";
        std::string log;
        if (! workertest::eventually (
                [&] {
                    // Any of the three texts ends the wait, so a failed run is reported at once.
                    // The line "GL import failed (" does not match, as no colon follows "failed":
                    // falling back to XGetImage is not an outcome yet.
                    log = rig.worker.standardError();
                    return log.find ("[embed-capture] wrote") != std::string::npos
                           || log.find ("[embed-capture] could not") != std::string::npos
                           || log.find ("failed:") != std::string::npos;
                },
                90.0))
            return "no outcome in the log\n" + log;

        // Gathers every shortfall instead of stopping at the first, so one run's message shows the
        // whole picture.
        std::string missing;
        // Four parameters (the wrapper adds a bypass), before and after the drag
        // of 140 pixels down, which takes the gain from 1 to 0.
        for (const char* line : { R"([embed-input] before param[0] "Gain" = 0.5000 ()",
                                  R"([embed-input] before param[1] "Pan" = 0.5000 ()",
                                  R"([embed-input] before param[2] "Mute" = 0.0000 ()",
                                  R"([embed-input] after  param[0] "Gain" = 0.0000 ()",
                                  R"([embed-input] after  param[1] "Pan" = 0.5000 ()",
                                  "[embed-input] before param[3]" })
            if (log.find (line) == std::string::npos)
                missing += std::string ("missing: ") + line + "\n";
        if (log.find ("param[4]") != std::string::npos)
            missing += "a fifth parameter\n";
        const bool viaGpu = log.find ("[embed-capture] path=GL\n") != std::string::npos;
        const bool viaXImage = log.find ("[embed-capture] path=XImage\n") != std::string::npos;
        // Equal means that both paths were logged or neither was.
        if (viaGpu == viaXImage)
            missing += "not exactly one capture path\n";
        // XGetImage only after the GPU import said why it failed.
        if (viaXImage != (log.find ("[embed-capture] GL import failed (") != std::string::npos))
            missing += "XGetImage without the GPU import's reason\n";
        const std::string wrote = "[embed-capture] wrote 320x360 to /tmp/zibro_embed_capture.png\n";
        if (log.find (wrote) == std::string::npos)
            return missing + "missing: " + wrote + log;

        const auto image = juce::ImageFileFormat::loadFrom (png);
        // Removed as soon as it has been decoded, before any of the returns below, so that no
        // judgement leaves the file behind.
        png.deleteFile();
        if (! image.isValid())
            return missing + "the picture does not load";
        // Converted because a loaded PNG may come in a format with three bytes a pixel, while
        // firstDifference reads four.
        const auto difference = firstDifference (image.convertedToFormat (juce::Image::ARGB), fixturepattern::width,
                                                 fixturepattern::height,
                                                 [] (int px, int py) { return fixturepattern::pixelAt (px, py); });
        if (! difference.empty())
            missing += "picture: " + difference + "\n";
        // The worker's log is added only to a failure; on success the string has to stay empty, as
        // that is what ends the runs.
        return missing.empty() ? missing : missing + log;
    };
    // Not empty, so that the loop is entered at all.
    std::string failure = "not run";
    for (int run = 0; run < 3 && ! failure.empty(); ++run)
    {
        failure = attempt();
        // The skip is made here and not in the lambda, because GTEST_SKIP returns from the
        // function it stands in and the lambda has to return a string.
        if (failure == "skip")
            GTEST_SKIP() << png.getFullPathName() << " belongs to someone else";
    }
    EXPECT_EQ (failure, "");
}

TEST (WorkerEmbedTest, TheSelfTestsImageNeverReplacesOrFollowsWhatIsThere)
{
    juce::Image image (juce::Image::ARGB, 4, 3, true);
    // createTempFile only chooses an unused name; the directory is made by the next call.
    const auto dir = juce::File::createTempFile ("embedpng");
    ASSERT_TRUE (dir.createDirectory());
    const auto target = dir.getChildFile ("capture.png");
    const auto elsewhere = dir.getChildFile ("elsewhere");
    std::string error;
    ASSERT_TRUE (zibroembed::writePngExclusively (image, target.getFullPathName().toRawUTF8(), error)) << error;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (target).isValid());

    // An existing file stays as it is.
    ASSERT_TRUE (target.replaceWithText ("keep"));
    EXPECT_FALSE (zibroembed::writePngExclusively (image, target.getFullPathName().toRawUTF8(), error));
    // A refusal alone is not enough: the contents show that the file was not truncated before the
    // call gave up.
    EXPECT_EQ (target.loadFileAsString(), "keep");
    EXPECT_FALSE (error.empty());

    // A link is not followed, even to a file that does not exist yet.
    const auto link = dir.getChildFile ("link.png");
    // The link points to a name that does not exist, the case where an ordinary create would go
    // through it and make the file at the other end.
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (zibroembed::writePngExclusively (image, link.getFullPathName().toRawUTF8(), error));
    EXPECT_FALSE (elsewhere.exists());
    dir.deleteRecursively();
}
