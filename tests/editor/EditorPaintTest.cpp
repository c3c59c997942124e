// The main editor's own painting: the project name over the piano roll, the
// aux splitter only while the aux roll shows, where the held-key overlay sits
// and how its font shrinks, labels that do not fit their key, the kept image
// of the held keys against drawing them directly, and screenshots
// of the whole editor at the smallest, default and largest size, in the split
// view, at GUI scale 2, after a sidebar width drag and a keyboard zoom, and
// of every bottom-bar sub-row. The PNGs land in $ZIBRO_EDITOR_SHOTS (default:
// editor-shots in the working folder).

#include "EditorRig.h"

#include "editor/EditorProjectState.h"

#include "arranger/ArrangerViewComponent.h"
#include "devicechain/DevicePanel.h"
#include "harmony/IntervalSettings.h"
#include "lanes/MidiCCLanePanel.h"
#include "processor/HarmonyTools.h"
#include "processor/ProjectSession.h"
#include "processor/TrackSettings.h"
#include "processor/Transport.h"
#include "score/PianoKeyboardComponent.h"
#include "sidebar/TrackSidebarComponent.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include "support/MessagePump.h"
#include "support/XServerErrors.h"

namespace
{
using namespace editortest;

struct PaintRig
{
    ProcessorRig rig { true };
    std::unique_ptr<SonvaleEditor> editor;
    PaintRig()
    {
        prepareXServerForWindows();
        editor = std::make_unique<SonvaleEditor> (*rig.p);
    }
    ~PaintRig() { closeEditor (*rig.p, editor); }
    // What the editor itself paints, without its children.
    juce::Image paintOnly()
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    }
    void openLibraryProject (const juce::String& name)
    {
        ProjectLibrary::ProjectInfo info;
        info.name = name;
        rig.p->getProjectSession().setCurrentProject (info, {});
    }
};

TEST (EditorPaint, TheProjectNameShowsWithAStarWhileModifiedAndNotWithoutAProject)
{
    EDITOR_NEEDS_DISPLAY();
    PaintRig r;
    auto& e = *r.editor;
    e.setSize (1400, 900);
    const auto band = e.pianoRollViewport.getBounds().withHeight (28);
    const auto nameArea = band.withTrimmedLeft (band.getWidth() / 2);
    const auto nameInk = [&] {
        const auto image = r.paintOnly().getClippedImage (nameArea);
        const auto plain = image.getPixelAt (0, 14);
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ink += image.getPixelAt (x, y) != plain && image.getPixelAt (x, y) != image.getPixelAt (0, y);
        return ink;
    };

    EXPECT_EQ (e.projectTitle(), "");
    EXPECT_EQ (nameInk(), 0);
    r.openLibraryProject ("Evening Song");
    EXPECT_EQ (e.projectTitle(), "Evening Song");
    const int plainInk = nameInk();
    EXPECT_GT (plainInk, 0);
    EditorProjectState (*r.rig.p).markProjectModified();
    EXPECT_EQ (e.projectTitle(), "* Evening Song");
    EXPECT_GT (nameInk(), plainInk);
}

TEST (EditorPaint, TheSplitterIsPaintedOnlyWhileTheAuxRollShows)
{
    EDITOR_NEEDS_DISPLAY();
    PaintRig r;
    auto& e = *r.editor;
    auto& tracks = r.rig.p->getTrackSettings();
    tracks.moveTrackToAux (tracks.addTrack (false));
    e.setSize (1000, 700);
    ASSERT_TRUE (e.auxPianoRollShown);
    const int y = e.auxSplitY;
    EXPECT_EQ (r.paintOnly().getPixelAt (990, y + 4), ColorPalette::borderMedium);
    // The grip's dots (2 x 2, anti-aliased) on the splitter.
    EXPECT_NE (r.paintOnly().getPixelAt (1000 / 2 - 13 + 12, y + 1), ColorPalette::borderMedium);

    tracks.setAuxPianoRollCollapsed (true);
    e.resized();
    ASSERT_FALSE (e.auxPianoRollShown);
    EXPECT_EQ (e.auxSplitY, y); // kept, but not painted
    EXPECT_NE (r.paintOnly().getPixelAt (990, y + 4), ColorPalette::borderMedium);
}

TEST (EditorPaint, TheHeldKeyRowSitsLowInTheViewAndNeverAboveItsTop)
{
    EDITOR_NEEDS_DISPLAY(); // fonts
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* name;
        R view;
        int group;
        const char* labels;
        int areaTop, areaHeight;
        float font;
    };
    const Case cases[] = {
        // availH = (870 - 36) - 12 - 62 + 28 = 788, starting 36 below the view.
        { "wide view, two keys", { 220, 30, 1180, 870 }, 0, "Ctrl S", 66, 788, 34.0f },
        { "a sub-row open takes 28 more", { 220, 30, 1180, 870 }, 3, "Ctrl S", 66, 760, 34.0f },
        // Width 120 or less: 20 below, height - 40.
        { "narrow view", { 220, 30, 120, 400 }, 0, "A", 50, 360, 34.0f },
        // Too short for the low area: the narrow rule, centred, kept at y + 38.
        { "short view", { 220, 30, 600, 100 }, 0, "A", 50, 60, 34.0f },
        { "many keys in a narrow view", { 0, 0, 300, 500 }, 0, "Ctrl Shift Alt A B C D E F G H I", 36, 418, 22.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto labels = juce::StringArray::fromTokens (c.labels, " ", "");
        const int keys = labels.size();
        const auto row = SonvaleEditor::layoutHeldKeyRow (c.view, 12, c.group, labels);
        EXPECT_EQ (row.areaTop, c.areaTop);
        EXPECT_EQ (row.areaHeight, c.areaHeight);
        EXPECT_FLOAT_EQ (row.fontHeight, c.font);
        EXPECT_FLOAT_EQ (row.keyHeight, c.font + 18.0f);
        EXPECT_GE (row.keysY, (float) c.view.getY() + 38.0f);
        // Centred on the area, even when wider than the view.
        const int availW = juce::jmax (0, c.view.getWidth() - 40);
        EXPECT_NEAR (row.startX + row.total / 2.0f, (float) (c.view.getX() + 20 + availW / 2), 0.01f);
        ASSERT_EQ (row.keyWidths.size(), (std::size_t) keys);
        float sum = (float) (keys - 1) * (16.0f + 0.48f * row.fontHeight);
        for (float kw : row.keyWidths)
        {
            EXPECT_GE (kw, 1.9f * row.fontHeight);
            sum += kw;
        }
        EXPECT_FLOAT_EQ (row.total, sum);
    }

    // Near the bottom when there is room: keysY = top + availH - kh - 14.
    const auto low = SonvaleEditor::layoutHeldKeyRow ({ 220, 30, 1180, 870 }, 12, 0, { "Ctrl", "S" });
    EXPECT_FLOAT_EQ (low.keysY, 66.0f + 788.0f - 52.0f - 14.0f);
    // Too little room: centred, then held at y + 38.
    const auto shortRow = SonvaleEditor::layoutHeldKeyRow ({ 220, 30, 600, 100 }, 12, 0, { "S" });
    EXPECT_FLOAT_EQ (shortRow.keysY, 30.0f + 38.0f);
    // Many keys overflow the narrow view on both sides.
    juce::StringArray many;
    for (int i = 0; i < 12; ++i)
        many.add ("Shift");
    const auto wide = SonvaleEditor::layoutHeldKeyRow ({ 0, 0, 300, 500 }, 12, 0, many);
    EXPECT_LT (wide.startX, 0.0f);
    EXPECT_GT (wide.startX + wide.total, 300.0f);
}

TEST (EditorPaint, ALabelWiderThanItsKeyIsShortenedWithAnEllipsis)
{
    EDITOR_NEEDS_DISPLAY();
    const auto font = ui::font (22.0f, true);
    const juce::Rectangle<float> key (100.0f, 50.0f, 1.9f * 22.0f, 40.0f);
    struct Case
    {
        const char* label;
        bool shortened;
    };
    for (const auto c : { Case { "Backspace", true }, Case { "Delete", true }, Case { "A", false } })
    {
        SCOPED_TRACE (c.label);
        auto glyphs = SonvaleEditor::heldKeyLabelGlyphs (c.label, font, key);
        juce::String shown;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        EXPECT_EQ (shown.endsWith ("..."), c.shortened) << shown;
        if (! c.shortened)
            EXPECT_EQ (shown, c.label);
        const auto box = glyphs.getBoundingBox (0, -1, true);
        EXPECT_GE (box.getX(), key.getX() - 0.5f);
        EXPECT_LE (box.getRight(), key.getRight() + 0.5f);
    }
}

// Writes what the editor shows to a PNG and checks it is not one flat colour.
void shoot (SonvaleEditor& e, const juce::String& name, float scale)
{
    auto dir = juce::File (juce::SystemStats::getEnvironmentVariable (
        "ZIBRO_EDITOR_SHOTS", juce::File::getCurrentWorkingDirectory().getChildFile ("editor-shots").getFullPathName()));
    dir.createDirectory();
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, scale);
    EXPECT_EQ (image.getWidth(), juce::roundToInt ((float) e.getWidth() * scale));
    const auto corner = image.getPixelAt (0, 0);
    bool varied = false;
    for (int y = 0; y < image.getHeight() && ! varied; y += 7)
        for (int x = 0; x < image.getWidth() && ! varied; x += 7)
            varied = image.getPixelAt (x, y) != corner;
    EXPECT_TRUE (varied) << name;
    auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// The overlay is blended from an image kept between paints; after each change
// it must still match the keys drawn directly. Blending them as one layer
// rounds differently by a few levels; a stale image is off by far more.
TEST (EditorPaint, TheKeptHeldKeyImageMatchesTheKeysDrawnDirectlyAfterEachChange)
{
    EDITOR_NEEDS_DISPLAY();
    PaintRig r;
    auto& e = *r.editor;
    e.setSize (1400, 900);
    e.followPlayheadMode = true;
    const auto savedAccent = ColorPalette::accentBlue;

    struct Step
    {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        { "first paint", [&] { e.heldKeyLabels = { "Ctrl", "Shift", "S" }; } },
        { "same again", [] {} },
        { "other labels", [&] { e.heldKeyLabels = { "Alt", "Backspace" }; } },
        { "a key more", [&] { e.heldKeyLabels.add ("K"); } },
        { "view moved by whole pixels", [&] { e.setSize (1402, 900); } },
        { "view resized", [&] { e.setSize (1001, 701); } },
        { "bottom row opened", [&] { e.bottomBarGroup = 1; } },
        { "palette changed", [&] { ColorPalette::accentBlue = juce::Colours::orange; } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        e.heldKeysText = e.heldKeyLabels.joinIntoString (" + ");
        juce::Image kept (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        juce::Image direct (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        {
            juce::Graphics g (kept);
            e.paint (g);
            e.paintOverChildren (g);
        }
        {
            juce::Graphics g (direct);
            e.paint (g);
            auto& v = e.activeViewport();
            e.drawHeldKeys (g, SonvaleEditor::layoutHeldKeyRow (v.getBounds(), v.getScrollBarThickness(),
                                                                e.bottomBarGroup, e.heldKeyLabels));
        }
        int worst = 0;
        for (int y = 0; y < kept.getHeight(); ++y)
            for (int x = 0; x < kept.getWidth(); ++x)
            {
                const auto a = kept.getPixelAt (x, y), b = direct.getPixelAt (x, y);
                worst = juce::jmax (worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                    std::abs (a.getBlue() - b.getBlue()));
            }
        EXPECT_LE (worst, 6);
    }
    ColorPalette::accentBlue = savedAccent;
}

TEST (EditorPaint, ScreenshotsAtTheLimitsInTheSplitViewAndAtScaleTwo)
{
    EDITOR_NEEDS_DISPLAY();
    PaintRig r;
    auto& e = *r.editor;
    r.openLibraryProject ("Evening Song");
    EditorProjectState (*r.rig.p).markProjectModified();
    e.followPlayheadMode = true;
    e.heldKeyLabels = { "Ctrl", "Shift", "S" };
    e.heldKeysText = e.heldKeyLabels.joinIntoString (" + ");
    e.devicePanel.panelHeight = 120;
    e.automationPanelShown = true;
    e.ccLanePanel.desiredHeight = 60;

    struct Shot
    {
        const char* name;
        int w, h;
        bool split;
        float scale;
    };
    const Shot shots[] = {
        { "editor-800x500", 800, 500, false, 1.0f },
        { "editor-1400x900", 1400, 900, false, 1.0f },
        { "editor-4000x2800", 4000, 2800, false, 1.0f },
        { "editor-1400x900-split", 1400, 900, true, 1.0f },
        { "editor-1400x900-scale2", 1400, 900, false, 2.0f },
    };
    // The once-per-processor splash would cover the editor.
    for (auto* child : e.getChildren())
        if (child->isAlwaysOnTop())
            child->setVisible (false);
    for (const auto& s : shots)
    {
        SCOPED_TRACE (s.name);
        auto& tracks = r.rig.p->getTrackSettings();
        if (s.split && tracks.getAuxTrackIds().empty())
            tracks.moveTrackToAux (tracks.addTrack (false));
        tracks.setAuxPianoRollCollapsed (! s.split);
        e.setGuiScale (s.scale);
        e.setSize (s.w, s.h);
        e.resized();
        EXPECT_EQ (e.auxPianoRollShown, s.split);
        shoot (e, s.name, s.scale);
    }
}

// The wiring moves views: the widest sidebar drag, the aux roll toggled on,
// a keyboard zoom of the main roll, then the arranger view with the aux roll hidden.
TEST (EditorPaint, ScreenshotsAfterAWideSidebarDragAndAKeyboardZoom)
{
    EDITOR_NEEDS_DISPLAY();
    PaintRig r;
    auto& e = *r.editor;
    for (auto* child : e.getChildren())
        if (child->isAlwaysOnTop())
            child->setVisible (false);
    e.setSize (1400, 900);
    auto& tracks = r.rig.p->getTrackSettings();
    tracks.moveTrackToAux (tracks.addTrack (false));
    tracks.setAuxPianoRollCollapsed (true);
    e.syncAuxVisibility();
    e.auxToggleButton.triggerClick();
    zibrotest::pumpPending();
    ASSERT_TRUE (e.auxPianoRollShown);

    e.trackSidebar.onResizeDragStart();
    e.trackSidebar.onResizeDrag (3.0f, 60);
    EXPECT_EQ (e.sidebarWidth, SonvaleEditor::maxSidebarWidth);
    e.pianoKeyboard.onNoteHeightChanged (24.0f, 200, 0);
    shoot (e, "editor-wide-sidebar-zoomed-roll", 1.0f);

    // The aux roll hidden again, so the arranger takes the column.
    e.auxToggleButton.onClick();
    ASSERT_FALSE (e.auxPianoRollShown);
    e.setArrangerViewVisible (true);
    e.handleTrackLayoutChanged();
    EXPECT_EQ (e.arrangerView.laneHeight, (int) (38.0f * 400.0f / 180.0f));
    shoot (e, "editor-wide-sidebar-arranger", 1.0f);
}

// Every bottom-bar group's sub-row over the piano roll, in the flavour and
// mode that decides what it holds.
TEST (EditorPaint, ScreenshotsOfEveryBottomSubRow)
{
    EDITOR_NEEDS_DISPLAY();
    using G = SonvaleEditor::BottomBarGroup;
    struct Shot
    {
        const char* name;
        bool standalone;
        G group;
        int ratioMode; // -1: as it is
        bool twelveTet, syncToHost;
    };
    const Shot shots[] = {
        { "subrow-snap", true, G::snap, -1, false, false },
        { "subrow-tempo", true, G::tempo, -1, false, false },
        { "subrow-tempo-plugin-synced", false, G::tempo, -1, false, true },
        { "subrow-tuning-series", true, G::tuning, 0, false, false },
        { "subrow-tuning-preset", true, G::tuning, 1, false, false },
        { "subrow-tuning-tenney", true, G::tuning, 2, false, false },
        { "subrow-tuning-window", true, G::tuning, 3, false, false },
        { "subrow-metronome", true, G::metronome, -1, false, false },
        { "subrow-view", true, G::view, -1, false, false },
        { "subrow-view-12tet", true, G::view, -1, true, false },
        { "subrow-midi-record", true, G::midiRecord, -1, false, false },
        { "subrow-audio-record-plugin", false, G::audioRecord, -1, false, false },
    };
    for (const auto& s : shots)
    {
        SCOPED_TRACE (s.name);
        ProcessorRig rig (s.standalone);
        auto& intervals = rig.p->getHarmonyTools().getIntervalSettings();
        if (s.ratioMode >= 0)
            intervals.setRatioSourceMode (s.ratioMode);
        intervals.set12TETOnly (s.twelveTet);
        rig.p->setRawParameterNotifyingHost ("syncToHost", s.syncToHost ? 1.0f : 0.0f);
        prepareXServerForWindows();
        auto editor = std::make_unique<SonvaleEditor> (*rig.p);
        auto& e = *editor;
        for (auto* child : e.getChildren())
            if (child->isAlwaysOnTop())
                child->setVisible (false);
        e.setSize (1400, 900);
        e.updateToolbarForMode();
        e.toggleBottomBarGroup ((int) s.group);
        shoot (e, s.name, 1.0f);
        closeEditor (*rig.p, editor);
    }
}

// The follow-playhead key overlay, and the audio-record row with each of its
// status lines (the capture faked: the machine has no audio input).
TEST (EditorPaint, ScreenshotsOfTheKeyOverlayAndEachAudioStatus)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    prepareXServerForWindows();
    auto editor = std::make_unique<SonvaleEditor> (*rig.p);
    auto& e = *editor;
    for (auto* child : e.getChildren())
        if (child->isAlwaysOnTop())
            child->setVisible (false);
    e.setSize (1400, 900);
    double now = 1000.0;
    e.clockMs = [&now] { return now; };
    e.modifierProbe = [] { return juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier); };
    e.keyDownProbe = [] (int) { return true; };
    e.toggleFollowPlayhead();
    e.keyPressed (juce::KeyPress ('x', juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier), 0));
    ASSERT_EQ (e.heldKeysText, "Ctrl + Shift + X");
    shoot (e, "follow-key-overlay", 1.0f);
    e.toggleFollowPlayhead();

    bool recording = false, full = false;
    double seconds = 0.0;
    e.audioCapture.isRecording = [&] { return recording; };
    e.audioCapture.maxLengthReached = [&] { return full; };
    e.audioCapture.durationSeconds = [&] { return seconds; };
    e.toggleBottomBarGroup ((int) SonvaleEditor::BottomBarGroup::audioRecord);
    auto& transport = rig.p->getTransport();
    const auto shot = [&] (const char* name, const char* text) {
        e.updateAudioRecordUi();
        EXPECT_EQ (e.audioRecordStatusLabel.getText(), text);
        shoot (e, name, 1.0f);
    };
    shot ("audio-status-idle", "Audio: arm to record a clip");
    e.audioRecordArmed = true;
    shot ("audio-status-armed", "Audio: armed - press play");
    transport.setPreviewStartBeat (8.0);
    transport.setPreviewPlayheadBeat (2.0);
    transport.setPreviewPlaying (true);
    shot ("audio-status-count-in", "Audio: waiting for count-in");
    transport.setPreviewPlaying (false);
    recording = true;
    seconds = 12.34;
    shot ("audio-status-recording", "Audio rec: 12.3s");
    full = true;
    shot ("audio-status-max-length", "Audio: max length reached");
    recording = full = false;
    e.setAudioRecordMessage ("Audio: created clip", false, 3000.0);
    shot ("audio-status-created", "Audio: created clip");
    e.showAudioRecordError ("Audio: choose an input device below.");
    shot ("audio-status-error", "Audio: choose an input device below.");
    e.audioCapture = {};
    e.audioRecordArmed = false;
    closeEditor (*rig.p, editor);
}
} // namespace
