#include "commands/CommandFamilies.h"

namespace zibro::commands
{
void registerAllCommandFamilies (CommandTable& table)
{
    registerCoreCommands (table);
    registerTransportCommands (table);
    registerTempoCommands (table);
    registerSessionCommands (table);
    registerParityCheckCommands (table);
    registerViewCommands (table);
    registerDiagnosticsCommands (table);
    registerNoteCommands (table);
    registerLinkCommands (table);
    registerTuningCommands (table);
    registerRootPathTuneCommands (table);
    registerGeometryCommands (table);
    registerClipCommands (table);
    registerClipIntegrityCommands (table);
    registerBendAndAutomationCommands (table);
    registerChordCommands (table);
    registerBatchTransformCommands (table);
    registerPerChordCommands (table);
    registerTrackCommands (table);
    registerInstrumentCommands (table);
    registerEffectCommands (table);
    registerMeteringCommands (table);
    registerGraphCommands (table);
    registerGraphModulationCommands (table);
    registerHostedNodeCommands (table);
    registerEmbeddedEditorCommands (table);
    registerScriptCommands (table);
    registerAiVocalCommands (table);
    registerVideoCommands (table);
}
} // namespace zibro::commands
