// "Link" and "NoteLoop" (with its "CrossLink" children), after the notes.

#include "state/CrossLinkXml.h"
#include "state/DocumentElements.h"
#include "state/XmlValues.h"

namespace StateSerializer::Detail
{
namespace
{
// Shared by the writer and the reader below, so both sides use the same attribute names and a
// renamed attribute cannot drift between them.
const juce::Identifier crossLinkTag ("CrossLink"), prevId ("prevNoteId"), nextId ("nextNoteId"), slaveH ("slaveH"),
    masterH ("masterH"), octave ("octave");

// A template because note loops and clips have separate pattern types with the same five fields.
// Children are appended in list order, and an empty list leaves owner as it was.
template <typename Pattern>
void writePatterns (juce::XmlElement& owner, const std::vector<Pattern>& patterns)
{
    for (const auto& p : patterns)
    {
        // The new element belongs to owner; e is only borrowed to set its attributes.
        auto* e = owner.createNewChildElement (crossLinkTag);
        e->setAttribute (prevId, (int) p.prevNoteId);
        e->setAttribute (nextId, (int) p.nextNoteId);
        e->setAttribute (slaveH, (int) p.slaveH);
        e->setAttribute (masterH, (int) p.masterH);
        e->setAttribute (octave, (int) p.octave);
    }
}

// Appends to patterns without clearing it, so entries already there stay in front. Children with
// another tag are passed over, which lets owner hold other kinds of child. The last two parameters
// carry the only differences between loops and clips.
template <typename Pattern>
void readPatterns (const juce::XmlElement& owner, std::vector<Pattern>& patterns, std::int32_t absentId, bool skipNegative)
{
    using zibro::state::readInt;
    for (const auto* e : owner.getChildIterator())
    {
        if (! zibro::state::tagMatches (*e, "CrossLink", false))
            continue;
        Pattern p;
        p.prevNoteId = readInt (*e, prevId, absentId);
        p.nextNoteId = readInt (*e, nextId, absentId);
        // With absentId -1 and skipNegative set, a link lacking nextNoteId gets -1 here and is
        // dropped. With absentId 0 and no skipping, the same link is kept with id 0.
        if (skipNegative && (p.prevNoteId < 0 || p.nextNoteId < 0))
            continue;
        p.slaveH = readInt (*e, slaveH, 1);
        p.masterH = readInt (*e, masterH, 1);
        p.octave = readInt (*e, octave, 0);
        patterns.push_back (p);
    }
}
} // namespace

void writeCrossLinks (juce::XmlElement& owner, const std::vector<Sonvale::NoteLoop::CrossIterationLinkPattern>& patterns)
{
    writePatterns (owner, patterns);
}

void writeCrossLinks (juce::XmlElement& owner, const std::vector<Sonvale::Clip::CrossIterationLinkPattern>& patterns)
{
    writePatterns (owner, patterns);
}

void readCrossLinks (const juce::XmlElement& owner, std::vector<Sonvale::NoteLoop::CrossIterationLinkPattern>& patterns)
{
    // For note loops a missing note id becomes 0, and negative ids are kept as read.
    readPatterns (owner, patterns, 0, false);
}

void readCrossLinks (const juce::XmlElement& owner, std::vector<Sonvale::Clip::CrossIterationLinkPattern>& patterns)
{
    // For clips a missing note id becomes -1, so the negative test drops the pattern just as it
    // drops one stored with a negative id.
    readPatterns (owner, patterns, -1, true);
}
} // namespace StateSerializer::Detail

namespace zibro::state
{
namespace
{
namespace ids
{
const juce::Identifier id ("id"), slaveNoteId ("slaveNoteId"), masterNoteId ("masterNoteId"),
    slaveHarmonic ("slaveHarmonic"), masterHarmonic ("masterHarmonic"), octaveTranspose ("octaveTranspose"),
    harmonicNumber ("harmonicNumber"), trackId ("trackId"), startBeat ("startBeat"), endBeat ("endBeat"),
    yTop ("yTop"), yBottom ("yBottom"), repetitions ("repetitions"), verticalRepUp ("verticalRepUp"),
    verticalRepDown ("verticalRepDown"), crossfadeBeats ("crossfadeBeats"), sourceNoteIds ("sourceNoteIds");
} // namespace ids
const juce::Identifier linkTag ("Link"), loopTag ("NoteLoop");
} // namespace

void writeLinkElements (ChildSink& root, WriteContext& w)
{
    if (w.preset())
        return;
    for (const auto& link : w.session.links())
        writeLinkXml (*root.add (linkTag), link);
}

// The six attributes are written without conditions. In particular slaveHarmonic is present even
// when it is 1, and readLinkElement depends on that to recognise this form.
void writeLinkXml (juce::XmlElement& e, const Sonvale::HarmonicLink& link)
{
    e.setAttribute (ids::id, (int) link.id);
    e.setAttribute (ids::slaveNoteId, (int) link.slaveNoteId);
    e.setAttribute (ids::masterNoteId, (int) link.masterNoteId);
    e.setAttribute (ids::slaveHarmonic, (int) link.slaveHarmonic);
    e.setAttribute (ids::masterHarmonic, (int) link.masterHarmonic);
    e.setAttribute (ids::octaveTranspose, (int) link.octaveTranspose);
}

void readLinkElement (const juce::XmlElement& e, ReadContext& r)
{
    if (r.preset())
        return;
    Sonvale::HarmonicLink link;
    link.id = readInt (e, ids::id, 0);
    link.slaveNoteId = readInt (e, ids::slaveNoteId, 0);
    link.masterNoteId = readInt (e, ids::masterNoteId, 0);
    // The presence of slaveHarmonic, not its value, picks the form; harmonicNumber is then ignored
    // even if it is there too. A link with only harmonicNumber 3 becomes slave 3 over master 1,
    // and one with neither becomes 1 over 1.
    if (e.hasAttribute (ids::slaveHarmonic))
    {
        link.slaveHarmonic = readInt (e, ids::slaveHarmonic, 1);
        link.masterHarmonic = readInt (e, ids::masterHarmonic, 1);
    }
    else if (e.hasAttribute (ids::harmonicNumber))
    {
        // Older documents kept one harmonic number per link, over 1.
        link.slaveHarmonic = readInt (e, ids::harmonicNumber, 1);
        link.masterHarmonic = 1;
    }
    else
    {
        link.slaveHarmonic = 1;
        link.masterHarmonic = 1;
    }
    link.octaveTranspose = readInt (e, ids::octaveTranspose, 0);
    auto& session = r.session;
    // Outside a duplicating read, the stored id is weighed against the session's next link id, so
    // that links made later do not reuse it. A duplicating read leaves the counter alone but still
    // adds the link.
    if (! r.duplicate())
        raiseCounterPast (link.id, session.nextLinkId(), [&session] (std::int32_t v) { session.setNextLinkId (v); });
    session.links().push_back (link);
}

void writeNoteLoopElements (ChildSink& root, WriteContext& w)
{
    if (w.preset())
        return;
    for (const auto& loop : w.session.noteLoops())
    {
        auto* e = root.add (loopTag);
        e->setAttribute (ids::id, (int) loop.id);
        e->setAttribute (ids::trackId, (int) loop.trackId);
        writeFloat (*e, ids::startBeat, loop.startBeat);
        writeFloat (*e, ids::endBeat, loop.endBeat);
        writeFloat (*e, ids::yTop, loop.yTop);
        writeFloat (*e, ids::yBottom, loop.yBottom);
        e->setAttribute (ids::repetitions, (int) loop.repetitions);
        // The three optional values are written only when positive. The reader takes 0 for a
        // missing one, so 0 survives the round trip, while a negative value would come back as 0.
        if (loop.verticalRepUp > 0)
            e->setAttribute (ids::verticalRepUp, (int) loop.verticalRepUp);
        if (loop.verticalRepDown > 0)
            e->setAttribute (ids::verticalRepDown, (int) loop.verticalRepDown);
        if (loop.crossfadeBeats > 0.0f)
            writeFloat (*e, ids::crossfadeBeats, loop.crossfadeBeats);
        // Ids are joined with single spaces, so 4, 9 and 12 give "4 9 12". The separator depends
        // on the text being empty, which holds only before the first id. A loop without sources
        // still gets the attribute, with empty text.
        juce::String sources;
        for (const auto id : loop.sourceNoteIds)
            sources << (sources.isEmpty() ? "" : " ") << (int) id;
        e->setAttribute (ids::sourceNoteIds, sources);
        StateSerializer::Detail::writeCrossLinks (*e, loop.crossLinks);
    }
}

void readNoteLoopElement (const juce::XmlElement& e, ReadContext& r)
{
    if (r.preset())
        return;
    Sonvale::NoteLoop loop;
    loop.id = readInt (e, ids::id, 0);
    loop.trackId = readInt (e, ids::trackId, 0);
    loop.startBeat = readFloat (e, ids::startBeat, 0.0f);
    loop.endBeat = readFloat (e, ids::endBeat, 0.0f);
    loop.yTop = readFloat (e, ids::yTop, 0.0f);
    loop.yBottom = readFloat (e, ids::yBottom, 0.0f);
    loop.repetitions = readInt (e, ids::repetitions, 0);
    loop.verticalRepUp = readInt (e, ids::verticalRepUp, 0);
    loop.verticalRepDown = readInt (e, ids::verticalRepDown, 0);
    loop.crossfadeBeats = readFloat (e, ids::crossfadeBeats, 0.0f);
    // A missing attribute and an empty one both leave the set of source ids empty.
    const auto sources = e.getStringAttribute (ids::sourceNoteIds);
    if (sources.isNotEmpty())
        for (const auto& piece : splitAtEvery (sources, ' '))
            loop.sourceNoteIds.insert (parseLenientInt (piece.getCharPointer()));
    StateSerializer::Detail::readCrossLinks (e, loop.crossLinks);
    auto& session = r.session;
    // Same rule as for links, with the loop counter. It has to come before the push below, which
    // moves loop away.
    if (! r.duplicate())
        raiseCounterPast (loop.id, session.nextLoopId(), [&session] (std::int32_t v) { session.setNextLoopId (v); });
    session.noteLoops().push_back (std::move (loop));
}
} // namespace zibro::state
