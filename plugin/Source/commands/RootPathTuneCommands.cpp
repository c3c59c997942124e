// "analyze_root_path_tune": runs the root-path tuner on named notes (or the
// empty selection) and answers its result. By default it only analyses; with
// "apply" the tuner itself takes the undo snapshot before it changes
// anything, so the command takes none.

#include "commands/CommandFamilies.h"
#include "commands/CommandParams.h"
#include "commands/CommandTable.h"
#include "commands/BatchTransformParts.h"
#include "commands/TuningOptimiserJson.h"

#include "processor/HarmonyTools.h"
#include "commands/CommandNoteReads.h"
#include "processor/ProcessorFacets.h"

#include <set>

namespace zibro::commands
{
namespace
{
juce::String analyzeRootPathTune (ProcessorFacets& processor, const juce::var& params)
{
    std::set<int> noteIds;
    const auto* list = params.isObject() ? params["noteIds"].getArray() : nullptr;
    if (list != nullptr)
    {
        const auto reads = CommandNotes (processor).read();
        for (const auto& element : *list)
            if (const int id = idOfElement (element); reads.find (id) != nullptr)
                noteIds.insert (id);
        if (noteIds.empty())
            return "\"error: no notes found\"";
    }
    const auto options = getRootPathTuneOptions (params, false, true);
    const auto reply = withMessageThread (
        [&]
        {
            const auto result = runGuardedPass<RootPathTuneResult> (
                "[ROOT PATH]", [&] { return processor.getHarmonyTools().optimizeRootPathTune (noteIds, options); });
            return juce::JSON::toString (rootPathTuneResultToJson (result), true);
        });
    return reply.value_or ("\"error: could not lock message thread\"");
}
} // namespace

void registerRootPathTuneCommands (CommandTable& table)
{
    table.add ("analyze_root_path_tune",
               [] (CommandContext& context, const juce::var& params) -> juce::String
               {
                   if (context.processor == nullptr)
                       return "\"error: no session\"";
                   return analyzeRootPathTune (*context.processor, params);
               });
}
} // namespace zibro::commands
