// What the processor tells the editor besides its playhead: registry
// notifications from another thread, and the selected notes.

#include "EditorWiringRig.h"

#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"

#include "instrumentbrowser/InstrumentBrowser.h"
#include "model/Track.h"

#include "support/MessagePump.h"
#include "support/SteppedBrowserClock.h"

#include <thread>

namespace
{
using namespace editortest;

// The open instrument browser follows the registry: a selection whose bank
// is not registered is replaced (here by the track's bank, or the first one).
TEST (EditorNotifications, RegistryNotificationFromAnotherThreadRefreshesTheOpenBrowser)
{
    EDITOR_NEEDS_DISPLAY();
    zibrotest::SteppedBrowserClock clock;
    auto r = std::make_unique<WiringRig>();
    auto& p = r->p();
    tracksForEdit (p).front().soundfontName = "Kept";
    clock.advance (500);
    r->e().showInstrumentBrowser (trackIdList (p).front(), {});
    ASSERT_TRUE (instrumentBrowserOpen (r->e()));
    setInstrumentBrowserSelection (r->e(), "No Such Bank");
    std::thread warmUp ([&p] { notifySoundfontRegistryChanged (p); });
    warmUp.join();
    EXPECT_EQ (instrumentBrowserSelection (r->e()), "No Such Bank") << "only posted from the other thread";
    EXPECT_TRUE (zibrotest::pumpUntil ([&] { return instrumentBrowserSelection (r->e()) != "No Such Bank"; }));

    // Posted just before the editor closes: the call finds no editor, and the
    // browser went with the editor.
    std::thread late ([&p] { notifySoundfontRegistryChanged (p); });
    late.join();
    closeEditor (p, r->editor);
    zibrotest::pumpPending();
    EXPECT_EQ (InstrumentBrowser::findOpen(), nullptr);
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
