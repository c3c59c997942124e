// The end of the editor's construction and its deferred steps: the rendering
// choice with each environment switch, the OpenGL attach skipped while the
// video editor window is open and a real attach under the X server (with a
// picture of the window), the crash check of an editor closed before it, and
// the whole editor after its deferred steps with the update banner and the
// crash prompt (a picture to look at).

#include "EditorWiringRig.h"

#include "log/DebugLog.h"
#include "preferences/CrashHandler.h"
#include "preferences/CrashReporter.h"
#include "preferences/ServerAddresses.h"
#include "settings/SettingsMenuComponent.h"
#include "support/FakeServer.h"
#include "support/HostParameters.h"
#include "support/MessagePump.h"
#include "support/SpawnProgram.h"
#include "userdata/ZibroPaths.h"
#include "video/VideoViews.h"

#include <cstdlib>

namespace
{
using namespace editortest;

juce::String debugLog() { return debuglog::writtenTextForTesting(); }

// Counts the queued steps with this delay. The steps wait in a list that the tests fire by hand,
// so no test has to sit out the real delay.
int stepsOf (int delayMs)
{
    int n = 0;
    for (const auto& s : startupSteps())
        n += s.first == delayMs ? 1 : 0;
    return n;
}

// The environment variable names the folder for the pictures; without it they go to editor-shots
// under the working directory. The folder is created on first use.
juce::File shotsDir()
{
    const juce::File dir (juce::SystemStats::getEnvironmentVariable (
        "ZIBRO_EDITOR_SHOTS", juce::File::getCurrentWorkingDirectory().getChildFile ("editor-shots").getFullPathName()));
    dir.createDirectory();
    return dir;
}

// Each case opens an editor of its own and reads three things: the pending flag, the queued steps
// and the log line that gives the reason.
TEST (EditorStartup, RenderingChoiceFollowsTheSwitchesAndSchedulesTheAttachOnlyWhenAllowed)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* variable; // null: none set
        const char* value;
        bool useOpenGL;
        const char* logLine; // null: deferred
    };
    const Case cases[] = {
        { nullptr, nullptr, true, nullptr },
        { "ZIBRO_NO_OPENGL", "1", true, "[OpenGL] Software rendering active for this session (ZIBRO_NO_OPENGL=1)" },
        { "ZIBRO_DISABLE_OPENGL_FOR_DROPS", "1", true, "[OpenGL] Software rendering active (ZIBRO_DISABLE_OPENGL_FOR_DROPS=1)" },
        { "ZIBRO_NO_OPENGL", "yes", true, nullptr }, // only exactly "1" counts
        { nullptr, nullptr, false, "[OpenGL] Software rendering on startup (useOpenGL=false)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.variable != nullptr ? c.variable : "none") + " useOpenGL=" + (c.useOpenGL ? "1" : "0"));
        // Declared ahead of the rig, so the variable is set before the editor opens and outlives
        // both editor and processor.
        std::unique_ptr<ScopedEnv> env;
        if (c.variable != nullptr)
            env = std::make_unique<ScopedEnv> (c.variable, c.value);
        ProcessorRig rig (true);
        debuglog::resetProcessStateForTesting(); // the log of this home
        // Set before the editor opens, because the choice is made during its construction.
        zibrotest::setRawParameter (*rig.p, "useOpenGL", c.useOpenGL ? 1.0f : 0.0f);
        // Emptied so that the counts below belong to this editor alone.
        startupSteps().clear();
        auto editor = openEditor (*rig.p);
        const bool deferred = c.logLine == nullptr;
        EXPECT_EQ (editor->openGLAttachPending, deferred);
        EXPECT_EQ (stepsOf (SonvaleEditor::openGLAttachDelayMs), deferred ? 1 : 0);
        EXPECT_EQ (stepsOf (SonvaleEditor::openGLDiagnosticsDelayMs), deferred ? 1 : 0);
        // The crash check is queued whichever way the rendering choice falls.
        EXPECT_EQ (stepsOf (SonvaleEditor::crashCheckDelayMs), 1);
        // Forced means that a variable overrides a setting that is on. In the last case the
        // setting itself is off, so rendering is in software but not forced.
        EXPECT_EQ (editor->softwareRenderingForced, c.logLine != nullptr && c.useOpenGL);
        if (! deferred)
            EXPECT_TRUE (debugLog().contains (c.logLine));
        else
            EXPECT_TRUE (debugLog().contains ("[Startup +") && debugLog().contains ("OpenGL startup attach deferred"));
        // With software rendering forced, turning the setting on later attaches nothing either.
        editor->settingsMenu.onOpenGLChanged (true);
        // Lets work that the change posted to the message thread run first; otherwise the check
        // could pass simply because nothing had happened yet.
        zibrotest::pumpPending();
        if (editor->softwareRenderingForced)
        {
            EXPECT_FALSE (editor->isOpenGLAttached());
        }
        EXPECT_TRUE (debugLog().contains ("editor constructor end"));
        closeEditor (*rig.p, editor);
        startupSteps().clear();
    }
}

// The first half fires the attach step with the video window open and expects only the pending
// flag to change. The second half attaches for real, takes a picture of the window and detaches
// again.
TEST (EditorStartup, AttachSkippedWhileTheVideoEditorWindowIsOpenAndRealUnderTheXServer)
{
    EDITOR_NEEDS_DISPLAY();
    {
        WiringRig r;
        auto& e = r.e();
        e.videoEditorWindow = std::make_unique<VideoEditorWindow>();
        ASSERT_TRUE (e.openGLAttachPending);
        // The step does run, hence the 1; the open window is found when it fires, not when it was
        // queued.
        EXPECT_EQ (fireStartupSteps (SonvaleEditor::openGLAttachDelayMs), 1);
        EXPECT_FALSE (e.openGLAttachPending);
        EXPECT_FALSE (e.isOpenGLAttached());
        e.videoEditorWindow.reset();
    }
    // Drops what the first editor left queued, so the counts below are about the second editor
    // only.
    startupSteps().clear();

    WiringRig r;
    debuglog::resetProcessStateForTesting();
    auto& e = r.e();
    EXPECT_EQ (fireStartupSteps (SonvaleEditor::openGLAttachDelayMs), 1);
    EXPECT_FALSE (e.openGLAttachPending);
    ASSERT_TRUE (e.isOpenGLAttached());
    EXPECT_TRUE (debugLog().contains ("[OpenGL] Attached context after startup defer (useOpenGL=true)"));
    // Mesa's software GL under Xvfb: the context comes up and draws the editor.
    const bool active = zibrotest::pumpUntil ([&] { return e.openGLContext.isAttached(); }, 20000);
    if (! active)
        GTEST_SKIP() << "no GL context on this display";
    dropSplash (e);
    e.repaint();
    // The condition is never true, so this pumps messages for the full 1500 ms and gives the
    // context time to draw.
    zibrotest::pumpUntil ([] { return false; }, 1500);
    EXPECT_EQ (fireStartupSteps (SonvaleEditor::openGLDiagnosticsDelayMs), 1);
    EXPECT_TRUE (debugLog().contains ("[OpenGL] Diagnostics requested (startup) component=1400x900 scale="));
    // The driver's strings come from the GL thread, Mesa's under Xvfb.
    EXPECT_TRUE (zibrotest::pumpUntil ([] { return debugLog().contains ("[OpenGL] Context info (startup) vendor="); }, 30000));
    const auto log = debugLog();
    // Cuts out the one log line, from its label to the line end, so that the checks below cannot
    // be met by words elsewhere in the log.
    const auto info = log.fromFirstOccurrenceOf ("[OpenGL] Context info (startup)", true, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (info.contains (" renderer=") && info.contains (" version=") && info.contains (" glsl=")) << info;
    EXPECT_FALSE (info.contains ("vendor=unknown")) << info;

    // Under a loaded machine Mesa may take seconds for its first frames: grab
    // until the picture shows the editor, not once after a fixed wait.
    const auto window = juce::String::toHexString ((juce::pointer_sized_int) e.getWindowHandle());
    const auto shot = shotsDir().getChildFile ("editor-opengl.png");
    std::size_t colourCount = 0;
    // Kept apart from the colour count, so a failure tells a missing picture from a blank one.
    bool grabbed = false;
    zibrotest::pumpUntil (
        [&] {
            // A picture left by the try before, or by an earlier run, must not be taken for a new
            // one.
            shot.deleteFile();
            if (! zibrotest::runProgram ({ "import", "-window", ("0x" + window).toStdString(), shot.getFullPathName().toStdString() }, 20000))
                return false;
            const auto image = juce::ImageFileFormat::loadFrom (shot);
            if (! image.isValid())
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
                return false;
            }
            grabbed = true;
            std::set<juce::uint32> colours;
            // Every fifth pixel in both directions is enough: a 1400x900 picture gives 280 * 180 =
            // 50400 samples.
            for (int y = 0; y < image.getHeight(); y += 5)
                for (int x = 0; x < image.getWidth(); x += 5)
                    colours.insert (image.getPixelAt (x, y).getARGB());
            colourCount = colours.size();
            // A blank surface has a single colour, while the drawn editor has far more than 16.
            // Until then the editor is repainted and grabbed again, for up to a minute.
            if (colourCount > 16u)
                return true;
            e.repaint();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500); // the GL thread paints through this thread
            return false;
        },
        60000);
    ASSERT_TRUE (grabbed) << "import wrote no picture of the GL window";
    EXPECT_GT (colourCount, 16u) << "the GL window shows the editor, not a blank surface";

    // The setting switched off detaches through the updater.
    zibrotest::setRawParameter (r.p(), "useOpenGL", 0.0f);
    e.settingsMenu.onOpenGLChanged (false);
    // The detach does not have to be done when the callback returns, so it is waited for.
    zibrotest::pumpUntil ([&] { return ! e.isOpenGLAttached(); }, 20000);
    EXPECT_FALSE (e.isOpenGLAttached());
    EXPECT_TRUE (debugLog().contains ("[OpenGL] Detached context (toggle OFF)"));
}

// A report is on disk before either editor opens, so the first one's missing prompt is due to its
// closing and not to a lack of reports.
TEST (EditorStartup, CrashCheckOfAClosedEditorNeverRunsAndAnOpenOnePromptsOverItself)
{
    EDITOR_NEEDS_DISPLAY();
    ProcessorRig rig (true);
    CrashHandler::ensureCrashDir();
    CrashHandler::getCrashDirectory()
        .getChildFile ("crash_20260101_120000_SIGSEGV.log")
        .replaceWithText ("Zibro crash report\nVersion: 0.5.2\nOS: Linux\n\nStack:\n#0 main\n");
    // Looks at direct children only, because the prompt is laid over the editor itself.
    const auto promptsIn = [] (juce::Component& c) {
        int n = 0;
        for (auto* child : c.getChildren())
            n += dynamic_cast<CrashReporter::CrashReportPrompt*> (child) != nullptr ? 1 : 0;
        return n;
    };

    startupSteps().clear();
    auto editor = openEditor (*rig.p);
    closeEditor (*rig.p, editor);
    // The step outlives the editor it was queued for and still counts as fired, so it must cope
    // with finding that editor gone.
    EXPECT_EQ (fireStartupSteps (SonvaleEditor::crashCheckDelayMs), 1); // it finds no editor: nothing

    editor = openEditor (*rig.p);
    EXPECT_EQ (promptsIn (*editor), 0) << "not before 4000 ms";
    // Again exactly 1: the first editor's step is spent and only the second one's is left.
    EXPECT_EQ (fireStartupSteps (SonvaleEditor::crashCheckDelayMs), 1);
    EXPECT_EQ (promptsIn (*editor), 1);
    closeEditor (*rig.p, editor);
}

TEST (EditorStartup, WholeEditorAfterItsDeferredStepsWithTheBannerAndTheCrashPrompt)
{
    EDITOR_NEEDS_DISPLAY();
    // Every request gets the same answer, a latest version of 0.9.0.
    zibrotest::FakeServer server ([] (const zibrotest::HttpRequest&) {
        zibrotest::HttpResponse reply;
        reply.body = "{\"latest\":\"0.9.0\"}";
        return reply;
    }, false);
    ASSERT_TRUE (server.ok());
    zibro::ServerAddresses addresses;
    addresses.versionCheck = server.url ("/api/version");
    // Set before the rig opens the editor, so the update check goes to the local server from the
    // start.
    zibro::ServerAddresses::set (addresses);

    WiringRig r;
    auto& e = r.e();
    CrashHandler::ensureCrashDir();
    CrashHandler::getCrashDirectory()
        .getChildFile ("crash_20260101_120000_SIGSEGV.log")
        .replaceWithText ("Zibro crash report\nVersion: 0.5.2\nOS: Linux\nFormat: Standalone\n\nStack:\n#0 main\n");

    dropSplash (e);
    e.updateBanner.timerCallback(); // its own 3000 ms tick
    // The check runs in the background, and the banner is only looked at once it has finished.
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return ! e.updateBanner.isCheckRunning(); }));
    EXPECT_TRUE (e.updateBanner.isBannerVisible());
    fireStartupSteps (SonvaleEditor::crashCheckDelayMs);
    zibrotest::pumpPending();
    // Lays the editor out once more with both banner and prompt in place, as the picture should
    // show them.
    e.resized();
    bool prompt = false;
    for (auto* child : e.getChildren())
        prompt = prompt || dynamic_cast<CrashReporter::CrashReportPrompt*> (child) != nullptr;
    EXPECT_TRUE (prompt);

    // The picture is for looking at; nothing is checked against it.
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    zibrotest::savePng (image, shotsDir().getChildFile ("editor-startup-banner-crash-prompt.png"));
    // The addresses are shared by the whole process, so the defaults are put back before the
    // server goes away.
    zibro::ServerAddresses::set ({});
}
} // namespace
