/*
 * Drives the debug log from both entry sides and checks the text that reaches the file. Ordinary
 * lines go through appendDebugLog() to a background writer, while appendDebugLogRT() puts messages
 * in a bounded queue that is emptied by drain() or, while clients are registered, by its own
 * writer thread. Both routes end in the same log, which the tests read back through logLines().
 * Queues, counters and the client count belong to the process rather than to a test, so the
 * fixture drains and resets around each test, and a test that adds a client must remove it again.
 */
#include "log/DebugLog.h"
#include "userdata/ZibroPaths.h"

#include "support/AllocationCounter.h"
#include "support/FileOpenCounter.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace
{
// Each test gets its own home (so its own log file) and a fresh process state.
class DebugLogTest : public ::testing::Test
{
protected:
    // The order matters: drain the queue into the log, flush the log to disk, delete the file,
    // then reset the state those steps have changed.
    void SetUp() override
    {
        // Whatever earlier tests left queued (and the queue's own first line)
        // goes into this test's log, which then starts empty.
        debuglog::resetProcessStateForTesting();
        RtDebugLogQueue::instance().drain();
        // Without the flush, the background writer could still write a pending line after the
        // delete and bring the file back.
        flushDebugLog();
        (void) ZibroPaths::getDebugLogFile().deleteFile();
        debuglog::resetProcessStateForTesting();
    }

    // Runs before the home member is destroyed, so the drained lines still find this test's
    // folder.
    void TearDown() override
    {
        // Lines still queued (a test that pushed past capacity) go into this
        // test's log now, not into whatever home the process has at exit.
        RtDebugLogQueue::instance().drain();
        debuglog::resetProcessStateForTesting();
    }

    // The tests call this straight after appendDebugLog() with no flush between, so they rely on
    // writtenTextForTesting() including lines that were still pending.
    juce::StringArray logLines() const
    {
        juce::StringArray lines;
        lines.addLines (debuglog::writtenTextForTesting());
        // The text ends in a line break, which addLines() turns into a last empty string. Passing
        // false keeps lines that hold nothing but spaces.
        lines.removeEmptyStrings (false);
        return lines;
    }

    // The time stamp holds no space, so the message starts after the first one. A line with no
    // space at all gives an empty string, so continuation lines must be compared whole.
    static juce::String messageOf (const juce::String& line) { return line.fromFirstOccurrenceOf (" ", false, false); }

    zibrotest::ScopedTempHome home;
};

TEST_F (DebugLogTest, LineFormatAndEmbeddedLineFeed)
{
    // The bare line feed inside the message has to come out as CR LF, like the break that ends the
    // line.
    appendDebugLog ("[TEST] one\nsecond");
    const auto raw = debuglog::writtenTextForTesting();
    EXPECT_TRUE (raw.endsWith ("[TEST] one\r\nsecond\r\n")) << raw;

    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 2);
    // 2026-01-31T14:05:09.250+01:00 [TEST] one
    const auto stamp = lines[0].upToFirstOccurrenceOf (" ", false, false);
    // ...+01:00, or ...Z when local time is UTC
    EXPECT_TRUE (stamp.length() == 29 || (stamp.length() == 24 && stamp.endsWith ("Z"))) << stamp;
    // The date takes characters 0 to 9, so T is at 10; the time takes 11 to 18, so the point
    // before the milliseconds is at 19.
    EXPECT_EQ (stamp[10], 'T');
    EXPECT_EQ (stamp[19], '.');
    EXPECT_EQ (messageOf (lines[0]), juce::String ("[TEST] one"));
    EXPECT_EQ (lines[1], juce::String ("second")); // no time stamp on the continuation
}

TEST_F (DebugLogTest, RotationOnFirstAnd257thLineOnly)
{
    const auto log = ZibroPaths::getDebugLogFile();
    const auto old = log.getSiblingFile ("zibro_debug.old.log");
    // 9,000,000 bytes is above the limit of 8 * 1024 * 1024 = 8388608, so one such block is enough
    // to make the log due for rotation.
    const juce::String big (juce::String::repeatedString ("x", 9 * 1000 * 1000));
    ASSERT_TRUE (old.replaceWithText ("older old log"));
    ASSERT_TRUE (log.replaceWithText (big));

    appendDebugLog ("first");
    flushDebugLog();
    EXPECT_EQ (old.getSize(), log.getSiblingFile ("zibro_debug.old.log").getSize());
    EXPECT_GT (old.getSize(), 8388608) << "the big log moved, replacing the older one";
    EXPECT_EQ (logLines().size(), 1);

    ASSERT_TRUE (log.appendText (big));
    appendDebugLog ("second"); // no size test on the second line
    flushDebugLog();
    EXPECT_GT (log.getSize(), 8388608);

    for (int i = 3; i <= 256; ++i)
        appendDebugLog ("line");
    flushDebugLog();
    EXPECT_GT (log.getSize(), 8388608);
    appendDebugLog ("257th"); // tested again
    // One line left means the oversized log was moved away before "257th" was written, not after.
    EXPECT_EQ (logLines().size(), 1);
    EXPECT_EQ (messageOf (logLines()[0]), juce::String ("257th"));
}

TEST_F (DebugLogTest, CallersOpenNoFileAndTheWriterKeepsTheirOrder)
{
    // A count of zero proves nothing where opens can't be counted, so this is checked first.
    ASSERT_TRUE (zibrotest::ScopedFileOpenCounter::countingWorks());
    std::uint64_t opens = 0;
    std::string path;
    {
        // The scope ends before logLines() is called, so file access made for reading the log back
        // is not charged to the callers.
        zibrotest::ScopedFileOpenCounter counter;
        for (int i = 0; i < 1000; ++i)
            appendDebugLog ("[TEST] edit " + juce::String (i));
        opens = counter.opens();
        path = counter.lastPath();
    }
    EXPECT_EQ (opens, 0u) << path;
    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (messageOf (lines[i]), "[TEST] edit " + juce::String (i));
}

TEST_F (DebugLogTest, AFullQueueDropsAndCountsWithoutWaiting)
{
    // While the writer is paused nothing leaves the queue, so exactly lineQueueCapacity lines fit
    // and the 25 after them are dropped.
    debuglog::pauseWriterForTesting (true);
    // The test compares the change in this counter, so drops counted earlier don't matter.
    const auto droppedBefore = debuglog::droppedLinesForTesting();
    const auto extra = 25;
    for (int i = 0; i < (int) debuglog::lineQueueCapacity + extra; ++i)
        appendDebugLog ("[TEST] line " + juce::String (i));
    EXPECT_EQ (debuglog::droppedLinesForTesting() - droppedBefore, (std::uint64_t) extra);
    debuglog::pauseWriterForTesting (false);

    const auto lines = logLines();
    // The extra line is the drop report, which comes after the lines that were queued before the
    // drops.
    ASSERT_EQ (lines.size(), (int) debuglog::lineQueueCapacity + 1);
    EXPECT_EQ (messageOf (lines[0]), juce::String ("[TEST] line 0"));
    EXPECT_EQ (messageOf (lines[lines.size() - 2]), "[TEST] line " + juce::String ((int) debuglog::lineQueueCapacity - 1));
    EXPECT_EQ (messageOf (lines[lines.size() - 1]), "[DebugLog] dropped " + juce::String (extra) + " line(s) (debug log queue full)");
}

TEST_F (DebugLogTest, ALongRunOfOneMessageIsSummarised)
{
    const int shown = 16; // the lines of a run written before its count
    debuglog::pauseWriterForTesting (true); // one batch, so one run
    appendDebugLog ("[TEST] before");
    for (int i = 0; i < 500; ++i)
        appendDebugLog ("[TEST] same");
    appendDebugLog ("[TEST] after");
    for (int i = 0; i < shown; ++i) // a short run is written whole
        appendDebugLog ("[TEST] again");
    debuglog::pauseWriterForTesting (false);

    const auto lines = logLines();
    // 1 "before", 16 "same", 1 summary, 1 "after" and 16 "again" make 35. A run of exactly 16 gets
    // no summary, or there would be 36.
    ASSERT_EQ (lines.size(), 1 + shown + 1 + 1 + shown);
    EXPECT_EQ (messageOf (lines[0]), juce::String ("[TEST] before"));
    for (int i = 1; i <= shown; ++i)
        EXPECT_EQ (messageOf (lines[i]), juce::String ("[TEST] same"));
    // 500 pushed less 16 shown leaves 484 in the summary.
    EXPECT_EQ (messageOf (lines[shown + 1]), "[DebugLog] the line above repeated " + juce::String (500 - shown) + " more time(s)");
    EXPECT_EQ (messageOf (lines[shown + 2]), juce::String ("[TEST] after"));
    EXPECT_EQ (messageOf (lines[lines.size() - 1]), juce::String ("[TEST] again"));
}

TEST_F (DebugLogTest, QueueOverflowKeepsOrderAndCountsDrops)
{
    // No client is registered, so no writer empties the queue meanwhile: 256 messages fit and 300
    // - 256 = 44 are dropped. The newest are lost, not the oldest.
    for (int i = 0; i < 300; ++i)
        appendDebugLogRT (("rt " + std::to_string (i)).c_str());
    RtDebugLogQueue::instance().drain();

    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 257);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (messageOf (lines[i]), "rt " + juce::String (i));
    EXPECT_EQ (messageOf (lines[256]), juce::String ("[RTLog] dropped 44 message(s) (RT log queue full)"));

    // The next drain has nothing to report.
    RtDebugLogQueue::instance().drain();
    EXPECT_EQ (logLines().size(), 257);
}

TEST_F (DebugLogTest, LongMessageIsCutTo239Bytes)
{
    const std::string longText (500, 'a');
    appendDebugLogRT (longText.c_str());
    // A multi-byte character across the cut is dropped whole, not split.
    std::string accented (238, 'b');
    // The two bytes of the accented letter would be bytes 239 and 240. Keeping 239 would leave
    // half a character, so the cut falls back to 238. The hex escape ends at the t, which is no
    // hex digit.
    accented += "\xC3\xA9tail";
    appendDebugLogRT (accented.c_str());
    // A null message must add no line, which the count of 2 below confirms.
    appendDebugLogRT (nullptr);
    RtDebugLogQueue::instance().drain();

    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (messageOf (lines[0]), juce::String (std::string (239, 'a')));
    EXPECT_EQ (messageOf (lines[1]), juce::String (std::string (238, 'b')));
}

TEST_F (DebugLogTest, RealTimePushAllocatesNothing)
{
    (void) RtDebugLogQueue::instance(); // exists before the audio thread uses it
    // Counting starts after the queue exists, and the message is a plain literal, so building a
    // string can't add allocations of its own.
    zibrotest::ScopedAllocationCounter counter;
    for (int i = 0; i < 400; ++i) // also past capacity: a drop allocates nothing either
        appendDebugLogRT ("[TEST] from the audio thread");
    (void) isPlaybackTraceEnabledRT();
    EXPECT_EQ (counter.allocations(), 0u);
}

TEST_F (DebugLogTest, StartupLogShowsElapsedTime)
{
    appendStartupLog ("begin");
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    appendStartupLog ("later");
    const auto lines = logLines();
    ASSERT_EQ (lines.size(), 2);
    // "+0." matches only below one millisecond, so the time has to count from the first startup
    // line and not from process start.
    EXPECT_TRUE (messageOf (lines[0]).startsWith ("[Startup +0.")) << lines[0];
    EXPECT_TRUE (messageOf (lines[0]).endsWith ("ms] begin"));
    // Cuts the number out of the message: "[Startup +20.3ms] later" gives "20.3".
    const auto ms = messageOf (lines[1]).fromFirstOccurrenceOf ("+", false, false).upToFirstOccurrenceOf ("ms]", false, false);
    EXPECT_GE (ms.getDoubleValue(), 19.0);
    EXPECT_EQ (ms.fromFirstOccurrenceOf (".", false, false).length(), 1) << "one decimal";
}

TEST_F (DebugLogTest, PlaybackTraceFollowsMarkerFile)
{
    auto marker = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("zibro_playback_trace_enabled");
    (void) marker.deleteFile();
    // The flag is refreshed by hand, since no writer is running yet to look for the marker file.
    refreshPlaybackTraceEnabledFlag();
    EXPECT_FALSE (isPlaybackTraceEnabledRT());

    RtDebugLogQueue::addClient();
    ASSERT_TRUE (marker.create().wasOk());
    bool seen = false;
    // Waits at most 200 * 50 ms = 10 s and stops as soon as the flag is seen.
    for (int i = 0; i < 200 && ! seen; ++i) // the writer re-tests about once a second; allow for a loaded machine
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        seen = isPlaybackTraceEnabledRT();
    }
    // EXPECT rather than ASSERT, so that a failure still reaches the marker's deletion and
    // removeClient() below.
    EXPECT_TRUE (seen);
    (void) marker.deleteFile();
    refreshPlaybackTraceEnabledFlag();
    EXPECT_FALSE (isPlaybackTraceEnabledRT());
    RtDebugLogQueue::removeClient();
}

TEST_F (DebugLogTest, WriterStartsWithFirstClientAndDrainsOnLast)
{
    auto& queue = RtDebugLogQueue::instance();
    // Holds only if earlier tests in the process removed every client they added.
    EXPECT_FALSE (queue.writerRunning());
    RtDebugLogQueue::addClient();
    RtDebugLogQueue::addClient();
    EXPECT_TRUE (queue.writerRunning());
    RtDebugLogQueue::removeClient();
    EXPECT_TRUE (queue.writerRunning());
    appendDebugLogRT ("[TEST] last words");
    // The last removal must write what is queued and stop the writer before it returns: the checks
    // below neither wait nor call drain().
    RtDebugLogQueue::removeClient();
    EXPECT_FALSE (queue.writerRunning());
    const auto lines = logLines();
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_EQ (messageOf (lines[lines.size() - 1]), juce::String ("[TEST] last words"));
}

// Concurrent producers: below capacity nothing is lost or duplicated; above it
// exactly the overflow is counted as dropped.
class DebugLogStress : public DebugLogTest
{
protected:
    // Threads spin on go until all have been created, so their pushes overlap. The drain comes
    // after the joins, so queue capacity alone decides what is lost. A multiset keeps repeats,
    // which lets callers detect a line written twice.
    std::multiset<juce::String> pushConcurrently (int threads, int perThread)
    {
        std::vector<std::thread> producers;
        std::atomic<bool> go { false };
        for (int t = 0; t < threads; ++t)
            producers.emplace_back ([t, perThread, &go] {
                while (! go.load())
                    std::this_thread::yield();
                // The buffer is overwritten for the next message, so the queue has to copy the
                // text during the push.
                char text[32];
                for (int i = 0; i < perThread; ++i)
                {
                    std::snprintf (text, sizeof (text), "p%d-%d", t, i);
                    appendDebugLogRT (text);
                }
            });
        go = true;
        for (auto& p : producers)
            p.join();
        RtDebugLogQueue::instance().drain();

        std::multiset<juce::String> messages;
        for (auto& line : logLines())
            messages.insert (messageOf (line));
        return messages;
    }
};

TEST_F (DebugLogStress, ProducersBelowCapacityLoseNothing)
{
    // 4 * 60 = 240 messages stay below the 256 places.
    const auto messages = pushConcurrently (4, 60);
    ASSERT_EQ (messages.size(), 240u);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 60; ++i)
            EXPECT_EQ (messages.count ("p" + juce::String (t) + "-" + juce::String (i)), 1u);
}

TEST_F (DebugLogStress, ProducersAboveCapacityCountExactDrops)
{
    // 4 * 100 = 400 messages: 256 are kept and 144 dropped, and the report makes 257 lines. Which
    // ones are dropped depends on thread timing, so only the totals are checked.
    const auto messages = pushConcurrently (4, 100);
    EXPECT_EQ (messages.size(), 257u);
    EXPECT_EQ (messages.count ("[RTLog] dropped 144 message(s) (RT log queue full)"), 1u);
    std::set<juce::String> unique (messages.begin(), messages.end());
    EXPECT_EQ (unique.size(), messages.size()) << "no line duplicated";
}

TEST_F (DebugLogStress, ProducersWithRunningWriter)
{
    // The writer drains while producers push; every line is either written or
    // counted as dropped, never both and never twice.
    RtDebugLogQueue::addClient();
    constexpr int threads = 4, perThread = 2000;
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
        producers.emplace_back ([t] {
            char text[32];
            for (int i = 0; i < perThread; ++i)
            {
                std::snprintf (text, sizeof (text), "w%d-%d", t, i);
                appendDebugLogRT (text);
                // A short sleep every 64 pushes gives the writer a chance to drain between bursts.
                if (i % 64 == 0)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });
    for (auto& p : producers)
        p.join();
    // Called after the joins, so the final drain sees every push and the totals below are
    // complete.
    RtDebugLogQueue::removeClient();

    std::set<juce::String> written;
    juce::int64 droppedReported = 0;
    for (auto& line : logLines())
    {
        const auto message = messageOf (line);
        if (message.startsWith ("[RTLog] dropped "))
        {
            // Parses the digits after "dropped ". The writer may report drops several times, so
            // the counts are summed.
            droppedReported += message.fromFirstOccurrenceOf ("dropped ", false, false).getLargeIntValue();
        }
        else if (message.startsWith ("w"))
        {
            EXPECT_TRUE (written.insert (message).second) << "duplicate " << message;
        }
    }
    EXPECT_EQ (static_cast<juce::int64> (written.size()) + droppedReported, threads * perThread);
}
} // namespace
