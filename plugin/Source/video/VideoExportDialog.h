#pragma once

// Where the video export dialog comes from until its own component is built:
// a factory slot that the dialog's library fills (and tests fill with a
// component of their own). An empty slot makes no dialog. Discarding what the
// factory made cancels any export it started.
//
// Threads: message thread (set the slot at start-up or in a test, before
// anything asks for a dialog).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ProcessorFacets;

namespace VideoExportDialog
{
using Factory = std::function<std::unique_ptr<juce::Component> (ProcessorFacets&)>;

inline Factory& factorySlot()
{
    static Factory slot;
    return slot;
}

inline void setFactory (Factory factory) { factorySlot() = std::move (factory); }

// The dialog for the processor, or null while the slot is empty.
inline std::unique_ptr<juce::Component> create (ProcessorFacets& processor)
{
    const auto& make = factorySlot();
    return make ? make (processor) : nullptr;
}
} // namespace VideoExportDialog
