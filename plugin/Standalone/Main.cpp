#include "StandaloneFilterApp.h"

START_JUCE_APPLICATION (ZibroShell::StandaloneFilterApp)
