// The accelerated/software switch after start-up: the environment's two
// switches (only exactly "1" counts, read afresh), the software notice once
// per attachment, the detach line, no attach while the video editor is
// docked, and the GUI scale's limits with the catalogue's zoom text.

#include "EditorWiringRig.h"

#include "log/DebugLog.h"
#include "processor/UserSettings.h"
#include "store/StoreOverlayComponent.h"
#include "support/HostParameters.h"
#include "support/MessagePump.h"
#include "userdata/ZibroPaths.h"
#include "video/VideoViews.h"

#include <cstdlib>

namespace
{
using namespace editortest;

// Switches the editor's OpenGL use through environment variables, the useOpenGL parameter and a
// docked video editor, then reads the outcome from isOpenGLAttached and the debug log. Tests first
// call passStartup, which ends the start-up phase with the context detached; those that count log
// lines then empty the log. After that they call syncOpenGLContext directly, or let timerCallback
// post it and pump the messages. The last test covers the GUI scale and the zoom sent to the store
// views.
juce::String debugLog() { return debuglog::writtenTextForTesting(); }

int occurrences (const juce::String& text, const juce::String& line)
{
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found three times in "aaaa".
    for (int at = text.indexOf (line); at >= 0; at = text.indexOf (at + 1, line))
        ++n;
    return n;
}

// The rig's editor with the start-up attach done (or skipped): the sync alone decides from here.
void passStartup (SonvaleEditor& e)
{
    // The start-up steps run first and the rest are dropped, so none can attach later in the test.
    // Detaching comes last, to undo what a step attached.
    fireStartupSteps (SonvaleEditor::openGLAttachDelayMs);
    startupSteps().clear();
    e.openGLAttachPending = false;
    if (e.isOpenGLAttached())
        e.openGLContext.detach();
}

TEST (EditorGraphicsContext, EnvironmentSwitchesForceSoftwareDrawingOnlyWhenExactlyOne)
{
    EDITOR_NEEDS_DISPLAY();
    struct Case
    {
        const char* variable;
        const char* value;
        const char* notice; // null: attaches
    };
    const Case cases[] = {
        { "ZIBRO_NO_OPENGL", "1", "[OpenGL] Software rendering active for this session (ZIBRO_NO_OPENGL=1)" },
        { "ZIBRO_NO_OPENGL", "true", nullptr },
        { "ZIBRO_DISABLE_OPENGL_FOR_DROPS", "1", "[OpenGL] Software rendering active (ZIBRO_DISABLE_OPENGL_FOR_DROPS=1)" },
        { "ZIBRO_DISABLE_OPENGL_FOR_DROPS", "0", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.variable) + "=" + c.value);
        WiringRig r;
        auto& e = r.e();
        passStartup (e);
        // Emptied after start-up, whose own lines would otherwise enter the counts below.
        debuglog::resetProcessStateForTesting();
        // Set after start-up: each sync reads the environment again.
        const ScopedEnv env (c.variable, c.value);
        zibrotest::setRawParameter (r.p(), "useOpenGL", 1.0f);
        // Start-up may already have given the notice and raised this flag; lowering it lets the
        // first sync write the line.
        e.softwareNoticeLogged = false;
        // Three syncs, yet one line is expected: the repeats must neither log nor attach again.
        for (int i = 0; i < 3; ++i)
            e.syncOpenGLContext();
        EXPECT_EQ (e.isOpenGLAttached(), c.notice == nullptr);
        if (c.notice != nullptr)
            EXPECT_EQ (occurrences (debugLog(), c.notice), 1) << "once, however often it syncs";
        else
        {
            EXPECT_EQ (occurrences (debugLog(), "[OpenGL] Attached context (toggle ON)"), 1);
            // 1400x900 is the editor's default size; the scale depends on the display, so the text
            // stops before its value.
            EXPECT_TRUE (debugLog().contains ("[OpenGL] Diagnostics requested (toggle) component=1400x900 scale="));
            e.openGLContext.detach();
        }
    }
}

TEST (EditorGraphicsContext, SwitchedOffDetachesAndTheDockedVideoEditorKeepsItOff)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    passStartup (e);
    debuglog::resetProcessStateForTesting();

    // The refresh notices the parameter and posts the sync.
    zibrotest::setRawParameter (r.p(), "useOpenGL", 1.0f);
    // Set to the opposite of the parameter, so that the tick sees a change.
    e.openGLStateOn = false;
    e.timerCallback();
    EXPECT_TRUE (e.openGLStateOn);
    zibrotest::pumpPending();
    ASSERT_TRUE (e.isOpenGLAttached());

    zibrotest::setRawParameter (r.p(), "useOpenGL", 0.0f);
    e.timerCallback();
    zibrotest::pumpPending();
    EXPECT_FALSE (e.isOpenGLAttached());
    EXPECT_EQ (occurrences (debugLog(), "[OpenGL] Detached context (toggle OFF)"), 1);
    // Detaching lowers this flag.
    EXPECT_FALSE (e.openGLDiagnosticsLogged);

    e.dockedVideoEditor = std::make_unique<VideoEditorContent>();
    zibrotest::setRawParameter (r.p(), "useOpenGL", 1.0f);
    e.syncOpenGLContext();
    EXPECT_FALSE (e.isOpenGLAttached()) << "docked: no attach";
    // Removing the docked editor is followed by an explicit sync, which finds the parameter still
    // on and attaches.
    e.dockedVideoEditor.reset();
    e.syncOpenGLContext();
    EXPECT_TRUE (e.isOpenGLAttached()) << "closed: attached again";
    e.openGLContext.detach();
}

TEST (EditorGraphicsContext, GuiScaleLimitsAndTheCatalogueZoom)
{
    EDITOR_NEEDS_DISPLAY();
    WiringRig r;
    auto& e = r.e();
    passStartup (e);
    static SoundfontDownloader downloads;
    e.storeOverlay = std::make_unique<StoreOverlayComponent> (downloads);
    e.storeWindow = std::make_unique<StoreDetachedWebView> (downloads);
    // The limits are 0.75 and 3: 5 is cut to 3 and 0.5 raised to 0.75. The value within them comes
    // last, because the zoom texts checked afterwards are those of the final call.
    for (auto [asked, kept] : { std::pair { 5.0f, 3.0f }, std::pair { 0.5f, 0.75f }, std::pair { 1.5f, 1.5f } })
    {
        SCOPED_TRACE (asked);
        e.setGuiScale (asked);
        EXPECT_FLOAT_EQ (e.getGuiScale(), kept);
        EXPECT_FLOAT_EQ (rollFields (e.pianoRoll).guiScale, kept);
        EXPECT_FLOAT_EQ (r.p().getUserSettings().getUIScaleFactor(), kept);
    }
    EXPECT_EQ (e.storeOverlay->calls.back(), "applyZoom 1.50");
    EXPECT_EQ (e.storeWindow->calls.back(), "applyZoom 1.50");
    // The scale is also written to the user settings, so it is put back to 1 instead of staying at
    // 1.5.
    e.setGuiScale (1.0f);
}
} // namespace
