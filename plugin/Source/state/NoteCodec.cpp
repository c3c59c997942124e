/*
 * Converts notes and clip notes to and from XML, driven by one table of fields for each note type.
 * An entry pairs a write function with a read function, and table order is attribute order.
 * Writing runs the table against a sink that either fills an element or appends text directly; the
 * text route serves only notes without child elements. Reading runs the same table over an
 * attribute view, then takes in the children, and finally drops a details block that holds nothing
 * but defaults. Two constant trait sets hold the differences between the two note types.
 */
#include "state/NoteCodec.h"

#include "safeio/UntrustedText.h"
#include "state/XmlValues.h"

#include "model/XmlNumber.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace zibro::state
{
namespace
{
// Where the two elements differ.
struct NoteCodecTraits
{
    bool timelineFields;          // "trackId" and "swingBaseStartBeat"
    bool splitGroup;              // "rootPathSplitGroupId"
    bool portaBeforeFades;        // attribute order: portamento before or after fades and vibrato
    // Used only in reading, when the attribute is missing. The writer puts out midiNote and
    // velocity unconditionally, so these two defaults do not affect notes it wrote.
    std::int32_t absentMidiNote;
    std::int32_t absentVelocity;
    float singingUnsetTolerance;  // 0: written unless exactly unset
    bool sampleFieldsNeedPath;    // sample details written only beside a sample path
    bool origBendVibrato;         // "OrigBendPoint" carries the vibrato attributes
    bool exactInnerTags;          // "Blob", "Pt" and "Marker" must match exactly
};

// Values follow the member order of the struct, so a member added in the middle shifts the rest of
// both lists. A missing pitch and velocity become 0 and 0 for a note, but 60 and 100 for a clip
// note.
constexpr NoteCodecTraits noteTraits { true, false, true, 0, 0, 0.0f, true, false, true };
constexpr NoteCodecTraits clipNoteTraits { false, true, false, 60, 100, 0.0001f, false, true, false };

// Where a note's attributes go: onto an element, or straight into the text
// JUCE's single-line writer gives for that element.
class AttributeSink
{
public:
    virtual ~AttributeSink() = default;
    virtual void setAttribute (const juce::Identifier& name, int value) = 0;
    virtual void setAttribute (const juce::Identifier& name, const juce::String& value) = 0;
    virtual void setFloat (const juce::Identifier& name, float value) = 0;
    virtual void setDouble (const juce::Identifier& name, double value) = 0;
};

// These overloads let the field functions write to a sink with the same call that the child
// writers use on an element. Declared in this inner namespace, they would hide the element
// versions outside it; the using lines below bring those back into overload resolution.
void writeFloat (AttributeSink& e, const juce::Identifier& name, float value) { e.setFloat (name, value); }
void writeDouble (AttributeSink& e, const juce::Identifier& name, double value) { e.setDouble (name, value); }
using zibro::state::writeDouble;
using zibro::state::writeFloat;

// Passes each value on to a JUCE element. It holds only a reference, so the element must outlive
// it.
class ElementAttributes final : public AttributeSink
{
public:
    explicit ElementAttributes (juce::XmlElement& element) : e (element) {}
    void setAttribute (const juce::Identifier& name, int value) override { e.setAttribute (name, value); }
    void setAttribute (const juce::Identifier& name, const juce::String& value) override { e.setAttribute (name, value); }
    void setFloat (const juce::Identifier& name, float value) override { zibro::state::writeFloat (e, name, value); }
    void setDouble (const juce::Identifier& name, double value) override { zibro::state::writeDouble (e, name, value); }

private:
    juce::XmlElement& e;
};

// ` name="value"` for each attribute, values escaped as JUCE escapes them.
class AttributeText final : public AttributeSink
{
public:
    // Appends to the caller's string and does not clear it, so the tag already written there stays
    // in front.
    explicit AttributeText (std::string& text) : out (text) {}
    void setAttribute (const juce::Identifier& name, int value) override
    {
        start (name);
        // The longest int, -2147483648, takes 11 characters, so 16 are enough and the error code
        // needs no check. The result is not null-terminated, which is why it is appended as a
        // range.
        char digits[16];
        const auto end = std::to_chars (digits, digits + sizeof digits, value).ptr;
        out.append (digits, end);
        out += '"';
    }
    void setAttribute (const juce::Identifier& name, const juce::String& value) override
    {
        start (name);
        // Free text can hold quotes or ampersands that would break the markup, so it is escaped,
        // whereas the int digits above go in as they are.
        appendEscapedAttributeValue (out, value);
        out += '"';
    }
    void setFloat (const juce::Identifier& name, float value) override
    {
        start (name);
        appendFloatText (out, value);
        out += '"';
    }
    // Goes through the string overload, which adds the name, the quotes and the escaping.
    void setDouble (const juce::Identifier& name, double value) override { setAttribute (name, Sonvale::exactDecimal (value)); }

private:
    // Opens the quote and leaves it open: a setter that calls this has to append the closing quote
    // after its value.
    void start (const juce::Identifier& name)
    {
        out += ' ';
        out += name.getCharPointer().getAddress(); // pooled, null-terminated UTF-8
        out += "=\"";
    }
    std::string& out;
};

template <typename N>
struct Field
{
    // Decides for itself whether the attribute is written at all; the callers loop over the table
    // without any test.
    std::function<void (AttributeSink&, const N&)> write;
    // Runs for a missing attribute too, and then stores that field's default or leaves the note
    // alone. std::function lets entries with different captures share one vector.
    std::function<void (const AttributeView&, N&)> read;
};

// Tells whether a field is worth writing. Where a helper gives it a default, an empty predicate
// means the field is written unconditionally.
template <typename N>
using Predicate = std::function<bool (const N&)>;

// Where a field lives: in the note itself or in its details. Reading into
// the details writes only values that differ from what stands there, so a
// note of defaults gets no details block.
template <typename N, typename T>
struct Member
{
    // Each constructor sets one of the two pointers, and a null inNote is what sends access to the
    // details.
    T N::* inNote = nullptr;
    T Sonvale::NoteDetails::* inDetails = nullptr;
    // Both constructors are implicit on purpose: the table can pass &N::id or &D::lyrics directly
    // and the right place follows from the pointer's type.
    Member (T N::* m) : inNote (m) {}
    Member (T Sonvale::NoteDetails::* m) : inDetails (m) {}
    const T& of (const N& n) const { return inNote != nullptr ? n.*inNote : n.details().*inDetails; }
    void set (N& n, T value) const
    {
        if (inNote != nullptr)
            n.*inNote = std::move (value);
        else if (! sameValue (n.details().*inDetails, value))
            n.editDetails().*inDetails = std::move (value);
    }
    // A list to append to (the details' own).
    T& edit (N& n) const { return inNote != nullptr ? n.*inNote : n.editDetails().*inDetails; }

private:
    // Floating-point values are compared by their bytes. Thus -0.0 counts as different from 0.0
    // and is stored, while a NaN with the same bits counts as equal, which the == operator would
    // deny.
    static bool sameValue (const T& a, const T& b)
    {
        if constexpr (std::is_floating_point_v<T>)
            return std::memcmp (&a, &b, sizeof (T)) == 0;
        else
            return a == b;
    }
};
using D = Sonvale::NoteDetails;

// The predicate guards only the write half; the read half stores absent whenever the attribute is
// missing. So absent has to equal the value the predicate leaves out, or a note would change
// between saving and loading. Captures are by value because the functions outlive this call.
template <typename N>
Field<N> intField (const char* name, Member<N, std::int32_t> m, std::int32_t absent, Predicate<N> when = {})
{
    const juce::Identifier id (name);
    return { [id, m, when] (AttributeSink& e, const N& n) {
                if (! when || when (n))
                    e.setAttribute (id, (int) m.of (n));
            },
             [id, m, absent] (const AttributeView& e, N& n) { m.set (n, readInt (e, id, absent)); } };
}

template <typename N>
Field<N> floatField (const char* name, Member<N, float> m, float absent, Predicate<N> when = {})
{
    const juce::Identifier id (name);
    return { [id, m, when] (AttributeSink& e, const N& n) {
                if (! when || when (n))
                    writeFloat (e, id, m.of (n));
            },
             [id, m, absent] (const AttributeView& e, N& n) { m.set (n, readFloat (e, id, absent)); } };
}

// The predicate has no default here and is called untested, so an empty one would throw
// std::bad_function_call on writing.
template <typename N>
Field<N> doubleField (const char* name, Member<N, double> m, double absent, Predicate<N> when)
{
    const juce::Identifier id (name);
    return { [id, m, when] (AttributeSink& e, const N& n) {
                if (when (n))
                    writeDouble (e, id, m.of (n));
            },
             [id, m, absent] (const AttributeView& e, N& n) { m.set (n, readDouble (e, id, absent)); } };
}

// A flag is written as 1 or left out, so false is stored as absence. The predicate can only hold
// back a flag that is set; it cannot force out a false one.
template <typename N>
Field<N> flagField (const char* name, Member<N, bool> m, Predicate<N> when = {})
{
    const juce::Identifier id (name);
    return { [id, m, when] (AttributeSink& e, const N& n) {
                if (m.of (n) && (! when || when (n)))
                    e.setAttribute (id, 1);
            },
             [id, m] (const AttributeView& e, N& n) { m.set (n, readFlag (e, id)); } };
}

template <typename N>
Field<N> textField (const char* name, Member<N, juce::String> m)
{
    const juce::Identifier id (name);
    return { [id, m] (AttributeSink& e, const N& n) {
                // Empty text is not written, so the file does not distinguish a field set to empty
                // text from one left alone.
                if (m.of (n).isNotEmpty())
                    e.setAttribute (id, m.of (n));
            },
             [id, m] (const AttributeView& e, N& n) { m.set (n, e.text (id)); } };
}

// Uses a fixed number of decimals: 0.5 and 1.25 with four decimals and a comma give
// "0.5000,1.2500". Digits beyond that are rounded off, so the lists are stored less exactly than
// single values written by exactDecimal.
juce::String joinFixed (std::span<const float> values, int decimals, const char* separator)
{
    juce::String text;
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (i > 0)
            text << separator;
        text << juce::String ((double) values[i], decimals);
    }
    return text;
}

template <typename N>
Field<N> floatListField (const char* name, Member<N, Sonvale::CompactVector<float>> m, int decimals, char separator,
                         Predicate<N> when)
{
    const juce::Identifier id (name);
    // Makes a null-terminated string out of the one character. The std::string copy is what the
    // write function captures, since this array is gone once the helper returns.
    const char sep[2] = { separator, 0 };
    const std::string sepText (sep);
    return { [id, m, decimals, sepText, when] (AttributeSink& e, const N& n) {
                if (when (n))
                    e.setAttribute (id, joinFixed (m.of (n), decimals, sepText.c_str()));
            },
             [id, m, separator] (const AttributeView& e, N& n) {
                 // Pieces are appended, so the note should arrive with an empty list. A piece that
                 // does not parse becomes 0.0 instead of being skipped, which keeps later values
                 // at their own index.
                 for (const auto& piece : splitAtEvery (e.text (id), (juce::juce_wchar) separator))
                     m.edit (n).push_back (narrowToFloat (zibro::safeio::parseUntrustedDouble (piece).value_or (0.0)));
             } };
}

template <typename N>
Field<N> blobMutedField()
{
    const juce::Identifier id ("blobMuted");
    return { [id] (AttributeSink& e, const N& n) {
                if (n.details().blobMuted.empty())
                    return;
                // Flags are stored as ones and zeros with commas, so muted, open, muted gives
                // "1,0,1". Position is the blob's index, and open blobs are written too for that
                // reason.
                juce::String text;
                for (size_t i = 0; i < n.details().blobMuted.size(); ++i)
                    text << (i > 0 ? "," : "") << (n.details().blobMuted[i] ? "1" : "0");
                e.setAttribute (id, text);
            },
             [id] (const AttributeView& e, N& n) {
                 // A nonzero number counts as muted. Like the float lists, this appends to what
                 // the note already has.
                 for (const auto& piece : splitAtEvery (e.text (id), ','))
                     n.editDetails().blobMuted.push_back (parseLenientInt (piece.getCharPointer()) != 0);
             } };
}

// Handles seven attributes as one entry, because they are present or absent together and
// vibratoLength decides for the group.
template <typename N>
Field<N> vibratoGroup()
{
    // The three arrays are matched by index, so a change of order or length must be made in all of
    // them, and in the loop bounds. vibratoLength has to stay at index 0, where the reader looks
    // for it. Being static, they can be used by the lambdas without a capture.
    static const juce::Identifier names[7] = { "vibratoLength", "vibratoPeriod", "vibratoDepth", "vibratoFadeIn",
                                               "vibratoFadeOut", "vibratoShift", "vibratoDrift" };
    using V = Sonvale::Note::VibratoParams;
    static constexpr float V::*members[7] = { &V::length, &V::period, &V::depth, &V::fadeIn,
                                              &V::fadeOut, &V::shift, &V::drift };
    // Absent values once "vibratoLength" is present: the constructor's.
    static constexpr float absent[7] = { 0.0f, 175.0f, 25.0f, 25.0f, 25.0f, 0.0f, 0.0f };
    return { [] (AttributeSink& e, const N& n) {
                // The negated comparison also turns away a NaN length, which a plain test for 0 or
                // less would let through.
                if (! (n.details().vibrato.length > 0.0f))
                    return;
                for (int i = 0; i < 7; ++i)
                    writeFloat (e, names[i], n.details().vibrato.*members[i]);
            },
             [] (const AttributeView& e, N& n) {
                 // Without vibratoLength the other six are ignored, even if present, and the
                 // note's vibrato keeps the values it had.
                 if (! e.has (names[0]))
                     return;
                 for (int i = 0; i < 7; ++i)
                     n.editDetails().vibrato.*members[i] = readFloat (e, names[i], absent[i]);
             } };
}

// Attributes in the order written.
template <typename N>
std::vector<Field<N>> buildFields (const NoteCodecTraits& t)
{
    std::vector<Field<N>> f;
    // Copied into a local so that the functions stored in the table hold the value and not a
    // reference to t.
    const bool needPath = t.sampleFieldsNeedPath;
    // Adds the sample path condition to a field's own test. A note with offset 0.5 and no path
    // writes no sampleOffsetSec, while a clip note in the same state does. Reading has no such
    // condition and accepts the attribute with or without a path.
    auto sampled = [needPath] (auto cond) {
        return Predicate<N> ([needPath, cond] (const N& n) { return (! needPath || n.details().samplePath.isNotEmpty()) && cond (n); });
    };
    const float tol = t.singingUnsetTolerance;
    // For clip notes a value within 0.0001 of the unset marker counts as unset; for notes only the
    // exact marker does. A skipped field reads back as the marker itself.
    auto singingSet = [tol] (Member<N, float> m) {
        return Predicate<N> ([tol, m] (const N& n) {
            return tol > 0.0f ? std::abs (m.of (n) - Sonvale::singingValueUnset) > tol : m.of (n) != Sonvale::singingValueUnset;
        });
    };
    // A negative loopId means the note came from no loop; its other loop fields are then left out
    // and return to their defaults on reading.
    auto loopWritten = [] (const N& n) { return n.loopId >= 0; };

    // Fields given no predicate are written for every note, whatever their value.
    f.push_back (intField<N> ("id", &N::id, 0));
    f.push_back (intField<N> ("midiNote", &N::midiNote, t.absentMidiNote));
    f.push_back (floatField<N> ("startBeat", &N::startBeat, 0.0f));
    // Has to be decided at compile time: the code inside names the swing members of Note, and for
    // another note type it is discarded instead of compiled.
    if constexpr (std::is_same_v<N, Sonvale::Note>)
    {
        const juce::Identifier swing ("swingBaseStartBeat");
        // The flag, not the value, decides here. A swing base of 0 is therefore written, and on
        // reading the mere presence of the attribute sets the flag again.
        f.push_back ({ [swing] (AttributeSink& e, const N& n) {
                          if (n.hasSwingBase)
                              writeFloat (e, swing, n.swingBaseStartBeat);
                      },
                       [swing] (const AttributeView& e, N& n) {
                           n.hasSwingBase = e.has (swing);
                           if (n.hasSwingBase)
                               n.swingBaseStartBeat = readFloat (e, swing, 0.0f);
                       } });
    }
    f.push_back (floatField<N> ("lengthBeats", &N::lengthBeats, 0.0f));
    f.push_back (intField<N> ("velocity", &N::velocity, t.absentVelocity));
    // The 64 given for a missing attribute and the 64 in the test must stay equal: a pan of 64 is
    // left out and comes back only through that default. The same holds for the 127 below.
    f.push_back (intField<N> ("pan", &N::pan, 64, [] (const N& n) { return n.pan != 64; }));
    f.push_back (intField<N> ("expression", &N::expression, 127, [] (const N& n) { return n.expression != 127; }));
    if constexpr (std::is_same_v<N, Sonvale::Note>)
        f.push_back (intField<N> ("trackId", &N::trackId, 0));
    f.push_back (floatField<N> ("centsOffset", &N::centsOffset, 0.0f, [] (const N& n) { return n.centsOffset != 0.0f; }));
    f.push_back (intField<N> ("edoStep", &N::edoStep, Sonvale::edoStepUnset,
                              [] (const N& n) { return n.edoStep != Sonvale::edoStepUnset; }));
    // Written only beside a set edoStep. Without one the fraction is dropped, and it reads back as
    // 0.
    f.push_back (floatField<N> ("edoMicroCents", &N::edoMicroCents, 0.0f, [] (const N& n) {
        return n.edoStep != Sonvale::edoStepUnset && n.edoMicroCents != 0.0f;
    }));
    f.push_back (flagField<N> ("muted", &N::muted));
    f.push_back (flagField<N> ("isRoot", &N::isRoot));
    f.push_back (flagField<N> ("rootPathGeneratedAnchor", &N::rootPathGeneratedAnchor));
    // A plain runtime test, so this code is compiled for both note types and both need the member,
    // although only clip notes get the field.
    if (t.splitGroup)
        f.push_back (intField<N> ("rootPathSplitGroupId", &N::rootPathSplitGroupId, -1,
                                  [] (const N& n) { return n.rootPathSplitGroupId >= 0; }));
    f.push_back (textField<N> ("lyrics", &D::lyrics));
    f.push_back (textField<N> ("phonemes", &D::phonemes));
    f.push_back (textField<N> ("language", &D::language));
    // Separated by spaces with six decimals, so 0.1 is stored as "0.100000". The blob lists
    // further down use commas instead.
    f.push_back (floatListField<N> ("phonemeDurations", &D::phonemeDurations, 6, ' ',
                                    [] (const N& n) { return ! n.details().phonemeDurations.empty(); }));

    // These two helpers only push entries, so that the blocks can be added in either order. They
    // capture f by reference and must run before this function returns.
    auto porta = [&] {
        // Here -1 stands for unset and 0 is a real length, hence the test for 0 or more.
        f.push_back (floatField<N> ("portaLengthMs", &D::portaLengthMs, -1.0f, [] (const N& n) { return n.details().portaLengthMs >= 0.0f; }));
        f.push_back (floatField<N> ("portaStartMs", &D::portaStartMs, -1.0f, [] (const N& n) { return n.details().portaStartMs >= 0.0f; }));
    };
    auto fadesAndVibrato = [&] {
        f.push_back (floatField<N> ("fadeInBeats", &N::fadeInBeats, 0.0f, [] (const N& n) { return n.fadeInBeats > 0.0f; }));
        f.push_back (floatField<N> ("fadeOutBeats", &N::fadeOutBeats, 0.0f, [] (const N& n) { return n.fadeOutBeats > 0.0f; }));
        f.push_back (vibratoGroup<N>());
    };
    // Affects only the order of attributes in the output; the read functions look attributes up by
    // name and accept both orders.
    if (t.portaBeforeFades)
    {
        porta();
        fadesAndVibrato();
    }
    else
    {
        fadesAndVibrato();
        porta();
    }

    f.push_back (floatField<N> ("dsNoteGender", &D::dsNoteGender, Sonvale::singingValueUnset, singingSet (&D::dsNoteGender)));
    f.push_back (floatField<N> ("dsNoteVelocity", &D::dsNoteVelocity, Sonvale::singingValueUnset, singingSet (&D::dsNoteVelocity)));
    f.push_back (textField<N> ("utauFlags", &D::utauFlags));
    // The test is on distance from 0, so negative deltas are kept. A delta of 0.0005 falls under
    // the threshold and reads back as 0.
    f.push_back (floatField<N> ("utauPreutterDeltaMs", &D::utauPreutterDeltaMs, 0.0f,
                                [] (const N& n) { return std::abs (n.details().utauPreutterDeltaMs) > 0.001f; }));
    f.push_back (floatField<N> ("utauOverlapDeltaMs", &D::utauOverlapDeltaMs, 0.0f,
                                [] (const N& n) { return std::abs (n.details().utauOverlapDeltaMs) > 0.001f; }));
    f.push_back (textField<N> ("utauVoiceColor", &D::utauVoiceColor));
    f.push_back (textField<N> ("samplePath", &D::samplePath));
    f.push_back (doubleField<N> ("sampleOffsetSec", &D::sampleOffsetSec, 0.0, sampled ([] (const N& n) { return n.details().sampleOffsetSec > 0.0; })));
    f.push_back (floatField<N> ("samplePlaybackRate", &D::samplePlaybackRate, 1.0f,
                                sampled ([] (const N& n) { return std::abs (n.details().samplePlaybackRate - 1.0f) > 0.001f; })));
    // Pitch 0 is valid and written; only negative values count as unset.
    f.push_back (intField<N> ("sampleReferencePitch", &D::sampleReferencePitch, -1,
                              sampled ([] (const N& n) { return n.details().sampleReferencePitch >= 0; })));
    f.push_back (intField<N> ("sampleMode", &D::sampleMode, 0, sampled ([] (const N& n) { return n.details().sampleMode != 0; })));
    f.push_back (floatField<N> ("sampleSyncBeats", &D::sampleSyncBeats, 0.0f, sampled ([] (const N& n) { return n.details().sampleSyncBeats > 0.0f; })));
    // flagField already tests the flag, so the inner condition is simply true and the wrapper adds
    // just the sample path condition.
    f.push_back (flagField<N> ("sampleLoop", &N::sampleLoop, sampled ([] (const N&) { return true; })));
    f.push_back (floatField<N> ("sampleLoopLengthBeats", &D::sampleLoopLengthBeats, 0.0f,
                                sampled ([] (const N& n) { return n.details().sampleLoopLengthBeats > 0.0f; })));
    f.push_back (floatField<N> ("sampleLoopCrossfadeBeats", &D::sampleLoopCrossfadeBeats, 0.0f,
                                sampled ([] (const N& n) { return n.details().sampleLoopCrossfadeBeats > 0.0f; })));
    f.push_back (flagField<N> ("bounced", &N::bounced));
    f.push_back (flagField<N> ("vocalMode", &N::vocalMode));
    f.push_back (intField<N> ("originalDetectedPitch", &D::originalDetectedPitch, -1,
                              [] (const N& n) { return n.details().originalDetectedPitch >= 0; }));
    f.push_back (doubleField<N> ("originalSliceDurationSec", &D::originalSliceDurationSec, 0.0,
                                 [] (const N& n) { return n.details().originalSliceDurationSec > 0.0; }));
    f.push_back (intField<N> ("blobKind", &N::blobKind, 0, [] (const N& n) { return n.blobKind != 0; }));
    // The neutral value is 1, so the distance from 1 is measured: 0 is written, and 1.00005 is
    // left out and reads back as 1.
    f.push_back (floatField<N> ("correctionStrength", &D::correctionStrength, 1.0f,
                                [] (const N& n) { return std::abs (n.details().correctionStrength - 1.0f) > 0.0001f; }));
    // One-sided, unlike the test above: a negative centre or drift strength is not written and
    // reads back as 0.
    f.push_back (floatField<N> ("pitchCenterStrength", &D::pitchCenterStrength, 0.0f,
                                [] (const N& n) { return n.details().pitchCenterStrength > 0.0001f; }));
    f.push_back (floatField<N> ("pitchDriftStrength", &D::pitchDriftStrength, 0.0f,
                                [] (const N& n) { return n.details().pitchDriftStrength > 0.0001f; }));
    f.push_back (floatField<N> ("pitchModulationDepth", &D::pitchModulationDepth, 1.0f,
                                [] (const N& n) { return std::abs (n.details().pitchModulationDepth - 1.0f) > 0.0001f; }));
    f.push_back (floatField<N> ("formantShiftCents", &D::formantShiftCents, 0.0f,
                                [] (const N& n) { return std::abs (n.details().formantShiftCents) > 0.0001f; }));
    f.push_back (blobMutedField<N>());
    // A single value away from 1 causes the whole list to be written, because position is the
    // blob's index: 1 and 1.5 give "1.0000,1.5000". A list of nothing but ones is left out and
    // comes back empty.
    f.push_back (floatListField<N> ("blobTimescales", &D::blobTimescales, 4, ',', [] (const N& n) {
        for (float v : n.details().blobTimescales)
            if (std::abs (v - 1.0f) > 0.0001f)
                return true;
        return false;
    }));
    f.push_back (intField<N> ("loopId", &N::loopId, -1, loopWritten));
    f.push_back (intField<N> ("loopIteration", &N::loopIteration, 0, loopWritten));
    f.push_back (intField<N> ("loopVerticalOctave", &N::loopVerticalOctave, 0,
                              [] (const N& n) { return n.loopId >= 0 && n.loopVerticalOctave != 0; }));
    // Needs a loop as well as a source, so a source id on a note outside a loop is not kept.
    f.push_back (intField<N> ("sourceNoteId", &N::sourceNoteId, -1,
                              [] (const N& n) { return n.loopId >= 0 && n.sourceNoteId >= 0; }));
    return f;
}

// A blob index past this is not valid: the reader skips that "Blob" rather
// than growing the envelope list without bound.
constexpr int maxBlobIndex = 1 << 16;

namespace ids
{
// Identifiers come from JUCE's shared pool: look each up once, not per point.
const juce::Identifier pos ("pos"), semi ("semi"), tension ("tension"), sCurve ("sCurve"), vibDepth ("vibDepth"),
    vibRate ("vibRate"), vibWave ("vibWave"), vibFade ("vibFade"), vibFadeOut ("vibFadeOut"), idx ("idx"), t ("t"),
    g ("g"), sampleTime ("sampleTime"), beatPos ("beatPos"), p ("p"), hz ("hz"), f ("f");
} // namespace ids

// Position and pitch are written for every point; the rest only when it stands out from the 0 that
// readBend takes for a missing value.
void writeBend (juce::XmlElement& e, const Sonvale::PitchBendPoint& p, bool withVibrato)
{
    writeFloat (e, ids::pos, p.pos);
    writeFloat (e, ids::semi, p.semi);
    if (std::abs (p.tension) > 0.001f)
        writeFloat (e, ids::tension, p.tension);
    if (std::abs (p.sCurve) > 0.001f)
        writeFloat (e, ids::sCurve, p.sCurve);
    // Vibrato needs both depth and rate above 0.01. With depth 0.5 and rate 0 this returns early,
    // so the depth, the wave and both fades are lost along with the rate.
    if (! withVibrato || ! (p.vibDepth > 0.01f && p.vibRate > 0.01f))
        return;
    writeFloat (e, ids::vibDepth, p.vibDepth);
    writeFloat (e, ids::vibRate, p.vibRate);
    if (p.vibWave != 0)
        e.setAttribute (ids::vibWave, (int) p.vibWave);
    if (p.vibFade > 0.001f)
        writeFloat (e, ids::vibFade, p.vibFade);
    if (p.vibFadeOut > 0.001f)
        writeFloat (e, ids::vibFadeOut, p.vibFadeOut);
}

Sonvale::PitchBendPoint readBend (const juce::XmlElement& e, bool withVibrato)
{
    Sonvale::PitchBendPoint p;
    p.pos = readFloat (e, ids::pos, 0.0f);
    p.semi = readFloat (e, ids::semi, 0.0f);
    p.tension = readFloat (e, ids::tension, 0.0f);
    p.sCurve = readFloat (e, ids::sCurve, 0.0f);
    // Without vibrato the five fields keep the point's own initial values, even if the element
    // carries such attributes.
    if (withVibrato)
    {
        p.vibDepth = readFloat (e, ids::vibDepth, 0.0f);
        p.vibRate = readFloat (e, ids::vibRate, 0.0f);
        p.vibWave = readInt (e, ids::vibWave, 0);
        p.vibFade = readFloat (e, ids::vibFade, 0.0f);
        p.vibFadeOut = readFloat (e, ids::vibFadeOut, 0.0f);
    }
    return p;
}

namespace tags
{
const juce::Identifier envelopes ("BlobGainEnvelopes"), blob ("Blob"), pt ("Pt"), warpMarkers ("WarpMarkers"),
    marker ("Marker"), overrides ("PitchOverrides"), o ("O"), bend ("BendPoint"), origBend ("OrigBendPoint");
} // namespace tags

// Gathers the child elements in sinks, the innermost list first, and hands them to their parent
// once complete. A change to what gets a child here must be repeated in writesNoChildren, or the
// text route would lose that child.
template <typename N>
void writeChildren (juce::XmlElement& e, const N& n, const NoteCodecTraits& t)
{
    ChildSink children;
    // Envelopes may exist and hold no points. Only a real point makes the block worth writing, so
    // a list of empty envelopes is not kept.
    bool anyGainPoint = false;
    for (const auto& env : n.details().blobGainEnvelopes)
        anyGainPoint = anyGainPoint || ! env.empty();
    if (anyGainPoint)
    {
        auto* envelopes = children.add (tags::envelopes);
        ChildSink blobs;
        // Once the block is written, empty envelopes get a blob as well. With three envelopes and
        // points only in the second, blobs 0, 1 and 2 are written, and the list has length three
        // again after loading.
        for (size_t i = 0; i < n.details().blobGainEnvelopes.size(); ++i)
        {
            auto* blob = blobs.add (tags::blob);
            blob->setAttribute (ids::idx, (int) i);
            ChildSink points;
            for (const auto& [time, gain] : n.details().blobGainEnvelopes[i])
            {
                auto* pt = points.add (tags::pt);
                writeFloat (*pt, ids::t, time);
                writeFloat (*pt, ids::g, gain);
            }
            // Comes after the loop, when the blob's points are complete; the same step is repeated
            // one level up for the blobs.
            points.moveInto (*blob);
        }
        blobs.moveInto (*envelopes);
    }
    if (! n.details().warpMarkers.empty())
    {
        auto* markers = children.add (tags::warpMarkers);
        ChildSink list;
        for (const auto& m : n.details().warpMarkers)
        {
            auto* me = list.add (tags::marker);
            writeFloat (*me, ids::sampleTime, m.sampleTime);
            writeFloat (*me, ids::beatPos, m.beatPos);
        }
        list.moveInto (*markers);
    }
    if (! n.details().userPitchOverrides.empty())
    {
        auto* overrides = children.add (tags::overrides);
        ChildSink list;
        for (const auto& o : n.details().userPitchOverrides)
        {
            auto* oe = list.add (tags::o);
            writeFloat (*oe, ids::p, o.p);
            // A frequency of 0 or less is left out and reads back as 0, so an override can consist
            // of its position alone, with or without the frozen flag.
            if (o.hz > 0.0f)
                writeFloat (*oe, ids::hz, o.hz);
            if (o.frozen)
                oe->setAttribute (ids::f, 1);
        }
        list.moveInto (*overrides);
    }
    for (const auto& p : n.pitchBendPoints)
        writeBend (*children.add (tags::bend), p, true);
    // Whether original bend points carry vibrato depends on the note type: clip notes store it,
    // notes do not.
    for (const auto& p : n.details().originalPitchBendPoints)
        writeBend (*children.add (tags::origBend), p, t.origBendVibrato);
    // Up to here e has received none of the children, so an early return added above would leave
    // them out.
    children.moveInto (e);
}

// Appends to the note's lists and clears none, so it expects a note that has not been filled yet.
// Gain envelopes and warp markers are taken from the first block of that name, whereas every
// PitchOverrides block adds its entries.
template <typename N>
void readChildren (const juce::XmlElement& e, N& n, const NoteCodecTraits& t)
{
    const bool exact = t.exactInnerTags;
    if (const auto* envelopes = firstChildNamed (e, "BlobGainEnvelopes"))
    {
        for (const auto* blob : envelopes->getChildIterator())
        {
            if (! tagMatches (*blob, "Blob", exact))
                continue;
            // A missing idx counts as blob 0. Two blobs with the same idx add their points to one
            // envelope, in document order.
            const int idx = readInt (*blob, "idx", 0);
            if (idx < 0 || idx >= maxBlobIndex)
                continue;
            // Grows only as far as needed: idx 3 on an empty list gives four envelopes, with 0 to
            // 2 empty. The range test above has to come first, as it limits the size asked for
            // here and keeps negative numbers out of the cast.
            if (n.details().blobGainEnvelopes.size() <= (size_t) idx)
                n.editDetails().blobGainEnvelopes.resize ((size_t) idx + 1);
            // Taken after the resize, which may move the envelopes and would leave an earlier
            // reference dangling.
            auto& env = n.editDetails().blobGainEnvelopes[(size_t) idx];
            for (const auto* pt : blob->getChildIterator())
                if (tagMatches (*pt, "Pt", exact))
                    env.emplace_back (readFloat (*pt, "t", 0.0f), readFloat (*pt, "g", 1.0f));
        }
    }
    if (const auto* markers = firstChildNamed (e, "WarpMarkers"))
    {
        for (const auto* m : markers->getChildIterator())
            if (tagMatches (*m, "Marker", exact))
            {
                // The reference is used up before the next marker is added, since growing the
                // vector can move its elements.
                auto& added = n.editDetails().warpMarkers.emplace_back();
                added.sampleTime = readFloat (*m, "sampleTime", 0.0f);
                added.beatPos = readFloat (*m, "beatPos", 0.0f);
            }
    }
    // One pass over all children keeps bend points in document order, even when other elements
    // stand between them.
    for (const auto* child : e.getChildIterator())
    {
        if (tagMatches (*child, "PitchOverrides", false))
        {
            for (const auto* o : child->getChildIterator())
                if (tagMatches (*o, "O", false))
                {
                    auto& added = n.editDetails().userPitchOverrides.emplace_back();
                    added.p = readFloat (*o, "p", 0.0f);
                    added.hz = readFloat (*o, "hz", 0.0f);
                    added.frozen = readFlag (*o, "f");
                }
        }
        else if (tagMatches (*child, "BendPoint", false))
            n.pitchBendPoints.push_back (readBend (*child, true));
        else if (tagMatches (*child, "OrigBendPoint", false))
            n.editDetails().originalPitchBendPoints.push_back (readBend (*child, t.origBendVibrato));
    }
}

template <typename N>
const std::vector<Field<N>>& fieldsFor (const NoteCodecTraits& t)
{
    // Built once for each note type, on the first call, from the traits passed then; t has no
    // effect on later calls. So a note type must be used with one trait set throughout, as the
    // entry points at the end do. Initialising a local static is guarded by the language, even
    // with several threads calling.
    static const std::vector<Field<N>> fields = buildFields<N> (t);
    return fields;
}

// Attributes first, in table order, then children. It shares the table with writeTextWith, which
// keeps the fields, their order and their conditions the same on both routes.
template <typename N>
void writeWith (juce::XmlElement& e, const N& n, const NoteCodecTraits& t)
{
    ElementAttributes attributes (e);
    for (const auto& field : fieldsFor<N> (t))
        field.write (attributes, n);
    writeChildren (e, n, t);
}

// Whether writeChildren gives the note no child.
template <typename N>
bool writesNoChildren (const N& n)
{
    // Mirrors the conditions of writeChildren, including the one that treats a list of empty
    // envelopes as nothing to write.
    for (const auto& env : n.details().blobGainEnvelopes)
        if (! env.empty())
            return false;
    return n.details().warpMarkers.empty() && n.details().userPitchOverrides.empty() && n.pitchBendPoints.empty()
           && n.details().originalPitchBendPoints.empty();
}

// Writes a childless note straight into the string, sparing the element. The tag is copied without
// escaping, so it must be a valid XML name.
template <typename N>
bool writeTextWith (std::string& out, const char* tag, const N& n, const NoteCodecTraits& t)
{
    // Tested before anything is appended, so a false result leaves out unchanged and the caller
    // can build an element for this note instead.
    if (! writesNoChildren (n))
        return false;
    out += '<';
    out += tag;
    AttributeText attributes (out);
    for (const auto& field : fieldsFor<N> (t))
        field.write (attributes, n);
    out += "/>";
    return true;
}

// Meant for a freshly made note: single fields are overwritten, but lists grow by what is read.
template <typename N>
void readWith (const juce::XmlElement& e, N& n, const NoteCodecTraits& t)
{
    const AttributeView attributes (e);
    for (const auto& field : fieldsFor<N> (t))
        field.read (attributes, n);
    readChildren (e, n, t);
    // Has to be last, since both the attributes and the children can fill the details; only then
    // is it known whether anything differs from the defaults.
    n.sharedDetails.dropIfDefault();
}
} // namespace
} // namespace zibro::state

namespace StateSerializer::Detail
{
// This and the functions below tie each note type to its own trait set, which the cached field
// table relies on.
void writeNoteXml (juce::XmlElement& element, const Sonvale::Note& note)
{
    zibro::state::writeWith (element, note, zibro::state::noteTraits);
}

void readNoteXml (const juce::XmlElement& element, Sonvale::Note& note)
{
    zibro::state::readWith (element, note, zibro::state::noteTraits);
}

void writeClipNoteXml (juce::XmlElement& element, const Sonvale::ClipNote& note)
{
    zibro::state::writeWith (element, note, zibro::state::clipNoteTraits);
}

// Returns false, with nothing appended, when the note has child elements; writeNoteXml handles
// such a note.
bool appendNoteText (std::string& out, const Sonvale::Note& note)
{
    return zibro::state::writeTextWith (out, "Note", note, zibro::state::noteTraits);
}

bool appendClipNoteText (std::string& out, const Sonvale::ClipNote& note)
{
    return zibro::state::writeTextWith (out, "ClipNote", note, zibro::state::clipNoteTraits);
}

void readClipNoteXml (const juce::XmlElement& element, Sonvale::ClipNote& note)
{
    // Uses the clip note defaults, so an element without midiNote or velocity yields 60 and 100,
    // where readNoteXml would give 0 for both.
    zibro::state::readWith (element, note, zibro::state::clipNoteTraits);
}
} // namespace StateSerializer::Detail
