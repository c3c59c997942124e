// The editor's way into the instrument browser: a track's instrument name in
// the sidebar, the editor's entry points for its own tracks and for another
// instance's, one browser at a time, and the browser going with the editor.

#include "EditorWiringRig.h"

#include "instrumentbrowser/BrowserContainer.h"
#include "instrumentbrowser/BrowserOverlay.h"
#include "instrumentbrowser/InstrumentBrowser.h"
#include "model/Track.h"
#include "sidebar/TrackSidebarComponent.h"

#include "support/MessagePump.h"
#include "support/SteppedBrowserClock.h"

namespace
{
using namespace editortest;

juce::MouseEvent pressAt (juce::Component& c, juce::Point<int> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p.toFloat(), now, 1, false);
}

TEST (EditorInstrumentBrowser, ATracksInstrumentNameInTheSidebarOpensItsBrowser)
{
    EDITOR_NEEDS_DISPLAY();
    zibrotest::SteppedBrowserClock clock;
    WiringRig r;
    const int second = addTrack (r.p());
    auto& sidebar = r.e().trackSidebar;
    const int row = (int) (38.0f * sidebar.rowScale);
    clock.advance (500);
    const auto click = [&] (juce::Point<int> p)
    {
        sidebar.mouseDown (pressAt (sidebar, p));
        sidebar.mouseUp (pressAt (sidebar, p));
    };
    click ({ 20, row + 4 }); // left of the name: nothing
    EXPECT_FALSE (instrumentBrowserOpen (r.e()));
    click ({ 60, row + row / 2 + 2 }); // the lower half holds the bars
    EXPECT_FALSE (instrumentBrowserOpen (r.e()));
    sidebar.mouseDown (pressAt (sidebar, { 60, row + 4 }));
    EXPECT_FALSE (instrumentBrowserOpen (r.e())) << "a press may still become the row's drag";
    sidebar.mouseUp (pressAt (sidebar, { 60, row + 4 }));
    ASSERT_TRUE (instrumentBrowserOpen (r.e()));
    EXPECT_EQ (instrumentBrowserTrack (r.e()), second);
    auto* overlay = InstrumentBrowser::findOpen (&r.e());
    EXPECT_EQ (overlay->getBounds(), r.e().getLocalBounds());
    const auto panel = overlay->getPanelBounds();
    EXPECT_EQ (panel.getCentreX(), r.e().getWidth() / 2) << "the default place, whatever the press";

    // The next opening replaces it: one browser at a time.
    clock.advance (500);
    r.e().showInstrumentBrowser (trackIdList (r.p()).front(), { 10, 10 });
    EXPECT_EQ (instrumentBrowserTrack (r.e()), trackIdList (r.p()).front());
    int overlays = 0;
    for (auto* child : r.e().getChildren())
        overlays += dynamic_cast<InstrumentBrowser::BrowserOverlay*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (overlays, 1);

    // An id of no track opens it for none.
    clock.advance (500);
    r.e().showInstrumentBrowser (99, {});
    ASSERT_TRUE (instrumentBrowserOpen (r.e()));
    EXPECT_EQ (instrumentBrowserTrack (r.e()), -1);
}

// Another instance's channel row names its track by place; the browser then
// changes that instance's track, not this one's.
TEST (EditorInstrumentBrowser, AnotherInstancesTrackIsFoundByItsPlace)
{
    EDITOR_NEEDS_DISPLAY();
    zibrotest::SteppedBrowserClock clock;
    WiringRig r;
    ProcessorRig other (false);
    removeTrack (*other.p, trackIdList (*other.p).front());
    const auto ids = trackIdList (*other.p);
    ASSERT_GE (ids.size(), 2u);
    ASSERT_NE (ids[1], 1) << "place and id differ";

    clock.advance (500);
    r.e().showInstanceInstrumentBrowser (other.p.get(), 1);
    ASSERT_TRUE (instrumentBrowserOpen (r.e()));
    EXPECT_EQ (instrumentBrowserTrack (r.e()), ids[1]);
    auto* container = InstrumentBrowser::findOpen (&r.e())->getBrowserContent();
    EXPECT_EQ (container->processor, other.p.get());
    container->selectSidebarItem ("__va__");
    EXPECT_EQ (tracksForEdit (*other.p)[1].synthType, Sonvale::SynthType::VirtualAnalog);
    EXPECT_EQ (tracksForEdit (r.p()).front().synthType, Sonvale::SynthType::SoundFont);

    clock.advance (500);
    r.e().showInstanceInstrumentBrowser (other.p.get(), (int) ids.size());
    EXPECT_EQ (instrumentBrowserTrack (r.e()), -1) << "a place past the list is no track";

    InstrumentBrowser::closeIfOpen (&r.e());
    clock.advance (500);
    r.e().showInstanceInstrumentBrowser (nullptr, 0);
    EXPECT_FALSE (instrumentBrowserOpen (r.e()));
}

TEST (EditorInstrumentBrowser, TheBrowserGoesWithTheEditor)
{
    EDITOR_NEEDS_DISPLAY();
    zibrotest::SteppedBrowserClock clock;
    WiringRig r;
    clock.advance (500);
    r.e().showInstrumentBrowser (trackIdList (r.p()).front(), {});
    ASSERT_TRUE (instrumentBrowserOpen (r.e()));
    closeEditor (r.p(), r.editor);
    zibrotest::pumpPending();
    EXPECT_EQ (InstrumentBrowser::findOpen(), nullptr);
    r.editor = openEditor (r.p());
}
} // namespace
