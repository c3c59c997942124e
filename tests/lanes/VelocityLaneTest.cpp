// The velocity lane: its bars (4 px at least, selected ones on top), the
// pick of the note under the pointer with click cycling on an injected
// clock, and the batch edit of the selection: values per mode, one undo
// step, the project marked modified and the next block playing the change.

#include "LanesRig.h"

#include "model/Note.h"
#include "model/Track.h"
#include "processor/DirtyMarks.h"
#include "processor/NotesAndLinks.h"
#include "processor/RenderCopies.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"
#include "support/PlayingHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <limits>
#include <set>

using lanestest::LanesRig;

namespace
{
struct VelocityRig : LanesRig
{
    std::set<int> selection;
    juce::uint32 now = 100000;
    bool leftDown = true;
    int t0 = 0;

    VelocityRig()
    {
        t0 = trackId (0);
        panel->currentTrackId = t0;
        panel->setScrollAndZoom (0, 40.0f, 4, 4, 0, 0.0f, true, 4);
        panel->selectedNotesSource = &selection;
        panel->velocityClock = [this] { return now; };
        panel->leftButtonDown = [this] { return leftDown; };
    }

    int note (int midi, float start, float length, int velocity = 127, int track = -100)
    {
        const auto n = zibrotest::addStoredNote (*p, midi, start, length, track == -100 ? t0 : track);
        auto held = p->getNotesAndLinks().lockNotes();
        p->getNotesAndLinks().findNoteForEdit (n.id)->velocity = velocity;
        return n.id;
    }

    const Sonvale::Note& stored (int id) { return *p->getNotesAndLinks().findNoteById (id); }

    juce::Colour trackColour() { return (juce::Colour) p->getTrackSettings().getTracks()[0].color; }

    // The bars of an 80 px body at the panel's x 60, drawn over black.
    juce::Image bars (int width = 400)
    {
        juce::Image image (juce::Image::ARGB, width, 80, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        panel->paintVelocityBars (g, { MidiCCLanePanel::headerWidth, 0, width - MidiCCLanePanel::headerWidth, 80 });
        return image;
    }
};
} // namespace

TEST (VelocityLane, AShortNoteIsFourPixelsWideInItsBarAndItsHits)
{
    VelocityRig r;
    const int id = r.note (60, 2.0f, 0.01f); // 0.4 px at 40 px per beat
    const auto image = r.bars();
    const int x0 = 60 + 80; // beat 2
    for (int x = x0; x < x0 + 3; ++x)
        EXPECT_NE (image.getPixelAt (x, 70), juce::Colours::black) << x;
    EXPECT_EQ (image.getPixelAt (x0 + 5, 70), juce::Colours::black);

    const std::vector<int> hit { id };
    EXPECT_EQ (r.panel->findNotesAtVelocityPos (x0 + 3, 40, 0, 80), hit);
    EXPECT_TRUE (r.panel->findNotesAtVelocityPos (x0 + 5, 40, 0, 80).empty());
    // Any height inside the row hits; above or below it nothing does.
    EXPECT_EQ (r.panel->findNotesAtVelocityPos (x0 + 1, 1, 0, 80), hit);
    EXPECT_TRUE (r.panel->findNotesAtVelocityPos (x0 + 1, -1, 0, 80).empty());
    EXPECT_TRUE (r.panel->findNotesAtVelocityPos (x0 + 1, 81, 0, 80).empty());
}

TEST (VelocityLane, BarsShowTheModesFieldAndSelectedBarsPaintOverHigherNotes)
{
    VelocityRig r;
    const int low = r.note (48, 1.0f, 2.0f, 127);
    r.note (72, 1.0f, 2.0f, 127);
    r.note (60, 5.0f, 1.0f, 64, r.trackId (1)); // another track's note is not drawn
    const int x = 60 + 80, y = 40;

    // Unselected bars are faint: the higher note's bar lies over the lower one's.
    const auto plain = r.bars();
    EXPECT_LT (plain.getPixelAt (x, y).getBrightness(), r.trackColour().getBrightness());
    EXPECT_EQ (plain.getPixelAt (60 + 205, y), juce::Colours::black);

    r.selection = { low };
    const auto selected = r.bars();
    EXPECT_EQ (selected.getPixelAt (x, y), r.trackColour());

    // Pan mode: the bar's height follows the pan of 64, about half the row.
    r.selection.clear();
    r.panel->velocityLaneMode = 1;
    const auto pan = r.bars();
    EXPECT_EQ (pan.getPixelAt (x, 20), juce::Colours::black);
    EXPECT_NE (pan.getPixelAt (x, 60), juce::Colours::black);
}

TEST (VelocityLane, WithoutTracksTheBarsTakeAPaletteColour)
{
    VelocityRig r;
    r.note (60, 1.0f, 2.0f, 127);
    r.p->getTrackSettings().getTracksForEdit().clear();
    EXPECT_NE (r.bars().getPixelAt (60 + 60, 40), juce::Colours::black);
}

TEST (VelocityLane, CollapsedTheLanePaintsOnlyItsHeader)
{
    VelocityRig r;
    r.note (60, 1.0f, 2.0f, 127);
    r.panel->velocityExpanded = false;
    juce::Image image (juce::Image::ARGB, 400, 80, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        r.panel->paintVelocityLane (g, { 0, 0, 400, 80 });
    }
    EXPECT_NE (image.getPixelAt (30, 40), juce::Colours::black);
    for (int x = 60; x < 400; x += 7)
        EXPECT_EQ (image.getPixelAt (x, 40), juce::Colours::black) << x;
}

TEST (VelocityLane, RepeatedClicksCycleThroughOverlappingNotes)
{
    struct Click
    {
        int dx;
        juce::uint32 dt; // after the previous click
        bool higher;     // expected pick
    };
    struct Case
    {
        const char* what;
        bool selectLower;
        std::vector<Click> clicks;
    };
    const Case cases[] = {
        { "higher, lower, higher", false, { { 0, 0, true }, { 3, 100, false }, { 0, 100, true } } },
        { "15 px away restarts at the top", false, { { 0, 0, true }, { 0, 100, false }, { 15, 100, true } } },
        { "14 px away still cycles", false, { { 0, 0, true }, { 14, 100, false } } },
        { "2000 ms later restarts", false, { { 0, 0, true }, { 0, 100, false }, { 0, 2000, true } } },
        { "1999 ms later still cycles", false, { { 0, 0, true }, { 0, 1999, false } } },
        { "the selected lower note comes first", true, { { 0, 0, false }, { 0, 100, true }, { 0, 100, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VelocityRig r;
        const int lower = r.note (48, 1.0f, 4.0f), higher = r.note (72, 1.0f, 4.0f);
        if (c.selectLower)
            r.selection = { lower };
        int x = 60 + 100;
        for (std::size_t k = 0; k < c.clicks.size(); ++k)
        {
            x += c.clicks[k].dx;
            r.now += c.clicks[k].dt;
            EXPECT_EQ (r.panel->findNoteAtVelocityPos (x, 40, 0, 80), c.clicks[k].higher ? higher : lower) << k;
        }
    }
}

TEST (VelocityLane, APickWithOneCandidateOrNoLeftButtonLeavesTheCycleAlone)
{
    VelocityRig r;
    const int only = r.note (60, 1.0f, 1.0f);
    const int lower = r.note (48, 4.0f, 2.0f), higher = r.note (72, 4.0f, 2.0f);
    EXPECT_EQ (r.panel->findNoteAtVelocityPos (60 + 60, 40, 0, 80), only);
    EXPECT_EQ (r.panel->velocityCycleIndex, -1);
    EXPECT_EQ (r.panel->lastVelocityClickTime, 0u);

    r.leftDown = false;
    EXPECT_EQ (r.panel->findNoteAtVelocityPos (60 + 200, 40, 0, 80), higher);
    EXPECT_EQ (r.panel->findNoteAtVelocityPos (60 + 200, 40, 0, 80), higher);
    EXPECT_TRUE (r.panel->velocityCycleIds.empty());
    juce::ignoreUnused (lower);
    EXPECT_EQ (r.panel->findNoteAtVelocityPos (60 + 400, 40, 0, 80), -1);
}

TEST (VelocityLane, BatchEditsClampIntoTheModesRange)
{
    struct Case
    {
        const char* what;
        int mode, item;
        float typed;
        int before, after;
    };
    const Case cases[] = {
        { "set velocity 0 gives the lowest, 1", 0, 1, 0.0f, 90, 1 },
        { "set velocity 127.9 truncates", 0, 1, 127.9f, 90, 127 },
        { "set velocity 300 clamps", 0, 1, 300.0f, 90, 127 },
        { "set pan 0", 1, 1, 0.0f, 64, 0 },
        { "set pan 300", 1, 1, 300.0f, 64, 127 },
        { "set expression 0", 2, 1, 0.0f, 127, 0 },
        { "set expression 127.9", 2, 1, 127.9f, 10, 127 },
        { "scale 0.5 on 101 rounds half up", 0, 2, 0.5f, 101, 51 },
        { "scale 0.5 on 1 stays at the lowest velocity", 0, 2, 0.5f, 1, 1 },
        { "scale 0 on pan gives 0", 1, 2, 0.0f, 64, 0 },
        { "add 10 near the top", 0, 3, 10.0f, 120, 127 },
        { "add -20 near the bottom", 0, 3, -20.0f, 10, 1 },
        { "add -20 to pan", 1, 3, -20.0f, 10, 0 },
        { "randomize 0 leaves the value", 0, 4, 0.0f, 77, 77 },
        { "text without a number adds 0 but raises velocity 0", 0, 3, 0.0f, 0, 1 },
        // Typed values past any int still clamp.
        { "set velocity 1e20", 0, 1, 1e20f, 90, 127 },
        { "add -1e20", 0, 3, -1e20f, 90, 1 },
        { "scale by infinity", 1, 2, std::numeric_limits<float>::infinity(), 64, 127 },
        { "scale by -1e30", 2, 2, -1e30f, 64, 0 },
        { "randomize 1e20 stays in range", 0, 4, 1e20f, 64, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VelocityRig r;
        const int id = r.note (60, 1.0f, 1.0f, 50);
        const int other = r.note (62, 1.0f, 1.0f, 50);
        {
            auto held = r.p->getNotesAndLinks().lockNotes();
            auto* n = r.p->getNotesAndLinks().findNoteForEdit (id);
            (c.mode == 0 ? n->velocity : c.mode == 1 ? n->pan : n->expression) = c.before;
        }
        const auto before = r.stored (id);
        r.panel->applyVelocityBatchEdit (c.item, c.typed, { id }, c.mode);
        const auto& after = r.stored (id);
        const int value = c.mode == 0 ? after.velocity : c.mode == 1 ? after.pan : after.expression;
        if (c.after < 0) // random: only the range is known
        {
            EXPECT_GE (value, 1);
            EXPECT_LE (value, 127);
        }
        else
            EXPECT_EQ (value, c.after);
        // The other two fields, and notes outside the set, stay.
        if (c.mode != 0)
            EXPECT_EQ (after.velocity, before.velocity);
        if (c.mode != 1)
            EXPECT_EQ (after.pan, before.pan);
        if (c.mode != 2)
            EXPECT_EQ (after.expression, before.expression);
        EXPECT_EQ (r.stored (other).velocity, 50);
    }
}

TEST (VelocityLane, RandomizeWithANegativeRangeUsesItsSize)
{
    VelocityRig r;
    std::set<int> ids;
    for (int i = 0; i < 200; ++i)
        ids.insert (r.note (40 + i % 40, 0.1f * (float) i, 1.0f, 64));
    r.panel->applyVelocityBatchEdit (4, -10.0f, ids, 0);
    std::set<int> seen;
    for (int id : ids)
    {
        const int v = r.stored (id).velocity;
        EXPECT_GE (v, 54);
        EXPECT_LE (v, 74);
        seen.insert (v);
    }
    EXPECT_GT (seen.size(), 5u); // drawn per note, not once
}

TEST (VelocityLane, ABatchEditIsOneUndoStepAndMarksTheProjectModified)
{
    zibrotest::ScopedTempHome home;
    auto p = createProcessor (ProcessorFlavour::standaloneProgram());
    p->getTrackSettings().initializeTracks (1);
    const int t = p->getTrackSettings().getTracks()[0].id;
    MidiCCLanePanel panel (*p, false);
    panel.stopTimer();
    panel.currentTrackId = t;
    const int a = zibrotest::addStoredNote (*p, 60, 0.0f, 1.0f, t).id;
    const int b = zibrotest::addStoredNote (*p, 64, 0.0f, 1.0f, t).id;
    lanestest::clearProjectModified (*p);
    const auto generation = p->getNotesAndLinks().getNoteLinkGeneration();
    const auto undoBefore = lanestest::undoDepth (*p);
    const auto mark = p->getDirtyMarks().getSessionEditMark();

    panel.applyVelocityBatchEdit (1, 30.0f, { a, b }, 0);
    EXPECT_NE (p->getDirtyMarks().getSessionEditMark(), mark); // the state is marked dirty, not only the undo step taken
    EXPECT_EQ (lanestest::undoDepth (*p), undoBefore + 1);
    EXPECT_TRUE (lanestest::projectModified (*p));
    EXPECT_GT (p->getNotesAndLinks().getNoteLinkGeneration(), generation);
    EXPECT_EQ (p->getNotesAndLinks().findNoteById (a)->velocity, 30);
    EXPECT_EQ (p->getNotesAndLinks().findNoteById (b)->velocity, 30);

    lanestest::undo (*p);
    EXPECT_EQ (p->getNotesAndLinks().findNoteById (a)->velocity, 100);
    EXPECT_EQ (p->getNotesAndLinks().findNoteById (b)->velocity, 100);
}

TEST (VelocityLane, TheNextBlockPlaysTheEditedVelocity)
{
    zibrotest::ScopedTempHome home;
    auto p = lanestest::makeProcessor();
    p->getTrackSettings().initializeTracks (1);
    const int t = p->getTrackSettings().getTracks()[0].id;
    MidiCCLanePanel panel (*p, false);
    panel.stopTimer();
    panel.currentTrackId = t;
    // The note starts one beat in; 512 samples at 48 kHz and 120 bpm are 1/48 beat.
    const int id = zibrotest::addStoredNote (*p, 60, 1.0f, 1.0f, t).id;
    p->setRateAndBufferSizeDetails (48000.0, 512);
    p->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (p->getRenderCopies().refreshRenderSnapshot());
    zibrotest::PlayingHost head;
    p->setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto block = [&] {
        buffer.clear();
        midi.clear();
        p->processBlock (buffer, midi);
        int velocity = -1;
        for (const auto meta : midi)
            if (meta.getMessage().isNoteOn() && meta.getMessage().getNoteNumber() == 60)
                velocity = meta.getMessage().getVelocity();
        return velocity;
    };
    for (int k = 0; k < 10; ++k)
        ASSERT_EQ (block(), -1);

    panel.applyVelocityBatchEdit (1, 40.0f, { id }, 0);
    zibrotest::pumpPending();
    int played = -1;
    for (int k = 0; k < 60 && played < 0; ++k)
        played = block();
    p->setPlayHead (nullptr);
    EXPECT_EQ (played, 40);
}

TEST (VelocityLane, TheContextMenuNamesTheModeAndNeedsASelection)
{
    VelocityRig r;
    for (const auto& [mode, text] : { std::pair { 0, "Set All Velocity To..." }, std::pair { 1, "Set All Pan To..." },
                                      std::pair { 2, "Set All Expression To..." } })
    {
        r.panel->velocityLaneMode = mode;
        const auto menu = r.panel->buildVelocityContextMenu();
        juce::PopupMenu::MenuItemIterator it (menu);
        juce::StringArray texts;
        while (it.next())
            texts.add (it.getItem().text);
        EXPECT_EQ (texts, juce::StringArray ({ text, "Scale By...", "Add...", "Randomize..." }));
    }
    // No selection: nothing opens (and nothing changes).
    r.panel->showVelocityContextMenu();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
