// The arranger's clip and empty-area menus on a real processor: the entries
// by clip kind, the time-selection region, consolidate, split, the loop
// region steps, the generated clips made by a background job (the media
// operations stand-in returning what a test sets), and the particle entry
// asking a fake video helper what its GPU can do.

#include "ArrangerRig.h"
#include "SynthesizedMouse.h"

#include "model/Clip.h"
#include "processor/MediaPlayback.h"
#include "support/NoteBuilders.h"
#include "video/MediaClipOperations.h"
#include "video/VideoSidecar.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using namespace arrangertest;

struct Entry
{
    juce::String text, parent;
    bool enabled = false, ticked = false;
};

// Every item by id, and every sub-menu by name.
struct MenuContents
{
    std::map<int, Entry> items;
    std::vector<juce::String> subMenus, headers;

    explicit MenuContents (const juce::PopupMenu& menu) { walk (menu, {}); }
    void walk (const juce::PopupMenu& menu, const juce::String& parent)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                headers.push_back (item.text);
            else if (item.subMenu != nullptr)
            {
                subMenus.push_back (item.text);
                walk (*item.subMenu, item.text);
            }
            else if (item.itemID != 0)
                items[item.itemID] = { item.text, parent, item.isEnabled, item.isTicked };
        }
    }
    bool hasSub (const juce::String& name) const { return std::find (subMenus.begin(), subMenus.end(), name) != subMenus.end(); }
    bool enabled (int id) const { return items.count (id) != 0 && items.at (id).enabled; }
};

struct MenuRig : ArrangerRig
{
    std::unique_ptr<Sonvale::MediaClipOperations> ops = std::make_unique<Sonvale::MediaClipOperations>();
    std::vector<juce::String> warnings;
    int presented = 0;
    std::function<void (int)> pendingResult;

    explicit MenuRig (int tracks = 2) : ArrangerRig (tracks)
    {
        view->setSize (1600, 300);
        ops->tracks = &this->tracks();
        view->mediaOperations = ops.get();
        view->showVideoWarning = [this] (const juce::String&, const juce::String& text) { warnings.push_back (text); };
        view->presentContextMenu = [this] (const juce::PopupMenu&, std::function<void (int)> result) {
            ++presented;
            pendingResult = std::move (result);
        };
    }
    ~MenuRig()
    {
        settle();
        view->mediaOperations = nullptr;
    }
    void settle()
    {
        zibrotest::pumpUntil ([this] { return ! view->videoJobRunning.load(); });
        zibrotest::pumpPending();
    }
    int trackId (int lane) { return tracks()[(size_t) lane].id; }
    std::size_t undoSteps() { return arrangertest::undoDepth (*p); }
    MenuContents clipMenu (int lane, int clipId) { return MenuContents (view->buildClipContextMenu (trackId (lane), clipId)); }
    const Sonvale::Clip* clip (int lane, int id)
    {
        for (const auto& c : tracks()[(size_t) lane].clips)
            if (c.id == id)
                return &c;
        return nullptr;
    }
};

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
    for (const auto& [start, on] : { std::pair { 4.0f, false }, std::pair { 4.0f - 1.0f / 1024.0f, false },
                                     std::pair { 4.0f - 1.0f / 512.0f, true }, std::pair { 2.0f, true } })
    {
        r.view->timeSelectionStart = start;
        EXPECT_EQ (r.clipMenu (0, 1).enabled (30), on) << start;
    }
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
    r.view->performClipMenuAction (r.trackId (0), 1, 30);
    EXPECT_EQ (r.undoSteps(), 1u);
    EXPECT_FLOAT_EQ (r.clip (0, 1)->loopStartBeat, 1.0f);
    EXPECT_FLOAT_EQ (r.clip (0, 1)->loopLengthBeats, 2.0f);
    EXPECT_TRUE (r.clipMenu (0, 1).enabled (31));
    r.view->performClipMenuAction (r.trackId (0), 1, 31);
    EXPECT_EQ (r.undoSteps(), 2u);
    EXPECT_FLOAT_EQ (r.clip (0, 1)->loopLengthBeats, 0.0f);
    arrangertest::undo (*r.p);
    EXPECT_FLOAT_EQ (r.clip (0, 1)->loopLengthBeats, 2.0f);

    // A vanished clip, a vanished track and a dismissed menu do nothing.
    r.view->performClipMenuAction (r.trackId (0), 9, 30);
    r.view->performClipMenuAction (r.trackId (0), 9, 31);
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
    mouse.click (54 * 2, 60, rightButton());
    EXPECT_EQ (r.presented, 1);
    ASSERT_EQ (r.view->selection.size(), 1u);
    EXPECT_EQ (r.view->selection[0].clipId, 4);
    ASSERT_TRUE (r.pendingResult);
    r.pendingResult (4); // "8x"
    EXPECT_EQ (r.clip (1, 4)->loopCount, 8);
    mouse.click (54 * 6, 60, rightButton());
    EXPECT_EQ (r.presented, 2) << "the empty-area menu";
}

TEST (ArrangerEmptyAreaMenu, EntriesAndTheFreeMidiGroup)
{
    MenuRig r;
    r.ops.reset();
    r.view->mediaOperations = nullptr;
    r.p->getMediaPlayback().getOrCreateVideoSidecar().helperProgram = juce::File ("/nonexistent/zibro-video-helper");
    const auto menu = MenuContents (r.view->buildEmptyAreaContextMenu (r.trackId (0), 2.0f));
    EXPECT_EQ (menu.headers, std::vector<juce::String> { "New Generator Clip" });
    EXPECT_EQ (menu.items.at (101).text, "Solid Colour Clip");
    EXPECT_EQ (menu.items.at (103).text, "Particle System") << "no helper to ask";
    EXPECT_TRUE (menu.enabled (103));
    EXPECT_EQ (menu.items.at (110).text, "Adjustment Clip (effects over composite)");
    EXPECT_EQ (menu.items.count (1), 0u);

    zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f, r.trackId (0));
    const auto withNotes = MenuContents (r.view->buildEmptyAreaContextMenu (r.trackId (0), 2.0f));
    EXPECT_EQ (withNotes.headers.back(), "Freeform MIDI");
    EXPECT_TRUE (withNotes.enabled (1));
    EXPECT_EQ (MenuContents (r.view->buildEmptyAreaContextMenu (r.trackId (0), 3.5f)).items.count (1), 0u);
    EXPECT_EQ (MenuContents (r.view->buildEmptyAreaContextMenu (r.trackId (1), 2.0f)).items.count (1), 0u);
    r.view->performEmptyAreaMenuAction (r.trackId (0), 2.0f, 1);
    ASSERT_EQ (r.tracks()[0].clips.size(), 1u);
    EXPECT_EQ (r.undoSteps(), 1u);
    r.view->performEmptyAreaMenuAction (r.trackId (0), 2.0f, 105);
    EXPECT_EQ (r.undoSteps(), 1u) << "ids without an entry do nothing";
}

TEST (ArrangerEmptyAreaMenu, SolidColourClipIsMadeByTheJobAndSelected)
{
    MenuRig r (3);
    ASSERT_EQ (r.trackId (2), 2);
    std::vector<int> selectedTracks;
    int viewChanges = 0;
    r.view->onTrackSelected = [&] (int t) { selectedTracks.push_back (t); };
    r.view->onViewChanged = [&] { ++viewChanges; };
    r.ops->setAddResult ({ 7, {} });
    r.view->performEmptyAreaMenuAction (2, 8.0f, 101);
    EXPECT_EQ (r.undoSteps(), 1u);
    r.settle();
    const auto* made = r.clip (2, 7);
    ASSERT_NE (made, nullptr);
    EXPECT_EQ (made->kind, Sonvale::Clip::kindVideo);
    EXPECT_EQ (made->name, "Solid");
    EXPECT_FLOAT_EQ (made->startBeat, 8.0f);
    EXPECT_FLOAT_EQ (made->lengthBeats, 4.0f);
    EXPECT_EQ (made->generator.type, Sonvale::GeneratorSpec::typeSolid);
    EXPECT_EQ (made->generator.colourA, 0xff2a6cf0u);
    EXPECT_EQ (made->generator.colourB, 0xffffffffu);
    ASSERT_EQ (r.view->selection.size(), 1u);
    EXPECT_EQ (r.view->primaryClipId, 7);
    EXPECT_EQ (r.view->primaryTrackId, 2);
    EXPECT_FALSE (selectedTracks.empty());
    EXPECT_EQ (selectedTracks.back(), 2);
    EXPECT_GE (viewChanges, 1);
    const auto calls = r.ops->recordedCalls();
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0], "add-generator 2 8 4 1 Solid");
    EXPECT_EQ (calls[1], "sync ");
    EXPECT_TRUE (r.warnings.empty());
}

TEST (ArrangerEmptyAreaMenu, GeneratorSpecsByEntryAndFailures)
{
    MenuRig r;
    std::vector<Sonvale::GeneratorSpec> specs;
    const int t = r.trackId (0);
    int id = 20;
    for (const int entry : { 100, 102, 103, 104, 110 })
    {
        r.ops->setAddResult ({ id++, {} });
        r.view->performEmptyAreaMenuAction (t, 1.0f, entry);
        r.settle();
    }
    ASSERT_EQ (r.tracks()[0].clips.size(), 5u);
    const auto& c = r.tracks()[0].clips;
    EXPECT_EQ (c[0].name, "Shader");
    EXPECT_TRUE (c[0].generator.shaderSource.startsWith ("// Zibro shader generator -- edit me in the Video Editor.\n"));
    EXPECT_EQ (juce::StringArray::fromLines (c[0].generator.shaderSource.trimEnd()).size(), 9);
    EXPECT_EQ (c[1].name, "Gradient");
    EXPECT_EQ (c[1].generator.colourA, 0xff10203au);
    EXPECT_EQ (c[1].generator.colourB, 0xfff05a8cu);
    EXPECT_FLOAT_EQ (c[1].generator.gradientAngle, 90.0f);
    EXPECT_EQ (c[2].name, "Particles");
    EXPECT_EQ (c[2].generator.params, (std::map<juce::String, double> { { "count", 512.0 }, { "force", 1.0 }, { "gravity", 0.0 },
                                                                       { "size", 2.0 }, { "spawnTrack", 0.0 } }));
    EXPECT_EQ (c[3].name, "Raymarch");
    Sonvale::GeneratorSpec seeded;
    seeded.seedRaymarchDefaults();
    EXPECT_EQ (c[3].generator.type, Sonvale::GeneratorSpec::typeRaymarch);
    EXPECT_EQ (c[3].generator.params, seeded.params);
    EXPECT_EQ (seeded.params.at ("uCamPos.z"), 5.0);
    EXPECT_EQ (seeded.params.at ("uCamFov"), 45.0);
    EXPECT_TRUE (c[3].generator.shaderSource.startsWith ("// Zibro 3D / SDF raymarch -- edit me in the Video Editor.\n"));
    EXPECT_EQ (c[4].name, "Adjustment");
    EXPECT_TRUE (c[4].videoParams.isAdjustment);
    EXPECT_EQ (c[4].generator.type, Sonvale::GeneratorSpec::typeNone);
    EXPECT_EQ (r.undoSteps(), 5u);

    // The processor's refusal reaches the "Video" box; its undo step stays.
    r.ops->setAddResult ({ -1, "invalid trackId" });
    r.view->performEmptyAreaMenuAction (42, 1.0f, 101);
    r.settle();
    EXPECT_EQ (r.warnings, std::vector<juce::String> { "invalid trackId" });
    EXPECT_EQ (r.undoSteps(), 6u);
    EXPECT_EQ (r.tracks()[0].clips.size(), 5u);
}

TEST (ArrangerEmptyAreaMenu, WhileAJobRunsNoClipIsMade)
{
    MenuRig r;
    juce::WaitableEvent gate;
    r.view->runVideoJobAsync ([&]() -> juce::String {
        gate.wait (20000);
        return {};
    });
    r.ops->setAddResult ({ 5, {} });
    r.view->performEmptyAreaMenuAction (r.trackId (0), 0.0f, 101);
    gate.signal();
    r.settle();
    EXPECT_TRUE (r.tracks()[0].clips.empty());
    EXPECT_TRUE (r.ops->recordedCalls().empty());
    EXPECT_EQ (r.undoSteps(), 1u) << "the step taken before the job stays";
}

// A fake video helper: answers every request line with the given result.
struct FakeHelper
{
    juce::TemporaryFile script { ".sh" };
    juce::File requests = script.getFile().withFileExtension ("requests");
    explicit FakeHelper (const juce::String& resultJson)
    {
        script.getFile().replaceWithText ("#!/bin/sh\n"
                                          "while IFS= read -r line; do\n"
                                          "  printf '%s\\n' \"$line\" >> '" + requests.getFullPathName() + "'\n"
                                          "  id=$(printf '%s' \"$line\" | sed -n 's/.*\"id\": *\\([0-9][0-9]*\\).*/\\1/p')\n"
                                          "  printf '{\"jsonrpc\":\"2.0\",\"id\":%s,\"result\":%s}\\n' \"$id\" '" + resultJson + "'\n"
                                          "done\n",
                                          false, false, nullptr);
        script.getFile().setExecutePermission (true);
    }
    ~FakeHelper() { requests.deleteFile(); }
};

TEST (ArrangerEmptyAreaMenu, TheParticleEntryAsksTheHelperWhatItsGpuCanDo)
{
    struct Case
    {
        const char* reply;
        bool enabled;
    };
    for (const Case& c : { Case { R"("gpu")", true }, Case { R"({"gpu":{"particles":false,"computeShaders":true}})", false },
                           Case { R"({"gpu":{"particles":true,"computeShaders":false}})", true },
                           Case { R"({"gpu":{"computeShaders":false}})", false },
                           Case { R"({"gpu":{"computeShaders":true}})", true },
                           Case { R"({"renderer":"gl"})", true }, Case { R"("gpu")", true } })
    {
        SCOPED_TRACE (c.reply);
        MenuRig r;
        FakeHelper helper (c.reply);
        r.p->getMediaPlayback().getOrCreateVideoSidecar().helperProgram = helper.script.getFile();
        const auto [label, enabled] = r.view->particleMenuEntry();
        EXPECT_EQ (enabled, c.enabled);
        EXPECT_EQ (label, c.enabled ? "Particle System" : "Particle System (needs GPU compute)");
        EXPECT_TRUE (r.p->getMediaPlayback().getVideoSidecar()->isHelperRunning());
        EXPECT_TRUE (helper.requests.loadFileAsString().contains ("\"viewport_info\""));
        const auto menu = MenuContents (r.view->buildEmptyAreaContextMenu (r.trackId (0), 0.0f));
        EXPECT_EQ (menu.enabled (103), c.enabled);
    }
}
} // namespace

namespace
{
// The media entries reach the media operations: jobs for the slow ones, the
// rest at once; the subject-isolation entries follow the clip's matte.
TEST (ArrangerClipMenu, MediaEntriesReachTheMediaOperations)
{
    MenuRig r;
    r.addClip (0, 1, 0.0f, 4.0f, Sonvale::Clip::kindVideo);
    r.addClip (0, 2, 4.0f, 4.0f, Sonvale::Clip::kindAudio);
    const int t = r.trackId (0);
    struct Case
    {
        int clip, entry;
        juce::String call;
    };
    for (const Case& c : { Case { 1, 40, "detect 0 1" }, Case { 1, 41, "video-stretch 0 1 1 0 undo" },
                           Case { 1, 42, "video-stretch 0 1 0 0 undo" }, Case { 2, 50, "audio-detect 0 2" },
                           Case { 2, 51, "audio-stretch 0 2 1 0 undo" }, Case { 2, 52, "audio-stretch 0 2 0 0 undo" },
                           Case { 2, 11, "to-midi 0 2" }, Case { 1, 60, "roto-bake 0 1 [ROTO] arranger clip menu" } })
    {
        SCOPED_TRACE (c.entry);
        r.view->performClipMenuAction (t, c.clip, c.entry);
        r.settle();
        ASSERT_FALSE (r.ops->recordedCalls().empty());
        EXPECT_EQ (r.ops->recordedCalls().back(), c.call.replaceFirstOccurrenceOf ("0 ", juce::String (t) + " "));
    }
    const auto baked = r.clipMenu (0, 1);
    EXPECT_EQ (baked.items.at (60).text, "Re-bake Subject Isolation (AI)");
    EXPECT_TRUE (baked.enabled (61));
    r.view->performClipMenuAction (t, 1, 61);
    EXPECT_EQ (r.clipMenu (0, 1).items.at (60).text, "Isolate Subject (AI)");
    const std::vector<juce::String> failures (2, "not enough beats detected");
    EXPECT_EQ (r.warnings, failures) << "the detect jobs' failures reach the box";
}
} // namespace
