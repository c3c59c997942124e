// The browser's sidebar: the first selection from the target track, the
// rows built from the processor's state, and the dispatch of a choice.

#include "instrumentbrowser/BrowserClock.h"
#include "instrumentbrowser/BrowserContainer.h"
#include "instrumentbrowser/SidebarItems.h"

#include "hosting/VST3PluginScanner.h"
#include "model/Track.h"
#include "processor/PluginHosting.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackInstruments.h"
#include "processor/TrackList.h"
#include "processor/UserSettings.h"
#include "sampler/registry/SoundfontRegistry.h"
#include "theme/ColorPalette.h"

#include <map>

namespace InstrumentBrowser
{
namespace
{
// Buttons are 24 px high and 26 apart, leaving a 2 px gap. A heading takes 28 px in all: 4 above
// it, 22 for itself and 2 below.
constexpr int rowX = 4, rowWidth = 134, buttonHeight = 24, buttonAdvance = 26;
constexpr int labelLead = 4, labelHeight = 22, labelAdvance = 24;

// An unknown id falls back to the first track, and an empty list gives null. The pointer goes into
// the track list itself, so use it before the list can change.
const Sonvale::Track* targetTrack (const ProcessorFacets& p, int trackId)
{
    const auto& tracks = p.getTrackList().getTracks();
    const int index = p.getTrackList().trackIndexForId (trackId);
    if (index >= 0)
        return &tracks[(size_t) index];
    return tracks.empty() ? nullptr : &tracks.front();
}

// Instruments of one maker and format share an id and so a sidebar row. The prefixes must match
// those rebuildSidebar gives its rows, or the selected row is not lit. Any format other than VST3
// gets the second prefix.
juce::String hostedManufacturerId (const juce::PluginDescription& d)
{
    return (d.pluginFormatName == "VST3" ? "__vst3_mfr_" : "__vst2_mfr_") + d.manufacturerName;
}
} // namespace

void BrowserContainer::setupSidebar (ProcessorFacets* owner, int targetTrackId, bool targetsTrack)
{
    // The pointer and its alive flag are stored before anything else, because liveProcessor below
    // needs both.
    processor = owner;
    processorAlive = owner != nullptr ? owner->getAliveFlag() : nullptr;
    trackId = targetTrackId;
    hasTrack = targetsTrack;

    if (auto* p = liveProcessor())
    {
        auto& instruments = p->getTrackInstruments();
        // The name browsed last, or the registry's default when none is stored. It serves a
        // browser without a track and a track without a sound font name.
        const auto fallback = [&instruments] {
            const auto last = instruments.getLastBrowsedSoundfont();
            return last.isNotEmpty() ? last : instruments.getSoundfontRegistry().getDefaultSoundfontName();
        };
        const auto* track = hasTrack ? targetTrack (*p, trackId) : nullptr;
        if (track == nullptr)
            selectedId = fallback();
        else
        {
            using Type = Sonvale::SynthType;
            switch (track->synthType)
            {
                case Type::FM: selectedId = "__dx7__"; break;
                case Type::DiffSinger: selectedId = "__diffsinger__"; break;
                case Type::Utau: selectedId = "__utau__"; break;
                case Type::VirtualAnalog: selectedId = "__va__"; break;
                case Type::NodeGraph: selectedId = "__nodegraph__"; break;
                // A track stores the plugin's identifier, while the sidebar lists makers, so the
                // scanner's list is searched for the matching plugin. If it is no longer listed,
                // the selection stays empty and no row is lit.
                case Type::HostedVST3:
                {
                    selectedId = {};
                    for (const auto& d : p->getPluginHosting().getVST3Scanner().getInstruments())
                        if (d.createIdentifierString() == track->vst3PluginId)
                        {
                            selectedId = hostedManufacturerId (d);
                            break;
                        }
                    break;
                }
                case Type::SoundFont:
                default: selectedId = track->soundfontName.isNotEmpty() ? track->soundfontName : fallback(); break;
            }
        }
    }
    // Comes after the selection is set, since each row takes its lit state from selectedId as it
    // is made.
    rebuildSidebar();

    // The container may be deleted or hidden before the delay ends; the focus request is then
    // dropped.
    juce::Component::SafePointer<BrowserContainer> safe (this);
    clock().callAfter (100, [safe] {
        if (auto* c = safe.getComponent(); c != nullptr && c->searchBox.isShowing())
            c->searchBox.grabKeyboardFocus();
    });
}

// Deletes the old rows, then adds new ones from top to bottom, with y as the running position
// shared by both helpers. Without a live processor only the synth group is listed, since the other
// groups are read from the processor.
void BrowserContainer::rebuildSidebar()
{
    sidebarButtons.clear();
    sectionLabels.clear();
    int y = 4;
    const auto addLabel = [this, &y] (const juce::String& text) {
        auto* label = sectionLabels.add (new SectionLabel (text));
        y += labelLead;
        label->setBounds (rowX, y, rowWidth, labelHeight);
        y += labelAdvance;
        sidebarContent.addAndMakeVisible (label);
    };
    const auto addButton = [this, &y] (const juce::String& text, const juce::String& id, juce::Colour colour,
                                       const juce::String& badge) {
        auto* button = sidebarButtons.add (new SidebarButton (text, colour, badge));
        button->setComponentID (id);
        // Set without notification, so building the rows does not run their click handlers.
        button->setToggleState (id == selectedId, juce::dontSendNotification);
        button->setBounds (rowX, y, rowWidth, buttonHeight);
        y += buttonAdvance;
        button->onClick = [this, button] {
            // A local copy, because a handler may rebuild the sidebar and delete this button while
            // the click is still being handled.
            const auto clicked = button->getComponentID();
            // Handled before the selection code, so this row never becomes the selection: it runs
            // its own handler and leaves selectedId alone.
            if (clicked == "__external__")
            {
                // The handler closes the browser, this button with it: run a copy.
                if (auto handler = onExternalSelected)
                    handler();
                return;
            }
            // Clicking the row that is already selected does nothing, so its source is not applied
            // a second time.
            if (button->getToggleState() && clicked != selectedId)
                selectSidebarItem (clicked);
        };
        sidebarContent.addAndMakeVisible (button);
    };

    auto* p = liveProcessor();
    if (p != nullptr && p->getUserSettings().getUserPreferences().hasFavorites())
        addButton ("Favorites", "__favorites__", juce::Colour (0xFFFFD700),
                   juce::String ((int) p->getUserSettings().getUserPreferences().getFavorites().size()));

    if (p != nullptr)
    {
        // Counts instruments per maker in one map for each format. Two VST3 instruments by maker A
        // and one by maker B give the rows A with badge 2 and B with badge 1, in the map's sorted
        // order.
        std::map<juce::String, int> vst3Makers, otherMakers; // juce::String order, case-sensitive
        for (const auto& d : p->getPluginHosting().getVST3Scanner().getInstruments())
            ++(d.pluginFormatName == "VST3" ? vst3Makers : otherMakers)[d.manufacturerName];
        // The prefix plus the maker's name becomes the row's id, the same text
        // hostedManufacturerId builds. An empty group gets no heading.
        const auto addGroup = [&] (const std::map<juce::String, int>& makers, const juce::String& heading,
                                   const char* prefix, juce::Colour colour) {
            if (makers.empty())
                return;
            addLabel (heading);
            for (const auto& [maker, count] : makers)
                addButton (maker, prefix + maker, colour, juce::String (count));
        };
        addGroup (vst3Makers, TRANS ("VST3 INSTRUMENTS"), "__vst3_mfr_", ColorPalette::accentGreen);
        addGroup (otherMakers, TRANS ("VST2 INSTRUMENTS"), "__vst2_mfr_", ColorPalette::accentTeal);
    }

    addLabel (TRANS ("SYNTHS"));
    addButton ("Torvo-6 FM", "__dx7__", ColorPalette::accentOrange, {});
    addButton ("Mirel-12 VA", "__va__", ColorPalette::accentPurple, {});
    addButton ("DiffSinger", "__diffsinger__", ColorPalette::accentPurple.brighter (0.2f), {});
    addButton ("UTAU", "__utau__", ColorPalette::accentOrange.brighter (0.2f), {});
    addButton (TRANS ("Patch (Modular)"), "__nodegraph__", ColorPalette::accentTeal, {});
    // Offered only when the browser opened for an existing track.
    if (hasTrack)
        addButton ("External MIDI", "__external__", ColorPalette::accentOrange, {});

    if (p != nullptr)
    {
        const auto& registry = p->getTrackInstruments().getSoundfontRegistry();
        // Splits the registry's names into two groups and keeps its order within each. The name
        // itself serves as the row's id, which is how selectSidebarItem ends up treating it as a
        // sound font.
        juce::StringArray bundles, libraries;
        for (const auto& name : registry.getAvailableSoundfonts())
            (registry.isSfzLibraryEntry (name) ? bundles : libraries).add (name);
        if (! bundles.isEmpty())
        {
            addLabel (TRANS ("BUNDLES"));
            for (const auto& name : bundles)
                addButton (name, name, ColorPalette::accentBlue.brighter (0.15f), {});
        }
        if (! libraries.isEmpty())
        {
            addLabel (TRANS ("LIBRARIES"));
            for (const auto& name : libraries)
                addButton (name, name, ColorPalette::accentBlue, {});
        }
    }
    // The width is the 150 px sidebar less 8 for the scroll bar, as in resized. With no processor
    // and no track, one heading and five buttons bring y from 4 to 162, so the height is 166.
    sidebarContent.setSize (142, y + 4);
}

// Updates the selection and the lit row before any handler runs, so a handler that reads the
// container sees the new choice.
void BrowserContainer::selectSidebarItem (const juce::String& id)
{
    selectedId = id;
    // Lights the matching row and turns the others off. No notification is sent, as that would run
    // the click handlers again.
    for (auto* button : sidebarButtons)
        button->setToggleState (button->getComponentID() == id, juce::dontSendNotification);

    // Copies: a handler may replace the page this call came from.
    const auto source = [this] (const juce::String& internalId) {
        if (auto handler = onSourceSelected)
            handler (internalId);
    };
    // These three rows have sidebar ids that differ from the ids the source handler expects, so
    // they are translated. The vocal synths and the hosted makers pass their id unchanged.
    if (id == "__dx7__")
        source ("__dx7_fm_synth__");
    else if (id == "__va__")
        source ("__va_synth__");
    else if (id == "__nodegraph__")
        source ("__nodegraph_synth__");
    else if (id == "__diffsinger__" || id == "__utau__" || id.startsWith ("__vst3_mfr_") || id.startsWith ("__vst2_mfr_"))
        source (id);
    else
    {
        // What remains is the favourites row or a sound font name. Only a name is remembered, as
        // setupSidebar later uses it as a first selection; the favourites id would not name a
        // sound font there.
        if (id != "__favorites__")
            if (auto* p = liveProcessor())
                p->getTrackInstruments().setLastBrowsedSoundfont (id);
        if (auto handler = onSoundfontSelected)
            handler();
    }
}
} // namespace InstrumentBrowser
