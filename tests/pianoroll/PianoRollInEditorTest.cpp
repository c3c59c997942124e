// The roll inside the main editor, on the desktop under a display: the
// editor's own settings reach it, the aux roll keeps its own track, and a
// screenshot of the editor with a loop section and a box selection over the
// roll is written for a look (rollInEditor.png).

#include "PianoRollRig.h"
#include "RollFacetCalls.h"

#include "arranger/BeatRulerComponent.h"
#include "editor/PluginEditor.h"
#include "pianoroll/PianoRollComponent.h"

#include "support/XServerErrors.h"

namespace
{
bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

TEST (PianoRollInEditor, TheEditorsRollsAreRealRollsAndAreScreenshotted)
{
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    zibrotest::ScopedTempHome home;
    auto p = createProcessor (ProcessorFlavour::standaloneProgram());
    p->getTrackSettings().initializeTracks (2);
    prepareXServerForWindows();
    // The editor's deferred start-up steps (OpenGL attach, crash check) are not this test's.
    SonvaleEditor::startupScheduler() = [] (int, std::function<void()>) {};
    auto editor = std::make_unique<SonvaleEditor> (*p);
    editor->addToDesktop (juce::ComponentPeer::windowIsResizable);
    editor->setVisible (true);
    editor->setSize (1400, 900);
    zibrotest::pumpPending();

    auto& roll = editor->pianoRoll;
    EXPECT_EQ (editor->pianoRollViewport.getViewedComponent(), &roll);
    EXPECT_TRUE (editor->auxPianoRoll.showAuxTracks);
    EXPECT_TRUE (editor->auxPianoRoll.useLocalTrackSelection);
    EXPECT_FALSE (roll.showAuxTracks);
    EXPECT_EQ (roll.getHeight(), (int) (128 * roll.noteHeight));

    // The once-per-processor splash would cover the roll.
    for (auto* child : editor->getChildren())
        if (child->isAlwaysOnTop())
            child->setVisible (false);
    rolltest::transportOf (*p).setLoopSection (true, 2.0, 6.0);
    editor->beatRuler.timeSelectionStart = 9.0f;
    editor->beatRuler.timeSelectionEnd = 11.0f;
    roll.setBeatRuler (&editor->beatRuler);
    roll.isBoxSelecting = true;
    roll.selectionBox = { 500, roll.midiNoteToY (66), 200, 120 };
    editor->pianoRollViewport.setViewPosition (0, roll.midiNoteToY (72));
    roll.repaint();
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());
    zibrotest::savePng (shot, rolltest::shotsFolder().getChildFile ("rollInEditor.png"));
    // Inside the loop band the roll is warmer than outside it.
    const auto area = editor->pianoRollViewport.getBounds();
    const int y = area.getY() + 300;
    const auto inside = shot.getPixelAt (area.getX() + roll.beatToX (4.5f), y);
    const auto outside = shot.getPixelAt (area.getX() + roll.beatToX (7.5f), y);
    EXPECT_GT (inside.getRed() - inside.getBlue(), outside.getRed() - outside.getBlue());
    roll.setBeatRuler (nullptr);

    p->getAudioProcessor().editorBeingDeleted (editor.get());
    editor.reset();
    p.reset();
    zibrotest::pumpPending();
}
} // namespace
