// The insert columns' effect browser: each pick goes into the chain and the
// position the column stood for when the browser opened.

#include "devicechain/DevicePanel.h"

#include "effectbrowser/EffectBrowser.h"
#include "effects/EffectChain.h"
#include "processor/ProcessorFacets.h"
#include "processor/UndoSteps.h"

void DevicePanel::showInsertMenu (int index)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    const int channel = trackId;
    const juce::String sampleKey = isShowingSampleEffects() ? sampleEffectKey : juce::String();
    EffectBrowser::show (processor, channel, parent,
                         [panel = juce::Component::SafePointer<DevicePanel> (this), channel, sampleKey,
                          index] (const EffectBrowser::EffectSelection& choice) {
                             if (panel == nullptr || panel->trackId != channel)
                                 return; // the browser was opened for another channel
                             if (choice.isHostedPlugin)
                             {
                                 panel->insertVST3EffectAt (choice.pluginDescription, index, true);
                                 return;
                             }
                             if (choice.isNodeGraph || choice.effectName.empty())
                                 return; // graph effects cannot be inserted from here yet
                             auto* chain = findChain (panel->processor, channel, sampleKey);
                             if (chain == nullptr)
                                 return;
                             panel->processor.getUndoSteps().saveUndoStateSerialized();
                             if (chain->insertEffect (choice.effectName, index) != nullptr)
                                 panel->rebuildEffectDevicesFromChain();
                         });
}
