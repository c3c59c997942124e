/*
 * Turns the dialog's controls into a list of export targets and renders them on a worker thread.
 * startExport checks the input and opens an asynchronous file chooser, whose callback locks the
 * controls and calls beginExportThread. From then on timerCallback polls the exporter's progress
 * and the thread, and at the end either closes the window or unlocks the controls for another try.
 * The choice of formats decides which selectors are visible, and resized reads that visibility, so
 * updateFormatUI has to run after a format changes. The format index ties buttons, names,
 * extensions and exporter formats together.
 */
#include "editor/ExportAudioDialog.h"

#include "editor/FileChooserLauncher.h"

#include "log/DebugLog.h"
#include "processor/ProcessorFacets.h"
#include "processor/TimelineState.h"
#include "processor/UserSettings.h"
#include "userdata/ZibroPaths.h"

#include <cstdio>

namespace
{
// This table and the two below are read with the same index, which is also FormatIndex in the
// header. A new format needs an entry at the same position in each, and the loops that count to 5
// must follow. Vorbis, for instance, is index 3 and pairs with OGG and ".ogg".
const char* const formatNames[] = { "WAV", "FLAC", "Opus", "Vorbis", "MP3" };
const FileExchange::ExportFormat formatOf[] = { FileExchange::ExportFormat::WAV, FileExchange::ExportFormat::FLAC,
                                               FileExchange::ExportFormat::OPUS, FileExchange::ExportFormat::OGG,
                                               FileExchange::ExportFormat::MP3 };
const char* const extensionOf[] = { ".wav", ".flac", ".opus", ".ogg", ".mp3" };

// Leads from an exporter format back to its table index. A format that isn't in the table gives 0,
// the WAV entry.
int formatIndexOf (FileExchange::ExportFormat format) noexcept
{
    for (int i = 0; i < 5; ++i)
        if (formatOf[i] == format)
            return i;
    return 0;
}

void styleHeader (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colour (0xffaaaaaa));
    label.setFont (juce::Font (13.0f, juce::Font::plain));
}

void styleLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
}

void styleToggle (juce::ToggleButton& toggle, const juce::String& text)
{
    toggle.setButtonText (text);
    toggle.setColour (juce::ToggleButton::textColourId, juce::Colours::white);
    toggle.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff4fc3f7));
}

// The text colour is set before the text because a TextEditor gives its colour to text as it is
// inserted. Input is limited to ten characters of digits and points, so a negative beat can't be
// typed. The beat is shown with one decimal, so 12.34 becomes "12.3", and that rounded text is
// what the export later reads.
void styleRangeEditor (juce::TextEditor& editor, double beat)
{
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff3a3a3a));
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    editor.setInputRestrictions (10, "0123456789.");
    editor.setText (juce::String (beat, 1), juce::dontSendNotification);
}

// The tempo as the duration line writes it: at most six significant digits, no forced decimals.
juce::String tempoText (double bpm)
{
    // With %g, 120.0 reads "120", 128.5 stays "128.5" and 123.456789 becomes "123.457".
    char text[32];
    std::snprintf (text, sizeof (text), "%g", bpm);
    return text;
}
} // namespace

// ---------------------------------------------------------------------------
// The export thread
// ---------------------------------------------------------------------------

ExportAudioThread::ExportAudioThread (ProcessorFacets& p, const juce::File& out, int depth, int rate, double start,
                                      double end, bool perTrack)
    : juce::Thread ("AudioExport"), processor (p), output (out), bitDepth (depth), sampleRate (rate),
      startBeat (start), endBeat (end), stems (perTrack)
{
}

// Call before the thread starts: run reads these plain members without a lock.
void ExportAudioThread::setMultiFormat (const std::vector<FileExchange::ExportTarget>& exportTargets, bool withDither)
{
    targets = exportTargets;
    dither = withDither;
}

// The export blocks inside the exporter until it finishes or gives up. The result is stored last,
// and a cancelled export counts as not succeeded, just like a failed one.
void ExportAudioThread::run()
{
    auto& exchange = processor.getFileExchange();
    const bool ok = stems ? exchange.exportStemsMultiFormat (output, targets, bitDepth, sampleRate, startBeat, endBeat, dither)
                          : exchange.exportToMultipleFormats (output, targets, bitDepth, sampleRate, startBeat, endBeat,
                                                              dither);
    if (! ok)
        appendDebugLog ("[Export Audio] Failed or cancelled: " + output.getFullPathName());
    success.store (ok);
}

// ---------------------------------------------------------------------------
// The dialog
// ---------------------------------------------------------------------------

int ExportAudioDialogComponent::mp3QualityForKbps (int kbps) noexcept
{
    // Each limit lies one above a bitrate the selector offers, so that bitrate still falls in the
    // lower step: 128 gives 5, 160 gives 4, 192 gives 2, and 320 and 500 both give 0.
    if (kbps < 65) return 9;
    if (kbps < 97) return 7;
    if (kbps < 129) return 5;
    if (kbps < 161) return 4;
    if (kbps < 193) return 2;
    if (kbps < 257) return 1;
    return 0;
}

ExportAudioDialogComponent::ExportAudioDialogComponent (ProcessorFacets& p) : processor (p)
{
    for (int i = 0; i < 5; ++i)
    {
        auto& b = formatButtons[(size_t) i];
        b.setButtonText (formatNames[i]);
        b.setClickingTogglesState (true);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff5a7aff));
        b.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffcccccc));
        // WAV alone starts switched on, so the dialog opens with a valid choice. No notification
        // is sent because updateFormatUI is called once at the end of the constructor.
        b.setToggleState (i == wav, juce::dontSendNotification);
        b.onClick = [this] { updateFormatUI(); };
        addAndMakeVisible (b);
    }
    styleHeader (formatHeader, "Format");
    styleLabel (bitDepthLabel, "Bit Depth:");
    styleLabel (bitrateLabel, "Bitrate:");
    styleLabel (sampleRateLabel, "Sample Rate:");

    bitDepthSelector.addItem ("16-bit", 1);
    bitDepthSelector.addItem ("24-bit", 2);
    // The notification is asynchronous, so it arrives after onChange has been assigned on the next
    // line. Item 2 is 24-bit, which leaves dither off at first.
    bitDepthSelector.setSelectedId (2, juce::sendNotificationAsync);
    bitDepthSelector.onChange = [this] { updateDitherState(); };
    for (int i = 0; i < (int) kbpsValues.size(); ++i)
        bitrateSelector.addItem (juce::String (kbpsValues[(size_t) i]) + " kbps", i + 1);
    // Item 7 is index 6 of kbpsValues, 192 kbps.
    bitrateSelector.setSelectedId (7, juce::sendNotificationAsync);
    sampleRateSelector.addItem ("44100 Hz", 1);
    sampleRateSelector.addItem ("48000 Hz", 2);
    sampleRateSelector.addItem ("96000 Hz", 3);
    sampleRateSelector.setSelectedId (1, juce::sendNotificationAsync);

    styleToggle (ditherToggle, TRANS ("Dither"));
    ditherToggle.setTooltip ("TPDF dither (recommended for 16-bit export)");

    styleHeader (timeRangeHeader, "Time Range");
    styleLabel (startLabel, "Start:");
    styleLabel (endLabel, "End:");
    durationLabel.setColour (juce::Label::textColourId, juce::Colour (0xffaaaaaa));
    // The range the exporter suggests fills the two fields. The handlers are attached afterwards,
    // and the first duration text comes from the explicit call further down.
    const auto range = processor.getFileExchange().getExportBeatRange();
    styleRangeEditor (startEditor, range.first);
    styleRangeEditor (endEditor, range.second);
    startEditor.onTextChange = [this] { updateDurationLabel(); };
    endEditor.onTextChange = [this] { updateDurationLabel(); };

    styleHeader (optionsHeader, "Options");
    styleToggle (stemsToggle, TRANS ("Export stems (one file per track)"));
    styleLabel (tailLabel, TRANS ("Max decay tail"));
    tailLabel.setFont (juce::Font (13.0f));
    tailSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    tailSlider.setRange (0.0, 15.0, 0.5);
    tailSlider.setValue (processor.getFileExchange().exportMaxTailSeconds, juce::dontSendNotification);
    tailSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 20);
    tailSlider.setTextValueSuffix (" s");
    tailSlider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff4fc3f7));

    styleLabel (statusLabel, {});
    exportButton.setButtonText (TRANS ("Export"));
    exportButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff5a7aff));
    exportButton.onClick = [this] { startExport(); };
    cancelButton.setButtonText (TRANS ("Cancel"));
    cancelButton.onClick = [this] {
        // While the thread runs, Cancel only asks it to stop and the dialog stays open;
        // timerCallback then notices the end and unlocks the controls. Without a running export
        // the same button closes the window.
        if (exportThread != nullptr && exportThread->isThreadRunning())
        {
            // The exporter polls the flag; the thread's own flag covers the
            // moment a stem render clears it for its next track.
            processor.getFileExchange().exportCancelRequested.store (true);
            exportThread->signalThreadShouldExit();
        }
        else
            closeWindow();
    };

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &formatHeader, &bitDepthLabel, &bitrateLabel, &sampleRateLabel, &bitDepthSelector, &bitrateSelector,
             &sampleRateSelector, &ditherToggle, &timeRangeHeader, &startLabel, &endLabel, &durationLabel,
             &startEditor, &endEditor, &optionsHeader, &stemsToggle, &tailLabel, &tailSlider, &statusLabel,
             &exportButton, &cancelButton })
        addAndMakeVisible (c);
    // Added hidden; it appears once a destination has been chosen.
    addChildComponent (progressBar);

    updateDurationLabel();
    updateFormatUI();
    // The size comes last, so this layout pass finds all children added and the visibility of the
    // format rows already settled.
    setSize (460, 462);
}

ExportAudioDialogComponent::~ExportAudioDialogComponent()
{
    // The timer stops first, so no tick can look at the thread while it is being taken down.
    stopTimer();
    if (exportThread != nullptr)
    {
        // Never killed mid-write: the exporter sees the flag at its next check and the thread ends.
        processor.getFileExchange().exportCancelRequested.store (true);
        exportThread->signalThreadShouldExit();
        // Waits without a time limit, because the thread uses the processor and its own members
        // until run returns. Closing can therefore take as long as the exporter needs to reach its
        // next check.
        exportThread->waitForThreadToExit (-1);
        exportThread.reset();
    }
    chooser.reset();
}

void ExportAudioDialogComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff2a2a2a)); }

void ExportAudioDialogComponent::updateDitherState()
{
    // Dither follows the bit depth: on for 16-bit, off for 24-bit. This overwrites a choice made
    // by hand whenever the bit depth or the set of formats changes.
    ditherToggle.setToggleState (bitDepthSelector.getSelectedId() == 1, juce::dontSendNotification);
}

void ExportAudioDialogComponent::updateFormatUI()
{
    const auto on = [this] (int i) { return formatButtons[(size_t) i].getToggleState(); };
    // Both can be true at once, since formats combine freely: WAV with MP3 shows the bit depth row
    // and the bitrate row.
    const bool lossless = on (wav) || on (flac);
    const bool lossy = on (vorbis) || on (opus) || on (mp3);
    bitDepthLabel.setVisible (lossless);
    bitDepthSelector.setVisible (lossless);
    ditherToggle.setVisible (lossless);
    if (lossy)
        bitrateLabel.setText ("Bitrate:", juce::dontSendNotification);
    bitrateLabel.setVisible (lossy);
    bitrateSelector.setVisible (lossy);
    // With no format switched on there is nothing to export, so the button is disabled.
    exportButton.setEnabled (lossless || lossy);
    updateDitherState();
    // The rows shown may have changed while the size has not, so the layout is run by hand.
    resized();
}

void ExportAudioDialogComponent::resized()
{
    auto area = getLocalBounds().reduced (16);
    // Each row is cut from the top of what is left, so the order of the calls is the order on
    // screen. Heights are capped at the remaining space, and rows that no longer fit shrink to
    // nothing.
    const auto row = [&area] (int h) { return area.removeFromTop (juce::jmin (h, area.getHeight())); };
    const auto gap = [&area] (int h) { area.removeFromTop (juce::jmin (h, area.getHeight())); };
    const auto labelled = [] (juce::Rectangle<int> r, juce::Component& label, int labelWidth, juce::Component& field,
                              int fieldWidth) {
        label.setBounds (r.removeFromLeft (labelWidth));
        field.setBounds (r.removeFromLeft (fieldWidth));
        return r;
    };

    formatHeader.setBounds (row (18));
    gap (4);
    {
        auto r = row (28);
        // Four gaps of 4 pixels are taken off before dividing by five. At the dialog's 460 pixels
        // the row is 428 wide, each of the first four buttons gets 82, and the last takes the
        // remaining 84, including the rounding rest.
        const int base = (r.getWidth() - 16) / 5;
        for (int i = 0; i < 4; ++i)
        {
            formatButtons[(size_t) i].setBounds (r.removeFromLeft (base));
            r.removeFromLeft (4);
        }
        formatButtons[mp3].setBounds (r);
    }
    gap (12);

    // Relies on the visibility set by updateFormatUI. A hidden row takes no height, so everything
    // below moves up. With both rows shown the content needs 418 of the 430 pixels available.
    const bool lossless = bitDepthSelector.isVisible(), lossy = bitrateSelector.isVisible();
    if (lossless)
    {
        auto r = labelled (row (28), bitDepthLabel, 100, bitDepthSelector, 120);
        r.removeFromLeft (12);
        ditherToggle.setBounds (r);
        if (lossy)
            gap (4);
    }
    else
        for (juce::Component* c : std::initializer_list<juce::Component*> { &bitDepthLabel, &bitDepthSelector, &ditherToggle })
            c->setBounds ({});
    if (lossy)
        labelled (row (28), bitrateLabel, 100, bitrateSelector, 120);
    else
    {
        bitrateLabel.setBounds ({});
        bitrateSelector.setBounds ({});
    }

    gap (8);
    labelled (row (28), sampleRateLabel, 100, sampleRateSelector, 120);
    gap (12);
    timeRangeHeader.setBounds (row (18));
    gap (4);
    {
        auto r = labelled (row (24), startLabel, 40, startEditor, 70);
        r.removeFromLeft (20);
        labelled (r, endLabel, 32, endEditor, 70);
    }
    gap (2);
    durationLabel.setBounds (row (18));
    gap (10);
    optionsHeader.setBounds (row (18));
    gap (4);
    stemsToggle.setBounds (row (24));
    gap (4);
    {
        auto r = row (24);
        tailLabel.setBounds (r.removeFromLeft (100));
        tailSlider.setBounds (r);
    }
    gap (10);
    progressBar.setBounds (row (24));
    gap (6);
    statusLabel.setBounds (row (20));
    gap (6);
    auto buttons = row (32);
    cancelButton.setBounds (buttons.removeFromRight (80));
    buttons.removeFromRight (8);
    exportButton.setBounds (buttons.removeFromRight (80));
}

void ExportAudioDialogComponent::updateDurationLabel()
{
    // An empty field reads as 0.
    const double start = startEditor.getText().getDoubleValue(), end = endEditor.getText().getDoubleValue();
    const auto& tempoMap = processor.getTimelineState().getTempoMap();
    // The tempo at the start beat is only for display. If the map gives none, the preview tempo is
    // used, and 120 after that.
    double tempo = tempoMap.getTempoAtBeat (start);
    if (tempo <= 0.0)
        tempo = processor.getTimelineState().getPreviewBpm();
    if (tempo <= 0.0)
        tempo = 120.0;
    const auto points = tempoMap.getPoints();
    // The length is the difference between two positions on the tempo map, so tempo changes inside
    // the range count. At a steady 120 BPM, beats 0 to 32 give 16 seconds.
    const double seconds = TempoMap::beatToSecondsImpl (points, end) - TempoMap::beatToSecondsImpl (points, start);
    // 150 seconds split into 2 minutes and a rest of 30.0. When the end lies before the start, the
    // time shows as zero while the beat count turns negative.
    const int minutes = seconds > 0.0 ? (int) (seconds / 60.0) : 0;
    const double rest = seconds > 0.0 ? seconds - 60.0 * minutes : 0.0;
    durationLabel.setText ("Duration: " + juce::String (minutes) + "m " + juce::String (rest, 1) + "s" + "  ("
                               + juce::String (end - start, 1) + " beats @ " + tempoText (tempo) + " BPM)",
                           juce::dontSendNotification);
}

std::vector<FileExchange::ExportTarget> ExportAudioDialogComponent::getSelectedTargets() const
{
    // Item ids start at 1 and an empty selection reports 0, so the index is clamped to the table's
    // 0 to 10.
    const int kbps = kbpsValues[(size_t) juce::jlimit (0, 10, bitrateSelector.getSelectedId() - 1)];
    std::vector<FileExchange::ExportTarget> targets;
    for (int i = 0; i < 5; ++i)
    {
        if (! formatButtons[(size_t) i].getToggleState())
            continue;
        // The meaning of quality depends on the format. With 192 kbps selected, Opus gets 192,
        // Vorbis gets the selector's index 6 and MP3 gets 2, while WAV keeps 0 and FLAC gets -1.
        int quality = 0;
        switch (i)
        {
            case flac: quality = -1; break;
            case opus: quality = kbps; break;
            case vorbis: quality = bitrateSelector.getSelectedId() - 1; break;
            case mp3: quality = mp3QualityForKbps (kbps); break;
            default: break;
        }
        targets.push_back ({ formatOf[i], quality });
    }
    return targets;
}

void ExportAudioDialogComponent::startExport()
{
    const auto targets = getSelectedTargets();
    if (targets.empty())
    {
        statusLabel.setText ("Select at least one format", juce::dontSendNotification);
        return;
    }
    const int bitDepth = bitDepthSelector.getSelectedId() == 1 ? 16 : 24;
    const int sampleRate = sampleRateSelector.getSelectedId() == 3 ? 96000 : sampleRateSelector.getSelectedId() == 2 ? 48000 : 44100;
    const double start = startEditor.getText().getDoubleValue(), end = endEditor.getText().getDoubleValue();
    const bool stems = stemsToggle.getToggleState(), dither = ditherToggle.getToggleState();
    // Kept even when the range is refused.
    processor.getFileExchange().exportMaxTailSeconds = juce::jlimit (0.0, 15.0, tailSlider.getValue());
    // An empty range is refused as well as a reversed one, before any chooser opens.
    if (start >= end)
    {
        statusLabel.setText ("End must be greater than start", juce::dontSendNotification);
        return;
    }

    const auto exports = ZibroPaths::getExportsDirectory();
    const auto last = processor.getUserSettings().getUserPreferences().getDialogRendersLastDir();
    // The remembered folder may have been deleted or moved since, in which case the exports
    // directory is offered.
    const auto startFolder = last.isDirectory() ? last : exports;
    editorfiles::ChooserRequest request;
    if (stems)
    {
        request = { "Choose Stems Folder", startFolder.getChildFile ("stems"), {},
                    juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectDirectories };
    }
    else
    {
        // A single format fixes the suggested name and filter, such as "export.flac" and "*.flac".
        // With several, the name has no extension and the filter accepts everything.
        const bool one = targets.size() == 1;
        const juce::String extension = one ? extensionOf[formatIndexOf (targets.front().format)] : "";
        request = { "Export Audio", startFolder.getChildFile ("export" + extension), one ? "*" + extension : "*.*",
                    juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles };
    }
    // The chooser answers later, when the dialog may be gone, hence the safe pointer. The settings
    // are captured by value, so the export uses what was checked here even if a control changes in
    // the meantime.
    juce::Component::SafePointer<ExportAudioDialogComponent> safe (this);
    editorfiles::launchChooser (chooser, request, [safe, targets, bitDepth, sampleRate, start, end, stems, dither] (const juce::File& result) {
        auto* dialog = safe.getComponent();
        // An empty file means the chooser was cancelled; nothing has been locked yet, so the
        // dialog simply stays as it was.
        if (dialog == nullptr || result == juce::File())
            return;
        if (stems && ! result.isDirectory())
            result.createDirectory();
        // The parent is remembered, not the result itself. For stems this keeps the next
        // suggestion beside the last folder instead of inside it.
        dialog->processor.getUserSettings().getUserPreferences().setDialogRendersLastDir (result.getParentDirectory());
        dialog->exportButton.setEnabled (false);
        for (auto* c : dialog->exportLockedControls())
            c->setEnabled (false);
        dialog->progressBar.setVisible (true);
        juce::StringArray names;
        for (const auto& t : targets)
            names.add (formatNames[formatIndexOf (t.format)]);
        dialog->statusLabel.setText (juce::String (stems ? "Exporting stems" : "Exporting") + " ("
                                         + names.joinIntoString (" + ") + ")...",
                                     juce::dontSendNotification);
        dialog->beginExportThread (result, bitDepth, sampleRate, start, end, stems, dither, targets);
    });
}

void ExportAudioDialogComponent::beginExportThread (const juce::File& output, int bitDepth, int sampleRate,
                                                    double startBeat, double endBeat, bool stems, bool dither,
                                                    const std::vector<FileExchange::ExportTarget>& targets)
{
    auto thread = std::make_unique<ExportAudioThread> (processor, output, bitDepth, sampleRate, startBeat, endBeat, stems);
    // The targets must be in place before startThread, since run reads them straight away.
    thread->setMultiFormat (targets, dither);
    exportThread = std::move (thread);
    exportThread->startThread (juce::Thread::Priority::normal);
    startTimerHz (30);
}

std::vector<juce::Component*> ExportAudioDialogComponent::exportLockedControls()
{
    std::vector<juce::Component*> controls;
    for (auto& b : formatButtons)
        controls.push_back (&b);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &bitDepthSelector, &bitrateSelector,
                                                                        &sampleRateSelector, &ditherToggle, &stemsToggle,
                                                                        &tailSlider, &startEditor, &endEditor })
        controls.push_back (c);
    return controls;
}

void ExportAudioDialogComponent::timerCallback()
{
    // The progress bar holds a reference to this member, so updating it is enough to move the bar.
    progress = (double) processor.getFileExchange().exportProgress.load();
    progressBar.repaint();
    if (exportThread == nullptr || exportThread->isThreadRunning())
        return;
    stopTimer();
    // Read after the thread has stopped and before it is released. Releasing it also makes
    // isExporting false.
    const bool ok = exportThread->succeeded();
    exportThread.reset();
    if (ok)
    {
        statusLabel.setText ("Export complete!", juce::dontSendNotification);
        juce::Component::SafePointer<ExportAudioDialogComponent> safe (this);
        // The message stays readable for 800 milliseconds. The controls remain locked meanwhile,
        // but Cancel can still close the window, so the delayed call checks that the dialog
        // exists.
        juce::Timer::callAfterDelay (800, [safe] {
            if (auto* dialog = safe.getComponent())
                dialog->closeWindow();
        });
        return;
    }
    statusLabel.setText ("Export failed or cancelled.", juce::dontSendNotification);
    exportButton.setEnabled (true);
    for (auto* c : exportLockedControls())
        c->setEnabled (true);
    // Runs after the unlocking, so the export button again depends on the chosen formats.
    updateFormatUI();
}

void ExportAudioDialogComponent::closeWindow()
{
    // Closing goes through the window's own handler, which leaves its disposal to whoever opened
    // it. Outside a DialogWindow nothing happens.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->closeButtonPressed();
}
