// The audio export dialog: what a new one shows, how the formats show their
// rows, the targets and the chooser it asks for, its checks, the duration
// line, and real exports through the processor's exporter (read back with
// sox's soxi), a cancel, and a dialog closed while its export runs.
// Pictures go to ZIBRO_EDITOR_SHOTS (else editor-shots).

#include "ChooserAnswers.h"
#include "EditorWiringRig.h"

#include "editor/ExportAudioDialog.h"
#include "processor/FileExchange.h"
#include "processor/Transport.h"
#include "processor/UserSettings.h"
#include "support/MessagePump.h"
#include "support/ScopedTempHome.h"
#include "support/TestAudioFiles.h"
#include "userdata/ZibroPaths.h"

#include <filesystem>

namespace
{
using namespace editortest;
using Format = FileExchange::ExportFormat;
using Dialog = ExportAudioDialogComponent;

// The fallback is an absolute path under the folder the tests are started from, so without the
// variable the pictures follow the working directory.
juce::File shotsFolder()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable (
        "ZIBRO_EDITOR_SHOTS", juce::File::getCurrentWorkingDirectory().getChildFile ("editor-shots").getFullPathName()));
}

// The numbers are indices into formatButtons, written as Dialog::wav and so on. A button that
// isn't listed is switched off, so a call replaces the earlier selection and an empty list leaves
// no format on.
void setFormats (Dialog& d, std::initializer_list<int> on)
{
    for (int i = 0; i < 5; ++i)
        d.formatButtons[(size_t) i].setToggleState (std::find (on.begin(), on.end(), i) != on.end(), juce::dontSendNotification);
    // The toggles above change silently, so the rows and the export button follow only through
    // this call. Without it a test would still see the layout of the previous selection.
    d.updateFormatUI();
}

// Typed into the two editors; their change messages arrive on the message loop.
void setRange (Dialog& d, const char* start, const char* end)
{
    d.startEditor.setText (start, true);
    d.endEditor.setText (end, true);
    // Tests read the duration line or start an export straight after this helper, so the changes
    // have to be delivered before it returns.
    zibrotest::pumpPending();
}

// The thirteen controls an export locks, and the export button.
std::vector<juce::Component*> lockedByExport (Dialog& d)
{
    // The five format buttons and the eight controls below make up the list. The export button
    // isn't in it, so callers check that one separately. The pointers belong to the dialog and
    // must not be used once it is gone.
    std::vector<juce::Component*> c;
    for (auto& b : d.formatButtons)
        c.push_back (&b);
    for (juce::Component* x : std::initializer_list<juce::Component*> { &d.bitDepthSelector, &d.bitrateSelector,
                                                                        &d.sampleRateSelector, &d.ditherToggle, &d.stemsToggle,
                                                                        &d.tailSlider, &d.startEditor, &d.endEditor })
        c.push_back (x);
    return c;
}

// Replaces the file chooser with a closure that records the request and answers at once. By the
// time startExport returns, the request is in asked and the export has started or been turned
// down. Set answer before calling startExport; an empty file stands for a cancelled chooser.
struct DialogRig : WiringRig
{
    // The order of the members matters: folder is built from out's path, and the closure in
    // answers uses asked and answer, so answers is made last and destroyed first.
    zibrotest::ScopedTempDir out;
    juce::File folder { out.path().string() };
    std::vector<editorfiles::ChooserRequest> asked;
    juce::File answer;
    ScopedChooserAnswers answers { [this] (const editorfiles::ChooserRequest& request, editorfiles::ChooserAnswer done) {
        asked.push_back (request);
        done (answer);
    } };
    // A zero tail makes a file exactly as long as its range, which the sample counts read by soxi
    // depend on. The dialog's slider starts from this value, so it has to be set before a Dialog
    // is built.
    DialogRig() : WiringRig (true) { p().getFileExchange().exportMaxTailSeconds = 0.0; }
    // Keeps the message loop turning while it waits. Callers assert the result, so an export that
    // never ends fails the test instead of hanging it.
    bool finish (Dialog& d) { return zibrotest::pumpUntil ([&d] { return ! d.isExporting(); }, 120000); }
};

TEST (ExportAudioDialog, ANewDialogAndItsRows)
{
    EDITOR_NEEDS_DISPLAY();
    DialogRig r;
    // Overrides the rig's zero before the dialog exists, so that the slider check below shows the
    // value was taken from the exporter.
    r.p().getFileExchange().exportMaxTailSeconds = 6.5;
    Dialog d (r.p());
    zibrotest::pumpPending(); // the selectors' first notifications
    EXPECT_EQ (d.getWidth(), 460);
    EXPECT_EQ (d.getHeight(), 462);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (d.formatButtons[(size_t) i].getToggleState(), i == Dialog::wav) << i;
    // Id 2 is 24-bit and id 1 is 16-bit, as the soxi test confirms from the written files.
    EXPECT_EQ (d.bitDepthSelector.getSelectedId(), 2);
    EXPECT_FALSE (d.ditherToggle.getToggleState());
    EXPECT_EQ (d.bitrateSelector.getSelectedId(), 7);
    EXPECT_FALSE (d.bitrateSelector.isVisible());
    EXPECT_EQ (d.sampleRateSelector.getSelectedId(), 1);
    EXPECT_FALSE (d.stemsToggle.getToggleState());
    EXPECT_DOUBLE_EQ (d.tailSlider.getValue(), 6.5);
    EXPECT_EQ (d.startEditor.getText(), "0.0");
    // isVisible reports a component's own flag, not its parent's, so the rows can be checked
    // before the dialog itself is shown.
    EXPECT_TRUE (d.bitDepthSelector.isVisible() && d.ditherToggle.isVisible() && d.exportButton.isEnabled());
    d.setVisible (true);
    zibrotest::savePng (d.createComponentSnapshot (d.getLocalBounds()), shotsFolder().getChildFile ("export-audio-dialog.png"));

    // The synchronous notification lets the dither toggle follow before the next line reads it. A
    // silent change would leave the toggle as it was.
    d.bitDepthSelector.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (d.ditherToggle.getToggleState()) << "16-bit turns dither on";
    d.bitDepthSelector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (d.ditherToggle.getToggleState());

    setFormats (d, {});
    EXPECT_FALSE (d.exportButton.isEnabled());
    EXPECT_FALSE (d.bitDepthSelector.isVisible() || d.bitDepthLabel.isVisible() || d.ditherToggle.isVisible());
    // Called directly, past the disabled button: startExport has its own check for an empty
    // selection and stops before it asks for a file.
    d.startExport();
    EXPECT_EQ (d.statusLabel.getText(), "Select at least one format");
    EXPECT_TRUE (r.asked.empty());

    setFormats (d, { Dialog::mp3 });
    EXPECT_TRUE (d.bitrateSelector.isVisible() && d.bitrateLabel.isVisible());
    EXPECT_FALSE (d.bitDepthSelector.isVisible());
    // A hidden row also gives up its bounds, which lets the bitrate row take its place 12 px below
    // the first format button. With both kinds of format on, the bitrate row sits 4 px below the
    // bit depth row instead.
    EXPECT_TRUE (d.bitDepthSelector.getBounds().isEmpty());
    EXPECT_EQ (d.bitrateSelector.getY(), d.formatButtons[0].getBottom() + 12) << "the bitrate row moves up";
    zibrotest::savePng (d.createComponentSnapshot (d.getLocalBounds()), shotsFolder().getChildFile ("export-audio-dialog-mp3.png"));

    setFormats (d, { Dialog::wav, Dialog::vorbis });
    EXPECT_EQ (d.bitrateSelector.getY(), d.bitDepthSelector.getBottom() + 4);
}

TEST (ExportAudioDialog, TargetsAndTheChooserTheyAskFor)
{
    EDITOR_NEEDS_DISPLAY();
    DialogRig r;
    Dialog d (r.p());
    // A range that isn't empty is needed here, or startExport would stop at its range check and
    // never reach the chooser.
    setRange (d, "0", "2");

    setFormats (d, { Dialog::wav, Dialog::flac, Dialog::mp3 });
    d.bitrateSelector.setSelectedId (5, juce::dontSendNotification); // 128 kbps
    const auto targets = d.getSelectedTargets();
    ASSERT_EQ (targets.size(), 3u);
    EXPECT_EQ (targets[0].format, Format::WAV);
    EXPECT_EQ (targets[0].quality, 0);
    EXPECT_EQ (targets[1].format, Format::FLAC);
    EXPECT_EQ (targets[1].quality, -1);
    // The quality is looked up from the bitrate and isn't the selector's id, though both are 5
    // here: id 5 is 128 kbps, and the table below gives 5 for 128.
    EXPECT_EQ (targets[2].format, Format::MP3);
    EXPECT_EQ (targets[2].quality, 5);
    r.answer = r.folder.getChildFile ("mix");
    d.startExport();
    ASSERT_EQ (r.asked.size(), 1u);
    EXPECT_EQ (r.asked[0].title, "Export Audio");
    // With several formats the proposed name has no extension and the pattern admits any file,
    // because one answer serves them all: "mix" becomes mix.wav and mix.flac. A single format gets
    // its own extension and pattern, as Opus does below.
    EXPECT_EQ (r.asked[0].initialLocation, ZibroPaths::getExportsDirectory().getChildFile ("export"));
    EXPECT_EQ (r.asked[0].patterns, "*.*");
    // Read before the message loop runs again, so the text is still the one set at the start of
    // the export.
    EXPECT_EQ (d.statusLabel.getText(), "Exporting (WAV + FLAC + MP3)...");
    EXPECT_EQ (r.p().getUserSettings().getUserPreferences().getDialogRendersLastDir(), r.folder);
    ASSERT_TRUE (r.finish (d));
    // The exporter writes what it can: WAV and FLAC beside each other (MP3 needs lame).
    EXPECT_TRUE (r.folder.getChildFile ("mix.wav").existsAsFile());
    EXPECT_TRUE (r.folder.getChildFile ("mix.flac").existsAsFile());

    setFormats (d, { Dialog::opus });
    d.bitrateSelector.setSelectedId (11, juce::dontSendNotification);
    // Opus takes the bitrate itself: id 11 is the 500 kbps entry, and 500 is passed on unchanged.
    EXPECT_EQ (d.getSelectedTargets().front().quality, 500);
    r.answer = juce::File(); // cancelled
    // Kept for comparison, since the text left by the export before depends on how that export
    // ended.
    const auto status = d.statusLabel.getText();
    d.startExport();
    EXPECT_EQ (r.asked.back().initialLocation, r.folder.getChildFile ("export.opus")) << "the last folder is remembered";
    EXPECT_EQ (r.asked.back().patterns, "*.opus");
    EXPECT_EQ (d.statusLabel.getText(), status) << "a cancelled chooser leaves the dialog";
    EXPECT_FALSE (d.isExporting());

    setFormats (d, { Dialog::vorbis });
    d.bitrateSelector.setSelectedId (3, juce::dontSendNotification);
    // The selector's ids count from one and the index from zero, so id 3 gives 2.
    EXPECT_EQ (d.getSelectedTargets().front().quality, 2) << "Vorbis takes the bitrate's index";

    // Higher bitrates give lower numbers, and neighbours can share one: 80 and 96 both give 7. The
    // last entry, 500, stays at 0 like 320.
    const std::pair<int, int> qualities[] = { { 64, 9 }, { 80, 7 },  { 96, 7 },  { 112, 5 }, { 128, 5 }, { 160, 4 },
                                              { 192, 2 }, { 224, 1 }, { 256, 1 }, { 320, 0 }, { 500, 0 } };
    for (const auto& [kbps, quality] : qualities)
        EXPECT_EQ (Dialog::mp3QualityForKbps (kbps), quality) << kbps;

    d.stemsToggle.setToggleState (true, juce::dontSendNotification);
    setFormats (d, { Dialog::wav });
    // This folder doesn't exist yet. startExport has to create it before it returns, which the
    // isDirectory check below relies on.
    r.answer = r.folder.getChildFile ("stems out");
    d.startExport();
    EXPECT_EQ (r.asked.back().title, "Choose Stems Folder");
    EXPECT_EQ (r.asked.back().initialLocation, r.folder.getChildFile ("stems"));
    EXPECT_TRUE (r.asked.back().patterns.isEmpty());
    EXPECT_NE (r.asked.back().flags & juce::FileBrowserComponent::canSelectDirectories, 0);
    EXPECT_TRUE (r.answer.isDirectory()) << "the chosen folder is made";
    EXPECT_EQ (d.statusLabel.getText(), "Exporting stems (WAV)...");
    ASSERT_TRUE (r.finish (d));
}

TEST (ExportAudioDialog, RangeCheckAndDuration)
{
    EDITOR_NEEDS_DISPLAY();
    DialogRig r;
    Dialog d (r.p());
    d.tailSlider.setValue (3.5, juce::dontSendNotification);
    // Equal ends make an empty range, which is refused just like a reversed one.
    setRange (d, "8", "8");
    d.startExport();
    EXPECT_EQ (d.statusLabel.getText(), "End must be greater than start");
    EXPECT_DOUBLE_EQ (r.p().getFileExchange().exportMaxTailSeconds, 3.5) << "stored before the check";
    EXPECT_TRUE (r.asked.empty());

    setRange (d, "0", "8");
    // 8 beats at 120 BPM are 8 * 60 / 120 = 4 seconds. The 300 beats below are 150 seconds, shown
    // as 2m 30.0s.
    EXPECT_EQ (d.durationLabel.getText(), "Duration: 0m 4.0s  (8.0 beats @ 120 BPM)");
    setRange (d, "0", "300");
    EXPECT_EQ (d.durationLabel.getText(), "Duration: 2m 30.0s  (300.0 beats @ 120 BPM)");
    // A single point at 0 puts the whole range at 92.5 BPM: 8 * 60 / 92.5 = 5.19 seconds, shown as
    // 5.2.
    r.p().getTransport().getTempoMapForEdit().setPoints ({ { 0.0, 92.5 } });
    setRange (d, "0", "8");
    EXPECT_EQ (d.durationLabel.getText(), "Duration: 0m 5.2s  (8.0 beats @ 92.5 BPM)");
    // Text that isn't a number counts as 0, so the range is 0 - 4 = -4 beats. The beats keep their
    // sign while the time stops at zero.
    setRange (d, "4", "x");
    EXPECT_EQ (d.durationLabel.getText(), "Duration: 0m 0.0s  (-4.0 beats @ 92.5 BPM)");
}

TEST (ExportAudioDialog, ExportsReadBackWithSoxi)
{
    EDITOR_NEEDS_DISPLAY();
    if (! zibrotest::haveSoxi())
        GTEST_SKIP() << "needs soxi (sox)";
    DialogRig r;
    addNote (r.p(), 60, 0.0f, 1.0f, 100, trackIdList (r.p()).front());
    Dialog d (r.p());
    setRange (d, "0", "2"); // one second at 120 BPM
    // The two ids are selector ids, and bits and rate are the texts soxi should print for them:
    // depth ids 1 and 2 give 16 and 24 bits, rate ids 2 and 3 give 48000 and 96000 Hz.
    struct Case
    {
        std::initializer_list<int> formats;
        int bitDepthId, rateId;
        const char* name;
        std::vector<const char*> written;
        const char* bits;
        const char* rate;
    };
    const Case cases[] = {
        { { Dialog::wav }, 1, 2, "one", { "one.wav" }, "16", "48000" },
        { { Dialog::wav, Dialog::flac }, 2, 3, "two", { "two.wav", "two.flac" }, "24", "96000" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setFormats (d, c.formats);
        d.bitDepthSelector.setSelectedId (c.bitDepthId, juce::sendNotificationSync);
        d.sampleRateSelector.setSelectedId (c.rateId, juce::dontSendNotification);
        r.answer = r.folder.getChildFile (c.name);
        d.startExport();
        // Checked before the message loop runs again, so the end of the export can't have changed
        // the controls yet.
        for (auto* control : lockedByExport (d))
            EXPECT_FALSE (control->isEnabled());
        EXPECT_FALSE (d.exportButton.isEnabled());
        ASSERT_TRUE (r.finish (d));
        EXPECT_EQ (d.statusLabel.getText(), "Export complete!");
        for (const auto* file : c.written)
        {
            const auto f = r.folder.getChildFile (file);
            ASSERT_TRUE (f.existsAsFile()) << file;
            EXPECT_EQ (zibrotest::soxi ("-r", f), c.rate) << file;
            EXPECT_EQ (zibrotest::soxi ("-b", f), c.bits) << file;
            EXPECT_EQ (zibrotest::soxi ("-c", f), "2") << file;
            // 2 beats at 120 BPM last one second, so the number of samples equals the rate: 48000
            // in the first case, 96000 in the second.
            EXPECT_EQ (zibrotest::soxi ("-s", f).getIntValue(), juce::String (c.rate).getIntValue()) << file << ": one second, no tail";
        }
        // The dialog has no window here: it stays, with its controls back.
        for (auto* control : lockedByExport (d))
            control->setEnabled (true);
        // Enabled by hand, so that the next case's check finds a new lock and not one left over
        // from this export.
        d.exportButton.setEnabled (true);
    }
}

TEST (ExportAudioDialog, CancelGivesTheControlsBack)
{
    EDITOR_NEEDS_DISPLAY();
    DialogRig r;
    Dialog d (r.p());
    // 40000 beats at 120 BPM are 20000 seconds, more than five hours of audio.
    setRange (d, "0", "40000"); // long enough to be running when cancelled
    r.answer = r.folder.getChildFile ("long.wav");
    d.startExport();
    ASSERT_TRUE (d.isExporting());
    d.cancelButton.triggerClick();
    // triggerClick only posts the click, so the button's handler runs in this pump.
    zibrotest::pumpPending();
    ASSERT_TRUE (r.finish (d));
    EXPECT_EQ (d.statusLabel.getText(), "Export failed or cancelled.");
    // The dialog unlocks the controls itself after a cancel; the test does nothing to help.
    for (auto* control : lockedByExport (d))
        EXPECT_TRUE (control->isEnabled());
    EXPECT_TRUE (d.exportButton.isEnabled());
    EXPECT_FALSE (r.folder.getChildFile ("long.wav").existsAsFile()) << "a cancelled export writes no file";
}

TEST (ExportAudioDialog, ClosingWhileExportingEndsTheExportFirst)
{
    EDITOR_NEEDS_DISPLAY();
    DialogRig r;
    auto& e = r.e();
    e.onExportAudio();
    auto* window = e.exportAudioWindow.getComponent();
    ASSERT_NE (window, nullptr);
    e.onExportAudio();
    EXPECT_EQ (e.exportAudioWindow.getComponent(), window) << "one dialog at a time";
    auto* d = dynamic_cast<Dialog*> (window->getContentComponent());
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (window->getName(), "Export Audio");
    setRange (*d, "0", "40000");
    r.answer = r.folder.getChildFile ("closed.wav");
    d->startExport();
    ASSERT_TRUE (d->isExporting());
    // The editor goes (as when the program quits): the dialog cancels and
    // waits. (The exporter clears the cancel flag as it starts, so a cancel
    // that comes first reaches it through the thread's own exit flag.)
    closeEditor (r.p(), r.editor);
    // No wait is needed here, because closeEditor returns after the export has ended. The
    // references and pointers taken from the old editor, e, window and d, must not be used from
    // here on.
    EXPECT_FALSE (r.folder.getChildFile ("closed.wav").existsAsFile());
    // Looks for files of any name, so a partly written file under another name would be found too.
    const auto left = r.folder.findChildFiles (juce::File::findFiles, false);
    EXPECT_TRUE (left.isEmpty()) << left[0].getFullPathName();
    // This editor doesn't get the size and the injected clock that WiringRig's constructor gave
    // the first one.
    r.editor = openEditor (r.p()); // for the rig's own teardown

    // A finished export closes its window 800 ms later.
    auto& again = *r.editor;
    again.onExportAudio();
    auto* second = dynamic_cast<Dialog*> (again.exportAudioWindow->getContentComponent());
    ASSERT_NE (second, nullptr);
    setRange (*second, "0", "1");
    r.answer = r.folder.getChildFile ("short.wav");
    second->startExport();
    // Waits for the window pointer to turn null, not for isExporting, because the dialog is
    // deleted along with its window and second is then dangling. The wait covers the export and
    // the delay after it.
    EXPECT_TRUE (zibrotest::pumpUntil ([&again] { return again.exportAudioWindow.getComponent() == nullptr; }, 120000));
    EXPECT_TRUE (r.folder.getChildFile ("short.wav").existsAsFile());
}
} // namespace
