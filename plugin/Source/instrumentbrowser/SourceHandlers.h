#pragma once

// The source handlers InstrumentBrowser::show installs on its container:
// they switch the target track and the page when a sidebar item is chosen.
// Message thread.

#include <functional>

namespace InstrumentBrowser
{
class BrowserContainer;

struct SourceCallbacks
{
    std::function<void (int trackId)> onSynthSelected;
    std::function<void()> onOtherSourceSelected;
    std::function<void (int trackId, int patchIndex)> onFmPatchSelected;
};

void installSourceHandlers (BrowserContainer& container, SourceCallbacks callbacks);
} // namespace InstrumentBrowser
