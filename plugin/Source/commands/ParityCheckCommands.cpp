// The format round-trip self-test command. It runs on the connection's
// thread (the server never queues it); the test's paths that read and
// replace the live project hop onto the message thread through the server's
// gate, so they never meet an edit made there.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"
#include "commands/CrossFormatParityTest.h"
#include "commands/MessageThreadCall.h"

#include <juce_events/juce_events.h>

namespace zibro::commands
{
namespace
{
CrossFormatParityTest::Hop hopThrough (std::shared_ptr<MessageThreadGate> gate)
{
    if (gate == nullptr)
        gate = std::make_shared<MessageThreadGate>();
    return [gate] (const std::function<void()>& work)
    {
        // Without a message manager there is no message thread to meet.
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        {
            work();
            return true;
        }
        const auto outcome = callOnMessageThread (gate,
                                                  [&work]
                                                  {
                                                      work();
                                                      return juce::String();
                                                  });
        return outcome.status == MessageThreadCallOutcome::Status::ran;
    };
}
} // namespace

void registerParityCheckCommands (CommandTable& table)
{
    table.add ("cross_format_parity_check",
               [] (CommandContext& context, const juce::var&)
               {
                   if (context.processor == nullptr)
                       return juce::String ("\"error: no session\"");
                   const auto report = CrossFormatParityTest::runSmokeTest (*context.processor,
                                                                            hopThrough (context.messageThreadGate));
                   // Quotes and line feeds escaped, nothing else.
                   return "\"" + report.replace ("\n", "\\n").replace ("\"", "\\\"") + "\"";
               });
}
} // namespace zibro::commands
