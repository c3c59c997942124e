// The Scripts tab: the user's Lua scripts from the scripts folder, by
// category, each with a "Run" button; "Refresh" rescans the folder and "Open
// Folder" shows it in the desktop's file manager. Scripts are listed and run
// through the command server's script engine; without a server the list
// stays empty and nothing runs. A run happens on the message thread and
// blocks it until the script returns. Message thread.

#include "settings/SettingsMenuComponent.h"

#include "preferences/ExternalProgram.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <cmath>

namespace
{
// Pixel heights shared by layoutScriptsTab, scriptsContentHeight and paintScriptsTab. All three
// walk scriptEntries the same way: start at listTop, add categoryRow where the category changes,
// add scriptRow for each script. A change to the walk in one has to be made in the other two, or
// the Run buttons drift from their names. Two scripts in one category and one in the next take 20
// + 24 + 24 + 20 + 24 = 112 pixels.
constexpr int listTop = 72, categoryRow = 20, scriptRow = 24;

// The scripts folder's path, made of its parts without touching the disk.
juce::File scriptsFolderPath()
{
    // Serves the painted path and openScriptsFolder. The list itself comes from
    // LuaScriptEngine::getAvailableScripts, so both have to mean the same folder.
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    for (const char* part : { ".local", "share", "Zibro", "Scripts" })
        folder = folder.getChildFile (part);
    return folder;
}
} // namespace

void SettingsMenuComponent::buildScriptsTab()
{
    refreshScriptsButton.setButtonText (TRANS ("Refresh"));
    openScriptsFolderButton.setButtonText (TRANS ("Open Folder"));
    for (auto* b : { &refreshScriptsButton, &openScriptsFolderButton })
    {
        b->setColour (juce::TextButton::buttonColourId, ColorPalette::surfaceInput);
        b->setColour (juce::TextButton::textColourOffId, ColorPalette::textPrimary);
        // JUCE's stock V4 look draws a TextButton's outline with this ComboBox colour id, hence
        // the foreign class name.
        b->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        addChildComponent (*b);
    }
    refreshScriptsButton.onClick = [this] {
        // The rescan comes first because the two calls after it depend on its result: there may be
        // new Run buttons, and the content height follows from the number of scripts and
        // categories.
        refreshScriptList();
        showCurrentTabControls();
        resizeForChips();
    };
    openScriptsFolderButton.onClick = [this] { openScriptsFolder(); };
}

// Rebuilds scriptEntries and scriptRunButtons together, so that button i belongs to entry i;
// layoutScriptsTab relies on that pairing. The new buttons have no bounds until a layout has run.
void SettingsMenuComponent::refreshScriptList()
{
    for (auto& b : scriptRunButtons)
        removeChildComponent (b.get());
    scriptRunButtons.clear();
    scriptEntries.clear();
    // Without an engine the list is left cleared, and the loop below then makes no buttons.
    if (processor.getProgramServices().getScriptEngine() != nullptr)
        scriptEntries = LuaScriptEngine::getAvailableScripts();
    for (const auto& entry : scriptEntries)
    {
        auto run = std::make_unique<juce::TextButton> ("Run");
        run->setColour (juce::TextButton::buttonColourId, ColorPalette::accentBlue.withAlpha (0.2f));
        run->setColour (juce::TextButton::textColourOffId, ColorPalette::accentBlue);
        run->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        // The path is captured by value, since the next refresh clears scriptEntries while a
        // reference would still point into it.
        run->onClick = [this, path = entry.path] { runScript (path); };
        addChildComponent (*run);
        // A refresh can happen while another tab is showing; the buttons then stay hidden until
        // showScriptsTab reveals them.
        run->setVisible (currentTab == scriptsTab);
        scriptRunButtons.push_back (std::move (run));
    }
}

// Builds the dialog text. Success with output "42" gives "Script completed.", a blank line and
// "42"; a failure gives the error first and then, under its own heading, whatever the script had
// printed before it stopped. Empty output adds neither heading nor blank line.
juce::String SettingsMenuComponent::scriptOutcomeMessage (bool success, const juce::String& output,
                                                          const juce::String& error)
{
    juce::String message = success ? juce::String ("Script completed.") : "Script error:\n" + error;
    if (output.isNotEmpty())
        message << (success ? "\n\n" : "\n\nOutput before error:\n") << output;
    return message;
}

void SettingsMenuComponent::runScript (const juce::String& path)
{
    // The engine is asked for at each click and not kept, so a button made earlier does nothing
    // once the engine is gone.
    auto* engine = processor.getProgramServices().getScriptEngine();
    if (engine == nullptr)
        return;
    const auto result = engine->runScript (path);
    juce::AlertWindow::showMessageBoxAsync (result.success ? juce::MessageBoxIconType::InfoIcon
                                                           : juce::MessageBoxIconType::WarningIcon,
                                            "Lua Script", scriptOutcomeMessage (result.success, result.output, result.error));
}

void SettingsMenuComponent::openScriptsFolder()
{
    const auto folder = scriptsFolderPath();
    // The folder may not exist before its first use, and xdg-open needs an existing path to show.
    folder.createDirectory();
    zibro::spawnDetached ({ "xdg-open", folder.getFullPathName() });
}

// Rescans each time the tab is shown, so the list follows changes made to the folder in between.
void SettingsMenuComponent::showScriptsTab()
{
    refreshScriptList();
    refreshScriptsButton.setVisible (true);
    openScriptsFolderButton.setVisible (true);
    for (auto& b : scriptRunButtons)
        b->setVisible (true);
}

void SettingsMenuComponent::layoutScriptsTab()
{
    refreshScriptsButton.setBounds (contentX, 50, 60, 20);
    openScriptsFolderButton.setBounds (152, 50, 80, 20);
    int y = listTop;
    juce::String previous;
    // Bounded by both sizes, so an entry without a button, or the reverse, can't be indexed.
    for (size_t i = 0; i < scriptEntries.size() && i < scriptRunButtons.size(); ++i)
    {
        // The test on i lets the first script open a group even when its category is empty and so
        // equals the initial value of previous.
        if (i == 0 || scriptEntries[i].category != previous)
        {
            y += categoryRow;
            previous = scriptEntries[i].category;
        }
        // A 20 pixel button set 2 down sits centred in the 24 pixel row.
        scriptRunButtons[i]->setBounds (contentX, y + 2, 36, 20);
        y += scriptRow;
    }
}

// Gives the height the tab needs, from the same walk as the layout plus 8 pixels below the last
// row. One script needs 72 + 20 + 24 + 8 = 124. The empty list's 104 is listTop, the 24 pixel
// message line and the same 8.
int SettingsMenuComponent::scriptsContentHeight() const
{
    if (scriptEntries.empty())
        return 104;
    int height = listTop;
    juce::String previous;
    for (size_t i = 0; i < scriptEntries.size(); ++i)
    {
        const bool opens = i == 0 || scriptEntries[i].category != previous;
        previous = scriptEntries[i].category;
        height += opens ? categoryRow + scriptRow : scriptRow;
    }
    return height + 8;
}

void SettingsMenuComponent::paintScriptsTab (juce::Graphics& g) const
{
    const int w = getWidth();
    paintSectionHeader (g, TRANS ("Lua Scripts"), 0);
    g.setColour (ColorPalette::textDim);
    g.setFont (ui::font (10.0f));
    g.drawText (TRANS ("Scripts directory:") + " " + scriptsFolderPath().getFullPathName(), 8, 20, w - 96,
                24, juce::Justification::centredLeft, true);
    if (scriptEntries.empty())
    {
        // Scripts added to the folder show after the next paint: the rescan
        // is posted, so painting reads no folder and adds no children.
        if (! scriptRescanPosted && processor.getProgramServices().getScriptEngine() != nullptr)
        {
            scriptRescanPosted = true;
            // Painting is const but the later rescan changes the component, so the pointer drops
            // const here. It turns null if the menu is deleted before the callback runs.
            juce::Component::SafePointer<SettingsMenuComponent> self (const_cast<SettingsMenuComponent*> (this));
            juce::MessageManager::callAsync ([self] {
                if (self == nullptr)
                    return;
                // Cleared before the early return below, or an empty list would never be rescanned
                // by a later paint.
                self->scriptRescanPosted = false;
                if (self->currentTab != scriptsTab || ! self->scriptEntries.empty())
                    return;
                self->refreshScriptList();
                // Showing and resizing happen only when scripts turned up. A folder that is still
                // empty leaves the component as it was, so the rescan doesn't set off another
                // paint by itself.
                if (! self->scriptEntries.empty())
                {
                    self->showCurrentTabControls();
                    self->resizeForChips();
                }
            });
        }
        g.setColour (ColorPalette::textDim);
        g.setFont (ui::font (10.0f));
        g.drawText ("No scripts found. Add .lua files to the scripts directory.", 8, listTop, w - 96, 24,
                    juce::Justification::centredLeft, true);
        return;
    }
    int y = listTop;
    juce::String previous;
    const auto nameFont = ui::font (11.0f);
    for (size_t i = 0; i < scriptEntries.size(); ++i)
    {
        const auto& entry = scriptEntries[i];
        if (i == 0 || entry.category != previous)
        {
            g.setColour (ColorPalette::textMuted);
            g.setFont (ui::font (10.0f, true));
            g.drawText (entry.category, 8, y, w - 96, categoryRow, juce::Justification::centredLeft, true);
            y += categoryRow;
            previous = entry.category;
        }
        g.setColour (ColorPalette::textPrimary);
        g.setFont (nameFont);
        g.drawText (entry.name, 54, y, w - 142, scriptRow, juce::Justification::centredLeft, true);
        if (entry.description.isNotEmpty())
        {
            // The description starts 8 pixels after the name, whose width is rounded up so the two
            // don't touch. With a name 70 wide and w = 400 it starts at 132 and is 180 wide,
            // ending at 312, where the name's own box (54 + 258) ends too.
            const int n = (int) std::ceil (nameFont.getStringWidthFloat (entry.name));
            g.setColour (ColorPalette::textDim);
            g.setFont (ui::font (9.0f));
            g.drawText (entry.description, 62 + n, y, w - 150 - n, scriptRow, juce::Justification::centredLeft, true);
        }
        y += scriptRow;
    }
}
