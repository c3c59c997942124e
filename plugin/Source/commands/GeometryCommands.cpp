// The resolved note geometry query: where each timeline note sits and how it
// sounds once the links are solved. It reads a copy of the timeline and the
// shared, immutable geometry snapshot, and changes nothing.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/NoteCommandParts.h"

#include "harmony/ResolvedNoteGeometry.h"
#include "commands/CommandNoteReads.h"
#include "processor/ProcessorFacets.h"

#include <cmath>
#include <set>

namespace zibro::commands
{
namespace
{
juce::String getResolvedNoteGeometry (CommandContext& context, const juce::var& params)
{
    if (context.processor == nullptr)
        return "\"error: no session\"";
    std::set<int> wanted;
    if (hasParam (params, "noteId"))
        wanted.insert (getInt (params, "noteId", -1));
    if (const auto* ids = params.isObject() ? params["noteIds"].getArray() : nullptr)
        for (const auto& id : *ids)
            wanted.insert ((int) id);
    wanted.erase (-1);

    CommandNotes notes (*context.processor);
    const auto timeline = notes.getTimelineNotesShared();
    const auto geometry = notes.getResolvedNoteGeometrySnapshot();

    juce::Array<juce::var> items;
    for (const auto& note : *timeline)
    {
        if (! wanted.empty() && wanted.count (note.id) == 0)
            continue;
        const auto entry = geometry != nullptr ? geometry->find (note.id) : std::nullopt;
        juce::DynamicObject::Ptr item (new juce::DynamicObject());
        item->setProperty ("noteId", note.id);
        item->setProperty ("midiNote", note.midiNote);
        item->setProperty ("trackId", note.trackId);
        item->setProperty ("startBeat", (double) note.startBeat);
        item->setProperty ("lengthBeats", (double) note.lengthBeats);
        item->setProperty ("sourceNoteId", note.sourceNoteId);
        item->setProperty ("fromClipId", note.fromClipId);
        item->setProperty ("fromClipRepeatIndex", note.fromClipRepeatIndex);
        item->setProperty ("storedCentsOffset", (double) note.centsOffset);
        item->setProperty ("resolved", entry.has_value());
        item->setProperty ("actualFrequency", entry ? (double) entry->actualFrequency
                                                    : 440.0 * std::pow (2.0, (note.midiNote - 69) / 12.0));
        item->setProperty ("visualCentsOffset", (double) (entry ? entry->visualCentsOffset : note.centsOffset));
        items.add (juce::var (item.get()));
    }

    juce::DynamicObject::Ptr reply (new juce::DynamicObject());
    reply->setProperty ("ok", true);
    reply->setProperty ("noteCount", items.size());
    reply->setProperty ("notes", items);
    return juce::JSON::toString (juce::var (reply.get()), true);
}
} // namespace

void registerGeometryCommands (CommandTable& table) { table.add ("get_resolved_note_geometry", &getResolvedNoteGeometry); }
} // namespace zibro::commands
