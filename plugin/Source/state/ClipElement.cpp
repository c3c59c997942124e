// The clips of a track: "Clips" > "Clip", with the placement and loop, the
// audio and video source attributes, the picture parameters of a video clip,
// its generator, and the clip's notes, controller events and cross links.
// A restore only fills the records; no media is opened here.

#include "state/CrossLinkXml.h"
#include "state/NoteCodec.h"
#include "state/TrackChildren.h"
#include "state/UndoTracks.h"

#include <algorithm>
#include <cmath>

namespace zibro::state
{
namespace
{
using Sonvale::Clip;

bool isTag (const juce::XmlElement& e, const char* tag) { return e.getTagName() == tag; }

// Looks at direct children only and returns the first match in document order, or null when there
// is none.
const juce::XmlElement* firstChildTagged (const juce::XmlElement& parent, const char* tag)
{
    for (const auto* child : parent.getChildIterator())
        if (isTag (*child, tag))
            return child;
    return nullptr;
}

juce::String text (const juce::XmlElement& e, const char* name, const juce::String& absent = {})
{
    return e.getStringAttribute (name, absent);
}

// --- generator keywords ---

const char* generatorKeyword (std::int32_t type)
{
    // These words are what documents store, so changing one makes existing documents read back as
    // "none". generatorType searches through this function, so a new type needs its word only
    // here.
    switch (type)
    {
        case Sonvale::GeneratorSpec::typeSolid: return "solid";
        case Sonvale::GeneratorSpec::typeGradient: return "gradient";
        case Sonvale::GeneratorSpec::typeText: return "text";
        case Sonvale::GeneratorSpec::typeImage: return "image";
        case Sonvale::GeneratorSpec::typeShader: return "shader";
        case Sonvale::GeneratorSpec::typeParticles: return "particles";
        case Sonvale::GeneratorSpec::typeRaymarch: return "raymarch";
        default: return "none";
    }
}

std::int32_t generatorType (const juce::String& keyword)
{
    // Finds the type by trying the numbers from 0 up to typeRaymarch. That constant must stay the
    // highest type, since a higher one would be written by its word but read back as none.
    for (std::int32_t type = 0; type <= Sonvale::GeneratorSpec::typeRaymarch; ++type)
        if (keyword == generatorKeyword (type))
            return type;
    // An unknown word becomes typeNone, and writeClip then leaves the generator out at the next
    // save.
    return Sonvale::GeneratorSpec::typeNone;
}

// --- writing ---

void writeMarkers (ChildSink& clip, const char* tag, const std::vector<VideoBeatMarker>& markers)
{
    // Video and audio markers share this form and differ only by tag; their order in the list is
    // kept.
    for (const auto& m : markers)
    {
        auto* e = clip.add (tag);
        writeDouble (*e, "s", m.s);
        writeDouble (*e, "b", m.b);
    }
}

bool maskIsDefault (const VideoClipMask& m)
{
    // A fresh mask supplies the defaults, and readVideoParams uses the same source for missing
    // attributes. A changed default in the type therefore also changes how a document without a
    // mask is read.
    const VideoClipMask d;
    return m.type == d.type && m.cx == d.cx && m.cy == d.cy && m.w == d.w && m.h == d.h && m.feather == d.feather
           && m.invert == d.invert;
}

// The comparisons are exact; the speed-ramp flags, the transition length,
// the matte rate and count and the fade curves do not count.
bool videoParamsAreDefault (const VideoClipParams& v)
{
    // A negative type marks a free slot, so the effects count as empty only when no slot is in
    // use.
    const bool effectsEmpty = std::all_of (v.effects.begin(), v.effects.end(), [] (const auto& s) { return s.type < 0; });
    // When this returns true, writeClip leaves out "VideoParams" and the clip read back keeps the
    // values of a freshly constructed VideoClipParams. The constants here must agree with those
    // values and with the defaults in readVideoParams, or a setting would change on reload.
    return v.scale == 1.0f && v.translateX == 0.0f && v.translateY == 0.0f && v.rotation == 0.0f && v.cropLeft == 0.0f
           && v.cropRight == 0.0f && v.cropTop == 0.0f && v.cropBottom == 0.0f && v.opacity == 1.0f && v.visible
           && v.zOrder == 0 && v.blendMode == 0 && effectsEmpty && v.transitionIn.type == 0 && v.speedKeys.empty()
           && ! (v.fadeInBeats > 0.0f) && ! (v.fadeOutBeats > 0.0f) && maskIsDefault (v.mask) && v.lutPath.isEmpty()
           && ! v.stabilize && v.stabStrength == 0.5f && v.rotoMatteDir.isEmpty() && v.retimeQuality == 0
           && ! v.isAdjustment;
}

// The plain settings are written whatever their value. The optional groups appear only when in
// use, and readVideoParams fills in what is missing.
void writeVideoParams (ChildSink& clip, const VideoClipParams& v)
{
    auto* e = clip.add ("VideoParams");
    writeFloat (*e, "scale", v.scale);
    writeFloat (*e, "tx", v.translateX);
    writeFloat (*e, "ty", v.translateY);
    writeFloat (*e, "rot", v.rotation);
    writeFloat (*e, "cropL", v.cropLeft);
    writeFloat (*e, "cropR", v.cropRight);
    writeFloat (*e, "cropT", v.cropTop);
    writeFloat (*e, "cropB", v.cropBottom);
    writeFloat (*e, "opacity", v.opacity);
    writeBool (*e, "visible", v.visible);
    e->setAttribute ("zOrder", v.zOrder);
    e->setAttribute ("blendMode", v.blendMode);
    e->setAttribute ("retimeQuality", v.retimeQuality);
    if (v.isAdjustment)
        writeBool (*e, "isAdjustment", true);
    if (! maskIsDefault (v.mask))
    {
        auto* m = e->createNewChildElement ("Mask");
        m->setAttribute ("type", v.mask.type);
        writeFloat (*m, "cx", v.mask.cx);
        writeFloat (*m, "cy", v.mask.cy);
        writeFloat (*m, "w", v.mask.w);
        writeFloat (*m, "h", v.mask.h);
        writeFloat (*m, "feather", v.mask.feather);
        writeBool (*m, "invert", v.mask.invert);
    }
    if (v.lutPath.isNotEmpty())
        e->setAttribute ("lutPath", v.lutPath);
    // Either setting alone is enough to store both, so a strength of 0.8 survives while
    // stabilizing is switched off.
    if (v.stabilize || v.stabStrength != 0.5f)
    {
        writeBool (*e, "stabilize", v.stabilize);
        writeFloat (*e, "stabStrength", v.stabStrength);
    }
    // Rate and frame count go with the folder; without a folder they are not stored and read back
    // as 0.
    if (v.rotoMatteDir.isNotEmpty())
    {
        e->setAttribute ("rotoMatteDir", v.rotoMatteDir);
        writeDouble (*e, "rotoMatteFps", v.rotoMatteFps);
        e->setAttribute ("rotoMatteFrames", v.rotoMatteFrames);
    }
    // The slot number is stored with each effect, so gaps survive: effects in slots 0 and 2 come
    // back in slots 0 and 2, not 0 and 1.
    for (int slot = 0; slot < VideoClipParams::numEffectSlots; ++slot)
    {
        const auto& fx = v.effects[(std::size_t) slot];
        if (fx.type < 0)
            continue;
        auto* s = e->createNewChildElement ("Effect");
        s->setAttribute ("slot", slot);
        s->setAttribute ("type", fx.type);
        writeBool (*s, "enabled", fx.enabled);
        // The parameters are named p0, p1 and so on up to numParams - 1, and the reader builds the
        // same names.
        for (int k = 0; k < VideoEffectSlot::numParams; ++k)
            writeFloat (*s, "p" + juce::String (k), fx.params[(std::size_t) k]);
    }
    // The length is stored only with a transition type other than 0. This is why
    // videoParamsAreDefault ignores a length on its own.
    if (v.transitionIn.type != 0)
    {
        auto* t = e->createNewChildElement ("TransitionIn");
        t->setAttribute ("type", v.transitionIn.type);
        writeFloat (*t, "beats", v.transitionIn.beats);
    }
    // The two flags live on the ramp element, so without speed keys they are not stored and fall
    // back to their constructed values on reading.
    if (! v.speedKeys.empty())
    {
        auto* ramp = e->createNewChildElement ("SpeedRamp");
        writeBool (*ramp, "enabled", v.speedRampEnabled);
        writeBool (*ramp, "maintainPitch", v.speedMaintainPitch);
        for (const auto& k : v.speedKeys)
        {
            auto* key = ramp->createNewChildElement ("K");
            writeFloat (*key, "t", k.t);
            writeFloat (*key, "s", k.s);
            key->setAttribute ("i", k.i);
        }
    }
    // The curve is stored only with a fade that has a length. With no length it reads back as 0,
    // or keeps its constructed value when no "VideoParams" element is written.
    if (v.fadeInBeats > 0.0f)
    {
        writeFloat (*e, "fadeInBeats", v.fadeInBeats);
        e->setAttribute ("fadeInCurve", v.fadeInCurve);
    }
    if (v.fadeOutBeats > 0.0f)
    {
        writeFloat (*e, "fadeOutBeats", v.fadeOutBeats);
        e->setAttribute ("fadeOutCurve", v.fadeOutCurve);
    }
}

void writeGenerator (ChildSink& clip, const Sonvale::GeneratorSpec& g)
{
    auto* e = clip.add ("Generator");
    e->setAttribute ("type", generatorKeyword (g.type));
    // Written whatever the type is, so a generator of another type keeps its shader text through a
    // save. The image path and the parameters are treated the same way.
    if (g.shaderSource.isNotEmpty())
        e->setAttribute ("shaderSource", g.shaderSource);
    // "glsl" is what readGenerator assumes, so it is left out. An empty language is left out too
    // and comes back as "glsl".
    if (g.shaderLang.isNotEmpty() && g.shaderLang != "glsl")
        e->setAttribute ("shaderLang", g.shaderLang);
    // Other types do not store colours or angle; on reading they get ff000000, ffffffff and 0.
    if (g.type == Sonvale::GeneratorSpec::typeSolid || g.type == Sonvale::GeneratorSpec::typeGradient)
    {
        // The colour goes through a 64-bit integer, written as hex without a prefix: opaque black
        // gives "ff000000". Leading zeros are not written, which does not alter the value the
        // reader parses.
        e->setAttribute ("colourA", juce::String::toHexString ((juce::int64) g.colourA));
        e->setAttribute ("colourB", juce::String::toHexString ((juce::int64) g.colourB));
        writeFloat (*e, "gradientAngle", g.gradientAngle);
    }
    if (g.imagePath.isNotEmpty())
        e->setAttribute ("imagePath", g.imagePath);
    for (const auto& [name, value] : g.params)
    {
        auto* p = e->createNewChildElement ("GenParam");
        p->setAttribute ("name", name);
        writeDouble (*p, "value", value);
    }
}

// Builds the whole element for one clip. Attributes go straight onto e, while child elements
// collect in a sink until the end. Optional attributes are left out where readClip supplies the
// same value, so a changed default there needs a changed condition here.
std::unique_ptr<juce::XmlElement> writeClip (const Clip& c, WriteContext& w)
{
    auto e = std::make_unique<juce::XmlElement> ("Clip");
    e->setAttribute ("id", c.id);
    e->setAttribute ("trackId", c.trackId);
    e->setAttribute ("kind", c.kind);
    e->setAttribute ("name", c.name);
    writeFloat (*e, "startBeat", c.startBeat);
    writeFloat (*e, "lengthBeats", c.lengthBeats);
    e->setAttribute ("loopCount", std::max (1, c.loopCount));
    if (c.loopStartBeat > 0.0f)
        writeFloat (*e, "loopStartBeat", c.loopStartBeat);
    if (c.loopLengthBeats > 0.0f)
        writeFloat (*e, "loopLengthBeats", c.loopLengthBeats);
    // StartsOnly is the default and is left out. The mode is stored as a number, and readClip
    // accepts only 1 as WindowOverlap.
    if (c.loopEventMode != Clip::LoopEventMode::StartsOnly)
        e->setAttribute ("loopEventMode", (int) c.loopEventMode);
    if (c.audioFilePath.isNotEmpty())
        e->setAttribute ("audioFilePath", c.audioFilePath);
    // An offset within a millionth of a second of zero is dropped and reads back as 0. The volume
    // below is measured against 1 in the same way.
    if (std::abs (c.audioOffsetSeconds) > 0.000001f)
        writeFloat (*e, "audioOffsetSeconds", c.audioOffsetSeconds);
    if (std::abs (c.audioVolume - 1.0f) > 0.000001f)
        writeFloat (*e, "audioVolume", c.audioVolume);

    ChildSink children;
    // With mode 0 and no markers the whole group is left out, source path and tempos included, and
    // readClip then gives the defaults. Markers alone are enough to have it stored.
    if (c.kind == Clip::kindAudio && (c.audioStretchMode != 0 || ! c.audioMarkers.empty()))
    {
        e->setAttribute ("audioStretchMode", c.audioStretchMode);
        if (c.audioSourceFilePath.isNotEmpty())
            e->setAttribute ("audioSourceFilePath", c.audioSourceFilePath);
        if (c.audioDetectedBpm > 0.0f)
            writeFloat (*e, "audioDetectedBpm", c.audioDetectedBpm);
        if (c.audioManualBpm > 0.0f)
            writeFloat (*e, "audioManualBpm", c.audioManualBpm);
        if (c.audioSourceDurationSec > 0.0f)
            writeFloat (*e, "audioSourceDurationSec", c.audioSourceDurationSec);
        writeMarkers (children, "AudioBeatMarker", c.audioMarkers);
    }
    // The picture settings are written for video clips alone (sameClipElementBesideNotes relies on it).
    if (c.kind == Clip::kindVideo)
    {
        // From here to the frame size the attributes are written whatever their value; the ones
        // further down depend on use.
        e->setAttribute ("videoFilePath", c.videoFilePath);
        writeFloat (*e, "videoInPointSec", c.videoInPointSec);
        writeFloat (*e, "videoSourceDurationSec", c.videoSourceDurationSec);
        writeFloat (*e, "videoFps", c.videoFps);
        e->setAttribute ("videoWidth", c.videoWidth);
        e->setAttribute ("videoHeight", c.videoHeight);
        // The start number matters only for an image sequence, so it is stored only with the flag
        // and is 0 otherwise.
        if (c.videoIsImageSequence)
        {
            writeBool (*e, "videoIsImageSequence", true);
            e->setAttribute ("videoSeqStartNumber", c.videoSeqStartNumber);
        }
        e->setAttribute ("videoStretchMode", c.videoStretchMode);
        if (c.videoDetectedBpm > 0.0f)
            writeFloat (*e, "videoDetectedBpm", c.videoDetectedBpm);
        if (c.videoManualBpm > 0.0f)
            writeFloat (*e, "videoManualBpm", c.videoManualBpm);
        writeMarkers (children, "VideoBeatMarker", c.videoMarkers);
        // Left out for untouched settings, which spares the element in the common case; see
        // videoParamsAreDefault for what counts as untouched.
        if (! videoParamsAreDefault (c.videoParams))
            writeVideoParams (children, c.videoParams);
        if (c.generator.type != Sonvale::GeneratorSpec::typeNone)
            writeGenerator (children, c.generator);
    }
    // In this mode one "ClipNote" element is added for the whole list and noted together with the
    // address of the clip's notes; no note is written here. The clip must therefore outlive the
    // use of that entry. A clip without notes adds no entry, since the loop below then has nothing
    // to write.
    if (w.clipNoteStandIns != nullptr && ! c.notes.empty())
        w.clipNoteStandIns->push_back ({ children.add ("ClipNote"), &c.notes });
    else
        for (const auto& note : c.notes)
            StateSerializer::Detail::writeClipNoteXml (*children.add ("ClipNote"), note);
    for (const auto& event : c.ccAutomation)
    {
        auto* cc = children.add ("CCAutomation");
        cc->setAttribute ("cc", event.cc);
        writeFloat (*cc, "beat", event.beat);
        cc->setAttribute ("value", event.value);
    }
    // The collected children go in before the cross links, which are written straight into e and
    // so follow them.
    children.moveInto (*e);
    StateSerializer::Detail::writeCrossLinks (*e, c.crossLinks);
    return e;
}

// --- reading ---

void readMarker (const juce::XmlElement& e, std::vector<VideoBeatMarker>& markers)
{
    // A marker lacking either attribute is still added, with 0 in its place, so the number of
    // markers is preserved.
    markers.push_back ({ readDouble (e, "s", 0.0), readDouble (e, "b", 0.0) });
}

// The defaults are the values that videoParamsAreDefault tests for. v is a freshly constructed
// record in readClip, and what has no child element here, such as an unused effect slot, keeps its
// constructed value.
void readVideoParams (const juce::XmlElement& e, VideoClipParams& v)
{
    v.scale = readFloat (e, "scale", 1.0f);
    v.translateX = readFloat (e, "tx", 0.0f);
    v.translateY = readFloat (e, "ty", 0.0f);
    v.rotation = readFloat (e, "rot", 0.0f);
    v.cropLeft = readFloat (e, "cropL", 0.0f);
    v.cropRight = readFloat (e, "cropR", 0.0f);
    v.cropTop = readFloat (e, "cropT", 0.0f);
    v.cropBottom = readFloat (e, "cropB", 0.0f);
    v.opacity = readFloat (e, "opacity", 1.0f);
    v.visible = readFlag (e, "visible", true);
    v.zOrder = readInt (e, "zOrder", 0);
    v.blendMode = readInt (e, "blendMode", 0);
    v.retimeQuality = readInt (e, "retimeQuality", 0);
    v.isAdjustment = readFlag (e, "isAdjustment", false);
    v.lutPath = text (e, "lutPath");
    v.stabilize = readFlag (e, "stabilize", false);
    v.stabStrength = readFloat (e, "stabStrength", 0.5f);
    v.rotoMatteDir = text (e, "rotoMatteDir");
    v.rotoMatteFps = readDouble (e, "rotoMatteFps", 0.0);
    v.rotoMatteFrames = readInt (e, "rotoMatteFrames", 0);
    v.fadeInBeats = readFloat (e, "fadeInBeats", 0.0f);
    v.fadeInCurve = readInt (e, "fadeInCurve", 0);
    v.fadeOutBeats = readFloat (e, "fadeOutBeats", 0.0f);
    v.fadeOutCurve = readInt (e, "fadeOutCurve", 0);

    for (const auto* child : e.getChildIterator())
    {
        if (isTag (*child, "Effect"))
        {
            // A missing slot reads as -1 and is skipped like one that is too high. This check
            // keeps the array access below in range.
            const int slot = readInt (*child, "slot", -1);
            if (slot < 0 || slot >= VideoClipParams::numEffectSlots)
                continue;
            auto& fx = v.effects[(std::size_t) slot];
            // An effect without a type gets -1, which leaves the slot free.
            fx.type = readInt (*child, "type", -1);
            fx.enabled = readFlag (*child, "enabled", true);
            for (int k = 0; k < VideoEffectSlot::numParams; ++k)
                fx.params[(std::size_t) k] = readFloat (*child, "p" + juce::String (k), 0.0f);
        }
        else if (isTag (*child, "Mask"))
        {
            const VideoClipMask d;
            v.mask.type = readInt (*child, "type", d.type);
            v.mask.cx = readFloat (*child, "cx", d.cx);
            v.mask.cy = readFloat (*child, "cy", d.cy);
            v.mask.w = readFloat (*child, "w", d.w);
            v.mask.h = readFloat (*child, "h", d.h);
            v.mask.feather = readFloat (*child, "feather", d.feather);
            v.mask.invert = readFlag (*child, "invert", d.invert);
        }
        else if (isTag (*child, "TransitionIn"))
        {
            v.transitionIn.type = readInt (*child, "type", 0);
            // The length defaults to 1 beat when the element is present without it.
            v.transitionIn.beats = readFloat (*child, "beats", 1.0f);
        }
        else if (isTag (*child, "SpeedRamp"))
        {
            v.speedRampEnabled = readFlag (*child, "enabled", false);
            v.speedMaintainPitch = readFlag (*child, "maintainPitch", true);
            // The keys are cleared first, so a second ramp element would replace the first one's
            // keys and not add to them.
            v.speedKeys.clear();
            for (const auto* key : child->getChildIterator())
                if (isTag (*key, "K"))
                    v.speedKeys.push_back ({ readFloat (*key, "t", 0.0f), readFloat (*key, "s", 1.0f), readInt (*key, "i", 0) });
        }
    }
}

void readGenerator (const juce::XmlElement& e, Sonvale::GeneratorSpec& g)
{
    // The type passes through the keyword table, so a missing or unknown word both end as
    // typeNone.
    g.type = generatorType (text (e, "type", "none"));
    g.shaderSource = text (e, "shaderSource");
    g.shaderLang = text (e, "shaderLang", "glsl");
    // The text defaults are hex too, opaque black here and opaque white for colourB, so a missing
    // attribute takes the same path as a stored one.
    g.colourA = (std::uint32_t) text (e, "colourA", "ff000000").getHexValue32();
    g.colourB = (std::uint32_t) text (e, "colourB", "ffffffff").getHexValue32();
    g.gradientAngle = readFloat (e, "gradientAngle", 0.0f);
    g.imagePath = text (e, "imagePath");
    // Parameters are replaced as a set. If two entries share a name, the later one wins; entries
    // without a name are skipped.
    g.params.clear();
    for (const auto* child : e.getChildIterator())
    {
        if (! isTag (*child, "GenParam"))
            continue;
        const auto name = text (*child, "name");
        if (name.isNotEmpty())
            g.params[name] = readDouble (*child, "value", 0.0);
    }
}

// Fills a new record from the attributes first and the children after that. The kind has to be
// read early, because it decides which of the media attributes are looked at.
Clip readClip (const juce::XmlElement& e, std::int32_t enclosingTrackId)
{
    Clip c;
    const AttributeView a (e);
    c.id = readInt (a, "id", 0);
    // A clip that does not name its track belongs to the track it was found in.
    c.trackId = readInt (a, "trackId", enclosingTrackId);
    c.kind = readInt (a, "kind", Clip::kindMidi);
    c.name = a.text ("name");
    c.startBeat = readFloat (a, "startBeat", 0.0f);
    c.lengthBeats = readFloat (a, "lengthBeats", 0.0f);
    c.loopCount = std::max (1, readInt (a, "loopCount", 1));
    c.loopStartBeat = readFloat (a, "loopStartBeat", 0.0f);
    c.loopLengthBeats = readFloat (a, "loopLengthBeats", 0.0f);
    // Anything but 1 falls back to StartsOnly, so an unknown number cannot become an invalid enum
    // value.
    c.loopEventMode = readInt (a, "loopEventMode", 0) == 1 ? Clip::LoopEventMode::WindowOverlap
                                                           : Clip::LoopEventMode::StartsOnly;
    c.audioFilePath = a.text ("audioFilePath");
    c.audioOffsetSeconds = readFloat (a, "audioOffsetSeconds", 0.0f);
    // Volume is limited to 0..1 here, so a stored 1.5 becomes 1. The writer does not limit it.
    c.audioVolume = juce::jlimit (0.0f, 1.0f, readFloat (a, "audioVolume", 1.0f));
    // Attributes that belong to another kind are ignored, and the fields keep their constructed
    // values. A MIDI clip passes through neither branch.
    if (c.kind == Clip::kindAudio)
    {
        c.audioStretchMode = readInt (a, "audioStretchMode", 0);
        c.audioSourceFilePath = a.text ("audioSourceFilePath");
        c.audioDetectedBpm = readFloat (a, "audioDetectedBpm", 0.0f);
        c.audioManualBpm = readFloat (a, "audioManualBpm", 0.0f);
        c.audioSourceDurationSec = readFloat (a, "audioSourceDurationSec", 0.0f);
    }
    else if (c.kind == Clip::kindVideo)
    {
        c.videoFilePath = a.text ("videoFilePath");
        c.videoInPointSec = readFloat (a, "videoInPointSec", 0.0f);
        c.videoSourceDurationSec = readFloat (a, "videoSourceDurationSec", 0.0f);
        c.videoFps = readFloat (a, "videoFps", 0.0f);
        c.videoWidth = readInt (a, "videoWidth", 0);
        c.videoHeight = readInt (a, "videoHeight", 0);
        c.videoIsImageSequence = readFlag (a, "videoIsImageSequence");
        c.videoSeqStartNumber = readInt (a, "videoSeqStartNumber", 0);
        c.videoStretchMode = readInt (a, "videoStretchMode", 0);
        c.videoDetectedBpm = readFloat (a, "videoDetectedBpm", 0.0f);
        c.videoManualBpm = readFloat (a, "videoManualBpm", 0.0f);
    }

    // Children are told apart by tag alone, not by the clip's kind, and may come in mixed order.
    // Notes, markers and events each keep their document order; unknown tags are passed over.
    for (const auto* child : e.getChildIterator())
    {
        if (isTag (*child, "ClipNote"))
        {
            Sonvale::ClipNote note;
            StateSerializer::Detail::readClipNoteXml (*child, note);
            c.notes.edit().push_back (std::move (note));
        }
        else if (isTag (*child, "VideoBeatMarker"))
            readMarker (*child, c.videoMarkers);
        else if (isTag (*child, "AudioBeatMarker"))
            readMarker (*child, c.audioMarkers);
        else if (isTag (*child, "VideoParams"))
            readVideoParams (*child, c.videoParams);
        else if (isTag (*child, "Generator"))
            readGenerator (*child, c.generator);
        else if (isTag (*child, "CCAutomation"))
            c.ccAutomation.push_back ({ readInt (*child, "cc", 0), readFloat (*child, "beat", 0.0f), readInt (*child, "value", 0) });
    }
    // Cross links are read as their owner's form gives them (ids -1 when absent, skipped unless both are set).
    StateSerializer::Detail::readCrossLinks (e, c.crossLinks);
    return c;
}
} // namespace

std::unique_ptr<juce::XmlElement> clipElement (const Sonvale::Clip& clip, WriteContext& w) { return writeClip (clip, w); }

// Tells whether two clips would be written alike, their notes aside. An attribute added to
// writeClip needs a matching comparison in the undo helpers, or a change to it would go unnoticed
// here.
bool sameClipElementBesideNotes (const Sonvale::Clip& a, const Sonvale::Clip& b) noexcept
{
    // writeClip writes the picture settings of video clips alone.
    if (a.kind != b.kind)
        return false;
    // Both kinds are equal by now, so testing one is enough. For clips that are not video, a
    // difference in the picture settings does not count, as it would not reach the document.
    return a.kind == Clip::kindVideo ? zibro::undo::sameClipBesideNotes (a, b) : zibro::undo::sameClipBesideNotesAndPicture (a, b);
}

void writeTrackClips (ChildSink& track, std::size_t, const Sonvale::Track& record, WriteContext& w)
{
    // No element is written for an empty list; readTrackClips takes the missing element to mean no
    // clips.
    if (w.preset() || record.clips.empty())
        return;
    // Looked up in JUCE's string pool once, not per clip of every document.
    static const juce::Identifier clipsTag ("Clips");
    auto* clips = track.add (clipsTag);
    // In this mode the "Clips" element stays empty and is noted with the address of the track's
    // clip list, so writeClip is not called for this track. The record has to stay in place for as
    // long as that entry is used.
    if (w.clipStandIns != nullptr)
    {
        w.clipStandIns->push_back ({ clips, &record.clips });
        return;
    }
    ChildSink sink;
    // Clips are written in list order, which is also the order in which they are read back.
    for (const auto& clip : record.clips)
        sink.add (writeClip (clip, w));
    sink.moveInto (*clips);
}

void readTrackClips (const juce::XmlElement& track, std::size_t, Sonvale::Track& record, ReadContext& r)
{
    // A preset does not touch the clips, so the track keeps those it has.
    if (r.preset())
        return;
    // Cleared before the lookup, so that a track without a "Clips" element ends up empty instead
    // of keeping its old clips.
    record.clips.clear();
    const auto* clips = firstChildTagged (track, "Clips");
    if (clips == nullptr)
        return;
    // record.id is the fallback for clips without a track id, so it must have been read before
    // this runs. Children with other tags are skipped.
    for (const auto* child : clips->getChildIterator())
        if (isTag (*child, "Clip"))
            record.clips.push_back (readClip (*child, record.id));
}
} // namespace zibro::state
