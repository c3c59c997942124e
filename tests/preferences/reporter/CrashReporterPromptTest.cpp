// The crash-report prompt itself: Dismiss and its trim, Escape, the prompt's
// end with its editor, a screenshot.

#include "CrashReporterFixture.h"

#include "preferences/CrashHandler.h"
#include "preferences/CrashReporter.h"
#include "preferences/ServerAddresses.h"
#include "support/FakePrograms.h"
#include "support/FakeServer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
// Stamps 00 to 59 get ages of 1 to 60 hours, so a lower stamp is a newer log and the fifty to keep
// are 00 to 49.
TEST_F (CrashReporterTest, DismissMarksAndKeepsTheFiftyNewest)
{
    juce::Array<juce::File> all;
    for (int i = 0; i < 60; ++i)
        all.add (writeLog (juce::String (i).paddedLeft ('0', 2), logText ("0.5.2"), i + 1));
    CrashReporter::checkAndPrompt (&editor, false);
    auto* prompt = findPrompt();
    ASSERT_NE (prompt, nullptr);
    prompt->dismissButton.triggerClick();
    zibrotest::pumpPending();
    EXPECT_EQ (findPrompt(), nullptr);
    const auto left = CrashHandler::getCrashDirectory().findChildFiles (juce::File::findFiles, false, "crash_*");
    EXPECT_EQ (left.size(), 50);
    for (const auto& f : left)
    {
        EXPECT_EQ (f.getFileExtension(), ".submitted");
        // "crash_" is six characters long, so positions 6 and 7 hold the stamp: "crash_07_..."
        // gives 7. This relies on the stamps being padded to two digits.
        EXPECT_LT (f.getFileNameWithoutExtension().substring (6, 8).getIntValue(), 50) << f.getFileName();
    }
    EXPECT_EQ (server.requestCount(), 0u);
}

TEST_F (CrashReporterTest, EscapeWithAModifierOrAnotherKeyIsNotTaken)
{
    writeLog ("1", logText ("0.5.2"), 1);
    CrashReporter::checkAndPrompt (&editor, false);
    // The accepted Escape deletes the prompt inside keyPressed; a SafePointer turns null then,
    // where a plain pointer would dangle.
    juce::Component::SafePointer<Prompt> prompt (findPrompt());
    ASSERT_NE (prompt.getComponent(), nullptr);
    const juce::KeyPress notTaken[] = {
        { juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0 },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0 },
        { juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0 },
        { juce::KeyPress::returnKey, 0, 0 },
        { 'a', 0, 'a' },
    };
    for (const auto& key : notTaken)
    {
        EXPECT_FALSE (prompt->keyPressed (key)) << key.getTextDescription();
        // Stops the loop before a prompt that closed by mistake is dereferenced for the next key.
        ASSERT_NE (prompt.getComponent(), nullptr);
    }
    EXPECT_TRUE (prompt->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (prompt.getComponent(), nullptr);
    // Escape counts as Dismiss: the log is marked and not offered again.
    EXPECT_FALSE (CrashHandler::hasUnsubmittedCrashReports());
}

TEST_F (CrashReporterTest, ThePromptGoesWithItsEditorAndJoinsItsUpload)
{
    setUploadAddress();
    stall = true;
    const auto log = writeLog ("1", logText ("0.5.2"), 1);
    auto parent = std::make_unique<juce::Component>();
    parent->setSize (600, 400);
    CrashReporter::checkAndPrompt (parent.get(), false);
    Prompt* raw = nullptr;
    for (auto* child : parent->getChildren())
        raw = dynamic_cast<Prompt*> (child);
    ASSERT_NE (raw, nullptr);
    // Taken while the prompt is alive, since `raw` dangles once the parent is gone.
    juce::Component::SafePointer<Prompt> prompt (raw);
    prompt->sendReports();
    // Only from here on is an upload known to be in flight; destroying the parent earlier could
    // miss the case of a worker still waiting on curl.
    ASSERT_TRUE (server.waitForStall (20000));
    parent.reset(); // the prompt goes with it, its curl killed and its worker joined
    EXPECT_EQ (prompt.getComponent(), nullptr);
    zibrotest::pumpPending();
    EXPECT_TRUE (log.existsAsFile()) << "an upload cut short is offered again";
}

TEST_F (CrashReporterTest, Screenshot)
{
    setUploadAddress();
    struct Editor : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff3a4a6a));
            g.setColour (juce::Colours::white);
            g.drawText ("editor below", getLocalBounds().removeFromTop (40), juce::Justification::centred);
        }
    } below;
    below.setSize (900, 500);
    writeLog ("1", logText ("0.5.2"), 1);
    writeLog ("2", logText ("0.5.2"), 2);
    CrashReporter::checkAndPrompt (&below, false);
    // findPrompt searches the fixture's `editor`, so a prompt over another component has to be
    // looked up by hand.
    Prompt* prompt = nullptr;
    for (auto* child : below.getChildren())
        prompt = dynamic_cast<Prompt*> (child);
    ASSERT_NE (prompt, nullptr);
    const auto image = below.createComponentSnapshot (below.getLocalBounds(), true, 1.0f);
    zibrotest::savePng (image, juce::File (ZIBRO_REPORTER_RENDER_DIR).getChildFile ("crash_prompt.png"));
    // The card is centred in the 900 by 500 editor: (900 - 520) / 2 = 190 and (500 - 230) / 2 =
    // 135. Dismiss ends 24 pixels inside its right edge, at 686.
    EXPECT_EQ (prompt->getCardBounds(), juce::Rectangle<int> (190, 135, 520, 230));
    EXPECT_EQ (prompt->dismissButton.getRight(), 190 + 520 - 24);
    // This is the centre of the card, which must hide the editor's own fill colour.
    EXPECT_EQ (image.getPixelAt (450, 250), juce::Colour (0xff20232d));
    prompt->close();
}
} // namespace
