#include "StandaloneFilterApp.h"

#include "commands/CommandServer.h"
#include "editor/PluginEditor.h"

// The program's window opens the main editor (the standalone library alone,
// as its tests use it, opens the generic one).
static const bool mainEditorInstalled = (SonvaleEditor::installAsMainEditor(), true);
static const bool commandServerInstalled = (CommandServer::installAsCommandServer(), true);

START_JUCE_APPLICATION (ZibroShell::StandaloneFilterApp)
