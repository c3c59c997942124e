/*
 * Clears the program-wide server addresses before and after each test, so none leaks into the
 * next. A test builds a reply with versionReply, wraps it with respond for a fake server and
 * stores that server's address with setVersionServer.
 */
#pragma once

// What the update tests share: no server addresses unless a test sets them,
// and a fake-program folder first on PATH.

#include "preferences/ServerAddresses.h"
#include "support/FakePrograms.h"
#include "support/FakeServer.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace updatestest
{
inline juce::String versionReply (const juce::String& latest, const juce::String& url = {})
{
    // Nothing is escaped, so a quote in either argument would end its value early.
    juce::String reply = "{\"latest\":\"" + latest + "\"";
    if (url.isNotEmpty())
        reply << ",\"downloadUrl\":\"" << url << "\"";
    return reply + "}";
}

class UpdatesTest : public ::testing::Test
{
protected:
    void SetUp() override { zibro::ServerAddresses::set ({}); }
    void TearDown() override { zibro::ServerAddresses::set ({}); }

    static zibrotest::HttpResponse respond (const juce::String& body, int status = 200)
    {
        zibrotest::HttpResponse r;
        r.status = status;
        r.body = body.toStdString();
        return r;
    }

    void setVersionServer (const zibrotest::FakeServer& server)
    {
        // Changes the version address alone and keeps the others.
        auto addresses = zibro::ServerAddresses::get();
        addresses.versionCheck = server.url ("/api/version");
        zibro::ServerAddresses::set (addresses);
    }

    zibrotest::FakePrograms fakes;
};
} // namespace updatestest
