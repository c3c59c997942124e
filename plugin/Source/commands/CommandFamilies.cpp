/*
 * Fills the command table by calling the families one after another. Families that edit notes go
 * through a wrapper that compares the table's names before and after, and attaches one shared
 * refusal to the newly added editing commands. The refusal looks at the processor when it is
 * asked, so opening or closing a dialog needs no change to the table.
 */
#include "commands/CommandFamilies.h"

#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "processor/EditorLink.h"
#include "processor/NotesAndLinks.h"
#include "processor/PerChordSession.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"

namespace zibro::commands
{
namespace
{
// The note editing commands of a family: its reading ones ("get_…") and the
// selection still answer while a transform dialog or the per-chord transform
// is open (the per-chord commands themselves are no family of these).
void registerNoteEditing (CommandTable& table, void (*family) (CommandTable&))
{
    // Must be taken before the family runs: the difference from the later names is what tells this
    // family's commands from earlier ones.
    const auto before = table.getNames();
    family (table);
    static const CommandTable::Refusal refusal = [] (CommandContext& context) -> juce::String {
        // An empty string means no refusal, so without a processor the command's own handler gets
        // to answer.
        if (context.processor == nullptr)
            return {};
        if (const auto session = context.processor->getNotesAndLinks().getPerChordSession();
            session != nullptr && session->isActive())
            return videoErrorJson ("the per-chord transform is open: apply or cancel it first");
        const auto& open = context.processor->getProgramServices().getEditorLink().openTransformDialog;
        if (open.isEmpty())
            return {};
        return videoErrorJson ("the " + open.quoted() + " transform dialog is open: apply or cancel it first");
    };
    // A newly added "get_notes" would stay open and a new "add_note" would be refused. A name
    // already in the table is left as it was.
    for (const auto& name : table.getNames())
        if (! before.contains (name) && ! name.startsWith ("get_") && name != "select_notes")
            table.refuseWhen (name, refusal);
}
} // namespace

void registerAllCommandFamilies (CommandTable& table)
{
    registerCoreCommands (table);
    registerTransportCommands (table);
    registerTempoCommands (table);
    registerSessionCommands (table);
    registerParityCheckCommands (table);
    registerViewCommands (table);
    registerDiagnosticsCommands (table);
    // A transform dialog's next preview would wipe their edits.
    registerNoteEditing (table, registerNoteCommands);
    registerNoteEditing (table, registerLinkCommands);
    registerTuningCommands (table);
    registerRootPathTuneCommands (table);
    registerGeometryCommands (table);
    registerNoteEditing (table, registerClipCommands);
    registerClipIntegrityCommands (table);
    registerNoteEditing (table, registerBendAndAutomationCommands);
    registerChordCommands (table);
    registerNoteEditing (table, registerBatchTransformCommands);
    // Registered without the refusal, which would block these commands just while their own
    // session is active.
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
