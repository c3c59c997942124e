// Video attribute copy and paste, and the two selection queries toolbars and
// menus ask before they offer video work: the selected video clips, and
// whether any of them is time-stretched.

#include "arranger/ArrangerViewComponent.h"

#include "model/Clip.h"
#include "processor/ProcessorFacets.h"
#include "video/VideoClipParams.h"
#include "video/VideoInspectorDialogs.h"

// Keeps the order of the selection, so the front() that callers take is the earliest entry that is
// a video clip. Entries whose clip can no longer be found are skipped.
std::vector<ClipRef> ArrangerViewComponent::getSelectedVideoClips() const
{
    std::vector<ClipRef> result;
    for (const auto& ref : selection)
        if (const auto* clip = findClip (ref.trackId, ref.clipId); clip != nullptr && clip->kind == Sonvale::Clip::kindVideo)
            result.push_back (ref);
    return result;
}

bool ArrangerViewComponent::selectedVideoClipStretched() const
{
    // One clip with a mode other than 0 is enough; with no video clip selected the answer is
    // false.
    for (const auto& ref : getSelectedVideoClips())
        if (const auto* clip = findClip (ref.trackId, ref.clipId); clip != nullptr && clip->videoStretchMode != 0)
            return true;
    return false;
}

void ArrangerViewComponent::copyVideoAttributesFromSelection()
{
    const auto clips = getSelectedVideoClips();
    if (clips.empty())
        return;
    // A copy by value, so later edits to the clip, or its deletion, do not change what a paste
    // applies. When no video clip is selected, the attributes copied earlier stay.
    if (const auto* clip = findClip (clips.front().trackId, clips.front().clipId))
        copiedVideoParams = std::make_unique<VideoClipParams> (clip->videoParams);
}

void ArrangerViewComponent::showPasteAttributesDialog (int trackId, int clipId)
{
    if (copiedVideoParams == nullptr)
        return;
    std::vector<std::pair<int, int>> targets;
    for (const auto& ref : getSelectedVideoClips())
        targets.push_back (ref);
    // The clip passed in is only a fallback: selected video clips take precedence over it.
    if (targets.empty())
        targets.push_back ({ trackId, clipId });

    pasteAttributesDialog.reset();
    pasteAttributesDialog = std::make_unique<PasteAttributesDialog> (processor, *copiedVideoParams, std::move (targets));
    // Becomes null when the view is deleted, so a close that is still queued then does nothing.
    juce::Component::SafePointer<ArrangerViewComponent> safe (this);
    pasteAttributesDialog->onClose = [safe] {
        // Never destroyed inside its own callback.
        juce::MessageManager::callAsync ([safe] {
            if (auto* view = safe.getComponent())
            {
                view->pasteAttributesDialog.reset();
                view->repaint();
            }
        });
    };
    addAndMakeVisible (*pasteAttributesDialog);
    pasteAttributesDialog->setTopLeftPosition ((getWidth() - pasteAttributesDialog->getWidth()) / 2,
                                               (getHeight() - pasteAttributesDialog->getHeight()) / 2);
    pasteAttributesDialog->toFront (true);
}
