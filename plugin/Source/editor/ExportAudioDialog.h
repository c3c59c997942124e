#pragma once

// The audio export dialog of the standalone program: one or more formats at
// once, bit depth and dither for the lossless ones, a bitrate for the lossy
// ones, sample rate, beat range, one file per track (stems) and the longest
// decay tail. After the destination is chosen it runs the processor's
// offline export on ExportAudioThread ("AudioExport") and follows it 30
// times a second through the exporter's progress; its cancel flag is the
// only other thing the two threads share. Closing the dialog while an
// export runs cancels it and waits for the thread to end: the exporter
// stops at its next check, never in the middle of a file.
// Threads: message thread, except ExportAudioThread::run.

#include "processor/FileExchange.h"
#include "ui/DraggableFields.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class ProcessorFacets;

class ExportAudioThread : public juce::Thread
{
public:
    // output is the file, or the folder for stems.
    ExportAudioThread (ProcessorFacets& processor, const juce::File& output, int bitDepth, int sampleRate,
                       double startBeat, double endBeat, bool stems);
    void setMultiFormat (const std::vector<FileExchange::ExportTarget>& targets, bool dither);
    void run() override;
    // Read once the thread has stopped.
    bool succeeded() const noexcept { return success.load(); }

private:
    ProcessorFacets& processor;
    juce::File output;
    int bitDepth, sampleRate;
    double startBeat, endBeat;
    bool stems;
    std::vector<FileExchange::ExportTarget> targets;
    bool dither = false;
    std::atomic<bool> success { false };
};

class ExportAudioDialogComponent : public juce::Component, private juce::Timer
{
public:
    // The bitrates of the bitrate selector, item id = index + 1.
    static constexpr std::array<int, 11> kbpsValues { 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500 };
    // The MP3 encoder's variable-bitrate quality (0 best .. 9) for a bitrate.
    static int mp3QualityForKbps (int kbps) noexcept;

    explicit ExportAudioDialogComponent (ProcessorFacets& processor);
    ~ExportAudioDialogComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void updateFormatUI();
    void updateDitherState();
    void updateDurationLabel();
    // One target per format switched on, in the order WAV, FLAC, Opus, Vorbis, MP3.
    std::vector<FileExchange::ExportTarget> getSelectedTargets() const;
    void startExport();
    void beginExportThread (const juce::File& output, int bitDepth, int sampleRate, double startBeat, double endBeat,
                            bool stems, bool dither, const std::vector<FileExchange::ExportTarget>& targets);
    bool isExporting() const noexcept { return exportThread != nullptr; }

    // The controls, in the order the dialog shows them.
    enum FormatIndex
    {
        wav,
        flac,
        opus,
        vorbis,
        mp3
    };
    std::array<juce::TextButton, 5> formatButtons;
    juce::Label formatHeader, bitDepthLabel, bitrateLabel, sampleRateLabel;
    DraggableComboBox bitDepthSelector, bitrateSelector, sampleRateSelector;
    juce::ToggleButton ditherToggle;
    juce::Label timeRangeHeader, startLabel, endLabel, durationLabel;
    juce::TextEditor startEditor, endEditor;
    juce::Label optionsHeader;
    juce::ToggleButton stemsToggle;
    juce::Label tailLabel;
    juce::Slider tailSlider;
    juce::Label statusLabel;
    juce::TextButton exportButton, cancelButton;

private:
    void timerCallback() override;
    // The thirteen controls an export disables: formats, selectors, toggles, tail, range.
    std::vector<juce::Component*> exportLockedControls();
    void closeWindow();

    ProcessorFacets& processor;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<ExportAudioThread> exportThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportAudioDialogComponent)
};
