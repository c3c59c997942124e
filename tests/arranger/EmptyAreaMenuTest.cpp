// The empty-area menu of the arranger (its entries, the generated clips and their jobs) and the clip menu's
// media entries.

#include "ContextMenuRig.h"

#include "support/NoteBuilders.h"

using namespace contextmenutest;

namespace
{
TEST (ArrangerEmptyAreaMenu, EntriesAndTheFreeMidiGroup)
{
    MenuRig r;
    r.ops.reset();
    // The rig's ops object has just been destroyed, so the view's raw pointer to it must go too.
    // The menu has to be built without media operations.
    r.view->mediaOperations = nullptr;
    // With no program at this path the GPU question gets no answer, and the particle entry then
    // stays enabled.
    arrangertest::setVideoHelperProgram (*r.p, juce::File ("/nonexistent/zibro-video-helper"));
    const auto menu = MenuContents (r.view->buildEmptyAreaContextMenu (r.trackId (0), 2.0f));
    EXPECT_EQ (menu.headers, std::vector<juce::String> { "New Generator Clip" });
    EXPECT_EQ (menu.items.at (101).text, "Solid Colour Clip");
    EXPECT_EQ (menu.items.at (103).text, "Particle System") << "no helper to ask";
    EXPECT_TRUE (menu.enabled (103));
    EXPECT_EQ (menu.items.at (110).text, "Adjustment Clip (effects over composite)");
    EXPECT_EQ (menu.items.count (1), 0u);

    // The note lasts from beat 1 to 3 on the first track. Beat 2 is inside and brings the extra
    // entry; beat 3.5 and the second track do not.
    zibrotest::addStoredNote (*r.p, 60, 1.0f, 2.0f, r.trackId (0));
    const auto withNotes = MenuContents (r.view->buildEmptyAreaContextMenu (r.trackId (0), 2.0f));
    EXPECT_EQ (withNotes.headers.back(), "Freeform MIDI");
    EXPECT_TRUE (withNotes.enabled (1));
    EXPECT_EQ (MenuContents (r.view->buildEmptyAreaContextMenu (r.trackId (0), 3.5f)).items.count (1), 0u);
    EXPECT_EQ (MenuContents (r.view->buildEmptyAreaContextMenu (r.trackId (1), 2.0f)).items.count (1), 0u);
    r.view->performEmptyAreaMenuAction (r.trackId (0), 2.0f, 1);
    ASSERT_EQ (r.tracks()[0].clips.size(), 1u);
    EXPECT_EQ (r.undoSteps(), 1u);
    // 105 lies among the generator ids but has no entry, so it must not take an undo step either.
    r.view->performEmptyAreaMenuAction (r.trackId (0), 2.0f, 105);
    EXPECT_EQ (r.undoSteps(), 1u) << "ids without an entry do nothing";
}

TEST (ArrangerEmptyAreaMenu, SolidColourClipIsMadeByTheJobAndSelected)
{
    MenuRig r (3);
    // The recorded call below spells the track id out as 2, so the rig's third track must have
    // that id.
    ASSERT_EQ (r.trackId (2), 2);
    std::vector<int> selectedTracks;
    int viewChanges = 0;
    r.view->onTrackSelected = [&] (int t) { selectedTracks.push_back (t); };
    r.view->onViewChanged = [&] { ++viewChanges; };
    r.ops->setAddResult ({ 7, {} });
    r.view->performEmptyAreaMenuAction (2, 8.0f, 101);
    // The undo step belongs to the menu action and not to the job, so it is there before settle().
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
    // The track may be announced more than once, so the last call is the one compared.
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
    // Each entry is settled before the next, because a request made while a job runs makes no
    // clip. The clips get ids 20 to 24 in the order of the entries.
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
    // The whole map is compared, so an added or missing parameter fails as well as a changed
    // value.
    EXPECT_EQ (c[2].generator.params, (std::map<juce::String, double> { { "count", 512.0 }, { "force", 1.0 }, { "gravity", 0.0 },
                                                                       { "size", 2.0 }, { "spawnTrack", 0.0 } }));
    EXPECT_EQ (c[3].name, "Raymarch");
    // The clip is compared with a freshly seeded spec. Two of the seeded values are then checked
    // against literals, so a change to the defaults themselves is noticed too.
    Sonvale::GeneratorSpec seeded;
    seeded.seedRaymarchDefaults();
    EXPECT_EQ (c[3].generator.type, Sonvale::GeneratorSpec::typeRaymarch);
    EXPECT_EQ (c[3].generator.params, seeded.params);
    EXPECT_EQ (seeded.params.at ("uCamPos.z"), 5.0);
    EXPECT_EQ (seeded.params.at ("uCamFov"), 45.0);
    EXPECT_TRUE (c[3].generator.shaderSource.startsWith ("// Zibro 3D / SDF raymarch -- edit me in the Video Editor.\n"));
    EXPECT_EQ (c[4].name, "Adjustment");
    // An adjustment clip has no generator; this flag in its video parameters marks it.
    EXPECT_TRUE (c[4].videoParams.isAdjustment);
    EXPECT_EQ (c[4].generator.type, Sonvale::GeneratorSpec::typeNone);
    EXPECT_EQ (r.undoSteps(), 5u);

    // The processor's refusal reaches the "Video" box; its undo step stays.
    r.ops->setAddResult ({ -1, "invalid trackId" });
    // The result with id -1 set above makes the add fail. Five steps from the loop and this one
    // make 6, while the first track keeps its five clips.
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
    // The waiting job keeps the view busy while the menu action is tried. The 20 second limit ends
    // the wait if no signal comes. The lambda uses gate by reference, so settle() must see the job
    // end before the test returns.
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
    // The script is deleted with the temporary file object. The request log beside it is an
    // ordinary file, so the destructor deletes it. The log is declared second because its path
    // comes from the script's.
    juce::TemporaryFile script { ".sh" };
    juce::File requests = script.getFile().withFileExtension ("requests");
    explicit FakeHelper (const juce::String& resultJson)
    {
        // For each line the script appends the request to the log, takes the number after "id"
        // with sed and prints a reply carrying the same id. The reply text sits in single quotes
        // in the shell, so it must contain none itself. No byte order mark is written, since the
        // file has to start with #!.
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
    // An explicit particles value decides, whatever computeShaders says: false with true is off,
    // true with false is on. Without it computeShaders decides. A reply with no gpu object, such
    // as a plain string or one with just a renderer, leaves the entry enabled.
    for (const Case& c : { Case { R"("gpu")", true }, Case { R"({"gpu":{"particles":false,"computeShaders":true}})", false },
                           Case { R"({"gpu":{"particles":true,"computeShaders":false}})", true },
                           Case { R"({"gpu":{"computeShaders":false}})", false },
                           Case { R"({"gpu":{"computeShaders":true}})", true },
                           Case { R"({"renderer":"gl"})", true }, Case { R"("gpu")", true } })
    {
        SCOPED_TRACE (c.reply);
        MenuRig r;
        FakeHelper helper (c.reply);
        arrangertest::setVideoHelperProgram (*r.p, helper.script.getFile());
        const auto [label, enabled] = r.view->particleMenuEntry();
        EXPECT_EQ (enabled, c.enabled);
        EXPECT_EQ (label, c.enabled ? "Particle System" : "Particle System (needs GPU compute)");
        EXPECT_TRUE (arrangertest::videoHelperRunning (*r.p));
        EXPECT_TRUE (helper.requests.loadFileAsString().contains ("\"viewport_info\""));
        // The built menu must give the same answer as the direct question.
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
    // The expected calls are written with track 0. 41 and 42 differ in one flag of the call, as do
    // 51 and 52.
    for (const Case& c : { Case { 1, 40, "detect 0 1" }, Case { 1, 41, "video-stretch 0 1 1 0 undo" },
                           Case { 1, 42, "video-stretch 0 1 0 0 undo" }, Case { 2, 50, "audio-detect 0 2" },
                           Case { 2, 51, "audio-stretch 0 2 1 0 undo" }, Case { 2, 52, "audio-stretch 0 2 0 0 undo" },
                           Case { 2, 11, "to-midi 0 2" }, Case { 1, 60, "roto-bake 0 1 [ROTO] arranger clip menu" } })
    {
        SCOPED_TRACE (c.entry);
        r.view->performClipMenuAction (t, c.clip, c.entry);
        // Some entries run as jobs, so their call may be recorded after performClipMenuAction
        // returns.
        r.settle();
        ASSERT_FALSE (r.ops->recordedCalls().empty());
        // The first "0 " in each string is the track field, so that one becomes the real track id
        // and later zeros stay.
        EXPECT_EQ (r.ops->recordedCalls().back(), c.call.replaceFirstOccurrenceOf ("0 ", juce::String (t) + " "));
    }
    // The bake from entry 60 has left a matte, which changes the label and enables 61. Entry 61
    // removes it, and the first label returns.
    const auto baked = r.clipMenu (0, 1);
    EXPECT_EQ (baked.items.at (60).text, "Re-bake Subject Isolation (AI)");
    EXPECT_TRUE (baked.enabled (61));
    r.view->performClipMenuAction (t, 1, 61);
    EXPECT_EQ (r.clipMenu (0, 1).items.at (60).text, "Isolate Subject (AI)");
    // The parentheses make two copies of the text, one for entry 40 and one for entry 50.
    const std::vector<juce::String> failures (2, "not enough beats detected");
    EXPECT_EQ (r.warnings, failures) << "the detect jobs' failures reach the box";
}
} // namespace
