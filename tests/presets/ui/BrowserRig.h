#pragma once

// A standalone processor in a temporary home and the project browser on it,
// sized as the editor's card gives it; the host's callbacks are counted.
// Clicks go through the widgets' own mouse handlers; alert windows are
// answered in code. The bodies are in BrowserRig.cpp.

#include "presets/ui/ProjectBrowserComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

class ProcessorFacets;
class UserPreferences;
namespace zibrotest
{
class ScopedTempHome;
}

namespace juce
{
inline void PrintTo (const File& f, std::ostream* os) { *os << f.getFullPathName(); }
} // namespace juce

namespace browsertest
{
bool haveDisplay();

#define BROWSER_NEEDS_DISPLAY()                                                                                        \
    if (! browsertest::haveDisplay())                                                                                  \
    GTEST_SKIP() << "needs an X display (xvfb-run)"

struct BrowserRig
{
    std::unique_ptr<zibrotest::ScopedTempHome> home;
    std::unique_ptr<ProcessorFacets> p;
    std::unique_ptr<ProjectBrowserComponent> browser;
    int closes = 0, midiImports = 0;
    std::vector<juce::File> opened;

    // scanAnswered: the prompt about project files outside the library was
    // answered before, so a new browser does not look for them.
    explicit BrowserRig (bool scanAnswered = true);
    ~BrowserRig();
    // A new browser, as the editor makes one each time it opens.
    void reopen();

    UserPreferences& preferences();
    ProjectSession& session();
    juce::File homeFolder() const;
    juce::TextButton& button (const juce::String& text);
    // A click on the button, delivered (JUCE posts it).
    void click (const juce::String& text);
    juce::ListBox& list (const juce::String& name);
    juce::TextEditor& editor (const juce::String& name);
    juce::ComboBox& categoryBox();
    // A press and release on a row of the project list, x from the list's left.
    void clickRow (int row, int x, bool right = false);
    void doubleClickRow (int row);
    void clickCategory (int row);
    // The row texts as the list shows them: a project's name, or its version's.
    juce::StringArray rowNames();

    int noteCount();
    void addNote (int midi, float start);
};

// A library project whose version files hold the given number of notes each
// (v1 the first count); the last one is current.
ProjectLibrary::ProjectInfo projectWithVersions (ProcessorFacets& author, const juce::String& name,
                                                 const juce::String& category, std::initializer_list<int> noteCounts);
int notesIn (const juce::File& projectFile);

juce::AlertWindow* openAlert();
// Answers the alert that is up with the button of that result.
void answer (int result);
void pump();
void savePicture (juce::Component& c, const juce::String& name);
} // namespace browsertest
