// The chord panel's suggestions and the JI chord panel's selected tones,
// following the roll's selection on every refresh tick. Each half remembers
// the selection it last saw and does nothing while it is unchanged; a change
// reads the sounding frequencies from one solved-geometry snapshot.

#include "editor/PluginEditor.h"
#include "editor/EditorNoteReads.h"

#include "chordpanel/ChordPanelComponent.h"
#include "chords/SelectionSuggestions.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "jichordpanel/JIChordPanelComponent.h"
#include "log/DebugLog.h"
#include "model/Note.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace selection = Sonvale::chords::SelectionSuggestions;

// A solved frequency that is not a positive finite number is the note's tempered pitch.
float soundingFrequency (float solved, int midiNote)
{
    return solved > 0.0f && std::isfinite (solved) ? solved : selection::equalTemperedFrequency (midiNote);
}

// Tones under a cent apart are one tone; a root among them marks it.
std::vector<JIChord::SelectedTone> jiTonesOf (const std::vector<std::pair<const Sonvale::Note*, float>>& notes)
{
    std::vector<JIChord::SelectedTone> tones;
    for (const auto& [note, f] : notes)
    {
        const auto same = std::find_if (tones.begin(), tones.end(), [f = f] (const JIChord::SelectedTone& t) {
            return t.frequency > 0.0 && std::abs (1200.0 * std::log2 ((double) f / t.frequency)) < 1.0;
        });
        if (same != tones.end())
            same->isRoot = same->isRoot || note->isRoot;
        else
            tones.push_back ({ note->id, note->midiNote, (double) f, note->isRoot });
    }
    return tones;
}
} // namespace

void SonvaleEditor::updateChordSuggestions()
{
    const std::set<int> selected = pianoRoll.selectedNoteIds;
    const EditorNotes notes (processor);
    // Solved once per refresh that needs it: the same values a solve per note gives.
    std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> geometry;
    const auto frequencyOf = [&] (const Sonvale::Note& note) {
        if (geometry == nullptr)
            geometry = notes.getResolvedNoteGeometrySnapshot();
        const float solved = geometry != nullptr ? EditorNotes::frequencyIn (*geometry, note.id) : 0.0f;
        return soundingFrequency (solved, note.midiNote);
    };

    if (jiChordPanelVisible)
    {
        if (selected != lastJIChordSelection)
        {
            lastJIChordSelection = selected;
            std::vector<std::pair<const Sonvale::Note*, float>> found;
            for (const int id : selected)
                if (const auto* note = notes.findNoteById (id))
                    found.emplace_back (note, frequencyOf (*note));
            jiChordPanel.selectedTones = jiTonesOf (found);
            const bool bar = ! jiChordPanel.selectedTones.empty();
            if (jiChordPanel.referenceBar.isVisible() != bar)
            {
                jiChordPanel.referenceBar.setVisible (bar);
                jiChordPanel.resized();
            }
            jiChordPanel.rebuildSolutions();
        }
        if (const auto revision = notes.getNoteLinkGeneration(); revision != lastProjectRatioRevision)
        {
            lastProjectRatioRevision = revision;
            jiChordPanel.projectNoteRatios = processor.getHarmonyTools().getProjectNoteRatios();
            if (jiChordPanel.songViewMode != 0)
            {
                jiChordPanel.buildSongItems();
                jiChordPanel.layoutContent();
                jiChordPanel.content.repaint();
            }
        }
    }

    if (! chordPanelVisible || selected == lastChordSuggestionSelection)
        return;
    lastChordSuggestionSelection = selected;
    if (selected.empty())
    {
        if (chordPanel.showingSuggestions)
            chordPanel.clearSuggestions();
        return;
    }

    std::vector<selection::SelectedNote> found;
    for (const int id : selected)
        if (const auto* note = notes.findNoteById (id))
            found.push_back ({ id, note->midiNote, frequencyOf (*note) });
    const auto groups = selection::groupTones (found);
    if (groups.empty())
        return; // every id gone: the panel keeps what it shows
    if (groups.size() > 16)
    {
        // The near-match search doubles with every tone.
        if (chordPanel.showingSuggestions)
            chordPanel.clearSuggestions();
        return;
    }

    auto suggestions = selection::suggestForGroups (groups, 50.0f);
    const auto& list = suggestions.list;
    juce::String line ("[CHORD SUGGEST] ");
    line << (int) selected.size() << " notes selected, " << (int) groups.size() << " tones (";
    for (std::size_t i = 0; i < groups.size(); ++i)
        line << (i > 0 ? "," : "") << groups[i].lowestMidi;
    line << "), " << (int) suggestions.exactCount << " suggestions";
    if (list.size() > suggestions.exactCount)
        line << ", " << (int) (list.size() - suggestions.exactCount) << " near matches";
    if (! list.empty())
    {
        line << ": ";
        for (std::size_t i = 0; i < std::min<std::size_t> (5, list.size()); ++i)
            line << juce::String (list[i].chordTemplate.name) << "(root=" << list[i].rootMidi << ",+"
                 << list[i].missingNotes << ") ";
    }
    appendDebugLog (line);

    chordPanel.suggestions = std::move (suggestions.list);
    chordPanel.showingSuggestions = ! chordPanel.suggestions.empty();
    if (chordPanel.referenceBar.isVisible() != chordPanel.showingSuggestions)
    {
        chordPanel.referenceBar.setVisible (chordPanel.showingSuggestions);
        chordPanel.resized();
    }
    chordPanel.buildItems();
    chordPanel.viewport.setViewPosition (0, 0);
    chordPanel.content.repaint();
}
