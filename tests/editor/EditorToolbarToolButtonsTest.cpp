// The toolbar's tool, video and trim buttons: the stretch and trim modes, the
// edit-tool switch across the views and lanes, the hover texts and category
// colours, and every group's icons at both scales.

#include "EditorWiringRig.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ClipLaneComponent.h"
#include "lanes/MidiCCLanePanel.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/ProgramServices.h"
#include "processor/TrackSettings.h"
#include "settings/ShortcutManager.h"
#include "video/MediaClipOperations.h"

#include "support/MessagePump.h"

namespace
{
using namespace editortest;
using R = PianoRollComponent;

TEST (EditorToolbarButtons, VideoStretchTrimModesAndPasteAttributes)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    const int track = r.trackIds (1)[0];
    auto& clips = r.tracks().getTracksForEdit()[(std::size_t) r.tracks().trackIndexForId (track)].clips;
    for (int id : { 1, 2, 3 })
    {
        Sonvale::Clip c;
        c.id = id;
        c.kind = id == 3 ? Sonvale::Clip::kindMidi : Sonvale::Clip::kindVideo;
        c.videoStretchMode = id == 2 ? 1 : 0;
        clips.push_back (c);
    }
    e.arrangerView.selection = { ClipRef (track, 1), ClipRef (track, 3), ClipRef (track, 2), ClipRef (track, 9) };
    const auto expected = std::vector<ClipRef> { { track, 1 }, { track, 2 } };
    EXPECT_EQ (e.arrangerView.getSelectedVideoClips(), expected);

    // The video jobs run on the arranger's media operations, one at a time.
    Sonvale::MediaClipOperations ops;
    ops.tracks = &r.tracks().getTracksForEdit();
    e.arrangerView.mediaOperations = &ops;
    juce::String warning;
    e.arrangerView.showVideoWarning = [&] (const juce::String&, const juce::String& message) { warning = message; };
    const auto finish = [&] {
        zibrotest::pumpUntil ([&] { return ! e.arrangerView.videoJobRunning.load(); });
        zibrotest::pumpPending();
    };
    const auto modes = [&] {
        auto& c = r.tracks().getTracksForEdit()[(std::size_t) r.tracks().trackIndexForId (track)].clips;
        return std::vector<int> { c[0].videoStretchMode, c[1].videoStretchMode, c[2].videoStretchMode };
    };
    e.stretchToBpmButton.onClick();
    finish();
    EXPECT_EQ (modes(), (std::vector<int> { 0, 0, 0 })); // mixed: off first
    e.stretchToBpmButton.onClick();
    finish();
    EXPECT_EQ (modes(), (std::vector<int> { 1, 1, 0 }));
    e.detectBeatsButton.onClick();
    finish();
    int detects = 0;
    for (const auto& call : ops.recordedCalls())
        detects += call.startsWith ("detect ") ? 1 : 0;
    EXPECT_EQ (detects, 1) << "the first clip's failure ends the job";
    EXPECT_EQ (warning, "not enough beats detected");
    e.arrangerView.mediaOperations = nullptr;

    struct Step
    {
        IconButton SonvaleEditor::*button;
        int mode;
    };
    const Step steps[] = { { &SonvaleEditor::rollEditButton, 2 }, { &SonvaleEditor::slipButton, 3 },
                           { &SonvaleEditor::slipButton, 0 },     { &SonvaleEditor::rippleTrimButton, 1 },
                           { &SonvaleEditor::slideButton, 4 },    { &SonvaleEditor::slideButton, 0 } };
    for (const auto& s : steps)
    {
        (e.*s.button).onClick();
        EXPECT_EQ (e.arrangerView.trimMode, s.mode);
    }

    EXPECT_TRUE (itemEnabled (e.buildMoreVideoActionsMenu(), 1));
    EXPECT_TRUE (itemEnabled (e.buildMoreVideoActionsMenu(), 2));
    EXPECT_FALSE (itemEnabled (e.buildMoreVideoActionsMenu(), 3));
    e.applyMoreVideoAction (2);
    EXPECT_TRUE (itemEnabled (e.buildMoreVideoActionsMenu(), 3));
    e.applyMoreVideoAction (3);
    EXPECT_NE (e.arrangerView.pasteAttributesDialog, nullptr) << "the paste dialog of the first selected video clip";
}

TEST (EditorToolbarButtons, ToolSwitchReachesTheClipLaneAndTheArranger)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();

    e.penToolButton.onClick();
    EXPECT_EQ (e.pianoRoll.currentTool, R::Pen);
    EXPECT_EQ (e.clipLane.tool, ArrangerViewComponent::pen);
    EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::pen);
    EXPECT_TRUE (e.penToolButton.getToggleState());

    e.pitchBendToolButton.onClick();
    EXPECT_EQ (e.pianoRoll.currentTool, R::PitchBend);
    EXPECT_EQ (e.clipLane.tool, ArrangerViewComponent::pointer);
    EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::pen);
    EXPECT_FALSE (e.penToolButton.getToggleState());
    EXPECT_TRUE (e.pitchBendToolButton.getToggleState());

    e.knifeToolButton.onClick();
    for (auto* b : { &e.drawPitchToolButton, &e.vpeHealButton })
    {
        b->onClick();
        EXPECT_EQ (e.clipLane.tool, ArrangerViewComponent::knife);
        EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::knife);
    }
    EXPECT_EQ (e.pianoRoll.currentTool, R::VpeHeal);

    // An open vibrato edit is committed before another tool takes over; vibrato again only re-applies the cursor.
    e.pianoRoll.currentTool = R::Vibrato;
    e.pianoRoll.vibratoNoteId = 7;
    e.pianoRoll.calls.clear();
    e.selectTool (R::Vibrato);
    EXPECT_EQ (e.pianoRoll.vibratoNoteId, 7);
    EXPECT_EQ (e.pianoRoll.currentTool, R::Vibrato);
    e.pointerToolButton.onClick();
    EXPECT_EQ (e.pianoRoll.vibratoNoteId, -1) << "committed";
    EXPECT_EQ (e.pianoRoll.currentTool, R::Pointer);
    EXPECT_EQ (e.arrangerView.tool, ArrangerViewComponent::pointer);
}

TEST (EditorToolbarButtons, TheLanePanelsEditWithTheToolOfTheViewAboveThem)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    using L = MidiCCLanePanel;

    e.penToolButton.onClick();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::Pen);
    e.pitchBendToolButton.onClick();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::Pointer) << "a roll-only tool";
    e.auxPianoRoll.currentTool = R::Knife;
    e.timeSelectToolButton.onClick();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::TimeSelect);
    EXPECT_EQ (e.auxCcLanePanel.currentTool, L::Knife) << "the auxiliary roll's own tool";

    e.arrangerViewShown = true;
    e.arrangerView.tool = ArrangerViewComponent::eraser;
    e.syncToolButtons();
    EXPECT_EQ (e.ccLanePanel.currentTool, L::Eraser);
    EXPECT_EQ (e.auxCcLanePanel.currentTool, L::Eraser);
    e.arrangerViewShown = false;
}

TEST (EditorToolbarButtons, HoverTextsGroupColoursAndTheReferenceVolume)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    rig.p->getProgramServices().getEditorLink().referenceVolume = 0.9f;
    ShortcutManager::Binding bound;
    bound.defaultKey = { 'P', 0, 0 };
    rig.p->getProgramServices().getShortcutManager().setBinding ("tool_pen", bound);
    auto editor = openEditor (*rig.p);
    auto& e = *editor;

    EXPECT_EQ (e.pointerToolButton.getTooltip(), "Pointer: Select, move, resize notes");
    EXPECT_EQ (e.penToolButton.getTooltip(),
               "Pen: Draw/create notes (" + ShortcutManager::keyPressToString (bound.defaultKey) + ")");

    struct Colour
    {
        IconButton SonvaleEditor::*button;
        juce::uint32 argb;
    };
    const Colour colours[] = {
        { &SonvaleEditor::musicalTypingButton, 0xff3fb6b0 }, { &SonvaleEditor::jiChordButton, 0xff3fb6b0 },
        { &SonvaleEditor::pointerToolButton, 0xffd39a3e },   { &SonvaleEditor::vpeTransitionButton, 0xffd39a3e },
        { &SonvaleEditor::arpeggioButton, 0xff5fbf6a },      { &SonvaleEditor::moreTransformsButton, 0xff5fbf6a },
        { &SonvaleEditor::aiToolsButton, 0xff9b7fe0 },       { &SonvaleEditor::detectBeatsButton, 0xffc76aa6 },
        { &SonvaleEditor::slideButton, 0xffc76aa6 },         { &SonvaleEditor::quantizeButton, 0xff5b8dd9 },
        { &SonvaleEditor::reverseButton, 0xff5b8dd9 },       { &SonvaleEditor::referenceWaveformButton, 0xff8a8f99 },
        { &SonvaleEditor::drawPitchToolButton, 0xffa9c249 }, { &SonvaleEditor::fillLyricsButton, 0xffa9c249 },
        { &SonvaleEditor::linkButton, 0xff9b78d4 },          { &SonvaleEditor::chainRetuneButton, 0xff9b78d4 },
    };
    for (const auto& c : colours)
    {
        auto& b = e.*c.button;
        EXPECT_TRUE (b.hasGroupColour) << b.getTooltip();
        EXPECT_EQ (b.groupColour.getARGB(), c.argb) << b.getTooltip();
    }
    // Buttons of no category keep none.
    EXPECT_FALSE (e.latticeButton.hasGroupColour);
    EXPECT_FALSE (e.noteColorsButton.hasGroupColour);

    // Every new editor writes 0.5, asynchronously.
    zibrotest::pumpPending();
    EXPECT_FLOAT_EQ (rig.p->getProgramServices().getEditorLink().referenceVolume.load(), 0.5f);
    closeEditor (*rig.p, editor);
}

// Every toolbar group laid out in rows over the editor's top, written out at
// scale 1 and 2 (to ZIBRO_EDITOR_SHOTS, else editor-shots in the working folder).
TEST (EditorToolbarButtons, EveryGroupShowsItsIconsAtBothScales)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    using E = SonvaleEditor;
    std::vector<std::vector<IconButton E::*>> rows = {
        { &E::harmonicUpButton, &E::harmonicDownButton, &E::arrangerViewButton, &E::undockPianoRollButton,
          &E::undockArrangerButton, &E::undockVideoEditorButton, &E::multiTrackEditButton, &E::showLinksButton,
          &E::showWaveformButton, &E::ghostNotesButton, &E::clipLaneButton, &E::noteLabelsButton,
          &E::noteColorsButton, &E::loadRenderedPitchButton, &E::bakePitchButton },
        { &E::newProjectButton, &E::loadImportButton, &E::projectManagerButton, &E::sampleLibraryButton,
          &E::videoLibraryButton, &E::saveExportButton, &E::settingsButton, &E::storeButton, &E::latticeButton },
    };
    for (const auto& [colour, buttons] : SonvaleEditor::toolbarGroupColours())
        rows.push_back (buttons);
    e.setSize (1400, 900);
    const int size = 30, gap = 4;
    int y = 4;
    for (const auto& row : rows)
    {
        int x = 4;
        for (auto member : row)
        {
            auto& b = e.*member;
            EXPECT_FALSE (b.icon.isEmpty()) << b.getTooltip();
            b.setBounds (x, y, size, size);
            b.setVisible (true);
            b.toFront (false);
            x += size + gap;
        }
        y += size + gap;
    }
    e.penToolButton.setToggleState (true, juce::dontSendNotification);
    e.noteColorsButton.setToggleState (true, juce::dontSendNotification);
    const juce::Rectangle<int> area (0, 0, 560, y + 4);
    auto dir = juce::File (juce::SystemStats::getEnvironmentVariable (
        "ZIBRO_EDITOR_SHOTS", juce::File::getCurrentWorkingDirectory().getChildFile ("editor-shots").getFullPathName()));
    dir.createDirectory();
    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = e.createComponentSnapshot (area, true, scale);
        EXPECT_EQ (image.getWidth(), juce::roundToInt ((float) area.getWidth() * scale));
        auto file = dir.getChildFile ("toolbar-groups-scale" + juce::String ((int) scale) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}
} // namespace
