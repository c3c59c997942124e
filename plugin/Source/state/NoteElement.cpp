// "Note": one per free note, in model order, direct children of the root.

#include "state/DocumentElements.h"
#include "state/NoteCodec.h"

#include <limits>

namespace zibro::state
{
namespace
{
const juce::Identifier noteTag ("Note");
}

// Keeps the next free id above each id handed in: with the counter at 5, id 7 sets it to 8 and id
// 4 leaves it alone. The largest 32-bit id is passed on unchanged, because adding one would
// overflow.
void raiseCounterPast (std::int32_t id, std::int32_t current, const std::function<void (std::int32_t)>& set)
{
    if (id >= current)
        set (id == std::numeric_limits<std::int32_t>::max() ? id : id + 1);
}

void writeNoteElements (ChildSink& root, WriteContext& w)
{
    if (w.preset())
        return;
    for (const auto& note : w.session.notesToSave())
        StateSerializer::Detail::writeNoteXml (*root.add (noteTag), note);
}

void readNoteElement (const juce::XmlElement& e, ReadContext& r)
{
    if (r.preset())
        return;
    Sonvale::Note note;
    StateSerializer::Detail::readNoteXml (e, note);
    auto& session = r.session;
    // Reads note.id before the note is moved away below. A duplicate session's counter is left as
    // it is.
    if (! r.duplicate())
        raiseCounterPast (note.id, session.nextNoteId(), [&session] (std::int32_t v) { session.setNextNoteId (v); });
    session.notes().push_back (std::move (note));
}
} // namespace zibro::state
