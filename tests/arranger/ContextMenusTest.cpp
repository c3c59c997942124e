// The arranger's clip and empty-area menus on a real processor: the entries
// by clip kind, the time-selection region, consolidate, split, the loop
// region steps, the generated clips made by a background job (the media
// operations stand-in returning what a test sets), and the particle entry
// asking a fake video helper what its GPU can do.

#include "ContextMenuRig.h"

#include "SynthesizedMouse.h"

using namespace contextmenutest;

namespace
{
TEST (ArrangerClipMenu, EntriesFollowTheClipKind)
{
    MenuRig r;
    r.addClip (0, 1, 0.0f, 4.0f).loopEventMode = Sonvale::Clip::LoopEventMode::WindowOverlap;
    r.addClip (0, 2, 4.0f, 4.0f, Sonvale::Clip::kindAudio);
    r.addClip (0, 3, 8.0f, 4.0f, Sonvale::Clip::kindVideo).generator.type = Sonvale::GeneratorSpec::typeSolid;

    const auto midi = r.clipMenu (0, 1);
    EXPECT_FALSE (midi.hasSub ("Video"));
    EXPECT_FALSE (midi.hasSub ("Audio Warp"));
    EXPECT_FALSE (midi.enabled (11));
    EXPECT_FALSE (midi.enabled (13));
    EXPECT_TRUE (midi.enabled (12));
    // 32 and 33 are two choices of one setting, the loop event mode, so just the one matching the
    // clip's WindowOverlap is ticked.
    EXPECT_FALSE (midi.items.at (32).ticked);
    EXPECT_TRUE (midi.items.at (33).ticked);
    EXPECT_EQ (midi.items.at (33).parent, "Loop Region");
    EXPECT_EQ (midi.headers, std::vector<juce::String> { "Clip" });
    EXPECT_EQ (midi.items.at (5).text, "16x");

    const auto audio = r.clipMenu (0, 2);
    EXPECT_TRUE (audio.hasSub ("Audio Warp"));
    EXPECT_FALSE (audio.hasSub ("Video"));
    EXPECT_TRUE (audio.enabled (11));
    EXPECT_FALSE (audio.enabled (13)) << "no vocal-notes callback installed";
    EXPECT_FALSE (audio.enabled (12));
    EXPECT_EQ (audio.items.count (32), 0u);
    // A menu reflects the view at the moment it is built, so installing the callback enables 13 in
    // the next one.
    r.view->onAudioClipToNotes = [] (int, int) { return 0; };
    EXPECT_TRUE (r.clipMenu (0, 2).enabled (13));

    const auto generator = r.clipMenu (0, 3);
    EXPECT_TRUE (generator.hasSub ("Video"));
    EXPECT_FALSE (generator.hasSub ("Audio Warp"));
    EXPECT_EQ (generator.items.at (60).text, "Isolate Subject (AI)");
    EXPECT_FALSE (generator.enabled (61));
    EXPECT_FALSE (generator.enabled (47)) << "nothing copied yet";
    r.view->performClipMenuAction (r.trackId (0), 3, 46);
    EXPECT_TRUE (r.clipMenu (0, 3).enabled (47));

    // A clip that no longer exists still gets a menu. Entries that need the clip, its region or a
    // selection are disabled, while 12 is enabled as for a MIDI clip.
    const auto gone = r.clipMenu (0, 77);
    EXPECT_TRUE (gone.subMenus.size() == 2u) << "only the loop sub-menus";
    EXPECT_TRUE (gone.enabled (12));
    EXPECT_FALSE (gone.enabled (11));
    EXPECT_FALSE (gone.enabled (30));
    EXPECT_FALSE (gone.enabled (31));
    EXPECT_FALSE (gone.enabled (23));
}

TEST (ArrangerClipMenu, TheRegionFromTheTimeSelectionNeedsMoreThanAThousandthOfOverlap)
{
    MenuRig r;
    r.addClip (0, 1, 0.0f, 4.0f);
    r.view->timeSelectionActive = true;
    r.view->timeSelectionEnd = 6.0f;
    // The clip ends at beat 4 and the selection runs on to 6, so the overlap is 4 - start: 0, then
    // 1/1024 = 0.00098, just under the limit, then 1/512 = 0.00195, just over it, then 2. Powers
    // of two keep the starts exact in a float.
    for (const auto& [start, on] : { std::pair { 4.0f, false }, std::pair { 4.0f - 1.0f / 1024.0f, false },
                                     std::pair { 4.0f - 1.0f / 512.0f, true }, std::pair { 2.0f, true } })
    {
        r.view->timeSelectionStart = start;
        EXPECT_EQ (r.clipMenu (0, 1).enabled (30), on) << start;
    }
    // The bounds still overlap by 2 beats; the inactive flag alone switches the entry off.
    r.view->timeSelectionActive = false;
    EXPECT_FALSE (r.clipMenu (0, 1).enabled (30));
}

TEST (ArrangerClipMenu, RegionEntriesTakeOneUndoStepEach)
{
    MenuRig r;
    r.addClip (0, 1, 2.0f, 4.0f);
    r.view->timeSelectionActive = true;
    r.view->timeSelectionStart = 3.0f;
    r.view->timeSelectionEnd = 5.0f;
    // Selection 3 to 5 on a clip starting at 2 gives a region that starts 1 beat in and lasts 2.
    r.view->performClipMenuAction (r.trackId (0), 1, 30);
    EXPECT_EQ (r.undoSteps(), 1u);
    EXPECT_FLOAT_EQ (r.clip (0, 1)->loopStartBeat, 1.0f);
    EXPECT_FLOAT_EQ (r.clip (0, 1)->loopLengthBeats, 2.0f);
    EXPECT_TRUE (r.clipMenu (0, 1).enabled (31));
    r.view->performClipMenuAction (r.trackId (0), 1, 31);
    EXPECT_EQ (r.undoSteps(), 2u);
    EXPECT_FLOAT_EQ (r.clip (0, 1)->loopLengthBeats, 0.0f);
    // Undo takes back the clearing and restores the 2-beat region, so one step is left for the
    // check further down.
    arrangertest::undo (*r.p);
    EXPECT_FLOAT_EQ (r.clip (0, 1)->loopLengthBeats, 2.0f);

    // A vanished clip, a vanished track and a dismissed menu do nothing.
    r.view->performClipMenuAction (r.trackId (0), 9, 30);
    r.view->performClipMenuAction (r.trackId (0), 9, 31);
    // Clip id 1 does exist, but on another track. The action must match both ids, or it would
    // delete that clip.
    r.view->performClipMenuAction (999, 1, 21);
    r.view->performClipMenuAction (r.trackId (0), 1, 0);
    EXPECT_EQ (r.undoSteps(), 1u);
    EXPECT_NE (r.clip (0, 1), nullptr);
}

TEST (ArrangerClipMenu, ConsolidateTakesOnlyTheClickedTrackAndSplitOutsideKeepsTheClip)
{
    MenuRig r;
    r.addClip (0, 1, 0.0f, 2.0f);
    r.addClip (0, 2, 2.0f, 2.0f);
    r.addClip (1, 3, 0.0f, 2.0f);
    // The other track's clip is selected between the two to be joined, so neither its presence nor
    // its place in the selection may count.
    for (const auto& [lane, id] : { std::pair { 0, 1 }, std::pair { 1, 3 }, std::pair { 0, 2 } })
        r.view->addToSelection (r.trackId (lane), id);
    EXPECT_TRUE (r.clipMenu (0, 1).enabled (23));
    r.view->performClipMenuAction (r.trackId (0), 1, 23);
    EXPECT_EQ (r.tracks()[0].clips.size(), 1u);
    EXPECT_FLOAT_EQ (r.tracks()[0].clips[0].lengthBeats, 4.0f);
    ASSERT_EQ (r.tracks()[1].clips.size(), 1u);
    EXPECT_EQ (r.tracks()[1].clips[0].id, 3);
    EXPECT_TRUE (r.view->selection.empty());

    const auto steps = r.undoSteps();
    r.view->addToSelection (r.trackId (1), 3);
    // Playhead 10 is far past the clip's end at 2. No part is made and no undo step is taken, yet
    // the selection is cleared.
    r.timeline.playheadBeat = 10.0;
    r.view->performClipMenuAction (r.trackId (1), 3, 22);
    ASSERT_EQ (r.tracks()[1].clips.size(), 1u);
    EXPECT_FLOAT_EQ (r.tracks()[1].clips[0].lengthBeats, 2.0f);
    EXPECT_TRUE (r.view->selection.empty());
    EXPECT_EQ (r.undoSteps(), steps);
}

TEST (ArrangerClipMenu, ARightPressSelectsTheClipAndPresentsItsMenu)
{
    MenuRig r;
    r.addClip (1, 4, 1.0f, 2.0f);
    SynthesizedMouse mouse { *r.view };
    // Pixel 108 is beat 2, inside the clip from 1 to 3, and y 60 falls on the second track.
    mouse.click (54 * 2, 60, rightButton());
    EXPECT_EQ (r.presented, 1);
    ASSERT_EQ (r.view->selection.size(), 1u);
    EXPECT_EQ (r.view->selection[0].clipId, 4);
    ASSERT_TRUE (r.pendingResult);
    // The choice arrives after the press has returned, as with an asynchronous popup, so the
    // callback has to know its track and clip by itself.
    r.pendingResult (4); // "8x"
    EXPECT_EQ (r.clip (1, 4)->loopCount, 8);
    mouse.click (54 * 6, 60, rightButton());
    EXPECT_EQ (r.presented, 2) << "the empty-area menu";
}
} // namespace
