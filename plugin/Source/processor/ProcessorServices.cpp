// The services the processor wires up for its neighbours: translations, the
// DAW bridge, the singing pipelines, the sample catalogue loader and the
// preset manager.

#include "processor/SonvaleProcessor.h"
#include "processor/TrackInstruments.h"

#include "bridge/SharedDawBridge.h"
#include "log/DebugLog.h"
#include "translations/Translations.h"
#include "presets/PresetManager.h"

// Message thread, during construction. The preference keeps "auto"; only the
// loaded language is resolved.
void SonvaleProcessor::loadTranslations()
{
    Translations::ensureTranslationsDirectory();
    auto code = preferences.getLanguageCode();
    if (code == "auto")
        code = Translations::detectSystemLanguage();
    Translations::loadLanguage (code);
    appendStartupLog ("theme and translations ready");
}

// Message thread. A bridge held before is let go first so that the new ports apply.
bool SonvaleProcessor::connectBitwigBridge (int portA, int portB)
{
    bridgePortA = portA;
    bridgePortB = portB;
    if (bridgeHeld)
    {
        bridge::release (this);
        bridgeHeld = false;
    }
    bridgeHeld = bridge::acquire (this, { portA, portB });
    return bridgeHeld;
}

// Message thread, during teardown.
void SonvaleProcessor::joinBackgroundThreads()
{
    getTrackInstruments().joinSampleCatalogThread();
}

// Message thread. Created on the first call; later calls return the same object.
PresetManager& SonvaleProcessor::getPresetManager()
{
    if (presetManager == nullptr)
        presetManager = std::make_unique<PresetManager> (*this);
    return *presetManager;
}
