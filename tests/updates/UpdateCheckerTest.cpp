// The update check against a local version server: the reply scan, the
// version comparison and the four failure texts.
#include "updates/UpdateChecker.h"

#include "UpdatesFixture.h"

using updatestest::versionReply;

namespace
{
// Adds nothing to the shared fixture; its own name only gives these tests a suite of their own.
class UpdateCheckerTest : public updatestest::UpdatesTest
{
};

TEST_F (UpdateCheckerTest, ComparesNumbersPieceByPieceAgainstTheRunningVersion)
{
    struct Case { const char* latest; bool newer; };
    const Case cases[] = {
        { "0.5.2", false }, { "0.5.10", true }, { "0.6", true }, { "1.0.0-beta", true },
        { "0.5.1", false }, { "0.4.99", false }, { "0..3", false }, { "0.5.2.9", false }, { "", false }, { " 1", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateChecker::isNewerVersion (c.latest), c.newer) << c.latest;

    // Text after a piece's digits is dropped, so "0-beta" counts as 0. An empty piece also counts
    // as 0 but keeps its place: "2..7" is 2, 0, 7 and not 2, 7, 0.
    EXPECT_EQ (UpdateChecker::parseVersion ("1.0.0-beta"), (std::array<int, 3> { 1, 0, 0 }));
    EXPECT_EQ (UpdateChecker::parseVersion ("2..7"), (std::array<int, 3> { 2, 0, 7 }));
}

TEST_F (UpdateCheckerTest, RepliesOfTheServerGiveTheirResults)
{
    struct Case
    {
        juce::String body;
        bool update;
        juce::String latest, url, error;
    };
    // The error stays empty whenever some version text was found. In the bare number row that text
    // is "downloadUrl", which holds no digits and so is not newer, while the address is still
    // found by its own key.
    const Case cases[] = {
        { versionReply ("0.5.2"), false, "0.5.2", "", "" },
        { versionReply ("0.5.10", "https://example.org/get"), true, "0.5.10", "https://example.org/get", "" },
        { versionReply ("0.6"), true, "0.6", "", "" },
        { versionReply ("1.0.0-beta"), true, "1.0.0-beta", "", "" },
        // A bare number: the scan takes the next quoted text, the following key.
        { "{\"latest\": 7, \"downloadUrl\": \"https://example.org/x\"}", false, "downloadUrl", "https://example.org/x", "" },
        { "<html><body>502 Bad Gateway</body></html>", false, "", "", "Invalid response" },
        { "", false, "", "", "No response from server" },
        { "{\"latest\":\"\"}", false, "", "", "Could not parse version" },
    };

    juce::String body;
    // The handler holds body by reference and reads it when a request arrives, so each pass of the
    // loop can change the reply without a new server.
    zibrotest::FakeServer server ([&] (const zibrotest::HttpRequest&) { return respond (body); }, false);
    ASSERT_TRUE (server.ok());
    setVersionServer (server);

    for (const auto& c : cases)
    {
        body = c.body;
        const auto info = UpdateChecker::checkForUpdate();
        EXPECT_EQ (info.updateAvailable, c.update) << c.body;
        EXPECT_EQ (info.latestVersion, c.latest) << c.body;
        EXPECT_EQ (info.downloadUrl, c.url) << c.body;
        EXPECT_EQ (info.errorMessage, c.error) << c.body;
    }
    const auto requests = server.requests();
    // One request per row, so a bad or empty reply is not asked for again. This has to be an
    // ASSERT because requests[0] is read next.
    ASSERT_EQ (requests.size(), std::size (cases));
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].target, "/api/version");
}

TEST_F (UpdateCheckerTest, WithoutCurlOrWithoutAnAddressNothingIsAsked)
{
    // 9.0.0 would count as newer, so a check that did reach this server would show up as an
    // available update.
    zibrotest::FakeServer server ([] (const zibrotest::HttpRequest&) { return respond (versionReply ("9.0.0")); }, false);
    ASSERT_TRUE (server.ok());

    // SetUp has emptied the addresses, so this check has nowhere to go.
    EXPECT_EQ (UpdateChecker::checkForUpdate().errorMessage, "Could not check for updates");

    setVersionServer (server);
    {
        // For this block PATH holds the fake folder alone, so curl cannot be found although the
        // address is now set.
        zibrotest::ScopedEnvironment path ("PATH", fakes.pathAlone().toStdString());
        const auto info = UpdateChecker::checkForUpdate();
        EXPECT_FALSE (info.updateAvailable);
        EXPECT_EQ (info.errorMessage, "Could not check for updates");
    }
    EXPECT_EQ (server.requestCount(), 0u);

    // Something that is not a web address is no address either.
    auto addresses = zibro::ServerAddresses::get();
    addresses.versionCheck = "file:///etc/passwd";
    zibro::ServerAddresses::set (addresses);
    EXPECT_EQ (UpdateChecker::checkForUpdate().errorMessage, "Could not check for updates");
}

TEST_F (UpdateCheckerTest, WebAddressesWithShellOrQuoteCharactersAreRefused)
{
    struct Case { const char* address; bool safe; bool safeHttps; };
    // The last column repeats the call with true as the second argument, which lets https alone
    // pass: the row with port 8080 is accepted first and then refused. Quotes, "$(", tabs and line
    // breaks are refused, and so are other schemes, plain paths and an address with no host.
    const Case cases[] = {
        { "https://example.org/zibro/download/", true, true },
        { "http://example.org:8080/a?b=c", true, false },
        { "http://x/$(touch p)", false, false },
        { "https://x/a\"b", false, false },
        { "https://x/a'b", false, false },
        { "https://x/a\tb", false, false },
        { "https://x/a\nb", false, false },
        { "file:///etc/passwd", false, false },
        { "/usr/bin/xterm", false, false },
        { "javascript:alert(1)", false, false },
        { "https:///nohost", false, false },
        { "", false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (zibro::isSafeWebAddress (c.address), c.safe) << c.address;
        EXPECT_EQ (zibro::isSafeWebAddress (c.address, true), c.safeHttps) << c.address;
    }
}
} // namespace
