// The services the processor wires up for its neighbours: translations, the
// command server and freeze watchdog, the DAW bridge, the preset manager and
// the instance registry entry.

#include "processor/ProgramServices.h"
#include "processor/CommandServerMaker.h"
#include "processor/ProcessorFacets.h"
#include "processor/DirtyMarks.h"
#include "processor/ProcessorPresetSession.h"
#include "processor/UserSettings.h"

#include "bridge/SharedDawBridge.h"
#include "log/DebugLog.h"
#include "preferences/FreezeWatchdog.h"
#include "presets/PresetManager.h"
#include "settings/ShortcutManager.h"
#include "instances/GlobalInstanceRegistry.h"
#include "translations/Translations.h"

#include <cstdlib>

// The key table exists before any state is restored or window built.
ProgramServices::ProgramServices (ProcessorFacets& processor)
    : owner (processor), shortcutManager (std::make_unique<ShortcutManager>())
{
    shortcutManager->initDefaults();
}

ProgramServices::~ProgramServices() = default;

// Message thread, during construction. The preference keeps "auto"; only the
// loaded language is resolved.
void ProgramServices::loadTranslations()
{
    Translations::ensureTranslationsDirectory();
    auto code = owner.getUserSettings().getUserPreferences().getLanguageCode();
    if (code == "auto")
        code = Translations::detectSystemLanguage();
    Translations::loadLanguage (code);
    appendStartupLog ("theme and translations ready");
}

// Message thread, during construction: the standalone program's bridge, and
// the command server and watchdog where the flavour runs them.
void ProgramServices::startServices()
{
    if (owner.isStandalone())
        connectBitwigBridge (8000, 8001);

    if (owner.runsCommandServer())
    {
        juce::String portError;
        commandPort = parseCommandPort (std::getenv ("ZIBRO_COMMAND_PORT"), defaultCommandPort, &portError);
        if (portError.isNotEmpty())
            appendDebugLog (portError);
        if (auto maker = getCommandServerMaker())
        {
            commandServer = maker (owner);
            commandServer->setPort (commandPort);
        }

        freezeWatchdog = std::make_unique<FreezeWatchdog>();
    }
}

LuaScriptEngine* ProgramServices::getScriptEngine() noexcept
{
    return commandServer != nullptr ? commandServer->getScriptEngine() : nullptr;
}

// Message or export thread, from prepareToPlay: the first call only.
void ProgramServices::startCommandServerOnce()
{
    if (commandServer == nullptr || commandServerStarted.exchange (true))
        return;
    // The server's start writes the example scripts before it listens.
    if (commandServer->start (commandPort))
        appendDebugLog ("[MCP] Command server started on port " + juce::String (commandServer->getPort()));
    else
        appendDebugLog ("[MCP] Failed to start command server");
}

// Message thread, during teardown.
void ProgramServices::stopCommandServer()
{
    commandServer.reset();
    freezeWatchdog.reset();
}

// Message thread, during teardown, once the background threads are joined.
void ProgramServices::releaseServices()
{
    if (bridgeHeld)
    {
        bridge::release (&owner);
        bridgeHeld = false;
    }
}

bool ProgramServices::connectBitwigBridge (int portA, int portB)
{
    bridgePortA = portA;
    bridgePortB = portB;
    if (bridgeHeld)
    {
        bridge::release (&owner);
        bridgeHeld = false;
    }
    bridgeHeld = bridge::acquire (&owner, { portA, portB });
    return bridgeHeld;
}

void ProgramServices::disconnectBitwigBridge()
{
    if (bridgeHeld)
        bridge::release (&owner);
    bridgeHeld = false;
}

void ProgramServices::setBitwigSyncMode (bool enabled)
{
    bridgeSyncEnabled = enabled;
    owner.getDirtyMarks().restartStateTimer();
}

void ProgramServices::syncBridgeAfterEdit()
{
    const bool suppressed = bridgeEchoSuppressed.exchange (false);
    if (bridgeSyncEnabled && ! bridgeImportInProgress && ! suppressed)
        sendNotesToBitwig();
}

PresetManager& ProgramServices::getPresetManager()
{
    if (presetManager == nullptr)
    {
        presetSession = std::make_unique<ProcessorPresetSession> (owner);
        presetManager = std::make_unique<PresetManager> (*presetSession);
    }
    return *presetManager;
}

ShortcutManager& ProgramServices::getShortcutManager() { return *shortcutManager; }

void ProgramServices::setHostTrackProperties (const juce::String& name, juce::Colour colour)
{
    if (name.isNotEmpty())
        instanceLabel = name;
    // JUCE 7 carries no "colour set" flag: transparent black means the host sent none.
    if (colour != juce::Colour())
        instanceColour = colour;
    hostTrackInfoSet = true;
    GlobalInstanceRegistry::updateInstanceInfo (&owner, instanceLabel, instanceColour, owner.isZodaInstance());
}

bool ProgramServices::queryTrackInfo()
{
    if (hostTrackInfoSet)
        return false;
    const int number = GlobalInstanceRegistry::findInstance (&owner);
    instanceLabel = "Zibro " + juce::String (number >= 0 ? number + 1 : 1);
    // The look and feel's volume-knob colour for a ZODA instance once the palette exists.
    instanceColour = juce::Colours::grey;
    return GlobalInstanceRegistry::updateInstanceInfo (&owner, instanceLabel, instanceColour, owner.isZodaInstance());
}

namespace
{
std::atomic<CommandServerMaker> commandServerMaker { nullptr };
} // namespace

void setCommandServerMaker (CommandServerMaker maker) noexcept { commandServerMaker.store (maker); }
CommandServerMaker getCommandServerMaker() noexcept { return commandServerMaker.load(); }

int parseCommandPort (const char* environmentValue, int fallback, juce::String* error)
{
    if (environmentValue == nullptr || *environmentValue == 0)
        return fallback;

    const auto text = juce::String (environmentValue).trim();
    const bool allDigits = text.isNotEmpty() && text.length() <= 5 && text.containsOnly ("0123456789");
    const int value = allDigits ? text.getIntValue() : 0;
    if (allDigits && value >= 1 && value <= 65535)
        return value;

    if (error != nullptr)
        *error = "[CommandServer] ignoring ZIBRO_COMMAND_PORT=\"" + juce::String (environmentValue)
                 + "\" (not a port 1..65535), using " + juce::String (fallback);
    return fallback;
}

AreaPtr<ProgramServices> ProcessorFacets::makeProgramServices (ProcessorFacets& facets)
{
    return AreaPtr<ProgramServices> (new ProgramServices (facets));
}

void dropArea (ProgramServices* area) noexcept { delete area; }
