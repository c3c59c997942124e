#pragma once

// The main editor shown on a standalone processor, at its default size, with
// a few helpers for the wiring tests: tracks, notes and an injected clock.

#include "EditorRig.h"

#include <cstdlib>
#include <vector>

// The track list and the splash stay out of this header (EditorRigs.cpp):
// every wiring test includes it, most of them never touch either.
class TrackSettings;

namespace editortest
{
struct WiringRig
{
    ProcessorRig rig;
    std::unique_ptr<SonvaleEditor> editor;
    double now = 1000.0;

    explicit WiringRig (bool standalone = true) : rig (standalone)
    {
        editor = openEditor (*rig.p);
        editor->setSize (1400, 900);
        editor->clockMs = [this] { return now; };
    }
    ~WiringRig() { closeEditor (*rig.p, editor); }

    ProcessorFacets& p() { return *rig.p; }
    SonvaleEditor& e() { return *editor; }
    TrackSettings& tracks() { return rig.p->getTrackSettings(); }

    // Ids of the tracks after adding until there are n.
    std::vector<int> trackIds (int n);
    void clearFlags() { editor->viewRefreshFlags.fill (0); }
    bool allFlags() const
    {
        for (auto f : editor->viewRefreshFlags)
            if (f == 0)
                return false;
        return true;
    }
};

// The start-up splash covers pictures and, fading tick by tick, repaints for
// as long as a loaded machine delays its timer.
void dropSplash (juce::Component& editor);

// Sets an environment variable for one scope.
struct ScopedEnv
{
    ScopedEnv (const char* n, const char* value) : name (n) { ::setenv (name, value, 1); }
    ~ScopedEnv() { ::unsetenv (name); }
    const char* name;
};

inline int countOf (const std::vector<juce::String>& calls, const juce::String& name)
{
    int n = 0;
    for (const auto& c : calls)
        n += c == name ? 1 : 0;
    return n;
}

// Whether the menu's item of this id is enabled; a test failure when it has none.
bool itemEnabled (const juce::PopupMenu& menu, int id);
} // namespace editortest
