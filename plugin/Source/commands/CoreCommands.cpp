// The commands the server answers itself: ping, and quit_app, which asks the
// running application to quit once the reply is on its way.

#include "commands/CommandFamilies.h"
#include "commands/CommandTable.h"

#include <juce_events/juce_events.h>

namespace zibro::commands
{
void registerCoreCommands (CommandTable& table)
{
    table.add ("ping", [] (CommandContext&, const juce::var&) { return juce::String ("\"pong\""); });
    table.add ("quit_app",
               [] (CommandContext&, const juce::var&)
               {
                   // The plug-in build has no application object: nothing quits.
                   juce::MessageManager::callAsync (
                       []
                       {
                           if (auto* app = juce::JUCEApplicationBase::getInstance())
                               app->systemRequestedQuit();
                       });
                   return juce::String ("\"quitting\"");
               });
}
} // namespace zibro::commands
