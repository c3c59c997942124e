// The class hint is read back from a window on an X server of the test's own
// (a private Xvfb), so the test runs with or without a desktop. Kept free of
// JUCE: Xlib's macros clash with its names.

#include "shell/WindowClassHelper.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names too.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool exists (const std::string& path)
{
    struct stat s {};
    return ::stat (path.c_str(), &s) == 0;
}

// Xvfb on a display number no other server holds; DISPLAY names it while
// this lives and is put back after.
struct PrivateDisplay
{
    PrivateDisplay()
    {
        if (! exists ("/usr/bin/Xvfb"))
            return;
        if (const char* old = std::getenv ("DISPLAY"))
            previous = old;
        for (int attempt = 0; attempt < 20 && display == nullptr; ++attempt)
        {
            const int number = 200 + (int) ((::getpid() + attempt * 7919) % 700);
            if (exists ("/tmp/.X" + std::to_string (number) + "-lock"))
                continue;
            name = ":" + std::to_string (number);
            server = ::fork();
            if (server == 0)
            {
                ::execl ("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "64x64x24", "-nolisten", "tcp",
                         (char*) nullptr);
                ::_exit (127);
            }
            if (server < 0)
                return;
            const auto socket = "/tmp/.X11-unix/X" + std::to_string (number);
            for (int wait = 0; wait < 2000 && display == nullptr; ++wait) // 10 s at most
            {
                int status = 0;
                if (::waitpid (server, &status, WNOHANG) == server)
                {
                    server = -1; // it exited: another number
                    break;
                }
                if (exists (socket))
                    display = ::XOpenDisplay (name.c_str());
                if (display == nullptr)
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            if (display == nullptr)
                stopServer();
        }
        if (display != nullptr)
            ::setenv ("DISPLAY", name.c_str(), 1);
    }

    ~PrivateDisplay()
    {
        if (display != nullptr)
            ::XCloseDisplay (display);
        if (previous.empty())
            ::unsetenv ("DISPLAY");
        else
            ::setenv ("DISPLAY", previous.c_str(), 1);
        stopServer();
    }

    void stopServer()
    {
        if (server <= 0)
            return;
        ::kill (server, SIGTERM);
        int status = 0;
        ::waitpid (server, &status, 0);
        server = -1;
    }

    // The class hint as the window's own server holds it ("" when none).
    std::pair<std::string, std::string> classOf (Window w) const
    {
        XClassHint hint {};
        if (::XGetClassHint (display, w, &hint) == 0)
            return {};
        std::pair<std::string, std::string> result { hint.res_name != nullptr ? hint.res_name : "",
                                                     hint.res_class != nullptr ? hint.res_class : "" };
        ::XFree (hint.res_name);
        ::XFree (hint.res_class);
        return result;
    }

    Display* display = nullptr;
    std::string name, previous;
    pid_t server = -1;
};
} // namespace

TEST (WindowClassHelper, SetsTheClassOfTheWindowAndIgnoresNoWindowOrNoName)
{
    PrivateDisplay x;
    if (x.display == nullptr)
        GTEST_SKIP() << "no Xvfb to run a display on";
    const Window w = ::XCreateSimpleWindow (x.display, DefaultRootWindow (x.display), 0, 0, 16, 16, 0, 0, 0);
    ::XSync (x.display, False);
    ASSERT_EQ (x.classOf (w), (std::pair<std::string, std::string> {}));

    WindowClassHelper::setWindowClass ((unsigned long) w, "Zibro");
    ::XSync (x.display, False);
    EXPECT_EQ (x.classOf (w), (std::pair<std::string, std::string> { "Zibro", "Zibro" }));

    // No name and no window change nothing.
    WindowClassHelper::setWindowClass ((unsigned long) w, nullptr);
    WindowClassHelper::setWindowClass (0, "Other");
    ::XSync (x.display, False);
    EXPECT_EQ (x.classOf (w), (std::pair<std::string, std::string> { "Zibro", "Zibro" }));

    WindowClassHelper::setWindowClass ((unsigned long) w, "Second");
    ::XSync (x.display, False);
    EXPECT_EQ (x.classOf (w), (std::pair<std::string, std::string> { "Second", "Second" }));
    ::XDestroyWindow (x.display, w);
}
