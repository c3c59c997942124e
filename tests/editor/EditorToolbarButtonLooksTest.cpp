// The toolbar buttons' looks: the hover texts and category colours, the
// reference volume a new editor writes, and every group's icons at both scales.

#include "EditorWiringRig.h"

#include "processor/EditorLink.h"
#include "processor/ProgramServices.h"
#include "settings/ShortcutManager.h"
#include "ui/IconButton.h"

#include "support/MessagePump.h"

namespace
{
using namespace editortest;

// Opens real editors and checks how the toolbar buttons look: hover texts that carry the current
// shortcut, a colour for each category, and an icon on each button laid out. The first test
// prepares the processor before the editor exists, because it looks at what opening one reads and
// overwrites. The second moves the buttons into rows of its own and writes the picture as PNG
// files at two scales.
TEST (EditorToolbarButtons, HoverTextsGroupColoursAndTheReferenceVolume)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    // Any value other than 0.5 would do; it shows that the editor's write really happened.
    rig.p->getProgramServices().getEditorLink().referenceVolume = 0.9f;
    ShortcutManager::Binding bound;
    bound.defaultKey = { 'P', 0, 0 };
    // Set before the editor opens, so that the pen's hover text is built with this key. The
    // expected text goes through the same key formatting as the shortcut manager's.
    rig.p->getProgramServices().getShortcutManager().setBinding ("tool_pen", bound);
    auto editor = openEditor (*rig.p);
    auto& e = *editor;

    EXPECT_EQ (e.pointerToolButton.getTooltip(), "Pointer: Select, move, resize notes (1)");
    EXPECT_EQ (e.penToolButton.getTooltip(),
               "Pen: Draw/create notes (" + ShortcutManager::keyPressToString (bound.defaultKey) + ")");

    struct Colour
    {
        // A pointer to member, so the table can name buttons without an editor and be applied to
        // one later with e.*.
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
        // Checked apart from the colour, since the flag is what tells a button with a category
        // from one without. The hover text names the button in a failure.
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
    // These two rows are listed by hand; the loop below adds one row for each colour group, taken
    // from the editor's own table.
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
    // Comes before the buttons are placed, because a change of size runs the editor's own layout,
    // which could move them again.
    e.setSize (1400, 900);
    const int size = 30, gap = 4;
    int y = 4;
    for (const auto& row : rows)
    {
        int x = 4;
        for (auto member : row)
        {
            auto& b = e.*member;
            // A button without an icon would leave a gap in the picture that is easy to overlook,
            // so it fails here.
            EXPECT_FALSE (b.icon.isEmpty()) << b.getTooltip();
            b.setBounds (x, y, size, size);
            // Buttons the editor keeps hidden are shown too, and brought to the front without
            // taking the focus, so that other components don't cover them.
            b.setVisible (true);
            b.toFront (false);
            x += size + gap;
        }
        y += size + gap;
    }
    // Two buttons are shown switched on for the picture. No notification is sent, so their actions
    // don't run.
    e.penToolButton.setToggleState (true, juce::dontSendNotification);
    e.noteColorsButton.setToggleState (true, juce::dontSendNotification);
    // Wide enough for 16 buttons at 34 pixels each from x = 4, which ends at 548; the first row
    // has 15. The height follows from the number of rows.
    const juce::Rectangle<int> area (0, 0, 560, y + 4);
    auto dir = juce::File (juce::SystemStats::getEnvironmentVariable (
        "ZIBRO_EDITOR_SHOTS", juce::File::getCurrentWorkingDirectory().getChildFile ("editor-shots").getFullPathName()));
    dir.createDirectory();
    for (float scale : { 1.0f, 2.0f })
    {
        const auto image = e.createComponentSnapshot (area, true, scale);
        // The image grows with the scale: 560 pixels wide at 1 and 1120 at 2.
        EXPECT_EQ (image.getWidth(), juce::roundToInt ((float) area.getWidth() * scale));
        auto file = dir.getChildFile ("toolbar-groups-scale" + juce::String ((int) scale) + ".png");
        // The output stream appends to a file that exists, so a picture from an earlier run has to
        // go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}
} // namespace
