// Generator and adjustment clips made from the empty-area menu: one undo
// step, then a background job adds the 4-beat clip through the media
// operations and syncs the video timeline; the new clip is selected on the
// message thread once the job's clip change has landed there.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ArrangerUndo.h"

#include "processor/ProcessorFacets.h"
#include "video/GeneratorSpec.h"
#include "video/MediaClipOperations.h"

namespace
{
// Both create methods open an undo step and hand a lambda to runVideoJobAsync; the lambda adds the
// clip, syncs the timeline and posts selectMadeClip. The job works only on values copied into it
// and the operations pointer, and carries the view as a SafePointer that is read only back on the
// message thread. A negative clip id ends the job early with its error text, before any sync or
// selection.
constexpr float generatedClipBeats = 4.0f;

// Posted after the operation's own clip change, so it runs after it.
void selectMadeClip (juce::Component::SafePointer<ArrangerViewComponent> safe, int trackId, int clipId)
{
    // The SafePointer is copied into the posted lambda and read only there, because the view may
    // be deleted while the message waits in the queue.
    juce::MessageManager::callAsync ([safe, trackId, clipId] {
        auto* view = safe.getComponent();
        if (view == nullptr)
            return;
        // Clearing first leaves the new clip as the sole selection, whatever was picked while the
        // job ran.
        view->clearSelection();
        view->addToSelection (trackId, clipId);
        if (trackId >= 0 && view->onTrackSelected)
            view->onTrackSelected (trackId);
        if (view->onViewChanged)
            view->onViewChanged();
        view->repaint();
    });
}
} // namespace

// The string is a function-local static, so it is built on the first call and the returned
// reference stays valid for later callers.
const juce::String& ArrangerViewComponent::shaderStarterSource()
{
    static const juce::String source ("// Zibro shader generator -- edit me in the Video Editor.\n"
                                      "// Uniforms: uTime, uBeat, uBeatPhase, uResolution (see the Zibro dialect).\n"
                                      "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
                                      "    vec2 uv = fragCoord / uResolution.xy;\n"
                                      "    float t = uTime * 0.4 + uBeatPhase;\n"
                                      "    vec3 col = 0.5 + 0.5 * cos(t + uv.xyx * 4.0 + vec3(0.0, 2.0, 4.0));\n"
                                      "    col *= 0.85 + 0.15 * beatPulse(0.5);\n"
                                      "    fragColor = vec4(col, 1.0);\n"
                                      "}\n");
    return source;
}

void ArrangerViewComponent::createGeneratorClipAt (int trackId, float beat, const Sonvale::GeneratorSpec& spec,
                                                   const juce::String& name)
{
    // The pointer is copied to a local so that the lambda captures it by value and never needs
    // this.
    auto* ops = mediaOperations;
    if (ops == nullptr)
        return;
    auto edit = ArrangerUndo (processor).beginEdit ("Add Generator Clip");
    juce::Component::SafePointer<ArrangerViewComponent> safe (this);
    runVideoJobAsync ([ops, trackId, beat, spec, name, safe]() -> juce::String {
        juce::String error;
        const int clipId = ops->addGeneratorClip (trackId, beat, generatedClipBeats, spec, name, error);
        // An id of 0 or more counts as success; only a negative one returns the error.
        if (clipId < 0)
            return error;
        ops->videoViewportSyncTimeline ({}, false);
        selectMadeClip (safe, trackId, clipId);
        return {};
    });
}

void ArrangerViewComponent::createAdjustmentClipAt (int trackId, float beat)
{
    auto* ops = mediaOperations;
    if (ops == nullptr)
        return;
    // The undo step is opened here, before the job is queued, so it comes ahead of the clip that
    // the job adds.
    auto edit = ArrangerUndo (processor).beginEdit ("Add Adjustment Clip");
    juce::Component::SafePointer<ArrangerViewComponent> safe (this);
    runVideoJobAsync ([ops, trackId, beat, safe]() -> juce::String {
        juce::String error;
        const int clipId = ops->addAdjustmentClip (trackId, beat, generatedClipBeats, "Adjustment", error);
        if (clipId < 0)
            return error;
        // The timeline sync comes before the selection is posted, so the job has finished its own
        // work by the time it asks the view to change.
        ops->videoViewportSyncTimeline ({}, false);
        selectMadeClip (safe, trackId, clipId);
        return {};
    });
}
