#pragma once

// Sets the X11 window class (WM_CLASS) of a native window through a private
// display connection, so desktops group and name the program's windows.
//
// Threads: any; each call opens and closes its own connection.

class WindowClassHelper
{
public:
    WindowClassHelper() = delete;
    // Does nothing for window id 0, a null class name or no display.
    static void setWindowClass (unsigned long windowId, const char* className);
};
