/*
 * Offers the crash logs left by earlier runs for upload, either silently or through an overlay
 * prompt. checkAndPrompt picks the way; both end in an UploadJob, whose worker thread reads each
 * log, masks the home directory, posts the text as JSON through curl and then renames the log so
 * it is not offered again. Completion is posted back to the message thread, where the owner (the
 * AutomaticUploads singleton or the prompt) destroys the job. Destroying a job early cancels and
 * joins its thread, and the log in hand keeps its name for the next start. Clipboard copying runs
 * external helpers on a private temporary file.
 */
#include "CrashReporter.h"

#include "CrashHandler.h"
#include "ServerAddresses.h"
#include "safeio/UntrustedText.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// A report as the crash handler left it; one that cannot be read, or has
// grown past any report's size, is sent and shown as its reason.
juce::String readReport (const juce::File& log)
{
    juce::String text, error;
    if (! zibro::safeio::readUntrustedTextFile (log, 16 << 20, text, error))
        return error;
    return text;
}

juce::String jsonString (const juce::String& text)
{
    juce::String out ("\"");
    for (auto c : text)
    {
        switch (c)
        {
            case '"': out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\b': out << "\\b"; break;
            case '\f': out << "\\f"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            default:
                if (c < 0x20)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    out << juce::String::charToString (c);
        }
    }
    return out << "\"";
}

juce::String withCrLf (const juce::String& text)
{
    // Going through LF first keeps an existing CR LF from turning into CR CR LF.
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

// A new file only the user can read, never one that was there before (nor a
// link someone else placed): stem, stem2, stem3, ... in `dir`.
juce::File writePrivateFile (const juce::File& dir, const juce::String& stem, const juce::String& extension,
                             const juce::String& text)
{
    const auto bytes = text.toStdString();
    for (int n = 1; n < 1000; ++n)
    {
        const auto file = dir.getChildFile (stem + (n == 1 ? juce::String() : juce::String (n)) + extension);
        // The existence test and the creation are one step, and the mode applies from the start,
        // so there is no moment at which others could read the file.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            // Only a taken name is worth another try; other errors, such as a missing folder,
            // would come back for the next name too.
            if (errno == EEXIST)
                continue;
            return {};
        }
        size_t done = 0;
        bool ok = true;
        while (done < bytes.size())
        {
            const auto w = ::write (fd, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
            {
                ok = false;
                break;
            }
            done += (size_t) w;
        }
        // close stands on the left of && so that it runs even after a failed write; the other way
        // round the descriptor would stay open.
        ok = (::close (fd) == 0) && ok;
        if (! ok)
        {
            // A half-written file is removed, so callers get either the complete text or an empty
            // File.
            file.deleteFile();
            return {};
        }
        return file;
    }
    return {};
}

juce::File temporaryDirectory()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

// The automatic uploads, owned here so that the last of them is joined at
// shutdown at the latest.
class AutomaticUploads : public juce::DeletedAtShutdown
{
public:
    // Clearing the instance first makes late completion callbacks find no object and return. The
    // jobs member is destroyed after this body, which joins the threads still running.
    ~AutomaticUploads() override { clearSingletonInstance(); }

    void add (const juce::Array<juce::File>& files)
    {
        // The holder exists before the job it will contain, because the job's callback needs a
        // handle to it at construction. The handle is weak: a strong one would let the job keep
        // itself alive.
        auto job = std::make_shared<std::unique_ptr<CrashReporter::UploadJob>>();
        std::weak_ptr<std::unique_ptr<CrashReporter::UploadJob>> weak = job;
        jobs.push_back (job);
        *job = std::make_unique<CrashReporter::UploadJob> (files, [weak]
        {
            auto* self = getInstanceWithoutCreating();
            auto finished = weak.lock();
            if (self == nullptr || finished == nullptr)
                return;
            auto& list = self->jobs;
            // `finished` still holds the job while the list is edited. The job is destroyed when
            // this callback returns, and its join is short because posting this callback was the
            // thread's last step.
            list.erase (std::remove (list.begin(), list.end(), finished), list.end());
        });
    }

    int size() const noexcept { return (int) jobs.size(); }

    // This singleton takes no lock, so it must be used from one thread; completions keep to that
    // by arriving on the message thread.
    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (AutomaticUploads)

private:
    std::vector<std::shared_ptr<std::unique_ptr<CrashReporter::UploadJob>>> jobs;
};

JUCE_IMPLEMENT_SINGLETON (AutomaticUploads)
} // namespace

juce::String CrashReporter::maskHomeDirectory (const juce::String& text)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    // Replacing "/" would put the mask in place of every slash in the report.
    if (home.isEmpty() || home == "/")
        return text;
    return text.replace (home, "/home/***", false);
}

// Takes the first match anywhere in the text, up to the line's end. Reports use CR LF, so trim
// also removes the CR: "Version: 1.2\r\n" gives "1.2".
juce::String CrashReporter::extractField (const juce::String& maskedText, const juce::String& prefix)
{
    const int at = maskedText.indexOf (prefix);
    if (at < 0)
        return "unknown";
    return maskedText.substring (at + prefix.length()).upToFirstOccurrenceOf ("\n", false, false).trim();
}

juce::String CrashReporter::buildPayload (const juce::String& reportText, const juce::String& submittedAt)
{
    // Masking comes before the fields are extracted, so they and the full report carry the same
    // masked text.
    const auto masked = maskHomeDirectory (reportText);
    juce::String payload ("{");
    payload << "\"version\":" << jsonString (extractField (masked, "Version: "))
            << ",\"os\":" << jsonString (extractField (masked, "OS: "))
            << ",\"format\":" << jsonString (extractField (masked, "Format: "))
            << ",\"submitted_at\":" << jsonString (submittedAt)
            << ",\"report\":" << jsonString (masked) << "}";
    return payload;
}

void CrashReporter::submitReport (const juce::String& reportText, zibro::ProgramCancel* cancel)
{
    const auto endpoint = zibro::ServerAddresses::get().crashReport;
    if (! zibro::isSafeWebAddress (endpoint))
        return;

    const auto payload = buildPayload (reportText, juce::Time::getCurrentTime().toISO8601 (true));
    const auto file = writePrivateFile (temporaryDirectory(), "zibro_crash_payload", ".json", payload);
    if (file == juce::File())
        return;

    zibro::ExternalProgram curl (cancel);
    // The report travels as a file, not as an argument, which keeps it out of the process list and
    // clear of argument length limits. With "-d @file" curl drops raw line breaks; the payload has
    // none, since jsonString escapes them.
    if (curl.start ({ "curl", "-s", "-m", "10", "-X", "POST", "-H", "Content-Type: application/json",
                      "-d", "@" + file.getFullPathName(), endpoint }))
    {
        // Reading to the end before waiting keeps curl from blocking on a full output pipe. Its
        // own limit, -m 10, ends a stalled transfer after ten seconds.
        curl.readAll();
        if (! curl.waitForExit (15000))
            curl.kill();
    }
    file.deleteFile();
}

CrashReporter::UploadJob::UploadJob (juce::Array<juce::File> reportFiles, std::function<void()> onFinished)
{
    // The thread uses members through `this`, which holds because the destructor joins it. The
    // file list is moved in and belongs to the thread.
    thread = std::thread ([this, files = std::move (reportFiles), onFinished = std::move (onFinished)]
    {
        for (const auto& log : files)
        {
            if (stopping.load())
                return;
            submitReport (readReport (log), &cancel);
            // A cancelled submitReport returns like a completed one, so this check must come
            // before the archiving.
            if (stopping.load())
                return; // cut short by the owner: offered again next time
            CrashHandler::archiveCrashReport (log);
        }
        // Reached only when the whole list was worked through; a stopped job never calls
        // onFinished. Running it on the message thread lets it destroy this job, which on the
        // worker would mean a thread joining itself.
        juce::MessageManager::callAsync (onFinished);
    });
}

CrashReporter::UploadJob::~UploadJob()
{
    // Must be set before cancel: the worker wakes from the cancelled transfer and would otherwise
    // archive the log it was cut off from.
    stopping = true;
    cancel.cancel();
    if (thread.joinable())
        thread.join();
}

int CrashReporter::getRunningAutomaticUploads()
{
    auto* uploads = AutomaticUploads::getInstanceWithoutCreating();
    return uploads != nullptr ? uploads->size() : 0;
}

void CrashReporter::checkAndPrompt (juce::Component* parent, bool sendAutomatically)
{
    if (! CrashHandler::hasUnsubmittedCrashReports())
        return;
    // Listed afresh after the check above, so the result can be empty if the files went away in
    // between.
    const auto reports = CrashHandler::getUnsubmittedCrashReports();
    if (reports.isEmpty())
        return;

    if (sendAutomatically)
    {
        // Without a usable address nothing is queued and no prompt appears; the logs keep their
        // names for a later start.
        if (zibro::isSafeWebAddress (zibro::ServerAddresses::get().crashReport))
            AutomaticUploads::getInstance()->add (reports);
        return;
    }

    // The prompt owns itself and is deleted in close or componentBeingDeleted. It holds the text
    // of the newest report only, but the files of all of them.
    auto* prompt = new CrashReportPrompt (parent, reports, readReport (reports.getFirst()));
    if (parent != nullptr)
    {
        parent->addAndMakeVisible (prompt);
        prompt->setBounds (parent->getLocalBounds());
        prompt->toFront (true);
        prompt->grabKeyboardFocus();
    }
}

bool CrashReporter::runClipboardCommand (const juce::String& shellCommand, const juce::String& argument)
{
    zibro::ExternalProgram shell;
    juce::StringArray args { "/bin/sh", "-c", shellCommand };
    // After "-c command" the shell takes the next word as $0 and the one after it as $1. The path
    // thus reaches the command as "$1" and is never parsed as shell code.
    if (argument.isNotEmpty())
        args.addArray ({ "zibro-clipboard", argument });
    if (! shell.start (args))
        return false;
    // Output is not read to its end: a helper that stays in the background to
    // serve the selection keeps the pipe open after the shell is gone.
    if (! shell.waitForExit (3000))
    {
        shell.kill();
        shell.waitForExit (-1);
        return false;
    }
    return shell.getExitCode() == 0;
}

bool CrashReporter::copyCrashReportToClipboard (const juce::String& text)
{
    // This call gives no result, so the return value speaks only for the helper programs below.
    juce::SystemClipboard::copyTextToClipboard (text);

    const auto file = writePrivateFile (temporaryDirectory(), "zibro_crash_clipboard", ".txt", withCrLf (text));
    if (file == juce::File())
        return false;

    bool copied = false;
    const auto session = juce::SystemStats::getEnvironmentVariable ("XDG_SESSION_TYPE", {}).toLowerCase();
    const auto wayland = juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", {});
    // The helpers are tried in turn until one exits with 0. A missing one fails its "command -v"
    // test, so the next gets its chance; wl-copy is tried only in a Wayland session.
    if (session == "wayland" || wayland.isNotEmpty())
        copied = runClipboardCommand ("command -v wl-copy >/dev/null 2>&1 && wl-copy < \"$1\"", file.getFullPathName());
    if (! copied)
        copied = runClipboardCommand ("command -v xclip >/dev/null 2>&1 && xclip -selection clipboard < \"$1\"", file.getFullPathName());
    if (! copied)
        copied = runClipboardCommand ("command -v xsel >/dev/null 2>&1 && xsel --clipboard --input < \"$1\"", file.getFullPathName());
    // A helper still running in the background keeps its open input, so removing the name does not
    // disturb it.
    file.deleteFile();
    return copied;
}

CrashReporter::CrashReportPrompt::CrashReportPrompt (juce::Component* parent, juce::Array<juce::File> files, juce::String text)
    : parentComponent (parent), reportFiles (std::move (files)), reportText (std::move (text))
{
    setOpaque (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    titleLabel.setText ("Zibro Crash Report", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (20.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (titleLabel);

    juce::String message = reportFiles.size() < 2 ? juce::String ("A crash report was found.")
                                                  : juce::String (reportFiles.size()) + " crash reports were found.";
    message << "\n\nWould you like to send it to help improve Zibro?\n"
            << "No personal data is included, only technical crash information.";
    messageLabel.setText (message, juce::dontSendNotification);
    messageLabel.setFont (juce::Font (14.0f));
    messageLabel.setJustificationType (juce::Justification::centredLeft);
    messageLabel.setColour (juce::Label::textColourId, juce::Colour (0xffdddddd));
    addAndMakeVisible (messageLabel);

    sendButton.onClick = [this] { sendReports(); };
    copyLogButton.onClick = [this] { copyLog(); };
    dismissButton.onClick = [this] { archiveAndClose(); };
    addAndMakeVisible (sendButton);
    addAndMakeVisible (copyLogButton);
    addAndMakeVisible (dismissButton);
    // Without an upload address there is nowhere to send to.
    sendButton.setEnabled (zibro::isSafeWebAddress (zibro::ServerAddresses::get().crashReport));

    // Listening to the parent is how the prompt learns that it must go before the parent does.
    if (parent != nullptr)
        parent->addComponentListener (this);
}

CrashReporter::CrashReportPrompt::~CrashReportPrompt()
{
    upload.reset(); // kills its curl and joins it
    if (auto* parent = parentComponent.getComponent())
        parent->removeComponentListener (this);
}

void CrashReporter::CrashReportPrompt::componentBeingDeleted (juce::Component& component)
{
    // The editor is going: so is the prompt, and with it any upload thread.
    component.removeComponentListener (this);
    // The listener is already removed, and the null pointer makes the destructor skip doing it
    // again.
    parentComponent = nullptr;
    delete this;
}

void CrashReporter::CrashReportPrompt::sendReports()
{
    if (upload != nullptr)
        return;
    sendButton.setEnabled (false);
    copyLogButton.setEnabled (false);
    dismissButton.setEnabled (false);
    messageLabel.setText ("Sending crash report...", juce::dontSendNotification);

    // The completion is queued and may run after the prompt is gone; the SafePointer is null by
    // then and the callback does nothing.
    juce::Component::SafePointer<CrashReportPrompt> self (this);
    upload = std::make_unique<UploadJob> (reportFiles, [self]
    {
        if (auto* prompt = self.getComponent())
            prompt->close();
    });
}

void CrashReporter::CrashReportPrompt::copyLog()
{
    const bool copied = copyCrashReportToClipboard (reportText);

    CrashHandler::ensureCrashDir();
    // The name does not start with "crash_", so the copy is neither offered as a report nor
    // pruned. Each new copy replaces the last.
    const auto copy = CrashHandler::getCrashDirectory().getChildFile ("latest_crash_report_copy.txt");
    // The null line ending leaves the CR LF made by withCrLf as it is.
    copy.replaceWithText (withCrLf (reportText), false, false, nullptr);

    juce::String message = copied ? "Crash report copied to clipboard." : "Could not access the native clipboard helper.";
    message << "\n\nAlso saved to:\n" << copy.getFullPathName();
    messageLabel.setText (message, juce::dontSendNotification);
}

void CrashReporter::CrashReportPrompt::archiveAndClose()
{
    for (const auto& log : reportFiles)
        CrashHandler::archiveCrashReport (log);
    // Runs after the renaming, and archived reports count too: the newest 50 files stay, whatever
    // their extension.
    CrashHandler::pruneOldReports (50);
    close();
}

void CrashReporter::CrashReportPrompt::close()
{
    if (auto* parent = parentComponent.getComponent())
        parent->removeChildComponent (this);
    // Callers must not touch the prompt after close returns. If an upload is held, this also joins
    // its thread.
    delete this;
}

juce::Rectangle<int> CrashReporter::CrashReportPrompt::getCardBounds() const
{
    // An editor 600 wide gets the full 520, one 400 wide gets 360, and one narrower than 40 gives
    // a negative width, which the next line turns into 0.
    const int width = juce::jmin (getWidth() - 40, 520);
    return juce::Rectangle<int> (juce::jmax (0, width), 230).withCentre (getLocalBounds().getCentre());
}

void CrashReporter::CrashReportPrompt::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xcc000000));
    const auto card = getCardBounds().toFloat();
    g.setColour (juce::Colour (0xff20232d));
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (juce::Colour (0xff4f6f9f));
    g.drawRoundedRectangle (card, 8.0f, 1.5f);
}

bool CrashReporter::CrashReportPrompt::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    if (upload == nullptr) // while sending there is no way back
        archiveAndClose();
    // Plain Escape is consumed even while sending, so it does not travel on to the parent.
    return true;
}

void CrashReporter::CrashReportPrompt::resized()
{
    auto inset = getCardBounds().reduced (24);
    inset.setWidth (juce::jmax (0, inset.getWidth()));
    auto area = inset;
    titleLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (12);
    messageLabel.setBounds (area.removeFromTop (98));

    // The card's 230 less 24 at each edge leaves 182. Title, gap and message use 140 and the
    // button row starts at 158, so 18 stay free between them.
    auto row = inset.withTop (inset.getBottom() - 24);
    dismissButton.setBounds (row.removeFromRight (92));
    row.removeFromRight (8);
    copyLogButton.setBounds (row.removeFromRight (104));
    row.removeFromRight (8);
    // Send is cut last from the right, so it shrinks first: in a card 360 wide the row has 312,
    // the other buttons and gaps take 212, and Send gets 100 instead of 126.
    sendButton.setBounds (row.removeFromRight (126));
}
