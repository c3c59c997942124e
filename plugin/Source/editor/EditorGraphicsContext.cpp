// The GUI scale and the switch between accelerated (an OpenGL context on the
// editor) and software drawing. The refresh notices a change of "useOpenGL"
// and posts the switch through openGLSyncUpdater; the environment can force
// software drawing for the session. Message thread, except the context-info
// job, which runs on the GL thread and only logs.

#include "editor/PluginEditor.h"

#include "log/DebugLog.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/ProcessorFacets.h"
#include "processor/UserSettings.h"
#include "store/StoreOverlayComponent.h"
#include "video/VideoViews.h"

#include <juce_opengl/juce_opengl.h>

#include <cmath>

SonvaleEditor::OpenGLContextOwner::OpenGLContextOwner() : context (new juce::OpenGLContext()) {}
SonvaleEditor::OpenGLContextOwner::~OpenGLContextOwner() { delete context; }
void SonvaleEditor::OpenGLContextOwner::detach() { context->detach(); }
bool SonvaleEditor::OpenGLContextOwner::isAttached() const { return context->isAttached(); }

void SonvaleEditor::OpenGLSyncUpdater::handleAsyncUpdate() { editor.syncOpenGLContext(); }

void SonvaleEditor::runDeferredOpenGLAttach()
{
    openGLAttachPending = false;
    if (processor.getRawParameterValue ("useOpenGL", 1.0f) <= 0.5f)
        return;
    if (shouldDisableOpenGLForNativeFileDrops() || isOpenGLAttached() || videoEditorWindow != nullptr)
        return;
    openGLContext->attachTo (*this);
    appendDebugLog ("[OpenGL] Attached context after startup defer (useOpenGL=true)");
    appendStartupLog ("OpenGL context attached");
}

bool SonvaleEditor::isOpenGLAttached() const { return openGLContext->getTargetComponent() != nullptr; }

void SonvaleEditor::syncOpenGLContext()
{
    const bool wanted = processor.getRawParameterValue ("useOpenGL", 1.0f) > 0.5f;
    openGLStateOn = wanted;
    // Read afresh: a session may set them after start-up.
    const bool noGL = shouldForceSoftwareOpenGL();
    const bool noDrops = shouldDisableOpenGLForNativeFileDrops();
    if (! wanted || noGL || noDrops)
    {
        juce::String detachMessage ("[OpenGL] Detached context (toggle OFF)");
        if (wanted)
        {
            if (! softwareNoticeLogged)
            {
                softwareNoticeLogged = true;
                appendDebugLog (noGL ? "[OpenGL] Software rendering active for this session (ZIBRO_NO_OPENGL=1)"
                                     : "[OpenGL] Software rendering active (ZIBRO_DISABLE_OPENGL_FOR_DROPS=1)");
            }
            detachMessage = "[OpenGL] Detached context (runtime software rendering active)";
        }
        if (isOpenGLAttached())
        {
            openGLContext->detach();
            openGLDiagnosticsLogged = false;
            appendDebugLog (detachMessage);
        }
        return;
    }
    // The docked video editor draws natively; closing it attaches again.
    if (! isOpenGLAttached() && ! openGLAttachPending && dockedVideoEditor == nullptr)
    {
        softwareNoticeLogged = false;
        openGLContext->attachTo (*this);
        appendDebugLog ("[OpenGL] Attached context (toggle ON)");
        logOpenGLDiagnostics ("toggle");
    }
    if (isOpenGLAttached() && ! openGLDiagnosticsLogged)
        logOpenGLDiagnostics ("attached");
}

void SonvaleEditor::logOpenGLDiagnostics (const juce::String& reason)
{
    if (! isOpenGLAttached())
        return;
    openGLDiagnosticsLogged = true;
    const double desktopScale = juce::Desktop::getInstance().getGlobalScaleFactor();
    appendDebugLog ("[OpenGL] Diagnostics requested (" + reason + ") component=" + juce::String (getWidth()) + "x"
                    + juce::String (getHeight()) + " scale=" + juce::String (desktopScale, 2));
    // Not waiting: the GL thread may not run until the window is shown.
    openGLContext->executeOnGLThread (
        [reason] (juce::OpenGLContext&) {
            using namespace juce::gl;
            auto text = [] (GLenum name) {
                const auto* s = reinterpret_cast<const char*> (glGetString (name));
                return s != nullptr && *s != 0 ? juce::String (s) : juce::String ("unknown");
            };
            appendDebugLog ("[OpenGL] Context info (" + reason + ") vendor=" + text (GL_VENDOR) + " renderer="
                            + text (GL_RENDERER) + " version=" + text (GL_VERSION)
                            + " glsl=" + text (GL_SHADING_LANGUAGE_VERSION));
        },
        false);
}

void SonvaleEditor::setGuiScale (float scale)
{
    guiScale = juce::jlimit (0.75f, 3.0f, std::isfinite (scale) ? scale : 1.0f);
    processor.getUserSettings().setUIScaleFactor (guiScale);
    pianoRoll.setGuiScale (guiScale);
    lookAndFeel.scale = guiScale;
    // The layout works in unscaled units; the whole editor is scaled.
    setTransform (juce::AffineTransform::scale (guiScale));
    if (videoEditorWindow != nullptr)
        videoEditorWindow->calls.push_back ("setGuiScale " + juce::String (juce::jmax (guiScale, 0.25f)));
    // The catalogue's web view cannot run a script here: its zoom goes through applyZoom.
    const auto zoom = juce::String (guiScale, 2);
    if (storeOverlay != nullptr)
        storeOverlay->calls.push_back ("applyZoom " + zoom);
    if (storeWindow != nullptr)
        storeWindow->calls.push_back ("applyZoom " + zoom);
}
