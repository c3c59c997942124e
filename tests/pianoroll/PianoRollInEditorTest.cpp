// The roll inside the main editor, on the desktop under a display: the
// editor's own settings reach it, the aux roll keeps its own track, and a
// screenshot of the editor with a loop section and a box selection over the
// roll is written for a look (rollInEditor.png).

#include "PianoRollRig.h"
#include "RollFacetCalls.h"
#include "RollInEditor.h"

#include "arranger/BeatRulerComponent.h"
#include "pianoroll/PianoRollComponent.h"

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
    auto inEditor = std::make_unique<rolltest::RollInEditor> (*p);
    auto* editor = &inEditor->editor();

    auto& roll = inEditor->roll();
    EXPECT_EQ (inEditor->rollViewport().getViewedComponent(), &roll);
    EXPECT_TRUE (inEditor->auxRoll().showAuxTracks);
    EXPECT_TRUE (inEditor->auxRoll().useLocalTrackSelection);
    EXPECT_FALSE (roll.showAuxTracks);
    EXPECT_EQ (roll.getHeight(), (int) (128 * roll.noteHeight));

    // The once-per-processor splash would cover the roll.
    for (auto* child : editor->getChildren())
        if (child->isAlwaysOnTop())
            child->setVisible (false);
    rolltest::transportOf (*p).setLoopSection (true, 2.0, 6.0);
    inEditor->beatRuler().timeSelectionStart = 9.0f;
    inEditor->beatRuler().timeSelectionEnd = 11.0f;
    roll.setBeatRuler (&inEditor->beatRuler());
    roll.isBoxSelecting = true;
    roll.selectionBox = { 500, roll.midiNoteToY (66), 200, 120 };
    inEditor->rollViewport().setViewPosition (0, roll.midiNoteToY (72));
    roll.repaint();
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());
    zibrotest::savePng (shot, rolltest::shotsFolder().getChildFile ("rollInEditor.png"));
    // Inside the loop band the roll is warmer than outside it.
    const auto area = inEditor->rollViewport().getBounds();
    const int y = area.getY() + 300;
    const auto inside = shot.getPixelAt (area.getX() + roll.beatToX (4.5f), y);
    const auto outside = shot.getPixelAt (area.getX() + roll.beatToX (7.5f), y);
    EXPECT_GT (inside.getRed() - inside.getBlue(), outside.getRed() - outside.getBlue());
    roll.setBeatRuler (nullptr);

    inEditor.reset();
    p.reset();
    zibrotest::pumpPending();
}
} // namespace
