// Screenshots of the chord menu's parts and of a transform dialog and the
// per-chord overlay over the roll, for a person to look at. They land in
// $ZIBRO_PIANOROLL_SHOTS (default: pianoroll-shots in the working folder).

#include "PianoRollRig.h"

#include "chords/ChordTemplates.h"
#include "model/Track.h"
#include "pianoroll/ChordMenuSections.h"
#include "pianoroll/PerChordTransform.h"
#include "pianoroll/PianoRollRootSelector.h"
#include "pianoroll/TransformDialogs.h"
#include "processor/TrackSettings.h"

#include "support/HostParameters.h"

namespace
{
using rolltest::RollRig;
} // namespace

TEST (PianoRollShots, ChordMenuRootSelectorBesideAChordBrowserAndACommandListWithADisabledRow)
{
    // Every root-row icon (the last row's label has no icon word: the fallback),
    // a hovered and an open row, the browser's sections with a hovered chord,
    // and a command list with a hovered and a greyed-out row, at scales 1 and 2.
    using RootSelector = PianoRollComponent::ContextRootDropdownComponent;
    using Browser = PianoRollComponent::ChordDropdownComponent;
    using CommandList = PianoRollComponent::ContextCommandDropdownComponent;
    for (const float scale : { 1.0f, 2.0f })
    {
        RollRig r;
        const int root = zibrotest::addStoredNote (*r.p, 108, 1.0f, 4.0f).id;
        for (const auto& [midi, num, den] : std::vector<std::tuple<int, int, int>> { { 112, 5, 4 }, { 115, 3, 2 } })
            zibrotest::addLink (*r.p, zibrotest::addStoredNote (*r.p, midi, 1.0f, 4.0f).id, root, num, den);
        zibrotest::addStoredNote (*r.p, 104, 6.0f, 2.0f);
        r.roll->setGuiScale (scale);

        pianoroll::chordmenu::Facts facts;
        const auto sections = pianoroll::chordmenu::buildSections (Sonvale::chords::getChordTemplates(), facts);
        std::vector<RootSelector::Entry> entries;
        for (const char* label : { "Intervals", "Chords (From Root)", "Chords (Stacked)", "Harmonic Series",
                                   "Consecutive", "My Chords", "Chord Actions", "Move to Track", "Portamento", "Note",
                                   "Sample", "Other" })
            entries.push_back ({ label, {}, {} });
        RootSelector rootSelector (entries, scale, nullptr, nullptr, nullptr, nullptr);
        rootSelector.showAt ({ 40, 30 }, *r.roll);
        rootSelector.hoveredIndex = 1;
        rootSelector.openIndex = 2;
        Browser browser (*r.roll, *r.p, sections[1].chordItems, 108, nullptr, -1, 100, 1.0f, 4.0f, 0, scale, nullptr,
                         nullptr, nullptr, nullptr);
        const auto rowTop = rootSelector.localPointToGlobal (
            juce::Point<int> (rootSelector.width, rootSelector.margin + rootSelector.rowHeight));
        browser.showAt ({ rowTop.x - 2, rowTop.y }, *r.roll);
        browser.hoveredIndex = 1;
        CommandList commands ({ { 92001, "Snap", true }, { 92002, "Fast", true }, { 92003, "Standard (unavailable)", false },
                                { 92101, "Default (reset)", true } },
                              scale, nullptr, nullptr, nullptr, nullptr);
        commands.showAt ({ browser.getScreenBounds().getRight() + 20, 30 }, *r.roll);
        commands.hoveredIndex = 1;

        const auto area = juce::Rectangle<int> (0, 0, commands.getBoundsInParent().getRight() + 40, 620);
        const auto image = r.roll->createComponentSnapshot (area, true);
        zibrotest::savePng (image, rolltest::shotsFolder().getChildFile ("chord-menu-scale-" + juce::String ((int) scale)
                                                                         + ".png"));
        EXPECT_EQ (rootSelector.getScreenBounds().getWidth(), 204) << scale;
    }
}

// The roll in a viewport inside a host, chords on it: a transform dialog
// floating top right over the host, then the per-chord overlay's panels and
// bar over the chords.
TEST (PianoRollShots, ATransformDialogOverTheRollAndThePerChordOverlay)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.pixelsPerBeat = 80.0f;
    roll.noteHeight = 16.0f;
    roll.updateSize();
    std::set<int> chords;
    const int roots[] = { 60, 62, 57, 65 };
    for (int c = 0; c < 4; ++c)
        for (const int step : { 0, 4, 7 })
            chords.insert (zibrotest::addStoredNote (*r.p, roots[c] + step, 1.0f + 2.0f * (float) c, 1.5f).id);
    juce::Component host;
    host.setBounds (0, 0, 1000, 560);
    juce::Viewport viewport;
    host.addAndMakeVisible (viewport);
    viewport.setBounds (0, 0, 1000, 560);
    viewport.setViewedComponent (&roll, false);
    viewport.setViewPosition (0, roll.midiNoteToY (80));

    roll.selectedNoteIds = chords;
    roll.openTransformDialogById (6);
    ASSERT_NE (roll.transformDialog, nullptr);
    zibrotest::savePng (host.createComponentSnapshot (host.getLocalBounds()),
                        rolltest::shotsFolder().getChildFile ("transform-dialog-over-roll.png"));
    roll.transformDialog->switchToPerChord();
    zibrotest::pumpPending();
    ASSERT_NE (roll.perChordTransform, nullptr);
    EXPECT_EQ (roll.getPerChordController()->getNumGroups(), 4);
    zibrotest::savePng (host.createComponentSnapshot (host.getLocalBounds()),
                        rolltest::shotsFolder().getChildFile ("per-chord-overlay.png"));
    roll.getPerChordController()->cancel();
    viewport.setViewedComponent (nullptr, false);
}
