// The arranger's two right-click menus: the clip menu (clip edits, loop
// settings, the media tools of audio and video clips) and the empty-area menu
// (generator and adjustment clips, free MIDI into a clip). Both are built
// from the model as it is when they open and shown asynchronously; a choice
// looks the track and clip up again and does nothing when they are gone.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ArrangerUndo.h"

#include "model/Clip.h"
#include "model/ClipConversions.h"
#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "processor/MediaPlayback.h"
#include "arranger/ArrangerNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"
#include "video/GeneratorSpec.h"
#include "video/MediaClipOperations.h"
#include "video/VideoClipParams.h"
#include "video/VideoSidecar.h"

#include <algorithm>

namespace
{
// In beats. A clip and a time selection must overlap by more than this, so edges that merely
// touch, or differ by rounding, do not make a loop region.
constexpr float overlapEpsilon = 0.001f;
constexpr int capabilityTimeoutMs = 30000;

// The ids travel through the menu to performClipMenuAction. They must be unique across the
// submenus, because only the id comes back, and none may be 0, which JUCE reports for a dismissed
// menu.
enum ClipMenuId
{
    // These five must stay consecutive and in doubling order, since the loop count is computed
    // from the distance to loop1.
    loop1 = 1, loop2, loop4, loop8, loop16,
    renameClip = 10, convertToMidi = 11, dissolve = 12, toVocalNotes = 13,
    duplicate = 20, deleteItem = 21, splitAtPlayhead = 22, consolidate = 23,
    regionFromSelection = 30, regionReset = 31, eventsStartsOnly = 32, eventsWindowOverlap = 33,
    videoDetect = 40, videoStretch = 41, videoNoStretch = 42, videoMarkerDialog = 43, videoEditor = 44,
    videoSnapMarkers = 45, videoCopyAttributes = 46, videoPasteAttributes = 47, videoTempoDouble = 48,
    videoTempoHalf = 49,
    audioDetect = 50, audioWarp = 51, audioNoWarp = 52, audioSnapMarkers = 53, audioTempoDouble = 54,
    audioTempoHalf = 55,
    rotoBake = 60, rotoClear = 61
};

// A separate number space from ClipMenuId: makeClip and loop1 are both 1, so a result must go to
// the handler of the menu it came from.
enum EmptyMenuId
{
    makeClip = 1,
    shaderClip = 100, solidClip = 101, gradientClip = 102, particleClip = 103, raymarchClip = 104,
    adjustmentClip = 110
};
} // namespace

// Shows the menu through the presentContextMenu hook when one is set, otherwise as a JUCE popup at
// the mouse. With no hook and the view off screen nothing opens, and onResult is dropped without
// being called.
void ArrangerViewComponent::presentMenu (juce::PopupMenu menu, std::function<void (int)> onResult)
{
    if (presentContextMenu)
        presentContextMenu (menu, std::move (onResult));
    else if (isShowing()) // a menu needs the view on screen to open at
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(), std::move (onResult));
}

// Gives the label of the particle entry and whether it can be chosen. Only a reply that describes
// the GPU can disable it; a helper that does not start, or a reply without that description,
// leaves it enabled. The request is made synchronously while the menu is being built.
std::pair<juce::String, bool> ArrangerViewComponent::particleMenuEntry()
{
    const juce::String plain = "Particle System";
    auto& video = processor.getMediaPlayback().getOrCreateVideoSidecar();
    // A launch is tried only when the helper is not already running.
    if (! video.isHelperRunning() && ! video.ensureLaunched())
        return { plain, true };
    juce::String error;
    const auto reply = video.sendRequestSync ("viewport_info", juce::var (new juce::DynamicObject()),
                                              capabilityTimeoutMs, error);
    // getDynamicObject gives null for a value that is not an object, so an empty or odd reply
    // falls through to the enabled entry.
    if (auto* object = reply.getDynamicObject())
        if (auto* gpu = object->getProperty ("gpu").getDynamicObject())
        {
            // "particles" decides when present, even if "computeShaders" says otherwise. When
            // neither is there the value is void, which converts to false and disables the entry.
            const auto decides = gpu->hasProperty ("particles") ? gpu->getProperty ("particles")
                                                                 : gpu->getProperty ("computeShaders");
            if (! (bool) decides)
                return { plain + " (needs GPU compute)", false };
        }
    return { plain, true };
}

// A clip that is not found still gives a menu: the pointer is tested before each use, and neither
// the Video nor the Audio Warp submenu is added. The pointer serves only while building; the
// action works from the ids.
juce::PopupMenu ArrangerViewComponent::buildClipContextMenu (int trackId, int clipId)
{
    const auto* clip = findClip (trackId, clipId);
    const bool isMidi = clip != nullptr && clip->kind == Sonvale::Clip::kindMidi;
    const bool isVideo = clip != nullptr && clip->kind == Sonvale::Clip::kindVideo;
    // Any clip that is not MIDI counts as media, video included. The conversion entries further
    // down are therefore open to video clips too, while the Audio Warp submenu is reached only
    // after video has been ruled out.
    const bool isMedia = clip != nullptr && ! isMidi;

    juce::PopupMenu menu;
    menu.addSectionHeader ("Clip");
    menu.addItem (duplicate, "Duplicate");
    menu.addItem (deleteItem, "Delete");
    menu.addSeparator();
    menu.addItem (splitAtPlayhead, "Split at Playhead");
    menu.addSeparator();

    juce::PopupMenu counts;
    counts.addItem (loop1, "1x (no loop)");
    counts.addItem (loop2, "2x");
    counts.addItem (loop4, "4x");
    counts.addItem (loop8, "8x");
    counts.addItem (loop16, "16x");
    menu.addSubMenu ("Loop Count", counts);

    juce::PopupMenu region;
    bool overlap = false;
    // A clip from beat 4 to 8 and a selection from 6 to 10 compare 8 with 6.001, so the entry is
    // enabled. A selection that starts at 8 leaves it disabled.
    if (clip != nullptr && timeSelectionActive)
        overlap = std::min (clip->startBeat + clip->lengthBeats, timeSelectionEnd)
                  > std::max (clip->startBeat, timeSelectionStart) + overlapEpsilon;
    region.addItem (regionFromSelection, "Set from Time Selection", overlap);
    // A loop length of 0 means that no region is set, which is also what the reset writes.
    region.addItem (regionReset, "Reset to Whole Clip", clip != nullptr && clip->loopLengthBeats > 0.0f);
    if (isMidi)
    {
        region.addSeparator();
        // isMidi implies that the clip was found, so the pointer needs no further test here.
        const auto mode = clip->loopEventMode;
        region.addItem (eventsStartsOnly, "MIDI Events: Starts Only", true, mode == Sonvale::Clip::LoopEventMode::StartsOnly);
        region.addItem (eventsWindowOverlap, "MIDI Events: Window Overlap", true,
                        mode == Sonvale::Clip::LoopEventMode::WindowOverlap);
    }
    menu.addSubMenu ("Loop Region", region);

    if (isVideo)
    {
        // Without media operations the clip counts as having no matte: the bake entry gets its
        // first-time label and the clear entry is disabled.
        const bool matte = mediaOperations != nullptr && mediaOperations->videoHasRotoMatte (trackId, clipId);
        juce::PopupMenu video;
        video.addItem (videoDetect, "Detect Beats");
        video.addItem (videoStretch, "Stretch to Project BPM");
        video.addItem (videoNoStretch, "No Stretch (1:1)");
        video.addSeparator();
        video.addItem (videoMarkerDialog, "Beat Markers / Tap Tempo...");
        video.addItem (videoSnapMarkers, "Snap Markers to Grid");
        video.addItem (videoTempoDouble, "Beat Tempo x2 (video slower)");
        video.addItem (videoTempoHalf, "Beat Tempo / 2 (video faster)");
        video.addSeparator();
        video.addItem (videoCopyAttributes, "Copy Video Attributes");
        video.addItem (videoPasteAttributes, "Paste Video Attributes...", hasCopiedVideoAttributes());
        video.addItem (videoEditor, "Video Editor...");
        video.addSeparator();
        video.addItem (rotoBake, matte ? "Re-bake Subject Isolation (AI)" : "Isolate Subject (AI)");
        video.addItem (rotoClear, "Clear Subject Isolation", matte);
        menu.addSubMenu ("Video", video);
    }
    else if (isMedia)
    {
        juce::PopupMenu warp;
        warp.addItem (audioDetect, "Detect Beats");
        warp.addItem (audioWarp, "Warp to Project BPM");
        warp.addItem (audioNoWarp, "No Warp (1:1)");
        warp.addSeparator();
        warp.addItem (audioSnapMarkers, "Snap Markers to Grid");
        warp.addItem (audioTempoDouble, "Beat Tempo x2 (audio slower)");
        warp.addItem (audioTempoHalf, "Beat Tempo / 2 (audio faster)");
        menu.addSubMenu ("Audio Warp", warp);
    }

    menu.addItem (convertToMidi, "Convert Audio to MIDI", isMedia);
    // The availability callback is optional, and leaving it unset counts as available. It is
    // tested before the call because calling an empty std::function throws. The entry also needs a
    // media clip and a handler in onAudioClipToNotes.
    const bool toNotesComing = audioClipToNotesAvailable && ! audioClipToNotesAvailable();
    menu.addItem (toVocalNotes, toNotesComing ? "Convert to Vocal Notes (not available yet)" : "Convert to Vocal Notes",
                  isMedia && onAudioClipToNotes != nullptr && ! toNotesComing);
    // Also enabled when the clip was not found, in line with the action, which passes the id on
    // without needing the clip.
    menu.addItem (dissolve, "Dissolve to Freeform MIDI", clip == nullptr || isMidi);
    menu.addItem (renameClip, "Rename...");
    menu.addSeparator();
    // Counts the selection over all tracks, whereas the action takes only the clips on the clicked
    // track.
    menu.addItem (consolidate, "Consolidate Selected", selection.size() > 1);
    return menu;
}

void ArrangerViewComponent::showClipContextMenu (int trackId, int clipId)
{
    // The menu answers later, when the view may have been deleted; the SafePointer is then null
    // and the choice is ignored. Ids are captured instead of a clip pointer because the model can
    // change while the menu is open.
    juce::Component::SafePointer<ArrangerViewComponent> safe (this);
    presentMenu (buildClipContextMenu (trackId, clipId), [safe, trackId, clipId] (int result) {
        if (auto* view = safe.getComponent())
            view->performClipMenuAction (trackId, clipId, result);
    });
}

// Carries out one choice of the clip menu. Cases that break reach the repaint at the end; those
// that return either had nothing to do or handed over to the rename, a dialog, a callback or a
// marker method.
void ArrangerViewComponent::performClipMenuAction (int trackId, int clipId, int itemId)
{
    if (itemId == 0 || ArrangerTracks (processor).trackIndexForId (trackId) < 0)
        return;
    auto& clips = processor.getClipEditing();
    auto* ops = mediaOperations;
    const auto* clip = findClip (trackId, clipId);

    // Slow media work runs as a background job that returns its error text.
    auto job = [this, ops] (std::function<juce::String (Sonvale::MediaClipOperations&)> body) {
        // The body is moved into the job because it runs after this function may have returned.
        // The job holds the bare `ops` pointer, so the operations object must outlive it. Without
        // media operations the choice has no effect.
        if (ops != nullptr)
            runVideoJobAsync ([ops, body = std::move (body)] { return body (*ops); });
    };

    switch (itemId)
    {
        case loop1: case loop2: case loop4: case loop8: case loop16:
            if (clip == nullptr)
                return;
            // loop1 is 1 and loop8 is 4, so "8x" gives 1 << 3 = 8.
            clips.setClipLoopCount (trackId, clipId, 1 << (itemId - loop1));
            break;
        case renameClip:
            if (clip != nullptr)
                beginClipRename (trackId, clipId);
            return;
        case convertToMidi:
            if (ops != nullptr)
                ops->convertAudioClipToMidi (trackId, clipId);
            break;
        case dissolve:
            clips.dissolveTrackMidiClips (trackId, { clipId });
            // The selection is a list of track and clip ids, so it is emptied after actions that
            // may remove or replace the clips it names.
            clearSelection();
            break;
        case toVocalNotes:
            if (onAudioClipToNotes)
                onAudioClipToNotes (trackId, clipId);
            clearSelection();
            break;
        case duplicate:
            clips.duplicateClip (trackId, clipId, nullptr);
            break;
        case deleteItem:
            clips.deleteClip (trackId, clipId);
            clearSelection();
            break;
        case splitAtPlayhead:
            // The playhead is read when the entry is chosen, not when the menu opened.
            clips.splitMidiClipAtBeat (trackId, clipId, (float) timeline.playheadBeat);
            clearSelection();
            break;
        case consolidate:
        {
            std::vector<int> ids;
            // Selected clips on other tracks are left out: two here and one elsewhere pass two
            // ids.
            for (const auto& ref : selection)
                if (ref.trackId == trackId)
                    ids.push_back (ref.clipId);
            clips.consolidateMidiClips (trackId, ids);
            clearSelection();
            break;
        }
        case regionFromSelection:
        {
            // Checked again although the menu disabled the entry, since the clip or the time
            // selection may have changed while it was open.
            if (clip == nullptr || ! timeSelectionActive)
                return;
            const float a = std::max (clip->startBeat, timeSelectionStart);
            const float b = std::min (clip->startBeat + clip->lengthBeats, timeSelectionEnd);
            if (b > a + overlapEpsilon)
            {
                // The region is stored relative to the clip. A clip from 4 to 8 with a selection
                // from 6 to 10 gives a = 6 and b = 8, so the region starts at 2 and is 2 beats
                // long. The start is copied first, so the arguments do not depend on the clip
                // pointer once the edit has begun.
                const float clipStart = clip->startBeat;
                // `edit` is not read again; the variable keeps it alive to the end of the block,
                // so the region change falls within its lifetime.
                auto edit = ArrangerUndo (processor).beginEdit ("Set Loop Region");
                clips.setClipLoopRegion (trackId, clipId, a - clipStart, b - a);
            }
            break;
        }
        case regionReset:
        {
            if (clip == nullptr)
                return;
            auto edit = ArrangerUndo (processor).beginEdit ("Reset Loop Region");
            clips.setClipLoopRegion (trackId, clipId, 0.0f, 0.0f);
            break;
        }
        case eventsStartsOnly: case eventsWindowOverlap:
            if (clip == nullptr)
                return;
            clips.setClipLoopEventMode (trackId, clipId, itemId == eventsStartsOnly ? Sonvale::Clip::LoopEventMode::StartsOnly
                                                                                   : Sonvale::Clip::LoopEventMode::WindowOverlap);
            break;
        case videoDetect:
            // The ids are captured by value, as the job cannot refer to this call's parameters
            // after it has returned. The other jobs do the same.
            job ([trackId, clipId] (Sonvale::MediaClipOperations& o) {
                juce::String error;
                o.videoDetectBeats (trackId, clipId, error);
                return error;
            });
            break;
        case videoStretch: case videoNoStretch:
            // Both entries share one operation and differ only in the mode: 1 stretches to the
            // project tempo, 0 plays 1:1.
            job ([trackId, clipId, mode = itemId == videoStretch ? 1 : 0] (Sonvale::MediaClipOperations& o) {
                juce::String error;
                o.videoSetStretchMode (trackId, clipId, mode, 0.0f, error, true);
                return error;
            });
            break;
        case videoMarkerDialog:
            showVideoBeatMarkerDialog (trackId, clipId);
            return;
        case videoEditor:
            if (onOpenVideoClip)
                onOpenVideoClip (clipId);
            return;
        // Audio and video clips share the marker methods, so the audio ids lead to the ones named
        // after video.
        case videoSnapMarkers: case audioSnapMarkers:
            snapVideoMarkersToGrid (trackId, clipId);
            return;
        case videoCopyAttributes:
            // Makes a separate copy of the parameters, so pasting does not need the source clip to
            // exist any more. Another copy replaces it, while choosing this on a clip that is not
            // video keeps the earlier one.
            if (clip != nullptr && clip->kind == Sonvale::Clip::kindVideo)
                copiedVideoParams = std::make_unique<VideoClipParams> (clip->videoParams);
            return;
        case videoPasteAttributes:
            showPasteAttributesDialog (trackId, clipId);
            return;
        // Raising the marker tempo slows the media. In a 120 BPM project, markers at 60 BPM call
        // for double speed; scaled to 120 they call for normal speed.
        case videoTempoDouble: case audioTempoDouble:
            scaleVideoMarkerTempo (trackId, clipId, 2.0);
            return;
        case videoTempoHalf: case audioTempoHalf:
            scaleVideoMarkerTempo (trackId, clipId, 0.5);
            return;
        case audioDetect:
            job ([trackId, clipId] (Sonvale::MediaClipOperations& o) {
                juce::String error;
                o.audioDetectBeats (trackId, clipId, error);
                return error;
            });
            break;
        case audioWarp: case audioNoWarp:
            job ([trackId, clipId, mode = itemId == audioWarp ? 1 : 0] (Sonvale::MediaClipOperations& o) {
                juce::String error;
                o.audioSetStretchMode (trackId, clipId, mode, 0.0f, error, true);
                return error;
            });
            break;
        case rotoBake:
            job ([trackId, clipId] (Sonvale::MediaClipOperations& o) {
                juce::String error;
                o.videoRotoBake (trackId, clipId, "[ROTO] arranger clip menu", error);
                return error;
            });
            break;
        case rotoClear:
            // Runs directly instead of as a job, so it has returned before the repaint below.
            if (ops != nullptr)
            {
                juce::String error;
                ops->videoRotoClear (trackId, clipId, error);
            }
            break;
        default:
            return;
    }
    repaint();
}

juce::PopupMenu ArrangerViewComponent::buildEmptyAreaContextMenu (int trackId, float beat)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("New Generator Clip");
    menu.addItem (shaderClip, "Shader Clip");
    menu.addItem (solidClip, "Solid Colour Clip");
    menu.addItem (gradientClip, "Gradient Clip");
    // Asked anew whenever this menu is built, so the entry follows the helper's current answer.
    const auto [particleLabel, particleEnabled] = particleMenuEntry();
    menu.addItem (particleClip, particleLabel, particleEnabled);
    menu.addItem (raymarchClip, "3D / SDF Raymarch Clip");
    menu.addSeparator();
    menu.addItem (adjustmentClip, "Adjustment Clip (effects over composite)");

    // Both ends count: an item at beat 4 with length 2 is hit from 4 up to and including 6. The
    // break after the first hit keeps the entry from appearing twice where items overlap.
    for (const auto& item : ArrangerNotes (processor).getArrangerTimelineItems())
        if (item.kind == 0 && item.trackId == trackId && item.startBeat <= beat && beat <= item.startBeat + item.lengthBeats)
        {
            menu.addSeparator();
            menu.addSectionHeader ("Freeform MIDI");
            menu.addItem (makeClip, "Make Clip");
            break;
        }
    return menu;
}

void ArrangerViewComponent::showEmptyAreaContextMenu (int trackId, float beat)
{
    // The clicked beat is captured with the track, so the new clip goes where the menu was opened
    // and not where the mouse ends up.
    juce::Component::SafePointer<ArrangerViewComponent> safe (this);
    presentMenu (buildEmptyAreaContextMenu (trackId, beat), [safe, trackId, beat] (int result) {
        if (auto* view = safe.getComponent())
            view->performEmptyAreaMenuAction (trackId, beat, result);
    });
}

void ArrangerViewComponent::performEmptyAreaMenuAction (int trackId, float beat, int itemId)
{
    // Starts from the defaults in every call; each generator case sets only the fields its type
    // needs, and createGeneratorClipAt receives the result.
    Sonvale::GeneratorSpec spec;
    switch (itemId)
    {
        case makeClip:
            // Works on the track as a whole: the clicked beat decided only whether the entry was
            // shown and is not passed on.
            processor.getClipEditing().wrapTrackMidiInClip (trackId);
            clearSelection();
            repaint();
            return;
        case shaderClip:
            spec.type = Sonvale::GeneratorSpec::typeShader;
            // Gives the new clip a starter shader, so its source is not left at the default.
            spec.shaderSource = shaderStarterSource();
            createGeneratorClipAt (trackId, beat, spec, "Shader");
            return;
        case solidClip:
            spec.type = Sonvale::GeneratorSpec::typeSolid;
            spec.colourA = 0xff2a6cf0u;
            createGeneratorClipAt (trackId, beat, spec, "Solid");
            return;
        case gradientClip:
            spec.type = Sonvale::GeneratorSpec::typeGradient;
            spec.colourA = 0xff10203au;
            spec.colourB = 0xfff05a8cu;
            spec.gradientAngle = 90.0f;
            createGeneratorClipAt (trackId, beat, spec, "Gradient");
            return;
        case particleClip:
            spec.type = Sonvale::GeneratorSpec::typeParticles;
            spec.params = { { "count", 512.0 }, { "spawnTrack", 0.0 }, { "size", 2.0 }, { "gravity", 0.0 }, { "force", 1.0 } };
            createGeneratorClipAt (trackId, beat, spec, "Particles");
            return;
        case raymarchClip:
            // No type is assigned here, unlike in the other generator cases; the spec is set up
            // entirely by this call.
            spec.seedRaymarchDefaults();
            createGeneratorClipAt (trackId, beat, spec, "Raymarch");
            return;
        case adjustmentClip:
            // An adjustment clip takes no generator spec, so `spec` stays unused in this case.
            createAdjustmentClipAt (trackId, beat);
            return;
        default:
            return; // dismissed, or an id without an entry
    }
}
