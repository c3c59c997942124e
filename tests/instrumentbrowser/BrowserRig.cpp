/*
 * Builds the surroundings the browser tests share and reads the browser's state back in a form
 * that is easy to compare. A rig creates a processor, clears the window bounds the process
 * remembers, and opens the browser over its parent component through the same show function the
 * program calls. The free functions work on the browser's container: they give sidebar rows and
 * the shown page as component ids and click a row by its id. Clicks and window changes arrive as
 * messages, so the helpers that cause them pump the queue before they return.
 */
#include "BrowserRig.h"

#include "instrumentbrowser/SidebarItems.h"

#include "model/Track.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/TrackSettings.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "sampler/sf2/Sf2Fixture.h"
#include "userdata/ZibroPaths.h"

#include "support/MessagePump.h"
#include "support/XServerErrors.h"

namespace browsertest
{
bool haveDisplay()
{
    // The environment is checked first, so without DISPLAY the desktop is not asked for its
    // displays at all.
    return std::getenv ("DISPLAY") != nullptr && ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

Rig::Rig (int parentWidth, int parentHeight) : processor (createProcessor (ProcessorFlavour::standaloneProgram()))
{
    using InstrumentBrowser::BrowserOverlay;
    // These are static and outlive a rig, so bounds kept by an earlier test's closing would
    // otherwise place this test's panel. With these values an opening falls back to the
    // preferences, or to the centre.
    BrowserOverlay::savedX = BrowserOverlay::savedY = -1;
    BrowserOverlay::savedWidth = BrowserOverlay::savedHeight = 0;
    parent.setSize (parentWidth, parentHeight);
}

Rig::~Rig()
{
    // Runs before the members are destroyed, so the browser closes while the processor, the clock
    // and the parent still exist, and messages still waiting are delivered then too.
    InstrumentBrowser::closeIfOpen (&parent);
    if (parent.isOnDesktop())
        parent.removeFromDesktop();
    zibrotest::pumpPending();
}

void Rig::putOnDesktop()
{
    prepareXServerForWindows();
    parent.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    parent.setVisible (true);
    zibrotest::pumpPending();
}

InstrumentBrowser::BrowserOverlay* Rig::open (int id, juce::Point<int> position)
{
    // An opening less than 500 ms after the last one is ignored. Stepping the clock first lets a
    // test open the browser repeatedly; a test of that guard has to call show itself.
    clock.advance (500);
    InstrumentBrowser::show (*processor, id, &parent, nullptr, {}, position);
    return overlay();
}

InstrumentBrowser::BrowserContainer& Rig::container()
{
    // Needs an open browser, so open comes first.
    auto* o = overlay();
    EXPECT_NE (o, nullptr);
    return *o->getBrowserContent();
}

int Rig::trackId (int index) { return processor->getTrackList().getTracks()[(size_t) index].id; }

Sonvale::Track& Rig::track (int id)
{
    // The list is handed out as const; the cast lets a test change a track directly. The id must
    // exist, and the reference should not be kept while tracks are added, since a growing vector
    // may move them.
    auto& tracks = const_cast<std::vector<Sonvale::Track>&> (processor->getTrackList().getTracks());
    return tracks[(size_t) processor->getTrackList().trackIndexForId (id)];
}

int Rig::addTrack() { return processor->getTrackSettings().addTrack (false); }

void Rig::scanSoundfonts() { processor->getTrackInstruments().getSoundfontRegistry().loadAllSoundfonts (false, true); }

void Rig::addBanks (std::initializer_list<const char*> relativePaths)
{
    const auto fonts = ZibroPaths::getDataDirectory().getChildFile ("Soundfonts");
    for (const auto* relative : relativePaths)
    {
        const auto file = fonts.getChildFile (relative);
        // Lets a path name a subfolder that does not exist yet.
        file.getParentDirectory().createDirectory();
        sf2test::writeFile (file.getFullPathName().toStdString(), sf2test::build (sf2test::standardBank()));
    }
    scanSoundfonts();
}

juce::StringArray sidebarIds (const InstrumentBrowser::BrowserContainer& c)
{
    juce::Array<juce::Component*> rows;
    for (auto* child : c.sidebarContent.getChildren())
        rows.add (child);
    // Children come in the order they are stacked, which need not be the order on screen, so they
    // are sorted by their top edge. Rows with the same top keep their order.
    std::stable_sort (rows.begin(), rows.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
    juce::StringArray ids;
    for (auto* row : rows)
        if (auto* label = dynamic_cast<InstrumentBrowser::SectionLabel*> (row))
            ids.add ("[" + label->text + "]");
        else
            ids.add (row->getComponentID());
    return ids;
}

juce::Component* sidebarRow (const InstrumentBrowser::BrowserContainer& c, const juce::String& id)
{
    // Searches the buttons alone, so a section heading is not found by its text.
    for (auto* button : c.sidebarButtons)
        if (button->getComponentID() == id)
            return button;
    return nullptr;
}

juce::String pageId (const InstrumentBrowser::BrowserContainer& c)
{
    auto* page = c.contentViewport.getViewedComponent();
    // An empty result can also mean a page that has no id.
    return page != nullptr ? page->getComponentID() : juce::String();
}

void clickRow (InstrumentBrowser::BrowserContainer& c, const juce::String& id)
{
    auto* row = dynamic_cast<juce::Button*> (sidebarRow (c, id));
    // A row that is missing and one that is no button both end here as null. The assertion leaves
    // this function only; the calling test goes on.
    ASSERT_NE (row, nullptr) << id;
    // The click is posted as a message, so its effect is there only after the pump.
    row->triggerClick();
    zibrotest::pumpPending();
}
} // namespace browsertest
