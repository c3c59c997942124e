/*
 * Drives the update check and the installer download from two buttons. Each button handler joins
 * the previous worker, starts a new one for the blocking work and gets the results back on the
 * message thread through post(). A successful check stores latestVersion, which startDownload
 * later passes on to name the file. The download reads headers and body from one curl pipe, writes
 * the body to disk, and reaches onDownloadDone only after the transfer and digest checks have
 * passed.
 */
#include "UpdateDownloadComponent.h"

#include "InstallerDigest.h"
#include "preferences/ExternalProgram.h"
#include "preferences/ServerAddresses.h"
#include "preferences/ZibroVersion.h"
#include "safeio/UntrustedText.h"
#include "theme/ColorPalette.h"
#include "userdata/ZibroPaths.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
void styleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, ColorPalette::glassBorder);
    button.setColour (juce::TextButton::buttonOnColourId, ColorPalette::accentBlue.withAlpha (0.18f));
    button.setColour (juce::TextButton::textColourOffId, ColorPalette::textTertiary);
    button.setColour (juce::ComboBox::outlineColourId, ColorPalette::glassBorder);
}

// Posts `step` to the message thread; it runs only while the worker that
// posted it is still the panel's current one.
template <typename Step>
void post (const std::shared_ptr<std::atomic<bool>>& alive, Step step)
{
    // The lambda holds its own reference to the flag, so a step still queued after its Worker is
    // gone can read it. joinWorker clears the flag on the message thread, where the steps also
    // run, so the flag cannot change between the test and the step.
    juce::MessageManager::callAsync ([alive, step]() mutable
    {
        if (alive->load())
            step();
    });
}

juce::String singleQuoted (const juce::String& text)
{
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    return "'" + text.replace ("'", "'\\''") + "'";
}

// Response headers that curl writes before the body (-D -): one block per
// response, redirects first. Reads until the final block has ended; what
// follows it is already body and stays in `rest`.
struct Headers
{
    int status = 0;
    juce::int64 contentLength = -1;
};

bool readHeaders (zibro::ExternalProgram& curl, Headers& headers, juce::MemoryBlock& rest)
{
    juce::String pending;
    std::string buffer;
    char chunk[4096];
    for (;;)
    {
        // The buffer is searched before more is read, because one read can deliver the end of a
        // redirect block together with the whole next block.
        const auto end = buffer.find ("\r\n\r\n");
        if (end != std::string::npos)
        {
            const auto block = zibro::safeio::stringFromUntrustedUtf8 (std::string_view (buffer).substr (0, end));
            buffer.erase (0, end + 4);
            auto lines = juce::StringArray::fromLines (block);
            lines.removeEmptyStrings();
            if (lines.isEmpty() || ! lines[0].startsWith ("HTTP/"))
                return false;
            // In "HTTP/1.1 200 OK" the status is taken from the text after the first space.
            headers.status = zibro::safeio::untrustedIntValue (lines[0].fromFirstOccurrenceOf (" ", false, false), 0);
            // Reset for each block, so that the length of a redirect's own body is not taken for
            // the installer's.
            headers.contentLength = -1;
            for (const auto& line : lines)
                if (line.startsWithIgnoreCase ("content-length:"))
                    headers.contentLength
                        = zibro::safeio::untrustedInt64Value (line.fromFirstOccurrenceOf (":", false, false).trim(), -1);
            // With -L a 302 block is followed by the headers of the next response, so 1xx and 3xx
            // blocks are dropped and the loop goes on. Any other status, error codes included,
            // ends the search, and the caller judges it.
            const bool interim = (headers.status >= 100 && headers.status < 200) || (headers.status >= 300 && headers.status < 400);
            if (! interim)
            {
                rest.replaceAll (buffer.data(), buffer.size());
                return true;
            }
            continue;
        }
        // Bounds a header block that never ends. The test comes before each read, so the buffer
        // can reach 65536 + 4096 bytes before it is refused.
        if (buffer.size() > 65536)
            return false;
        const int n = curl.read (chunk, (int) sizeof (chunk));
        // Output that ends before a final header block is a failure, not an empty body.
        if (n <= 0)
            return false;
        buffer.append (chunk, (size_t) n);
    }
}

// A fresh file only the user may write: any earlier file of that name is
// removed first, so a retry replaces it and a link placed there is not followed.
int createFresh (const juce::File& file)
{
    ::unlink (file.getFullPathName().toRawUTF8());
    // O_EXCL makes the open fail if the name has come into being again since the unlink, and
    // O_CLOEXEC keeps the descriptor out of programs started while the download runs.
    return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Repeats until all bytes are out, since write may take only part: if 40000 of 65536 are accepted,
// the next round offers the remaining 25536. An interrupted call is retried, and a size of zero
// succeeds without writing.
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto w = ::write (fd, data, size);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        size -= (size_t) w;
    }
    return true;
}
} // namespace

UpdateDownloadComponent::UpdateDownloadComponent()
    : statusColour (ColorPalette::textMuted),
      runningStandalone (juce::JUCEApplicationBase::createInstance != nullptr)
{
    progressBar.setColour (juce::ProgressBar::backgroundColourId, ColorPalette::surfaceButton);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, ColorPalette::accentBlue);
    // The toolkit's percentage text is unreadable on the accent fill.
    progressBar.setPercentageDisplay (false);
    styleButton (checkButton);
    styleButton (downloadButton);
    // Added without being shown; at first only the check button is visible.
    addChildComponent (progressBar);
    addChildComponent (downloadButton);
    addAndMakeVisible (checkButton);
    checkButton.onClick = [this] { startCheck(); };
    downloadButton.onClick = [this] { startDownload(); };

    requestQuit = []
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    };
    // Looks requestQuit up when the timer fires, so a function assigned after construction is the
    // one that runs.
    quitTimer.action = [this]
    {
        if (requestQuit)
            requestQuit();
    };
}

UpdateDownloadComponent::~UpdateDownloadComponent()
{
    // The timer's action captures this panel, as do the workers, so both are stopped while the
    // members they use still exist.
    quitTimer.stopTimer();
    joinWorker();
}

void UpdateDownloadComponent::joinWorker()
{
    if (worker == nullptr)
        return;
    // The order matters. Clearing the flag disables steps already queued, cancelling ends the curl
    // call the worker may be blocked in, and only then is the join short; joining first would make
    // the message thread wait for the whole transfer.
    worker->alive->store (false);
    worker->cancel.cancel();
    // A worker whose body has already returned is still joinable, and destroying a joinable
    // std::thread terminates the program.
    if (worker->thread.joinable())
        worker->thread.join();
    worker.reset();
}

void UpdateDownloadComponent::setStatus (const juce::String& text, juce::Colour colour)
{
    statusText = text;
    statusColour = colour;
    repaint();
}

void UpdateDownloadComponent::startCheck()
{
    checkButton.setVisible (false);
    downloadButton.setVisible (false);
    progressBar.setVisible (false);
    setStatus ("Checking for updates...", ColorPalette::textMuted);
    // Changing a child's visibility does not lay the panel out again, so the handlers call
    // resized() themselves after doing so.
    resized();

    joinWorker();
    worker = std::make_unique<Worker>();
    auto* w = worker.get();
    // The raw pointer w stays valid for the whole thread body, because joinWorker joins the thread
    // before it frees the Worker.
    w->thread = std::thread ([this, w, alive = w->alive]
    {
        const auto info = UpdateChecker::checkForUpdate (&w->cancel);
        post (alive, [this, info] { onCheckDone (info); });
    });
}

void UpdateDownloadComponent::onCheckDone (const UpdateChecker::UpdateInfo& info)
{
    // A newer version is tested first, then an error; what remains means the check worked and
    // found nothing newer. The last two cases bring the check button back for another try.
    if (info.updateAvailable && info.latestVersion.isNotEmpty())
    {
        latestVersion = info.latestVersion;
        setStatus ("Version " + latestVersion + " is available.", ColorPalette::textBrightest);
        downloadButton.setVisible (true);
    }
    else if (info.errorMessage.isNotEmpty())
    {
        setStatus (info.errorMessage, ColorPalette::accentRed);
        checkButton.setButtonText ("Check Again");
        checkButton.setVisible (true);
    }
    else
    {
        setStatus ("You're up to date (v" + juce::String (zibro::versionString) + ").", ColorPalette::textSecondary);
        checkButton.setButtonText ("Check Again");
        checkButton.setVisible (true);
    }
    resized();
}

juce::File UpdateDownloadComponent::destPath (const juce::String& version)
{
    // The version text comes from the server's reply and becomes part of a file name, so anything
    // but ASCII letters, digits, dot, dash and underscore turns into an underscore: "1.2/../x"
    // gives "1.2_.._x", which holds no path separator.
    juce::String safe;
    for (auto c : version)
        safe << ((juce::CharacterFunctions::isLetterOrDigit (c) && c < 128) || c == '.' || c == '-' || c == '_'
                     ? juce::String::charToString (c) : juce::String ("_"));
    const auto name = "Zibro-" + safe + "-Linux-Installer.sh";

    // Found as a neighbour of the documents folder: /home/u/Documents leads to /home/u/Downloads.
    const auto downloads = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getSiblingFile ("Downloads");
    if (downloads.isDirectory())
        return downloads.getChildFile (name);

    // No Downloads folder: a folder of the user's own, which no one else can
    // put a file into, instead of the shared temporary directory.
    const auto fallback = ZibroPaths::getCacheDirectory().getChildFile ("installer");
    ::mkdir (fallback.getFullPathName().toRawUTF8(), 0700);
    ::chmod (fallback.getFullPathName().toRawUTF8(), 0700);
    return fallback.getChildFile (name);
}

void UpdateDownloadComponent::startDownload()
{
    downloadButton.setVisible (false);
    // A value outside 0 to 1 makes the JUCE bar show activity without a percentage, until the
    // first fraction arrives.
    progress = -1.0;
    progressBar.setVisible (true);
    setStatus ("Downloading v" + latestVersion + "...", ColorPalette::textMuted);
    resized();

    joinWorker(); // cancels the earlier worker's transfer first
    worker = std::make_unique<Worker>();
    auto* w = worker.get();
    // The version is copied into the lambda, so the worker does not read latestVersion, which
    // belongs to the message thread.
    w->thread = std::thread ([this, w, version = latestVersion, alive = w->alive]
    {
        downloadWorker (zibro::ServerAddresses::get().installerDownload, version, alive, w->cancel, this);
    });
}

void UpdateDownloadComponent::downloadFailed (const juce::String& text)
{
    // latestVersion is left as it was, so the button shown again retries the same version.
    setStatus (text, ColorPalette::accentRed);
    progressBar.setVisible (false);
    downloadButton.setVisible (true);
    resized();
}

void UpdateDownloadComponent::downloadWorker (const juce::String& url, const juce::String& version, Alive alive,
                                              zibro::ProgramCancel& cancel, UpdateDownloadComponent* panel)
{
    // The worker touches panel only inside posted steps, which run on the message thread and are
    // dropped once alive is false. The text is copied because the step runs after this call has
    // returned.
    const auto failWith = [&] (const juce::String& text) { post (alive, [panel, text] { panel->downloadFailed (text); }); };

    // Only over HTTPS with the certificate checked (-q: no ~/.curlrc that
    // could turn the check off): the file is run later.
    if (! zibro::isSafeWebAddress (url, true))
        return failWith ("Connection failed.");

    zibro::ExternalProgram curl (&cancel);
    Headers headers;
    juce::MemoryBlock firstBytes;
    if (! curl.start ({ "curl", "-q", "-s", "-L", "--max-redirs", "5", "--proto", "=https", "--proto-redir", "=https",
                        "--connect-timeout", "30", "-H", "User-Agent: Zibro/1.0", "-D", "-", url })
        || ! readHeaders (curl, headers, firstBytes) || headers.status < 200 || headers.status >= 300
        || ! alive->load())
    {
        curl.kill();
        if (alive->load())
            failWith ("Connection failed.");
        return;
    }

    // Stays -1 without a Content-Length header; then no fraction is posted and the bar keeps its
    // activity display.
    const auto total = headers.contentLength;
    const auto file = destPath (version);
    const int fd = createFresh (file);
    if (fd < 0)
    {
        curl.kill();
        return failWith ("Cannot write download file.");
    }

    juce::int64 written = 0;
    // These bytes came in the same reads as the headers. They are the start of the body and must
    // be written before anything else from the pipe.
    bool writeOk = writeAll (fd, (const char*) firstBytes.getData(), firstBytes.getSize());
    written += (juce::int64) firstBytes.getSize();
    std::vector<char> chunk (65536);
    while (writeOk && alive->load())
    {
        if (total > 0)
        {
            // With 500000 of 2000000 bytes written the bar gets 0.25.
            const double fraction = (double) written / (double) total;
            post (alive, [panel, fraction] { panel->progress = fraction; panel->repaint(); });
        }
        const int n = curl.read (chunk.data(), (int) chunk.size());
        if (n <= 0)
            break;
        writeOk = writeAll (fd, chunk.data(), (size_t) n);
        written += n;
    }
    // close stands first so that it runs even after a failed write; it can also report a write
    // error that the system held back until then.
    writeOk = (::close (fd) == 0) && writeOk;
    if (! alive->load())
        curl.kill();
    // The read loop ends the same way for a complete body and a broken connection. Curl's exit
    // code tells them apart, since it is not 0 when the transfer was cut short.
    const bool transferComplete = curl.waitForExit (30000) && curl.getExitCode() == 0;
    if (! transferComplete)
        curl.kill();

    // Nothing runs a file that is not the one the maker's digest names.
    bool delivered = writeOk && transferComplete && written > 1024 && alive->load()
                     && zibro::installerMatchesPublishedDigest (file, zibro::ServerAddresses::get().installerDigest, &cancel);
    // Reached after a write error, a failed transfer, a body of 1024 bytes or less, a cancelled
    // worker or a digest mismatch. The digest is tested last, on the closed file.
    if (! delivered)
        file.deleteFile();

    if (alive->load())
        post (alive, [panel, file, delivered]
        {
            panel->progressBar.setVisible (false);
            if (delivered)
                panel->onDownloadDone (file);
            else
            {
                panel->setStatus ("Download failed or empty response.", ColorPalette::accentRed);
                panel->downloadButton.setVisible (true);
                panel->resized();
            }
        });
}

void UpdateDownloadComponent::onDownloadDone (const juce::File& installer)
{
    const bool launched = launchInstaller (installer);
    // When no terminal could be started, the folder is opened so the user can run the installer by
    // hand.
    if (! launched)
        zibro::spawnDetached ({ "xdg-open", installer.getParentDirectory().getFullPathName() });

    if (runningStandalone)
    {
        if (launched)
        {
            setStatus ("Installer launched. Zibro will now close.", ColorPalette::accentBlue);
            // The delay leaves the message readable for two seconds. Only the standalone program
            // quits; inside a host the process belongs to the host, so the user is told what to do
            // instead.
            quitTimer.startTimer (2000);
        }
        else
            setStatus ("Saved to Downloads. Run the installer, then restart Zibro.", ColorPalette::textSecondary);
    }
    else
    {
        setStatus (launched ? "Close all DAWs, then run the installer to apply."
                            : "Saved to Downloads. Run the installer, then restart your DAW.",
                   ColorPalette::textSecondary);
    }
    resized();
}

juce::String UpdateDownloadComponent::installerCommandLine (const juce::File& installer)
{
    // The final read keeps the terminal window open until Enter is pressed, so the installer's
    // output can be read.
    return singleQuoted (installer.getFullPathName()) + "; echo; echo 'Done - press Enter'; read";
}

bool UpdateDownloadComponent::launchInstaller (const juce::File& installer)
{
    {
        zibro::ExternalProgram chmod;
        // createFresh made the file with mode 0600, and the terminal command runs it by its path,
        // which needs the execute bit.
        if (chmod.start ({ "chmod", "+x", installer.getFullPathName() }) && ! chmod.waitForExit (3000))
            chmod.kill();
    }
    const auto command = installerCommandLine (installer);
    // gnome-terminal takes the command as separate arguments after "--". The other terminals get
    // one string after -e, so the command is quoted a second time to survive as a single argument
    // of bash -c.
    const auto wrapped = "bash -c " + singleQuoted (command);
    // The chain stops at the first terminal that starts, so the installer is not opened twice.
    return zibro::spawnDetached ({ "gnome-terminal", "--", "bash", "-c", command })
           || zibro::spawnDetached ({ "konsole", "-e", wrapped })
           || zibro::spawnDetached ({ "xfce4-terminal", "-e", wrapped })
           || zibro::spawnDetached ({ "xterm", "-e", wrapped });
}

void UpdateDownloadComponent::paint (juce::Graphics& g)
{
    if (statusText.isEmpty())
        return;
    g.setColour (statusColour);
    g.setFont (juce::Font (11.0f));
    g.drawText (statusText, juce::Rectangle<int> (0, 0, getWidth(), 20), juce::Justification::centredLeft, true);
}

void UpdateDownloadComponent::resized()
{
    // Leaves the top 22 pixels to the status text, which paint draws 20 pixels high. Visible
    // controls take their width from the left and hidden ones take none, so the progress bar gets
    // the full row when both buttons are hidden.
    auto row = getLocalBounds().withTrimmedTop (22);
    if (checkButton.isVisible())
        checkButton.setBounds (row.removeFromLeft (140).withHeight (26));
    if (downloadButton.isVisible())
        downloadButton.setBounds (row.removeFromLeft (154).withHeight (26));
    if (progressBar.isVisible())
        progressBar.setBounds (row.withHeight (18));
}
