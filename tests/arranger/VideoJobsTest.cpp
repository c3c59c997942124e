// Background video jobs on a real processor with the media operations
// stand-in returning what each test sets: one job at a time, the re-warp's
// retry through an injected scheduler (no waiting on timers), the import,
// beat detection over the selection, the "Video" box, hosts and operations
// going away mid-job; and the attribute clipboard with its paste dialog.

#include "ArrangerRig.h"

#include "model/Clip.h"
#include "video/MediaClipOperations.h"
#include "video/VideoInspectorDialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace arrangertest;

// Held through a shared pointer that the view's callback also owns, so a text can still be
// recorded or checked after the view is gone.
struct Warnings
{
    std::vector<juce::String> texts;
};

struct JobRig : ArrangerRig
{
    std::unique_ptr<Sonvale::MediaClipOperations> ops = std::make_unique<Sonvale::MediaClipOperations>();
    std::shared_ptr<Warnings> warnings = std::make_shared<Warnings>();
    std::vector<std::function<void()>> scheduled;
    // An auto-reset event: one signal lets one wait through, even when the signal comes before the
    // wait. A test may therefore open the gate before the job has reached it.
    juce::WaitableEvent gate;
    juce::String holdAt; // a call that waits for the gate

    JobRig() : ArrangerRig (2)
    {
        view->setSize (1000, 300);
        ops->tracks = &tracks();
        // Runs inside the job, so holdAt must be set before the job starts. The wait ends after 20
        // seconds at the latest, so a forgotten signal cannot hang the run.
        ops->onCall = [this] (const juce::String& call) {
            if (holdAt.isNotEmpty() && call.startsWith (holdAt))
                gate.wait (20000);
        };
        view->mediaOperations = ops.get();
        // Keeps the retry instead of starting a timer; runScheduled plays the part of the elapsed
        // 300 ms.
        view->scheduleAfter = [this] (int ms, std::function<void()> f) {
            EXPECT_EQ (ms, 300);
            scheduled.push_back (std::move (f));
        };
        view->showVideoWarning = [w = warnings] (const juce::String& title, const juce::String& text) {
            EXPECT_EQ (title, "Video");
            w->texts.push_back (text);
        };
    }
    // A test that stops early at a failed assertion may leave a job at the gate. It is let through
    // and waited for here, before the members it uses are destroyed.
    ~JobRig()
    {
        gate.signal();
        settle();
    }
    int trackId (int lane) { return tracks()[(size_t) lane].id; }
    // Waits for the running job, then delivers what it posted. Some tests have already destroyed
    // the view, and with it the flag, so the wait is skipped then.
    void settle()
    {
        if (view != nullptr)
            zibrotest::pumpUntil ([this] { return ! view->videoJobRunning.load(); });
        zibrotest::pumpPending();
    }
    // Counts over the whole life of the rig, so tests that run several jobs tell them apart by
    // clip id in the prefix.
    int count (const juce::String& prefix) const
    {
        int n = 0;
        for (const auto& c : ops->recordedCalls())
            n += c.startsWith (prefix) ? 1 : 0;
        return n;
    }
    // The list is moved out before the calls because a retry that finds a job still running
    // appends to it again, which would otherwise change the vector during the loop.
    void runScheduled()
    {
        auto due = std::move (scheduled);
        scheduled.clear();
        for (auto& f : due)
            f();
    }
};

// Each job adds a different amount, so the total shows which ones ran: 1 for the first, 100 for
// the one that must be dropped, 10 for the last.
TEST (VideoJobs, ASecondJobWhileOneRunsIsDropped)
{
    JobRig r;
    std::atomic<int> ran { 0 };
    r.view->runVideoJobAsync ([&]() -> juce::String {
        r.gate.wait (20000);
        ++ran;
        return "first failed";
    });
    // The flag is already set when the call returns, which is what makes the second request below
    // be refused reliably.
    EXPECT_TRUE (r.view->videoJobRunning.load());
    r.view->runVideoJobAsync ([&]() -> juce::String {
        ran += 100;
        return {};
    });
    r.gate.signal();
    r.settle();
    EXPECT_EQ (ran.load(), 1);
    ASSERT_EQ (r.warnings->texts.size(), 1u);
    EXPECT_EQ (r.warnings->texts[0], "first failed");

    r.view->runVideoJobAsync ([&]() -> juce::String {
        ran += 10;
        return {};
    });
    r.settle();
    EXPECT_EQ (ran.load(), 11) << "after the result a new job runs";
    EXPECT_EQ (r.warnings->texts.size(), 1u) << "success shows nothing";
}

TEST (VideoJobs, AReWarpDuringAnImportRetriesUntilItEndsThenRunsOnce)
{
    JobRig r;
    auto& clip = r.addClip (0, 5, 0.0f, 4.0f, Sonvale::Clip::kindVideo);
    clip.videoMarkers = { { 0.0, 0.0 }, { 1.0, 2.0 } };
    r.ops->setImportResult ({ 9, {}, 4.0f });
    r.holdAt = "add";
    // The last argument says whether the caller has already taken the undo step. With false the
    // import takes one itself, before the job has finished.
    r.view->importVideoAtBeat ("/media/a.mp4", r.trackId (1), 2.0f, false);
    EXPECT_EQ (arrangertest::undoDepth (*r.p), 1u);

    // The import is held at its "add" call, so the re-warp cannot start and leaves one retry in
    // the list.
    r.view->rewarpVideoClipAsync (r.trackId (0), 5);
    ASSERT_EQ (r.scheduled.size(), 1u);
    r.runScheduled();
    ASSERT_EQ (r.scheduled.size(), 1u) << "still importing: scheduled again";
    EXPECT_EQ (r.count ("video-stretch"), 0);

    r.gate.signal();
    r.settle();
    EXPECT_EQ (r.count ("video-stretch"), 0) << "no beats were found on the imported clip";
    // The retry left over from the held import now finds no job running and does the stretch,
    // without scheduling itself again.
    r.runScheduled();
    r.settle();
    EXPECT_TRUE (r.scheduled.empty());
    // Names the track and clip, then mode 1, because this clip has markers.
    EXPECT_EQ (r.count ("video-stretch " + juce::String (r.trackId (0)) + " 5 1 0 undo"), 1);
    EXPECT_TRUE (r.warnings->texts.empty());
}

TEST (VideoJobs, ImportWithoutBeatsKeepsTheClipAndShowsNothing)
{
    JobRig r;
    int viewChanges = 0;
    r.view->onViewChanged = [&] { ++viewChanges; };
    r.ops->setImportResult ({ 9, {}, 6.0f });
    // Beat detection was asked for but no beats were set for clip 9. That is not treated as an
    // import failure: the clip stays, it is synced, and the view reports one change.
    r.view->importVideoAtBeat ("/media/a.mp4", r.trackId (1), 2.0f, true);
    r.settle();
    EXPECT_EQ (arrangertest::undoDepth (*r.p), 0u) << "the caller took the step";
    ASSERT_EQ (r.tracks()[1].clips.size(), 1u);
    EXPECT_EQ (r.tracks()[1].clips[0].id, 9);
    EXPECT_EQ (r.count ("detect"), 1);
    EXPECT_EQ (r.count ("video-stretch"), 0);
    EXPECT_EQ (r.count ("sync"), 1);
    EXPECT_EQ (viewChanges, 1);
    EXPECT_TRUE (r.warnings->texts.empty());

    // With beats the clip is warped to them; with proxies one is made.
    r.ops->setImportResult ({ 10, {}, 6.0f });
    // Beats are set for clip 10 alone, so the first import's counts above are unaffected.
    r.ops->setBeatResult (10, { {}, { { 0.0, 0.0 }, { 0.5, 1.0 } }, 120.0f });
    r.ops->videoUseProxies = true;
    r.view->importVideoAtBeat ("/media/b.mp4", r.trackId (1), 8.0f, true);
    r.settle();
    EXPECT_EQ (r.count ("video-stretch " + juce::String (r.trackId (1)) + " 10 1 0 undo"), 1);
    EXPECT_EQ (r.count ("proxy " + juce::String (r.trackId (1)) + " 10 50"), 1);
    ASSERT_EQ (r.tracks()[1].clips.size(), 2u);
    EXPECT_EQ (r.tracks()[1].clips[1].videoStretchMode, 1);
    EXPECT_EQ (r.tracks()[1].clips[1].videoMarkers.size(), 2u);

    // A failed import shows its text.
    r.ops->setImportResult ({ -1, "file has no video stream" });
    r.view->importVideoAtBeat ("/media/c.txt", r.trackId (1), 0.0f, true);
    r.settle();
    // One text in all: the two successful imports before it added none.
    ASSERT_EQ (r.warnings->texts.size(), 1u);
    EXPECT_EQ (r.warnings->texts[0], "file has no video stream");
}

TEST (VideoJobs, DetectOnTheSelectionStopsAtTheFirstFailure)
{
    JobRig r;
    for (int id : { 1, 2, 3 })
        r.addClip (0, id, (float) id * 5.0f, 4.0f, Sonvale::Clip::kindVideo);
    r.addClip (1, 4, 0.0f, 4.0f, Sonvale::Clip::kindAudio);
    r.ops->setBeatResult (1, { {}, { { 0.0, 0.0 }, { 0.5, 1.0 } }, 120.0f });
    r.ops->setBeatResult (2, { "not enough beats detected" });
    r.ops->setBeatResult (3, { {}, { { 0.0, 0.0 } }, 90.0f });
    // The selection order is the working order: the audio clip is passed over, clip 1 gets its
    // markers, clip 2 fails, and clip 3 is never reached although it has a result waiting.
    for (int id : { 4, 1, 2, 3 })
        r.view->addToSelection (r.trackId (id == 4 ? 1 : 0), id);
    r.view->videoDetectBeatsOnSelection();
    r.settle();
    EXPECT_EQ (r.tracks()[0].clips[0].videoMarkers.size(), 2u);
    EXPECT_TRUE (r.tracks()[0].clips[2].videoMarkers.empty());
    EXPECT_EQ (r.count ("detect"), 2) << "the audio clip and the third are not asked";
    ASSERT_EQ (r.warnings->texts.size(), 1u);
    EXPECT_EQ (r.warnings->texts[0], "not enough beats detected");

    // The text holds a dash outside ASCII, so it has to be decoded as UTF-8 to compare equal.
    const auto noMarkers = juce::String::fromUTF8 ("no beat markers — run beat detection or tap tempo first");
    r.ops->setStretchError (2, noMarkers);
    // Changing the stretch mode follows the same rule: clip 1 keeps its new mode, clip 2 fails,
    // and clip 3 stays at 0.
    r.view->videoSetStretchModeOnSelection (1);
    r.settle();
    EXPECT_EQ (r.tracks()[0].clips[0].videoStretchMode, 1);
    EXPECT_EQ (r.tracks()[0].clips[2].videoStretchMode, 0);
    ASSERT_EQ (r.warnings->texts.size(), 2u);
    EXPECT_EQ (r.warnings->texts[1], noMarkers);
}

// Markers or a stretch mode call for a re-warp; for video, a sync is added when the helper exists.
// An audio clip does neither, even with markers and a mode set.
TEST (VideoJobs, AnInPointChangeReWarpsOrOnlySyncs)
{
    struct Case
    {
        const char* what;
        int kind;
        bool markers;
        int mode;
        bool helper;
        int stretches, syncs;
    } cases[] = {
        { "markers: re-warp", Sonvale::Clip::kindVideo, true, 0, false, 1, 0 },
        { "stretched: re-warp and sync", Sonvale::Clip::kindVideo, false, 2, true, 1, 1 },
        { "1:1 with the helper: sync only", Sonvale::Clip::kindVideo, false, 0, true, 0, 1 },
        { "1:1 without the helper: nothing", Sonvale::Clip::kindVideo, false, 0, false, 0, 0 },
        { "audio: nothing", Sonvale::Clip::kindAudio, true, 1, true, 0, 0 },
    };
    for (const auto& c : cases)
    {
        JobRig r;
        auto& clip = r.addClip (0, 3, 0.0f, 4.0f, c.kind);
        // Both marker lists are filled so that the audio case really has markers it could wrongly
        // act on.
        if (c.markers)
            clip.videoMarkers = clip.audioMarkers = { { 0.0, 0.0 } };
        clip.videoStretchMode = c.mode;
        r.ops->videoHelperExists = c.helper;
        r.view->syncOrRewarpAfterInPointChange (r.trackId (0), 3);
        r.settle();
        // Video and audio stretches are added together, so a call of the wrong kind would be
        // noticed.
        EXPECT_EQ (r.count ("video-stretch") + r.count ("audio-stretch"), c.stretches) << c.what;
        EXPECT_EQ (r.count ("sync"), c.syncs) << c.what;
        if (c.stretches > 0)
        {
            // The mode passed on follows the markers, not the clip's own mode: the case with mode
            // 2 and no markers sends 0.
            EXPECT_EQ (r.count ("video-stretch " + juce::String (r.trackId (0)) + " 3 " + (c.markers ? "1" : "0")), 1)
                << c.what << ": warp mode exactly when the clip has markers";
        }
    }
}

TEST (VideoJobs, HostClosedDuringAJobShowsNoBox)
{
    JobRig r;
    r.view->runVideoJobAsync ([&]() -> juce::String {
        r.gate.wait (20000);
        return "too late";
    });
    // Destroys the view while its job is still held at the gate. The job runs on to its end, but
    // its error text has no view left to show it.
    r.view.reset();
    r.gate.signal();
    // The view's running flag went with the view, so the wait asks the operations object for its
    // job count.
    zibrotest::pumpUntil ([&] { return r.ops->runningJobs() == 0; });
    zibrotest::pumpPending();
    EXPECT_TRUE (r.warnings->texts.empty());
}

TEST (VideoJobs, OperationsGoneDuringAJobWaitForIt)
{
    JobRig r;
    r.ops->setImportResult ({ 9, {}, 4.0f });
    r.holdAt = "add";
    // Shared ownership keeps these alive for a call that might come after the operations object is
    // destroyed.
    auto calls = std::make_shared<std::atomic<int>>();
    auto late = std::make_shared<std::atomic<bool>>();
    auto gone = std::make_shared<std::atomic<bool>>();
    // Replaces the rig's callback. It counts the calls and notes one that arrives after the
    // destructor has returned.
    r.ops->onCall = [&gate = r.gate, calls, late, gone] (const juce::String& call) {
        if (call.startsWith ("add"))
            gate.wait (20000);
        ++*calls;
        if (*gone)
            *late = true;
    };
    r.view->importVideoAtBeat ("/media/a.mp4", r.trackId (0), 0.0f, true);
    r.view->mediaOperations = nullptr;
    r.view.reset(); // the host goes first, as when the plug-in is unloaded
    // The reset below blocks this thread until the job ends, so the gate has to be opened from
    // another one.
    std::thread opener ([&gate = r.gate] { gate.signal(); });
    r.ops.reset(); // waits for the job: add, detect, sync
    *gone = true;
    opener.join();
    EXPECT_EQ (calls->load(), 3);
    EXPECT_FALSE (late->load());
    zibrotest::pumpPending(); // the posted clip change finds the operations gone
    EXPECT_TRUE (r.tracks()[0].clips.empty());
    r.ops = std::make_unique<Sonvale::MediaClipOperations>();
}

// --- attributes ---

struct AttributeRig : JobRig
{
    // The two video clips differ in opacity, so a copied value tells which clip it came from.
    AttributeRig()
    {
        addClip (0, 1, 0.0f, 4.0f, Sonvale::Clip::kindAudio).audioStretchMode = 1;
        addClip (0, 2, 5.0f, 4.0f, Sonvale::Clip::kindVideo).videoParams.opacity = 0.25f;
        addClip (1, 3, 5.0f, 4.0f, Sonvale::Clip::kindVideo).videoParams.opacity = 0.75f;
    }
};

TEST (VideoAttributes, CopyTakesTheFirstSelectedVideoClip)
{
    AttributeRig r;
    r.view->copyVideoAttributesFromSelection();
    EXPECT_EQ (r.view->copiedVideoParams, nullptr) << "nothing selected";
    // Selected in the order audio 1, video 3, video 2. Copying skips the audio clip and takes clip
    // 3, the first video clip by selection order rather than by track or id.
    r.view->addToSelection (r.trackId (0), 1);
    r.view->addToSelection (r.trackId (1), 3);
    r.view->addToSelection (r.trackId (0), 2);
    r.view->copyVideoAttributesFromSelection();
    ASSERT_NE (r.view->copiedVideoParams, nullptr);
    EXPECT_FLOAT_EQ (r.view->copiedVideoParams->opacity, 0.75f);
    const auto listed = r.view->getSelectedVideoClips();
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0], ClipRef (r.trackId (1), 3));
    EXPECT_EQ (listed[1], ClipRef (r.trackId (0), 2));
}

TEST (VideoAttributes, PasteOpensOneDialogEvenAfterTheSourceIsGone)
{
    AttributeRig r;
    r.view->addToSelection (r.trackId (1), 3);
    r.view->copyVideoAttributesFromSelection();
    // The copied parameters must be a copy of their own: the dialog below still shows 0.75 after
    // the clip has been removed.
    r.tracks()[1].clips.clear();
    r.view->clearSelection();

    // With nothing selected, the clip passed in is the one target.
    r.view->showPasteAttributesDialog (r.trackId (0), 2);
    ASSERT_NE (r.view->pasteAttributesDialog, nullptr);
    EXPECT_EQ (r.view->pasteAttributesDialog->heading.getText(), "Paste Video Attributes (1 clip)");
    EXPECT_FLOAT_EQ (r.view->pasteAttributesDialog->params.opacity, 0.75f);
    ASSERT_EQ (r.view->pasteAttributesDialog->targets.size(), 1u);
    EXPECT_EQ (r.view->pasteAttributesDialog->targets[0], std::make_pair (r.trackId (0), 2));
    EXPECT_EQ (r.view->pasteAttributesDialog->groups.size(), 7u);

    r.addClip (1, 4, 0.0f, 4.0f, Sonvale::Clip::kindVideo);
    r.view->addToSelection (r.trackId (0), 2);
    r.view->addToSelection (r.trackId (1), 4);
    // Clip 2 is now part of a selection of two video clips, so both become targets. The dialog
    // already open is replaced, which the count of child components checks.
    r.view->showPasteAttributesDialog (r.trackId (0), 2);
    int dialogs = 0;
    for (auto* child : r.view->getChildren())
        dialogs += dynamic_cast<PasteAttributesDialog*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (dialogs, 1);
    EXPECT_EQ (r.view->pasteAttributesDialog->heading.getText(), "Paste Video Attributes (2 clips)");

    // triggerClick posts the click instead of running it at once, so the dialog closes during the
    // pump.
    r.view->pasteAttributesDialog->cancelButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (r.view->pasteAttributesDialog, nullptr);
}

TEST (VideoAttributes, NothingCopiedNothingOpens)
{
    AttributeRig r;
    r.view->showPasteAttributesDialog (r.trackId (0), 2);
    EXPECT_EQ (r.view->pasteAttributesDialog, nullptr);
}

TEST (VideoAttributes, StretchedAsksOnlyTheSelectedVideoClips)
{
    AttributeRig r;
    r.view->addToSelection (r.trackId (0), 1);
    EXPECT_FALSE (r.view->selectedVideoClipStretched()) << "a warped audio clip does not count";
    r.view->addToSelection (r.trackId (0), 2);
    EXPECT_FALSE (r.view->selectedVideoClipStretched());
    // Index 1 is video clip 2, which is already selected. The answer changes without a new
    // selection, so the clip's current mode is read on each call.
    r.tracks()[0].clips[1].videoStretchMode = 2;
    EXPECT_TRUE (r.view->selectedVideoClipStretched());
}
} // namespace
