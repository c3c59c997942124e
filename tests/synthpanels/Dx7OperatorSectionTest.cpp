/*
 * Tests one operator's section of the FM panel against a 156-byte voice that starts with six
 * 21-byte blocks, operator 6 first and operator 1 last. A rig around the section catches its menu,
 * its pop-up editor and its reports, so a test can pick a menu item or move an editor knob
 * whenever it likes, even after the section is destroyed. Copy and paste go through a static
 * clipboard shared by the sections, which the fixture empties before each test. Most tests load a
 * voice, act on the controls, write back and compare bytes.
 */
#include "FmControlsRig.h"

#include "support/ComponentSearch.h"
#include "synthpanels/Dx7KbdScaleEditor.h"
#include "synthpanels/Dx7OperatorSection.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

namespace
{
using Voice = std::array<std::uint8_t, 156>;

// Plain copies of a menu's entries, which can be checked after the menu itself is gone.
struct MenuItem
{
    int id;
    juce::String text;
    bool enabled;
};

std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isEnabled });
    return items;
}

// Operator n in slot 6 - n, as the panel builds them; menus and the pop-up
// are caught instead of shown.
struct Section
{
    // Operator 1 gets slot 5 and so bytes 105 to 125, operator 6 gets slot 0 and bytes 0 to 20.
    // The section sits behind a pointer so that a test can destroy it while the rig keeps what it
    // caught.
    explicit Section (int operatorNumber) : section (std::make_unique<Dx7OperatorSection> (6 - operatorNumber, operatorNumber))
    {
        section->setBounds (0, 0, 200, 170);
        // This and the callbacks below keep the rig's address, so a rig must not be moved after
        // construction.
        section->onChange = [this] { ++changes; };
        section->onOperatorToggle = [this] (int index, bool on) { toggles.push_back ({ index, on }); };
        section->presentMenu = [this] (const juce::PopupMenu& menu, std::function<void (int)> onResult) {
            menuItems = itemsOf (menu);
            // Kept for the test to call later with an item id: 1 copies, 2 pastes and 0 stands for
            // a dismissed menu.
            menuResult = std::move (onResult);
        };
        // The rig takes ownership of the editor, which therefore can outlive the section that made
        // it.
        section->presentKbdEditor = [this] (std::unique_ptr<Dx7KbdScaleEditor> editor, juce::Rectangle<int>) {
            kbdEditor = std::move (editor);
        };
    }

    void rightClick() { section->mouseDown (fmtest::press (*section, { 100, 8 }, uitest::right())); }
    void choose (int id)
    {
        rightClick();
        // A failed assertion returns from this helper only, and the calling test goes on.
        ASSERT_TRUE (menuResult);
        menuResult (id);
    }

    // Buttons are matched by the text they show, other controls by their label. Button text can
    // change with the state, so the frequency mode button is found as RATIO or as FIXED, depending
    // on what is loaded.
    template <typename T>
    T& find (const juce::String& text)
    {
        auto* found = zibrotest::findChild<T> (*section, [&] (T& c) {
            if constexpr (std::is_same_v<T, juce::TextButton>)
                return c.getButtonText() == text;
            else
                return c.getLabel() == text;
        });
        EXPECT_NE (found, nullptr) << text;
        return *found;
    }

    std::unique_ptr<Dx7OperatorSection> section;
    int changes = 0;
    std::vector<std::pair<int, bool>> toggles;
    std::vector<MenuItem> menuItems;
    std::function<void (int)> menuResult;
    std::unique_ptr<Dx7KbdScaleEditor> kbdEditor;
};

// A voice whose every byte differs, inside each control's range.
Voice distinctVoice()
{
    Voice v {};
    const std::uint8_t block[21] = { 10, 20, 30, 40, 90, 80, 70, 5, 45, 11, 22, 1, 2, 6, 2, 5, 77, 1, 17, 33, 9 };
    // Bytes 0 to 7, 16 and 19 also rise with the slot, so byte 16 runs from 77 in slot 0 to 82 in
    // slot 5. The remaining bytes are equal in all six blocks.
    for (int slot = 0; slot < 6; ++slot)
        for (int i = 0; i < 21; ++i)
            v[(size_t) (slot * 21 + i)] = (std::uint8_t) (block[i] + (i < 8 || i == 16 || i == 19 ? slot : 0));
    // Lies past the six blocks, which end at byte 125, so it shows whether a section writes
    // outside its own block.
    v[155] = 0x2A;
    return v;
}

struct OperatorSectionTest : fmtest::FmControlsTest
{
    void SetUp() override
    {
        // A skip in the base returns from the base's SetUp only, so the clipboard is reset either
        // way.
        fmtest::FmControlsTest::SetUp();
        // The clipboard is static and would otherwise carry a copy from one test into the next.
        Dx7OperatorSection::opClipboardValid_ = false;
        Dx7OperatorSection::opClipboard_.fill (0);
    }
};
} // namespace

TEST_F (OperatorSectionTest, MenuOffersCopyAndPastesOnlyAfterACopy)
{
    Section two (2), five (5);
    two.rightClick();
    ASSERT_EQ (two.menuItems.size(), 2u);
    EXPECT_EQ (two.menuItems[0].text, "Copy Operator 2");
    EXPECT_TRUE (two.menuItems[0].enabled);
    EXPECT_EQ (two.menuItems[1].text, "Paste Operator");
    EXPECT_FALSE (two.menuItems[1].enabled) << "nothing copied yet";

    two.menuResult (2); // a stale paste while empty does nothing
    EXPECT_EQ (two.changes, 0);
    two.menuResult (0); // dismissed
    EXPECT_FALSE (Dx7OperatorSection::opClipboardValid_);

    // Forget what the right click left behind, or the check after the left press would see the old
    // menu.
    two.menuItems.clear();
    two.menuResult = nullptr;
    two.section->mouseDown (fmtest::press (*two.section, { 100, 8 }));
    EXPECT_TRUE (two.menuItems.empty()) << "a left press opens nothing";
    EXPECT_FALSE (two.menuResult);

    two.choose (1);
    EXPECT_TRUE (Dx7OperatorSection::opClipboardValid_);
    // Operator 5 can paste too, although the copy was made on operator 2, because both read the
    // same clipboard.
    for (auto* s : { &two, &five })
    {
        s->rightClick();
        EXPECT_TRUE (s->menuItems[1].enabled);
    }
}

TEST_F (OperatorSectionTest, PastingOperatorOneOntoSixCopiesTheWholeBlock)
{
    Section one (1), six (6);
    auto voice = distinctVoice();
    one.section->loadFromPatch (voice.data());
    six.section->loadFromPatch (voice.data());
    EXPECT_EQ (one.changes + six.changes, 0) << "loading reports nothing";

    one.choose (1);
    six.choose (2);
    EXPECT_EQ (six.changes, 1) << "a paste ends with one change report";
    // Both sections write into one voice, each filling its own block: operator 6 replaces bytes 0
    // to 20 with the pasted values and operator 1 puts its own back at 105. Byte 0 was 10 and
    // becomes 15, the value of byte 105.
    one.section->writeToPatch (voice.data());
    six.section->writeToPatch (voice.data());
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ (voice[(size_t) i], voice[(size_t) (105 + i)]) << "byte " << i;
    EXPECT_EQ (voice[155], 0x2A);

    const auto original = distinctVoice();
    EXPECT_TRUE (std::equal (voice.begin() + 105, voice.begin() + 126, original.begin() + 105)) << "the source kept";

    // The pasted section also hands out operator 1's bytes directly, without going through a
    // voice.
    std::array<std::uint8_t, 21> copied {};
    six.section->copyOperatorBytes (copied.data());
    EXPECT_TRUE (std::equal (copied.begin(), copied.end(), original.begin() + 105));
}

TEST_F (OperatorSectionTest, LoadedValuesAreLimitedToEachControl)
{
    // The offset inside the operator's block, the byte loaded there and the byte expected back.
    struct Case
    {
        int byte, stored, written;
    };
    const Case cases[] = {
        { 13, 9, 7 },    // "RS"
        { 14, 5, 3 },    // "AMS"
        { 15, 200, 7 },  // "KVS"
        { 16, 120, 99 }, // "LEVEL"
        { 18, 40, 31 },  // "COARSE"
        { 20, 20, 14 },  // "DETUNE"
        { 0, 120, 99 },  // a rate
        { 7, 255, 99 },  // a level
        { 17, 5, 1 },    // any non-zero mode is fixed
        { 11, 9, 9 },    // the scaling bytes are kept as stored
        { 8, 150, 150 },
    };
    for (const auto& c : cases)
    {
        Section four (4);
        // Operator 4 sits in slot 2, so its block starts at byte 42. For COARSE, offset 18, that
        // means byte 60: 40 goes in and 31 comes out.
        const int o = 2 * 21;
        Voice voice {};
        voice[(size_t) (o + c.byte)] = (std::uint8_t) c.stored;
        four.section->loadFromPatch (voice.data());
        // Written into a second, zeroed voice, so the expected byte can only come from the section
        // and not from the input.
        Voice out {};
        four.section->writeToPatch (out.data());
        EXPECT_EQ (out[(size_t) (o + c.byte)], c.written) << "byte o+" << c.byte;
    }

    // The limit shows in the controls themselves, not just in the bytes written back.
    Section four (4);
    Voice voice {};
    voice[2 * 21 + 13] = 9;
    voice[2 * 21 + 14] = 5;
    four.section->loadFromPatch (voice.data());
    EXPECT_EQ (four.find<MiniDragValue> ("RS").getValue(), 7);
    EXPECT_EQ (four.find<MiniDragValue> ("AMS").getValue(), 3);
}

TEST_F (OperatorSectionTest, FrequencyModeAndOnSwitch)
{
    Section four (4);
    const int o = 2 * 21;
    // The reference stays on the same button while its text changes from RATIO to FIXED.
    auto& mode = four.find<juce::TextButton> ("RATIO");
    mode.triggerClick();
    // A triggered click is delivered through the message queue, so nothing has changed until the
    // messages are pumped.
    zibrotest::pumpPending();
    EXPECT_EQ (mode.getButtonText(), "FIXED");
    EXPECT_EQ (four.changes, 1);
    Voice out {};
    four.section->writeToPatch (out.data());
    EXPECT_EQ (out[(size_t) (o + 17)], 1);

    auto& on = four.find<juce::TextButton> ("ON");
    EXPECT_TRUE (on.getToggleState());
    on.triggerClick();
    zibrotest::pumpPending();
    // The switch reports operator 4 as index 3, its number less one, and not as its slot, which is
    // 2.
    EXPECT_EQ (four.toggles, (std::vector<std::pair<int, bool>> { { 3, false } }));
    EXPECT_EQ (four.changes, 1) << "the switch is not a voice change";
    four.section->setOperatorOn (true);
    EXPECT_TRUE (on.getToggleState());
    EXPECT_EQ (four.toggles.size(), 1u) << "shown without a report";

    // Loading a voice with the mode byte set must change both the button's text and its toggle
    // state; the lookup by FIXED depends on the text.
    Voice fixed {};
    fixed[(size_t) (o + 17)] = 1;
    Section again (4);
    again.section->loadFromPatch (fixed.data());
    EXPECT_EQ (again.find<juce::TextButton> ("FIXED").getToggleState(), true);
}

TEST_F (OperatorSectionTest, KeyboardScalingPopUpWritesThisOperatorOnly)
{
    Section three (3), five (5);
    auto voice = distinctVoice();
    three.section->loadFromPatch (voice.data());
    five.section->loadFromPatch (voice.data());
    three.find<juce::TextButton> ("KBD").triggerClick();
    zibrotest::pumpPending();
    ASSERT_NE (three.kbdEditor, nullptr);
    // The break point is byte 8 of the block, here 3 * 21 + 8 = 71, which holds 45.
    EXPECT_EQ (three.kbdEditor->breakPointKnob().getValue(), voice[3 * 21 + 8]) << "shows the operator's own values";

    // The editor feeds its edits back into the section at once, so one knob move gives one change
    // report and the new value is there for the next write.
    three.kbdEditor->breakPointKnob().getSlider().setValue (60.0, juce::sendNotificationSync);
    EXPECT_EQ (three.changes, 1);
    three.section->writeToPatch (voice.data());
    five.section->writeToPatch (voice.data());
    EXPECT_EQ (voice[3 * 21 + 8], 60);
    EXPECT_EQ (voice[1 * 21 + 8], distinctVoice()[1 * 21 + 8]);
    EXPECT_EQ (five.changes, 0);

    three.section->setScaleValue (4, 2);
    EXPECT_EQ (three.section->getScaleValue (4), 2);
    EXPECT_EQ (three.section->getScaleValue (9), 2) << "any other index is the right curve";
}

TEST_F (OperatorSectionTest, LateResultsAfterTheSectionIsGoneAreDropped)
{
    // The editor and the menu callback are both caught while the section lives and used after it
    // is destroyed. The change counter belongs to the rig and the clipboard is static, so either
    // would still show a late result that got through.
    Section two (2);
    two.find<juce::TextButton> ("KBD").triggerClick();
    zibrotest::pumpPending();
    two.rightClick();
    ASSERT_NE (two.kbdEditor, nullptr);
    two.section.reset();

    two.kbdEditor->breakPointKnob().getSlider().setValue (70.0, juce::sendNotificationSync);
    two.menuResult (1);
    EXPECT_FALSE (Dx7OperatorSection::opClipboardValid_);
    EXPECT_EQ (two.changes, 0);
    two.kbdEditor->leftCurveBox().setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (two.changes, 0);
}

TEST_F (OperatorSectionTest, RealMenuAndCallOutOutliveTheirSection)
{
    uitest::DesktopWindow window ({ 100, 100, 240, 200 });
    // Built without the rig, so the section's own menu and call-out code runs instead of the
    // catching callbacks.
    auto section = std::make_unique<Dx7OperatorSection> (1, 5);
    section->setBounds (10, 10, 200, 170);
    window.addAndMakeVisible (*section);
    section->showKbdScalingEditor();
    // The call-out opens as a desktop component of its own, so the desktop is searched for it, for
    // up to five seconds.
    EXPECT_TRUE (zibrotest::pumpUntil ([] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
                return true;
        return false;
    }, 5000));
    section->mouseDown (fmtest::press (*section, { 100, 8 }, uitest::right()));
    zibrotest::pumpPending();
    // Destroyed while the call-out and the menu may still be open; closing them afterwards must
    // not reach the dead section or copy anything.
    section.reset();

    juce::PopupMenu::dismissAllActiveMenus();
    // Counts down, so that a box leaving the desktop does not shift the entries still to be
    // visited.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
            box->dismiss();
    zibrotest::pumpPending();
    EXPECT_FALSE (Dx7OperatorSection::opClipboardValid_);
}

TEST_F (OperatorSectionTest, LayoutAndPicture)
{
    Section one (1);
    one.section->resized();
    // Inner bounds (2, 2, 196, 166): strip 16, buttons 18, gap 2, then u = 130.
    EXPECT_EQ (one.find<juce::TextButton> ("ON").getBounds(), juce::Rectangle<int> (3, 19, 63, 16));
    // A third of 196 is 65, and 1 px off each side leaves 63. The last column takes the spare
    // pixel and is 64 wide.
    EXPECT_EQ (one.find<juce::TextButton> ("KBD").getBounds(), juce::Rectangle<int> (133, 19, 64, 16));
    auto* env = zibrotest::findChild<Dx7EnvelopeVisualizer> (*one.section, [] (auto&) { return true; });
    ASSERT_NE (env, nullptr);
    EXPECT_EQ (env->getBounds(), juce::Rectangle<int> (4, 39, 192, 36)); // (130 - 14) / 3 = 38 high, less 2
    // The bottom row is 14 high and ends at 168, the lower edge of the inner bounds, so it starts
    // at 154.
    EXPECT_EQ (one.find<MiniDragValue> ("RS").getBounds(), juce::Rectangle<int> (6, 154, 64, 14));
    EXPECT_EQ (one.find<MiniDragValue> ("KVS").getBounds(), juce::Rectangle<int> (134, 154, 64, 14));
    // Four knobs share the width of 196, 49 each, so the last starts at 2 + 3 * 49 = 149. They
    // start at 38 + 38 = 76 and get what is left of u: 130 - 38 - 14 = 78.
    EXPECT_EQ (one.find<Dx7Knob> ("LEVEL").getBounds(), juce::Rectangle<int> (2, 76, 49, 78));
    EXPECT_EQ (one.find<Dx7Knob> ("DETUNE").getBounds(), juce::Rectangle<int> (149, 76, 49, 78));

    auto voice = distinctVoice();
    one.section->loadFromPatch (voice.data());
    uitest::savePng (fmtest::picture (*one.section), "fm-operator-section");

    Section tiny (2);
    // At 3 px a side the margins alone take more than there is.
    tiny.section->setBounds (0, 0, 3, 3); // nothing goes below zero
    tiny.section->resized();
    for (auto* child : tiny.section->getChildren())
        EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0);
}
