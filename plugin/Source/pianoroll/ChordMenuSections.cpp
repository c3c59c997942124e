/*
 * Builds the menu as an ordered list of sections, each holding either chord items or commands.
 * Templates are first grouped by category, then the flags in the facts decide which groups go into
 * which section; the user's chords follow, then commands that depend on the selection and the
 * clicked note. The push order is the display order of the list handed back. Nothing is kept
 * between calls.
 */
#include "pianoroll/ChordMenuSections.h"

namespace pianoroll::chordmenu
{
juce::String categoryDisplayName (const std::string& category)
{
    const auto dot = category.find ('.');
    // "1b. Sub-Intervals" gives "Sub-Intervals", skipping the dot and the character after it. Text
    // with no dot, or ending in its dot as "2." does, comes back whole; "2. " gives an empty name.
    if (dot == std::string::npos || dot + 1 >= category.size())
        return juce::String (category);
    return juce::String (dot + 2 < category.size() ? category.substr (dot + 2) : std::string());
}

std::vector<ChordItem> itemsOfCategory (const std::vector<Sonvale::chords::ChordTemplate>& templates,
                                        const std::string& category)
{
    std::vector<ChordItem> items;
    for (const auto& t : templates)
        if (t.category == category)
            items.push_back ({ categoryDisplayName (category), t, false });
    return items;
}

std::vector<Section> buildSections (const std::vector<Sonvale::chords::ChordTemplate>& templates, const Facts& facts)
{
    // Categories in order of first appearance, each with its templates in table order.
    std::vector<std::pair<std::string, std::vector<size_t>>> categories;
    // A linear search through a vector keeps the order of first appearance, which a map sorted by
    // key would lose. Indexes are stored so that a template is copied only when an item is made.
    for (size_t i = 0; i < templates.size(); ++i)
    {
        auto found = std::find_if (categories.begin(), categories.end(),
                                   [&] (const auto& c) { return c.first == templates[i].category; });
        if (found == categories.end())
            found = categories.insert (categories.end(), { templates[i].category, {} });
        found->second.push_back (i);
    }
    const auto append = [&] (std::vector<ChordItem>& items, const std::string& category, bool stacked) {
        // The match is on the full category text, prefix included. A category with no templates
        // adds nothing, so a section can be listed with no items.
        for (const auto& c : categories)
            if (c.first == category)
                for (auto i : c.second)
                    items.push_back ({ categoryDisplayName (category), templates[i], stacked });
    };
    const auto general = [&] (bool stacked) {
        std::vector<ChordItem> items;
        // Categories starting with 0 or 1 are left out here; those the sections below and above
        // name all start so. "2. Major" is taken and "1b. Sub-Intervals" is not, so a new
        // category's first character decides whether it appears among the general chords.
        for (const auto& c : categories)
            if (c.first.empty() || (c.first[0] != '0' && c.first[0] != '1'))
                append (items, c.first, stacked);
        return items;
    };

    std::vector<Section> sections;
    const auto chordSection = [&] (const char* label, std::vector<ChordItem> items) {
        // The empty third member is the command list; commandSection leaves the chord list empty
        // instead.
        sections.push_back ({ label, std::move (items), {} });
    };
    if (facts.intervals)
    {
        std::vector<ChordItem> items;
        append (items, "1. Intervals", false);
        append (items, "1b. Sub-Intervals", false);
        chordSection ("Intervals", std::move (items));
    }
    if (facts.chordsFromRoot)
        chordSection ("Chords (From Root)", general (false));
    if (facts.chordsStacked)
        chordSection ("Chords (Stacked)", general (true));
    if (facts.harmonicSeries)
    {
        std::vector<ChordItem> items;
        append (items, "0. Harmonic Series", false);
        append (items, "0b. Subharmonic Series", false);
        chordSection ("Harmonic Series", std::move (items));
    }
    if (facts.consecutive)
    {
        std::vector<ChordItem> items;
        append (items, "0d. Consecutive Super", false);
        append (items, "0c. Consecutive Sub", false);
        chordSection ("Consecutive", std::move (items));
    }
    if (! facts.customChords.empty())
    {
        std::vector<ChordItem> items;
        // A user chord is wrapped as a template so that it fits the same item type, and is marked
        // as not stacked.
        for (const auto& custom : facts.customChords)
            items.push_back ({ "My Chords", { custom.name.toStdString(), "My Chords", custom.voices }, false });
        chordSection ("My Chords", std::move (items));
    }

    const auto commandSection = [&] (const char* label, std::vector<CommandItem> items) {
        sections.push_back ({ label, {}, std::move (items) });
    };
    if (facts.selectedNotes >= 2)
        commandSection ("Chord Actions", { { 95001, "Add Chord from Selection...", true } });
    if (facts.selectedNotes > 0)
    {
        std::vector<CommandItem> tracks;
        // The id carries the track index: the third track is 91003. Ids from 92001 on belong to
        // Portamento, which leaves room here for 1000 tracks.
        for (size_t i = 0; i < facts.trackLabels.size(); ++i)
            tracks.push_back ({ 91001 + (int) i, facts.trackLabels[i], true });
        commandSection ("Move to Track", std::move (tracks));
        commandSection ("Portamento", { { 92001, "Snap", true },
                                        { 92002, "Fast", true },
                                        { 92003, "Standard", true },
                                        { 92004, "Slow", true },
                                        { 92005, "Legato", true },
                                        { 92101, "Default (reset)", true } });
    }
    if (facts.note)
    {
        const auto& note = *facts.note;
        // Lyrics are offered for any clicked note, the pitch editor for one on a vocal track or
        // with a sample, and properties on a vocal track only. The Sample section sits inside this
        // branch, so it needs a clicked note as well as a sample.
        std::vector<CommandItem> items { { 94001, "Edit Lyrics", true } };
        if (note.onVocalTrack || note.hasSample)
            items.push_back ({ 94002, "Open Pitch Editor", true });
        if (note.onVocalTrack)
            items.push_back ({ 94003, "Note Properties...", true });
        commandSection ("Note", std::move (items));
        if (note.hasSample)
        {
            std::vector<CommandItem> sample;
            if (note.bounced)
                sample.push_back ({ 93004, "Unbounce", true });
            sample.push_back ({ 93001, "Consolidate Sample (Render Edits)", true });
            sample.push_back ({ 93002, "Remove Sample", true });
            // Only the label changes with the mode; the id is the same for both, so whoever
            // handles it must look at the note's state.
            sample.push_back ({ 93005, note.vocalMode ? "Disable Pitch Editor" : "Enable Pitch Editor", true });
            commandSection ("Sample", std::move (sample));
        }
    }
    return sections;
}
} // namespace pianoroll::chordmenu
