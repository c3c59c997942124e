// The roll's keys through keyPressed on a real processor, bound through the
// shortcut map: the lyric field's walk and cancel, the latched play key, the
// vocal tools on other tracks, the bend point's vibrato, the order of the
// delete key, the harmonic limits, the arrow and octave moves (their limits,
// the EDO steps, the link octaves), and keys nothing is bound to. The edits
// the keys make are in PianoRollKeyboardEditsTest.cpp.

#include "KeyboardTestRig.h"

#include "model/Track.h"
#include "support/HostParameters.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace keyboardtest;

// Presses go through the roll's own key handling, and the return value matters as much as the
// effect: false means the key travels on to whoever is next, such as a text field or the host.
// Several tests give one key more than one possible meaning and change the state between presses,
// such as an open lyric field, a latched play key, the track's synth type or a selected bend
// point, to show which meaning wins.
TEST (PianoRollKeyboard, UnboundKeysPassOnAndEveryKeyIsLogged)
{
    KeyRig r;
    r.add (60, 0.0f);
    // A selection is set, so the keys are passed on for want of a binding and not for want of
    // notes.
    r.roll->selectedNoteIds = { 0 };
    EXPECT_FALSE (r.press ('Z'));
    EXPECT_FALSE (r.press (juce::KeyPress::F7Key));
    ASSERT_FALSE (r.log.empty());
    // The log is written even for a key that is not consumed.
    EXPECT_EQ (r.log.back(), "[KEY] pianoRoll keyPressed: code=" + juce::String (juce::KeyPress::F7Key) + " mods=0");
}

TEST (PianoRollKeyboard, TheLyricFieldWalksWithTabAndShiftTabAndEscapeCancels)
{
    KeyRig r (2);
    const int a = r.add (60, 0.0f), b = r.add (62, 1.0f), c = r.add (64, 2.0f);
    // Its beat, 1.5, lies between b and c, so a walk by time alone would stop here.
    r.add (65, 1.5f, 1.0f, r.p->getTrackSettings().getTracks()[1].id); // another track: skipped
    r.roll->startLyricsEdit (a);
    ASSERT_NE (r.roll->lyricsEditor, nullptr);
    EXPECT_FALSE (r.press ('x')) << "letters are the field's";

    r.roll->lyricsEditor->setText ("la");
    const auto steps = undoCount (*r.p);
    EXPECT_TRUE (r.press (juce::KeyPress::tabKey));
    // Tab stores the text before it moves on, as one undo step.
    EXPECT_EQ (r.stored (a).details().lyrics, "la");
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    EXPECT_EQ (r.roll->lyricsEditNoteId, b);
    EXPECT_TRUE (r.press (juce::KeyPress::tabKey));
    EXPECT_EQ (r.roll->lyricsEditNoteId, c);
    EXPECT_TRUE (r.press (juce::KeyPress::tabKey, shift));
    EXPECT_EQ (r.roll->lyricsEditNoteId, b);

    // Text typed before Escape must be dropped; b's stored lyrics are still empty at the end.
    r.roll->lyricsEditor->setText ("never");
    EXPECT_TRUE (r.press (juce::KeyPress::escapeKey));
    EXPECT_EQ (r.roll->lyricsEditNoteId, -1);
    EXPECT_EQ (r.roll->lyricsEditor, nullptr);
    // The field is also taken out of the component, not just forgotten.
    EXPECT_EQ (r.roll->getNumChildComponents(), 0);
    EXPECT_TRUE (r.stored (b).details().lyrics.isEmpty());
}

TEST (PianoRollKeyboard, ThePlayKeyTogglesOnceWhileHeld)
{
    KeyRig r;
    r.bind ("play_stop", juce::KeyPress::spaceKey);
    auto transport = rolltest::transportOf (*r.p);
    const bool before = transport.isPreviewPlaying();
    EXPECT_TRUE (r.press (juce::KeyPress::spaceKey));
    EXPECT_TRUE (r.press (juce::KeyPress::spaceKey)); // auto-repeat
    EXPECT_TRUE (r.press (juce::KeyPress::spaceKey));
    EXPECT_NE (transport.isPreviewPlaying(), before);
    // Ends the latch. Without it the next press would pass for another repeat and would not switch
    // playback back.
    r.roll->onKeyReleased();
    EXPECT_TRUE (r.press (juce::KeyPress::spaceKey));
    EXPECT_EQ (transport.isPreviewPlaying(), before);
}

TEST (PianoRollKeyboard, LettingThePlayKeyGoEndsItsLatch)
{
    // Whether the play key is still down is asked of the X display.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    KeyRig r;
    auto transport = rolltest::transportOf (*r.p);
    const bool before = transport.isPreviewPlaying();
    EXPECT_TRUE (r.press (' ')); // Space as shipped
    // A repeat of the held key: if it toggled too, playback would be back where it started.
    EXPECT_TRUE (r.press (' '));
    EXPECT_NE (transport.isPreviewPlaying(), before);
    // No key is physically down in the test, so the roll finds the play key released and drops its
    // latch.
    EXPECT_FALSE (r.roll->keyStateChanged (false)) << "the release travels on";
    EXPECT_TRUE (r.press (' '));
    EXPECT_EQ (transport.isPreviewPlaying(), before);
}

// Two commands share one key. On a track without vocals the tool's binding declines and the key
// reaches copy; once the track is a DiffSinger one, the tool takes it first.
TEST (PianoRollKeyboard, VocalToolKeysPassOnOnOtherTracks)
{
    KeyRig r;
    r.bind ("tool_drawpitch", 'C');
    r.bind ("copy", 'C');
    const int id = r.add (60, 0.0f);
    r.roll->selectedNoteIds = { id };
    EXPECT_TRUE (r.press ('C'));
    EXPECT_EQ (r.roll->getCurrentTool(), PianoRollComponent::Pointer);
    EXPECT_EQ (r.roll->clipboardNotes.size(), 1u) << "the key copied";

    r.p->getTrackSettings().getTracksForEdit()[0].synthType = Sonvale::SynthType::DiffSinger;
    // Emptied, so a copy made by the next press could not hide behind the earlier one.
    r.roll->clipboardNotes.clear();
    EXPECT_TRUE (r.press ('C'));
    EXPECT_EQ (r.roll->getCurrentTool(), PianoRollComponent::DrawPitch);
    EXPECT_TRUE (r.roll->clipboardNotes.empty()) << "the vocal tool took the key";
}

TEST (PianoRollKeyboard, TheVibratoKeyTogglesTheSelectedBendPointsVibratoAndKeepsTheTool)
{
    KeyRig r;
    r.bind ("tool_vibrato", 'V');
    const int id = r.add (60, 0.0f, 4.0f);
    r.edit (id, [] (Sonvale::Note& n) {
        auto p = point (0.5f, 1.0f);
        // The fades start above zero to show that switching the vibrato on resets them.
        p.vibFade = p.vibFadeOut = 0.3f;
        n.pitchBendPoints = { point (0.0f, 0.0f), p };
    });
    EXPECT_TRUE (r.press ('V')) << "consumed without a bend point too";
    EXPECT_EQ (r.roll->getCurrentTool(), PianoRollComponent::Pointer);

    r.roll->setCurrentTool (PianoRollComponent::PitchBend);
    // The bend tool, this note and index 1 select the second point. Before that, the key was
    // consumed but had no point to act on.
    r.roll->bendDragNoteId = id;
    r.roll->selectedBendPointIndex = 1;
    const auto generation = r.notes().getNoteLinkGeneration();
    EXPECT_TRUE (r.press ('V'));
    auto p = r.stored (id).pitchBendPoints[1];
    // Switching on sets a depth of 30 and a rate of 5; the second press puts both back to 0.
    EXPECT_FLOAT_EQ (p.vibDepth, 30.0f);
    EXPECT_FLOAT_EQ (p.vibRate, 5.0f);
    EXPECT_FLOAT_EQ (p.vibFade, 0.0f);
    EXPECT_FLOAT_EQ (p.vibFadeOut, 0.0f);
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation) << "playback sees the change";
    EXPECT_TRUE (r.press ('V'));
    p = r.stored (id).pitchBendPoints[1];
    EXPECT_FLOAT_EQ (p.vibDepth, 0.0f);
    EXPECT_FLOAT_EQ (p.vibRate, 0.0f);
    // The key edits the point and does not switch to the vibrato tool.
    EXPECT_EQ (r.roll->getCurrentTool(), PianoRollComponent::PitchBend);
}
