#pragma once

// The services the processor runs for its neighbours: the command server and
// the freeze watchdog of the standalone program, the DAW bridge and its sync
// mode, the preset manager, the translations and this instance's entry in the
// instance registry (the host's track name and colour). Message thread unless
// said.

#include "processor/EditorLink.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>

class ProcessorFacets;
class PresetManager;
class ProcessorPresetSession;
class CommandService;
class LuaScriptEngine;
class FreezeWatchdog;
class ShortcutManager;

class ProgramServices
{
    ProcessorFacets& owner;

public:
    static constexpr int defaultCommandPort = 9900;
    static constexpr int dirtyIntervalMs = 2000;
    static constexpr int bridgeSyncIntervalMs = 500;

    explicit ProgramServices (ProcessorFacets& processor);
    ~ProgramServices();
    ProgramServices (const ProgramServices&) = delete;
    ProgramServices& operator= (const ProgramServices&) = delete;

    // --- command server and freeze watchdog (ProcessorServices.cpp) ---
    // A server is made only when the flavour runs one and its maker is installed.
    bool hasCommandServer() const noexcept { return commandServer != nullptr; }
    bool hasFreezeWatchdog() const noexcept { return freezeWatchdog != nullptr; }
    int getCommandPort() const noexcept { return commandPort; }
    // The command server's script engine; null without a server.
    LuaScriptEngine* getScriptEngine() noexcept;

    // --- DAW bridge ---
    // A bridge held before is let go first so that the new ports apply.
    bool connectBitwigBridge (int portA, int portB);
    void disconnectBitwigBridge();
    bool holdsDawBridge() const noexcept { return bridgeHeld; }
    int getBridgePortA() const noexcept { return bridgePortA; }
    int getBridgePortB() const noexcept { return bridgePortB; }
    // Ports for the next connection (a restored session's); nothing reconnects.
    void keepBridgePorts (int portA, int portB) noexcept
    {
        bridgePortA = portA;
        bridgePortB = portB;
    }
    // Sync mode ticks the state timer at the bridge's pace.
    void setBitwigSyncMode (bool enabled);
    bool isBridgeSyncOn() const noexcept { return bridgeSyncEnabled; }
    int getStateTimerIntervalMs() const noexcept { return bridgeSyncEnabled ? bridgeSyncIntervalMs : dirtyIntervalMs; }
    // A file import that sends its own notes keeps the next sync from echoing them back.
    void setBridgeEchoSuppressed (bool suppressed) noexcept { bridgeEchoSuppressed.store (suppressed); }

    // Created on the first call; later calls return the same object.
    PresetManager& getPresetManager();

    // --- instance registry entry ---
    juce::String getInstanceLabel() const { return instanceLabel; }
    juce::Colour getInstanceColour() const { return instanceColour; }
    // Names the instance after its registry number until the host sends a
    // track name; false when the host already did or nothing changed.
    bool queryTrackInfo();

    // --- the main editor's hookup and the keyboard shortcuts it shows ---
    EditorLink& getEditorLink() noexcept { return editorLink; }
    const EditorLink& getEditorLink() const noexcept { return editorLink; }
    // Holds the default key table from the processor's construction on.
    ShortcutManager& getShortcutManager();

private:
    friend class SonvaleProcessor;
    // During construction and teardown, in the processor's order.
    void loadTranslations();
    void startServices();
    void stopCommandServer();
    void releaseServices();
    // The first prepareToPlay only.
    void startCommandServerOnce();
    // The state timer's dirty tick: the notes go to the bridge unless the edit came from it.
    void syncBridgeAfterEdit();
    void sendNotesToBitwig() {}
    void setHostTrackProperties (const juce::String& name, juce::Colour colour);

    // The manager works on the session, which goes after it.
    std::unique_ptr<ProcessorPresetSession> presetSession;
    std::unique_ptr<PresetManager> presetManager;
    EditorLink editorLink;
    std::unique_ptr<ShortcutManager> shortcutManager;
    std::unique_ptr<CommandService> commandServer;
    int commandPort = defaultCommandPort;
    std::atomic<bool> commandServerStarted { false };
    std::unique_ptr<FreezeWatchdog> freezeWatchdog;
    int bridgePortA = 8000, bridgePortB = 8001;
    bool bridgeHeld = false;
    bool bridgeSyncEnabled = false;
    bool bridgeImportInProgress = false;
    std::atomic<bool> bridgeEchoSuppressed { false };
    juce::String instanceLabel { "Zibro" };
    juce::Colour instanceColour { juce::Colours::grey };
    bool hostTrackInfoSet = false;
};
