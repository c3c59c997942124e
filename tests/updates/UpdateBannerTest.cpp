// The update banner: when it shows, the remembered dismissal, the browser
// launch with an argument list, its thread's end with the banner, and a
// screenshot.
#include "updates/UpdateBanner.h"

#include "UpdatesFixture.h"
#include "theme/ColorPalette.h"

using updatestest::versionReply;

namespace
{
// Each test gets its own fake version server and starts with no remembered dismissal.
class UpdateBannerTest : public updatestest::UpdatesTest
{
protected:
    void SetUp() override
    {
        UpdatesTest::SetUp();
        // The dismissal is kept in a file and outlives the banner, so one left behind by an
        // earlier test would keep the banner hidden.
        UpdateBanner::getDismissFile().deleteFile();
    }

    // Runs the banner's one check (its timer's tick) to the end.
    void runCheck (UpdateBanner& banner)
    {
        // Called by hand, the tick starts the check at once. The check runs on a thread of its
        // own, so messages are pumped until it reports its end.
        banner.timerCallback();
        ASSERT_TRUE (zibrotest::pumpUntil ([&] { return ! banner.isCheckRunning(); }));
    }

    // Read anew for each request, so a test sets it before runCheck. It is declared before the
    // server and so outlives it; the server's handler reads it through this.
    juce::String reply;
    zibrotest::FakeServer server { [this] (const zibrotest::HttpRequest&) { return respond (reply); }, false };
};

TEST_F (UpdateBannerTest, ShowsOnlyANewerVersionThatWasNotDismissed)
{
    ASSERT_TRUE (server.ok());
    setVersionServer (server);
    juce::Component editor;
    editor.setSize (800, 400);

    {
        // Not newer than the running version, so the check ends without showing the banner.
        reply = versionReply ("0.5.2");
        UpdateBanner banner;
        editor.addChildComponent (banner);
        runCheck (banner);
        EXPECT_FALSE (banner.isBannerVisible());
    }
    {
        reply = versionReply ("0.6.0");
        // The trailing line break must not matter: the stored text has to match the offered
        // version 0.6.0.
        UpdateBanner::getDismissFile().replaceWithText ("0.6.0\n");
        UpdateBanner banner;
        editor.addChildComponent (banner);
        runCheck (banner);
        EXPECT_FALSE (banner.isBannerVisible()) << "the dismissal file is trimmed";
    }
    {
        // The file still names 0.6.0. A dismissal holds for that one version, so the newer 0.6.1
        // shows again.
        reply = versionReply ("0.6.1");
        UpdateBanner banner;
        editor.addChildComponent (banner);
        runCheck (banner);
        EXPECT_TRUE (banner.isBannerVisible());
        EXPECT_EQ (banner.message, "New version 0.6.1 available");
        banner.dismiss();
        EXPECT_FALSE (banner.isBannerVisible());
        EXPECT_EQ (UpdateBanner::getDismissFile().loadFileAsString(), "0.6.1");
    }
    {
        // A new banner stands for an editor opened later; it knows of the dismissal only through
        // the file.
        UpdateBanner banner;
        editor.addChildComponent (banner);
        runCheck (banner);
        EXPECT_FALSE (banner.isBannerVisible()) << "a dismissal holds for later editors";
    }
    // One request per banner: even a dismissed version is asked for first and compared afterwards.
    EXPECT_EQ (server.requestCount(), 4u);
}

TEST_F (UpdateBannerTest, WithoutAnAddressNothingIsAskedAndNothingShown)
{
    ASSERT_TRUE (server.ok());
    // The server would offer a newer version, but its address is not set in this test, so no check
    // may start.
    reply = versionReply ("9.0.0");
    UpdateBanner banner;
    banner.timerCallback();
    EXPECT_FALSE (banner.isCheckRunning());
    // Gives a late message the chance to show the banner before the test looks.
    zibrotest::pumpPending();
    EXPECT_FALSE (banner.isBannerVisible());
    EXPECT_EQ (server.requestCount(), 0u);
}

TEST_F (UpdateBannerTest, DownloadOpensOnlyPlainWebAddressesWithAnArgumentList)
{
    ASSERT_TRUE (server.ok());
    const juce::String defaultPage = "https://downloads.example.org/zibro/download/";
    auto addresses = zibro::ServerAddresses::get();
    // The fallback whenever the offered address is refused.
    addresses.downloadPage = defaultPage;
    addresses.versionCheck = server.url ("/api/version");
    zibro::ServerAddresses::set (addresses);

    // Runs of the browser in a folder of their own, where a forged command
    // would leave its file.
    juce::TemporaryFile workDir;
    workDir.getFile().createDirectory();
    // The working directory belongs to the whole process, so it is kept here and put back at the
    // end.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    workDir.getFile().setAsCurrentWorkingDirectory();
    fakes.add ("xdg-open");
    // Makes the fake xdg-open the one that is found, for this scope only.
    zibrotest::ScopedEnvironment path ("PATH", fakes.pathWithSystem().toStdString());

    struct Case { juce::String url, opened; };
    // An address is opened as it stands only if it is a web address without blanks or quotes; a
    // file address, a bare path and an empty text lead to the default page. The third row has no
    // blank, so it passes. A shell would expand it into a command, but as an element of an
    // argument list it stays plain text.
    const Case cases[] = {
        { "https://example.org/zibro/0.6.0", "https://example.org/zibro/0.6.0" },
        { "http://x/$(touch p)", defaultPage },
        { "http://x/$(touch${IFS}p)", "http://x/$(touch${IFS}p)" }, // no blank: opened, but as one argument
        { "https://x/\";touch p;\"", defaultPage },
        { "file:///etc/passwd", defaultPage },
        { "/usr/bin/touch", defaultPage },
        { "", defaultPage },
    };

    // The first address arrives the real way: in the server's reply.
    reply = versionReply ("0.7.0", cases[1].url);
    UpdateBanner banner;
    runCheck (banner);
    ASSERT_TRUE (banner.isBannerVisible());
    // The banner keeps the address just as it came; the choice between it and the default page is
    // made at the click.
    EXPECT_EQ (banner.downloadUrl, cases[1].url);

    int runs = 0;
    for (const auto& c : cases)
    {
        banner.downloadUrl = c.url;
        // triggerClick only posts a message, so the click happens in pumpPending. Waiting for the
        // run count to rise then keeps the launches one after the other.
        banner.downloadButton.triggerClick();
        zibrotest::pumpPending();
        ASSERT_TRUE (fakes.waitForRuns ("xdg-open", ++runs)) << c.url;
    }
    juce::StringArray opened;
    for (const auto& run : fakes.runs ("xdg-open"))
    {
        // Exactly one argument per run shows that the address was not split into words.
        ASSERT_EQ (run.size(), 1) << run.joinIntoString ("|");
        opened.add (run[0]);
    }
    for (const auto& c : cases)
        EXPECT_TRUE (opened.contains (c.opened)) << c.opened;
    // contains does not count repeats, and five rows share the default page, so the total is
    // checked too.
    EXPECT_EQ (opened.size(), (int) std::size (cases));
    EXPECT_FALSE (workDir.getFile().getChildFile ("p").exists()) << "a forged command ran";
    EXPECT_TRUE (banner.isBannerVisible());

    previous.setAsCurrentWorkingDirectory();
}

TEST_F (UpdateBannerTest, DestroyingTheBannerMidCheckEndsItsCurlAndThread)
{
    zibrotest::FakeServer stalling ([] (const zibrotest::HttpRequest&)
    {
        zibrotest::HttpResponse r;
        // Part of a JSON object, sent without a length and then stalled: the client cannot tell
        // that the reply is over and keeps waiting.
        r.body = "{\"lat";
        r.announceLength = false;
        r.stallAfterBody = true;
        return r;
    }, false);
    ASSERT_TRUE (stalling.ok());
    setVersionServer (stalling);

    auto banner = std::make_unique<UpdateBanner>();
    banner->timerCallback();
    // Makes sure that the request is really under way, so the banner is destroyed in the middle of
    // its check.
    ASSERT_TRUE (stalling.waitForStall (20000));
    banner.reset(); // returns only once the thread is joined
    // Delivers anything the ended check may still have posted; it must not reach the destroyed
    // banner.
    zibrotest::pumpPending();
    SUCCEED();
}

TEST_F (UpdateBannerTest, Screenshot)
{
    juce::Component editor;
    editor.setSize (900, 120);
    UpdateBanner banner;
    editor.addChildComponent (banner);
    UpdateChecker::UpdateInfo info;
    info.updateAvailable = true;
    info.latestVersion = "0.6.0";
    // Hands the result over directly, so no server or thread takes part in the picture.
    banner.onUpdateCheckComplete (info);
    ASSERT_TRUE (banner.isBannerVisible());
    banner.setBounds (0, 0, 900, 32);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    zibrotest::savePng (image, juce::File (ZIBRO_UPDATES_RENDER_DIR).getChildFile ("update_banner.png"));

    // A very long version is cut before it runs under the buttons.
    info.latestVersion = juce::String::repeatedString ("9", 200);
    UpdateBanner longBanner;
    editor.addChildComponent (longBanner);
    longBanner.onUpdateCheckComplete (info);
    // Sits 40 rows below the first banner, so one snapshot holds both and they can be compared row
    // by row.
    longBanner.setBounds (0, 40, 900, 32);
    const auto both = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    zibrotest::savePng (both, juce::File (ZIBRO_UPDATES_RENDER_DIR).getChildFile ("update_banner_long.png"));
    // Left of the Download button the long banner looks like the short one:
    // its text box is 180 px narrower than the banner.
    const int buttonLeft = longBanner.downloadButton.getX();
    // The text starts at x 12 and is 900 - 180 = 720 wide, so it ends at 732. From there to the
    // button, row y of the short banner must equal row y + 40 of the long one; a text running on
    // would show up as differing pixels.
    int differing = 0;
    for (int y = 2; y < 30; ++y)
        for (int x = 12 + 900 - 180; x < buttonLeft; ++x)
            if (both.getPixelAt (x, y) != both.getPixelAt (x, y + 40))
                ++differing;
    EXPECT_EQ (differing, 0);
}
} // namespace
