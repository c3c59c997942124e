/*
 * Stands a real processor and a bare parent component up for the browser tests and takes them down
 * again. A test adds plug-ins, opens the browser over the parent and reads back the choices, which
 * a callback appends to the rig's selections. That callback holds the rig's address, so the
 * browser must be closed before the rig goes.
 */
#include "EffectBrowserRig.h"

#include "hosting/VST3PluginScanner.h"
#include "processor/PluginHosting.h"

#include "support/MessagePump.h"
#include "support/XServerErrors.h"

namespace effectbrowsertest
{
Rig::Rig (int parentWidth, int parentHeight) : processor (createProcessor (ProcessorFlavour::standaloneProgram()))
{
    using EffectBrowser::BrowserOverlay;
    // These are statics, so geometry left by one test's window would otherwise carry over into the
    // next.
    BrowserOverlay::savedX = BrowserOverlay::savedY = -1;
    BrowserOverlay::savedWidth = BrowserOverlay::savedHeight = 0;
    parent.setSize (parentWidth, parentHeight);
}

Rig::~Rig()
{
    // The browser goes first, while its parent and processor still exist; the last pump delivers
    // pending messages before the members are destroyed.
    EffectBrowser::closeIfOpen (&parent);
    if (parent.isOnDesktop())
        parent.removeFromDesktop();
    zibrotest::pumpPending();
}

void Rig::putOnDesktop()
{
    prepareXServerForWindows();
    parent.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    parent.setVisible (true);
    zibrotest::pumpPending();
}

EffectBrowser::BrowserOverlay* Rig::open (bool noteEffects)
{
    auto record = [this] (const EffectBrowser::EffectSelection& s) { selections.push_back (s); };
    if (noteEffects)
        EffectBrowser::showNoteEffects (*processor, 0, &parent, record);
    else
        EffectBrowser::show (*processor, 0, &parent, record);
    return overlay();
}

EffectBrowser::BrowserContainer& Rig::container()
{
    auto* o = overlay();
    EXPECT_NE (o, nullptr);
    return o->getContainer();
}

void Rig::addPlugin (const juce::PluginDescription& d)
{
    auto& scanner = processor->getPluginHosting().getVST3Scanner();
    // A running scan changes the same list from its own thread.
    const std::lock_guard<std::mutex> held (scanner.getListLock());
    scanner.getKnownPluginList().addType (d);
}

juce::PluginDescription plugin (const juce::String& name, const juce::String& manufacturer, const juce::String& category, bool instrument)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = manufacturer;
    d.category = category;
    d.isInstrument = instrument;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/plugins/" + manufacturer + "/" + name + ".vst3";
    // Equal name and maker give equal ids whatever the path or format; the mask keeps the number
    // non-negative.
    d.uniqueId = d.deprecatedUid = (int) (std::hash<std::string>() ((name + manufacturer).toStdString()) & 0x7fffffff);
    return d;
}

juce::StringArray column (const EffectBrowser::BrowserContainer& c)
{
    juce::StringArray rows;
    for (auto* b : c.categoryButtons)
        rows.add (b->getComponentID() + "|" + b->getButtonText() + "|" + juce::String (b->count));
    return rows;
}

juce::StringArray toggled (const EffectBrowser::BrowserContainer& c)
{
    juce::StringArray ids;
    for (auto* b : c.categoryButtons)
        if (b->getToggleState())
            ids.add (b->getComponentID());
    return ids;
}
} // namespace effectbrowsertest
