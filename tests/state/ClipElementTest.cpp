// The clip element: attribute and child order, which attributes a clip
// writes when, what a reader makes of absent and odd values, and the round
// trip of every kind of clip.

#include "FakeSession.h"

#include "model/TimelineProjection.h"
#include "state/StateSerializer.h"
#include "state/TrackChildren.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zibrotest;

namespace
{
using Sonvale::Clip;

// The Track element the clip writer fills for a track holding the clips.
std::unique_ptr<juce::XmlElement> trackWith (const std::vector<Clip>& clips,
                                             StateSaveContext context = StateSaveContext::Project)
{
    FakeSession s;
    Sonvale::Track track (3);
    track.clips = clips;
    zibro::state::WriteContext w { s, context, false };
    zibro::state::ChildSink sink;
    zibro::state::writeTrackClips (sink, 0, track, w);
    auto element = std::make_unique<juce::XmlElement> ("Track");
    // The writer only fills the sink; moving it into the element attaches the children. A track
    // without clips thus ends up without a Clips child.
    sink.moveInto (*element);
    return element;
}

// Returns a pointer into the given track, valid while that element lives, or null when no Clips or
// no Clip was written.
const juce::XmlElement* firstClip (const juce::XmlElement& track)
{
    const auto* clips = track.getChildByName ("Clips");
    return clips != nullptr ? clips->getChildByName ("Clip") : nullptr;
}

std::unique_ptr<juce::XmlElement> clipElement (const Clip& clip)
{
    const auto track = trackWith ({ clip });
    const auto* e = firstClip (*track);
    // The track is destroyed on return, so the clip element is copied out; handing on the pointer
    // would leave it dangling.
    return e != nullptr ? std::make_unique<juce::XmlElement> (*e) : nullptr;
}

std::vector<Clip> readClips (const juce::XmlElement& track, StateSaveContext context = StateSaveContext::Project,
                             int trackId = 3)
{
    FakeSession s;
    Sonvale::Track record (trackId);
    zibro::state::ReadContext r { s, context };
    zibro::state::readTrackClips (track, 0, record, r);
    return record.clips;
}

// Gives the first clip read from the text, as though it stood in a track with id 3, or a default
// Clip when none was read.
Clip readOne (const juce::String& clipXml)
{
    const auto clips = readClips (*xml ("<Track><Clips>" + clipXml + "</Clips></Track>"));
    return clips.empty() ? Clip() : clips.front();
}

// Names come in the order they were set, which is their order in the saved text; the golden test
// compares that order.
juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

juce::StringArray childTags (const juce::XmlElement& e)
{
    juce::StringArray tags;
    for (const auto* c : e.getChildIterator())
        tags.add (c->getTagName());
    return tags;
}

juce::String oneLine (const juce::XmlElement& e)
{
    return e.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// Sets values across the optional groups of a video clip, so that the order test sees their
// elements side by side and the round trip has something to lose. Fields left alone, such as
// fadeOutCurve and stabStrength, show which companions are written with their group.
Clip videoClipWithEverything()
{
    Clip c;
    c.id = 9;
    c.trackId = 3;
    c.kind = Clip::kindVideo;
    c.name = "Shot";
    c.startBeat = 4.0f;
    c.lengthBeats = 8.0f;
    c.loopCount = 2;
    c.loopStartBeat = 1.0f;
    c.loopLengthBeats = 2.0f;
    c.loopEventMode = Clip::LoopEventMode::WindowOverlap;
    c.audioFilePath = "/a.wav";
    c.audioOffsetSeconds = 0.5f;
    c.audioVolume = 0.5f;
    c.videoFilePath = "/v.mp4";
    c.videoInPointSec = 1.5f;
    c.videoSourceDurationSec = 30.0f;
    c.videoFps = 25.0f;
    c.videoWidth = 640;
    c.videoHeight = 360;
    c.videoIsImageSequence = true;
    c.videoSeqStartNumber = 7;
    c.videoStretchMode = 2;
    c.videoDetectedBpm = 120.0f;
    c.videoManualBpm = 90.0f;
    // One third has no exact short form, so it comes back equal only if the text keeps full double
    // precision.
    c.videoMarkers = { { 0.25, 1.0 }, { 1.0 / 3.0, 2.0 } };
    auto& v = c.videoParams;
    v.scale = 1.5f;
    v.opacity = 0.75f;
    v.isAdjustment = true;
    v.mask.type = 2;
    v.lutPath = "/look.cube";
    v.stabilize = true;
    v.rotoMatteDir = "/matte";
    v.rotoMatteFps = 29.97;
    v.rotoMatteFrames = 12;
    v.effects[2].type = 4;
    v.effects[2].params[8] = 0.25f;
    v.transitionIn = { 3, 2.0f };
    v.speedKeys = { { 0.0f, 1.0f, 0 }, { 1.0f, 2.0f, 1 } };
    v.speedRampEnabled = true;
    v.fadeInBeats = 1.0f;
    v.fadeInCurve = 2;
    v.fadeOutBeats = 0.5f;
    c.generator.type = Sonvale::GeneratorSpec::typeGradient;
    c.generator.colourA = 0x00ff0010u;
    c.generator.params = { { "b", 2.0 }, { "a", 0.1 } };
    Sonvale::ClipNote note;
    note.id = 40;
    c.notes = { note };
    c.ccAutomation = { { 7, 0.5f, 100 } };
    c.crossLinks = { { 40, 41, 3, 2, 0 } };
    return c;
}
} // namespace

// Pins the exact order in which attributes and children are saved. Reordering the writer's steps
// fails here even where reading by name would still work.
TEST (ClipElementGolden, AttributeAndChildOrder)
{
    const auto e = clipElement (videoClipWithEverything());
    ASSERT_NE (e, nullptr);
    // Joining the names into one string makes a missing, an extra and a moved attribute fail
    // alike. audioStretchMode isn't there, since this is a video clip, while the audio file,
    // offset and volume are written for it too.
    EXPECT_EQ (attributeNames (*e).joinIntoString (" "),
               "id trackId kind name startBeat lengthBeats loopCount loopStartBeat loopLengthBeats loopEventMode "
               "audioFilePath audioOffsetSeconds audioVolume videoFilePath videoInPointSec videoSourceDurationSec videoFps "
               "videoWidth videoHeight videoIsImageSequence videoSeqStartNumber videoStretchMode videoDetectedBpm "
               "videoManualBpm");
    EXPECT_EQ (childTags (*e).joinIntoString (" "),
               "VideoBeatMarker VideoBeatMarker VideoParams Generator ClipNote CCAutomation CrossLink");
    const auto* v = e->getChildByName ("VideoParams");
    // The fades are written as a group of four: fadeOutCurve was never set and still appears.
    // stabStrength follows stabilize in the same way.
    EXPECT_EQ (attributeNames (*v).joinIntoString (" "),
               "scale tx ty rot cropL cropR cropT cropB opacity visible zOrder blendMode retimeQuality isAdjustment "
               "lutPath stabilize stabStrength rotoMatteDir rotoMatteFps rotoMatteFrames fadeInBeats fadeInCurve "
               "fadeOutBeats fadeOutCurve");
    EXPECT_EQ (childTags (*v).joinIntoString (" "), "Mask Effect TransitionIn SpeedRamp");
    EXPECT_EQ (attributeNames (*v->getChildByName ("Effect")).joinIntoString (" "),
               "slot type enabled p0 p1 p2 p3 p4 p5 p6 p7 p8");
    const auto* g = e->getChildByName ("Generator");
    EXPECT_EQ (attributeNames (*g).joinIntoString (" "), "type colourA colourB gradientAngle");
    EXPECT_EQ (g->getStringAttribute ("type"), "gradient");
    EXPECT_EQ (g->getStringAttribute ("colourA"), "ff0010"); // lower case, no leading zeros
    EXPECT_EQ (g->getChildElement (0)->getStringAttribute ("name"), "a"); // ascending by name

    // A stretch mode other than 0 brings in the whole audio group. The loop window attributes stay
    // out here because this clip never sets them, unlike the video clip above.
    Clip audio;
    audio.kind = Clip::kindAudio;
    audio.audioStretchMode = 1;
    audio.audioSourceFilePath = "/src.wav";
    audio.audioDetectedBpm = 100.0f;
    audio.audioManualBpm = 101.0f;
    audio.audioSourceDurationSec = 12.0f;
    audio.audioMarkers = { { 1.0, 2.0 } };
    const auto a = clipElement (audio);
    EXPECT_EQ (attributeNames (*a).joinIntoString (" "),
               "id trackId kind name startBeat lengthBeats loopCount audioStretchMode audioSourceFilePath "
               "audioDetectedBpm audioManualBpm audioSourceDurationSec");
    EXPECT_EQ (childTags (*a).joinIntoString (" "), "AudioBeatMarker");
}

TEST (ClipElement, EveryKindRoundTripsAndSavesAgainUnchanged)
{
    Clip midi;
    midi.id = 1;
    midi.name = "Verse";
    midi.lengthBeats = 4.0f;
    Sonvale::ClipNote a, b;
    a.id = 10;
    a.midiNote = 62;
    b.id = 11;
    b.startBeat = 1.5f;
    midi.notes = { a, b };
    midi.ccAutomation = { { 1, 0.25f, 64 }, { 1, 0.75f, 0 } };
    midi.crossLinks = { { 10, 11, 5, 4, 1 } };
    Clip audio;
    audio.id = 2;
    audio.kind = Clip::kindAudio;
    audio.audioFilePath = "/take.wav";
    audio.audioStretchMode = 2;
    audio.audioMarkers = { { 0.1, 1.0 } };
    const std::vector<Clip> clips { midi, audio, videoClipWithEverything() };

    const auto first = trackWith (clips);
    const auto back = readClips (*first);
    ASSERT_EQ (back.size(), 3u);
    // Writing the clips again and comparing the text catches a value lost or changed while
    // reading. A value left out both times would still compare equal, so the checks below look at
    // single fields.
    EXPECT_EQ (oneLine (*trackWith (back)), oneLine (*first));

    EXPECT_EQ (back[0].notes.size(), 2u);
    EXPECT_EQ (back[0].notes[1].id, 11);
    EXPECT_EQ (back[0].ccAutomation.size(), 2u);
    ASSERT_EQ (back[0].crossLinks.size(), 1u);
    EXPECT_EQ (back[0].crossLinks[0].masterH, 4);
    EXPECT_EQ (back[1].audioMarkers.size(), 1u);
    const auto& v = back[2];
    EXPECT_EQ (v.loopEventMode, Clip::LoopEventMode::WindowOverlap);
    EXPECT_EQ (v.videoMarkers[1].s, 1.0 / 3.0); // doubles keep every bit
    EXPECT_EQ (v.videoParams.rotoMatteFps, 29.97);
    EXPECT_EQ (v.videoParams.effects[2].params[8], 0.25f);
    EXPECT_EQ (v.videoParams.speedKeys.size(), 2u);
    EXPECT_EQ (v.generator.colourA, 0x00ff0010u);
    EXPECT_EQ (v.generator.params.at ("a"), 0.1);
}

// Each row changes a default clip, writes it and names what must and must not be in the result.
// Together the rows fix the rule that neutral values and settings belonging to another kind are
// left out, while one value off its default can bring in a whole group.
TEST (ClipElement, WhatAClipWritesWhen)
{
    struct Case
    {
        const char* what;
        std::function<void (Clip&)> change;
        const char* written;     // attributes (or "Child" / "Child.attribute") that must be there
        const char* left;        // and that must not
    };
    // Rows below call this first and then change video settings. It is declared before the table
    // because their lambdas capture it by reference and run after the table is built.
    const auto video = [] (Clip& c) { c.kind = Clip::kindVideo; };
    // The tolerance rows use small steps: an offset of 1e-7 seconds and a volume of 1.0000001
    // count as unchanged, while an opacity of 0.999 already counts as changed and brings in
    // VideoParams with scale, visible and retimeQuality.
    const Case cases[] = {
        { "a neutral MIDI clip", [] (Clip&) {}, "id trackId kind name startBeat lengthBeats loopCount",
          "loopStartBeat loopLengthBeats loopEventMode audioFilePath audioOffsetSeconds audioVolume audioStretchMode "
          "videoFilePath" },
        { "loopCount 0 is written as 1", [] (Clip& c) { c.loopCount = 0; }, "loopCount=1", "" },
        { "tiny offsets and volume changes are left out", [] (Clip& c) { c.audioOffsetSeconds = 1e-7f; c.audioVolume = 1.0000001f; },
          "", "audioOffsetSeconds audioVolume" },
        { "audio attributes of any kind", [] (Clip& c) { c.audioFilePath = "/x.wav"; c.audioVolume = 0.5f; },
          "audioFilePath audioVolume", "audioStretchMode" },
        { "an audio clip in stretch mode 0 without markers writes no audio group",
          [] (Clip& c) { c.kind = Clip::kindAudio; c.audioSourceFilePath = "/s.wav"; c.audioDetectedBpm = 120.0f;
                         c.audioManualBpm = 100.0f; c.audioSourceDurationSec = 3.0f; },
          "", "audioStretchMode audioSourceFilePath audioDetectedBpm audioManualBpm audioSourceDurationSec" },
        { "beat markers open the audio group in mode 0",
          [] (Clip& c) { c.kind = Clip::kindAudio; c.audioMarkers = { { 1.0, 1.0 } }; },
          "audioStretchMode=0 AudioBeatMarker", "audioSourceFilePath audioDetectedBpm" },
        { "the audio group belongs to audio clips",
          [] (Clip& c) { c.audioStretchMode = 1; c.audioMarkers = { { 1.0, 1.0 } }; }, "", "audioStretchMode AudioBeatMarker" },
        { "a plain video clip", video,
          "videoFilePath videoInPointSec videoSourceDurationSec videoFps videoWidth videoHeight videoStretchMode",
          "videoIsImageSequence videoSeqStartNumber videoDetectedBpm videoManualBpm VideoParams Generator" },
        { "opacity 0.999 writes the whole VideoParams", [&] (Clip& c) { video (c); c.videoParams.opacity = 0.999f; },
          "VideoParams.scale VideoParams.visible VideoParams.retimeQuality",
          "VideoParams.Mask VideoParams.isAdjustment VideoParams.lutPath VideoParams.stabilize VideoParams.fadeInBeats" },
        { "a transition length alone counts for nothing",
          [&] (Clip& c) { video (c); c.videoParams.transitionIn.beats = 2.0f; c.videoParams.fadeInCurve = 3;
                          // Like the length without a type, a fade curve without a fade, a ramp
                          // flag without keys and a frame count without a matte folder carry no
                          // weight of their own, so none of them brings in VideoParams.
                          c.videoParams.speedRampEnabled = true; c.videoParams.rotoMatteFrames = 4; },
          "", "VideoParams" },
        { "stabilisation strength alone writes both", [&] (Clip& c) { video (c); c.videoParams.stabStrength = 0.6f; },
          "VideoParams.stabilize VideoParams.stabStrength", "VideoParams.Mask" },
        { "a mask off its defaults", [&] (Clip& c) { video (c); c.videoParams.mask.feather = 0.1f; }, "VideoParams.Mask", "" },
        { "an empty effect slot is not written", [&] (Clip& c) { video (c); c.videoParams.effects[5].params[0] = 1.0f; },
          "", "VideoParams" },
        { "a shader in glsl writes no language",
          [&] (Clip& c) { video (c); c.generator.type = Sonvale::GeneratorSpec::typeShader; c.generator.shaderSource = "void main(){}"; },
          "Generator.type=shader Generator.shaderSource", "Generator.shaderLang Generator.colourA Generator.gradientAngle" },
        { "a solid colour writes both colours and the angle",
          [&] (Clip& c) { video (c); c.generator.type = Sonvale::GeneratorSpec::typeSolid; },
          "Generator.colourA=ff000000 Generator.colourB=ffffffff Generator.gradientAngle", "" },
        { "an image writes no colours",
          [&] (Clip& c) { video (c); c.generator.type = Sonvale::GeneratorSpec::typeImage; c.generator.imagePath = "/i.png"; },
          "Generator.imagePath", "Generator.colourA Generator.colourB Generator.gradientAngle" },
        { "a code outside the table is written as none", [&] (Clip& c) { video (c); c.generator.type = 42; },
          "Generator.type=none", "" },
        { "video settings belong to video clips",
          [] (Clip& c) { c.videoFilePath = "/v.mp4"; c.videoParams.opacity = 0.5f; c.generator.type = 1; },
          "", "videoFilePath VideoParams Generator" },
    };

    // "name" or "name=value" of the clip, or "Child" / "Child.name[=value]".
    const auto holds = [] (const juce::XmlElement& clip, const juce::String& item) {
        // For example, "Generator.colourA=ff000000" gives the path "Generator.colourA", then the
        // child Generator as owner and the attribute colourA, whose text must be ff000000.
        auto path = item.upToFirstOccurrenceOf ("=", false, false);
        const auto* owner = &clip;
        // The dot is looked for in the path with the value already cut off, so a dot in a value
        // isn't taken for a child name.
        if (path.containsChar ('.'))
        {
            owner = clip.getChildByName (path.upToFirstOccurrenceOf (".", false, false));
            path = path.fromFirstOccurrenceOf (".", false, false);
        }
        // A missing child counts as absent, which satisfies the list of things left out and fails
        // the list of things written.
        if (owner == nullptr)
            return false;
        // Attributes are looked up before children, and without a "=" any value will do. With one,
        // the text has to match exactly, so 0 and 0.0 would differ.
        if (owner->hasAttribute (path))
            return ! item.containsChar ('=') || owner->getStringAttribute (path) == item.fromFirstOccurrenceOf ("=", false, false);
        // A name that is no attribute can still be a child, as with "VideoParams" on the clip or
        // "VideoParams.Mask" one level down.
        return owner->getChildByName (path) != nullptr;
    };
    for (const auto& c : cases)
    {
        Clip clip;
        c.change (clip);
        const auto e = clipElement (clip);
        ASSERT_NE (e, nullptr) << c.what;
        for (const auto& item : juce::StringArray::fromTokens (c.written, " ", ""))
            EXPECT_TRUE (holds (*e, item)) << c.what << ": " << item << " missing in " << oneLine (*e);
        for (const auto& item : juce::StringArray::fromTokens (c.left, " ", ""))
            EXPECT_FALSE (holds (*e, item)) << c.what << ": " << item << " written in " << oneLine (*e);
    }
}

TEST (ClipElement, ReadingDefaultsClampsAndOddChildren)
{
    const auto bare = readOne ("<Clip/>");
    EXPECT_EQ (bare.trackId, 3); // the enclosing track's id
    EXPECT_EQ (bare.loopCount, 1);
    EXPECT_EQ (bare.audioVolume, 1.0f);
    EXPECT_EQ (bare.kind, Clip::kindMidi);

    // The count is raised to at least 1, the same floor the writer applies when it saves 0 as 1.
    EXPECT_EQ (readOne ("<Clip loopCount=\"-5\"/>").loopCount, 1);
    // A code that isn't known falls back to the default mode: 2 gives StartsOnly, while 1 gives
    // WindowOverlap.
    EXPECT_EQ (readOne ("<Clip loopEventMode=\"2\"/>").loopEventMode, Clip::LoopEventMode::StartsOnly);
    EXPECT_EQ (readOne ("<Clip loopEventMode=\"1\"/>").loopEventMode, Clip::LoopEventMode::WindowOverlap);
    EXPECT_EQ (readOne ("<Clip audioVolume=\"1.5\"/>").audioVolume, 1.0f);
    EXPECT_EQ (readOne ("<Clip audioVolume=\"-0.2\"/>").audioVolume, 0.0f);

    // Kind-specific attributes only for their kind.
    const auto midi = readOne ("<Clip audioStretchMode=\"2\" audioDetectedBpm=\"120\" videoFilePath=\"/v\" videoFps=\"30\"/>");
    // The values were in the text but belong to audio and video clips, so the fields of this clip
    // keep their defaults.
    EXPECT_EQ (midi.audioStretchMode, 0);
    EXPECT_EQ (midi.audioDetectedBpm, 0.0f);
    EXPECT_TRUE (midi.videoFilePath.isEmpty());
    const auto audio = readOne ("<Clip kind=\"1\" audioStretchMode=\"2\" videoFps=\"30\"/>");
    EXPECT_EQ (audio.audioStretchMode, 2);
    EXPECT_EQ (audio.videoFps, 0.0f);

    // Markers land in the list their tag names, whatever the clip's kind.
    const auto markers = readOne ("<Clip kind=\"2\"><AudioBeatMarker s=\"1\" b=\"2\"/><VideoBeatMarker/></Clip>");
    ASSERT_EQ (markers.audioMarkers.size(), 1u);
    EXPECT_EQ (markers.audioMarkers[0].b, 2.0);
    EXPECT_EQ (markers.videoMarkers.size(), 1u);

    // Three parameters go in and one entry comes out: the one without a name is dropped, and the
    // two named k share an entry that gets 1 first and then 2.
    const auto generated = readOne ("<Clip kind=\"2\"><Generator type=\"shader\"><GenParam name=\"k\" value=\"1\"/>"
                                    "<GenParam name=\"\" value=\"5\"/><GenParam name=\"k\" value=\"2\"/></Generator></Clip>");
    EXPECT_EQ (generated.generator.type, Sonvale::GeneratorSpec::typeShader);
    // The writer leaves out the language for glsl, so the reader has to supply it when the
    // attribute is missing.
    EXPECT_EQ (generated.generator.shaderLang, "glsl");
    ASSERT_EQ (generated.generator.params.size(), 1u);
    EXPECT_EQ (generated.generator.params.at ("k"), 2.0); // the later one
    EXPECT_EQ (readOne ("<Clip><Generator type=\"hologram\"/></Clip>").generator.type, 0);

    // Of the three effects, the one without a slot and the one in slot 8 are dropped, and the one
    // in slot 1 is kept. The ramp key and the transition lack attributes, so the checks below show
    // what fills the gaps.
    const auto params = readOne ("<Clip kind=\"2\"><VideoParams><Effect type=\"3\"/><Effect slot=\"8\" type=\"3\"/>"
                                 "<Effect slot=\"1\" type=\"5\" p3=\"0.5\"/><SpeedRamp><K t=\"0.5\"/></SpeedRamp>"
                                 "<TransitionIn type=\"2\"/></VideoParams></Clip>");
    int used = 0;
    // An unused slot has a type below 0, so counting the types from 0 up gives the slots in use.
    for (const auto& slot : params.videoParams.effects)
        used += slot.type >= 0 ? 1 : 0;
    EXPECT_EQ (used, 1);
    EXPECT_EQ (params.videoParams.effects[1].params[3], 0.5f);
    EXPECT_TRUE (params.videoParams.effects[1].enabled);
    ASSERT_EQ (params.videoParams.speedKeys.size(), 1u);
    EXPECT_EQ (params.videoParams.speedKeys[0].s, 1.0f);
    EXPECT_TRUE (params.videoParams.speedMaintainPitch);
    EXPECT_EQ (params.videoParams.transitionIn.beats, 1.0f);

    // Only "Clip" children of the first "Clips" count; ids are taken as they are.
    const auto clips = readClips (*xml ("<Track><Clips><Clip id=\"5\"/><Region id=\"6\"/><Clip id=\"5\"/></Clips>"
                                        "<Clips><Clip id=\"7\"/></Clips></Track>"));
    // Region and the clip with id 7 are passed over, and the two clips sharing id 5 aren't merged,
    // which leaves 2.
    ASSERT_EQ (clips.size(), 2u);
    EXPECT_EQ (clips[1].id, 5);
}

TEST (ClipElement, PresetsCarryNoClips)
{
    Clip clip;
    clip.id = 4;
    EXPECT_EQ (trackWith ({ clip }, StateSaveContext::Preset)->getChildByName ("Clips"), nullptr);
    EXPECT_EQ (trackWith ({})->getChildByName ("Clips"), nullptr); // no clips, no element
    // Written as a project, so this element does hold a clip. That shows the reader itself drops
    // clips for a preset, rather than just finding none.
    const auto track = trackWith ({ clip });
    EXPECT_TRUE (readClips (*track, StateSaveContext::Preset).empty());
    for (const auto context : { StateSaveContext::Project, StateSaveContext::Duplicate, StateSaveContext::Unspecified })
        EXPECT_EQ (readClips (*track, context).size(), 1u);
}

// Brings the same tracks in by two routes, once as XML the session keeps unread and once as live
// clips, and expects the same links and the same note counter from both.
TEST (StateDocumentPostLoad, KeptTracksCountTheirClipNotesAsRestoredTracksDo)
{
    // A looped MIDI clip: a link to a note of its second pass survives, a link
    // to a note of an audio clip does not, and the note counter passes every
    // clip note, whichever list holds the tracks.
    const juce::String tracks = "<Tracks><Track id=\"2\"><Clips>"
                                "<Clip id=\"10\" lengthBeats=\"4\" loopCount=\"2\" loopLengthBeats=\"2\"><ClipNote id=\"500\" lengthBeats=\"1\" midiNote=\"60\" velocity=\"100\"/>"
                                "</Clip>"
                                "<Clip id=\"11\" kind=\"1\"><ClipNote id=\"600\"/></Clip></Clips></Track></Tracks>";
    FakeSession reader;
    Sonvale::Track restored (2);
    {
        zibro::state::ReadContext r { reader, StateSaveContext::Project };
        zibro::state::readTrackClips (*xml (tracks)->getFirstChildElement(), 0, restored, r);
    }
    ASSERT_EQ (restored.clips.size(), 2u);
    // Notes of later passes have ids derived from the clip, the stored note and the pass. Passes
    // count from 0, so clip 10, note 500 and pass 1 name the second one.
    const int secondPass = Sonvale::projectedClipNoteId (10, 500, 1);
    // The three links differ in their slave: the derived id, the audio clip's note 600 and the
    // stored id 500. Their shared master, note 1, is an ordinary note present in both documents,
    // so the slave alone decides which links survive.
    const juce::String links = "<Note id=\"1\"/>"
                               "<Link id=\"1\" slaveNoteId=\"" + juce::String (secondPass) + "\" masterNoteId=\"1\"/>"
                               "<Link id=\"2\" slaveNoteId=\"600\" masterNoteId=\"1\"/>"
                               "<Link id=\"3\" slaveNoteId=\"500\" masterNoteId=\"1\"/>";

    FakeSession kept; // the document's tracks kept unread
    StateSerializer::restoreDocument (kept, *xml ("<SonvaleState stateVersion=\"1\">" + links + tracks + "</SonvaleState>"),
                                      StateSaveContext::Project);
    FakeSession live; // the same tracks restored into the session
    // The tracks must be in the session before the document is restored, since this document holds
    // none and its links are checked against the session's clips during the call.
    live.trackList = { restored };
    StateSerializer::restoreDocument (live, *xml ("<SonvaleState stateVersion=\"1\">" + links + "</SonvaleState>"),
                                      StateSaveContext::Project);
    for (auto* s : { &kept, &live })
    {
        std::vector<int> ids;
        for (const auto& l : s->linkList)
            ids.push_back (l.id);
        // Link 2 goes because its slave belongs to an audio clip; 1 and 3 stay in their order.
        EXPECT_EQ (ids, (std::vector<int> { 1, 3 }));
        // The highest clip note id is 600, so the next is 601. The audio clip's note counts here
        // even though its link was dropped, which keeps a new note from taking its id.
        EXPECT_EQ (s->nextNote, 601);
    }
}
