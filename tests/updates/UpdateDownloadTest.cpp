// The update panel: its check states, the installer download over HTTPS with
// the digest from its own address, the failures that delete the file and
// launch nothing, the terminal launch, the panel's end mid-download, and
// screenshots.
#include "updates/UpdateDownloadComponent.h"

#include "UpdatesFixture.h"
#include "preferences/ZibroVersion.h"
#include "theme/ColorPalette.h"
#include "updates/InstallerDigest.h"
#include "userdata/ZibroPaths.h"

#include <sys/stat.h>

using updatestest::versionReply;

namespace
{
// Takes the expected digest from the sha256sum program instead of the digest code under test. If
// the program cannot start, the result is empty, which the length check in SetUp catches.
juce::String sha256Hex (const juce::String& text)
{
    juce::TemporaryFile temp;
    // The null line ending keeps each "\n" as it is. The default would write "\r\n", and the
    // digest would then belong to other bytes than those the server sends.
    temp.getFile().replaceWithText (text, false, false, nullptr);
    juce::ChildProcess sum;
    if (! sum.start (juce::StringArray { "sha256sum", temp.getFile().getFullPathName() }))
        return {};
    // sha256sum prints the digest, blanks and the file name, so the text before the first blank is
    // the digest.
    return sum.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false).trim();
}

// An installer script that leaves a marker file naming itself, padded past
// the 1024 bytes below which a download counts as failed.
juce::String installerScript (const juce::File& marker)
{
    const auto path = marker.getFullPathName();
    // The marker is written under a temporary name and then moved, so a test that polls for it
    // never reads it half written. The padding is 150 lines of 10 bytes, 1500 in all. The path
    // stands in single quotes and must not hold one itself.
    return "#!/bin/sh\nprintf '%s' \"$0\" > '" + path + ".tmp' && mv '" + path + ".tmp' '" + path + "'\n"
           + juce::String::repeatedString ("# padding\n", 150);
}

class UpdateDownloadTest : public updatestest::UpdatesTest
{
protected:
    // Runs before each test and leaves it with a valid script and digest, no old download and a
    // fake file manager. The installer and digest addresses stay empty until a test calls
    // setAddresses.
    void SetUp() override
    {
        UpdatesTest::SetUp();
        ASSERT_FALSE (zibrotest::FakeServer::certificateFile().empty()) << "openssl could not make a certificate";
        ASSERT_TRUE (https.ok());
        ASSERT_TRUE (http.ok());
        downloads = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getSiblingFile ("Downloads");
        downloads.createDirectory();
        marker = fakes.folder().getChildFile ("installer-ran");
        body = installerScript (marker);
        digest = sha256Hex (body);
        ASSERT_EQ (digest.length(), 64);
        // The name is the same in most tests, so a file left by an earlier one could be taken for
        // this test's result.
        dest().deleteFile();

        // The tests put the system folders on PATH behind the fakes, so a real terminal there
        // could be started in place of a missing fake. Skipping in SetUp also skips the test body.
        for (const auto* terminal : { "gnome-terminal", "konsole", "xfce4-terminal", "xterm" })
            if (zibro::findProgramOnPath (juce::String ("/usr/bin/") + terminal).exists())
                GTEST_SKIP() << "a real " << terminal << " is installed";
        fakes.add ("xdg-open");
    }

    void setAddresses (const juce::String& installer, const juce::String& digestAddress)
    {
        // Starts from the current addresses so that the version address, set elsewhere, is kept.
        auto addresses = zibro::ServerAddresses::get();
        addresses.installerDownload = installer;
        addresses.installerDigest = digestAddress;
        zibro::ServerAddresses::set (addresses);
    }

    // Answers for both servers. It reads body, digest and announceLength when the request arrives,
    // so a test can change them between two downloads. An unknown path gets a 404, which the "not
    // found" case relies on.
    zibrotest::HttpResponse serve (const zibrotest::HttpRequest& request)
    {
        if (request.target == "/download/linux")
        {
            auto r = respond (body);
            r.announceLength = announceLength;
            return r;
        }
        if (request.target == "/download/linux.sha256")
            return respond (digest + "  Zibro-Linux-Installer.sh\n");
        if (request.target == "/api/version")
            return respond (versionReply ("0.6.0"));
        return respond ("not here", 404);
    }

    // Starts a download of 0.6.0 and waits for its end.
    void download (UpdateDownloadComponent& panel)
    {
        // Sets the version that a check would have found, so the download can start without one.
        panel.latestVersion = "0.6.0";
        panel.startDownload();
        EXPECT_EQ (panel.statusText, "Downloading v0.6.0...");
        // Any other text counts as the end, success or failure, so the caller has to check which
        // it was. A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE (zibrotest::pumpUntil ([&] { return panel.statusText != "Downloading v0.6.0..."; }));
    }

    juce::File dest() const { return downloads.getChildFile ("Zibro-0.6.0-Linux-Installer.sh"); }

    // A fake terminal that runs what it was given, as the real one would.
    void addRunningTerminal (const juce::String& name)
    {
        // gnome-terminal is given "--" and then the command as separate arguments, so one shift
        // leaves something that can be run directly. The others get "-e" and a single string,
        // which needs a shell to split it.
        if (name == "gnome-terminal")
            fakes.add (name, "shift; exec \"$@\" </dev/null >/dev/null 2>&1");
        else
            fakes.add (name, "exec sh -c \"$2\" </dev/null >/dev/null 2>&1");
    }

    juce::String body, digest;
    bool announceLength = true;
    juce::File downloads, marker;
    // Both servers come after the members their handler reads. Members are destroyed in reverse
    // order, so the servers are gone before body and digest are.
    zibrotest::FakeServer https { [this] (const zibrotest::HttpRequest& r) { return serve (r); }, true };
    zibrotest::FakeServer http { [this] (const zibrotest::HttpRequest& r) { return serve (r); }, false };
};

TEST_F (UpdateDownloadTest, CheckStatesOfThePanel)
{
    UpdateDownloadComponent panel;
    panel.setSize (500, 58);
    EXPECT_TRUE (panel.checkButton.isVisible());
    EXPECT_FALSE (panel.downloadButton.isVisible());

    // No address: a failure in red, "Check Again", and nothing contacted.
    panel.startCheck();
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return panel.statusText != "Checking for updates..."; }));
    EXPECT_EQ (panel.statusText, "Could not check for updates");
    EXPECT_EQ (panel.statusColour, ColorPalette::accentRed);
    EXPECT_EQ (panel.checkButton.getButtonText(), "Check Again");
    EXPECT_TRUE (panel.checkButton.isVisible());

    // The reply follows the running version, but the text expected below spells out 0.5.2, so a
    // new version number means changing that line too.
    juce::String reply = versionReply (zibro::versionString);
    zibrotest::FakeServer server ([&] (const zibrotest::HttpRequest&) { return respond (reply); }, false);
    setVersionServer (server);
    panel.startCheck();
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return panel.statusText != "Checking for updates..."; }));
    EXPECT_EQ (panel.statusText, "You're up to date (v0.5.2).");
    EXPECT_EQ (panel.statusColour, ColorPalette::textSecondary);

    reply = versionReply ("0.6.0");
    panel.checkButton.triggerClick();
    // triggerClick only posts the click. Without this pump the status would still be the "up to
    // date" text, and the wait below would end at once, before the check had begun.
    zibrotest::pumpPending();
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return panel.statusText != "Checking for updates..."; }));
    EXPECT_EQ (panel.statusText, "Version 0.6.0 is available.");
    EXPECT_TRUE (panel.downloadButton.isVisible());
    EXPECT_FALSE (panel.checkButton.isVisible());
    EXPECT_EQ (panel.latestVersion, "0.6.0");
    // Finding an update must not start the download; that waits for the button.
    EXPECT_EQ (https.requestCount() + http.requestCount(), 0u);
}

TEST_F (UpdateDownloadTest, AVerifiedInstallerReplacesTheOldFileAndRunsInATerminal)
{
    setAddresses (https.url ("/download/linux"), https.url ("/download/linux.sha256"));
    addRunningTerminal ("gnome-terminal");
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());

    // An earlier, longer file of the same name is replaced, not appended to.
    dest().replaceWithText (juce::String::repeatedString ("old ", 5000));

    UpdateDownloadComponent panel;
    panel.setSize (500, 58);
    download (panel);
    EXPECT_EQ (panel.statusText, "Close all DAWs, then run the installer to apply.");
    EXPECT_EQ (dest().loadFileAsString(), body);
    // The bar can get this far only when the total size is known.
    EXPECT_GT (panel.progress, 0.99) << "the announced length drives the bar";
    EXPECT_FALSE (panel.progressBar.isVisible());
    ASSERT_TRUE (fakes.waitForRuns ("gnome-terminal", 1));
    // A recorded run shows that the terminal started, not that the script in it has finished, so
    // the marker is waited for separately.
    ASSERT_TRUE (zibrotest::pumpUntil ([&] { return marker.existsAsFile(); }));
    // The script writes its own $0, so this shows that the file run was the downloaded one.
    EXPECT_EQ (marker.loadFileAsString(), dest().getFullPathName());

    const auto requests = https.requests();
    // One request fetches the installer and one the digest.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].headers.at ("user-agent"), "Zibro/1.0");
}

TEST_F (UpdateDownloadTest, UnknownLengthKeepsTheBarIndefinite)
{
    setAddresses (https.url ("/download/linux"), https.url ("/download/linux.sha256"));
    // Has to be set before the download, since serve reads it when the request arrives.
    announceLength = false;
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());
    UpdateDownloadComponent panel;
    download (panel);
    // A JUCE progress bar shows a value outside 0 to 1 as activity without a known end.
    EXPECT_EQ (panel.progress, -1.0);
    EXPECT_EQ (dest().loadFileAsString(), body);
}

TEST_F (UpdateDownloadTest, FailuresDeleteTheFileAndLaunchNothing)
{
    // With a terminal ready to run, the zero runs counted at the end show that the launch was held
    // back, not that it had nothing to start.
    addRunningTerminal ("gnome-terminal");
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());
    // Each pass overwrites body, so the full script is kept here for the rows.
    const auto good = body;

    struct Case
    {
        const char* what;
        juce::String content, installer, digestAddress, status;
        bool badDigest = false;
    };
    // The status tells how far a case got: "Connection failed." when the installer itself could
    // not be fetched, the other text when it arrived but was too small or its digest was missing
    // or wrong. Exactly 1024 bytes still fails, even though that row's digest matches.
    const Case cases[] = {
        { "1024 bytes", good.substring (0, 1024), https.url ("/download/linux"), https.url ("/download/linux.sha256"), "Download failed or empty response." },
        { "bad digest", good, https.url ("/download/linux"), https.url ("/download/linux.sha256"), "Download failed or empty response.", true },
        { "digest over http", good, https.url ("/download/linux"), http.url ("/download/linux.sha256"), "Download failed or empty response." },
        { "no digest address", good, https.url ("/download/linux"), "", "Download failed or empty response." },
        { "installer over http", good, http.url ("/download/linux"), https.url ("/download/linux.sha256"), "Connection failed." },
        { "no installer address", good, "", https.url ("/download/linux.sha256"), "Connection failed." },
        { "not found", good, https.url ("/nothing"), https.url ("/download/linux.sha256"), "Connection failed." },
    };
    for (const auto& c : cases)
    {
        body = c.content;
        // The wrong digest has the full 64 hex digits, so it is the comparison that fails and not
        // the reading of the reply.
        digest = c.badDigest ? juce::String::repeatedString ("0", 64) : sha256Hex (body);
        setAddresses (c.installer, c.digestAddress);
        UpdateDownloadComponent panel;
        download (panel);
        EXPECT_EQ (panel.statusText, c.status) << c.what;
        EXPECT_EQ (panel.statusColour, ColorPalette::accentRed) << c.what;
        // The button is back after a failure, so the user can try again.
        EXPECT_TRUE (panel.downloadButton.isVisible()) << c.what;
        EXPECT_FALSE (dest().exists()) << c.what;
    }
    EXPECT_EQ (fakes.runs ("gnome-terminal").size(), 0);
    EXPECT_FALSE (marker.exists());
    // Two rows name an http address, and both must be turned down before any contact.
    EXPECT_EQ (http.requestCount(), 0u) << "nothing is asked for over http";
}

TEST_F (UpdateDownloadTest, AServerWithAnUntrustedCertificateIsRefused)
{
    setAddresses (https.url ("/download/linux"), https.url ("/download/linux.sha256"));
    addRunningTerminal ("gnome-terminal");
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());
    // The system's authorities only: the test certificate is signed by none.
    zibrotest::ScopedEnvironment authorities ("CURL_CA_BUNDLE", std::string ("/etc/ssl/certs/ca-certificates.crt"));
    UpdateDownloadComponent panel;
    download (panel);
    EXPECT_EQ (panel.statusText, "Connection failed.");
    EXPECT_FALSE (dest().exists());
    // The TLS handshake fails before a request is sent, so the server has nothing to count.
    EXPECT_EQ (https.requestCount(), 0u);
    EXPECT_EQ (fakes.runs ("gnome-terminal").size(), 0);
}

TEST_F (UpdateDownloadTest, ALinkInPlaceOfTheFileIsNotFollowed)
{
    setAddresses (https.url ("/download/linux"), https.url ("/download/linux.sha256"));
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());
    const auto victim = fakes.folder().getChildFile ("victim.txt");
    victim.replaceWithText ("keep me");
    dest().deleteFile();
    // Puts a link at the download's own path that points to the victim file. Writing through it
    // would replace "keep me" with the installer.
    ASSERT_TRUE (victim.createSymbolicLink (dest(), true));
    UpdateDownloadComponent panel;
    download (panel);
    EXPECT_EQ (victim.loadFileAsString(), "keep me");
    // The link itself has to go, with a plain file in its place.
    EXPECT_FALSE (dest().isSymbolicLink());
    EXPECT_EQ (dest().loadFileAsString(), body);
}

TEST_F (UpdateDownloadTest, EachTerminalRunsPathsWithBlanksQuotesAndDollars)
{
    const juce::String names[] = { "gnome-terminal", "konsole", "xfce4-terminal", "xterm" };
    const juce::String folders[] = { "with blank", "it's \"quoted\"", "cost $HOME $(touch p) `id`" };
    int n = 0;
    for (const auto& terminal : names)
        for (const auto& folder : folders)
        {
            // Each pass gets a folder with this one terminal, so the launch has no other to choose
            // and the recorded run belongs to it.
            zibrotest::FakePrograms only;
            if (terminal == "gnome-terminal")
                only.add (terminal, "shift; exec \"$@\" </dev/null >/dev/null 2>&1");
            else
                only.add (terminal, "exec sh -c \"$2\" </dev/null >/dev/null 2>&1");
            zibrotest::ScopedEnvironment path ("PATH", only.pathWithSystem().toStdString());

            const auto dir = only.folder().getChildFile (folder);
            dir.createDirectory();
            const auto installer = dir.getChildFile ("Zibro-0.6.0-Linux-Installer.sh");
            // The marker stays outside the oddly named folder, because the script puts its path in
            // single quotes and the apostrophe in "it's" would end them early.
            const auto ran = only.folder().getChildFile ("ran" + juce::String (++n));
            // Line endings are kept as they are; a "\r" after "#!/bin/sh" would become part of the
            // interpreter's name and the script would not start.
            installer.replaceWithText (installerScript (ran), false, false, nullptr);

            ASSERT_TRUE (UpdateDownloadComponent::launchInstaller (installer)) << terminal;
            ASSERT_TRUE (only.waitForRuns (terminal, 1)) << terminal;
            const auto args = only.runs (terminal)[0];
            const auto command = UpdateDownloadComponent::installerCommandLine (installer);
            if (terminal == "gnome-terminal")
                EXPECT_EQ (args, (juce::StringArray { "--", "bash", "-c", command }));
            else
            {
                // Here the whole command is one string, wrapped in a second layer of single
                // quotes. Only its start is compared; that the quoting holds is shown by the
                // script running below.
                ASSERT_EQ (args.size(), 2);
                EXPECT_EQ (args[0], "-e");
                EXPECT_TRUE (args[1].startsWith ("bash -c '"));
            }
            ASSERT_TRUE (zibrotest::pumpUntil ([&] { return ran.existsAsFile(); })) << terminal << " " << folder;
            // The path matches only if blanks, quotes and dollars came through each shell
            // unchanged.
            EXPECT_EQ (ran.loadFileAsString(), installer.getFullPathName());
            EXPECT_NE (installer.getFileName(), "");
            struct stat info {};
            ::stat (installer.getFullPathName().toRawUTF8(), &info);
            // The test never sets the execute bit itself, so it can only come from the launched
            // command.
            EXPECT_NE (info.st_mode & S_IXUSR, 0u) << "chmod +x ran";
            // One folder name contains "$(touch p)". If a shell had expanded it, a file named p
            // would be left in the working directory.
            EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("p").exists());
        }
}

TEST_F (UpdateDownloadTest, WithoutATerminalTheFileManagerShowsItAndTheProgramStaysOpen)
{
    setAddresses (https.url ("/download/linux"), https.url ("/download/linux.sha256"));
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());
    // Counts over all three blocks, so a quit from either block without a terminal would show in
    // the final check.
    int quits = 0;
    {
        UpdateDownloadComponent panel;
        panel.runningStandalone = true;
        // Stands in for the real quit, which would end the test program.
        panel.requestQuit = [&] { ++quits; };
        download (panel);
        EXPECT_EQ (panel.statusText, "Saved to Downloads. Run the installer, then restart Zibro.");
        EXPECT_FALSE (panel.isQuitScheduled());
        ASSERT_TRUE (fakes.waitForRuns ("xdg-open", 1));
        // The file manager is given the folder, not the installer, so the script is not opened.
        EXPECT_EQ (fakes.runs ("xdg-open")[0], juce::StringArray { downloads.getFullPathName() });
    }
    {
        // runningStandalone is left at its default here, which changes the advice from restarting
        // Zibro to restarting the DAW.
        UpdateDownloadComponent panel;
        download (panel);
        EXPECT_EQ (panel.statusText, "Saved to Downloads. Run the installer, then restart your DAW.");
    }
    {
        // From here on a terminal can be found, so the same download ends in a launch.
        addRunningTerminal ("xterm");
        UpdateDownloadComponent panel;
        panel.runningStandalone = true;
        panel.requestQuit = [&] { ++quits; };
        download (panel);
        EXPECT_EQ (panel.statusText, "Installer launched. Zibro will now close.");
        EXPECT_EQ (panel.statusColour, ColorPalette::accentBlue);
        // At this point the quit is only scheduled; it takes the message loop below to carry it
        // out.
        EXPECT_TRUE (panel.isQuitScheduled());
        ASSERT_TRUE (zibrotest::pumpUntil ([&] { return quits == 1; }));
    }
    EXPECT_EQ (quits, 1);
}

TEST_F (UpdateDownloadTest, DestroyedMidDownloadNoLaterStep)
{
    // Sends 600 characters with no announced length and then holds the connection open, so the
    // download can neither finish nor fail by itself.
    zibrotest::FakeServer stalling ([this] (const zibrotest::HttpRequest&)
    {
        zibrotest::HttpResponse r;
        r.body = body.substring (0, 600).toStdString();
        r.announceLength = false;
        r.stallAfterBody = true;
        return r;
    }, true);
    ASSERT_TRUE (stalling.ok());
    setAddresses (stalling.url ("/download/linux"), https.url ("/download/linux.sha256"));
    addRunningTerminal ("gnome-terminal");
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());

    juce::Component settings;
    auto panel = std::make_unique<UpdateDownloadComponent>();
    settings.addAndMakeVisible (*panel);
    panel->latestVersion = "0.6.0";
    panel->startDownload();
    // Destroying the panel earlier might hit it before curl had received anything, and the test
    // would not cover a running download.
    ASSERT_TRUE (stalling.waitForStall (20000));
    panel.reset(); // kills curl and joins the worker
    // Delivers whatever the worker had queued, so a late step on the destroyed panel would happen
    // here and not go unseen.
    zibrotest::pumpPending();
    EXPECT_FALSE (dest().exists());
    // The installer came from the stalling server, so a request here could only be for the digest.
    EXPECT_EQ (https.requestCount(), 0u) << "no digest was fetched after the end";
    EXPECT_EQ (fakes.runs ("gnome-terminal").size(), 0);
}

TEST_F (UpdateDownloadTest, DestPathKeepsTheVersionInsideTheFolder)
{
    EXPECT_EQ (UpdateDownloadComponent::destPath ("0.6.0"), dest());
    // Slashes, blanks and "$" each become "_" while dots stay, so "../../x y$" turns into
    // ".._.._x_y_" and can no longer climb out of the folder.
    EXPECT_EQ (UpdateDownloadComponent::destPath ("../../x y$").getFileName(), "Zibro-.._.._x_y_-Linux-Installer.sh");
    EXPECT_EQ (UpdateDownloadComponent::destPath ("../../x").getParentDirectory(), downloads);

    // Without a Downloads folder the path moves to one below the cache directory, which destPath
    // creates itself.
    downloads.deleteRecursively();
    const auto fallback = UpdateDownloadComponent::destPath ("0.6.0");
    struct stat info {};
    ASSERT_EQ (::stat (fallback.getParentDirectory().getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_TRUE (fallback.isAChildOf (ZibroPaths::getCacheDirectory()));
    downloads.createDirectory();
}

TEST_F (UpdateDownloadTest, DigestReplies)
{
    // 32 times "aB" makes the 64 digits of a digest, in mixed case to show that the result is
    // lowered. Cutting one digit leaves 63, which is refused, as is any text in front other than
    // the line break.
    const auto hex = juce::String::repeatedString ("aB", 32);
    EXPECT_EQ (zibro::parseDigestReply (hex + "  file.sh\n"), hex.toLowerCase());
    EXPECT_EQ (zibro::parseDigestReply ("\n" + hex + "\n"), hex.toLowerCase());
    EXPECT_EQ (zibro::parseDigestReply (hex.substring (1)), "");
    EXPECT_EQ (zibro::parseDigestReply ("<html>" + hex), "");
    EXPECT_EQ (zibro::parseDigestReply (""), "");
}

TEST_F (UpdateDownloadTest, Screenshots)
{
    juce::Component window;
    // Three rows of 70 pixels; the panels sit 6 pixels into them, at 6, 76 and 146.
    window.setSize (520, 3 * 70);
    window.setOpaque (true);
    UpdateDownloadComponent available, downloading, finished;
    for (auto* p : { &available, &downloading, &finished })
        window.addAndMakeVisible (*p);

    UpdateChecker::UpdateInfo info;
    info.updateAvailable = true;
    info.latestVersion = "0.6.0";
    available.checkButton.setVisible (false); // as the check's start leaves it
    available.onCheckDone (info);
    available.setBounds (10, 6, 500, 58);

    // The running state is set by hand, so the picture needs no server and always shows 40
    // percent.
    downloading.latestVersion = "0.6.0";
    downloading.downloadButton.setVisible (false);
    downloading.checkButton.setVisible (false);
    downloading.progressBar.setVisible (true);
    downloading.progress = 0.4;
    downloading.setStatus ("Downloading v0.6.0...", ColorPalette::textMuted);
    downloading.setBounds (10, 76, 500, 58);

    finished.checkButton.setVisible (false);
    finished.setStatus ("Download failed or empty response.", ColorPalette::accentRed);
    finished.downloadButton.setVisible (true);
    finished.setBounds (10, 146, 500, 58);

    struct Background : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (ColorPalette::bgBase); }
    };
    Background bg;
    // Index 0 puts the background behind the panels that were added before it.
    window.addAndMakeVisible (bg, 0);
    bg.setBounds (window.getLocalBounds());
    zibrotest::pumpPending(); // the progress bar takes its value on its timer
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    zibrotest::savePng (image, juce::File (ZIBRO_UPDATES_RENDER_DIR).getChildFile ("update_panel.png"));
    EXPECT_EQ (downloading.progressBar.getBounds().getHeight(), 18);
    // The bounds are relative to the panel, so its place in the window does not matter.
    EXPECT_EQ (available.downloadButton.getBounds(), juce::Rectangle<int> (0, 22, 154, 26));
}
} // namespace
