/*
 * Drives a project browser the way a user would and reads back what it shows. Widget lookups
 * search the browser's component tree anew on each call, by caption or component name. Row clicks
 * turn a row number into a component and a point in it, then call that component's mouse handlers
 * directly. Button clicks and alert answers finish through posted messages, so those helpers pump
 * the queue before they return. The free functions near the end write library projects from a
 * processor's notes and count the notes of a file through a second processor.
 */
#include "BrowserRig.h"

#include "processor/FileExchange.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "processor/UserSettings.h"
#include "support/ComponentSearch.h"
#include "support/MessagePump.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "support/XServerErrors.h"

#include <filesystem>

#include <cstdlib>

namespace browsertest
{
// The variable is tested first, so when it is unset the && stops before the JUCE desktop is
// touched. A set variable is not enough: at least one display must be listed too.
bool haveDisplay()
{
    return std::getenv ("DISPLAY") != nullptr && juce::Desktop::getInstance().getDisplays().displays.size() > 0;
}

// The header declares home before p, so the temporary home is in place when the processor is
// created and is removed only after the processor is gone.
BrowserRig::BrowserRig (bool scanAnswered)
    : home (std::make_unique<zibrotest::ScopedTempHome>()), p (createProcessor (ProcessorFlavour::standaloneProgram()))
{
    prepareXServerForWindows();
    // Has to come before reopen(), because the browser constructed there acts on this flag
    // straight away.
    if (scanAnswered)
        preferences().setProjectMigrationScanComplete (true);
    reopen();
}

BrowserRig::~BrowserRig()
{
    // Alerts are dismissed and their messages pumped while the browser still exists; the second
    // pump delivers what its destruction left behind while the processor is still alive.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pump();
    browser.reset();
    pump();
}

void BrowserRig::reopen()
{
    // Without this reset the assignment below would construct the new browser while the old one
    // was still alive.
    browser.reset();
    browser = std::make_unique<ProjectBrowserComponent> (*p);
    // The counters and the opened list are not cleared here, so they add up over all browsers of
    // one rig.
    browser->onClose = [this] { ++closes; };
    browser->onOpenFile = [this] (const juce::File& f) { opened.push_back (f); };
    browser->onImportMidi = [this] { ++midiImports; };
    browser->setBounds (0, 0, 638, 498);
}

UserPreferences& BrowserRig::preferences() { return p->getUserSettings().getUserPreferences(); }
ProjectSession& BrowserRig::session() { return p->getProjectSession(); }
juce::File BrowserRig::homeFolder() const { return juce::File (home->home().string()); }

namespace
{
using zibrotest::findChild;

// The point is in c's own coordinates. It serves as the mouse-down position too and the drag flag
// is false, so the event reads as a click without movement.
juce::MouseEvent mouseOn (juce::Component& c, juce::Point<int> at, juce::ModifierKeys mods, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, at.toFloat(), now, clicks, false);
}

// The release is sent as well because a JUCE list row may leave its selection until mouse-up.
void press (juce::Component& c, juce::Point<int> at, bool right)
{
    const juce::ModifierKeys mods (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier);
    c.mouseDown (mouseOn (c, at, mods, 1));
    c.mouseUp (mouseOn (c, at, mods, 1));
}
} // namespace

juce::TextButton& BrowserRig::button (const juce::String& text)
{
    auto* b = findChild<juce::TextButton> (*browser, [&] (juce::TextButton& t) { return t.getButtonText() == text; });
    // Throwing ends the calling test with the missing caption in the message; a reference cannot
    // report "not found".
    if (b == nullptr)
        throw std::runtime_error ("no button " + text.toStdString());
    return *b;
}

void BrowserRig::click (const juce::String& text)
{
    button (text).triggerClick();
    pump();
}

juce::ListBox& BrowserRig::list (const juce::String& name)
{
    auto* l = findChild<juce::ListBox> (*browser, [&] (juce::ListBox& b) { return b.getName() == name; });
    if (l == nullptr)
        throw std::runtime_error ("no list " + name.toStdString());
    return *l;
}

juce::TextEditor& BrowserRig::editor (const juce::String& name)
{
    auto* e = findChild<juce::TextEditor> (*browser, [&] (juce::TextEditor& t) { return t.getName() == name; });
    if (e == nullptr)
        throw std::runtime_error ("no editor " + name.toStdString());
    return *e;
}

juce::ComboBox& BrowserRig::categoryBox()
{
    return *findChild<juce::ComboBox> (*browser, [] (juce::ComboBox&) { return true; });
}

namespace
{
// The list's own row component under that row (getComponentForRowNumber
// gives only a model's custom component), and the point in it.
juce::Component* rowAt (juce::ListBox& list, int row, int x, juce::Point<int>& local)
{
    // The position is relative to the list and follows its scrolling, so the row has to be in
    // view. With 30-pixel rows starting at the top, row 2 spans 60 to 90 and is hit at y 75.
    const auto area = list.getRowPosition (row, true);
    const juce::Point<int> at (x, area.getCentreY());
    auto* c = list.getComponentAt (at);
    // Getting the list itself back means that nothing inside it lies at the point.
    if (c == nullptr || c == &list)
        return nullptr;
    local = c->getLocalPoint (&list, at);
    return c;
}
} // namespace

void BrowserRig::clickRow (int row, int x, bool right)
{
    juce::Point<int> at;
    auto* rowComponent = rowAt (list ("Projects"), row, x, at);
    // A failed ASSERT leaves this helper only; the test that called it runs on.
    ASSERT_NE (rowComponent, nullptr) << "row " << row;
    press (*rowComponent, at, right);
}

void BrowserRig::doubleClickRow (int row)
{
    juce::Point<int> at;
    auto* rowComponent = rowAt (list ("Projects"), row, 60, at);
    ASSERT_NE (rowComponent, nullptr);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    // Only the double-click handler is called, without the presses a real mouse would send before
    // it.
    rowComponent->mouseDoubleClick (mouseOn (*rowComponent, at, left, 2));
}

void BrowserRig::clickCategory (int row)
{
    juce::Point<int> at;
    auto* rowComponent = rowAt (list ("Categories"), row, 20, at);
    ASSERT_NE (rowComponent, nullptr) << "category row " << row;
    press (*rowComponent, at, false);
}

juce::StringArray BrowserRig::rowNames()
{
    juce::StringArray names;
    const auto& rows = browser->getProjectRows();
    // The loop needs no row count: mapRow gives a negative project past the last row. A negative
    // version marks a project's own row, otherwise it indexes that project's versions.
    for (int row = 0;; ++row)
    {
        const auto [project, version] = browser->mapRow (row);
        if (project < 0)
            break;
        names.add (version < 0 ? rows[project]->info.name
                               : rows[project]->versions[version].getFileNameWithoutExtension());
    }
    return names;
}

int BrowserRig::noteCount() { return (int) p->getNotesAndLinks().getNotes().size(); }
void BrowserRig::addNote (int midi, float start) { zibrotest::addStoredNote (*p, midi, start); }

// The author's notes are cleared before each version and at the end, so whatever it held is lost.
// With { 1, 2 }, createProject gets one note at 60, then writeNewVersion gets 60 and 61 at starts
// 0 and 1. At least one count is needed, since createProject fills in the folder that is read
// back.
ProjectLibrary::ProjectInfo projectWithVersions (ProcessorFacets& author, const juce::String& name,
                                                 const juce::String& category, std::initializer_list<int> noteCounts)
{
    ProjectLibrary::ProjectInfo info;
    int version = 0;
    for (const int count : noteCounts)
    {
        author.getNotesAndLinks().clearAllNotes();
        for (int n = 0; n < count; ++n)
            zibrotest::addStoredNote (author, 60 + n, (float) n);
        const auto bytes = author.getFileExchange().buildProjectText();
        const auto text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        int next = 0;
        const auto r = version == 0 ? ProjectLibrary::createProject (name, category, text, info)
                                    : ProjectLibrary::writeNewVersion (info, text, next);
        EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
        if (version > 0)
            info.currentVersion = next;
        ++version;
    }
    author.getNotesAndLinks().clearAllNotes();
    return *ProjectLibrary::readMeta (info.folder);
}

// A separate processor does the import, so the caller's session stays as it is. A failed import
// gives -1, which keeps it apart from a project with 0 notes.
int notesIn (const juce::File& projectFile)
{
    auto reader = createProcessor (ProcessorFlavour::standaloneProgram());
    return reader->getFileExchange().importFromZibroFile (projectFile) ? (int) reader->getNotesAndLinks().getNotes().size()
                                                                        : -1;
}

// Null both when nothing is modal and when the modal component is no alert window.
juce::AlertWindow* openAlert() { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); }

void answer (int result)
{
    auto* w = openAlert();
    ASSERT_NE (w, nullptr) << "an alert window is up";
    w->exitModalState (result);
    // Leaving the modal state completes through the message loop, so this waits until the alert is
    // gone and then lets the remaining callbacks run.
    zibrotest::pumpUntil ([] { return openAlert() == nullptr; }, 5000);
    zibrotest::pumpPending();
}

void pump() { zibrotest::pumpPending(); }

void savePicture (juce::Component& c, const juce::String& name)
{
    zibrotest::savePng (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f),
                        juce::File (ZIBRO_PRESETS_UI_RENDER_DIR).getChildFile (name + ".png"));
}
} // namespace browsertest
