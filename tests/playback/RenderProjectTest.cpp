// The render copy: a copy renewed for a few tracks equals a full copy of the
// same live records and shares every piece it did not renew.

#include "playback/RenderProject.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Track ids run from 1 while indices run from 0, so id 2 sits at index 1. Each track has a MIDI
// clip at index 0 and a looped audio clip at index 1, and the note counts 50, 100, 150 and 200
// differ so that a record in the wrong place shows up.
std::vector<Sonvale::Track> liveTracks()
{
    std::vector<Sonvale::Track> tracks;
    for (int id = 1; id <= 4; ++id)
    {
        Sonvale::Track t (id);
        Sonvale::Clip clip;
        clip.id = 100 + id;
        clip.trackId = id;
        clip.lengthBeats = 8.0f;
        clip.notes.edit().resize ((size_t) (50 * id));
        t.clips.push_back (clip);
        Sonvale::Clip audio;
        audio.id = 200 + id;
        audio.trackId = id;
        audio.kind = Sonvale::Clip::kindAudio;
        audio.audioFilePath = "/tmp/a.wav";
        audio.lengthBeats = 8.0f;
        audio.loopLengthBeats = 2.0f;
        t.clips.push_back (audio);
        tracks.push_back (t);
    }
    return tracks;
}

// Notes and loop passes are compared by count only. A failed ASSERT leaves just this helper, and
// the calling test carries on with its own checks.
void expectSameCopy (const Playback::RenderProject& a, const Playback::RenderProject& b)
{
    ASSERT_EQ (a.records.size(), b.records.size());
    EXPECT_EQ (a.audible, b.audible);
    EXPECT_EQ (a.trackListVersion, b.trackListVersion);
    for (size_t i = 0; i < a.records.size(); ++i)
    {
        const auto& x = a.tracks()[i];
        const auto& y = b.tracks()[i];
        EXPECT_EQ (x.id, y.id);
        EXPECT_EQ (x.name, y.name);
        EXPECT_EQ (x.volume, y.volume);
        EXPECT_EQ (x.pan, y.pan);
        EXPECT_EQ (x.muted, y.muted);
        EXPECT_EQ (x.soloed, y.soloed);
        EXPECT_EQ (x.midiChannel, y.midiChannel);
        ASSERT_EQ (x.clips.size(), y.clips.size());
        for (size_t c = 0; c < x.clips.size(); ++c)
        {
            EXPECT_EQ (x.clips[c].notes.size(), y.clips[c].notes.size());
            EXPECT_EQ (a.passesOf ((int) i, (int) c).size(), b.passesOf ((int) i, (int) c).size());
        }
    }
}
} // namespace

TEST (RenderProject, RenewedTracksMatchAFullCopyAndTheRestIsShared)
{
    auto tracks = liveTracks();
    const Automation::AutomationStore automation;
    const std::vector<Sonvale::AutomationClip> trackless;
    // The full copies made per case below are given the same 7, since expectSameCopy also compares
    // trackListVersion.
    const auto first = Playback::buildRenderProject (tracks, automation, trackless, 7);
    ASSERT_FALSE (first.passesOf (0, 1).empty()) << "the audio clip's passes are listed";
    EXPECT_TRUE (first.passesOf (0, 0).empty()) << "a MIDI clip has none listed";

    struct Case
    {
        const char* what;
        void (*edit) (std::vector<Sonvale::Track>&);
        // Track ids, not indices: an edit of t[1] must list id 2.
        std::vector<int> ids;
    };
    const Case cases[] = {
        { "volume", [] (auto& t) { t[1].volume = 0.1f; }, { 2 } },
        { "mute", [] (auto& t) { t[0].muted = true; }, { 1 } },
        { "solo changes every track's audibility", [] (auto& t) { t[3].soloed = true; }, { 4 } },
        { "two tracks", [] (auto& t) { t[0].pan = -1.0f; t[2].name = "Lead"; }, { 1, 3 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case edits its own copy, so that the live tracks differ from the first copy only in
        // the listed ids.
        auto live = tracks;
        c.edit (live);
        const auto renewed = Playback::updateRenderProject (first, live, c.ids);
        expectSameCopy (renewed, Playback::buildRenderProject (live, automation, trackless, 7));
        for (size_t i = 0; i < live.size(); ++i)
        {
            const bool listed = std::find (c.ids.begin(), c.ids.end(), live[i].id) != c.ids.end();
            // Records are shared pointers, so equality here means the same object: a listed track
            // must have a new record, and an unlisted one must keep the old one even if a fresh
            // copy would hold equal values.
            EXPECT_EQ (renewed.records[i] == first.records[i], ! listed) << "track " << i;
        }
        EXPECT_EQ (renewed.automation, first.automation);
        EXPECT_EQ (renewed.tracklessClips, first.tracklessClips);
    }
}

// A track list that is not the one of the previous copy (or an unknown id)
// gets a full copy rather than a wrong mix of old and new records.
TEST (RenderProject, AChangedTrackListGetsAFullCopy)
{
    auto tracks = liveTracks();
    const auto first = Playback::buildRenderProject (tracks, {}, {}, 3);
    // Removes id 2, which leaves ids 1, 3 and 4. Id 3 moves to index 1, where the first copy holds
    // id 2, so reusing records by index would mix up tracks.
    tracks.erase (tracks.begin() + 1);
    const auto renewed = Playback::updateRenderProject (first, tracks, { 3 });
    ASSERT_EQ (renewed.records.size(), 3u);
    EXPECT_EQ (renewed.tracks()[1].id, 3);
    // Each new record is held against each old one, because after the removal a reused record
    // could sit at a different index.
    for (const auto& record : renewed.records)
        for (const auto& old : first.records)
            EXPECT_NE (record, old);

    // The list has the same ids in the same order as the first copy, so the unknown id 99 alone
    // must bring about the full copy.
    const auto unknown = Playback::updateRenderProject (first, liveTracks(), { 99 });
    for (size_t i = 0; i < unknown.records.size(); ++i)
        EXPECT_NE (unknown.records[i], first.records[i]);
}

// The time-ordered list of audio clips finds exactly the clips a walk over
// every clip of every track finds under the playhead, and lists as
// neighbours exactly the overlapping audio clips of the same track.
TEST (RenderProject, AudioClipsUnderThePlayheadMatchAWalkOverEveryClip)
{
    // The fixed seed gives the same clips on each run, so a failure can be repeated.
    juce::Random random (20);
    std::vector<Sonvale::Track> tracks;
    for (int id = 0; id < 6; ++id)
    {
        Sonvale::Track t (id);
        for (int k = 0; k < 40; ++k)
        {
            Sonvale::Clip clip;
            clip.id = id * 100 + k;
            clip.trackId = id;
            // MIDI clips and clips without a file path are mixed in; the walk and the overlap
            // check both leave it to hasAudioPayload to say which clips count.
            clip.kind = k % 5 == 0 ? Sonvale::Clip::kindMidi : Sonvale::Clip::kindAudio;
            clip.audioFilePath = k % 7 == 0 ? juce::String() : juce::String ("/tmp/a.wav");
            clip.startBeat = random.nextFloat() * 200.0f;
            // a few long ones, some empty, the rest short
            clip.lengthBeats = k % 11 == 0 ? 150.0f : (k % 13 == 0 ? 0.0f : random.nextFloat() * 12.0f);
            t.clips.push_back (clip);
        }
        tracks.push_back (t);
    }
    const auto project = Playback::buildRenderProject (tracks, {}, {}, 0);

    // Starts lie between 0 and 200 and lengths go up to 150, so the sweep begins before the first
    // clip and goes on past the last end, near 350 at most.
    for (float beat = -1.0f; beat < 360.0f; beat += 0.37f)
    {
        std::vector<std::pair<int, int>> walked, listed;
        for (size_t t = 0; t < tracks.size(); ++t)
            for (size_t c = 0; c < tracks[t].clips.size(); ++c)
            {
                const auto& clip = tracks[t].clips[c];
                // The start is included and the end is not: a clip at 10 with length 4 plays from
                // 10 to just before 14, and an empty clip is never found.
                if (Playback::hasAudioPayload (clip) && clip.lengthBeats > 0.0f && clip.startBeat <= beat
                    && beat < clip.startBeat + clip.lengthBeats)
                    walked.emplace_back ((int) t, (int) c);
            }
        project.forEachAudioClipAt (beat, [&] (const Playback::AudioClipSpan& s) {
            listed.emplace_back (s.trackIndex, s.clipIndex);

            // All spans share one vector of neighbours, and each owns the range from
            // neighbourBegin up to but not including neighbourEnd. The entries are clip indices
            // within the span's own track.
            std::vector<int> neighbours (project.audioClipNeighbours.begin() + s.neighbourBegin,
                                         project.audioClipNeighbours.begin() + s.neighbourEnd);
            std::vector<int> overlapping;
            const auto& clips = tracks[(size_t) s.trackIndex].clips;
            const auto& self = clips[(size_t) s.clipIndex];
            // Both comparisons are strict, so clips that only touch, such as 0 to 4 and 4 to 8,
            // are not neighbours. Indices are gathered in rising order, which is why only the
            // project's list needs sorting before the comparison.
            for (size_t c = 0; c < clips.size(); ++c)
                if ((int) c != s.clipIndex && Playback::hasAudioPayload (clips[c]) && clips[c].lengthBeats > 0.0f
                    && clips[c].startBeat < self.startBeat + self.lengthBeats
                    && self.startBeat < clips[c].startBeat + clips[c].lengthBeats)
                    overlapping.push_back ((int) c);
            std::sort (neighbours.begin(), neighbours.end());
            EXPECT_EQ (neighbours, overlapping) << s.trackIndex << " " << s.clipIndex;
        });
        // The project lists clips in time order and the walk by track and clip. Sorting removes
        // that difference, while a clip listed twice or left out still fails.
        std::sort (listed.begin(), listed.end());
        ASSERT_EQ (listed, walked) << beat;
    }
}
