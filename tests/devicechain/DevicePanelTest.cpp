// The device panel on a real processor: its layout and resize, how its timer
// follows the selected channel and the chains, and the effect devices with
// their handlers, sidechain menu and hosted parameters.

#include "DevicePanelRig.h"
#include "DeviceBlockRig.h"

#include "model/Note.h"
#include "processor/NoteStoreAccess.h"
#include "processor/NotesAndLinks.h"
#include "processor/Recording.h"
#include "processor/TimelineState.h"
#include "processor/UndoSteps.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <filesystem>

using devicepaneltest::Param;
using devicepaneltest::Plugin;
using devicepaneltest::Rig;

namespace
{
juce::MouseEvent at (DevicePanel& panel, int x, int y) { return devicetest::press (panel, { x, y }); }
} // namespace

// Columns and devices alternate along one row, so two devices give three columns. The first column
// spans 31 to 51 and the first device starts at 54. After a device the next column begins 1 pixel
// on and the next device 24 on, which is 1 + 20 + 3.
TEST (DevicePanel, LaysOutInsertColumnsAndDevicesByChannel)
{
    Rig rig;
    EXPECT_EQ (rig.panel->trackId, 0) << "a processor that reports no selection leaves track 0";

    // Selecting a track first matters: the rig's selection starts at -1, and the panel takes -1
    // for the master only when the selection comes back to it from something else.
    rig.select (rig.trackId (1));
    rig.select (DevicePanel::masterId);
    ASSERT_TRUE (rig.panel->isMasterMode()) << "a later -1 is the master";
    auto columns = rig.panel->getInsertColumnRects();
    ASSERT_EQ (columns.size(), 1u) << "an empty chain shows its single column";
    EXPECT_EQ (columns[0], juce::Rectangle<int> (31, 8, 20, 90));
    EXPECT_TRUE (rig.panel->getNoteEffectInsertRects().empty());

    auto& master = rig.p().getTrackEffectChains().getMasterChain();
    master.insertEffect ("Compressor", 0);
    master.insertEffect ("Reverb", 1);
    // The inserts above went straight into the chain without telling the panel; the tick is what
    // finds them.
    rig.panel->timerCallback();
    const auto& devices = rig.panel->getEffectDevices();
    ASSERT_EQ (devices.size(), 2) << "an effect added elsewhere shows on the next tick";
    EXPECT_EQ (devices[0]->getX(), 54);
    EXPECT_EQ (devices[1]->getX(), devices[0]->getRight() + 24);
    columns = rig.panel->getInsertColumnRects();
    ASSERT_EQ (columns.size(), 3u);
    EXPECT_EQ (columns[1].getX(), devices[0]->getRight() + 1);
    EXPECT_EQ (columns[2].getX(), devices[1]->getRight() + 1);

    // A hosted-instrument track gets the purple note-effect column at 31; the bus never does.
    const int hostedTrack = rig.trackId (1);
    rig.p().getTrackInstruments().setTrackSynthType (hostedTrack, Sonvale::SynthType::HostedVST3);
    rig.select (hostedTrack);
    ASSERT_EQ (rig.panel->trackId, hostedTrack);
    const auto noteColumns = rig.panel->getNoteEffectInsertRects();
    ASSERT_EQ (noteColumns.size(), 1u);
    EXPECT_EQ (noteColumns[0].getX(), 31);
    // The note-effect column pushes the effect column from 31 to 55, the same 24 pixels that lie
    // between two devices.
    EXPECT_EQ (rig.panel->getInsertColumnRects()[0].getX(), 55) << "the effect column starts after the note-effect room";

    // Puts the panel on the bus directly, not through the track selection; the tick below must
    // leave it there.
    rig.panel->setTrack (DevicePanel::busId);
    ASSERT_TRUE (rig.panel->isBusMode());
    EXPECT_TRUE (rig.panel->getNoteEffectInsertRects().empty()) << "whatever instruments the tracks use";
    EXPECT_EQ (rig.panel->getInsertColumnRects()[0].getX(), 31);
    rig.p().getTrackEffectChains().getBusChainForMix().insertEffect ("Reverb", 0);
    rig.panel->timerCallback();
    ASSERT_EQ (rig.panel->getEffectDevices().size(), 1) << "the bus chain, not the master's";
    EXPECT_EQ (rig.panel->getEffectDevices()[0]->getTitle(), "Reverb");
}

// The panel starts 80 high. The strip that takes the press reaches down to y 5, and the height
// stays between 60 and 300. Dragging up makes the panel taller, so the y values above the panel
// are negative.
TEST (DevicePanel, ResizesFromItsTopStrip)
{
    Rig rig;
    int layouts = 0;
    // Counts the requests for a new layout, to tell a drag that changed the height from one that
    // only moved the mouse.
    rig.panel->onLayoutChanged = [&] { ++layouts; };
    auto& panel = *rig.panel;
    auto dragTo = [&] (int y) { panel.mouseDrag (at (panel, 400, y)); };

    panel.mouseDown (at (panel, 400, 6));
    dragTo (-100);
    EXPECT_EQ (panel.panelHeight, 80) << "a press at y 6 starts no resize";
    panel.mouseUp (at (panel, 400, 6));

    panel.mouseDown (at (panel, 400, 5));
    dragTo (5 - 300);
    EXPECT_EQ (panel.panelHeight, 300) << "80 + 300 is clamped";
    EXPECT_EQ (layouts, 1);
    // 80 + 400 is clamped to 300 again, the height the panel already has.
    dragTo (5 - 400);
    EXPECT_EQ (layouts, 1) << "a drag that leaves the clamped height unchanged asks for no layout";
    // Far below the panel: 2000 down from the press is stopped at the lower limit of 60.
    dragTo (5 + 2000);
    EXPECT_EQ (panel.panelHeight, 60);
    EXPECT_EQ (layouts, 2);
    panel.mouseUp (at (panel, 400, 5));
}

TEST (DevicePanel, BadgeOpensTheInstrumentBrowserOnTracksOnly)
{
    Rig rig;
    std::vector<int> opened;
    // Collects the ids in a list, so one comparison at the end proves both that the track's press
    // was reported and that the same press on the master added nothing.
    rig.panel->onInstrumentClicked = [&] (int id) { opened.push_back (id); };
    const int track = rig.trackId (1);
    rig.select (track);
    rig.panel->mouseDown (at (*rig.panel, 10, 40));
    rig.select (DevicePanel::masterId);
    ASSERT_TRUE (rig.panel->isMasterMode());
    rig.panel->mouseDown (at (*rig.panel, 10, 40));
    EXPECT_EQ (opened, std::vector<int> { track });
}

// A tick compares the selection and the size of the chain with what is shown. Other changes to an
// effect must not rebuild the devices, as that would replace components the user may be working
// with.
TEST (DevicePanel, TimerFollowsTheSelectionAndRebuildsOnlyOnCountChanges)
{
    Rig rig;
    const int a = rig.trackId (0), b = rig.trackId (1);
    rig.chainOf (b).insertEffect ("Compressor", 0);

    rig.select (b);
    ASSERT_EQ (rig.panel->trackId, b);
    ASSERT_EQ (rig.panel->getEffectDevices().size(), 1);
    // Kept as a bare pointer to compare identity: the same address after the next tick means the
    // device was not built again. It is not used once the channel changes.
    auto* device = rig.panel->getEffectDevices()[0];

    rig.chainOf (b).getChainEffect (0)->setBypassed (true);
    rig.panel->timerCallback();
    ASSERT_EQ (rig.panel->getEffectDevices().size(), 1);
    EXPECT_EQ (rig.panel->getEffectDevices()[0], device) << "a bypass elsewhere rebuilds nothing";

    rig.select (a);
    EXPECT_EQ (rig.panel->trackId, a);
    EXPECT_TRUE (rig.panel->getEffectDevices().isEmpty());
    // A second tick with nothing changed: the panel must not read the unchanged selection as a new
    // choice.
    rig.panel->timerCallback();
    EXPECT_EQ (rig.panel->trackId, a) << "an unchanged selection keeps the channel";
    rig.select (-1);
    EXPECT_TRUE (rig.panel->isMasterMode()) << "a later return to -1 shows the master";
}

// Between an edit made elsewhere and the next rebuild, a device on screen can stand for an effect
// that is gone. Its knob, bypass and remove actions must then do nothing, not act on whatever now
// sits at the same index.
TEST (DevicePanel, AStaleDeviceWritesNothingAfterEditsThatKeepTheCount)
{
    Rig rig;
    const int track = rig.trackId (1);
    auto& chain = rig.chainOf (track);
    chain.insertEffect ("Compressor", 0);
    rig.select (track);
    ASSERT_EQ (rig.panel->getEffectDevices().size(), 1);
    // No tick runs after this, so the panel keeps showing this device throughout the test.
    auto* stale = rig.panel->getEffectDevices()[0];

    // Elsewhere: the effect goes and another comes at the same place.
    chain.removeEffectAt (0);
    // Same name, same index and same count as before: none of the three can tell the panel that
    // the effect was replaced.
    chain.insertEffect ("Compressor", 0);
    auto* fresh = chain.getChainEffect (0);
    const float before = fresh->airwindows->getParameter (0);

    // The new value lies at least 0.4 from the old one, so a write that slipped through could not
    // pass for no change. With sendNotificationSync the knob's listeners run inside this call, and
    // nothing needs pumping.
    stale->getKnob (0)->setValue (before > 0.5 ? 0.1 : 0.9, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (fresh->airwindows->getParameter (0), before);
    rig.panel->toggleEffectBypass (stale);
    EXPECT_FALSE (fresh->isBypassed());
    rig.panel->removeEffect (stale);
    EXPECT_EQ (chain.size(), 1);
}

TEST (DevicePanel, BuiltInDevicesWriteParametersAndTheirHandlersRemoveAndBypass)
{
    Rig rig;
    const int track = rig.trackId (0);
    auto& chain = rig.chainOf (track);
    chain.insertEffect ("Compressor", 0);
    chain.insertEffect ("Reverb", 1);
    rig.select (track);
    rig.panel->timerCallback();
    ASSERT_EQ (rig.panel->getEffectDevices().size(), 2);
    auto* compressor = rig.panel->getEffectDevices()[0];
    auto& effect = *chain.getChainEffect (0)->airwindows;
    // A built-in effect gets a knob for each of its parameters, whereas a hosted plug-in's are
    // limited to eight.
    EXPECT_EQ (compressor->getNumKnobs(), effect.nParams);
    EXPECT_EQ (compressor->getDetail(), juce::String (effect.category));
    EXPECT_EQ (compressor->getTitle(), "Compressor");

    compressor->getKnob (1)->setValue (0.25, juce::sendNotificationSync);
    EXPECT_NEAR (effect.getParameter (1), 0.25f, 1e-6f);
    const auto touched = rig.p().getRecording().getLastTouchedParam();
    // After the leading number come the parameter index, the track id and the chain index. Knob 1
    // of the effect at index 0 gives 1, track, 0; the hosted case further down, knob 2 of the
    // effect at index 1, gives 2, track, 1.
    EXPECT_EQ (touched, (zibro::recording::TouchedParam { 8, 1, track, 0, true }));
    // The name counts effects from 1, so chain index 0 reads as FX1.
    EXPECT_EQ (rig.p().getRecording().getLastTouchedParamName(),
               "FX1 Compressor: " + juce::String (effect.getParameterName (1)));

    // A value set by a command reaches the knob through the sync.
    effect.setParameter (1, 0.75f);
    // Setting the parameter on the effect does not move the knob; the sync reads the effect and
    // brings the knob up to date.
    rig.panel->syncKnobValues();
    EXPECT_NEAR (compressor->getKnob (1)->getValue(), 0.75, 1e-3);

    rig.panel->toggleEffectBypass (compressor);
    EXPECT_TRUE (chain.getChainEffect (0)->isBypassed());
    EXPECT_TRUE (compressor->isBypassed());
    rig.p().getUndoSteps().undo();
    ASSERT_EQ (chain.size(), 2);
    EXPECT_FALSE (chain.getChainEffect (0)->isBypassed()) << "the bypass is one undo step";
    rig.p().getUndoSteps().redo();
    EXPECT_TRUE (chain.getChainEffect (0)->isBypassed());
    rig.panel->timerCallback();
    // Fetched again, because the tick after the undo and redo can rebuild the devices and leave
    // the earlier pointer dangling.
    compressor = rig.panel->getEffectDevices()[0];

    // Selected first so that the removal also has a selection to clear; otherwise the panel would
    // keep a pointer to a device about to be deleted.
    rig.panel->selectDevice (compressor);
    rig.panel->removeEffect (compressor);
    EXPECT_EQ (chain.size(), 1);
    EXPECT_EQ (rig.panel->getSelectedDevice(), nullptr);
    // In use the call comes from a button on the device itself, and deleting the device there
    // would destroy an object whose code is still running. So the chain shrinks at once, the
    // components only when messages are pumped.
    EXPECT_EQ (rig.panel->getEffectDevices().size(), 2) << "the rebuild waits until the handler is done";
    zibrotest::pumpPending();
    ASSERT_EQ (rig.panel->getEffectDevices().size(), 1);
    EXPECT_EQ (rig.panel->getEffectDevices()[0]->getTitle(), "Reverb");
    // Reverb was at index 1; its device must carry the new index, or its handlers would address
    // the wrong place in the chain.
    EXPECT_EQ (rig.panel->getEffectDevices()[0]->chainIndex, 0);
}

// Four entries in one chain: more parameters than there are knobs, parameters with steps, no
// parameters at all, and an entry whose plug-in is absent.
TEST (DevicePanel, HostedDevicesShowEightSnappedKnobsAndMissingPlugins)
{
    Rig rig;
    const int track = rig.trackId (0);
    auto& chain = rig.chainOf (track);
    auto& wide = rig.addHosted (chain, std::make_unique<Plugin> (20), "Wide");
    auto stepped = std::make_unique<Plugin>();
    // The references stay valid when `stepped` is moved into the chain: the move hands over the
    // pointer, not the object, and the plug-in keeps its parameters.
    auto& toggle = stepped->add (std::make_unique<Param> ("Toggle", Param::Kind::boolean));
    auto& mode = stepped->add (std::make_unique<Param> ("Mode", Param::Kind::stepped, 5));
    const juce::String longName = "A parameter name that runs on for well over sixty-four characters in all";
    auto& named = stepped->add (std::make_unique<Param> (longName));
    rig.addHosted (chain, std::move (stepped), "Stepped");
    rig.addHosted (chain, std::make_unique<Plugin> (0), "Empty");
    // A null plug-in makes the entry of a missing one: the chain keeps its name and place with
    // nothing to run.
    chain.insertVST3Effect (chain.size(), nullptr, "id-gone", "Gone", "Maker");
    rig.select (track);
    rig.panel->timerCallback();
    const auto& devices = rig.panel->getEffectDevices();
    ASSERT_EQ (devices.size(), 4);

    EXPECT_EQ (devices[0]->getNumKnobs(), 8) << "20 parameters show the first 8";
    EXPECT_EQ (devices[0]->getDetail(), "Maker");
    EXPECT_TRUE (devices[0]->hasEditor);
    devices[0]->getKnob (3)->setValue (0.4, juce::sendNotificationSync);
    EXPECT_NEAR (wide.getParameters()[3]->getValue(), 0.4f, 1e-6f);

    auto* steps = devices[1];
    steps->getKnob (0)->setValue (0.49, juce::sendNotificationSync);
    EXPECT_EQ (toggle.value, 0.0f) << "a boolean at 0.49 writes 0";
    EXPECT_EQ (steps->getKnob (0)->getInterval(), 1.0);
    // Five steps have four gaps, so the interval is 1 / (5 - 1) = 0.25. 0.6 / 0.25 = 2.4 rounds to
    // 2, which gives 0.5. Multiples of 0.25 are exact in binary, so plain equality will do.
    steps->getKnob (1)->setValue (0.6, juce::sendNotificationSync);
    EXPECT_EQ (mode.value, 0.5f) << "5 steps: 0.6 writes 0.5";
    EXPECT_EQ (steps->getKnob (1)->getInterval(), 0.25);
    named.value = 0.3f;
    steps->getKnob (2)->setValue (0.7, juce::sendNotificationSync);
    // The parameter name is cut to 32 characters for the recording display, and the device at
    // index 1 counts as FX2.
    EXPECT_EQ (rig.p().getRecording().getLastTouchedParamName(), "FX2 Stepped: " + longName.substring (0, 32));
    EXPECT_EQ (rig.p().getRecording().getLastTouchedParam(), (zibro::recording::TouchedParam { 6, 2, track, 1, true }));
    EXPECT_EQ (devicetest::picture (*steps).getWidth(), steps->getWidth());

    EXPECT_EQ (devices[2]->getNumKnobs(), 0);
    EXPECT_EQ (devices[2]->getWidth(), 100) << "a device without knobs";

    EXPECT_EQ (devices[3]->getTitle(), "Missing: Gone");
    EXPECT_EQ (devices[3]->getDetail(), "Plugin not installed");
    EXPECT_FALSE (devices[3]->hasEditor);
    rig.panel->toggleEffectBypass (devices[3]);
    EXPECT_TRUE (chain.getChainEffect (3)->isBypassed()) << "a missing plug-in's power button still works";

    // A value the plug-in changed reaches the knob, snapped, at the next sync.
    mode.value = 0.8f;
    // 0.8 / 0.25 = 3.2 rounds to 3, so the knob shows 0.75.
    rig.panel->syncKnobValues();
    EXPECT_EQ (steps->getKnob (1)->getValue(), 0.75);
}

TEST (DevicePanel, HostedParameterRules)
{
    // Each row gives a raw value, what is written for it and the knob's interval. A boolean turns
    // on from 0.5 up. Values outside 0 to 1 are clamped, so 1.7 gives 1 and -0.2 gives 0. A
    // stepped parameter with a single step has no gap to divide by, as 1 / (1 - 1) shows, and is
    // treated like a plain one: 0.6 stays 0.6 and the interval is 0.001.
    const struct
    {
        Param::Kind kind;
        int steps;
        float in, snapped, interval;
    } cases[] = {
        { Param::Kind::boolean, 2, 0.49f, 0.0f, 1.0f },
        { Param::Kind::boolean, 2, 0.5f, 1.0f, 1.0f },
        { Param::Kind::stepped, 5, 0.6f, 0.5f, 0.25f },
        { Param::Kind::stepped, 5, 1.7f, 1.0f, 0.25f },
        { Param::Kind::stepped, 1, 0.6f, 0.6f, 0.001f },
        { Param::Kind::plain, 0, -0.2f, 0.0f, 0.001f },
        { Param::Kind::plain, 0, 0.33f, 0.33f, 0.001f },
    };
    for (const auto& c : cases)
    {
        Param p ("x", c.kind, c.steps);
        EXPECT_FLOAT_EQ (DevicePanel::snapHostedParameterValue (p, c.in), c.snapped) << c.in;
        EXPECT_FLOAT_EQ (DevicePanel::getHostedParameterInterval (p), c.interval) << c.in;
    }

    Rig rig;
    auto& panel = *rig.panel;
    // Touches parameters 0 to 7 in turn under key 3. The list puts the latest first and holds
    // seven, so 0 drops out.
    for (int j = 0; j < 8; ++j)
        panel.vst3MruTouch (3, j);
    EXPECT_EQ (panel.getVst3Mru (3), (std::vector<int> { 7, 6, 5, 4, 3, 2, 1 })) << "the eighth pushes the oldest out";
    panel.vst3MruTouch (3, 4);
    // Touching a listed parameter moves it to the front without a second entry, and the length
    // stays seven.
    EXPECT_EQ (panel.getVst3Mru (3), (std::vector<int> { 4, 7, 6, 5, 3, 2, 1 }));
    // With six parameters, 7 and 6 do not exist and are skipped, which leaves 4, 5, 3, 2, 1; the
    // lowest index not yet listed, 0, fills the free place.
    EXPECT_EQ (panel.getVst3DisplayParams (3, 6), (std::vector<int> { 4, 5, 3, 2, 1, 0 }));
    // Nothing was touched under key 9, so the first seven of the 20 are shown.
    EXPECT_EQ (panel.getVst3DisplayParams (9, 20), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6 }));

    EXPECT_FLOAT_EQ (DevicePanel::timeToNorm (0.0005f), 0.0f);
    // Both conversions are logarithmic. The time scale starts at 0.001 and spans a factor of 5000,
    // so 0.001 * 5000^0.37 must come back as 0.37. The release scale runs from 0.05 to 5, a factor
    // of 100. Input beyond an end stops there: 0.0005 gives 0 and 6 gives 1.
    EXPECT_NEAR (DevicePanel::timeToNorm (0.001f * std::pow (5000.0f, 0.37f)), 0.37f, 1e-4f);
    EXPECT_NEAR (DevicePanel::releaseToNorm (0.05f * std::pow (100.0f, 0.62f)), 0.62f, 1e-4f);
    EXPECT_FLOAT_EQ (DevicePanel::releaseToNorm (6.0f), 1.0f);
    EXPECT_EQ (DevicePanel::getCategoryColor ("Dynamics"), DevicePanel::getCategoryColor ("Dynamics"));
    EXPECT_NE (DevicePanel::getCategoryColor ("Dynamics"), DevicePanel::getCategoryColor ("Reverb"));
}

// Track ids are not positions: once a track in the middle is deleted the two differ, and a menu
// built from positions would offer the wrong tracks.
TEST (DevicePanel, SidechainMenuListsTracksInOrderAfterADeletion)
{
    Rig rig;
    auto& tracks = rig.p().getTrackSettings();
    while (rig.p().getTrackList().getNumTracks() < 4)
        tracks.addTrack (false);
    const int own = rig.trackId (0), gone = rig.trackId (1), c = rig.trackId (2), d = rig.trackId (3);
    tracks.setTrackName (d, "Drums");
    tracks.removeTrack (gone);
    ASSERT_EQ (rig.p().getTrackList().trackIndexForId (gone), -1);

    auto& chain = rig.chainOf (own);
    chain.insertEffect ("SidechainCompressor", 0);
    rig.select (own);
    rig.panel->timerCallback();
    ASSERT_EQ (rig.panel->getEffectDevices().size(), 1);
    auto* device = rig.panel->getEffectDevices()[0];

    const auto items = rig.panel->getSidechainItems (d);
    // One leading entry and the two other remaining tracks; the device's own track and the deleted
    // one are left out.
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].itemId, 1000);
    EXPECT_FALSE (items[0].ticked);
    // A track's item is 1001 plus its id, so even id 0 stays clear of the leading entry's 1000 and
    // of 0, which a JUCE popup menu returns when it is dismissed.
    EXPECT_EQ (items[1].itemId, 1001 + c);
    // An unnamed track shows its id plus one, not its place in the list, so the deletion does not
    // rename it.
    EXPECT_EQ (items[1].text, "Track " + juce::String (c + 1));
    EXPECT_EQ (items[2].itemId, 1001 + d);
    EXPECT_EQ (items[2].text, "Drums");
    EXPECT_TRUE (items[2].ticked);

    ASSERT_TRUE (rig.panel->applySidechainChoice (device, 1001 + d));
    EXPECT_EQ (chain.getChainEffect (0)->sidechainSourceTrackId.load(), d);
    EXPECT_FALSE (rig.panel->applySidechainChoice (device, 1001 + gone)) << "a source must name a track";
    zibrotest::pumpPending();
    // The choice rebuilds the devices once messages are pumped, so `device` is not used past this
    // point and the new one is fetched.
    ASSERT_EQ (rig.panel->getEffectDevices().size(), 1);
    EXPECT_TRUE (rig.panel->getEffectDevices()[0]->getDetail().contains (" | Aux: Drums"));

    // Written straight into the effect, since applySidechainChoice has just refused this id. This
    // is the state left when a track is deleted after it was chosen as a source.
    chain.getChainEffect (0)->sidechainSourceTrackId = gone;
    rig.panel->rebuildEffectDevicesFromChain();
    EXPECT_FALSE (rig.panel->getEffectDevices()[0]->getDetail().contains ("Aux")) << "a deleted source is not shown";
    EXPECT_FALSE (rig.panel->applySidechainChoice (rig.panel->getEffectDevices()[0], 0)) << "dismissed";
}

TEST (DevicePanel, LateRenderWarningFollowsRankAndTrackOrder)
{
    Rig rig;
    auto& instruments = rig.p().getTrackInstruments();
    const int first = rig.trackId (0), second = rig.trackId (1);
    using Sonvale::SynthType;
    // A source is late when its track renders after the target's. The instrument type decides
    // first: a HostedVST3 source is late for an FM target in either track order, while a
    // DiffSinger source is in time for FM even from the second track. With equal types the track
    // order decides, so second to first is late. A track feeding itself, or a target id that no
    // track has, is not late.
    const struct
    {
        SynthType firstType, secondType;
        int source, target;
        bool late;
    } cases[] = {
        { SynthType::HostedVST3, SynthType::FM, first, second, true },
        { SynthType::FM, SynthType::HostedVST3, second, first, true },
        { SynthType::SoundFont, SynthType::SoundFont, first, second, false },
        { SynthType::SoundFont, SynthType::SoundFont, second, first, true },
        { SynthType::FM, SynthType::DiffSinger, second, first, false },
        { SynthType::FM, SynthType::FM, first, first, false },
        { SynthType::FM, SynthType::FM, first, 9999, false },
    };
    for (const auto& c : cases)
    {
        instruments.setTrackSynthType (first, c.firstType);
        instruments.setTrackSynthType (second, c.secondType);
        EXPECT_EQ (instruments.sidechainSourceRendersLate (c.source, c.target), c.late)
            << (int) c.firstType << " " << (int) c.secondType << " " << c.source << "->" << c.target;
    }

    // The loop's last row left both tracks on FM, where the first track would be in time for the
    // second; the types are set again so that the warning is due.
    instruments.setTrackSynthType (first, SynthType::HostedVST3);
    instruments.setTrackSynthType (second, SynthType::FM);
    auto& chain = rig.chainOf (second);
    chain.insertEffect ("SidechainCompressor", 0);
    chain.getChainEffect (0)->sidechainSourceTrackId = first;
    rig.select (second);
    rig.panel->timerCallback();
    ASSERT_EQ (rig.panel->getEffectDevices().size(), 1);
    // The warning is UTF-8 text, and juce::String takes a bare char pointer as ASCII, hence the
    // explicit pointer type.
    EXPECT_TRUE (rig.panel->getEffectDevices()[0]->getDetail().endsWith (
        juce::String (juce::CharPointer_UTF8 (DevicePanel::lateRenderWarning))));
}

namespace
{
// Scans the fixture plug-in's file and returns a copy, as the array deletes its descriptions on
// return. If nothing is found the check fails, but the test goes on with an empty description
// instead of reading past an empty array.
juce::PluginDescription fixtureGain()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, ZIBRO_FIXTURE_ZIBRO_FIXTURE_GAIN_PATH);
    EXPECT_FALSE (found.isEmpty());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

bool hostedAt (AirwindowsEffectChain& chain, int index)
{
    auto* e = chain.getChainEffect (index);
    // The kind alone is not enough: a missing plug-in is also a chain entry, but with a null
    // `hosted`. Both conditions together mean that a plug-in was really loaded.
    return e != nullptr && e->kind == ChainEffect::Type::hostedPlugin && e->hosted != nullptr;
}
} // namespace

TEST (DevicePanel, HostedInsertionLandsWhereItWasAskedFor)
{
    Rig rig;
    const auto gain = fixtureGain();
    const int track = rig.trackId (0), other = rig.trackId (1);
    auto& chain = rig.chainOf (track);
    chain.insertEffect ("Compressor", 0);
    rig.select (track);

    // The chain starts with the Compressor at 0. Index 5 lies past the end and lands at 1, -1
    // lands at the front, and 1 lands between existing entries. A recorder is expected only in the
    // row where the plug-in lands at the index asked for.
    const struct
    {
        int index, landsAt;
        bool recorder;
    } cases[] = { { 5, 1, false }, { -1, 0, false }, { 1, 1, true } };
    int size = 1;
    for (const auto& c : cases)
    {
        rig.panel->insertVST3EffectAt (gain, c.index, true);
        // Loading finishes later through the message loop, so the test pumps until the chain has
        // grown by one.
        ASSERT_TRUE (zibrotest::pumpUntil ([&] { return chain.size() == size + 1; })) << c.index;
        ++size;
        EXPECT_TRUE (hostedAt (chain, c.landsAt)) << c.index;
        EXPECT_EQ (rig.p().getRecording().getEffectParamRecorder (track, c.landsAt) != nullptr, c.recorder) << c.index;
        // Done in every row, recorder or not, while the index still names this plug-in; a later
        // insertion can shift it.
        rig.p().getRecording().detachEffectRecorder (track, c.landsAt, chain.getChainEffect (c.landsAt)->hosted.get());
        zibrotest::pumpPending();
        ASSERT_EQ (rig.panel->getEffectDevices().size(), size);
        EXPECT_EQ (rig.panel->getEffectDevices()[c.landsAt]->getTitle(), gain.name);
    }

    // The channel changes while the plug-in loads: it still goes into the track asked for.
    rig.panel->insertVST3EffectAt (gain, 0, true);
    // Switched before any message is pumped, so the load finishes with the other track on screen.
    // The insertion must use the track from the request, not the one shown at the end.
    rig.select (other);
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return chain.size() == size + 1; }));
    EXPECT_TRUE (hostedAt (chain, 0));
    EXPECT_EQ (rig.chainOf (other).size(), 0);
    EXPECT_TRUE (rig.panel->getEffectDevices().isEmpty()) << "the panel shows the other track";
}

TEST (DevicePanel, APanelGoneDuringALoadDropsThePlugin)
{
    Rig rig;
    const auto gain = fixtureGain();
    const int track = rig.trackId (0);
    rig.select (track);
    rig.panel->insertVST3EffectAt (gain, 0, true);
    // The panel goes before the message loop has run, so the load completes with no panel to
    // return to.
    rig.panel.reset();
    zibrotest::pumpPending();
    // The expected result is that nothing arrives, so there is no condition to wait for. About
    // half a second of messages gives a late insertion time to show up; checking at once would
    // pass without testing anything.
    for (int i = 0; i < 50; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (rig.chainOf (track).size(), 0);
}

TEST (DevicePanel, PictureOfBuiltInHostedAndMissingDevices)
{
    Rig rig;
    const int track = rig.trackId (1);
    auto& chain = rig.chainOf (track);
    chain.insertEffect ("Compressor", 0);
    chain.insertEffect ("FennoLimiter", 1);
    rig.select (track);
    rig.panel->insertVST3EffectAt (fixtureGain(), 2, true);
    // The load must finish before the missing entry is added at index 3, which relies on three
    // entries being there.
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return chain.size() == 3; }));
    chain.insertVST3Effect (3, nullptr, "id-gone", "Gone Verb", "Maker");
    rig.panel->timerCallback();
    ASSERT_EQ (rig.panel->getEffectDevices().size(), 4);
    rig.panel->selectDevice (rig.panel->getEffectDevices()[0]);
    // Widened so that the last device and the insert column after it fit in the picture.
    rig.panel->setSize (rig.panel->getEffectDevices()[3]->getRight() + 40, 100);

    juce::Image image (juce::Image::RGB, rig.panel->getWidth(), rig.panel->getHeight(), true);
    {
        // The inner scope ends the drawing context before the pixels are read.
        juce::Graphics g (image);
        rig.panel->paintEntireComponent (g, false);
    }
    // The badge carries the track's colour; every column draws its "+" box.
    EXPECT_NE (image.getPixelAt (12, 60), image.getPixelAt (40, 60));
    const auto file = zibrotest::shotsFolder ("ZIBRO_DEVICE_SHOTS", "device-shots").getChildFile ("device-panel.png");
    zibrotest::savePng (image, file);
    EXPECT_TRUE (file.existsAsFile());
}

namespace
{
// A silent stereo file of `seconds` at 44.1 kHz.
juce::File writeWav (const juce::File& file, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) (44100 * seconds));
    // juce::AudioBuffer does not clear its memory, so the silence has to be written.
    audio.clear();
    // A JUCE file output stream appends to an existing file, so an older one is removed first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // The WAV header is completed when the writer is destroyed, on leaving this function, so the
    // file is ready to read only after the return.
    return file;
}

Sonvale::NoteDetails detailsOf (ProcessorFacets& p, int id)
{
    auto& notes = p.getNoteStoreAccess();
    // Holds the note lock until the function ends. The details are returned by value, so the copy
    // is finished before the lock is released and the caller keeps no pointer into the store.
    auto held = notes.lockNotes();
    const auto* note = notes.findNoteById (id);
    return note != nullptr ? note->details() : Sonvale::NoteDetails();
}

void giveSample (ProcessorFacets& p, int id, const juce::String& path, double offset)
{
    auto& notes = p.getNoteStoreAccess();
    auto held = notes.lockNotes();
    // The id must name an existing note, as the result is used without a check.
    auto& d = notes.findNoteForEdit (id)->editDetails();
    d.samplePath = path;
    d.sampleOffsetSec = offset;
}
} // namespace

TEST (DevicePanel, AutoSyncBeatsAreWholeSixteenthsOfTheSampleTempo)
{
    // Beats are seconds * bpm / 60, rounded to quarters of a beat. 1.9 s at 120 is 3.8 beats and
    // becomes 3.75. 0.05 s is 0.1 beats and would round to 0, but a sample that has a length gets
    // at least 0.25. A zero tempo or length gives 0, which means no sync.
    const struct
    {
        double seconds, bpm, beats;
    } cases[] = { { 2.0, 120.0, 4.0 }, { 1.9, 120.0, 3.75 }, { 0.05, 120.0, 0.25 }, { 2.0, 0.0, 0.0 }, { 0.0, 120.0, 0.0 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (DevicePanel::autoSyncBeats (c.seconds, c.bpm), c.beats) << c.seconds << " s at " << c.bpm;
}

TEST (DevicePanel, SampleButtonsEditTheSelectedSampleNotesOnly)
{
    Rig rig;
    auto& p = rig.p();
    const int track = rig.trackId (0);
    // Both files hold two seconds of silence; the tempo can come only from the "120bpm" in this
    // one's name.
    const auto loop = writeWav (juce::File (rig.home.home().string()).getChildFile ("loop 120bpm.wav"), 2.0);
    const auto plain = writeWav (juce::File (rig.home.home().string()).getChildFile ("plain.wav"), 2.0);
    auto& notes = p.getNotesAndLinks();
    const int a = notes.addNoteWithParams (60, 0.0f, 1.0f, 100, track);
    const int b = notes.addNoteWithParams (62, 1.0f, 1.0f, 100, track);
    const int c = notes.addNoteWithParams (64, 2.0f, 1.0f, 100, track);
    giveSample (p, a, loop.getFullPathName(), 0.0);
    giveSample (p, b, loop.getFullPathName(), 0.5);
    auto& panel = *rig.panel;

    panel.sampleNoteIds = { a, b, c };
    const double bpm = p.getTimelineState().getPreviewBpm() > 0 ? p.getTimelineState().getPreviewBpm() : 120.0;
    panel.autoSyncClicked();
    EXPECT_FLOAT_EQ (detailsOf (p, a).sampleSyncBeats, 4.0f);
    // Two seconds at 120 are 4 beats, which last 4 * 60 / bpm = 240 / bpm seconds in the project.
    // The rate is the sample time divided by that: at a project tempo of 120 it is 1 for the whole
    // sample, and 0.75 for the note that starts 0.5 s in.
    EXPECT_NEAR (detailsOf (p, a).samplePlaybackRate, 2.0 / (240.0 / bpm), 1e-5);
    EXPECT_NEAR (detailsOf (p, b).samplePlaybackRate, 1.5 / (240.0 / bpm), 1e-5) << "its offset shortens what plays";
    EXPECT_FLOAT_EQ (detailsOf (p, c).sampleSyncBeats, 0.0f) << "a note without a sample is left alone";

    panel.repitchClicked();
    EXPECT_EQ (detailsOf (p, a).sampleMode, 1);
    EXPECT_EQ (detailsOf (p, b).sampleMode, 1);
    EXPECT_EQ (detailsOf (p, c).sampleMode, 0);
    // The button names the mode that the next click brings, not the present one.
    EXPECT_EQ (panel.repitchButton.getButtonText(), "Stretch");
    panel.repitchClicked();
    EXPECT_EQ (detailsOf (p, a).sampleMode, 0);
    EXPECT_EQ (panel.repitchButton.getButtonText(), "Repitch");

    // A sample without a tempo, and a first note that is gone, change nothing.
    giveSample (p, a, plain.getFullPathName(), 0.0);
    panel.sampleNoteIds = { a };
    panel.autoSyncClicked();
    // The rate from the earlier sync is still there: without a tempo the click neither resets nor
    // recomputes it.
    EXPECT_NEAR (detailsOf (p, a).samplePlaybackRate, 2.0 / (240.0 / bpm), 1e-5);
    panel.sampleNoteIds = { -1, b }; // the first id is the smallest
    // The first id decides what both buttons do. It names no note, so neither may go on to `b`,
    // although that note exists and has a sample.
    panel.repitchClicked();
    panel.autoSyncClicked();
    EXPECT_EQ (detailsOf (p, b).sampleMode, 0);
}

TEST (DevicePanel, SpeakerComboSetsOneSpeakerUnlessBlending)
{
    Rig rig;
    auto& p = rig.p();
    const int track = rig.trackId (1);
    rig.select (track);
    auto speakerOf = [&] { return p.getTrackList().getTracks()[1].dsSpeaker; };
    auto& panel = *rig.panel;

    // The rows build on each other. "Alto" is stored; empty text is ignored and leaves it; in
    // blend mode the combo does not write, so "Tenor" has no effect; "(default)" stores an empty
    // name.
    const struct
    {
        const char* text;
        bool blend;
        const char* expected;
    } steps[] = { { "Alto", false, "Alto" }, { "", false, "Alto" }, { "Tenor", true, "Alto" }, { "(default)", false, "" } };
    for (const auto& s : steps)
    {
        panel.blendMode = s.blend;
        // Set without a notification, so speakerChanged runs once per row, by the call below.
        panel.speakerCombo.setText (s.text, juce::dontSendNotification);
        panel.speakerChanged();
        EXPECT_EQ (speakerOf(), juce::String (s.expected)) << s.text;
    }

    // No tick follows, so the panel still holds the id of the removed track when the combo
    // changes.
    p.getTrackSettings().removeTrack (track);
    panel.blendMode = false;
    panel.speakerCombo.setText ("Alto", juce::dontSendNotification);
    panel.speakerChanged(); // the track is gone: nothing, and no other track is written
    for (const auto& t : p.getTrackList().getTracks())
        EXPECT_TRUE (t.dsSpeaker.isEmpty());
}
