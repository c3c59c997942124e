// The roll's right-click chord menu: which sections it lists, which popup
// shows which list, what a chosen chord or command does and how the popups
// close. The lists come from ChordMenuSections.h; the popups are
// PianoRollChordBrowser.h, PianoRollCommandList.h and PianoRollRootSelector.h.

#include "pianoroll/PianoRollComponent.h"

#include "chords/ChordTemplates.h"
#include "model/Track.h"
#include "pianoroll/ChordMenuSections.h"
#include "pianoroll/PianoRollRootSelector.h"
#include "preferences/UserPreferences.h"
#include "processor/NotePreviews.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProjectSession.h"
#include "state/SettingsTypes.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/TunedOutput.h"
#include "processor/UserSettings.h"

namespace
{
using Sections = pianoroll::chordmenu::Section;

// What one opening of the menu captured; shared by all of its callbacks.
struct MenuOpening
{
    // The click position in screen coordinates, which is also where a popup opens when its caller
    // names no other point.
    int screenX = 0, screenY = 0, midiNote = 60;
    float beat = 0.0f;
    // -1 when the click hit no note. It is passed on as the existing note of the chord insertion,
    // where -1 has the same meaning.
    int noteId = -1;
    // Start, length, velocity and track handed to the chord browser. They come from the clicked
    // note if there is one; otherwise the start is the clicked beat and the track the selected
    // one, while length and velocity keep these defaults.
    float anchorStart = 0.0f, anchorLength = 1.0f;
    int anchorVelocity = 100, anchorTrack = -1;
    // Points at the roll's own selection set and does not own it. Null when the caller asked for
    // the selection to be ignored.
    const std::set<int>* audition = nullptr;
    // The cursor's state before the menu switched it on, needed to put it back.
    bool wasChordCursorEnabled = false;
    std::function<void()> onChordInserted;
};
} // namespace

// Tests for existence and not for visibility, so a popup that is dismissed but still waits for its
// queued destruction counts as open.
bool PianoRollComponent::hasOpenContextDropdowns() const noexcept
{
    return chordDropdown != nullptr || contextRootDropdown != nullptr || contextCommandDropdown != nullptr;
}

// Hidden popups do not count here. A margin of 10 is added on each side, so a popup from x = 100
// to 200 also claims x = 95, and a pointer that slips just over the edge stays inside.
bool PianoRollComponent::isScreenPointInsideOpenContextDropdown (juce::Point<int> screen) const
{
    const juce::Component* popups[] = { contextRootDropdown.get(), chordDropdown.get(), contextCommandDropdown.get() };
    for (const auto* popup : popups)
        if (popup != nullptr && popup->isVisible() && popup->getScreenBounds().expanded (10).contains (screen))
            return true;
    return false;
}

// Asks each popup to dismiss before destroying it, then destroys all three at once without waiting
// for the message loop. It must not be called from a popup's own callback, as the popup would be
// deleted while its code still runs; closeContextPopupsAsync serves that case.
void PianoRollComponent::closeContextDropdownsNow()
{
    if (contextCommandDropdown != nullptr)
        contextCommandDropdown->requestDismissOnce();
    if (chordDropdown != nullptr)
        chordDropdown->dismiss();
    if (contextRootDropdown != nullptr)
        contextRootDropdown->requestDismissOnce();
    destroyContextPopups();
}

void PianoRollComponent::cancelPianoRollGestureForContextMenu() { endAllMouseGestures(); }

// Ends a running drag, then sets the time until which the roll stays quiet. The deadline is
// replaced and not extended: at 1000 ms a call with 300 sets 1300, even if an earlier call had set
// a later time.
void PianoRollComponent::suppressPianoRollMouseEventsForContextMenu (int milliseconds)
{
    cancelPianoRollGestureForContextMenu();
    contextMenuQuietUntilMs = clock->highResolutionMs() + milliseconds;
}

// Each pointer is moved into a local first, so the member is already null while the popup's
// destructor runs. Code that asks for open popups at that moment finds none rather than one that
// is half destroyed. Calling this with no popups does nothing.
void PianoRollComponent::destroyContextPopups()
{
    auto commands = std::move (contextCommandDropdown);
    commands.reset();
    auto browser = std::move (chordDropdown);
    browser.reset();
    auto root = std::move (contextRootDropdown);
    root.reset();
}

// Used from the popups' callbacks. Deleting a popup there would destroy the object, and the
// callback stored in it, in mid call, so the work is left to a later message.
void PianoRollComponent::closeContextPopupsAsync()
{
    // The roll may be deleted before the message arrives; the pointer is null by then and the call
    // does nothing.
    juce::Component::SafePointer<PianoRollComponent> roll (this);
    juce::MessageManager::callAsync ([roll] {
        if (roll != nullptr)
            roll->destroyContextPopups();
    });
}

// Captures the click, prepares the callbacks, then takes one of three ways: a given category opens
// the chord browser directly, a single section opens its own list, and several sections open the
// root menu. Each way that opens nothing itself has to call restoreCursor, because no dismissal
// will follow.
void PianoRollComponent::showChordContextMenu (int screenX, int screenY, int midiNote, float beat, int noteId,
                                               const juce::String& category, std::function<void()> onChordInserted,
                                               bool ignoreSelection)
{
    auto& p = *getEditProcessor();
    suppressPianoRollMouseEventsForContextMenu (300);
    // Shared because the callbacks run long after this method has returned and its locals are
    // gone.
    auto menu = std::make_shared<MenuOpening>();
    // Has to be read before the next line switches the cursor on; read afterwards it would be true
    // each time, and the cursor would stay on after closing.
    menu->wasChordCursorEnabled = p.getTunedOutput().isChordCursorEnabled();
    p.getTunedOutput().setChordCursorEnabled (true);
    const auto templates = chordMenuTemplates ? chordMenuTemplates() : Sonvale::chords::getChordTemplates();

    menu->screenX = screenX;
    menu->screenY = screenY;
    menu->midiNote = midiNote;
    menu->beat = beat;
    menu->noteId = noteId;
    menu->onChordInserted = std::move (onChordInserted);
    menu->audition = ignoreSelection ? nullptr : &selectedNoteIds.ids();
    menu->anchorStart = beat;
    menu->anchorTrack = getEffectiveSelectedTrackId();
    std::optional<pianoroll::chordmenu::ClickedNote> clicked;
    // An id that finds no note leaves clicked empty and the anchor at the clicked beat.
    if (noteId >= 0)
        if (const auto* note = RollNotes (p).findNoteById (noteId))
        {
            menu->anchorStart = note->startBeat;
            menu->anchorLength = note->lengthBeats;
            menu->anchorVelocity = note->velocity;
            menu->anchorTrack = note->trackId;
            const auto& tracks = RollTracks (p).getTracks();
            // A track id that is not found gives index 0 and so is judged by the first track. The
            // size test below covers an empty track list.
            const int index = std::max (0, RollTracks (p).trackIndexForId (note->trackId));
            clicked = pianoroll::chordmenu::ClickedNote {
                index < (int) tracks.size() && Sonvale::isVocalTrack (tracks[(size_t) index].synthType),
                note->hasSampleOverlay(), note->bounced, note->vocalMode };
        }

    auto stopPreviews = [this] {
        auto& target = *getEditProcessor();
        target.getNotePreviews().stopAllPreviews();
        target.getNotePreviews().clearGhostNotes();
        clearPreviewNotes();
    };
    // Switches the cursor off just when this menu had switched it on. Repeated calls have the same
    // effect as one.
    auto restoreCursor = [this, menu] {
        if (! menu->wasChordCursorEnabled)
            getEditProcessor()->getTunedOutput().setChordCursorEnabled (false);
    };
    auto isInsideMenus = [this] (juce::Point<int> screen) { return isScreenPointInsideOpenContextDropdown (screen); };
    auto onPointerActivity = [this] { suppressPianoRollMouseEventsForContextMenu (300); };
    // Hands a popup the roll's clock, pointer and screen area sources and its log. The openers
    // call it after construction and before showAt.
    auto attachSeams = [this] (pianoroll::ContextPopupBase& popup) {
        popup.clock = clock;
        popup.mouseScreenPosition = popupMouseScreenPosition;
        popup.screenArea = popupScreenArea;
        popup.log = [this] (const juce::String& line) { logLine (line); };
    };
    // The point (0, 0) stands for no anchor given and is replaced by the click position.
    const auto at = [menu] (juce::Point<int> point) {
        return point == juce::Point<int>() ? juce::Point<int> (menu->screenX, menu->screenY) : point;
    };

    // Replaces an open browser or command list but leaves the root menu up, so the user can go
    // from one entry to another. The captures are copies, since the root menu's callback keeps
    // this function after the method has ended.
    auto openChordBrowser = [=, this] (std::vector<ChordDropdownComponent::Item> items, juce::Point<int> point) {
        stopPreviews();
        contextCommandDropdown.reset();
        chordDropdown.reset();
        // Previews stop before the notes are inserted. The clicked note goes in as the existing
        // note and no separate reference note is used. This callback does not destroy the browser;
        // that is left to onDismiss.
        auto onChoose = [this, menu, stopPreviews] (const Sonvale::chords::ChordTemplate& chord, int pivot,
                                                    int inversion, bool stacked) {
            stopPreviews();
            if (stacked)
                insertStackedChord (chord, menu->midiNote, menu->beat, menu->noteId, pivot, inversion, -1);
            else
                insertChord (chord, menu->midiNote, menu->beat, menu->noteId, pivot, inversion, -1);
            // The insertion has added notes and links, so cached relationships no longer match.
            // The cache is dropped before the caller's callback runs, which may already look at
            // the new chord.
            invalidateRelationshipCache();
            repaint();
            if (menu->onChordInserted)
                menu->onChordInserted();
        };
        auto onDismiss = [this, restoreCursor, stopPreviews] {
            restoreCursor();
            stopPreviews();
            closeContextPopupsAsync();
        };
        chordDropdown = std::make_unique<ChordDropdownComponent> (
            *this, *getEditProcessor(), std::move (items), menu->midiNote, menu->audition, menu->noteId,
            menu->anchorVelocity, menu->anchorStart, menu->anchorLength, menu->anchorTrack, guiScale, onChoose,
            isInsideMenus, onPointerActivity, onDismiss);
        attachSeams (*chordDropdown);
        chordDropdown->showAt (at (point), *this);
    };

    // Shared by the root menu and the command list. Beyond what the browser's dismissal does, it
    // keeps the roll quiet for 300 ms and commits a pending clip projection.
    auto dismissCommandOrRoot = [this, restoreCursor, stopPreviews] {
        suppressPianoRollMouseEventsForContextMenu (300);
        restoreCursor();
        stopPreviews();
        commitEditableClipProjectionIfNeeded();
        closeContextPopupsAsync();
    };
    auto openCommandList = [=, this] (std::vector<ContextCommandDropdownComponent::Item> items, juce::Point<int> point) {
        stopPreviews();
        chordDropdown.reset();
        contextCommandDropdown.reset();
        auto onChoose = [this, menu] (int commandId) {
            suppressPianoRollMouseEventsForContextMenu (300);
            // The cursor is not restored in this callback; its earlier state is passed on to the
            // command instead.
            runContextCommand (commandId, menu->noteId, menu->wasChordCursorEnabled);
            closeContextPopupsAsync();
        };
        contextCommandDropdown = std::make_unique<ContextCommandDropdownComponent> (
            std::move (items), guiScale, onChoose, isInsideMenus, onPointerActivity, dismissCommandOrRoot);
        attachSeams (*contextCommandDropdown);
        contextCommandDropdown->showAt (at (point), *this);
    };

    if (category.isNotEmpty())
    {
        // The empty point makes the browser open at the click.
        openChordBrowser (pianoroll::chordmenu::itemsOfCategory (templates, category.toStdString()), {});
        return;
    }

    pianoroll::chordmenu::Facts facts;
    const auto& switches = p.getProjectSession().getContextMenuSettings();
    facts.intervals = switches.intervals;
    facts.chordsFromRoot = switches.chordsFromRoot;
    facts.chordsStacked = switches.chordsStacked;
    facts.harmonicSeries = switches.harmonicSeries;
    facts.consecutive = switches.consecutive;
    for (const auto& custom : p.getUserSettings().getUserPreferences().getCustomChords())
        facts.customChords.push_back ({ custom.name, custom.voices });
    facts.selectedNotes = selectedNoteIds.size();
    // Labels are added in track order, so a label's index is the track's position and not its id.
    for (int i = 0; i < (int) RollTracks (p).getTracks().size(); ++i)
        facts.trackLabels.push_back (trackMenuLabel (i));
    facts.note = clicked;
    auto sections = pianoroll::chordmenu::buildSections (templates, facts);

    if (sections.empty())
    {
        // Nothing opens, so no dismissal will switch the cursor back.
        restoreCursor();
        return;
    }
    // A root menu with one entry would cost a needless click, so that entry's list opens directly.
    // Its items can be moved out, as the sections are not used again on this path.
    if (sections.size() == 1)
    {
        auto& only = sections.front();
        if (! only.chordItems.empty())
            openChordBrowser (std::move (only.chordItems), {});
        else if (! only.commandItems.empty())
            openCommandList (std::move (only.commandItems), {});
        else
            restoreCursor();
        return;
    }

    // Items are copied here and not moved, because the root menu stays open and the same entry can
    // be chosen again. Both openers are captured by value, as they are locals of this method.
    // Chord items win over command items, and an entry with neither does nothing.
    auto onEntry = [openChordBrowser, openCommandList] (const Sections& entry, juce::Point<int> anchor) {
        if (! entry.chordItems.empty())
            openChordBrowser (entry.chordItems, anchor);
        else if (! entry.commandItems.empty())
            openCommandList (entry.commandItems, anchor);
    };
    // Destroys an older root menu before the new one is constructed; the assignment alone would do
    // so afterwards, with both alive for a moment.
    contextRootDropdown.reset();
    contextRootDropdown = std::make_unique<ContextRootDropdownComponent> (
        std::move (sections), guiScale, onEntry, isInsideMenus, onPointerActivity, dismissCommandOrRoot);
    attachSeams (*contextRootDropdown);
    contextRootDropdown->showAt ({ screenX, screenY }, *this);
}
