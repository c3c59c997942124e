// The paint pass: the order of its layers, when the cached relationship
// layers are redrawn, the selection seen once, and the bands it draws
// itself. The cache area, the velocity line, drop previews, the remote
// instance banner, the slow-paint log and the in-place writes under the note
// lock are in PianoRollPaintCacheTest.cpp.

#include "PaintTestRig.h"

#include "arranger/BeatRulerComponent.h"

#include <algorithm>
#include <atomic>
#include <thread>

using namespace painttest;

// Each paint leaves its layers in r.layers in drawing order, and the checks compare that record as
// a sequence, so a layer drawn in the wrong place fails just like a missing one. The test looks
// first at the link and note layers alone, then at the full stack, then at layers that have to be
// absent.
TEST (PianoRollPaint, LayersComeInTheirFixedOrderAndNotesMoveWithTheLinkMode)
{
    LinkedRig r;
    struct Case
    {
        const char* what;
        bool advanced;
        int modifiers;
        std::vector<L> order;
    };
    // The label layers are expected only in the two cases with a key held. The filter in the check
    // below lets them through, so labels drawn without a modifier would break the comparison.
    const Case cases[] = {
        { "advanced links: back layer under the notes", true, 0,
          { L::relationshipBackLayer, L::notes, L::relationshipFrontLayer } },
        { "advanced links with Alt: simple, notes first", true, juce::ModifierKeys::altModifier,
          { L::notes, L::relationshipBackLayer, L::relationshipFrontLayer, L::relationshipLabelsBack,
            L::relationshipLabelsFront } },
        { "simple links", false, 0, { L::notes, L::relationshipBackLayer, L::relationshipFrontLayer } },
        { "advanced links with Shift: labels around the notes", true, juce::ModifierKeys::shiftModifier,
          { L::relationshipBackLayer, L::relationshipLabelsBack, L::notes, L::relationshipFrontLayer,
            L::relationshipLabelsFront } },
    };
    for (const auto& c : cases)
    {
        r.setAdvancedLinks (c.advanced);
        // Built inside the loop, so the object spans this case's paint and is gone before the next
        // case makes its own.
        ScopedModifiers keys (c.modifiers);
        r.paint();
        EXPECT_EQ (orderOf (r.layers, { L::relationshipBackLayer, L::relationshipLabelsBack, L::notes,
                                        L::relationshipFrontLayer, L::relationshipLabelsFront }),
                   c.order)
            << c.what;
    }

    // The whole stack, back to front, with every optional layer on.
    rolltest::transportOf (*r.p).setLoopSection (true, 1.0, 3.0);
    BeatRulerComponent ruler;
    ruler.timeSelectionStart = 2.0f;
    ruler.timeSelectionEnd = 4.0f;
    r.roll->setBeatRuler (&ruler);
    r.roll->isBoxSelecting = true;
    r.roll->selectionBox = { 10, 10, 50, 50 };
    r.roll->propertyLineActive = true;
    r.setAdvancedLinks (true);
    r.paint();
    const std::vector<L> stack = { L::grid, L::loopSection, L::timeSelection, L::rootPathZones, L::noteLoopRegions,
                                   L::clipLoopTarget, L::ghostNotes, L::referenceWaveform, L::waveformOverlay,
                                   L::pitchReference, L::relationshipBackLayer, L::notes, L::relationshipFrontLayer,
                                   L::sampleOverlays, L::virtualRoots, L::pendingLinkPreview, L::vocalOverlays,
                                   L::playhead, L::selectionBox, L::velocityLine, L::dropPreviews };
    std::vector<L> drawn;
    // The two line layers are recorded only when the cached link layers are redrawn, so whether
    // they appear depends on the cache and not on the stacking order. They are dropped before the
    // exact comparison.
    for (auto l : r.layers)
        if (l != L::relationshipLinesBack && l != L::relationshipLinesFront)
            drawn.push_back (l);
    EXPECT_EQ (drawn, stack);

    // Switched off: no ghosts in multi-track mode, no links at all without showLinks.
    r.roll->multiTrackMode = true;
    r.roll->showLinks = false;
    r.roll->showReferenceWaveform = false;
    r.roll->showWaveformOverlay = false;
    r.paint();
    for (auto l : { L::ghostNotes, L::relationshipBackLayer, L::relationshipFrontLayer, L::virtualRoots,
                    L::referenceWaveform, L::waveformOverlay })
        EXPECT_EQ (r.count (l), 0) << (int) l;
    // The notes still being painted once shows that the zero counts above come from the switches
    // and not from a paint that drew nothing.
    EXPECT_EQ (r.count (L::notes), 1);
    // The ruler is declared after the rig and so is destroyed before it. Detaching it here keeps
    // the roll from holding a pointer to a dead ruler.
    r.roll->setBeatRuler (nullptr);
}

// The line layers serve as the probe: they are counted once when the cached layers are rebuilt and
// not at all when they are reused. Counts cover the latest paint only, which is why the second
// paint can read 0 after the first read 1.
TEST (PianoRollPaint, AnUnchangedPaintReusesTheRelationshipLayers)
{
    LinkedRig r;
    r.paint();
    EXPECT_EQ (r.count (L::relationshipLinesBack), 1);
    EXPECT_EQ (r.count (L::relationshipLinesFront), 1);
    EXPECT_FALSE (r.roll->relationshipLayersDirty);
    r.paint();
    EXPECT_EQ (r.count (L::relationshipLinesBack), 0);
    EXPECT_EQ (r.count (L::relationshipLinesFront), 0);

    // Each key of the cache redraws the layers once.
    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    // The changes are never undone, so each case starts from the state the earlier ones left. A
    // new case has to set a value that differs from that state, or nothing is invalidated and the
    // count stays 0.
    const Case cases[] = {
        { "zoom", [&] { r.roll->pixelsPerBeat = 60.0f; } },
        { "row height", [&] { r.roll->noteHeight = 20.0f; } },
        { "selection", [&] { r.roll->selectedNoteIds = { r.master }; } },
        { "multi-track", [&] { r.roll->multiTrackMode = true; } },
        { "track", [&] { r.roll->setLocalSelectedTrack (1); } },
        { "a note change", [&] {
             // The velocity is written under the note lock, and the lock is released before the
             // change is announced.
             auto held = r.notes().lockNotes();
             r.notes().findNoteForEdit (r.master)->velocity = 30;
             held.release();
             r.notes().markNoteLinkDataChanged (false);
         } },
        { "the marks", [&] { r.roll->markRelationshipCacheDirty(); } },
        { "link mode", [&] { r.setAdvancedLinks (false); } },
        { "the painted area", [&] { r.roll->viewportCacheBounds = {}; } },
    };
    // Has to run before the loop, because the "track" case selects track 1 and the lambdas run
    // only when the loop calls them.
    r.p->getTrackSettings().initializeTracks (2);
    for (const auto& c : cases)
    {
        c.change();
        // Only the last case paints another rectangle. Both paints of a case use the same one,
        // otherwise the second would itself change the painted area. The juce::String makes this a
        // comparison of text; two plain char pointers would compare addresses.
        r.paint (c.what == juce::String ("the painted area") ? juce::Rectangle<int> { 200, 0, 400, 300 }
                                                             : juce::Rectangle<int> { 0, 0, 800, 600 });
        EXPECT_EQ (r.count (L::relationshipLinesBack), 1) << c.what;
        r.paint (c.what == juce::String ("the painted area") ? juce::Rectangle<int> { 200, 0, 400, 300 }
                                                             : juce::Rectangle<int> { 0, 0, 800, 600 });
        EXPECT_EQ (r.count (L::relationshipLinesBack), 0) << c.what << ", again";
    }
}

// What counts is whether each link touches a selected note, not merely that the selected link
// changed.
TEST (PianoRollPaint, ASelectedLinkInvalidatesTheLayersOnlyWhenItsNotesAreNotSelected)
{
    LinkedRig r;
    const int third = zibrotest::addStoredNote (*r.p, 64, 2.0f).id;
    // The master now belongs to both links, while the slave belongs to r.link only. Selecting the
    // master therefore covers a move between the links, but selecting the slave leaves otherLink
    // uncovered and forces a redraw.
    const int otherLink = zibrotest::addLink (*r.p, third, r.master, 5, 4);
    struct Case
    {
        const char* what;
        std::set<int> selection;
        int from, to;
        bool redrawn;
    };
    const Case cases[] = {
        { "an unselected link to none", {}, r.link, -1, true },
        { "none to an unselected link", {}, -1, r.link, true },
        { "between links that touch selected notes", { r.master }, r.link, otherLink, false },
        { "a link touching the selection to an untouched one", { r.slave }, r.link, otherLink, true },
        { "an unknown link", {}, -1, 12345, false },
    };
    for (const auto& c : cases)
    {
        r.roll->selectedNoteIds = c.selection;
        r.roll->selectedLinkId = c.from;
        // The first paint takes in the new note selection and starting link, and the second has to
        // come from the cache. Any redraw after the next change is then due to the selected link
        // alone.
        r.paint();
        r.paint();
        ASSERT_EQ (r.count (L::relationshipLinesBack), 0) << c.what;
        r.roll->selectedLinkId = c.to;
        r.paint();
        EXPECT_EQ (r.count (L::relationshipLinesBack), c.redrawn ? 1 : 0) << c.what;
        // The remembered link has to follow even when nothing is redrawn, as with the unknown id
        // 12345, or later paints would compare against an outdated one.
        EXPECT_EQ (r.roll->lastSeenSelectedLinkId, c.to) << c.what;
    }
}
