// What the processor tells the editor besides its playhead: registry
// notifications from another thread, and the selected notes.

#include "EditorWiringRig.h"

#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"

#include "support/MessagePump.h"

#include <thread>

namespace
{
using namespace editortest;

TEST (EditorNotifications, RegistryNotificationFromAnotherThreadArrivesOnTheMessageThread)
{
    EDITOR_NEEDS_DISPLAY();
    auto r = std::make_unique<WiringRig>();
    auto& p = r->p();
    const int before = instrumentBrowserRefreshCalls();
    std::thread warmUp ([&p] { notifySoundfontRegistryChanged (p); });
    warmUp.join();
    EXPECT_EQ (instrumentBrowserRefreshCalls(), before) << "only posted from the other thread";
    EXPECT_TRUE (zibrotest::pumpUntil ([&] { return instrumentBrowserRefreshCalls() == before + 1; }));

    // Posted just before the editor closes: the call finds no editor.
    std::thread late ([&p] { notifySoundfontRegistryChanged (p); });
    late.join();
    closeEditor (p, r->editor);
    zibrotest::pumpPending();
    EXPECT_EQ (instrumentBrowserRefreshCalls(), before + 1);
    r->editor = openEditor (p); // the rig closes an editor
}

TEST (EditorNotifications, SelectedNotesAreAnsweredWhileTheEditorIsOpen)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& link = r.p().getProgramServices().getEditorLink();
    rollFields (r.e().pianoRoll).selectedNoteIds = { 9, 2, 5 };
    ASSERT_TRUE (link.getSelectedNoteIds);
    EXPECT_EQ (link.getSelectedNoteIds(), (juce::Array<int> { 2, 5, 9 }));
    closeEditor (r.p(), r.editor);
    EXPECT_FALSE (link.getSelectedNoteIds);
    r.editor = openEditor (r.p());
}
} // namespace
