// The custom keys of the shortcut table through the host state: saved by one
// processor, restored into a second.

#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "settings/ShortcutManager.h"

#include "state/StatePacking.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

namespace
{
ProcessorFlavour plugin() { return ProcessorFlavour::pluginIn ("/usr/bin/some-host"); }

// One line without a header, so expected XML can be written as plain string literals.
const auto oneLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();

ShortcutManager& keysOf (ProcessorFacets& p) { return p.getProgramServices().getShortcutManager(); }

// Copies the current binding and changes only its custom key, so the rest of the entry, such as
// the default key, stays. The action must be in the table, because the lookup result is
// dereferenced unchecked; customKey has the same precondition.
void bind (ProcessorFacets& p, const char* action, int keyCode, int mods)
{
    auto def = *keysOf (p).findBinding (action);
    def.customKey = { keyCode, mods, 0 };
    keysOf (p).setBinding (action, def);
}

ShortcutManager::Key customKey (ProcessorFacets& p, const char* action) { return keysOf (p).findBinding (action)->customKey; }

std::unique_ptr<juce::XmlElement> saved (ProcessorFacets& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    juce::String error;
    return zibro::state::unpackXml (block.getData(), block.getSize(), error);
}

// Packs the document first, so an edited one takes the same way in as a block handed over by a
// host.
void restore (ProcessorFacets& p, const juce::XmlElement& doc)
{
    juce::MemoryBlock block;
    zibro::state::packXml (doc, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// The first processor's document with its Shortcuts element replaced.
std::unique_ptr<juce::XmlElement> withShortcuts (ProcessorFacets& from, const char* element)
{
    auto doc = saved (from);
    auto* old = doc->getChildByName ("Shortcuts");
    // The document takes ownership of the released element and deletes the old one. This relies on
    // a saved document having a Shortcuts element, which it has even with no custom keys set.
    doc->replaceChildElement (old, juce::parseXML (element).release());
    return doc;
}

// Members are built in order and destroyed in reverse, so home must stay first: it is in place
// before both processors and outlives them. In the tests a supplies the document and b receives
// it.
struct ShortcutsState : ::testing::Test
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> a = createProcessor (plugin()), b = createProcessor (plugin());
};
} // namespace

TEST_F (ShortcutsState, CustomKeysAreWrittenInIdOrderAndRestored)
{
    // A document read once carries its undo history along, so the element's
    // neighbours both show.
    restore (*a, *juce::parseXML ("<SonvaleState stateVersion=\"1\"><UndoHistory/></SonvaleState>"));
    // Bound in the order undo, delete_tiny, redo, while the expected text lists delete_tiny, redo,
    // undo: the writer sorts by action id, not by time of binding.
    bind (*a, "undo", 'U', 2);
    bind (*a, "delete_tiny", juce::KeyPress::deleteKey, 0);
    bind (*a, "redo", 'Z', 3); // its own default, still written
    const auto doc = saved (*a);
    const auto text = doc->toString (oneLine);
    EXPECT_TRUE (text.contains ("<UndoHistory/><Shortcuts>"
                                "<Binding action=\"delete_tiny\" keyCode=\"268435711\" mods=\"0\"/>"
                                "<Binding action=\"redo\" keyCode=\"90\" mods=\"3\"/>"
                                "<Binding action=\"undo\" keyCode=\"85\" mods=\"2\"/>"
                                "</Shortcuts><Theme "))
        << text.fromFirstOccurrenceOf ("<UndoHistory", true, false).substring (0, 400);

    // The document has no binding for copy, so this key must be gone after the restore: the
    // element replaces the receiver's custom keys and does not merge with them.
    bind (*b, "copy", 'K', 2);
    restore (*b, *doc);
    EXPECT_EQ (customKey (*b, "undo").keyCode, 'U');
    EXPECT_EQ (customKey (*b, "undo").modifiers, 2);
    EXPECT_EQ (customKey (*b, "delete_tiny").keyCode, juce::KeyPress::deleteKey);
    EXPECT_FALSE (customKey (*b, "copy").isSet());
    // The key was stored as upper-case 'U' (85) and is pressed here as 'u', so matching must
    // ignore case.
    EXPECT_TRUE (keysOf (*b).matches ("undo", juce::KeyPress ('u', juce::ModifierKeys (2), 0)));
    // A custom key takes the place of the default: 'z' with modifier 2 no longer triggers undo.
    EXPECT_FALSE (keysOf (*b).matches ("undo", juce::KeyPress ('z', juce::ModifierKeys (2), 0)));
}

// An empty element says "no custom keys" and clears the receiver's, whereas a missing element,
// tested next, leaves them alone. The writer must therefore not skip the element when there is
// nothing to list.
TEST_F (ShortcutsState, NoCustomKeysWriteAnEmptyElementThatClearsTheReceivers)
{
    const auto doc = saved (*a);
    const auto* element = doc->getChildByName ("Shortcuts");
    ASSERT_NE (element, nullptr);
    EXPECT_EQ (element->toString (oneLine), "<Shortcuts/>");
    EXPECT_EQ (element->getNextElement()->getTagName(), "Theme");

    bind (*b, "undo", 'U', 2);
    restore (*b, *doc);
    EXPECT_FALSE (customKey (*b, "undo").isSet());
    // With the custom key cleared, the default works again.
    EXPECT_TRUE (keysOf (*b).matches ("undo", juce::KeyPress ('z', juce::ModifierKeys (2), 0)));
}

TEST_F (ShortcutsState, ADocumentWithoutTheElementKeepsTheReceiversKeys)
{
    auto doc = saved (*a);
    doc->deleteAllChildElementsWithTagName ("Shortcuts");
    bind (*b, "undo", 'U', 2);
    restore (*b, *doc);
    EXPECT_EQ (customKey (*b, "undo").keyCode, 'U');
}

// Of the six bindings, the unknown action, the key code "x" and the missing key code are passed
// over one by one without stopping the rest. For undo, 85 with modifier 2 comes first and 73 with
// modifier 1 replaces it.
TEST_F (ShortcutsState, BadBindingsFallBackAndTheRestApply)
{
    // Not named in the element at all, so it shows that bad entries do not keep the old keys from
    // being cleared.
    bind (*b, "cut", 'Q', 4);
    restore (*b, *withShortcuts (*a, "<Shortcuts>"
                                     "<Binding action=\"no_such_action\" keyCode=\"70\" mods=\"0\"/>"
                                     "<Binding action=\"copy\" keyCode=\"x\" mods=\"2\"/>"
                                     "<Binding action=\"paste\" mods=\"2\"/>"
                                     "<Binding action=\"undo\" keyCode=\"85\" mods=\"2\"/>"
                                     "<Binding action=\"undo\" keyCode=\"73\" mods=\"1\"/>"
                                     "<Binding action=\"delete\" keyCode=\"268435711\" mods=\"2\"/>"
                                     "</Shortcuts>"));
    // An unknown action is not added to the table.
    EXPECT_EQ (keysOf (*b).findBinding ("no_such_action"), nullptr);
    EXPECT_FALSE (customKey (*b, "copy").isSet());
    // The refused entry leaves copy on its default key instead of leaving it without one.
    EXPECT_TRUE (keysOf (*b).matches ("copy", juce::KeyPress ('c', juce::ModifierKeys (2), 0)));
    EXPECT_FALSE (customKey (*b, "paste").isSet());
    EXPECT_FALSE (customKey (*b, "cut").isSet());
    EXPECT_EQ (customKey (*b, "undo").keyCode, 73) << "the last binding of an action wins";
    EXPECT_EQ (customKey (*b, "undo").modifiers, 1);
    EXPECT_EQ (customKey (*b, "delete").keyCode, juce::KeyPress::deleteKey);
    EXPECT_EQ (customKey (*b, "delete").modifiers, 2);

    // Saved again, only the bindings that took hold are written.
    EXPECT_EQ (saved (*b)->getChildByName ("Shortcuts")->toString (oneLine),
               "<Shortcuts><Binding action=\"delete\" keyCode=\"268435711\" mods=\"2\"/>"
               "<Binding action=\"undo\" keyCode=\"73\" mods=\"1\"/></Shortcuts>");
}
