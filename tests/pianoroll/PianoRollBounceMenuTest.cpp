// The bounce menu of a sung note (when "Bounce to Audio" is offered, what
// a choice does) and the gate that lets the chord menu's popups take the
// roll's mouse events, on a real roll and processor with the roll's test
// clock. Run under xvfb-run.

#include "ChordMenuRig.h"
#include "RollFacetCalls.h"
#include "RollGestureRig.h"

#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"

#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

namespace
{
using rolltest::MenuRig;
using rolltest::popupEvent;
using rolltest::RollRig;

constexpr int leftButton = juce::ModifierKeys::leftButtonModifier;

// What the roll showed through its menu seam.
struct ShownMenu
{
    std::vector<std::pair<juce::String, bool>> items; // text, enabled
    juce::PopupMenu::Options options;
    std::function<void (int)> chosen;

    // The callback keeps a pointer to this object, so the object has to stay at its address for as
    // long as the roll may open a menu.
    explicit ShownMenu (PianoRollComponent& roll)
    {
        // Stands in for showing the menu. Texts and enabled states are copied out while the menu
        // exists, and the result callback is stored instead of called, so a test decides when to
        // answer and with which result.
        roll.onShowMenu = [this] (juce::PopupMenu& menu, const juce::PopupMenu::Options& o, std::function<void (int)> c) {
            items.clear();
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                items.emplace_back (it.getItem().text, it.getItem().isEnabled);
            options = o;
            chosen = std::move (c);
        };
    }
    // Position, text and enabled state must all match, so a greyed entry or an empty menu counts
    // as not offered.
    bool bounceEnabled() const { return ! items.empty() && items[0].first == "Bounce to Audio" && items[0].second; }
};

// Writes to the first track, so the rig's processor must have at least one.
void setKind (RollRig& r, Sonvale::SynthType kind)
{
    r.p->getTrackSettings().getTracksForEdit()[0].synthType = kind;
}

// The phrase holds silence, since its place in time is what matters: it lasts samples / sampleRate
// seconds from startSeconds. For example, 21609 samples at 44100 Hz from 1.005 s end at 1.495 s.
void storePhrase (RollRig& r, double startSeconds, int samples, int sampleRate)
{
    rolltest::storeRenderedPhrase (*r.p, 0, std::vector<float> ((size_t) samples, 0.0f), sampleRate, startSeconds);
}
} // namespace

// --- bounce menu ---

TEST (PianoRollBounceMenu, UtauAlwaysOffersTheBounceDiffSingerOnlyWithinARenderedPhrase)
{
    // The note spans beats 2 to 3: 1.0 s to 1.5 s at 120 bpm.
    struct Case
    {
        const char* what;
        Sonvale::SynthType kind;
        float bpm;
        // In seconds, while the note's place is given in beats; the tempo of the case decides
        // whether the two meet.
        double phraseStart; // < 0: no phrase
        int samples, rate;
        bool enabled;
    };
    using Kind = Sonvale::SynthType;
    // The cases bracket the tolerance between 5 and 11 ms. 21609 samples from 1.005 s end at 1.495
    // s, 5 ms inside the note at both ends, and still count; 65665 samples from 0 end at 1.489 s,
    // 11 ms early, and do not. At 60 bpm the note lies at 2.0 to 3.0 s, past that first phrase.
    // The sound font case has ten seconds of audio over the note and is refused for its track kind
    // alone.
    const Case cases[] = {
        { "UTAU without any render", Kind::Utau, 120.0f, -1.0, 0, 0, true },
        { "DiffSinger before its render", Kind::DiffSinger, 120.0f, -1.0, 0, 0, false },
        { "a phrase 5 ms short at both ends", Kind::DiffSinger, 120.0f, 1.005, 21609, 44100, true },
        { "a phrase starting 11 ms late", Kind::DiffSinger, 120.0f, 1.011, 44100, 44100, false },
        { "a phrase ending 11 ms early", Kind::DiffSinger, 120.0f, 0.0, 65665, 44100, false },
        { "at 60 bpm the note lies later", Kind::DiffSinger, 60.0f, 1.005, 21609, 44100, false },
        { "an unset tempo counts as 120", Kind::DiffSinger, 0.0f, 1.005, 21609, 44100, true },
        { "a phrase without a sample rate covers nothing", Kind::DiffSinger, 120.0f, 0.0, 44100, 0, false },
        { "a sound font track", Kind::SoundFont, 120.0f, 0.0, 441000, 44100, false },
    };
    for (const auto& c : cases)
    {
        // A new rig for each case, so no phrase or tempo carries over from the case before.
        RollRig r;
        setKind (r, c.kind);
        rolltest::storeRawParameter (*r.p, "previewBpm", c.bpm); // unclamped, as a stored project may hold it
        if (c.phraseStart >= 0.0)
            storePhrase (r, c.phraseStart, c.samples, c.rate);
        const auto n = zibrotest::addStoredNote (*r.p, 60, 2.0f, 1.0f);
        ShownMenu shown (*r.roll);
        r.roll->showBounceContextMenu (300, 200, n.id);
        // Asserted before items[2] is read, which would be out of range in a shorter menu.
        ASSERT_EQ (shown.items.size(), 3u) << c.what;
        EXPECT_EQ (shown.items[2].first, "Cancel");
        EXPECT_EQ (shown.bounceEnabled(), c.enabled) << c.what;
    }

    RollRig r;
    setKind (r, Kind::Utau);
    // Set before the menu opens, so the width of 300 and the item height of 36 below are those
    // that belong to a scale of 1.5.
    r.roll->setGuiScale (1.5f);
    ShownMenu shown (*r.roll);
    // No note with this id was stored. Even on a UTAU track, which otherwise needs no render, the
    // bounce must then not be offered.
    r.roll->showBounceContextMenu (300, 200, 9999);
    EXPECT_FALSE (shown.bounceEnabled()) << "a note gone before the menu opened";
    EXPECT_EQ (shown.options.getTargetScreenArea(), juce::Rectangle<int> (300, 200, 1, 1));
    EXPECT_EQ (shown.options.getMinimumWidth(), 300);
    EXPECT_EQ (shown.options.getStandardItemHeight(), 36);
}

TEST (PianoRollBounceMenu, EveryResultCommitsAndAFailedBounceAddsNoLineOfItsOwn)
{
    RollRig r;
    setKind (r, Sonvale::SynthType::Utau);
    const auto n = zibrotest::addStoredNote (*r.p, 60, 0.0f);
    ShownMenu shown (*r.roll);
    // A popup menu reports 0 when it is dismissed without a choice, so this covers two results
    // that stand for a choice and the dismissal. No audio has been rendered, so a bounce can
    // produce nothing.
    for (const int result : { 1, 2, 0 })
    {
        r.roll->showBounceContextMenu (10, 10, n.id);
        // Read after the menu has opened, so that the one expected commit can only come from the
        // answer.
        const auto commits = r.roll->projectionCommitChecks;
        r.log.clear();
        shown.chosen (result);
        EXPECT_EQ (r.roll->projectionCommitChecks, commits + 1) << result;
        for (const auto& line : r.log)
            EXPECT_FALSE (line.startsWith ("[UI] Note bounced to: ")) << "nothing rendered to bounce";
        EXPECT_FALSE (r.notes().findNoteById (n.id)->hasSampleOverlay());
    }
    r.roll->showBounceContextMenu (10, 10, n.id);
    // Copies the callback, destroys the roll and then answers, as can happen when an editor closes
    // under an open menu. No expectation follows: the test is that the call returns without
    // touching the destroyed roll.
    const auto late = shown.chosen;
    r.roll.reset();
    late (1); // the roll went first: nothing
}

// --- the popups' mouse gate ---

namespace
{
// The chord browser open beside the root selector, the pointer activity's quiet period over.
PianoRollComponent::ChordDropdownComponent& openBrowser (MenuRig& r)
{
    // Opens the chord menu and hovers over its root row, which brings up the browser, then moves
    // the test clock on by 400 ms. The returned reference is good only until the browser closes.
    r.open();
    r.hoverRoot (r.rootRow ("Chords (From Root)"));
    r.later (400);
    return *r.roll->chordDropdown;
}

// A point gap pixels right of the browser at half its height, turned from screen coordinates into
// the roll's. With the right edge at screen x 700, the roll at x 100 and a gap of 5, x is 605. The
// browser must be open when this is called.
juce::Point<int> besideBrowser (MenuRig& r, int gap)
{
    const auto bounds = r.roll->chordDropdown->getScreenBounds();
    return juce::Point<int> (bounds.getRight() + gap, bounds.getCentreY()) - r.roll->getScreenPosition();
}
} // namespace

TEST (PianoRollContextGate, WithoutPopupsEveryEventIsTheRolls)
{
    MenuRig r;
    auto& roll = *r.roll;
    // With no popup open the flag must make no difference, and the press that follows starts a box
    // selection as usual.
    for (const bool closeIfOutside : { true, false })
        EXPECT_FALSE (roll.consumeMouseEventForContextMenu (rolltest::eventAt (roll, { 400, 400 }, leftButton),
                                                            closeIfOutside));
    roll.mouseDown (rolltest::eventAt (roll, { 400, 400 }, leftButton));
    EXPECT_TRUE (roll.isBoxSelecting);
    roll.mouseUp (rolltest::eventAt (roll, { 400, 400 }, 0));
}

TEST (PianoRollContextGate, NearPressesAndFarDragsKeepTheMenuAFarPressClosesItAndIsNotTheRolls)
{
    // A press on the grid starts a box selection with one tool and a new note with the other, so
    // both are tried to show that the closing press starts neither.
    for (const auto tool : { PianoRollComponent::Pointer, PianoRollComponent::Pen })
    {
        MenuRig r;
        auto& roll = *r.roll;
        roll.setCurrentTool (tool);
        openBrowser (r);
        ASSERT_NE (roll.contextRootDropdown, nullptr);

        roll.mouseDown (rolltest::eventAt (roll, besideBrowser (r, 5), leftButton));
        EXPECT_NE (roll.chordDropdown, nullptr) << "5 px off the border is still the menu's";
        EXPECT_NE (roll.contextRootDropdown, nullptr);
        r.later (400);
        // Taken while the browser is open and kept, because the closing press removes the
        // component whose bounds it is measured from.
        const auto far = besideBrowser (r, 50);
        roll.mouseDrag (rolltest::dragAt (roll, (float) far.x, (float) far.y));
        roll.mouseUp (rolltest::eventAt (roll, far, 0));
        EXPECT_NE (roll.chordDropdown, nullptr) << "drags and releases never close it";
        EXPECT_NE (roll.contextRootDropdown, nullptr);

        r.later (400);
        const auto notesBefore = r.notes().getNotes().size();
        roll.mouseDown (rolltest::eventAt (roll, far, leftButton));
        EXPECT_FALSE (roll.hasOpenContextDropdowns()) << "browser and root selector closed at once";
        EXPECT_FALSE (roll.isBoxSelecting);
        EXPECT_FALSE (roll.noteCreateDragActive);
        // Moves on and releases as a hand would after the closing press. As that press began no
        // gesture in the roll, the movement must not turn into a selection or a note.
        roll.mouseDrag (rolltest::dragAt (roll, (float) far.x + 80.0f, (float) far.y + 40.0f));
        roll.mouseUp (rolltest::eventAt (roll, far + juce::Point<int> (80, 40), 0));
        EXPECT_EQ (r.notes().getNotes().size(), notesBefore) << "no note from the closing press";
        EXPECT_FALSE (roll.isBoxSelecting);
        // Lets messages still queued from the closing run before the rig is destroyed.
        zibrotest::pumpPending();
    }
}

TEST (PianoRollContextGate, APress100MsAfterTheClosingPressIsSwallowedOne150MsAfterIsHandled)
{
    // The two times lie on either side of the 120 ms limit used in the expectation below.
    for (const double after : { 100.0, 150.0 })
    {
        MenuRig r;
        auto& roll = *r.roll;
        openBrowser (r);
        roll.mouseDown (rolltest::eventAt (roll, besideBrowser (r, 50), leftButton));
        ASSERT_FALSE (roll.hasOpenContextDropdowns());
        r.later (after);
        // Reset so that the outcome rests on the time since the popups closed and not on this
        // stored press time.
        roll.lastPointerPressTime = {};
        roll.mouseDown (rolltest::eventAt (roll, { 900, 600 }, leftButton));
        // One expectation serves both passes: at 100 ms the press is swallowed and no box
        // selection starts, at 150 ms it does.
        EXPECT_EQ (roll.isBoxSelecting, after > 120.0) << after;
        roll.mouseUp (rolltest::eventAt (roll, { 900, 600 }, 0));
        zibrotest::pumpPending();
    }
}
