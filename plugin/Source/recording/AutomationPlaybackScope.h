#pragma once

// Marks the calling thread while the render plays automation into plug-in
// parameters. Those changes are the lanes' own values coming back: they still
// count as touched, but the parameter recorders do not record them again (an
// armed playback would otherwise add a point to every played lane in every
// block). Real-time safe: one thread-local counter.

namespace zibro::recording
{
class AutomationPlaybackScope
{
public:
    AutomationPlaybackScope() noexcept;
    ~AutomationPlaybackScope();
    AutomationPlaybackScope (const AutomationPlaybackScope&) = delete;
    AutomationPlaybackScope& operator= (const AutomationPlaybackScope&) = delete;

    static bool isActive() noexcept;
};
} // namespace zibro::recording
