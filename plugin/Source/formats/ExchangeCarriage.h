/*
 * Holds two constant tables, for DAWproject and for MIDI, that state for each kind of project
 * content whether it survives an exchange, and a lookup that finds a row by its text. The row's
 * text is the key: callers pass the same wording to findCarriage and read the carriage and the
 * explanation from the row they get back. Everything is constexpr, so the tables hold no changing
 * state and can be searched at compile time.
 */
#pragma once

// What each exchange format carries of a project, one row per kind of
// content. The DAWproject import names its dropped content by these rows, and
// the round-trip tests check every row that says the content travels.

#include <array>
#include <string_view>

namespace Sonvale::formats
{
// The value sums up a row for the whole trip. The details of a loss or a change of shape stand in
// the row's text, and even a kept row can state a limit there.
enum class Carriage
{
    kept,         // written and read back unchanged
    approximated, // travels, but in another shape (the row says how)
    dropped       // not written; an import names it in its report
};

// Both texts are views that own nothing. The tables fill them from string literals, which live as
// long as the program; a row built from a temporary string would be left pointing at freed memory.
struct CarriageRow
{
    // The lookup key, compared character by character. Rewording it makes a lookup by the old text
    // return null.
    std::string_view what;
    Carriage carriage;
    // May be empty when there is nothing to add, so code that prints it has to allow for that.
    std::string_view how;
};

// The array's size is deduced from the rows, so a row can be added without changing a count. Each
// entry names its type because the deduction needs it.
inline constexpr std::array dawProjectCarriage {
    CarriageRow { "tempo map", Carriage::kept, "tempo automation with linear ramps in beats" },
    CarriageRow { "time in seconds", Carriage::kept, "read through the document's tempo, ramps included" },
    CarriageRow { "time-signature changes", Carriage::approximated, "the first signature only" },
    CarriageRow { "tracks", Carriage::kept, "nested folder tracks become rows of one flat list" },
    CarriageRow { "track names", Carriage::kept, "" },
    CarriageRow { "track colours", Carriage::approximated, "opaque: the alpha does not travel" },
    CarriageRow { "mute, solo, volume, pan", Carriage::kept, "linear volume up to 1, pan -1..1" },
    CarriageRow { "hosted plug-ins and their states", Carriage::kept, "matched again by name on import" },
    CarriageRow { "built-in effects", Carriage::approximated, "by name, without parameters" },
    CarriageRow { "MIDI clips", Carriage::kept, "name, start, length and notes" },
    CarriageRow { "clip loops", Carriage::kept, "loop window; the pass count follows from the length" },
    CarriageRow { "free notes", Carriage::approximated, "as notes of one clip from beat 0" },
    CarriageRow { "notes", Carriage::kept, "start and length to 1e-6 beat, key" },
    CarriageRow { "velocities", Carriage::kept, "" },
    CarriageRow { "per-note tuning", Carriage::kept, "cents and the sounding frequency as a pitch-bend expression" },
    CarriageRow { "pitch bends", Carriage::kept, "points as a pitch-bend expression, without curve shapes" },
    CarriageRow { "harmonic links", Carriage::approximated, "only as the pitches they give" },
    CarriageRow { "note expressions other than pitch", Carriage::dropped, "gain, pan, timbre and pressure curves" },
    CarriageRow { "note loops", Carriage::dropped, "" },
    CarriageRow { "muted notes", Carriage::dropped, "" },
    CarriageRow { "audio clips", Carriage::approximated, "read from archives; not written" },
    CarriageRow { "automation", Carriage::dropped, "" },
    CarriageRow { "instrument settings", Carriage::dropped, "" },
    CarriageRow { "group routing", Carriage::dropped, "group gain and mute are baked into the children" },
    CarriageRow { "clip launcher scenes", Carriage::dropped, "" },
    CarriageRow { "markers", Carriage::dropped, "" },
    CarriageRow { "project metadata", Carriage::dropped, "the project has no title, artist or comment" },
};

// Keys are separate for each table, and the same key can have another answer here: "pitch bends"
// is kept in DAWproject and dropped in MIDI. Wording can differ too: the other table has
// "time-signature changes" where this one has "time signatures".
inline constexpr std::array midiCarriage {
    CarriageRow { "tempo map", Carriage::kept, "one tempo event per step" },
    CarriageRow { "time signatures", Carriage::kept, "" },
    CarriageRow { "tracks", Carriage::approximated, "one per channel that plays on import; one track on export" },
    CarriageRow { "notes", Carriage::approximated, "start and length on a 480-tick grid, key" },
    CarriageRow { "velocities", Carriage::kept, "" },
    CarriageRow { "per-note tuning", Carriage::approximated, "MPE pitch wheel with a 2-semitone range" },
    CarriageRow { "programs and banks", Carriage::kept, "" },
    CarriageRow { "clips", Carriage::approximated, "unfolded into notes" },
    CarriageRow { "pitch bends", Carriage::dropped, "" },
    CarriageRow { "mute, solo, volume, pan", Carriage::dropped, "" },
    CarriageRow { "harmonic links", Carriage::approximated, "only as the pitches they give" },
    CarriageRow { "automation", Carriage::dropped, "" },
};

// The row of `what`, or null.
template <std::size_t N>
constexpr const CarriageRow* findCarriage (const std::array<CarriageRow, N>& table, std::string_view what) noexcept
{
    // The first match wins, so a second row with the same text would never be found. The result
    // points into the table passed in and is valid only as long as that table.
    for (const auto& row : table)
        if (row.what == what)
            return &row;
    return nullptr;
}
} // namespace Sonvale::formats
