// "InternalCounters", "APVTS", "TempoMap" and "TimeSignatureMap": the
// session settings the frame itself depends on (the id counters of undo
// snapshots, the parameter tree, and the maps the post-load steps rebuild).

#include "state/DocumentElements.h"
#include "state/XmlValues.h"

namespace zibro::state
{
void writeInternalCounters (ChildSink& root, WriteContext& w)
{
    if (w.context != StateSaveContext::Duplicate)
        return;
    auto* e = root.add ("InternalCounters");
    e->setAttribute ("nextNoteId", (int) w.session.nextNoteId());
    e->setAttribute ("nextLinkId", (int) w.session.nextLinkId());
    e->setAttribute ("nextLoopId", (int) w.session.nextLoopId());
}

void readInternalCounters (const juce::XmlElement& e, ReadContext& r)
{
    if (! r.duplicate())
        return;
    // Stored as read: an undo snapshot puts the counters back exactly.
    r.session.setNextNoteId (readInt (e, "nextNoteId", 1));
    r.session.setNextLinkId (readInt (e, "nextLinkId", 1));
    r.session.setNextLoopId (readInt (e, "nextLoopId", 1));
}

void writeParameterTree (ChildSink& root, WriteContext& w)
{
    auto* e = root.add ("APVTS");
    if (auto tree = w.session.parameterTreeXml())
        e->addChildElement (tree.release());
}

void readParameterTree (const juce::XmlElement& e, ReadContext& r)
{
    if (const auto* tree = e.getFirstChildElement())
    {
        r.session.replaceParameterTree (*tree);
        r.apvtsApplied = true;
    }
}

void writeTempoMap (ChildSink& root, WriteContext& w)
{
    if (auto* map = w.session.tempoMap())
        root.add (map->toXml());
}

void readTempoMap (const juce::XmlElement& e, ReadContext& r)
{
    if (auto* map = r.session.tempoMap())
    {
        map->fromXml (e);
        r.tempoMapApplied = true;
    }
}

void writeTimeSignatureMap (ChildSink& root, WriteContext& w)
{
    if (auto* map = w.session.timeSignatureMap())
        root.add (map->toXml());
}

void readTimeSignatureMap (const juce::XmlElement& e, ReadContext& r)
{
    auto* map = r.session.timeSignatureMap();
    if (map == nullptr)
        return;
    map->fromXml (e);
    const auto start = TimeSignatureMap::getSignatureAtBeat (map->getMarkers(), 0.0);
    r.session.timeSignatureRestored (start.numerator, start.denominator, start.beat);
    r.timeSignatureMapApplied = true;
}
} // namespace zibro::state
