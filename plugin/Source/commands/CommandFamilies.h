#pragma once

// The command families: each fills the command table with its names and
// handlers from its own file. registerAllCommandFamilies calls them all,
// once, when a server is made.

namespace zibro::commands
{
class CommandTable;

void registerAllCommandFamilies (CommandTable& table);

// ping and quit_app (CoreCommands.cpp).
void registerCoreCommands (CommandTable& table);
// Transport, loop-section, preview and voice-inspection commands.
void registerTransportCommands (CommandTable& table);
// Tempo-map, time-signature and metronome commands.
void registerTempoCommands (CommandTable& table);
// Session state, project file, undo and audio export commands.
void registerSessionCommands (CommandTable& table);
// Format round-trip self-test commands.
void registerParityCheckCommands (CommandTable& table);
// View, theme, skin and screenshot commands.
void registerViewCommands (CommandTable& table);
// Debug-log and project-library diagnostics commands.
void registerDiagnosticsCommands (CommandTable& table);
// Note editing and note query commands.
void registerNoteCommands (CommandTable& table);
// Harmonic link and harmonic-note commands.
void registerLinkCommands (CommandTable& table);
// Tuning-state, EDO, MTS-ESP and legacy-tuning commands.
void registerTuningCommands (CommandTable& table);
// Root-path tuning analysis commands.
void registerRootPathTuneCommands (CommandTable& table);
// Resolved note geometry commands.
void registerGeometryCommands (CommandTable& table);
// Clip and clip-loop commands.
void registerClipCommands (CommandTable& table);
// MIDI clip integrity report commands.
void registerClipIntegrityCommands (CommandTable& table);
// Pitch-bend, vibrato and CC automation commands.
void registerBendAndAutomationCommands (CommandTable& table);
// Chord template and chord suggestion commands.
void registerChordCommands (CommandTable& table);
// Batch transform commands.
void registerBatchTransformCommands (CommandTable& table);
// Per-chord transform session commands.
void registerPerChordCommands (CommandTable& table);
// Track listing and track setting commands.
void registerTrackCommands (CommandTable& table);
// Instrument assignment and instrument catalogue commands.
void registerInstrumentCommands (CommandTable& table);
// Effect chain commands.
void registerEffectCommands (CommandTable& table);
// Metering, spectrum, loudness and reference-audio commands.
void registerMeteringCommands (CommandTable& table);
// Graph query and structure editing commands.
void registerGraphCommands (CommandTable& table);
// Graph parameter sink, routing and modulation commands.
void registerGraphModulationCommands (CommandTable& table);
// Hosted plug-in node commands.
void registerHostedNodeCommands (CommandTable& table);
// Embedded plug-in editor commands.
void registerEmbeddedEditorCommands (CommandTable& table);
// Lua script commands.
void registerScriptCommands (CommandTable& table);
// AI, vocal and audio-to-MIDI commands.
void registerAiVocalCommands (CommandTable& table);
// Video and media-clip commands.
void registerVideoCommands (CommandTable& table);

// The note field a vocal-edit strength command sets ("correctionStrength",
// "pitchCenterStrength", "pitchDriftStrength", "pitchModulationDepth"), or
// null for any other name.
const char* vocalEditFieldOf (const char* method) noexcept;
} // namespace zibro::commands
