#pragma once

// A real processor and a stand-in roll behind the dialogs' interface, for
// the strum and arpeggio dialogs and the frame they share: notes added on
// the first track, the project read back as text to compare, and a dialog
// opened as the roll's opener opens one.

#include "tuningpresets/FakeRoll.h"

#include "processor/ProcessorFacets.h"
#include "support/ScopedTempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

class NotesAndLinks;

namespace dialogtest
{
struct DialogRig
{
    DialogRig();
    ~DialogRig();

    int add (int key, float start, float length);
    // Notes (id, key, start, length, velocity), links, loops and the id counters, as text.
    std::string project() const;
    std::size_t undoDepth() const;
    std::size_t redoDepth() const;
    void undo();
    const juce::String& openDialogTitle() const;
    NotesAndLinks& notes();

    // Sized as the opener sizes it, then begun.
    template <typename Dialog>
    std::unique_ptr<Dialog> open()
    {
        auto dialog = std::make_unique<Dialog> (*processor, roll);
        dialog->setSize (dialog->getDialogWidth(), dialog->getDialogHeight());
        dialog->begin();
        return dialog;
    }

    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> processor;
    FakeRoll roll;
};

// The dialog's child button with this text (null: none).
juce::TextButton* buttonWithText (juce::Component& dialog, const juce::String& text);
} // namespace dialogtest
