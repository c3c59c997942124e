// "Shortcuts": the custom keys of the session's shortcut table, one
// "Binding" per action with a custom key, in the table's id order. Default
// keys are never written; the element is written even when it is empty, so
// restoring it clears keys chosen since.

#include "settings/ShortcutManager.h"
#include "state/SettingsElements.h"

namespace zibro::state
{
void writeShortcutsElement (ChildSink& root, WriteContext& w)
{
    const auto* table = w.session.shortcutManager();
    if (table == nullptr)
        return writeKeptCopies (root, w, "Shortcuts");
    auto* e = root.add ("Shortcuts");
    for (const auto& [id, def] : table->shortcuts)
    {
        if (! def.customKey.isSet())
            continue;
        auto* binding = e->createNewChildElement ("Binding");
        binding->setAttribute ("action", id);
        binding->setAttribute ("keyCode", def.customKey.keyCode);
        binding->setAttribute ("mods", def.customKey.modifiers);
    }
}

void readShortcutsElement (const juce::XmlElement& e, ReadContext& r)
{
    if (auto* table = r.session.shortcutManager())
        table->fromXml (e);
    else
        keepUnread (e, r, false);
}
} // namespace zibro::state
