// The roll as it is made, its tools and cursors, the velocity it remembers
// for new notes, previews, the edge auto-pan of a move drag on a test clock,
// and the hit test inside a viewport.

#include "PianoRollRig.h"

#include "theme/ColorPalette.h"

#include <cmath>

namespace
{
using rolltest::RollRig;
using Tool = PianoRollComponent::Tool;

TEST (PianoRollState, StartsWithTheDocumentedSettings)
{
    RollRig r;
    const auto& roll = *r.roll;
    EXPECT_EQ (roll.currentTool, PianoRollComponent::Pointer);
    EXPECT_EQ (roll.noteHeight, 27.0f);
    EXPECT_EQ (roll.pixelsPerBeat, 54.0f);
    EXPECT_EQ (roll.timelineBeats, 128);
    EXPECT_EQ (roll.noteColorMode, 1);
    EXPECT_TRUE (roll.showLinks && roll.showWaveformOverlay && roll.showReferenceWaveform && roll.showGhostNotes
                 && roll.showNoteLabels && roll.linkDuplicatesToSources && roll.swingEnabled);
    EXPECT_FALSE (roll.multiTrackMode || roll.trackFilterActive || roll.showAuxTracks || roll.useLocalTrackSelection);
    EXPECT_EQ (roll.localSelectedTrackId, -1);
    EXPECT_EQ (roll.newNoteVelocity, 100);
    EXPECT_EQ (roll.newNoteVelocitySourceId, -1);
    EXPECT_EQ (roll.swingDivision, 4);
    EXPECT_EQ (roll.beatsPerBar, 4);
    EXPECT_EQ (roll.beatDenominator, 4);
    EXPECT_EQ (roll.lastMousePosition, juce::Point<int> (-1, -1));
    EXPECT_TRUE (roll.isOpaque());
    EXPECT_TRUE (roll.getWantsKeyboardFocus());
    EXPECT_FALSE (roll.isTimerRunning());
    EXPECT_EQ (roll.getWidth(), 128 * 54);
    EXPECT_EQ (roll.getHeight(), 128 * 27);
    EXPECT_EQ (roll.playheadGlow.getColor(), ColorPalette::loopOrange.withAlpha (0.35f));
    EXPECT_EQ (roll.playheadGlow.getRadius(), 8);
    EXPECT_EQ (roll.playheadGlow.getSpread(), 3);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (roll.roleColours[i], ColorPalette::trackSetPrimary[i]);
}

TEST (PianoRollState, TheEditorsEarlierNamesAreTheSameMembers)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.totalBeats = 32;
    roll.trackFilter = { 2 };
    roll.multiTrackEdit = true;
    roll.selectedTrackId = 3;
    roll.timeSigNumerator = 7;
    roll.paintCacheDirty = false;
    EXPECT_EQ (roll.timelineBeats, 32);
    EXPECT_EQ (roll.trackFilterIds, std::set<int> { 2 });
    EXPECT_TRUE (roll.multiTrackMode);
    EXPECT_EQ (roll.localSelectedTrackId, 3);
    EXPECT_EQ (roll.beatsPerBar, 7);
    EXPECT_FALSE (roll.relationshipLayersDirty);
    int undone = 0;
    roll.onViewsNeedRepaint = [&] { ++undone; };
    roll.onUndoRedo();
    EXPECT_EQ (undone, 1);
    EXPECT_EQ (roll.getEditProcessor(), r.p.get());
}

TEST (PianoRollState, ToolsHaveTheirNamesAndActions)
{
    struct Case
    {
        int tool;
        const char* name;
        const char* action;
    };
    const Case cases[] = {
        { 1, "Pointer", "tool_pointer" },      { 2, "Time Select", "tool_timesel" },
        { 3, "Pen", "tool_pen" },              { 4, "Eraser", "tool_eraser" },
        { 5, "Knife", "tool_knife" },          { 6, "Pitch Bend", "tool_pitchbend" },
        { 7, "Draw Pitch", "tool_drawpitch" }, { 8, "Erase Pitch", "tool_erasepitch" },
        { 9, "Freeze Pitch", "tool_freezepitch" }, { 10, "Vibrato", "tool_vibrato" },
        { 11, "Formant", "tool_vpe_formant" }, { 12, "Amplitude", "tool_vpe_amplitude" },
        { 13, "Time", "tool_vpe_time" },       { 14, "Split", "tool_vpe_split" },
        { 15, "Heal", "tool_vpe_heal" },       { 16, "Transition", "tool_vpe_transition" },
        { 17, "Draw Bend", "tool_drawbend" },  { 0, "Unknown", "" },
        { 18, "Unknown", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (PianoRollComponent::getToolName (c.tool), c.name) << c.tool;
        EXPECT_EQ (PianoRollComponent::getToolActionId (c.tool), c.action) << c.tool;
    }
}

TEST (PianoRollState, EachToolInstallsItsCursorAndTheVocalExpressionToolsKeepTheLastOne)
{
    RollRig r;
    auto& roll = *r.roll;
    const juce::MouseCursor arrow (juce::MouseCursor::NormalCursor), ibeam (juce::MouseCursor::IBeamCursor),
        cross (juce::MouseCursor::CrosshairCursor), hand (juce::MouseCursor::PointingHandCursor);
    struct Case
    {
        Tool tool;
        const juce::MouseCursor* cursor;
    };
    const Case cases[] = {
        { PianoRollComponent::Pointer, &arrow },          { PianoRollComponent::TimeSelect, &ibeam },
        { PianoRollComponent::Pen, &roll.penCursor },      { PianoRollComponent::Eraser, &roll.eraserCursor },
        { PianoRollComponent::Knife, &roll.knifeCursor },  { PianoRollComponent::PitchBend, &roll.pitchBendCursor },
        { PianoRollComponent::DrawPitch, &cross },        { PianoRollComponent::ErasePitch, &roll.eraserCursor },
        { PianoRollComponent::FreezePitch, &hand },       { PianoRollComponent::Vibrato, &roll.vibratoCursor },
        { PianoRollComponent::DrawBend, &cross },
    };
    for (const auto& c : cases)
    {
        roll.setCurrentTool (c.tool);
        EXPECT_EQ (roll.getCurrentTool(), c.tool);
        EXPECT_TRUE (roll.getMouseCursor() == *c.cursor) << PianoRollComponent::getToolName (c.tool);
    }
    // The nine custom cursors are distinct from one another.
    const juce::MouseCursor* custom[] = { &roll.penCursor,      &roll.eraserCursor,   &roll.knifeCursor,
                                          &roll.pitchBendCursor, &roll.vibratoCursor, &roll.fadeInCursor,
                                          &roll.fadeOutCursor,  &roll.loopSeamCursor, &roll.plusBadgeCursor };
    for (size_t i = 0; i < std::size (custom); ++i)
        for (size_t j = i + 1; j < std::size (custom); ++j)
            EXPECT_FALSE (*custom[i] == *custom[j]) << i << " " << j;

    for (int t = PianoRollComponent::VpeFormant; t <= PianoRollComponent::VpeTransition; ++t)
    {
        roll.setCurrentTool (PianoRollComponent::Knife);
        roll.setCurrentTool ((Tool) t);
        EXPECT_EQ (roll.getCurrentTool(), t);
        EXPECT_TRUE (roll.getMouseCursor() == roll.knifeCursor) << t;
    }
}

TEST (PianoRollState, VibratoAgainOnlyReinstallsItsCursorAndLeavingItCommitsAnOpenEdit)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.setCurrentTool (PianoRollComponent::Vibrato);
    roll.vibratoNoteId = 4;
    roll.setMouseCursor (juce::MouseCursor::NormalCursor);
    roll.setCurrentTool (PianoRollComponent::Vibrato);
    EXPECT_TRUE (roll.getMouseCursor() == roll.vibratoCursor);
    EXPECT_EQ (roll.vibratoNoteId, 4) << "still open";

    roll.setCurrentTool (PianoRollComponent::Pen);
    EXPECT_EQ (roll.vibratoNoteId, -1) << "committed (its note is gone: only the tool state resets)";
    EXPECT_EQ (roll.getCurrentTool(), PianoRollComponent::Pen);

    // Without an open edit nothing is committed.
    roll.calls.clear();
    roll.vibratoNoteId = -1;
    roll.setCurrentTool (PianoRollComponent::Vibrato);
    roll.setCurrentTool (PianoRollComponent::Pointer);
    EXPECT_TRUE (roll.calls.empty());
}

TEST (PianoRollState, TheNineCursorsAreDrawnAtTheirHotSpots)
{
    using C = PianoRollComponent::CustomCursor;
    struct Case
    {
        C which;
        juce::Point<int> hot;
    };
    const Case cases[] = { { C::pen, { 3, 21 } },      { C::eraser, { 12, 21 } },   { C::knife, { 3, 21 } },
                           { C::pitchBend, { 12, 12 } }, { C::vibrato, { 12, 12 } }, { C::fadeIn, { 3, 4 } },
                           { C::fadeOut, { 21, 4 } },    { C::loopSeam, { 12, 12 } }, { C::plusBadge, { 11, 12 } } };
    // A sheet of all nine, four times enlarged on a mid grey, for a look.
    const int scale = 4, cell = 24 * scale + 8;
    juce::Image sheet (juce::Image::ARGB, cell * 9, cell, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff707070));
    int index = 0;
    for (const auto& c : cases)
    {
        juce::Point<int> hot;
        const auto image = PianoRollComponent::drawCustomCursor (c.which, hot);
        EXPECT_EQ (hot, c.hot) << index;
        EXPECT_EQ (image.getWidth(), 24);
        EXPECT_EQ (image.getHeight(), 24);
        int ink = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                ink += image.getPixelAt (x, y).getAlpha() > 0;
        EXPECT_GT (ink, 20) << index;
        EXPECT_EQ (image.getPixelAt (0, 23).getAlpha(), 0) << index; // a corner stays clear
        g.drawImage (image, index * cell + 4, 4, 24 * scale, 24 * scale, 0, 0, 24, 24);
        g.setColour (juce::Colours::red);
        g.fillRect (index * cell + 4 + hot.x * scale, 4 + hot.y * scale, scale, scale);
        ++index;
    }
    zibrotest::savePng (sheet, rolltest::shotsFolder().getChildFile ("cursors.png"));
}

TEST (PianoRollState, VelocityForNewNotesIsClampedAndASelectedSourceWins)
{
    RollRig r;
    auto& roll = *r.roll;
    struct Case
    {
        int given, remembered;
    };
    for (auto c : { Case { 0, 1 }, Case { 1, 1 }, Case { 64, 64 }, Case { 127, 127 }, Case { 130, 127 } })
    {
        roll.rememberVelocityForNewNotes (c.given, -1);
        EXPECT_EQ (roll.newNoteVelocity, c.remembered) << c.given;
    }
    EXPECT_EQ (roll.newNoteVelocitySourceId, -1);

    auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    auto b = zibrotest::addStoredNote (*r.p, 62, 1.0f);
    auto c = zibrotest::addStoredNote (*r.p, 64, 2.0f);
    for (auto [id, velocity] : { std::pair { a.id, 20 }, { b.id, 200 }, { c.id, 90 } })
    {
        auto held = r.notes().lockNotes();
        r.notes().findNoteForEdit (id)->velocity = velocity;
    }
    // The selection's highest id when there is no source.
    roll.newNoteVelocitySourceId = -1;
    roll.selectedNoteIds = { a.id, b.id };
    roll.rememberVelocityForNewNotesFromSelection();
    EXPECT_EQ (roll.newNoteVelocity, 127);
    EXPECT_EQ (roll.newNoteVelocitySourceId, b.id);
    // A source still selected wins over a higher id.
    roll.rememberVelocityForNewNotes (20, a.id);
    roll.selectedNoteIds = { a.id, b.id, c.id };
    roll.rememberVelocityForNewNotesFromSelection();
    EXPECT_EQ (roll.newNoteVelocity, 20);
    EXPECT_EQ (roll.newNoteVelocitySourceId, a.id);
    // A source no longer selected gives way to the highest id.
    roll.selectedNoteIds = { b.id, c.id };
    roll.rememberVelocityForNewNotesFromSelection();
    EXPECT_EQ (roll.newNoteVelocity, 90);
    EXPECT_EQ (roll.newNoteVelocitySourceId, c.id);
    // A source that is gone gives way as well.
    r.notes().deleteNoteById (c.id);
    roll.selectedNoteIds = { a.id, c.id };
    roll.rememberVelocityForNewNotesFromSelection();
    EXPECT_EQ (roll.newNoteVelocitySourceId, c.id); // the highest id is gone too: nothing changes
    EXPECT_EQ (roll.newNoteVelocity, 90);
    // By id, and applied to a new note.
    roll.rememberVelocityForNewNotesFromNoteId (a.id);
    EXPECT_EQ (roll.newNoteVelocity, 20);
    Sonvale::Note fresh;
    fresh.id = 77;
    roll.applyNewNoteCreationVelocity (fresh);
    EXPECT_EQ (fresh.velocity, 20);
    EXPECT_EQ (roll.newNoteVelocitySourceId, 77);
}

TEST (PianoRollState, PreviewsReplaceAndClear)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.clearPreviewNotes();
    EXPECT_TRUE (roll.previewNotes.empty());
    roll.setPreviewNotes ({ { 60, 0.0f, 0.0f, 1.0f }, { 64, -13.7f, 0.0f, 1.0f } }, { 3 });
    EXPECT_EQ (roll.previewNotes.size(), 2u);
    EXPECT_EQ (roll.previewMarkedNoteIds, std::set<int> { 3 });
    roll.setPreviewNotes ({ { 67, 2.0f, 1.0f, 0.5f } });
    EXPECT_TRUE (roll.previewMarkedNoteIds.empty());
    roll.clearPreviewNotes();
    EXPECT_TRUE (roll.previewNotes.empty());
}

// The roll in a 600 x 400 viewport scrolled into the middle of its content.
struct PanRig : RollRig
{
    juce::Viewport viewport;
    PanRig()
    {
        viewport.setScrollBarsShown (false, false);
        viewport.setViewedComponent (roll.get(), false);
        viewport.setSize (600, 400);
        viewport.setViewPosition (1000, 1000);
        roll->activeDragModifier = std::make_unique<rolltest::FakeDrag> (*roll, 0);
    }
    ~PanRig() { viewport.setViewedComponent (nullptr, false); }
    // A drag at `p` in the viewport's coordinates.
    void dragAt (juce::Point<int> p) { roll->updateDragAutoPanAt (p + viewport.getViewPosition()); }
};

TEST (PianoRollAutoPan, SpeedGrowsWithTheSquareOfTheDepthIntoTheEdgeZone)
{
    struct Case
    {
        double position, length, velocity;
    };
    const Case cases[] = {
        { 10.0, 600.0, -625.0 }, // zone 60: -900 (50/60)^2
        { 590.0, 600.0, 625.0 },
        { 300.0, 600.0, 0.0 },
        { 0.0, 600.0, -900.0 },
        { -40.0, 600.0, -900.0 }, // clamped beyond the edge
        { 12.0, 100.0, -225.0 },  // zone at least 24 px
        { 5.0, 0.5, 0.0 },        // no visible length
    };
    for (const auto& c : cases)
        EXPECT_NEAR (PianoRollComponent::calculateDragAutoPanVelocity (c.position, c.length), c.velocity, 1e-9)
            << c.position << " of " << c.length;
}

TEST (PianoRollAutoPan, TicksOnTheClockCarryFractionsAndStopAtTheEdge)
{
    PanRig r;
    auto& roll = *r.roll;
    r.dragAt ({ 10, 200 });
    EXPECT_TRUE (roll.autoPanActive);
    EXPECT_TRUE (roll.isTimerRunning());
    EXPECT_EQ (roll.autoPanMousePos, juce::Point<int> (10, 200));
    EXPECT_EQ (roll.autoPanLastTickMs, 1000.0);

    // The first tick, a 60 Hz period after arming: 625/60 = 10.42 px, the fraction carried.
    r.clock.ms += 1000.0 / 60.0;
    roll.timerCallback();
    EXPECT_EQ (r.viewport.getViewPositionX(), 1000 - 10);
    EXPECT_NEAR (roll.autoPanRemainderX, -625.0 / 60.0 + 10.0, 1e-9);

    // After a 200 ms stall the step is that of 0.05 s: 31.25 px plus the carried 0.42.
    r.clock.ms += 200.0;
    roll.timerCallback();
    EXPECT_EQ (r.viewport.getViewPositionX(), 1000 - 10 - 31);
    EXPECT_NEAR (roll.autoPanRemainderX, -625.0 / 60.0 - 31.25 + 41.0, 1e-9);
    EXPECT_EQ (r.viewport.getViewPositionY(), 1000);

    // Two ticks at the same instant: the second counts 1/120 s (5.2 px).
    roll.timerCallback();
    EXPECT_EQ (r.viewport.getViewPositionX(), 1000 - 41 - 5);

    // Into the middle: the next tick stops the pan.
    r.dragAt ({ 300, 200 });
    roll.timerCallback();
    EXPECT_FALSE (roll.autoPanActive);
    EXPECT_FALSE (roll.isTimerRunning());
    EXPECT_EQ (roll.autoPanLastTickMs, 0.0);

    // At the left edge of the content the view cannot move: the pan stops by itself.
    r.viewport.setViewPosition (0, 1000);
    r.dragAt ({ 10, 200 });
    for (int i = 0; i < 3 && roll.autoPanActive; ++i)
    {
        r.clock.ms += 1000.0 / 60.0;
        roll.timerCallback();
    }
    EXPECT_FALSE (roll.autoPanActive);
    EXPECT_FALSE (roll.isTimerRunning());
    EXPECT_EQ (r.viewport.getViewPositionX(), 0);
}

TEST (PianoRollAutoPan, OnlyAMoveDragInAViewportArmsIt)
{
    {
        PanRig r;
        r.roll->activeDragModifier = std::make_unique<rolltest::FakeDrag> (*r.roll, 1);
        r.dragAt ({ 10, 200 });
        EXPECT_FALSE (r.roll->autoPanActive);
        r.roll->activeDragModifier.reset();
        r.dragAt ({ 10, 200 });
        EXPECT_FALSE (r.roll->autoPanActive);
        EXPECT_FALSE (r.roll->isTimerRunning());
    }
    RollRig r;
    r.roll->activeDragModifier = std::make_unique<rolltest::FakeDrag> (*r.roll, 0);
    r.roll->updateDragAutoPanAt ({ 5, 5 });
    EXPECT_FALSE (r.roll->autoPanActive);
    EXPECT_FALSE (r.roll->isTimerRunning());
}

TEST (PianoRollHitTest, PointsTheViewportHidesAreNotHit)
{
    PanRig r;
    auto& roll = *r.roll;
    struct Case
    {
        juce::Point<int> inRoll;
        bool hit;
    };
    const Case cases[] = {
        { { 1000, 1000 }, true },  { { 1599, 1399 }, true }, { { 1300, 1200 }, true },
        { { 999, 1200 }, false },  { { 1600, 1200 }, false }, { { 1300, 999 }, false },
        { { 1300, 1400 }, false }, { { 5, 5 }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (roll.hitTest (c.inRoll.x, c.inRoll.y), c.hit) << c.inRoll.toString();

    // Without a viewport every point of the roll is hit.
    RollRig alone;
    EXPECT_TRUE (alone.roll->hitTest (5, 5));
}

TEST (PianoRollState, LeavingTheRollClearsTheHover)
{
    RollRig r;
    auto& roll = *r.roll;
    roll.mouseInside = true;
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                              &roll, &roll, now, {}, now, 0, false);
    roll.mouseExit (e);
    EXPECT_FALSE (roll.mouseInside);
}
} // namespace
