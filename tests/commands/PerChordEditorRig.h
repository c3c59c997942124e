#pragma once

// The main editor opened on a processor for the per-chord transform's
// command tests: its piano roll's log, selection and chord panels. Compiled
// once, so those tests do not parse the editor's and the piano roll's headers.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class ProcessorFacets;

namespace zibrotest
{
class PerChordEditor
{
public:
    // Installs the main editor's maker and opens the editor; the destructor
    // deletes it and pumps the messages that posts (the caller puts the old
    // maker back).
    explicit PerChordEditor (ProcessorFacets& processor);
    ~PerChordEditor();

    bool isOpen() const noexcept;
    void setPianoRollLog (std::function<void (const juce::String&)> log);
    std::set<int>& selectedNoteIds();
    // The choice a chord group's panel shows for a parameter; none without that panel.
    std::optional<int> panelChoiceItemId (int group, int param) const;

private:
    struct Opened;
    std::unique_ptr<Opened> opened;
};
} // namespace zibrotest
