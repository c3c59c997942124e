// The link ratio field on a real roll and processor: what it shows, what a
// typed text does to the link (and the undo history), what can be typed,
// how Return, Escape and focus loss close it, and where it sits. Run under
// xvfb-run (the focus test puts the roll in a window).

#include "RollGestureRig.h"

#include "model/HarmonicLink.h"
#include "processor/NotesAndLinks.h"

#include "support/MessagePump.h"
#include "support/NoteBuilders.h"
#include "support/XServerErrors.h"

namespace
{
using rolltest::RollRig;
using rolltest::undoCount;

// A roll with two notes on beat 0 and one link between them, 5/4 unless a test asks otherwise. It
// derives from RollRig, so the tests reach the roll and the processor directly.
struct LinkRig : RollRig
{
    int master = -1, slave = -1, link = -1;
    LinkRig (int slaveHarmonic = 5, int masterHarmonic = 4)
    {
        // A fixed size, because the field's place near the right and bottom edges is worked out
        // from 1200 by 800.
        roll->setSize (1200, 800);
        master = zibrotest::addStoredNote (*p, 60, 0.0f).id;
        slave = zibrotest::addStoredNote (*p, 64, 0.0f).id;
        link = zibrotest::addLink (*p, slave, master, slaveHarmonic, masterHarmonic);
    }
    // Looks the link up in the model on each call, so it shows what was really stored. A missing
    // link gives 0/0, which no expected ratio equals.
    std::pair<int, int> ratio() const
    {
        for (const auto& l : p->getNotesAndLinks().getLinks())
            if (l.id == link)
                return { l.slaveHarmonic, l.masterHarmonic };
        return { 0, 0 };
    }
    void open (juce::Point<int> at = { 400, 300 })
    {
        // The dialog takes the master number before the slave number, the reverse of the pair and
        // of the text shown, so the two are swapped in the call below.
        const auto [s, m] = ratio();
        roll->showRatioInputDialog (link, m, s, at);
    }
    void press (int key)
    {
        // A failed assertion leaves this helper but not the calling test, which carries on with
        // its own checks.
        ASSERT_NE (roll->ratioEditor, nullptr);
        roll->ratioEditor->keyPressed (juce::KeyPress (key));
        zibrotest::pumpPending(); // the field reports its keys one message later
    }
};
} // namespace

TEST (PianoRollRatioField, ReadsAsRatioOrHarmonicAndSitsInsideTheRoll)
{
    LinkRig fifth (3, 2);
    fifth.open();
    ASSERT_NE (fifth.roll->ratioEditor, nullptr);
    EXPECT_EQ (fifth.roll->ratioEditor->getText(), "3/2");
    EXPECT_EQ (fifth.roll->ratioEditLinkId, fifth.link);
    EXPECT_TRUE (fifth.roll->ratioEditor->isVisible());
    EXPECT_EQ (fifth.roll->ratioEditor->getParentComponent(), fifth.roll.get());
    // Half of 76 and half of 28 are taken off the click at 400, 300, which puts the corner at 362,
    // 286.
    EXPECT_EQ (fifth.roll->ratioEditor->getBounds(), juce::Rectangle<int> (400 - 38, 300 - 14, 76, 28))
        << "a short text gives the 76 px field, centred on the click";

    LinkRig harmonic (5, 1);
    harmonic.open ({ 10, 3 });
    ASSERT_NE (harmonic.roll->ratioEditor, nullptr);
    // With a master number of 1 the text is just the harmonic, without a slash.
    EXPECT_EQ (harmonic.roll->ratioEditor->getText(), "5");
    // Centring on 10, 3 would put the corner at -28, -11; the field is held 4 px inside the roll
    // instead.
    EXPECT_EQ (harmonic.roll->ratioEditor->getPosition(), juce::Point<int> (4, 4)) << "at the left and top edges";
    harmonic.roll->cancelRatioEdit();
    harmonic.open ({ 1199, 799 });
    EXPECT_EQ (harmonic.roll->ratioEditor->getPosition(), juce::Point<int> (1200 - 76 - 4, 800 - 28 - 4));

    harmonic.roll->cancelRatioEdit();
    harmonic.roll->setGuiScale (1.5f);
    // The text comes from the numbers passed in, not from the link, which is still 5/1. Two
    // five-digit numbers make a text long enough to widen the field.
    harmonic.roll->showRatioInputDialog (harmonic.link, 32767, 32749, { 600, 400 });
    const auto& field = *harmonic.roll->ratioEditor;
    // Height and font follow the scale: 28 * 1.5 = 42 px, and 22.5 is 1.5 times 15.
    EXPECT_EQ (field.getHeight(), 42);
    EXPECT_FLOAT_EQ (field.getFont().getHeight(), 22.5f);
    // Measured with the field's own font, so the expected width does not depend on which fonts the
    // machine has.
    const int textWidth = (int) std::ceil (field.getFont().getStringWidthFloat ("32749/32767"));
    EXPECT_EQ (field.getWidth(), std::max (76, textWidth + 36)) << "a long text widens it";
}

TEST (PianoRollRatioField, TypedTextsSetTheReducedRatioOrChangeNothingWithoutAStep)
{
    struct Case
    {
        juce::String typed;
        int slave, master; // 0: the link keeps 5/4, no undo step
    };
    // The ratio is reduced before its size is judged: 65536/32768 becomes 2/1 and passes, while
    // 40000/3 cannot shrink and is refused. 4294967299 is 2^32 + 3, so a number cut to 32 bits
    // would read as 3 and wrongly give 3/2.
    const Case cases[] = {
        { "6/4", 3, 2 },        { "6:4", 3, 2 },       { "7", 7, 1 },          { "65536/32768", 2, 1 },
        { " 9/8 ", 9, 8 },      { "3/2:1", 3, 2 },     { "3/2/1", 0, 0 },      { "0/3", 0, 0 },
        { "/2", 0, 0 },         { "3/", 0, 0 },        { "", 0, 0 },           { "40000/3", 0, 0 },
        { "0", 0, 0 },          { "99999999999999999999", 0, 0 },          { "4294967299/2", 0, 0 },
        { "3/99999999999999999999", 0, 0 },
    };
    for (const auto& c : cases)
    {
        LinkRig r;
        // A selected note makes the outcome visible: a commit that works clears it and selects the
        // link, a refused text leaves both selections as they were.
        r.roll->selectedNoteIds = { r.master };
        r.open();
        // Setting the text directly bypasses the filter on typed characters, so the spaces in "
        // 9/8 " reach the parser.
        r.roll->ratioEditor->setText (c.typed, false);
        // Counted after the field is open, so only the commit itself can add a step.
        const auto steps = undoCount (*r.p);
        r.press (juce::KeyPress::returnKey);
        // Return closes the field for a refused text too; it does not stay open for a correction.
        EXPECT_EQ (r.roll->ratioEditor, nullptr) << c.typed;
        EXPECT_EQ (r.roll->ratioEditLinkId, -1);
        const bool changes = c.slave != 0;
        EXPECT_EQ (r.ratio(), changes ? std::make_pair (c.slave, c.master) : std::make_pair (5, 4)) << "'" << c.typed << "'";
        EXPECT_EQ (undoCount (*r.p), steps + (changes ? 1 : 0)) << c.typed;
        EXPECT_EQ (r.roll->selectedLinkId, changes ? r.link : -1) << c.typed;
        EXPECT_EQ (r.roll->selectedNoteIds.empty(), changes) << c.typed;
    }

    // A link gone meanwhile: the step is taken, the selection stays.
    LinkRig r;
    r.roll->selectedNoteIds = { r.master };
    const auto steps = undoCount (*r.p);
    // The text is valid, so parsing succeeds and the undo step is taken before the link turns out
    // to be missing. The result is false all the same.
    EXPECT_FALSE (r.roll->parseAndApplyRatio (9999, "3/2"));
    EXPECT_EQ (undoCount (*r.p), steps + 1);
    EXPECT_EQ (r.roll->selectedNoteIds, std::set<int> { r.master });
    EXPECT_EQ (r.roll->selectedLinkId, -1);
}

TEST (PianoRollRatioField, OnlyDigitsSlashAndColonUpTo23CharactersCanBeTyped)
{
    LinkRig r;
    r.open();
    auto& field = *r.roll->ratioEditor;
    field.setText ({}, false);
    // Unlike setText, inserting at the caret goes through the filter, which drops single
    // characters and keeps the rest of the text.
    field.insertTextAtCaret ("1a2 /-3;4:5.");
    EXPECT_EQ (field.getText(), "12/34:5");
    field.setText ({}, false);
    field.insertTextAtCaret (juce::String::repeatedString ("9", 30));
    EXPECT_EQ (field.getText().length(), 23);
}

TEST (PianoRollRatioField, EscapeKeepsTheRatioAndANewFieldReplacesTheOpenOneUncommitted)
{
    LinkRig r;
    r.open();
    r.roll->ratioEditor->setText ("7/4", false);
    const auto steps = undoCount (*r.p);
    r.press (juce::KeyPress::escapeKey);
    EXPECT_EQ (r.roll->ratioEditor, nullptr);
    EXPECT_EQ (r.ratio(), std::make_pair (5, 4));
    EXPECT_EQ (undoCount (*r.p), steps);

    r.open();
    r.roll->ratioEditor->setText ("7/4", false);
    // A safe pointer turns null when its component is deleted, which shows that the first field
    // was destroyed and not just hidden.
    juce::Component::SafePointer<juce::Component> first (r.roll->ratioEditor.get());
    r.open ({ 100, 100 });
    EXPECT_EQ (first, nullptr) << "the open field went";
    // The new field reads 5/4 from the link; the 7/4 left in the old one is lost.
    EXPECT_EQ (r.roll->ratioEditor->getText(), "5/4");
    EXPECT_EQ (r.ratio(), std::make_pair (5, 4)) << "the old field was cancelled";
    // The first call applies 5/4 over 5/4 and closes the field, which takes the one step counted
    // below.
    r.roll->commitRatioEdit();
    r.roll->commitRatioEdit(); // nothing open: nothing happens
    EXPECT_EQ (undoCount (*r.p), steps + 1) << "the unchanged text still sets the ratio once";
}

// A real window is needed because focus moves only between components that are showing on the
// desktop.
TEST (PianoRollRatioField, ClickingElsewhereCommitsThroughTheFocusLoss)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display (xvfb-run)";
    prepareXServerForWindows();
    LinkRig r;
    juce::Component window;
    juce::TextButton elsewhere ("elsewhere");
    window.setBounds (50, 50, 1300, 800);
    window.addAndMakeVisible (*r.roll);
    window.addAndMakeVisible (elsewhere);
    // Right of the 1200 px roll, so the button is outside it and does not cover the field.
    elsewhere.setBounds (1210, 10, 80, 30);
    elsewhere.setWantsKeyboardFocus (true);
    window.addToDesktop (0);
    window.setVisible (true);
    // Lets the window system's messages arrive before the field opens and asks for the focus.
    zibrotest::pumpPending();

    r.open();
    // Used only while the field is open; the focus loss deletes it, so the check afterwards goes
    // through the roll.
    auto* field = r.roll->ratioEditor.get();
    ASSERT_NE (field, nullptr);
    field->setText ("9/8", false);
    ASSERT_TRUE (field->hasKeyboardFocus (false)) << "the field takes the keys when it opens";
    elsewhere.grabKeyboardFocus();
    zibrotest::pumpPending();
    EXPECT_EQ (r.roll->ratioEditor, nullptr);
    EXPECT_EQ (r.ratio(), std::make_pair (9, 8));
    // The rig owns the roll, so it is taken out of the window before the window is destroyed.
    window.removeChildComponent (r.roll.get());
}
