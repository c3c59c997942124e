// The chord panel rebuilds its rows whenever the selection's suggestions
// change, and the circle repaints on every hover and playhead step, both on
// the message thread. Targets: buildItems of 2,000 suggestions (exact ones
// and near matches dropping one to three notes) under 5 ms; one paint of the
// circle with a 16-chord progression, in each layout, under 2 ms.

#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"

#include <benchmark/benchmark.h>

namespace
{
// The views need a message manager; it lives until the process ends.
void juceRuntime()
{
    juce::MessageManager::getInstance();
}

std::vector<ChordPanelComponent::Suggestion> manySuggestions (int count)
{
    const auto templates = Sonvale::chords::getChordTemplates();
    std::vector<ChordPanelComponent::Suggestion> out;
    for (int i = 0; i < count; ++i)
    {
        ChordPanelComponent::Suggestion s;
        s.chordTemplate = templates[(size_t) (30 + i % 100)];
        s.rootMidi = 48 + i % 24;
        s.missingNotes = i % 3;
        for (int d = 0; d < i % 4; ++d)
        {
            s.droppedNoteIds.push_back (d);
            s.droppedMidiNotes.push_back (60 + d);
        }
        out.push_back (std::move (s));
    }
    return out;
}

void BM_BuildItemsOf2000Suggestions (benchmark::State& state)
{
    juceRuntime();
    ChordPanelComponent panel;
    panel.setSize (300, 600);
    panel.suggestions = manySuggestions (2000);
    panel.showingSuggestions = true;
    for (auto _ : state)
    {
        panel.buildItems();
        benchmark::DoNotOptimize (panel.items.data());
    }
}
BENCHMARK (BM_BuildItemsOf2000Suggestions)->Unit (benchmark::kMillisecond);

void BM_CirclePaintWith16Chords (benchmark::State& state)
{
    juceRuntime();
    CircleOfFifthsComponent circle;
    circle.setSize (340, 340);
    circle.layoutMode = (int) state.range (0);
    for (int k = 0; k < 16; ++k)
    {
        Sonvale::chords::CircleChordEntry e;
        e.fifths = (k * 5) % 12;
        e.isMinor = k % 3 == 1;
        e.quality = e.isMinor ? "min" : (k % 5 == 4 ? "dim" : "maj7");
        e.position = e.isMinor ? (e.fifths + 9) % 12 : e.fifths;
        e.startBeat = (float) k;
        e.endBeat = (float) k + 1.0f;
        circle.progression.push_back (e);
    }
    circle.playheadBeat = 7.5f;
    circle.infoTitle = "G Major";
    circle.infoDetail = "1 fifth up";
    circle.infoExtra = "392.00 Hz";
    juce::Image image (juce::Image::ARGB, 340, 340, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        circle.paint (g);
    }
}
BENCHMARK (BM_CirclePaintWith16Chords)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
