#pragma once

// The main editor shown on a standalone processor, at its default size, with
// a few helpers for the wiring tests: tracks, notes and an injected clock.

#include "EditorRig.h"

#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"
#include "shell/ZibroSplash.h"

#include <cstdlib>
#include <vector>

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
    std::vector<int> trackIds (int n)
    {
        while ((int) tracks().getTracks().size() < n)
            tracks().addTrack (false);
        std::vector<int> ids;
        for (const auto& t : tracks().getTracks())
            ids.push_back (t.id);
        return ids;
    }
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
inline void dropSplash (juce::Component& editor)
{
    for (int i = editor.getNumChildComponents(); --i >= 0;)
        if (auto* splash = dynamic_cast<ZibroSplash*> (editor.getChildComponent (i)))
            delete splash;
}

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
} // namespace editortest
