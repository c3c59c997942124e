// The Keys tab: the shortcut editor over the processor's key table, placed
// right of the tab column. A changed key marks the state dirty, since the
// custom keys travel with the saved state. Message thread.

#include "settings/SettingsMenuComponent.h"

#include "processor/DirtyMarks.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"

void SettingsMenuComponent::buildKeysTab()
{
    shortcutSettings = std::make_unique<ShortcutSettingsComponent> (processor.getProgramServices().getShortcutManager());
    shortcutSettings->onChange = [this] { processor.getDirtyMarks().markStateDirty(); };
    addChildComponent (*shortcutSettings);
}

void SettingsMenuComponent::showKeysTab()
{
    shortcutSettings->rebuildRows();
    shortcutSettings->setVisible (true);
}

void SettingsMenuComponent::layoutKeysTab()
{
    shortcutSettings->setBounds (tabColumnWidth, 0, getWidth() - tabColumnWidth, shortcutSettings->totalHeight + 32);
}
