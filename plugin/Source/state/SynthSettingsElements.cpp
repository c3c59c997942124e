// "VAParams" and "Dx7Enhanced" (read also: the older "Dx7ModMatrix"): the
// built-in synthesizers' settings that the track record's plain attributes
// do not carry.

#include "state/SynthSettingsElements.h"
#include "safeio/UntrustedText.h"

#include "synth/fm/Dx7ModMatrix.h"
#include "synth/va/VAVoiceManager.h"

#include <cmath>

namespace zibro::state
{
namespace
{
namespace ids
{
// Carries the settings of the VA and FM synths between a track's XML element and the session, one
// write and one read function for each synth. VA settings live in the engine found at the track's
// position; FM settings are split between the track record and a modulation matrix that may be
// absent. The writers leave out what is unset, so the readers must reset what a missing element or
// slot stands for before they apply what is there. Wavetables have to be loaded before oscillator
// table names are resolved, and slots cleared before the stored ones are set. Stored positions are
// range-checked before they index an array.
const juce::Identifier VAParams ("VAParams"), voiceMode ("voiceMode"), glideMode ("glideMode"), glideTime ("glideTime"),
    waveform1 ("waveform1"), waveform2 ("waveform2"), pulseWidth1 ("pulseWidth1"), pulseWidth2 ("pulseWidth2"),
    unisonVoices ("unisonVoices"), unisonDetune ("unisonDetune"), stereoSpread ("stereoSpread"),
    coarseTune1 ("coarseTune1"), coarseTune2 ("coarseTune2"), fineTune1 ("fineTune1"), fineTune2 ("fineTune2"),
    oscMix ("oscMix"), subOscMode ("subOscMode"), subOscLevel ("subOscLevel"), noiseType ("noiseType"),
    noiseLevel ("noiseLevel"), wavetableIndex1 ("wavetableIndex1"), wavetableIndex2 ("wavetableIndex2"),
    wavetableName1 ("wavetableName1"), wavetableName2 ("wavetableName2"), UserWavetable ("UserWavetable"), path ("path"),
    filterType1 ("filterType1"), filterMode1 ("filterMode1"), cutoff1 ("cutoff1"), resonance1 ("resonance1"),
    drive1 ("drive1"), filterType2 ("filterType2"), filterMode2 ("filterMode2"), cutoff2 ("cutoff2"),
    resonance2 ("resonance2"), drive2 ("drive2"), filterRouting ("filterRouting"), keytrack1 ("keytrack1"),
    keytrack2 ("keytrack2"), velToCutoff1 ("velToCutoff1"), velToCutoff2 ("velToCutoff2"),
    filterEnvAmount ("filterEnvAmount"), filterEnvAmount2 ("filterEnvAmount2"), Env ("Env"), LFO ("LFO"),
    ModSlot ("ModSlot"), i ("i"), a ("a"), d ("d"), s ("s"), r ("r"), ac ("ac"), dc ("dc"), rc ("rc"), rate ("rate"),
    shape ("shape"), bpmSync ("bpmSync"), syncDiv ("syncDiv"), keyTrig ("keyTrig"), global ("global"), pts ("pts"),
    src ("src"), dst ("dst"), amt ("amt");
// The FM element also uses names declared above, such as unisonVoices, glideTime, LFO, i and src,
// so renaming one of those changes both synths' format. Dx7ModMatrix is only ever read here; the
// writer puts the matrix into ModMatrix inside Dx7Enhanced.
const juce::Identifier Dx7Enhanced ("Dx7Enhanced"), Dx7ModMatrix ("Dx7ModMatrix"), Filter ("Filter"),
    ModMatrix ("ModMatrix"), Slot ("Slot"), enabled ("enabled"), type ("type"), mode ("mode"), cutoff ("cutoff"),
    resonance ("resonance"), drive ("drive"), dest ("dest"), amount ("amount");
} // namespace ids

// The first child of exactly that tag.
const juce::XmlElement* childNamed (const juce::XmlElement& parent, const juce::String& tag)
{
    // Looks at direct children only and stops at the first match, so a second element with the
    // same tag is ignored. A nested element such as Filter has to be searched for from its own
    // parent.
    for (const auto* child : parent.getChildIterator())
        if (child->getTagName() == tag)
            return child;
    // Null is an ordinary result: the callers take it as "nothing stored" and fall back to
    // defaults or to the older element.
    return nullptr;
}

// --- VA ---

juce::String pointsText (const VA::LFOParams& lfo)
{
    // Builds "x:y" pairs joined by commas, the form readPoints() takes apart. Points (0, 1) and
    // (0.5, 0.25) give "0.0000:1.0000,0.5000:0.2500". Four decimals are kept, so 0.33333 comes
    // back as 0.3333.
    juce::String text;
    // The clamp keeps the loop inside pointX and pointY whatever numPoints holds; a negative count
    // gives an empty text.
    const int count = juce::jlimit (0, VA::LFOParams::MAX_POINTS, (int) lfo.numPoints);
    for (int k = 0; k < count; ++k)
    {
        // The comma goes before every point but the first, so the text has no trailing separator
        // that would split into an extra token.
        if (k > 0)
            text << ",";
        text << juce::String (lfo.pointX[k], 4) << ":" << juce::String (lfo.pointY[k], 4);
    }
    return text;
}

// Fills the points of the LFO struct that readVaParams() is building, which the engine receives
// only later with the whole modulation set. Setting numPoints ahead of the points is therefore
// harmless.
void readPoints (const juce::String& text, VA::LFOParams& lfo)
{
    const auto tokens = splitAtEvery (text, ',');
    // Tokens past MAX_POINTS are dropped, since the point arrays hold no more than that.
    const int count = std::min ((int) tokens.size(), VA::LFOParams::MAX_POINTS);
    lfo.numPoints = count;
    for (int k = 0; k < count; ++k)
    {
        const auto& token = tokens[(std::size_t) k];
        // The first colon divides the token: "0.25:0.8" gives x 0.25 and y 0.8. Without a colon
        // the whole token is x and the text for y is empty.
        const int colon = token.indexOfChar (':');
        const auto x = colon >= 0 ? token.substring (0, colon) : token;
        const auto y = colon >= 0 ? token.substring (colon + 1) : juce::String();
        // Text non-finite as a float reads as 0: the points shape a table the voices read.
        const auto finite = [] (double v) {
            // The finite test comes after the narrowing because a double such as 1e300 is finite
            // and still too large for a float.
            const float f = narrowToFloat (v);
            return std::isfinite (f) ? f : 0.0f;
        };
        // Text that does not parse becomes 0 instead of dropping the point, so the later points
        // keep their positions and numPoints stays right.
        lfo.pointX[k] = finite (zibro::safeio::parseUntrustedDouble (x).value_or (0.0));
        lfo.pointY[k] = finite (zibro::safeio::parseUntrustedDouble (y).value_or (0.0));
    }
}

// An empty result means the index is outside the bank or has no table there; the writer then
// stores no name and a restore goes by the index alone.
juce::String tableName (const VAVoiceManager& va, int index)
{
    if (index < 0 || index >= va.wavetableBank.getTableCount())
        return {};
    const auto* table = va.wavetableBank.getTable (index);
    return table != nullptr ? juce::String (table->name) : juce::String();
}

// The stored index, unless a table of the bank carries the stored name.
int resolveTable (const VAVoiceManager& va, const AttributeView& a, const juce::Identifier& name, int index)
{
    // The name outranks the index because a user table can land at another place in the bank after
    // a reload. With a stored index of 7 and the named table now at 9, the result is 9.
    const auto wanted = a.text (name);
    if (wanted.isEmpty())
        return index;
    // Converted once, outside the loop, to compare with the tables' std::string names. The
    // comparison is exact, case included, and the first of several equal names wins.
    const auto target = wanted.toStdString();
    for (int k = 0; k < va.wavetableBank.getTableCount(); ++k)
        if (const auto* table = va.wavetableBank.getTable (k); table != nullptr && table->name == target)
            return k;
    // No table has the name, for instance because its file could not be loaded: the stored index
    // is the best that is left.
    return index;
}

// --- FM ---

void writeMatrix (juce::XmlElement& parent, const Dx7Mod::Dx7ModMatrix& matrix)
{
    // Every LFO is written, but only the slots in use. The LFOs need no test, as the caller gets
    // here only when at least one slot is active.
    auto* e = parent.createNewChildElement (ids::ModMatrix);
    for (int k = 0; k < Dx7Mod::kNumLfos; ++k)
    {
        const auto lfo = matrix.getLFOParams (k);
        auto* l = e->createNewChildElement (ids::LFO);
        l->setAttribute (ids::i, k);
        writeFloat (*l, ids::rate, lfo.rate);
        // Shape, source and destination are stored as names, so the numbers behind them may change
        // as long as the names still convert back.
        l->setAttribute (ids::shape, juce::String (Dx7Mod::Dx7ModMatrix::lfoShapeToString (lfo.shape)));
        writeBool (*l, ids::bpmSync, lfo.bpmSync);
        writeFloat (*l, ids::syncDiv, lfo.syncDivision);
    }
    for (int k = 0; k < Dx7Mod::kNumSlots; ++k)
    {
        const auto slot = matrix.getSlot (k);
        // A slot needs both ends; 0 on either side means unset. hasActiveSlot() applies the same
        // test and the two must agree, or an empty ModMatrix could be written or a used slot left
        // out.
        if (slot.source == 0 || slot.dest == 0)
            continue;
        auto* sl = e->createNewChildElement (ids::Slot);
        // The position is stored because skipped slots leave gaps: with slots 0 and 3 in use, the
        // two elements carry i 0 and 3 and return to those places.
        sl->setAttribute (ids::i, k);
        sl->setAttribute (ids::src, juce::String (Dx7Mod::Dx7ModMatrix::sourceToString (slot.source)));
        sl->setAttribute (ids::dest, juce::String (Dx7Mod::Dx7ModMatrix::destToString (slot.dest)));
        writeFloat (*sl, ids::amount, slot.amount);
    }
}

// Sets only the entries the element names. Slots not mentioned stay empty because readFmSettings()
// has cleared them beforehand; LFOs not mentioned keep their present settings.
void readMatrix (const juce::XmlElement& e, Dx7Mod::Dx7ModMatrix& matrix)
{
    for (const auto* child : e.getChildIterator())
    {
        const AttributeView a (*child);
        // The fallback here is 0, a valid position, whereas the VA reader falls back to -1 and so
        // skips the child.
        const int index = readInt (a, ids::i, 0);
        if (child->getTagName() == ids::LFO.toString())
        {
            // LFOs and slots have different limits, so the range is checked per tag, before the
            // index reaches the matrix.
            if (index < 0 || index >= Dx7Mod::kNumLfos)
                continue;
            Dx7Mod::LFOParams lfo;
            lfo.rate = readFloat (a, ids::rate, 1.0f);
            lfo.shape = Dx7Mod::Dx7ModMatrix::stringToLFOShape ((a.has (ids::shape) ? a.text (ids::shape) : "sine").toStdString());
            // A missing bpmSync means on, so absence has to be told apart from a stored "off".
            lfo.bpmSync = a.has (ids::bpmSync) ? readFlag (a, ids::bpmSync) : true;
            lfo.syncDivision = readFloat (a, ids::syncDiv, 1.0f);
            matrix.setLFOParams (index, lfo);
        }
        else if (child->getTagName() == ids::Slot.toString())
        {
            if (index < 0 || index >= Dx7Mod::kNumSlots)
                continue;
            Dx7Mod::Slot slot;
            slot.source = Dx7Mod::Dx7ModMatrix::stringToSource (a.text (ids::src).toStdString());
            slot.dest = Dx7Mod::Dx7ModMatrix::stringToDest (a.text (ids::dest).toStdString());
            slot.amount = readFloat (a, ids::amount, 0.0f);
            matrix.setSlot (index, slot);
        }
    }
}

// Decides whether the matrix is saved at all. A null matrix counts as having no active slot, which
// lets the caller dereference it whenever the answer is true.
bool hasActiveSlot (const Dx7Mod::Dx7ModMatrix* matrix)
{
    if (matrix == nullptr)
        return false;
    for (int k = 0; k < Dx7Mod::kNumSlots; ++k)
    {
        const auto slot = matrix->getSlot (k);
        if (slot.source != 0 && slot.dest != 0)
            return true;
    }
    return false;
}
} // namespace

// A track whose position has no VA engine gets no VAParams element. readVaParams() relies on that
// absence to tell when an engine left at the position should go.
void writeVaParams (ChildSink& track, std::size_t position, WriteContext& w)
{
    const auto* va = w.session.vaEngineAt (position);
    if (va == nullptr)
        return;
    auto* e = track.add (ids::VAParams);
    // Modes, waveforms and modulation ends are stored as enum numbers, not names. Reordering those
    // enums would change the meaning of documents already saved; new values belong at the end.
    e->setAttribute (ids::voiceMode, (int) va->voiceMode);
    e->setAttribute (ids::glideMode, (int) va->glideMode);
    writeFloat (*e, ids::glideTime, va->glideTime);

    const auto& o = va->getOscParams();
    e->setAttribute (ids::waveform1, (int) o.waveform1);
    e->setAttribute (ids::waveform2, (int) o.waveform2);
    writeDouble (*e, ids::pulseWidth1, o.pulseWidth1);
    writeDouble (*e, ids::pulseWidth2, o.pulseWidth2);
    e->setAttribute (ids::unisonVoices, (int) o.unisonVoices);
    writeDouble (*e, ids::unisonDetune, o.unisonDetune);
    writeDouble (*e, ids::stereoSpread, o.stereoSpread);
    e->setAttribute (ids::coarseTune1, (int) o.coarseTune1);
    e->setAttribute (ids::coarseTune2, (int) o.coarseTune2);
    writeDouble (*e, ids::fineTune1, o.fineTune1);
    writeDouble (*e, ids::fineTune2, o.fineTune2);
    writeDouble (*e, ids::oscMix, o.oscMix);
    e->setAttribute (ids::subOscMode, (int) o.subOscMode);
    writeDouble (*e, ids::subOscLevel, o.subOscLevel);
    e->setAttribute (ids::noiseType, (int) o.noiseType);
    writeDouble (*e, ids::noiseLevel, o.noiseLevel);
    e->setAttribute (ids::wavetableIndex1, (int) o.wavetableIndex1);
    e->setAttribute (ids::wavetableIndex2, (int) o.wavetableIndex2);

    // Only tables with a file path are listed, since a path is what a restore needs to load them
    // again. Tables without one are left out and are found by index or name.
    for (int k = 0; k < va->wavetableBank.getTableCount(); ++k)
        if (const auto* table = va->wavetableBank.getTable (k); table != nullptr && ! table->path.empty())
            e->createNewChildElement (ids::UserWavetable)->setAttribute (ids::path, juce::String (table->path));
    // The name goes along with the index so that resolveTable() can find the table again if the
    // bank's order differs on restore.
    if (const auto name = tableName (*va, o.wavetableIndex1); name.isNotEmpty())
        e->setAttribute (ids::wavetableName1, name);
    if (const auto name = tableName (*va, o.wavetableIndex2); name.isNotEmpty())
        e->setAttribute (ids::wavetableName2, name);

    const auto& f = va->getFilterParams();
    e->setAttribute (ids::filterType1, (int) f.filterType1);
    e->setAttribute (ids::filterMode1, (int) f.filterMode1);
    writeDouble (*e, ids::cutoff1, f.cutoff1);
    writeDouble (*e, ids::resonance1, f.resonance1);
    writeDouble (*e, ids::drive1, f.drive1);
    e->setAttribute (ids::filterType2, (int) f.filterType2);
    e->setAttribute (ids::filterMode2, (int) f.filterMode2);
    writeDouble (*e, ids::cutoff2, f.cutoff2);
    writeDouble (*e, ids::resonance2, f.resonance2);
    writeDouble (*e, ids::drive2, f.drive2);
    e->setAttribute (ids::filterRouting, (int) f.filterRouting);
    writeDouble (*e, ids::keytrack1, f.keytrack1);
    writeDouble (*e, ids::keytrack2, f.keytrack2);
    writeDouble (*e, ids::velToCutoff1, f.velToCutoff1);
    writeDouble (*e, ids::velToCutoff2, f.velToCutoff2);

    const auto& m = va->getModulationParams();
    // The count of 4 for envelopes and LFOs is repeated in the reader's range check. Raising it
    // here alone would write entries that a restore drops.
    for (int k = 0; k < 4; ++k)
    {
        const auto& env = m.envelopes[k];
        auto* c = e->createNewChildElement (ids::Env);
        c->setAttribute (ids::i, k);
        writeFloat (*c, ids::a, env.attack);
        writeFloat (*c, ids::d, env.decay);
        writeFloat (*c, ids::s, env.sustain);
        writeFloat (*c, ids::r, env.release);
        writeFloat (*c, ids::ac, env.attackCurve);
        writeFloat (*c, ids::dc, env.decayCurve);
        writeFloat (*c, ids::rc, env.releaseCurve);
    }
    for (int k = 0; k < 4; ++k)
    {
        const auto& lfo = m.lfos[k];
        auto* c = e->createNewChildElement (ids::LFO);
        c->setAttribute (ids::i, k);
        writeFloat (*c, ids::rate, lfo.rate);
        c->setAttribute (ids::shape, (int) lfo.shape);
        writeBool (*c, ids::bpmSync, lfo.bpmSync);
        writeFloat (*c, ids::syncDiv, lfo.syncDiv);
        writeBool (*c, ids::keyTrig, lfo.keyTrig);
        writeBool (*c, ids::global, lfo.global);
        // An LFO without drawn points carries no pts attribute.
        if (lfo.numPoints > 0)
            c->setAttribute (ids::pts, pointsText (lfo));
    }
    writeFloat (*e, ids::filterEnvAmount, m.filterEnvAmount);
    writeFloat (*e, ids::filterEnvAmount2, m.filterEnvAmount2);

    for (int k = 0; k < VA::ModMatrix::NUM_SLOTS; ++k)
    {
        const auto& slot = va->modMatrix.slots[k];
        // Inactive slots are left out, so the reader has to clear all slots before it sets the
        // stored ones.
        if (! slot.isActive())
            continue;
        auto* c = e->createNewChildElement (ids::ModSlot);
        c->setAttribute (ids::i, k);
        c->setAttribute (ids::src, (int) slot.source);
        c->setAttribute (ids::dst, (int) slot.destination);
        writeFloat (*c, ids::amt, slot.amount);
    }
}

void readVaParams (const juce::XmlElement& track, std::size_t position, const Sonvale::Track& record, ReadContext& r)
{
    // Without the element nothing is applied. The engine is released only when this is not a
    // preset and the track is of another synth type; a VA track keeps the engine it has.
    const auto* e = childNamed (track, ids::VAParams.toString());
    if (e == nullptr)
    {
        // An engine left at this position by another track (the list was
        // longer or in another order) is not this track's.
        if (! r.preset() && record.synthType != Sonvale::SynthType::VirtualAnalog)
            r.session.releaseVaEngine (position);
        return;
    }
    // An engine already at this position is reused and overwritten; one is created, by track id,
    // only when there is none.
    auto* va = r.session.vaEngineAt (position);
    if (va == nullptr)
        va = r.session.createVaEngine (record.id);
    // The session may have no VA engine to offer, in which case the stored settings are dropped.
    if (va == nullptr)
        return;
    const AttributeView a (*e);
    va->voiceMode = (VAVoiceMode) readInt (a, ids::voiceMode, 0);
    va->glideMode = (VAGlideMode) readInt (a, ids::glideMode, 0);
    // Limits the glide time to 0..10, so a stored 12.5 becomes 10.
    va->glideTime = juce::jlimit (0.0f, 10.0f, readFloat (a, ids::glideTime, 0.0f));

    // Must run before the oscillator settings: resolveTable() searches the bank by name and would
    // miss a user table not loaded yet. The returned bank index is not needed, as the name lookup
    // finds the table.
    for (const auto* child : e->getChildIterator())
        if (child->getTagName() == ids::UserWavetable.toString())
            r.session.loadVaWavetable (record.id, child->getStringAttribute (ids::path));

    // Filled from the document and fallbacks, never from the engine's present values, so an
    // attribute that is missing resets its setting. The engine gets the whole set in one call.
    VA::OscParams o;
    o.waveform1 = (VA::Waveform) readInt (a, ids::waveform1, 0);
    o.waveform2 = (VA::Waveform) readInt (a, ids::waveform2, 0);
    o.pulseWidth1 = readDouble (a, ids::pulseWidth1, 0.5);
    o.pulseWidth2 = readDouble (a, ids::pulseWidth2, 0.5);
    o.unisonVoices = readInt (a, ids::unisonVoices, 1);
    o.unisonDetune = readDouble (a, ids::unisonDetune, 0.5);
    o.stereoSpread = readDouble (a, ids::stereoSpread, 0.5);
    o.coarseTune1 = readInt (a, ids::coarseTune1, 0);
    o.coarseTune2 = readInt (a, ids::coarseTune2, 0);
    o.fineTune1 = readDouble (a, ids::fineTune1, 0.0);
    o.fineTune2 = readDouble (a, ids::fineTune2, 0.0);
    o.oscMix = readDouble (a, ids::oscMix, 0.0);
    o.subOscMode = readInt (a, ids::subOscMode, 0);
    o.subOscLevel = readDouble (a, ids::subOscLevel, 0.5);
    o.noiseType = readInt (a, ids::noiseType, 0);
    o.noiseLevel = readDouble (a, ids::noiseLevel, 0.3);
    // Resolved against the bank as it stands after the user tables were loaded; with no stored
    // name the index is used as it is.
    o.wavetableIndex1 = resolveTable (*va, a, ids::wavetableName1, readInt (a, ids::wavetableIndex1, 0));
    o.wavetableIndex2 = resolveTable (*va, a, ids::wavetableName2, readInt (a, ids::wavetableIndex2, 0));
    va->setOscParams (o);

    VA::FilterParams f;
    f.filterType1 = readInt (a, ids::filterType1, 0);
    f.filterMode1 = (VA::FilterMode) readInt (a, ids::filterMode1, 0);
    f.cutoff1 = readDouble (a, ids::cutoff1, 1000.0);
    f.resonance1 = readDouble (a, ids::resonance1, 0.0);
    f.drive1 = readDouble (a, ids::drive1, 0.0);
    f.filterType2 = readInt (a, ids::filterType2, 0);
    f.filterMode2 = (VA::FilterMode) readInt (a, ids::filterMode2, 0);
    f.cutoff2 = readDouble (a, ids::cutoff2, 2000.0);
    f.resonance2 = readDouble (a, ids::resonance2, 0.0);
    f.drive2 = readDouble (a, ids::drive2, 0.0);
    f.filterRouting = readInt (a, ids::filterRouting, 0);
    f.keytrack1 = readDouble (a, ids::keytrack1, 0.0);
    f.keytrack2 = readDouble (a, ids::keytrack2, 0.0);
    f.velToCutoff1 = readDouble (a, ids::velToCutoff1, 0.0);
    f.velToCutoff2 = readDouble (a, ids::velToCutoff2, 0.0);
    va->setFilterParams (f);

    // Starts from the struct's own defaults, which is what an envelope or LFO without an element
    // ends up with.
    VA::ModulationParams m;
    for (const auto* child : e->getChildIterator())
    {
        const bool isEnv = child->getTagName() == ids::Env.toString();
        const bool isLfo = child->getTagName() == ids::LFO.toString();
        if (! isEnv && ! isLfo)
            continue;
        const AttributeView c (*child);
        // A missing index becomes -1 and fails the range check below, so the child is skipped
        // instead of overwriting entry 0. If two children share an index, the later one wins.
        const int k = readInt (c, ids::i, -1);
        if (k < 0 || k >= 4)
            continue;
        if (isEnv)
        {
            auto& env = m.envelopes[k];
            env.attack = readFloat (c, ids::a, 0.01f);
            env.decay = readFloat (c, ids::d, 0.2f);
            env.sustain = readFloat (c, ids::s, 0.5f);
            env.release = readFloat (c, ids::r, 0.5f);
            env.attackCurve = readFloat (c, ids::ac, 0.0f);
            env.decayCurve = readFloat (c, ids::dc, -0.69f);
            env.releaseCurve = readFloat (c, ids::rc, -0.69f);
            continue;
        }
        auto& lfo = m.lfos[k];
        lfo.rate = readFloat (c, ids::rate, 1.0f);
        lfo.shape = (VA::LFOShape) readInt (c, ids::shape, 0);
        lfo.bpmSync = readFlag (c, ids::bpmSync);
        lfo.syncDiv = readFloat (c, ids::syncDiv, 1.0f);
        // A missing keyTrig means on, unlike the plain flags beside it, so its presence is checked
        // first.
        lfo.keyTrig = c.has (ids::keyTrig) ? readFlag (c, ids::keyTrig) : true;
        lfo.global = readFlag (c, ids::global);
        lfo.numPoints = 0;
        readPoints (c.text (ids::pts), lfo);
    }
    m.filterEnvAmount = readFloat (a, ids::filterEnvAmount, 0.5f);
    m.filterEnvAmount2 = readFloat (a, ids::filterEnvAmount2, 0.5f);
    // Handed over only after all children were read, so the engine is not given a half-filled set.
    va->setModulationParams (m);

    // Every slot is cleared first: only active slots are written, so slots the
    // engine had before the restore would otherwise survive it (and an undo
    // would not bring back the saved state).
    for (auto& slot : va->modMatrix.slots)
        slot = VA::ModSlot {};
    for (const auto* child : e->getChildIterator())
    {
        if (child->getTagName() != ids::ModSlot.toString())
            continue;
        const AttributeView c (*child);
        const int k = readInt (c, ids::i, -1);
        // The index comes from the document, so it is checked against the slot count before it is
        // used on the array; a child out of range is skipped.
        if (k < 0 || k >= VA::ModMatrix::NUM_SLOTS)
            continue;
        auto& slot = va->modMatrix.slots[k];
        slot.source = (VA::ModSource) readInt (c, ids::src, 0);
        slot.destination = (VA::ModDest) readInt (c, ids::dst, 0);
        slot.amount = readFloat (c, ids::amt, 0.0f);
    }
}

void writeFmSettings (ChildSink& track, std::size_t position, const Sonvale::Track& t, WriteContext& w)
{
    const auto* matrix = w.session.fmModMatrixAt (position);
    // One voice with a detune of 0.0005 counts as unset; two voices, or a detune of 0.01, make all
    // three unison values be written.
    const bool unison = t.dx7UnisonVoices > 1 || t.dx7UnisonDetune > 0.001 || t.dx7StereoSpread > 0.001;
    // Compared with a tolerance around the 0.1 default: 0.1005 is left out, 0.25 is written.
    const bool glideTimeSet = std::abs (t.dx7GlideTime - 0.1f) > 0.001f;
    const bool activeSlot = hasActiveSlot (matrix);
    // A filter switched off keeps its settings for when it is switched on again.
    const bool filterSet = t.dx7FilterEnabled || t.dx7FilterType != 0 || t.dx7FilterMode != 0 || t.dx7FilterCutoff != 1000.0f
                           || t.dx7FilterResonance != 0.0f || t.dx7FilterDrive != 0.0f;
    // A track with everything at its default gets no element, which keeps plain tracks short. Any
    // new FM setting must join this test, or it is lost when it is the only one changed.
    if (! unison && t.dx7VoiceMode == 0 && t.dx7GlideMode == 0 && ! glideTimeSet && ! filterSet && ! activeSlot)
        return;
    auto* e = track.add (ids::Dx7Enhanced);
    if (unison)
    {
        // The three values go together because the reader takes unisonVoices as the sign that the
        // group is present.
        e->setAttribute (ids::unisonVoices, (int) t.dx7UnisonVoices);
        writeDouble (*e, ids::unisonDetune, t.dx7UnisonDetune);
        writeDouble (*e, ids::stereoSpread, t.dx7StereoSpread);
    }
    if (t.dx7VoiceMode != 0)
        e->setAttribute (ids::voiceMode, (int) t.dx7VoiceMode);
    if (t.dx7GlideMode != 0)
        e->setAttribute (ids::glideMode, (int) t.dx7GlideMode);
    if (glideTimeSet)
        writeFloat (*e, ids::glideTime, t.dx7GlideTime);
    if (filterSet)
    {
        auto* f = e->createNewChildElement (ids::Filter);
        f->setAttribute (ids::enabled, t.dx7FilterEnabled ? 1 : 0);
        f->setAttribute (ids::type, (int) t.dx7FilterType);
        f->setAttribute (ids::mode, (int) t.dx7FilterMode);
        writeFloat (*f, ids::cutoff, t.dx7FilterCutoff);
        writeFloat (*f, ids::resonance, t.dx7FilterResonance);
        writeFloat (*f, ids::drive, t.dx7FilterDrive);
    }
    // The dereference relies on hasActiveSlot() having answered false for a null matrix. LFO
    // settings are written along with the slots, so a matrix without an active slot stores
    // neither.
    if (activeSlot)
        writeMatrix (*e, *matrix);
}

// Filter fields and matrix slots are reset first, since their absence means default. Unison, voice
// mode and glide are changed only where the element has them; otherwise the record keeps the
// values it came in with.
void readFmSettings (const juce::XmlElement& track, std::size_t position, Sonvale::Track& t, ReadContext& r)
{
    auto* matrix = r.session.fmModMatrixAt (position);
    // The two matrix LFOs keep their settings; only the slots are cleared.
    if (matrix != nullptr)
        matrix->clearSlots();
    // These are the same values the filterSet test in writeFmSettings() compares with. A filter
    // left out of the document thus comes back as it was; change both places together.
    t.dx7FilterEnabled = false;
    t.dx7FilterType = 0;
    t.dx7FilterMode = 0;
    t.dx7FilterCutoff = 1000.0f;
    t.dx7FilterResonance = 0.0f;
    t.dx7FilterDrive = 0.0f;

    const juce::XmlElement* matrixElement = nullptr;
    if (const auto* e = childNamed (track, ids::Dx7Enhanced.toString()))
    {
        const AttributeView a (*e);
        // The presence of unisonVoices decides for the whole group; a detune or spread without it
        // is not read.
        if (a.has (ids::unisonVoices))
        {
            t.dx7UnisonVoices = readInt (a, ids::unisonVoices, 1);
            t.dx7UnisonDetune = readDouble (a, ids::unisonDetune, 0.0);
            t.dx7StereoSpread = readDouble (a, ids::stereoSpread, 0.0);
        }
        if (a.has (ids::voiceMode))
            t.dx7VoiceMode = readInt (a, ids::voiceMode, 0);
        if (a.has (ids::glideMode))
            t.dx7GlideMode = readInt (a, ids::glideMode, 0);
        if (a.has (ids::glideTime))
            t.dx7GlideTime = readFloat (a, ids::glideTime, 0.1f);
        // Once a Filter element exists all six fields come from it, with the defaults filling in
        // for attributes it lacks.
        if (const auto* f = childNamed (*e, ids::Filter.toString()))
        {
            const AttributeView fa (*f);
            t.dx7FilterEnabled = readFlag (fa, ids::enabled);
            t.dx7FilterType = readInt (fa, ids::type, 0);
            t.dx7FilterMode = readInt (fa, ids::mode, 0);
            t.dx7FilterCutoff = readFloat (fa, ids::cutoff, 1000.0f);
            t.dx7FilterResonance = readFloat (fa, ids::resonance, 0.0f);
            t.dx7FilterDrive = readFloat (fa, ids::drive, 0.0f);
        }
        // Null when the save found no active slot; the slots then stay cleared.
        matrixElement = childNamed (*e, ids::ModMatrix.toString());
    }
    else
    {
        // The older element sits directly under the track and is consulted only when there is no
        // Dx7Enhanced. Both forms have the same children, so readMatrix() serves either.
        matrixElement = childNamed (track, ids::Dx7ModMatrix.toString());
    }
    // A session without a matrix for this track still gets the record's FM settings; only the
    // matrix part is skipped.
    if (matrixElement != nullptr && matrix != nullptr)
        readMatrix (*matrixElement, *matrix);
}
} // namespace zibro::state
