#pragma once

// The main editor opened on a processor for the command tests that only read
// what it was asked to show. Compiled once, so those tests do not parse the
// editor's headers.

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class ProcessorFacets;

namespace zibrotest
{
class OpenMainEditor
{
public:
    // Installs the main editor's maker, opens the editor and pumps the
    // messages it posts; the destructor deletes it and puts the old maker back.
    explicit OpenMainEditor (ProcessorFacets& processor);
    ~OpenMainEditor();

    bool isOpen() const noexcept;
    // One of the editor's refresh ticks, now.
    void refreshTick();
    // The windows and views the editor was asked to open, in order.
    const std::vector<juce::String>& windowRequests() const;

private:
    struct Opened;
    std::unique_ptr<Opened> opened;
};
} // namespace zibrotest
