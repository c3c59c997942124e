// Stand-in for the AI, vocal and audio-to-MIDI commands: every name answers that it is not
// available yet, until the family's handlers replace this file.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

namespace zibro::commands
{
namespace
{
// Registers a family of command names whose handlers change nothing and answer through
// notAvailableYet. Most names go to the table as one list, while the four vocal-edit strength
// names get a handler that also carries the note field looked up for that name. The lookup runs at
// registration, so a call needs none.
juce::String setVocalEditStrength (CommandContext&, const juce::var&, const juce::String& name, const juce::String& field)
{
    juce::ignoreUnused (field);
    return notAvailableYet (name);
}
} // namespace

// The match is exact and case-sensitive: set_vpe_pitch_drift gives pitchDriftStrength, and a name
// outside the table gives nullptr. The result points at a string literal, so nobody has to free
// it.
const char* vocalEditFieldOf (const char* method) noexcept
{
    static constexpr const char* pairs[][2] = {
        { "set_vpe_correction_strength", "correctionStrength" },
        { "set_vpe_pitch_center", "pitchCenterStrength" },
        { "set_vpe_pitch_drift", "pitchDriftStrength" },
        { "set_vpe_pitch_modulation", "pitchModulationDepth" },
    };
    for (const auto& pair : pairs)
        if (juce::String (method) == pair[0])
            return pair[1];
    return nullptr;
}

// The lambdas capture juce::String copies, so each handler owns its name and field after the loop
// is over.
void registerAiVocalCommands (CommandTable& table)
{
    table.addNotAvailableYet ({
        "set_note_lyrics", "set_note_sample", "set_note_vocal_resynth", "get_vocal_phrase_debug",
        "clear_note_sample", "consolidate_sample", "bounce_note", "unbounce_note", "transcribe_audio",
        "convert_audio_clip_to_midi", "ai_models", "ai_continue", "ai_infill", "ai_generate_track",
        "ai_harmonize", "ai_finish_song", "ai_style_to_criteria", "ai_rank_chords", "ai_edo_pitch_classes",
        "ai_generate_progress", "ai_generate_cancel", "ai_accept_proposal", "ai_reject_proposal",
        "update_transcription", "vpe_open", "vpe_drag_test", "get_resynth_cache_key", "get_dominant_pitch",
        "set_vpe_formant", "set_vpe_blob_muted", "set_vpe_blob_timescale", "vpe_drag_diamond" });
    // The four vocal-edit strengths share one handler, told the note field it sets.
    for (const char* name : { "set_vpe_correction_strength", "set_vpe_pitch_center", "set_vpe_pitch_drift",
                              "set_vpe_pitch_modulation" })
        table.add (name, [n = juce::String (name), field = juce::String (vocalEditFieldOf (name))] (
                             CommandContext& context, const juce::var& params)
                   { return setVocalEditStrength (context, params, n, field); });
}
} // namespace zibro::commands
