// Where the four floating toolbar rows put their controls: the right-hand
// row's steps and its overflow past the view's left edge, the context row,
// the bottom icon row in 12-TET and in the plug-in, and the sub-row of every
// bottom-bar group, which hides the previous group's controls.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "harmony/IntervalSettings.h"
#include "processor/HarmonyTools.h"
#include "processor/ProjectSession.h"

#include <functional>

namespace
{
using namespace editortest;
using G = SonvaleEditor::BottomBarGroup;
using R = juce::Rectangle<int>;

Sonvale::harmony::IntervalSettings& intervalsOf (ProcessorFacets& p) { return p.getHarmonyTools().getIntervalSettings(); }

// Every control of the right-hand row, right to left, separators by index.
std::vector<juce::Component*> rightRowItems (SonvaleEditor& e)
{
    auto& s = e.toolbarSeparators;
    // The order matters: the wrap test below walks this list and expects each entry to lie left of
    // the one before it or to open the next row. The separators' indices do not follow the row,
    // which meets them as 6, 0, 7, 5, 4, 3, 2. Index 1 belongs to the sub-row and is listed in
    // subRowControls.
    return { &e.musicalTypingButton, &e.stepInputButton, &e.circleOfFifthsButton, &e.scoreViewButton, &e.latticeButton,
             &e.chordPanelButton, &e.jiChordButton, &s[6], &e.vpeTransitionButton, &e.vpeHealButton,
             &e.vpeSplitButton, &e.vpeTimeButton, &e.vpeAmplitudeButton, &e.vpeFormantButton, &e.drawBendToolButton,
             &e.pitchBendToolButton, &e.knifeToolButton, &e.eraserToolButton, &e.penToolButton,
             &e.timeSelectToolButton, &e.pointerToolButton, &s[0], &e.aiToolsButton, &e.moreTransformsButton,
             &e.voicingSpreadButton, &e.splitNotesButton, &e.consolidateButton, &e.joinNotesButton,
             &e.generativeButton, &e.humanizeButton, &e.strumButton, &e.arpeggioButton, &s[7], &e.slideButton,
             &e.slipButton, &e.rollEditButton, &e.rippleTrimButton, &e.moreVideoActionsButton, &e.speedRampButton,
             &e.videoTransitionButton, &e.beatMarkersButton, &e.stretchToBpmButton, &e.detectBeatsButton, &s[5],
             &e.reverseButton, &e.doubleLengthButton, &e.halveLengthButton, &e.legatoButton, &e.quantizeButton,
             &e.swingButton, &s[4], &e.referenceVolumeSlider, &e.referenceWaveformButton, &s[3],
             &e.fillLyricsButton, &e.freezePitchToolButton, &e.erasePitchToolButton, &e.drawPitchToolButton, &s[2],
             &e.chainRetuneButton, &e.chainMastersButton, &e.rootPathTuneButton, &e.perfectHarmonyButton,
             &e.autoTuneButton, &e.linkButton };
}

// Each expected place is a distance from one start cursor, so the numbers do not depend on the
// view's exact size. The shown items are spread over the list with hidden ones between them, which
// proves that a hidden control takes neither width nor gap.
TEST (EditorToolbarRows, TheRightRowStepsLeftOverVisibleItemsOnly)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // A control left visible from the editor's own start would take a slot and push all later
    // offsets.
    for (auto* c : rightRowItems (e))
        c->setVisible (false);
    auto& s = e.toolbarSeparators;
    // Right to left, with where each must land relative to the start cursor.
    struct Item
    {
        juce::Component* c;
        int rightOffset, width; // right edge = start - rightOffset
    };
    // A button takes 28 pixels, its 26 of width and a gap of 2. A separator stands 2 pixels
    // further off and is 5 wide: the cursor goes from 56 to 58, the separator ends at 63, and
    // after the gap the pointer button starts at 65. The slider is 60 wide, so the waveform button
    // follows at 130 + 60 + 2 = 192.
    const Item items[] = {
        { &e.stepInputButton, 0, 26 },      { &e.jiChordButton, 28, 26 },  { &s[6], 56 + 2, 5 },
        { &e.pointerToolButton, 65, 26 },   { &s[0], 93 + 2, 5 },          { &e.swingButton, 102, 26 },
        { &e.referenceVolumeSlider, 130, 60 }, { &e.referenceWaveformButton, 192, 26 },
        { &e.linkButton, 220, 26 },
    };
    for (const auto& i : items)
        i.c->setVisible (true);
    e.layoutToolbarRight();
    const auto V = e.pianoRollViewport.getBounds();
    const int start = V.getRight() - e.pianoRollViewport.getScrollBarThickness() - 4;
    for (const auto& i : items)
    {
        SCOPED_TRACE (i.rightOffset);
        // The offset gives a right edge while bounds need a left one, hence the width is
        // subtracted as well. With a start of 1000 the first button has x 974 and the second 1000
        // - 28 - 26 = 946.
        EXPECT_EQ (i.c->getBounds(), R (start - i.rightOffset - i.width, V.getY() + 2, i.width, 24));
    }

    // In the arranger the row sits on the arranger's view, unless the aux roll shows.
    e.setArrangerViewVisible (true);
    e.resized();
    EXPECT_EQ (e.linkButton.getY(), e.arrangerViewport.getY() + 2);
}

// Too long for the view, the row goes on in rows below: every item stays
// over the view (none reaches the track column), in order, none dropped or
// stacked; the context row lies under the last row.
TEST (EditorToolbarRows, ARowLongerThanTheViewWrapsIntoRowsBelow)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    // Over fifty buttons at 28 pixels each need more than 1400 pixels, so a window 800 wide cannot
    // hold them in one row.
    e.setSize (800, 600);
    for (auto* c : rightRowItems (e))
        c->setVisible (true);
    e.layoutToolbarRight();
    const auto V = e.pianoRollViewport.getBounds();
    // The walk starts from the view's right edge at the first row's top, so the first item passes
    // the same checks as the others and counts as part of row one.
    int previousX = V.getRight(), previousY = V.getY() + 2, rows = 1;
    for (auto* c : rightRowItems (e))
    {
        EXPECT_GT (c->getWidth(), 0);
        EXPECT_GE (c->getX(), V.getX());
        if (c->getY() == previousY)
        {
            EXPECT_LT (c->getX(), previousX) << "nothing is dropped or stacked";
        }
        else
        {
            // Rows are 28 apart: 24 of button height and 4 of space. Asking for exactly one step
            // also rules out an empty row and a jump back up.
            EXPECT_EQ (c->getY(), previousY + 28) << "the next row";
            ++rows;
        }
        previousX = c->getX();
        previousY = c->getY();
    }
    // Without this count the loop would also pass on a view wide enough for a single row, and the
    // wrap would go untested.
    EXPECT_GE (rows, 2);
    e.harmonicUpButton.setVisible (true);
    e.layoutContextToolbar();
    // After the loop previousY is the top of the last row, and 24 below that is its bottom edge.
    EXPECT_GE (e.harmonicUpButton.getY(), previousY + 24);
}

// The circle layout button, when shown, holds the rightmost slot and the rest of the row begins
// left of it; when hidden, the row closes up to the margin. Both layouts run on one editor, so
// each pass sets the visibilities again.
TEST (EditorToolbarRows, TheContextRowLeavesRoomForTheCircleLayoutButton)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const auto V = e.pianoRollViewport.getBounds();
    // This row lies under a single right-hand row: 2 pixels of top margin, 24 of height and 4 of
    // space make 30.
    const int right = V.getRight() - e.pianoRollViewport.getScrollBarThickness(), y = V.getY() + 30;
    for (bool circle : { true, false })
    {
        SCOPED_TRACE (circle);
        // Controls not shown again below, such as the harmonic-down and bake buttons, must stay
        // hidden, or they would take slots between the measured ones. The casts give the braced
        // list the single element type it needs.
        for (juce::Component* c : { (juce::Component*) &e.circleLayoutButton, (juce::Component*) &e.circleRomanButton,
                                    (juce::Component*) &e.circleStackedButton, (juce::Component*) &e.contextSeparatorLeft,
                                    (juce::Component*) &e.harmonicUpButton, (juce::Component*) &e.harmonicDownButton,
                                    (juce::Component*) &e.loadRenderedPitchButton, (juce::Component*) &e.bakePitchButton,
                                    (juce::Component*) &e.contextSeparatorRight })
            c->setVisible (false);
        e.circleLayoutButton.setVisible (circle);
        for (juce::Component* c : { (juce::Component*) &e.circleRomanButton, (juce::Component*) &e.contextSeparatorLeft,
                                    (juce::Component*) &e.harmonicUpButton, (juce::Component*) &e.contextSeparatorRight })
            c->setVisible (true);
        e.layoutContextToolbar();
        // c0 is the right edge of the next item. The circle button spans right - 30 to right - 4,
        // and the gap of 2 puts c0 at right - 32; without the button c0 is the margin itself.
        const int c0 = circle ? right - 32 : right - 4;
        if (circle)
        {
            EXPECT_EQ (e.circleLayoutButton.getBounds(), R (right - 30, y, 26, 24));
        }
        EXPECT_EQ (e.circleRomanButton.getBounds(), R (c0 - 26, y, 26, 24));
        // The 7 is 2 extra pixels before the separator plus its width of 5; with the gap after it
        // the next button's right edge is at 28 + 7 + 2 = 37. For a right of 1000 with the circle
        // button, c0 is 968 and the four items have x 942, 933, 905 and 896.
        EXPECT_EQ (e.contextSeparatorLeft.getBounds(), R (c0 - 28 - 7, y, 5, 24));
        EXPECT_EQ (e.harmonicUpButton.getBounds(), R (c0 - 37 - 26, y, 26, 24));
        EXPECT_EQ (e.contextSeparatorRight.getBounds(), R (c0 - 65 - 7, y, 5, 24));
    }
}

// A button's expected place depends only on its index in the list, so one that is left out must
// leave no hole. The tuning and metronome conditions are independent, hence all four combinations
// are run.
TEST (EditorToolbarRows, TheBottomIconRowSkipsTuningIn12TetAndTheMetronomeInThePlugIn)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        bool standalone, twelveTet;
    };
    for (const auto& c : { Case { true, false }, Case { true, true }, Case { false, false }, Case { false, true } })
    {
        SCOPED_TRACE (juce::String (c.standalone ? "standalone" : "plug-in") + (c.twelveTet ? " 12-TET" : ""));
        WiringRig r (c.standalone);
        auto& e = r.e();
        intervalsOf (r.p()).set12TETOnly (c.twelveTet);
        e.resized();
        // Order here is order on screen, left to right. In the standalone the metronome button has
        // index 3 and offset 4 + 3 * 28 = 88; under 12-TET it moves to index 2 and offset 60.
        std::vector<juce::Component*> expected { &e.snapGroupButton, &e.tempoGroupButton };
        if (! c.twelveTet)
            expected.push_back (&e.tuningGroupButton);
        if (c.standalone)
            expected.push_back (&e.metronomeGroupButton);
        for (juce::Component* b : { (juce::Component*) &e.viewGroupButton, (juce::Component*) &e.autoLinkButton,
                                    (juce::Component*) &e.recordMidiButton, (juce::Component*) &e.audioRecordGroupButton,
                                    (juce::Component*) &e.tapMarkersButton, (juce::Component*) &e.followPlayheadButton,
                                    (juce::Component*) &e.helpButton })
            expected.push_back (b);
        const auto V = e.activeViewport().getBounds();
        // The bottom edge comes from whichever view is active, the scroll bar's thickness from the
        // piano roll's viewport. The 26 is the button height plus 2 pixels of space above the bar.
        const int y = V.getBottom() - e.pianoRollViewport.getScrollBarThickness() - 26;
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (expected[i]->getBounds(), R (V.getX() + 4 + 28 * (int) i, y, 26, 24)) << i;
            EXPECT_TRUE (expected[i]->isVisible()) << i;
        }
        EXPECT_EQ (e.tuningGroupButton.isVisible(), ! c.twelveTet);
        // The plug-in builds no metronome controls at all.
        EXPECT_EQ (e.metronomeGroupButton.getParentComponent() == &e, c.standalone);
        // A component that was never added to the editor has a null parent, which visibility alone
        // would not reveal.
        EXPECT_EQ (e.metronomeVolumeSlider.getParentComponent() == &e, c.standalone);
    }
}

// Every control the sub-row may show, each hidden unless its group is open.
std::vector<juce::Component*> subRowControls (SonvaleEditor& e)
{
    // The metronome button, the video-editor toggle and the input-device combo appear in no case's
    // slots, so the group test expects them hidden every time. Separator 1 is judged apart, by the
    // tuning mode. A control added to a sub-row needs an entry here, or the group test cannot
    // notice it staying visible.
    return { &e.ratioSourceButton, &e.tuningPresetCombo, &e.maxHarmonicsField, &e.tenneySpacingField,
             &e.tenneyCeilingField, &e.windowStartField, &e.windowTypeCombo, &e.edoCombo, &e.snapCombo,
             &e.grooveButton, &e.swingField, &e.swingRateCombo, &e.tempoField, &e.bpmLabel, &e.timeSigField,
             &e.toolbarSeparators[1], &e.metronomeButton, &e.metronomeVolumeSlider, &e.playCountInCombo,
             &e.arrangerViewButton, &e.undockPianoRollButton, &e.undockArrangerButton, &e.undockVideoEditorButton,
             &e.multiTrackEditButton, &e.showLinksButton, &e.showWaveformButton, &e.ghostNotesButton,
             &e.clipLaneButton, &e.noteLabelsButton, &e.noteColorsButton, &e.recordCountInCombo,
             &e.recordQuantizeButton, &e.overdubButton, &e.armButton, &e.recordTargetButton, &e.inputDeviceCombo,
             &e.audioRecordStatusLabel };
}

struct Slot
{
    juce::Component* c;
    int width;
    // Left out in the tables it is 0. Only the ceiling field in Series mode sets it, to 20: 6
    // pixels, a separator 8 wide, and 6 more.
    int gapBefore = 0; // extra pixels the cursor moves before it
};

TEST (EditorToolbarRows, EachGroupPlacesItsControlsFromTheLeftAndHidesTheRest)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* name;
        bool standalone;
        std::function<void (ProcessorFacets&, SonvaleEditor&)> setUp;
        G group;
        // A function rather than a list, because the controls' addresses exist only once the
        // case's own editor has been built.
        std::function<std::vector<Slot> (SonvaleEditor&)> slots;
    };
    const auto none = [] (ProcessorFacets&, SonvaleEditor&) {};
    // The value is captured by copy, because the returned lambda is stored in the table and runs
    // after this call has ended.
    const auto mode = [] (int m) {
        return [m] (ProcessorFacets& p, SonvaleEditor&) { intervalsOf (p).setRatioSourceMode (m); };
    };
    const auto view = [] (bool withLinks) {
        return [withLinks] (SonvaleEditor& e) {
            std::vector<Slot> s;
            for (juce::Component* c : std::initializer_list<juce::Component*> {
                     &e.arrangerViewButton, &e.undockPianoRollButton, &e.undockArrangerButton, &e.multiTrackEditButton,
                     &e.showLinksButton, &e.showWaveformButton, &e.ghostNotesButton, &e.clipLaneButton,
                     &e.noteLabelsButton, &e.noteColorsButton })
                if (withLinks || c != &e.showLinksButton)
                    s.push_back ({ c, 26 });
            return s;
        };
    };
    // Used with both kinds of program, so the tempo cases can show that only the plug-in heeds the
    // parameter.
    const auto syncToHost = [] (float v) {
        return [v] (ProcessorFacets& p, SonvaleEditor&) { p.setRawParameterNotifyingHost ("syncToHost", v); };
    };
    const Case cases[] = {
        { "none", true, none, G::none, [] (SonvaleEditor&) { return std::vector<Slot> {}; } },
        { "snap", true, none, G::snap,
          [] (SonvaleEditor& e) {
              // Offsets from the view's left edge, if no text needs more room: 4, 86, 150 and 206,
              // each the last one plus its width plus 2.
              return std::vector<Slot> { { &e.snapCombo, 80 }, { &e.grooveButton, 62 }, { &e.swingField, 54 },
                                         { &e.swingRateCombo, 64 } };
          } },
        { "tempo", true, none, G::tempo,
          [] (SonvaleEditor& e) {
              return std::vector<Slot> { { &e.tempoField, 44 }, { &e.bpmLabel, 26 }, { &e.timeSigField, 44 } };
          } },
        { "tempo, plug-in following the host", false, syncToHost (1.0f), G::tempo,
          [] (SonvaleEditor& e) { return std::vector<Slot> { { &e.timeSigField, 44 } }; } },
        { "tempo, plug-in on its own tempo", false, syncToHost (0.0f), G::tempo,
          [] (SonvaleEditor& e) {
              return std::vector<Slot> { { &e.tempoField, 44 }, { &e.bpmLabel, 26 }, { &e.timeSigField, 44 } };
          } },
        { "tempo, standalone ignores the host switch", true, syncToHost (1.0f), G::tempo,
          [] (SonvaleEditor& e) {
              return std::vector<Slot> { { &e.tempoField, 44 }, { &e.bpmLabel, 26 }, { &e.timeSigField, 44 } };
          } },
        { "tuning, Preset", true, mode (1), G::tuning,
          [] (SonvaleEditor& e) {
              return std::vector<Slot> { { &e.edoCombo, 96 }, { &e.ratioSourceButton, 64 }, { &e.tuningPresetCombo, 140 } };
          } },
        { "tuning, Series", true, mode (0), G::tuning,
          [] (SonvaleEditor& e) {
              return std::vector<Slot> { { &e.edoCombo, 96 }, { &e.ratioSourceButton, 64 }, { &e.maxHarmonicsField, 44 },
                                         { &e.tenneyCeilingField, 44, 20 } };
          } },
        { "tuning, Tenney", true, mode (2), G::tuning,
          [] (SonvaleEditor& e) {
              return std::vector<Slot> { { &e.edoCombo, 96 }, { &e.ratioSourceButton, 64 }, { &e.maxHarmonicsField, 44 },
                                         { &e.tenneySpacingField, 44 } };
          } },
        { "tuning, Window", true, mode (3), G::tuning,
          [] (SonvaleEditor& e) {
              return std::vector<Slot> { { &e.edoCombo, 96 },          { &e.ratioSourceButton, 64 },
                                         { &e.maxHarmonicsField, 44 }, { &e.windowStartField, 44 },
                                         { &e.windowTypeCombo, 82 } };
          } },
        { "metronome", true, none, G::metronome,
          [] (SonvaleEditor& e) {
              return std::vector<Slot> { { &e.metronomeVolumeSlider, 80 }, { &e.playCountInCombo, 80 } };
          } },
        { "view", true, none, G::view, view (true) },
        { "view, 12-TET", true, [] (ProcessorFacets& p, SonvaleEditor&) { intervalsOf (p).set12TETOnly (true); },
          G::view, view (false) },
        { "MIDI record", true, none, G::midiRecord,
          [] (SonvaleEditor& e) {
              return std::vector<Slot> { { &e.recordCountInCombo, 90 }, { &e.recordQuantizeButton, 60 },
                                         { &e.overdubButton, 60 } };
          } },
        { "audio record without a device manager", true, none, G::audioRecord,
          [] (SonvaleEditor& e) {
              // The count-in combo and quantize button are shared with the MIDI group, here in
              // third and fourth place. With no device manager set, the input-device combo takes
              // no slot.
              return std::vector<Slot> { { &e.armButton, 64 },           { &e.recordTargetButton, 72 },
                                         { &e.recordCountInCombo, 90 }, { &e.recordQuantizeButton, 60 },
                                         { &e.audioRecordStatusLabel, 230 } };
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WiringRig r (c.standalone);
        auto& e = r.e();
        c.setUp (r.p(), e);
        e.resized();
        // No group is open in a new editor, so one toggle opens it, and the "none" case checks
        // that starting state. A second toggle would close it again.
        if (c.group != G::none)
            e.toggleBottomBarGroup ((int) c.group);
        const auto expected = c.slots (e);
        const auto V = e.activeViewport().getBounds();
        // Twice the icon row's 26, so the sub-row lies directly above that row.
        const int y = V.getBottom() - e.pianoRollViewport.getScrollBarThickness() - 52;
        int x = V.getX() + 4;
        for (const auto& s : expected)
        {
            x += s.gapBefore;
            // At least the row's own width, wider where the texts need it to show whole.
            const int width = juce::jmax (s.width, SonvaleEditor::widthToShowWhole (*s.c));
            EXPECT_EQ (s.c->getBounds(), R (x, y, width, 24)) << s.width;
            EXPECT_TRUE (s.c->isVisible());
            // The cursor moves by the width really given, so a control widened for its text pushes
            // all later ones to the right.
            x += width + 2;
        }
        for (auto* control : subRowControls (e))
        {
            const bool placed = std::any_of (expected.begin(), expected.end(), [&] (const Slot& s) { return s.c == control; });
            const bool separator = control == &e.toolbarSeparators[1] && c.group == G::tuning
                                   && intervalsOf (r.p()).getRatioSourceMode() == 0;
            EXPECT_EQ (control->isVisible(), placed || separator);
        }
        if (c.group == G::tuning && intervalsOf (r.p()).getRatioSourceMode() == 0)
        {
            const int afterField = e.maxHarmonicsField.getRight() + 2;
            // The separator is 18 high and set 3 down, which centres it in the 24-pixel row. It
            // ends 14 past afterField, and 6 more reach the 20 at which the ceiling field starts.
            EXPECT_EQ (e.toolbarSeparators[1].getBounds(), R (afterField + 6, y + 3, 8, 18));
            EXPECT_EQ (e.toolbarSeparators[1].getParentComponent(), &e);
        }
    }
}

TEST (EditorToolbarRows, ViewTogglesShowTheirStatesAndGoWhenAnotherGroupOpens)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    rollFields (e.pianoRoll).showGhostNotes = true;
    rollFields (e.pianoRoll).showLinks = false;
    rollFields (e.pianoRoll).noteColorMode = 0;
    e.toggleBottomBarGroup ((int) G::view);
    EXPECT_TRUE (e.ghostNotesButton.getToggleState());
    EXPECT_FALSE (e.showLinksButton.getToggleState());
    EXPECT_FALSE (e.noteColorsButton.getToggleState());
    EXPECT_TRUE (e.viewGroupButton.getToggleState());
    // Without the video helper beside the program there is no video-editor toggle.
    const auto helper = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("zibro-video-helper");
    EXPECT_EQ (e.undockVideoEditorButton.isVisible(), helper.existsAsFile());
    // With it, the toggle takes the slot after the arranger's; lit while the editor opens undocked.
    if (! helper.exists() && helper.create().wasOk())
    {
        // This block runs only if no helper was there and an empty one could be created, so the
        // delete further down cannot remove a real one. The toggle shows the opposite of the
        // docked preference: false lights it.
        r.p().getProjectSession().getViewSettings().videoEditorPreferDocked = false;
        // The view group is already open, so toggling it alone would close it. Going through none
        // closes it and view then reopens it, which lets the sub-row find the new file.
        e.toggleBottomBarGroup ((int) G::none);
        e.toggleBottomBarGroup ((int) G::view);
        EXPECT_TRUE (e.undockVideoEditorButton.isVisible());
        EXPECT_TRUE (e.undockVideoEditorButton.getToggleState());
        EXPECT_EQ (e.undockVideoEditorButton.getX(), e.undockArrangerButton.getRight() + 2);
        EXPECT_EQ (e.multiTrackEditButton.getX(), e.undockVideoEditorButton.getRight() + 2);
        helper.deleteFile();
        // With the file gone, closing and reopening makes the sub-row look again and leaves the
        // view group open for the switch to snap below.
        e.toggleBottomBarGroup ((int) G::view);
        e.toggleBottomBarGroup ((int) G::view);
        EXPECT_FALSE (e.undockVideoEditorButton.isVisible());
    }

    // Snap opens straight from view with nothing closed in between, so this one call must also
    // hide the view group's controls and unlight its button.
    e.toggleBottomBarGroup ((int) G::snap);
    EXPECT_FALSE (e.viewGroupButton.getToggleState());
    EXPECT_TRUE (e.snapGroupButton.getToggleState());
    for (juce::Component* c : { (juce::Component*) &e.arrangerViewButton, (juce::Component*) &e.ghostNotesButton,
                                (juce::Component*) &e.noteColorsButton })
        EXPECT_FALSE (c->isVisible());
    // The same group again closes it.
    e.toggleBottomBarGroup ((int) G::snap);
    EXPECT_EQ (e.bottomBarGroup, 0);
    EXPECT_FALSE (e.snapCombo.isVisible());
}

TEST (EditorToolbarRows, ThePlugInNeverListsInputDevices)
{
    EDITOR_NEEDS_DISPLAY();
    // The settings window's device selectors listen to the manager: it outlives the editor.
    juce::AudioDeviceManager dm;
    // Locals are destroyed in reverse order, so the rig, declared after dm, goes first.
    WiringRig r (false);
    auto& e = r.e();
    // A manager is present here, unlike in the audio-record case above, so the hidden combo must
    // come from running as a plug-in.
    e.setStandaloneAudioDeviceSettings (&dm, nullptr, false, 2, 2, false);
    e.toggleBottomBarGroup ((int) G::audioRecord);
    EXPECT_FALSE (e.inputDeviceCombo.isVisible());
    // The visible arm button proves that the group did open, so the combo is not hidden merely
    // because the sub-row is closed.
    EXPECT_TRUE (e.armButton.isVisible());
    EXPECT_FALSE (e.inputDeviceCombo.isEnabled());
}
} // namespace
