// The undo seam: every edit records its snapshot here before it changes the
// model. Until undo can restore a state, the snapshot text is a
// stand-in summary of the edit model (notes with their sample files, links,
// loops) so that callers, tests and the bounce-file check have something
// real to look at. Message thread.

#include "processor/SonvaleProcessor.h"

#include "editing/ScopedNoteLock.h"

namespace
{
juce::String captureStandInState (const std::vector<Sonvale::Note>& notes, const std::vector<Sonvale::Track>& tracks,
                                  const std::vector<Sonvale::HarmonicLink>& links, std::size_t loopCount)
{
    juce::XmlElement root ("EditModel");
    root.setAttribute ("links", (int) links.size());
    root.setAttribute ("loops", (int) loopCount);
    for (const auto& n : notes)
    {
        auto* e = root.createNewChildElement ("Note");
        e->setAttribute ("id", n.id);
        e->setAttribute ("midi", n.midiNote);
        if (n.samplePath.isNotEmpty())
            e->setAttribute ("samplePath", n.samplePath);
    }
    for (const auto& t : tracks)
        for (const auto& c : t.clips)
            for (const auto& cn : c.notes)
            {
                auto* e = root.createNewChildElement ("ClipNote");
                e->setAttribute ("id", cn.id);
                e->setAttribute ("clip", c.id);
                if (cn.samplePath.isNotEmpty())
                    e->setAttribute ("samplePath", cn.samplePath);
            }
    return root.toString (juce::XmlElement::TextFormat().singleLine());
}

bool snapshotNamesFile (const StateSnapshot& s, const juce::String& path)
{
    if (path.isEmpty())
        return false;
    const auto xml = juce::parseXML (s.state);
    if (xml == nullptr)
        return s.state.contains (path);
    for (const auto* e : xml->getChildIterator())
        if (e->getStringAttribute ("samplePath") == path)
            return true;
    return false;
}
} // namespace

void SonvaleProcessor::saveUndoState (const juce::String& label)
{
    if (undoCaptureSuspension > 0)
        return;
    StateSnapshot snapshot;
    snapshot.label = label;
    {
        const Sonvale::editing::ScopedNoteLock held (noteStore.lock());
        snapshot.state = captureStandInState (noteStore.notes(), tracks, linkStore.links(), noteLoops.size());
    }
    undoHistories.undo.push_back (std::move (snapshot));
    while (undoHistories.undo.size() > maxUndoSnapshots)
        undoHistories.undo.pop_front();
    undoHistories.redo.clear();
}

bool SonvaleProcessor::undoHistoryRefersTo (const juce::String& path) const
{
    for (const auto& s : undoHistories.undo)
        if (snapshotNamesFile (s, path))
            return true;
    for (const auto& s : undoHistories.redo)
        if (snapshotNamesFile (s, path))
            return true;
    return false;
}
