// What a choice in the sidebar does, on a real processor: for each source
// the track's instrument kind, the FM audition flag, the page and the panel
// size, with a target track and without; a bank's load on the processor's
// worker behind the loading overlay (held by the test), and a browser closed
// or a processor gone while it loads.

#include "BrowserRig.h"

#include "instrumentbrowser/BrowserPages.h"

#include "graph/GraphDoc.h"
#include "model/Track.h"
#include "processor/GraphInstrument.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/UserSettings.h"
#include "preferences/UserPreferences.h"
#include "sampler/registry/SoundfontLoadWorker.h"
#include "sampler/registry/SoundfontRegistry.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using Type = Sonvale::SynthType;

namespace
{
// Holds every load of the processor's browser worker until released.
struct LoadGate
{
    // Replaces the worker's load function by one that stops on the worker thread until release()
    // and then runs the registry's real load. Make the gate before the first click on a bank. The
    // function keeps a pointer to the gate, so the gate must outlive every load that uses it.
    explicit LoadGate (ProcessorFacets& p) : worker (p.getTrackInstruments().getBrowserLoadWorker())
    {
        auto& registry = p.getTrackInstruments().getSoundfontRegistry();
        worker.setLoad ([this, &registry] (const juce::String& name) {
            // A unique_lock, because wait() has to give the mutex up while it blocks; otherwise
            // release() could never set the flag.
            std::unique_lock<std::mutex> held (mutex);
            ++started;
            changed.notify_all();
            // The flag is never set back, so after one release() all later loads pass straight
            // through.
            changed.wait (held, [this] { return open; });
            return registry.ensureSoundfontLoaded (name);
        });
    }
    // Returns once a load has reached the gate. Without a click on a bank before it, this would
    // wait for ever. The count is not reset, so after the first load it returns at once.
    void waitForStart()
    {
        std::unique_lock<std::mutex> held (mutex);
        changed.wait (held, [this] { return started > 0; });
    }
    // The flag is set under the mutex, so a load between its test and its wait cannot miss it. The
    // notification follows after unlocking, so that the woken thread can take the mutex
    // immediately.
    void release()
    {
        {
            const std::lock_guard<std::mutex> held (mutex);
            open = true;
        }
        changed.notify_all();
    }

    // Belongs to the processor; the tests use it to wait for the end of a load and must not touch
    // it once the processor is gone.
    SoundfontLoadWorker& worker;
    std::mutex mutex;
    std::condition_variable changed;
    // Read and written only under the mutex, like the flag below.
    int started = 0;
    bool open = false;
};


struct Calls
{
    // The ids in the order of the calls, so that a wrong track or a second call shows up, which a
    // plain count would hide.
    std::vector<int> synthSelected;
    int otherSource = 0;
};

// The browser over the rig's parent with the editor's three extra callbacks counted.
InstrumentBrowser::BrowserContainer& openCounting (browsertest::Rig& rig, int trackId, Calls& calls)
{
    rig.clock.advance (500);
    // The two callbacks hold a reference to calls, so the caller's object has to live for as long
    // as the browser can still be clicked.
    InstrumentBrowser::show (rig.p(), trackId, &rig.parent, &rig.parent, {}, { -1, -1 },
                             [&calls] (int id) { calls.synthSelected.push_back (id); }, [&calls] { ++calls.otherSource; });
    return rig.container();
}

struct SourceCase
{
    const char* id;
    Type type;
    // Whether the FM audition is on after the choice; it is for the FM synth and for no other
    // source in the table.
    bool previewFlag;
    const char* page;   // the viewport's page, or the sub-page shown
    juce::Point<int> size;
    // Each source reports through one of the two callbacks: the FM, VA and patch rows through the
    // first, the two vocal rows through the second.
    bool synthCallback, otherCallback;
};

const SourceCase sourceCases[] = {
    { "__dx7__", Type::FM, true, "fm", { 570, 550 }, true, false },
    { "__va__", Type::VirtualAnalog, false, "vaNote", { 450, 450 }, true, false },
    { "__nodegraph__", Type::NodeGraph, false, "nodegraphNote", { 450, 450 }, true, false },
    { "__diffsinger__", Type::DiffSinger, false, "diffsinger", { 450, 450 }, false, true },
    { "__utau__", Type::Utau, false, "utau", { 450, 450 }, false, true },
};

// A sub-page counts as shown only when its flag, its object and its visibility agree. If none
// does, the page in the viewport is named, or "none" when the viewport is hidden too.
juce::String shownPage (const InstrumentBrowser::BrowserContainer& c)
{
    if (c.synthBrowserShown && c.synthBrowser != nullptr && c.synthBrowser->isVisible())
        return "fm";
    if (c.diffSingerBrowserShown && c.diffSingerBrowser != nullptr && c.diffSingerBrowser->isVisible())
        return "diffsinger";
    if (c.utauBrowserShown && c.utauBrowser != nullptr && c.utauBrowser->isVisible())
        return "utau";
    return c.contentViewport.isVisible() ? browsertest::pageId (c) : juce::String ("none");
}

TEST (SourceHandlers, EachBuiltInSourceSetsTheTargetTracksKindPageAndSize)
{
    for (const auto& k : sourceCases)
    {
        SCOPED_TRACE (k.id);
        // A new rig for each source, so that the audition flag, the panel size and the callback
        // counts owe nothing to the source before.
        browsertest::Rig rig;
        const int id = rig.trackId (0);
        Calls calls;
        auto& c = openCounting (rig, id, calls);
        browsertest::clickRow (c, k.id);
        EXPECT_EQ (rig.track (id).synthType, k.type);
        EXPECT_FALSE (rig.track (id).useExternalInstrument);
        EXPECT_EQ (rig.p().getTrackInstruments().isDx7PreviewActive(), k.previewFlag);
        EXPECT_EQ (shownPage (c), juce::String (k.page));
        EXPECT_EQ (rig.overlay()->getPanelBounds().getWidth(), k.size.x);
        EXPECT_EQ (rig.overlay()->getPanelBounds().getHeight(), k.size.y);
        // Exactly one call carrying the target's id, or none at all.
        EXPECT_EQ (calls.synthSelected, k.synthCallback ? std::vector<int> { id } : std::vector<int> {});
        EXPECT_EQ (calls.otherSource, k.otherCallback ? 1 : 0);
        EXPECT_EQ (c.selectedId, juce::String (k.id));
    }
}

TEST (SourceHandlers, WithoutATargetEverySourceSwitchesThePageButNoTrack)
{
    for (const auto& k : sourceCases)
    {
        SCOPED_TRACE (k.id);
        browsertest::Rig rig;
        const int id = rig.trackId (0);
        // Set to true beforehand, because a choice with a target sets it to false; a click that
        // wrongly reached this track would therefore show.
        rig.track (id).useExternalInstrument = true;
        Calls calls;
        auto& c = openCounting (rig, -1, calls);
        EXPECT_FALSE (c.hasTrack);
        EXPECT_EQ (browsertest::sidebarRow (c, "__external__"), nullptr) << "no External MIDI without a target";
        browsertest::clickRow (c, k.id);
        EXPECT_EQ (rig.track (id).synthType, Type::SoundFont);
        EXPECT_TRUE (rig.track (id).useExternalInstrument);
        // The audition belongs to the processor and not to a track, so it follows the choice even
        // without a target.
        EXPECT_EQ (rig.p().getTrackInstruments().isDx7PreviewActive(), k.previewFlag);
        EXPECT_EQ (shownPage (c), juce::String (k.page));
        EXPECT_TRUE (calls.synthSelected.empty());
    }
}


// One track without a document and one with its own go through the same click; only the first may
// be given the default patch.
TEST (SourceHandlers, ThePatchGetsTheDefaultDocumentOnlyWhenItHasNone)
{
    browsertest::Rig rig;
    const int fresh = rig.trackId (0), authored = rig.addTrack();
    auto& graphs = rig.p().getSessionGraphs();
    auto own = std::make_shared<Sonvale::grid::GraphDoc>();
    graphs.setTrackGraphInstrumentDoc (authored, own, "Mine");

    for (const int id : { fresh, authored })
    {
        SCOPED_TRACE (id);
        rig.open (id);
        browsertest::clickRow (rig.container(), "__nodegraph__");
        // Closes the browser before the next track's turn; the patch set by the click has to
        // remain.
        InstrumentBrowser::closeIfOpen (&rig.parent);
        EXPECT_EQ (rig.track (id).synthType, Type::NodeGraph);
    }
    const auto* made = graphs.findTrackGraphInstrument (fresh);
    ASSERT_NE (made, nullptr);
    ASSERT_NE (made->doc, nullptr);
    EXPECT_FALSE (made->doc->nodes.empty()) << "the default patch";
    // Compares the shared pointers, so an equal copy in place of the author's document would fail
    // as well.
    EXPECT_EQ (graphs.findTrackGraphInstrument (authored)->doc, own) << "an authored patch stays";
    EXPECT_EQ (graphs.findTrackGraphInstrument (authored)->name, "Mine");
}

TEST (SourceHandlers, AMakersPageLeavesTheTrackAndAnUnknownIdChangesNothing)
{
    browsertest::Rig rig;
    const int id = rig.trackId (0);
    Calls calls;
    auto& c = openCounting (rig, id, calls);
    // The FM page comes first, so that there is a page, an audition and a panel size which the
    // next steps could disturb.
    browsertest::clickRow (c, "__dx7__");
    ASSERT_TRUE (rig.p().getTrackInstruments().isDx7PreviewActive());
    const auto panel = rig.overlay()->getPanelBounds();

    // Called directly, since no row has this id and so none can be clicked.
    c.onSourceSelected ("__no_such_source__");
    EXPECT_TRUE (c.synthBrowserShown) << "nothing hidden";
    EXPECT_TRUE (rig.p().getTrackInstruments().isDx7PreviewActive());
    EXPECT_EQ (rig.overlay()->getPanelBounds(), panel);
    EXPECT_EQ (rig.track (id).synthType, Type::FM);

    // No plug-in was scanned, so Acme has no row either; the selection is made through the
    // container.
    c.selectSidebarItem ("__vst3_mfr_Acme");
    EXPECT_EQ (shownPage (c), "vstPage");
    EXPECT_FALSE (rig.p().getTrackInstruments().isDx7PreviewActive()) << "the audition is silenced";
    // This one call comes from the maker's page: the FM click reported to the other callback and
    // the unknown id to neither.
    EXPECT_EQ (calls.otherSource, 1);
    EXPECT_EQ (rig.track (id).synthType, Type::FM) << "a maker's page changes no track";
}

TEST (SourceHandlers, ExternalMidiSetsTheTrackExternalAndClosesTheBrowser)
{
    browsertest::Rig rig;
    const int id = rig.trackId (0);
    rig.track (id).useExternalInstrument = false;
    auto* o = rig.open (id);
    ASSERT_NE (o, nullptr);
    // The click destroys the container, so it is not kept in a variable. Overlay and child are
    // gone as soon as the click returns, with no message pumped in between.
    browsertest::clickRow (rig.container(), "__external__");
    EXPECT_TRUE (rig.track (id).useExternalInstrument);
    EXPECT_EQ (rig.overlay(), nullptr);
    EXPECT_EQ (rig.parent.getNumChildComponents(), 0);
}

TEST (SourceHandlers, FavouritesShowTheirPageAtOnce)
{
    browsertest::Rig rig;
    // The favourites row exists only when there is a favourite, so this has to come before the
    // browser opens.
    rig.p().getUserSettings().getUserPreferences().toggleFavorite ("FluidR3_GM", 3);
    rig.open (rig.trackId (0));
    auto& c = rig.container();
    browsertest::clickRow (c, "__dx7__");
    browsertest::clickRow (c, "__favorites__");
    EXPECT_EQ (shownPage (c), "favoritesPage");
    EXPECT_EQ (c.synthBrowser, nullptr) << "a preset page drops the FM page";
    EXPECT_FALSE (c.loading);
    // Preset pages use 600 by 500; the panel comes from the FM page's 570 by 550, so the size
    // really changes.
    EXPECT_EQ (rig.overlay()->getPanelBounds().getWidth(), 600);
    EXPECT_EQ (rig.overlay()->getPanelBounds().getHeight(), 500);
}

// The track takes the bank once the held load has ended; until then the
// overlay says what loads.
TEST (SourceHandlers, ABankShowsLoadingUntilTheLoadEndsThenTheTrackTakesIt)
{
    browsertest::Rig rig;
    rig.addBanks ({ "Alpha.sf2" });
    const int id = rig.trackId (0);
    // Kind and external flag start with values that the bank must change, and the preset with one
    // that it must keep.
    rig.track (id).synthType = Type::FM;
    rig.track (id).soundfontPreset = 2;
    rig.track (id).useExternalInstrument = true;
    LoadGate gate (rig.p());
    rig.open (id);
    auto& c = rig.container();
    ASSERT_NE (browsertest::sidebarRow (c, "Alpha"), nullptr);
    browsertest::clickRow (c, "Alpha");
    // From here on the load is held on the worker, so the checks that follow see the state in
    // mid-load whatever the threads' timing.
    gate.waitForStart();
    EXPECT_TRUE (c.loading);
    EXPECT_EQ (c.loadingText, "Loading Alpha...");
    EXPECT_TRUE (rig.clock.isTicking (c));
    EXPECT_EQ (rig.track (id).synthType, Type::FM) << "the track waits for the bank";
    // The last browsed bank is noted at the click and does not wait for the load.
    EXPECT_EQ (rig.p().getTrackInstruments().getLastBrowsedSoundfont(), "Alpha");
    // Delivers whatever is queued; with the gate shut no completion can be among it, so the
    // overlay must stay.
    zibrotest::pumpPending();
    EXPECT_TRUE (c.loading);

    // The order matters: open the gate, let the worker finish, then pump. The track changes on the
    // message thread, so waiting for the worker alone would not be enough, and pumping earlier
    // could find nothing to deliver.
    gate.release();
    gate.worker.waitUntilIdle();
    zibrotest::pumpPending();
    EXPECT_FALSE (c.loading);
    EXPECT_FALSE (rig.clock.isTicking (c));
    EXPECT_EQ (rig.track (id).synthType, Type::SoundFont);
    EXPECT_EQ (rig.track (id).soundfontName, "Alpha");
    EXPECT_EQ (rig.track (id).soundfontPreset, 2) << "the track's preset stays";
    EXPECT_FALSE (rig.track (id).useExternalInstrument);
    EXPECT_EQ (shownPage (c), "soundfontPage");
    EXPECT_EQ (rig.overlay()->getPanelBounds().getWidth(), 600);
    EXPECT_EQ (rig.overlay()->getPanelBounds().getHeight(), 500);
}

// A choice made while a bank loads keeps the track and the page.
TEST (SourceHandlers, AnotherChoiceWhileABankLoadsIsNotUndoneByItsCompletion)
{
    browsertest::Rig rig;
    rig.addBanks ({ "Alpha.sf2", "Beta.sf2" });
    const int id = rig.trackId (0);
    LoadGate gate (rig.p());
    rig.open (id);
    auto& c = rig.container();
    // No waitForStart() here: the second choice must win whether or not the first load has begun.
    browsertest::clickRow (c, "Alpha");
    browsertest::clickRow (c, "__va__");
    gate.release();
    gate.worker.waitUntilIdle();
    // The outdated completion has its chance to run now and must leave the VA choice as it is.
    zibrotest::pumpPending();
    EXPECT_FALSE (c.loading);
    EXPECT_EQ (rig.track (id).synthType, Type::VirtualAnalog);
    EXPECT_EQ (shownPage (c), "vaNote");

    // Two banks in a row: only the second takes the track.
    browsertest::clickRow (c, "Alpha");
    browsertest::clickRow (c, "Beta");
    gate.worker.waitUntilIdle();
    zibrotest::pumpPending();
    EXPECT_EQ (rig.track (id).soundfontName, "Beta");
    EXPECT_EQ (rig.track (id).synthType, Type::SoundFont);
}

TEST (SourceHandlers, ABrowserClosedWhileItsBankLoadsIsLeftAlone)
{
    browsertest::Rig rig;
    rig.addBanks ({ "Alpha.sf2" });
    const int id = rig.trackId (0);
    // A kind other than SoundFont, so that a late completion writing to the track would be seen.
    rig.track (id).synthType = Type::VirtualAnalog;
    LoadGate gate (rig.p());
    rig.open (id);
    browsertest::clickRow (rig.container(), "Alpha");
    gate.waitForStart();
    // Destroys the container while the worker is still busy for it; whatever the load posts
    // afterwards must not reach the deleted browser.
    InstrumentBrowser::closeIfOpen (&rig.parent);
    gate.release();
    gate.worker.waitUntilIdle();
    zibrotest::pumpPending();
    EXPECT_EQ (rig.overlay(), nullptr);
    EXPECT_EQ (rig.track (id).synthType, Type::VirtualAnalog);
}

// Another instance's browser may outlive its processor: the load in flight
// is joined when the processor goes, and the browser then changes nothing.
TEST (SourceHandlers, AProcessorGoneWhileItsBankLoadsIsNotTouched)
{
    browsertest::Rig rig;
    rig.addBanks ({ "Alpha.sf2" });
    auto gate = std::make_unique<LoadGate> (rig.p());
    rig.open (rig.trackId (0));
    auto& c = rig.container();
    browsertest::clickRow (c, "Alpha");
    gate->waitForStart();
    // The reset below waits for the worker, and the worker waits for the gate, so another thread
    // has to open it; released from this thread, the test would hang. The pause of 100 ms lets the
    // reset begin first.
    std::thread releaser ([&gate] {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        gate->release();
    });
    rig.processor.reset();
    // Joined before the gate goes out of scope; destroying a thread that is still joinable ends
    // the program.
    releaser.join();
    zibrotest::pumpPending();
    EXPECT_EQ (c.liveProcessor(), nullptr);
    EXPECT_TRUE (c.loading) << "no completion came";
    // A choice without a processor must neither crash nor bring up a page.
    browsertest::clickRow (c, "__dx7__");
    EXPECT_FALSE (c.synthBrowserShown);
    InstrumentBrowser::closeIfOpen (&rig.parent);
    EXPECT_EQ (rig.overlay(), nullptr);
}
} // namespace
