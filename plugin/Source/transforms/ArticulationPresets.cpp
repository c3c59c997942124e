/*
 * Holds the preset table and applies one preset to a list of notes, with a generator seeded on
 * each call so that equal input and seed repeat the result.
 */
#include "transforms/ArticulationPresets.h"

#include "processor/NoteStoreAccess.h"
#include "processor/ProcessorFacets.h"

#include <algorithm>
#include <random>

namespace ArticulationPresets
{
const std::vector<Preset>& all()
{
    static const std::vector<Preset> presets {
        { "Piano", 0.012, 8, 0.97, 1.03 },  { "Strings", 0.02, 6, 1.0, 1.08 }, { "Guitar", 0.015, 10, 0.88, 1.0 },
        { "Drums", 0.008, 15, 1.0, 1.0 },   { "Winds", 0.018, 7, 1.0, 1.06 },
    };
    return presets;
}

const Preset* find (const juce::String& name)
{
    // The pointer returned stays valid, because the table is static and const.
    for (const auto& preset : all())
        if (name.equalsIgnoreCase (preset.name))
            return &preset;
    return nullptr;
}

void apply (ProcessorFacets& processor, const std::vector<int>& noteIds, const Preset& preset, unsigned int seed)
{
    auto& notes = processor.getNoteStoreAccess();
    std::mt19937 engine (seed);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::uniform_int_distribution<int> velocityChange (-preset.velocityJitter, preset.velocityJitter);
    // Held over the whole loop, as the note pointers are edited in place.
    const auto lock = notes.lockNotes();
    for (const int id : noteIds)
    {
        auto* note = notes.findNoteForEdit (id);
        if (note == nullptr)
            continue;
        // Each note found takes its draws in the order timing, velocity, length; changing that
        // order changes the result for a given seed. With Piano, r1 = 0.75 gives 0.024 * 0.75 -
        // 0.012 = 0.006 beats later.
        const double r1 = unit (engine);
        const auto offset = (float) ((2.0 * preset.timingJitter) * r1 - preset.timingJitter);
        note->startBeat = std::max (0.0f, note->startBeat + offset);
        note->velocity = std::clamp (note->velocity + velocityChange (engine), 1, 127);
        const double r2 = unit (engine);
        const auto factor = (float) ((preset.lengthScaleMax - preset.lengthScaleMin) * r2 + preset.lengthScaleMin);
        const float length = factor * note->lengthBeats;
        note->lengthBeats = length > 0.01f ? length : 0.01f;
    }
}
} // namespace ArticulationPresets
