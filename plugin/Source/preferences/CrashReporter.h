#pragma once

// The crash logs' way to the maker: at the start after a crash, either an
// upload of every log not yet submitted (when the user chose automatic
// sending) or a prompt over the editor that offers "Send Report", "Copy Log"
// and "Dismiss". A log that was sent or dismissed is marked submitted and
// never offered again.
//
// Uploads go through curl on a worker thread, never on the message thread.
// The worker belongs to the prompt (or, for automatic sending, to a list
// emptied at shutdown): whoever owns it kills its curl and joins it when it
// goes, so no thread outlives its owner. With no crash-report address set
// nothing is uploaded.
//
// Threads: message thread, except submitReport (any thread).

#include "ExternalProgram.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CrashReporter
{
public:
    CrashReporter() = delete;

    // Uploads one crash log, masked, as a JSON object by POST and waits for
    // curl (its own 10 s limit, then at most 15 s). Nothing is reported.
    static void submitReport (const juce::String& reportText, zibro::ProgramCancel* cancel = nullptr);

    // The start-up crash check (see the class comment).
    static void checkAndPrompt (juce::Component* parent, bool sendAutomatically);

    // Toolkit clipboard, then a native helper fed from a private temporary
    // file; true when a native helper took it.
    static bool copyCrashReportToClipboard (const juce::String& text);

    // Runs /bin/sh -c shellCommand with `argument` as its "$1"; true when the
    // shell ended with 0 within 3000 ms (it is killed otherwise).
    static bool runClipboardCommand (const juce::String& shellCommand, const juce::String& argument = {});

    // The pieces of an upload, open for checks.
    static juce::String maskHomeDirectory (const juce::String& text);
    static juce::String extractField (const juce::String& maskedText, const juce::String& prefix);
    static juce::String buildPayload (const juce::String& reportText, const juce::String& submittedAt);

    // Automatic uploads still running (each is joined at shutdown at the latest).
    static int getRunningAutomaticUploads();

    // Uploads a list of logs, newest first, marking each as submitted, on a
    // thread of its own; onFinished is posted to the message thread at the
    // end unless the job was cancelled. The destructor cancels and joins.
    class UploadJob
    {
    public:
        UploadJob (juce::Array<juce::File> reportFiles, std::function<void()> onFinished);
        ~UploadJob();
        UploadJob (const UploadJob&) = delete;
        UploadJob& operator= (const UploadJob&) = delete;

    private:
        zibro::ProgramCancel cancel;
        std::atomic<bool> stopping { false };
        std::thread thread;
    };

    class CrashReportPrompt : public juce::Component,
                              private juce::ComponentListener
    {
    public:
        CrashReportPrompt (juce::Component* parent, juce::Array<juce::File> reportFiles, juce::String reportText);
        ~CrashReportPrompt() override;

        void sendReports();
        void copyLog();
        void archiveAndClose();
        void close();
        juce::Rectangle<int> getCardBounds() const;

        void paint (juce::Graphics& g) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void resized() override;

        juce::String getMessageText() const { return messageLabel.getText(); }
        bool isSending() const noexcept { return upload != nullptr; }

        juce::Component::SafePointer<juce::Component> parentComponent;
        juce::Array<juce::File> reportFiles;
        juce::String reportText;
        juce::Label titleLabel;
        juce::Label messageLabel;
        juce::TextButton sendButton { "Send Report" };
        juce::TextButton copyLogButton { "Copy Log" };
        juce::TextButton dismissButton { "Dismiss" };

    private:
        void componentBeingDeleted (juce::Component& component) override;

        std::unique_ptr<UploadJob> upload;
    };
};
