// The editor's keys: the follow-playhead overlay, musical typing, the
// editor-level actions (matched through the shortcut map, so rebinding
// applies) and the piano roll for the rest; and the follow-playhead view
// that keeps the playhead centred and the sounding notes in view.

#include "editor/PluginEditor.h"
#include "editor/EditorProjectState.h"
#include "editor/EditorNoteEdits.h"

#include "editor/MasterOutputStrip.h"

#include "arranger/ArrangerViewComponent.h"
#include "arranger/BeatRulerComponent.h"
#include "chordpanel/ChordPanelComponent.h"
#include "chordpanel/CircleOfFifthsComponent.h"
#include "editor/EditorNoteReads.h"
#include "editor/EditorTracksAndTimeline.h"
#include "harmony/IntervalSettings.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "pianoroll/PianoRollComponent.h"
#include "processor/EditorLink.h"
#include "processor/HarmonyTools.h"
#include "processor/ProcessorFacets.h"
#include "processor/ProgramServices.h"
#include "score/PianoKeyboardComponent.h"
#include "settings/ShortcutManager.h"
#include "video/VideoViews.h"

#include <algorithm>
#include <cmath>

namespace
{
// The track after (step > 0) or before the selected one, by position in the
// track list, wrapping; ids are never stepped as numbers since they only grow.
int neighbourTrackId (const std::vector<Sonvale::Track>& tracks, int selectedId, int step)
{
    // An id that is not in the list leaves pos at 0, so the step then counts from the first track.
    // The list must not be empty, because the modulo below would divide by zero; keyPressed
    // returns before the call in that case.
    const int n = (int) tracks.size();
    int pos = 0;
    for (int i = 0; i < n; ++i)
        if (tracks[(size_t) i].id == selectedId)
            pos = i;
    // The first remainder can be negative in C++, so n is added before the second. With three
    // tracks, stepping -1 from position 0 gives -1, then 2, the last track; stepping +1 from
    // position 2 gives 0.
    pos = ((pos + step) % n + n) % n;
    return tracks[(size_t) pos].id;
}

// The selection's cycle: -1 (the master), then every track in list order.
int cycleTrackSelection (const std::vector<Sonvale::Track>& tracks, int selectedId, bool down)
{
    const int n = (int) tracks.size();
    // The master counts as position -1, and so does an id the list does not hold.
    int pos = -1;
    for (int i = 0; i < n; ++i)
        if (tracks[(size_t) i].id == selectedId)
            pos = i;
    // With three tracks, going down runs -1, 0, 1, 2 and back to -1; going up runs the same ring
    // backwards. Going up from the master indexes the last track, so the list must hold at least
    // one.
    if (down)
        return pos + 1 >= n ? -1 : tracks[(size_t) (pos + 1)].id;
    if (pos < 0)
        return tracks[(size_t) (n - 1)].id;
    return pos == 0 ? -1 : tracks[(size_t) (pos - 1)].id;
}
// True when the focused component is c or inside it, so a key the focus
// could not use has been offered to c on its way up the parents.
bool holdsKeyboardFocus (const juce::Component& c)
{
    // No focused component at all answers false, which lets the callers treat the key as one
    // neither view has seen.
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == &c || c.isParentOf (focused));
}
} // namespace

bool SonvaleEditor::keyPressed (const juce::KeyPress& key)
{
    // Noted before any handler can take the key, so the overlay also shows keys that musical
    // typing or a shortcut consumes below.
    if (followPlayheadMode)
        noteYoutubeShortcutKey (key);
    // Musical typing comes ahead of the shortcuts: while it is on, a key it plays does not trigger
    // an action bound to the same key. Keys it refuses carry on below.
    if (musicalTyping.enabled && musicalTyping.handleKeyPress (key))
        return true;

    const auto& shortcuts = processor.getProgramServices().getShortcutManager();
    // The tests below run from top to bottom and the first match returns, so their order decides
    // which action wins when one key matches several.
    const auto is = [&] (const char* id) { return shortcuts.matches (id, key); };
    auto& link = processor.getProgramServices().getEditorLink();
    auto tracks = EditorTracks (processor);

    // The shuttle keys are matched only while the arranger shows; in the roll view the same keys
    // go on to the later tests and to the roll.
    if (arrangerViewShown)
    {
        auto transport = EditorTimeline (processor);
        if (is ("shuttle_reverse"))
            return transport.shuttleStep (-1), true;
        if (is ("shuttle_stop"))
            return transport.shuttleStop(), true;
        if (is ("shuttle_forward"))
            return transport.shuttleStep (1), true;
    }
    // Needs selected notes in the main roll. Without them the key is not taken here and may still
    // match an action further down.
    if (! pianoRoll.selectedNoteIds.empty() && (is ("move_to_track_up") || is ("move_to_track_down")))
    {
        const auto& list = tracks.getTracks();
        if (list.empty())
            return true;
        // Up is one place towards the start of the list, with wrapping. With a single track the
        // target comes out as that same track.
        const int target = neighbourTrackId (list, tracks.getSelectedTrackId(), is ("move_to_track_up") ? -1 : 1);
        // The move takes its own undo step, under the note lock; an unknown track is refused.
        if (EditorNoteEdits::moveNotesToTrack (processor, pianoRoll.selectedNoteIds, target) >= 0)
        {
            // The selection follows the notes only after the move was accepted, which a result of
            // zero or more tells; a refused move still takes the key but leaves the selection
            // alone.
            syncMainTrackSelection (target, true);
            raiseAllViewRefreshFlags();
        }
        return true;
    }
    if (is ("track_up") || is ("track_down"))
    {
        const auto& list = tracks.getTracks();
        if (list.empty())
            return true;
        // The result may be -1, the master, which is why the master strip is repainted along with
        // the change.
        syncMainTrackSelection (cycleTrackSelection (list, tracks.getSelectedTrackId(), is ("track_down")), true);
        if (masterOutputStrip != nullptr)
            masterOutputStrip->repaint();
        return true;
    }
    if (is ("toggle_video_editor"))
    {
        // One key serves three states: a docked editor is closed, else an open window is asked to
        // close, else one is opened. The docking preference matters only for opening, so changing
        // it does not stop an open editor from being closed.
        if (dockedVideoEditor != nullptr)
        {
            // The pop-up is closed while the docked component still exists, since it is found
            // through that component; reset() then destroys it, and the new layout runs without
            // it.
            windowRequests.push_back ("closeVideoEditorDocked");
            closeSettingsPopupIn (dockedVideoEditor.get());
            dockedVideoEditor.reset();
            resized();
        }
        else if (videoEditorWindow != nullptr)
            requestCloseVideoEditorWindow();
        else if (EditorProjectState (processor).prefersDockedVideoEditor())
            showVideoEditorDocked (-1);
        else
            showVideoEditorWindow (-1);
        return true;
    }
    if (is ("view.toggle_arranger_piano_roll"))
    {
        // The docked video editor holds the view: the key does nothing then.
        if (dockedVideoEditor == nullptr)
            handleViewSwitch();
        return true;
    }
    if (is ("multi_track"))
    {
        toggleMultiTrackEdit (false);
        // Flag 0 is also the one the follow view raises when it has moved or zoomed the main roll.
        viewRefreshFlags[0] = 1;
        return true;
    }
    // Takes the option by reference, so the roll's own field is changed before the repaint, and
    // answers true so a shortcut can return the call directly.
    const auto flip = [this] (bool& option) {
        option = ! option;
        pianoRoll.repaint();
        return true;
    };
    if (is ("toggle_links"))
        return flip (pianoRoll.showLinks);
    if (is ("toggle_waveform"))
        return flip (pianoRoll.showWaveformOverlay);
    if (is ("toggle_ghosts"))
        return flip (pianoRoll.showGhostNotes);
    if (is ("toggle_clip_lane"))
    {
        // Runs the button's own click handler, so key and mouse share one path. The handler must
        // be assigned, as calling an empty std::function throws.
        clipLaneButton.onClick();
        return true;
    }
    if (is ("toggle_link_dup"))
    {
        pianoRoll.autoLink = ! pianoRoll.autoLink;
        // The button only mirrors the field changed above; without dontSendNotification its
        // listeners would be told of a click the user did not make.
        autoLinkButton.setToggleState (pianoRoll.autoLink, juce::dontSendNotification);
        return true;
    }
    if (is ("toggle_chord_panel"))
    {
        chordPanelVisible = ! chordPanelVisible;
        setChordWindowShown (chordPanelVisible);
        // Runs on closing as well as on opening, whereas the options and suggestions below are
        // refreshed only when the panel has just been opened.
        syncChordCursorWithPanels();
        if (chordPanelVisible)
        {
            // The panel takes the stored options; a changed insert mode lists its chords anew.
            chordPanel.stackedButton.setToggleState (link.chordStackedInsert, juce::dontSendNotification);
            if (link.chordStackedInsert != chordPanel.stacked)
            {
                chordPanel.stacked = link.chordStackedInsert;
                chordPanel.buildItems();
            }
            chordPanel.commonButton.setToggleState (link.chordCommonOnly, juce::dontSendNotification);
            chordPanel.commonOnly = link.chordCommonOnly;
            chordPanel.repaint();
            updateChordSuggestions();
        }
        chordPanelButton.setToggleState (chordPanelVisible, juce::dontSendNotification);
        updateContextToolbar();
        resized();
        return true;
    }
    if (is ("toggle_step_input"))
    {
        // The new state is worked out first, then the cursor goes back to beat 0 before the mode
        // changes, whether step input is being switched on or off.
        const bool on = ! link.stepInputActive.load();
        link.stepCursorBeat.store (0.0);
        setStepInputActive (on);
        return true;
    }
    if (is ("circle_toggle"))
    {
        // Fifths mean nothing more in plain 12-TET: the key is taken and nothing changes.
        if (processor.getHarmonyTools().getIntervalSettings().is12TETEffective())
            return true;
        // The stored options are taken just before the handler opens the circle. When it is
        // already shown, the key is about to close it and its present options are left alone.
        if (! circleOfFifthsShown)
        {
            circleOfFifths.layoutMode = link.circleThreeRingLayout ? 1 : 0;
            circleOfFifths.romanNumerals = link.circleRomanNumerals;
        }
        circleOfFifthsButton.onClick();
        return true;
    }
    // Both circle options are matched only while the circle shows, so with it hidden their keys
    // stay free for the roll.
    if (circleOfFifthsShown && is ("circle_layout"))
    {
        circleOfFifths.layoutMode = circleOfFifths.layoutMode == 0 ? 1 : 0;
        circleOfFifths.repaint();
        return true;
    }
    if (circleOfFifthsShown && is ("circle_roman"))
    {
        circleOfFifths.romanNumerals = ! circleOfFifths.romanNumerals;
        circleOfFifths.repaint();
        return true;
    }
    if (is ("circle_stacked"))
    {
        link.stackedLinkMode = ! link.stackedLinkMode;
        return true;
    }
    // A key from the roll (or a field on it) passed the roll's own handler on its way up.
    if (holdsKeyboardFocus (pianoRoll))
        return false;
    // The roll's answer becomes the editor's, so a key neither of them uses is reported as unused
    // and can travel further.
    return pianoRoll.keyPressed (key);
}

bool SonvaleEditor::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // From the top-level window: a key from inside the editor met the
    // editor's own handler already; only one from elsewhere in the window is new.
    if (origin == this || holdsKeyboardFocus (*this))
        return false;
    // A key pressed elsewhere in the window takes the whole path above, so shortcuts work without
    // the editor having the focus.
    return keyPressed (key);
}

bool SonvaleEditor::keyStateChanged (bool isKeyDown, juce::Component* origin)
{
    juce::ignoreUnused (origin);
    // Keys the editor handed to the roll are let go here when the roll has no focus.
    pianoRoll.keyStateChanged (isKeyDown);
    // Refreshed on presses and releases alike, because modifiers are read from the keyboard's
    // current state and may change without a keyPressed call.
    if (followPlayheadMode)
        refreshYoutubeShortcutOverlay();
    // JUCE reports that some key went up but not which one, so each held key is polled to find the
    // notes to end.
    if (! isKeyDown && musicalTyping.enabled)
    {
        bool released = false;
        for (auto it = musicalTyping.heldKeys.begin(); it != musicalTyping.heldKeys.end();)
        {
            // Still down: the note keeps sounding. This lets one key of a held chord be released
            // without cutting off the others.
            if (isYoutubeShortcutKeyCurrentlyDown (it->first))
            {
                ++it;
                continue;
            }
            EditorTimeline (processor).stopMidiNotePreview (it->second);
            // erase() answers the entry after the removed one, so the loop advances here or by the
            // increment above, not in its header; doing both would skip an entry.
            it = musicalTyping.heldKeys.erase (it);
            released = true;
        }
        if (released)
            musicalTyping.repaint();
    }
    // Other listeners still see the event.
    return false;
}

// ---------------------------------------------------------------------------
// The key overlay of follow-playhead mode
// ---------------------------------------------------------------------------

int SonvaleEditor::normalizeYoutubeShortcutKeyCode (int keyCode)
{
    // Letters are folded to upper case so that a key pressed with and without Shift counts as one:
    // 'q' is 113, and 113 - 97 + 65 gives 81, 'Q'. Other codes pass unchanged.
    return keyCode >= 'a' && keyCode <= 'z' ? keyCode - 'a' + 'A' : keyCode;
}

bool SonvaleEditor::isYoutubeShortcutKeyCurrentlyDown (int keyCode) const
{
    // When a probe is set it answers in place of the real keyboard, for every key asked about
    // here.
    const auto down = [this] (int code) { return keyDownProbe ? keyDownProbe (code) : juce::KeyPress::isKeyCurrentlyDown (code); };
    // Codes noted for the overlay are folded to upper case, while the key state may be known under
    // either case, so both are asked. A code outside 'A' to 'Z' is tested as it stands.
    if (keyCode >= 'A' && keyCode <= 'Z')
        return down (keyCode) || down (keyCode - 'A' + 'a');
    return down (keyCode);
}

juce::String SonvaleEditor::getYoutubeShortcutKeyName (int keyCode)
{
    using K = juce::KeyPress;
    // These codes lie at or below 32, outside the printable range handled next, so they need names
    // of their own.
    switch (keyCode)
    {
        case 8: return "Backspace";
        case 9: return "Tab";
        case 13: return "Enter";
        case 27: return "Escape";
        case 32: return "Space";
        default: break;
    }
    // Printable ASCII without the space is its own label, with letters in upper case. This is
    // tested before the named keys, so a code in this range is shown as its character.
    if (keyCode >= 33 && keyCode <= 126)
        return juce::String::charToString ((juce::juce_wchar) normalizeYoutubeShortcutKeyCode (keyCode));
    // JUCE declares these codes without values in its header, so they cannot be case labels and
    // are searched one by one.
    static const std::pair<int, const char*> named[] = {
        { K::homeKey, "Home" },           { K::leftKey, "Left" },
        { K::upKey, "Up" },               { K::rightKey, "Right" },
        { K::downKey, "Down" },           { K::pageUpKey, "Page Up" },
        { K::pageDownKey, "Page Down" },  { K::endKey, "End" },
        { K::insertKey, "Insert" },       { K::deleteKey, "Delete" },
        { K::numberPadDelete, "Numpad Delete" }, { K::numberPadMultiply, "Numpad *" },
        { K::numberPadAdd, "Numpad +" },  { K::numberPadSubtract, "Numpad -" },
        { K::numberPadDecimalPoint, "Numpad ." }, { K::numberPadDivide, "Numpad /" },
        { K::numberPadEquals, "Numpad =" },
    };
    for (const auto& [code, name] : named)
        if (keyCode == code)
            return name;
    static const int pad[] = { K::numberPad0, K::numberPad1, K::numberPad2, K::numberPad3, K::numberPad4,
                               K::numberPad5, K::numberPad6, K::numberPad7, K::numberPad8, K::numberPad9 };
    // The position in the table is the digit, so the order of the entries must stay 0 to 9.
    for (int d = 0; d < 10; ++d)
        if (keyCode == pad[d])
            return "Numpad " + juce::String (d);
    static const int fkeys[] = { K::F1Key,  K::F2Key,  K::F3Key,  K::F4Key,  K::F5Key,  K::F6Key,  K::F7Key,
                                 K::F8Key,  K::F9Key,  K::F10Key, K::F11Key, K::F12Key, K::F13Key, K::F14Key,
                                 K::F15Key, K::F16Key, K::F17Key, K::F18Key, K::F19Key, K::F20Key, K::F21Key,
                                 K::F22Key, K::F23Key, K::F24Key, K::F25Key, K::F26Key, K::F27Key, K::F28Key,
                                 K::F29Key, K::F30Key, K::F31Key, K::F32Key, K::F33Key, K::F34Key, K::F35Key };
    // Index 0 is F1, hence the + 1; the table has to stay in ascending order and keep the loop's
    // length of 35.
    for (int i = 0; i < 35; ++i)
        if (keyCode == fkeys[i])
            return "F" + juce::String (i + 1);
    // An empty name marks a key that cannot be shown: noteYoutubeShortcutKey does not record it
    // and the label builder skips it.
    return {};
}

void SonvaleEditor::noteYoutubeShortcutKey (const juce::KeyPress& key)
{
    const int k = normalizeYoutubeShortcutKeyCode (key.getKeyCode());
    if (k != 0 && getYoutubeShortcutKeyName (k).isNotEmpty())
    {
        const double now = clockMs();
        auto it = std::find_if (youtubeOverlayKeys.begin(), youtubeOverlayKeys.end(),
                                [k] (const auto& e) { return e.keyCode == k; });
        // Pressing or auto-repeating a listed key renews its time without adding a second entry,
        // so the labels keep the order in which the keys first went down.
        if (it != youtubeOverlayKeys.end())
            it->lastPressMs = now;
        else
            youtubeOverlayKeys.push_back ({ k, now });
    }
    // Done even when the key was not recorded, so that a changed set of modifiers still reaches
    // the overlay.
    refreshYoutubeShortcutOverlay();
}

juce::StringArray SonvaleEditor::buildYoutubeShortcutOverlayLabels() const
{
    juce::StringArray labels;
    // The modifiers come from the keyboard as it is now, not from the noted presses, so they leave
    // the label list as soon as they are released. They stand first, as in "Ctrl + Shift + S".
    const auto mods = modifierProbe ? modifierProbe() : juce::ModifierKeys::getCurrentModifiersRealtime();
    if (mods.isCtrlDown())
        labels.add ("Ctrl");
    if (mods.isShiftDown())
        labels.add ("Shift");
    if (mods.isAltDown())
        labels.add ("Alt");
    for (const auto& entry : youtubeOverlayKeys)
    {
        const auto name = getYoutubeShortcutKeyName (entry.keyCode);
        // Different codes can share a name, and the name is then listed once.
        if (name.isNotEmpty() && ! labels.contains (name))
            labels.add (name);
    }
    return labels;
}

juce::String SonvaleEditor::buildYoutubeShortcutOverlayText() const
{
    return buildYoutubeShortcutOverlayLabels().joinIntoString (" + ");
}

void SonvaleEditor::refreshYoutubeShortcutOverlay()
{
    // Leaving the mode needs no separate clean-up for a late refresh: it empties the overlay here
    // instead of drawing keys.
    if (! followPlayheadMode)
    {
        clearYoutubeShortcutOverlay();
        return;
    }
    const double now = clockMs();
    youtubeOverlayKeys.erase (std::remove_if (youtubeOverlayKeys.begin(), youtubeOverlayKeys.end(),
                                              [&] (const auto& e) {
                                                  // A key stays while it is held, or until more than
                                                  // 700 ms after its last press. Pressed at 1000 and
                                                  // released at 1200, it is still listed at 1700 and
                                                  // dropped by the first refresh after that, so short
                                                  // taps remain readable.
                                                  return e.keyCode == 0
                                                         || (! isYoutubeShortcutKeyCurrentlyDown (e.keyCode)
                                                             && now - e.lastPressMs > 700.0);
                                              }),
                              youtubeOverlayKeys.end());
    const auto labels = buildYoutubeShortcutOverlayLabels();
    const auto text = labels.joinIntoString (" + ");
    if (text.isNotEmpty())
    {
        // Renewed on each refresh that has something to show, even when the text is the same,
        // because the delay before clearing counts from here.
        youtubeOverlayLastShownMs = now;
        if (text != heldKeysText)
        {
            heldKeysText = text;
            heldKeyLabels = labels;
            repaint();
        }
    }
    else if (heldKeysText.isNotEmpty() && now - youtubeOverlayLastShownMs > 120.0)
    {
        // Reached once nothing has been shown for more than 120 ms. An earlier refresh without
        // labels keeps the old text, so a brief gap between two keys does not make the overlay
        // flicker.
        heldKeysText.clear();
        heldKeyLabels.clear();
        repaint();
    }
}

void SonvaleEditor::clearYoutubeShortcutOverlay()
{
    youtubeOverlayKeys.clear();
    heldKeyLabels.clear();
    if (heldKeysText.isNotEmpty())
    {
        // The repaint is tied to text having been on screen, so repeated calls outside the mode
        // cost no drawing.
        heldKeysText.clear();
        repaint();
    }
}

// ---------------------------------------------------------------------------
// The follow-playhead view
// ---------------------------------------------------------------------------

void SonvaleEditor::applyYoutubeModeFollow (double beat)
{
    if (arrangerViewShown)
    {
        const float ppb = sharedTimeline.beatWidth;
        if (arrangerViewport.getWidth() <= 0 || ppb <= 0.0f)
            return;
        const int w = juce::jmax (1, arrangerViewport.getViewWidth());
        const int contentWidth = arrangerView.getWidth();
        // The playhead sits at mid-view except near the ends. With 40 pixels a beat and a view 600
        // wide, beat 16 gives 640 - 300 = 340, while beat 4 gives -140 and is held at 0. Content
        // narrower than the view has an upper limit of 0.
        const int x = juce::jlimit (0, juce::jmax (0, contentWidth - w), (int) std::round (beat * ppb) - w / 2);
        // A shift of one pixel is ignored, which spares the ruler update and the redraw on small
        // playhead steps.
        if (std::abs (x - arrangerViewport.getViewPositionX()) < 2)
            return;
        arrangerViewport.setViewPosition (x, arrangerViewport.getViewPositionY());
        // Read back from the viewport, which may have limited the position, so the timeline and
        // the ruler get the scroll really in effect.
        const int scroll = juce::jmax (0, arrangerViewport.getViewPositionX());
        if (scroll != sharedTimeline.scrollX)
        {
            sharedTimeline.scrollX = scroll;
            // Raised only when the shared scroll value has changed, so an unchanged position does
            // not look like a new one.
            ++sharedTimeline.changeCounter;
        }
        beatRuler.scrollX = scroll;
        beatRuler.updateTimeSignatureEditorBounds();
        viewRefreshFlags[2] = 1;
        return;
    }
    bool rollDirty = false, keyboardDirty = false;
    applyYoutubeModeFollowFor (pianoRollViewport, pianoRoll, pianoKeyboard, rollDirty, keyboardDirty, beat);
    // Combined with |= so that a refresh requested elsewhere is not lost when this pass changed
    // nothing.
    viewRefreshFlags[0] |= rollDirty ? 1 : 0;
    viewRefreshFlags[3] |= keyboardDirty ? 1 : 0;
    if (auxPianoRollShown)
    {
        // The second roll is followed on its own, with its own zoom and notes, and reports through
        // flags 4 and 5.
        bool auxDirty = false, auxKeyboardDirty = false;
        applyYoutubeModeFollowFor (auxPianoRollViewport, auxPianoRoll, auxPianoKeyboard, auxDirty, auxKeyboardDirty, beat);
        viewRefreshFlags[4] |= auxDirty ? 1 : 0;
        viewRefreshFlags[5] |= auxKeyboardDirty ? 1 : 0;
    }
}

void SonvaleEditor::applyYoutubeModeFollowFor (juce::Viewport& viewport, PianoRollComponent& roll,
                                               PianoKeyboardComponent& keyboard, bool& rollDirty, bool& keyboardDirty,
                                               double beat)
{
    const float ppb = roll.pixelsPerBeat;
    if (viewport.getWidth() <= 0 || ppb <= 0.0f)
        return;
    const int w = juce::jmax (1, viewport.getViewWidth());
    int x = juce::jlimit (0, juce::jmax (0, roll.getWidth() - w), (int) std::round (beat * ppb) - w / 2);
    if (std::abs (x - viewport.getViewPositionX()) > 1)
    {
        viewport.setViewPosition (x, viewport.getViewPositionY());
        rollDirty = true;
    }
    // From here x is the position actually reached; the range of notes considered below depends on
    // it.
    x = viewport.getViewPositionX();

    // A roll may show another processor's notes; without a provider, or when it answers null, the
    // editor's own processor is read.
    auto* source = roll.editProcessorProvider ? roll.editProcessorProvider() : nullptr;
    const EditorNotes notesAndLinks (source != nullptr ? *source : processor);
    const auto notes = notesAndLinks.getNotes();
    const auto geometry = notesAndLinks.getResolvedNoteGeometrySnapshot();
    // The visible beats plus a quarter beat on either side. With 80 pixels a beat, x at 800 and a
    // width of 640, the range runs from 9.75 to 18.25.
    const double windowStart = juce::jmax (0.0, x / (double) ppb - 0.25);
    const double windowEnd = (x + w) / (double) ppb + 0.25;
    const auto& aux = EditorTracks (processor).getAuxTrackIds();
    const bool mainRoll = &roll == &pianoRoll;
    // When several tracks are drawn, as in multi-track editing or with ghost notes, each of them
    // counts towards the view; otherwise just those the roll accepts for its single mode.
    const bool anyTrack = roll.multiTrackEdit || roll.showGhostNotes;

    double top = 0.0, bottom = 0.0;
    bool any = false;
    for (const auto& n : notes)
    {
        // Aux tracks are passed over for the main roll only, and the roll's own filter applies
        // when active. A note that merely touches the edge of the range still counts.
        if (n.trackId < 0 || (mainRoll && aux.count (n.trackId) != 0)
            || (roll.trackFilterActive && roll.trackFilter.count (n.trackId) == 0)
            || (! anyTrack && ! roll.isTrackSelectedForSingleMode (n.trackId)) || n.startBeat > windowEnd
            || n.startBeat + n.lengthBeats < windowStart)
            continue;
        // The resolved offset wins over the stored one where there is one, so the view follows the
        // height the note is drawn at.
        float cents = n.centsOffset;
        if (geometry != nullptr)
            if (const auto g = geometry->find (n.id))
                cents = g->visualCentsOffset;
        // Rows count downwards from MIDI note 127 at row 0. Note 60 raised by 50 cents is at 127 -
        // 60 - 0.5 = 66.5 and fills the rows up to 67.5.
        const double row = 127.0 - n.midiNote - cents / 100.0;
        top = any ? std::min (top, row) : row;
        bottom = any ? std::max (bottom, row + 1.0) : row + 1.0;
        any = true;
    }
    // With no note in range the height and vertical position stay put, so the view does not drift
    // during rests; the horizontal move above has already been made.
    if (! any)
        return;

    const int h = juce::jmax (1, viewport.getViewHeight());
    // Strips of 38 pixels at the top and 40 at the bottom are kept clear of notes, and the same
    // figures return in the centring below. A view 598 high leaves 520; very low views are
    // reckoned as 80.
    const double usable = h - 38.0 - 40.0;
    const double room = juce::jmax (usable, 80.0);
    const double paddedTop = top - 6.0, paddedBottom = bottom + 6.0;
    const double r = roll.noteHeight;
    const double span = (paddedBottom - paddedTop) * r;
    // The row height at which the notes, with six rows of padding either side, would just fill the
    // room. Notes over rows 60 to 68 pad to 54 to 74, and 520 / 20 gives 26.
    const double fit = room / juce::jmax (paddedBottom - paddedTop, 1.0);
    const bool large = span >= 0.72 * room;
    // Too tall a span shrinks to fit. One filling 72 % of the room, or notes spread over more than
    // 36 rows, keeps its height. Anything smaller grows. The band between 72 % and 100 % stops the
    // zoom from swinging back and forth.
    double wanted;
    if (span > room)
        wanted = juce::jlimit (12.0, 50.0, fit);
    else if (large || bottom - top > 36.0)
        wanted = r;
    else
        wanted = r > fit ? r : juce::jmin (fit, 50.0);
    bool zoomed = false;
    // Differences up to 0.08 are ignored, and a call changes the height by at most 0.45 when
    // shrinking or 0.35 when growing. With 20 padded rows in a room of 520, a height of 14 becomes
    // 14.35, and growth ends near 18.7, where the span counts as large.
    if (std::abs (wanted - r) > 0.08)
    {
        const double maxStep = span > room ? 0.45 : 0.35;
        roll.noteHeight = (float) juce::jlimit (12.0, 50.0, r + juce::jlimit (-maxStep, maxStep, wanted - r));
        roll.geometryDirty = roll.paintCacheDirty = roll.layoutDirty = true;
        // The roll must have its new size before its height is read for the scroll limit below.
        resizeRollToContent (roll);
        rollDirty = keyboardDirty = zoomed = true;
    }

    const double rr = roll.noteHeight;
    const int y = viewport.getViewPositionY();
    const int maxScroll = juce::jmax (0, roll.getHeight() - h);
    // Puts the middle of the padded notes at the middle of the clear band. With a view 598 high
    // that middle is 298, so rows 54 to 74 at 20 pixels give 1280 - 298 = 982.
    const int target = juce::jmin (maxScroll, (int) std::round ((paddedTop + paddedBottom) * rr / 2.0 - (h + 38 - 40) / 2.0));
    const int d = target < 0 ? -y : target - y;
    const double bandTop = y + 38.0, bandBottom = y + h - 40.0;
    // Two tests of urgency: whether the notes themselves leave the clear band, and whether just
    // their padding does.
    const bool notesOutside = top * rr < bandTop || bottom * rr > bandBottom;
    const bool paddedOutside = paddedTop * rr < bandTop || paddedBottom * rr > bandBottom;
    const bool far = std::abs (d) > h / 5;
    enum { none, slow, medium, fast } step = none;
    // Fast when notes are out of the band, medium when only padding is, slow to re-centre after a
    // zoom or when more than a fifth of the view away. Within 2 pixels the view rests.
    if (std::abs (d) > 2)
    {
        if (paddedOutside)
            step = notesOutside ? fast : medium;
        else if (notesOutside && (zoomed || far))
            step = fast;
        else if (zoomed || far)
            step = slow;
    }
    if (step != none)
    {
        // Each call covers a share of the distance, up to a cap: 300 pixels at the fast rate would
        // be 54 and is held to 42, while 100 at the medium rate gives 8.
        const double g = step == fast ? 0.18 : step == medium ? 0.08 : 0.045;
        const int c = step == fast ? 42 : step == medium ? 18 : 8;
        int move = juce::jlimit (-c, c, (int) std::round (d * g));
        // A short distance can round to no movement, as 5 * 0.045 does, and the view would stop
        // short; one pixel keeps it going.
        if (move == 0)
            move = d > 0 ? 1 : -1;
        viewport.setViewPosition (viewport.getViewPositionX(), juce::jlimit (0, maxScroll, y + move));
        rollDirty = keyboardDirty = true;
    }
    // The keyboard beside the roll copies the final scroll and row height, so its keys stay level
    // with the rows even when this pass moved nothing.
    keyboard.viewY = viewport.getViewPositionY();
    keyboard.noteHeight = roll.noteHeight;
    keyboard.repaint();
}
