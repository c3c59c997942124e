/*
 * Paints the notes of the piano roll and supplies the colours and glowing strokes used around
 * them. drawNotes first works out the link roles, then filters and culls the notes into a list of
 * pixel boxes, sorts the active track to the end and draws each note in full before the next. A
 * note's colour comes from the first source that applies: root path preview zone, track colour in
 * multi-track mode, then the note colour mode. The visible list points into the caller's notes and
 * the roles index the caller's links, so neither vector may change during the pass.
 */
#include "pianoroll/PianoRollComponent.h"

#include "harmony/RootPathTuner.h"
#include "model/PitchBend.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/UserSettings.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

// The note pass: link roles, culling and order, then per note the coloured
// body (rounded or a bend ribbon), glass, fades, outline, label and badges.
// Also the colour functions of the note colour modes and the glow strokes
// the link drawing uses.

// --- colours ---

namespace
{
// The interval a/b folded into one octave, as whole cents from 0 to 1199. 3/2 is 701.96 cents and
// gives 701; 2/3 gives -701, which the wrap below turns into 499.
int intervalCents (int a, int b)
{
    // Terms below 1 are raised to 1, so the division and the logarithm always get positive
    // numbers.
    a = juce::jmax (1, a);
    b = juce::jmax (1, b);
    int c = (int) std::fmod (1200.0 * std::log2 ((double) a / (double) b), 1200.0);
    if (c < 0)
        c += 1200;
    return c;
}

// Index 0 octave, 1 m2 ... 11 M7, by the cents bands both interval palettes share.
int intervalBand (int a, int b)
{
    const int c = intervalCents (a, b);
    // The octave band lies on both sides of the wrap: 20 cents sharp of a unison and 20 cents flat
    // of an octave (1180) both give 0.
    if (c < 50 || c >= 1150)
        return 0;
    // Exclusive upper bounds in cents, of uneven width. 5/4 is 386 cents: not below 350 but below
    // 450, so i is 3 and the band is 4. The last bound equals the octave cut above, so the loop
    // finds a band for every value that reaches it.
    static constexpr int upper[] = { 160, 260, 350, 450, 540, 650, 760, 860, 940, 1050, 1150 };
    for (int i = 0; i < 11; ++i)
        if (c < upper[i])
            return i + 1;
    return 0;
}

// 0 octaves and unison, 1..5 primes 3, 5, 7, 11, 13, 6 any larger.
int primeBand (int a, int b)
{
    const int p = PianoRollComponent::ratioHighestPrime (juce::jmax (1, a), juce::jmax (1, b));
    switch (p)
    {
        case 3: return 1;
        case 5: return 2;
        case 7: return 3;
        case 11: return 4;
        case 13: return 5;
        // Takes both ends: a highest prime of 1 or 2 gives 0, 17 and above give 6.
        default: return p < 3 ? 0 : 6;
    }
}
} // namespace

juce::Colour PianoRollComponent::getIntervalColour (int a, int b)
{
    // The order is that of intervalBand's indexes, 0 to 11, so a new or moved band must be changed
    // here and in getIntervalColourCB as well.
    const juce::Colour colours[] = { ColorPalette::intervalOctave, ColorPalette::intervalm2, ColorPalette::intervalM2,
                                     ColorPalette::intervalm3,     ColorPalette::intervalM3, ColorPalette::intervalP4,
                                     ColorPalette::intervalTritone, ColorPalette::intervalP5, ColorPalette::intervalm6,
                                     ColorPalette::intervalM6,     ColorPalette::intervalm7, ColorPalette::intervalM7 };
    return colours[intervalBand (a, b)];
}

juce::Colour PianoRollComponent::getIntervalColourCB (int a, int b)
{
    static constexpr juce::uint32 colours[] = { 0xfff0f0f0, 0xff3366ff, 0xffcc9900, 0xff1144cc,
                                                0xffffcc00, 0xffaaaaaa, 0xffcc33aa, 0xff99bbff,
                                                0xff001f88, 0xffff8800, 0xff00aacc, 0xfffff099 };
    return juce::Colour (colours[intervalBand (a, b)]);
}

juce::Colour PianoRollComponent::getPrimeLimitColour (int a, int b)
{
    // Seven entries for primeBand's results 0 to 6; getPrimeLimitColourCB follows the same order.
    static constexpr juce::uint32 colours[] = { 0xfff0f0f0, 0xff4488ff, 0xff44cc44, 0xffdd6600,
                                                0xffcc44cc, 0xffee3333, 0xff888888 };
    return juce::Colour (colours[primeBand (a, b)]);
}

juce::Colour PianoRollComponent::getPrimeLimitColourCB (int a, int b)
{
    static constexpr juce::uint32 colours[] = { 0xffffffff, 0xff0066cc, 0xffffcc00, 0xffff6600,
                                                0xff99ccff, 0xffff99cc, 0xff555555 };
    return juce::Colour (colours[primeBand (a, b)]);
}

// Trial division that strips each factor as it is found. For 45, d = 3 divides twice and leaves 5,
// the loop ends because 9 is more than 5, and the rest, 5, is the answer. Input below 2 gives 1.
int PianoRollComponent::highestPrimeFactor (int n)
{
    if (n < 2)
        return 1;
    int largest = 1;
    while (n % 2 == 0)
    {
        largest = 2;
        n /= 2;
    }
    // Even factors are gone, so odd divisors are enough. The product is taken in long long because
    // d * d could overflow int when n is near its upper limit.
    for (int d = 3; (long long) d * d <= n; d += 2)
        while (n % d == 0)
        {
            largest = d;
            n /= d;
        }
    // What is left above 1 is itself a prime, larger than the factors already divided out. For 8
    // nothing is left, and largest holds 2.
    return n > 1 ? n : largest;
}

// Reduces the ratio first, so that a shared factor does not count: 10/5 becomes 2/1 and gives 2,
// not 5. Signs are ignored.
int PianoRollComponent::ratioHighestPrime (int a, int b)
{
    const int d = std::gcd (std::abs (a), std::abs (b));
    // The divisor is 0 only when both terms are 0; dividing is then skipped and the result is 1.
    if (d > 0)
    {
        a /= d;
        b /= d;
    }
    return juce::jmax (highestPrimeFactor (std::abs (a)), highestPrimeFactor (std::abs (b)));
}

juce::Colour PianoRollComponent::getRootPathPreviewZoneColour (size_t zoneIndex) const
{
    const juce::Colour colours[] = { ColorPalette::accentOrange, ColorPalette::accentBlue, ColorPalette::accentGreen,
                                     ColorPalette::accentPink };
    // The four colours repeat, so zone 5 has the colour of zone 1.
    return colours[zoneIndex % 4];
}

bool PianoRollComponent::getRootPathPreviewZoneColourForNoteId (int noteId, juce::Colour& colour) const
{
    const auto it = rootPathPreviewZoneByNoteId.find (noteId);
    // The index is checked against the current zones before use. On false the colour is left as
    // the caller had it.
    if (it == rootPathPreviewZoneByNoteId.end() || it->second >= rootPathPreviewZones.size())
        return false;
    colour = getRootPathPreviewZoneColour (it->second);
    return true;
}

bool PianoRollComponent::getRootPathPreviewZoneColourForBeat (float beat, juce::Colour& colour) const
{
    for (size_t i = 0; i < rootPathPreviewZones.size(); ++i)
    {
        const auto& zone = rootPathPreviewZones[i];
        const bool last = i + 1 == rootPathPreviewZones.size();
        // A zone owns its start but not its end, with a tolerance of 0.0001 beat, so a shared
        // border goes to the later zone. With zones 0 to 4 and 4 to 8, beat 4 fails the first test
        // and takes the second zone. The last zone also owns its end, so beat 8 is still coloured.
        if (zone.startBeat <= beat + 0.0001f
            && (beat < zone.endBeat - 0.0001f || (last && beat <= zone.endBeat + 0.0001f)))
        {
            colour = getRootPathPreviewZoneColour (i);
            return true;
        }
    }
    return false;
}

// --- glow strokes ---

namespace
{
bool linkGlowOn (const PianoRollComponent& roll)
{
    return roll.processor.getUserSettings().getUserPreferences().getLinkGlowEnabled();
}

void glowAlong (juce::Graphics& g, const juce::Path& path, float thickness, juce::Colour colour)
{
    // The shadow needs a filled shape, so the line is first turned into the outline of a stroke 1
    // px wider on each side. Only the glow is drawn here; the callers draw the line over it.
    juce::Path stroked;
    juce::PathStrokeType (thickness + 2.0f).createStrokedPath (stroked, path);
    melatonin::DropShadow (colour.withMultipliedAlpha (0.4f), 6, { 0, 0 }, 0).render (g, stroked);
}
} // namespace

void PianoRollComponent::drawGlowLine (juce::Graphics& g, float x1, float y1, float x2, float y2, float thickness,
                                       juce::Colour colour, bool glow)
{
    if (glow && linkGlowOn (*this))
    {
        juce::Path path;
        path.startNewSubPath (x1, y1);
        path.lineTo (x2, y2);
        glowAlong (g, path, thickness, colour);
    }
    // Set after the glow, which puts its own colour on g.
    g.setColour (colour);
    g.drawLine (x1, y1, x2, y2, thickness);
}

void PianoRollComponent::drawGlowCurveThrough (juce::Graphics& g, float x1, float y1, float throughX, float throughY,
                                               float x2, float y2, float thickness, juce::Colour colour, bool glow)
{
    juce::Path path;
    path.startNewSubPath (x1, y1);
    // A quadratic curve reaches a quarter of each end plus half its control point at the middle,
    // so this control point makes it pass through the given point. With ends at x 0 and 10 and
    // throughX 8, the control is 11 and the middle is (0 + 22 + 10) / 4 = 8.
    path.quadraticTo (2.0f * throughX - (x1 + x2) / 2.0f, 2.0f * throughY - (y1 + y2) / 2.0f, x2, y2);
    if (glow && linkGlowOn (*this))
        glowAlong (g, path, thickness, colour);
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness));
}

// Strokes with the colour already set on g; glowColour is for the glow alone. The other two stroke
// functions set their colour themselves.
void PianoRollComponent::drawSCurve (juce::Graphics& g, float x1, float y1, float x2, float y2, float thickness,
                                     float bendAmount, bool glow, juce::Colour glowColour)
{
    const float dx = x2 - x1, dy = y2 - y1;
    // Below one pixel of length a curve would not show, so a plain line without glow stands in for
    // it.
    if (std::sqrt (dx * dx + dy * dy) < 1.0f)
    {
        g.drawLine (x1, y1, x2, y2, thickness);
        return;
    }
    // The offset is at right angles to the line and scales with its length, so bendAmount is a
    // fraction of the length and its sign picks the side.
    const float ox = -dy * bendAmount, oy = dx * bendAmount;
    juce::Path path;
    path.startNewSubPath (x1, y1);
    // The second control point is pushed the opposite way by half as much, which makes the S. From
    // (0, 0) to (100, 0) with a bend of 0.2 the controls are (33, 20) and (67, -10).
    path.cubicTo (x1 + 0.33f * dx + ox, y1 + 0.33f * dy + oy, x1 + 0.67f * dx - 0.5f * ox,
                  y1 + 0.67f * dy - 0.5f * oy, x2, y2);
    if (glow && linkGlowOn (*this))
    {
        // The glow sets its own colour: keep the caller's for the stroke.
        g.saveState();
        glowAlong (g, path, thickness, glowColour);
        g.restoreState();
    }
    g.strokePath (path, juce::PathStrokeType (thickness));
}

// --- the note pass ---

namespace
{
struct VisibleNote
{
    // Points into the vector given to drawNotes and is not owned.
    const Sonvale::Note* note = nullptr;
    int x = 0, y = 0, w = 0, h = 0;
};

bool isFromClip (const Sonvale::Note& n) { return n.fromClipId >= 0; }
bool hasFade (const Sonvale::Note& n) { return n.fadeInBeats > 0.0f || n.fadeOutBeats > 0.0f; }
// The copy at iteration 0 and octave 0 of a loop; its outline is drawn stronger than that of the
// other copies.
bool isLoopSource (const Sonvale::Note& n) { return n.loopId >= 0 && n.loopIteration == 0 && n.loopVerticalOctave == 0; }
// A point counts only when both depth and rate are above 0.01. drawNotes samples the bend more
// densely for such notes.
bool anyPointVibrato (const Sonvale::Note& n)
{
    return std::any_of (n.pitchBendPoints.begin(), n.pitchBendPoints.end(),
                        [] (const Sonvale::PitchBendPoint& p) { return p.vibDepth > 0.01f && p.vibRate > 0.01f; });
}

// Slave and master roles of the drawn notes, every projected copy of a linked
// clip note with the link of its own repeat.
struct LinkRoles
{
    std::set<int> masters, slaves;
    // From a slave's note id to an index into the links given to build, so it is only good with
    // that same vector.
    std::unordered_map<int, size_t> slaveLinkIndex;

    // Notes by key in one sorted list (a key's notes in list order): two allocations, not one per note.
    struct Index
    {
        std::vector<std::pair<int, const Sonvale::Note*>> entries;
        void sort()
        {
            // The sort must be stable: equal keys keep their list order, so front() of a range is
            // the first such note in the list.
            std::stable_sort (entries.begin(), entries.end(),
                              [] (const auto& a, const auto& b) { return a.first < b.first; });
        }
        struct Range
        {
            // Pointers into entries, so a range is void once entries grows or is sorted again.
            const std::pair<int, const Sonvale::Note*>* first = nullptr;
            const std::pair<int, const Sonvale::Note*>* last = nullptr;
            bool empty() const { return first == last; }
            const Sonvale::Note* front() const { return first->second; }
        };
        // Needs sort() to have run. A missing key gives an empty range, and front() may only be
        // called after empty() has been ruled out.
        Range find (int key) const
        {
            const auto lo = std::lower_bound (entries.begin(), entries.end(), key,
                                              [] (const auto& e, int k) { return e.first < k; });
            auto hi = lo;
            while (hi != entries.end() && hi->first == key)
                ++hi;
            return { entries.data() + (lo - entries.begin()), entries.data() + (hi - entries.begin()) };
        }
    };

    // Adds to the sets without clearing them, so it is meant for a fresh LinkRoles. Each link is
    // first brought to a pair of keys, then every note under the slave key looks for its master.
    void build (const std::vector<Sonvale::Note>& notes, const std::vector<Sonvale::HarmonicLink>& links)
    {
        if (links.empty())
            return;
        // byId knows a note by its own id alone and finds the exact copy a link names; byKey also
        // knows a clip note by its source id and finds all its repeats.
        Index byId, byKey;
        byId.entries.reserve (notes.size());
        byKey.entries.reserve (notes.size());
        for (const auto& n : notes)
        {
            byId.entries.emplace_back (n.id, &n);
            byKey.entries.emplace_back (n.id, &n);
            // The test against the own id keeps a note from being listed twice under one key.
            if (isFromClip (n) && n.sourceNoteId >= 0 && n.sourceNoteId != n.id)
                byKey.entries.emplace_back (n.sourceNoteId, &n);
        }
        byId.sort();
        byKey.sort();
        std::set<std::pair<int, int>> paired;
        for (size_t i = 0; i < links.size(); ++i)
        {
            int s = links[i].slaveNoteId, m = links[i].masterNoteId;
            bool crossRepeat = false;
            // A link with a negative id can name one projected copy. When both ends come from the
            // same clip on the same track, the ids are swapped for the source ids, so the link
            // counts for all repeats. In other cases, such as repeats two or more apart, s and m
            // stay as they are.
            if (s < 0 || m < 0)
            {
                const auto si = byId.find (s), mi = byId.find (m);
                if (! si.empty() && ! mi.empty())
                {
                    const auto& sN = *si.front();
                    const auto& mN = *mi.front();
                    if (isFromClip (sN) && isFromClip (mN) && sN.trackId == mN.trackId && sN.fromClipId == mN.fromClipId
                        && sN.sourceNoteId >= 0 && mN.sourceNoteId >= 0)
                    {
                        const int gap = sN.fromClipRepeatIndex - mN.fromClipRepeatIndex;
                        // Both ends lie in the same repeat: with sources 12 and 10 in repeat 2,
                        // the keys 12 and 10 then pair up inside every repeat.
                        if (gap == 0)
                        {
                            s = sN.sourceNoteId;
                            m = mN.sourceNoteId;
                        }
                        else if (gap == 1 || gap == -1)
                        {
                            crossRepeat = true;
                            // The later repeat's note goes into s and the earlier one's into m,
                            // because the match below looks for a candidate exactly one repeat
                            // back.
                            const auto& later = gap == 1 ? sN : mN;
                            const auto& earlier = gap == 1 ? mN : sN;
                            s = later.sourceNoteId;
                            m = earlier.sourceNoteId;
                        }
                    }
                }
            }
            const auto si = byKey.find (s), mi = byKey.find (m);
            // An end that is not among the given notes leaves the link without any role.
            if (si.empty() || mi.empty())
                continue;
            for (auto sp = si.first; sp != si.last; ++sp)
            {
                const auto* slave = sp->second;
                const Sonvale::Note* master = nullptr;
                for (auto mp = mi.first; mp != mi.last; ++mp)
                {
                    const auto* candidate = mp->second;
                    // Across repeats, the copy in repeat 2 takes its master from repeat 1 of the
                    // same clip and track. Otherwise the master must share the clip and the
                    // repeat.
                    const bool match = crossRepeat
                                         ? candidate->trackId == slave->trackId
                                               && candidate->fromClipId == slave->fromClipId
                                               && candidate->fromClipRepeatIndex == slave->fromClipRepeatIndex - 1
                                         : candidate->fromClipId == slave->fromClipId
                                               && candidate->fromClipRepeatIndex == slave->fromClipRepeatIndex;
                    if (match)
                    {
                        master = candidate;
                        break;
                    }
                }
                // A link between different clips, or between a clip note and a plain one, has no
                // match, so the first master in the list is used. Across repeats there is no such
                // fallback: a copy with no repeat before it gets no role from this link.
                if (master == nullptr && ! crossRepeat)
                    master = mi.front();
                // Several links may come down to the same pair of notes once their ids are swapped
                // for source ids. The insert records the pair, and only the first link to reach it
                // counts.
                if (master == nullptr || ! paired.insert ({ slave->id, master->id }).second)
                    continue;
                slaves.insert (slave->id);
                masters.insert (master->id);
                // emplace does not overwrite, so a slave with several masters keeps the first
                // link, and that link's ratio colours it.
                slaveLinkIndex.emplace (slave->id, i);
            }
        }
    }
};

// Replaces the saturation but scales the brightness, so a dark base colour stays dark. Muted notes
// keep a fifth of that saturation and half the opacity.
juce::Colour shade (juce::Colour c, float saturation, float brightness, bool muted)
{
    auto s = c.withSaturation (saturation).withMultipliedBrightness (brightness).withAlpha (1.0f);
    return muted ? s.withMultipliedSaturation (0.2f).withMultipliedAlpha (0.5f) : s;
}
} // namespace

void PianoRollComponent::drawNotes (juce::Graphics& g, const std::vector<Sonvale::Note>& notes,
                                    const std::vector<Sonvale::HarmonicLink>& links, int activeTrackId)
{
    if (notes.empty())
        return;
    auto& editProcessor = *getEditProcessor();
    // Built once and shared by the culling, the labels and the overlays at the end, so they all
    // place notes from the same geometry.
    PaintGeometryCache geometry (*this, notes, links);
    const auto shownIds = getEffectiveSelectedTrackIds();
    const int shownId = getEffectiveSelectedTrackId();
    const auto clip = g.getClipBounds();
    auto onShownTrack = [&] (int trackId) {
        // Multi-track mode lets every track through. Otherwise the set of selected tracks decides,
        // and the single selected track only when that set is empty.
        return multiTrackMode || (shownIds.empty() ? trackId == shownId : shownIds.count (trackId) != 0);
    };

    LinkRoles roles;
    // Built from all notes before culling, so a slave keeps its colour when its master is scrolled
    // out of view.
    roles.build (notes, links);

    // Track visibility is asked once per track, not once per note.
    std::vector<std::pair<int, bool>> trackShown;
    auto trackPasses = [&] (int trackId) {
        for (const auto& [id, ok] : trackShown)
            if (id == trackId)
                return ok;
        const bool ok = isNoteVisibleInFilter (trackId) && onShownTrack (trackId);
        trackShown.emplace_back (trackId, ok);
        return ok;
    };

    std::vector<VisibleNote> visible;
    for (const auto& note : notes)
    {
        if (! trackPasses (note.trackId))
            continue;
        VisibleNote v;
        v.note = &note;
        v.x = (int) (note.startBeat * pixelsPerBeat);
        // At least 1 px, so that a very short note does not vanish when zoomed out.
        v.w = juce::jmax (1, (int) (note.lengthBeats * pixelsPerBeat));
        // The sideways test comes first and spares the height lookup for notes outside the painted
        // span.
        if (v.x + v.w < clip.getX() || v.x > clip.getRight())
            continue;
        v.y = (int) geometry.getVisualY (note.id, note.midiNote);
        v.h = (int) noteHeight;
        juce::Rectangle<int> cull (v.x, v.y, v.w, v.h);
        if (! note.pitchBendPoints.empty())
        {
            // A bend ribbon leaves its own row, so its box reaches 96 rows up and down; with the
            // plain box it would vanish as soon as the row itself scrolled out.
            const int pad = (int) (96.0f * noteHeight);
            cull = { v.x, v.y - pad, v.w, v.h + 2 * pad };
        }
        if (cull.getWidth() > 0 && cull.getHeight() > 0 && ! clip.isEmpty() && cull.intersects (clip))
            visible.push_back (v);
    }
    // Puts the active track last, so its notes are painted over the others. The stable sort keeps
    // the list order within both groups.
    std::stable_sort (visible.begin(), visible.end(), [activeTrackId] (const VisibleNote& a, const VisibleNote& b) {
        return (a.note->trackId != activeTrackId) && (b.note->trackId == activeTrackId);
    });
    // From 3000 notes up, counted before culling, the pass leaves out the glass and the labels of
    // narrow unselected notes.
    const bool largePass = notes.size() > 2999;

    const auto& preferences = processor.getUserSettings().getUserPreferences();
    const bool glass = preferences.getGlassmorphismEnabled();
    const bool fullQualityBends = preferences.getFullQualityBendsEnabled();
    const auto& tracks = RollTracks (editProcessor).getTracks();
    // Fonts made once for the pass, not once per note.
    const auto labelFont = ui::font (18.0f, true);
    juce::Font badgeFont = labelFont;
    // No real size is -1, so the first badge always makes its font.
    int badgeFontSize = -1;

    for (const auto& v : visible)
    {
        const auto& note = *v.note;
        const int x = v.x, y = v.y, w = v.w, h = v.h;
        // By address when addresses are selected: repeats of a clip note may share an id.
        const bool selected = isTimelineNoteSelected (note);

        // Colour.
        const float vel = (float) note.velocity / 127.0f;
        // Velocity moves the colour within a narrow range so that quiet notes stay readable:
        // velocity 64 gives a saturation of about 0.84 and a brightness of about 0.89, 127 gives 1
        // for both.
        const float saturation = juce::jlimit (0.0f, 1.0f, 0.68f + 0.32f * vel);
        const float brightness = juce::jlimit (0.0f, 1.0f, 0.78f + 0.22f * vel);
        const auto slaveIt = roles.slaveLinkIndex.find (note.id);
        // Null for a note that is no slave; the ratio colours below and the label both get it.
        const Sonvale::HarmonicLink* slaveLink = slaveIt != roles.slaveLinkIndex.end() ? &links[slaveIt->second] : nullptr;
        juce::Colour base, partner;
        bool chosen = false;
        if (! rootPathPreviewZoneByNoteId.empty() ? getRootPathPreviewZoneColourForNoteId (note.id, base)
                                                  : getRootPathPreviewZoneColourForBeat (note.startBeat, base))
        {
            // When the map by note id has entries it alone decides, and the beat is not asked. A
            // note missing from it goes on to the track or mode colours.
            partner = base.brighter (0.25f);
            chosen = true;
        }
        if (! chosen && multiTrackMode && ! tracks.empty())
        {
            // The first track's colour stands in when no track has the note's id.
            const auto* track = &tracks.front();
            for (const auto& t : tracks)
                if (t.id == note.trackId)
                {
                    track = &t;
                    break;
                }
            base = juce::Colour (track->color.argb);
            partner = base.brighter (0.2f);
            chosen = true;
        }
        if (! chosen)
        {
            const int mode = noteColorMode;
            // These modes colour a note by the ratio of its link to its master. Notes that are no
            // slaves, masters included, get the plain role colour.
            if (mode == 1 || mode == 3 || mode == 4 || mode == 5)
            {
                if (slaveLink != nullptr)
                {
                    const int a = slaveLink->slaveHarmonic, b = slaveLink->masterHarmonic;
                    base = (mode == 1   ? getIntervalColour (a, b)
                            : mode == 3 ? getIntervalColourCB (a, b)
                            : mode == 4 ? getPrimeLimitColour (a, b)
                                        : getPrimeLimitColourCB (a, b))
                               .withAlpha (1.0f);
                }
                else
                    base = (mode == 3 || mode == 5) ? accessibleRoleColours[0] : roleColours[0];
                partner = base.brighter (0.25f);
            }
            else
            {
                const bool master = roles.masters.count (note.id) != 0, slave = roles.slaves.count (note.id) != 0;
                // The index into the role palettes: 0 unlinked, 1 master, 2 slave, 3 both.
                const int role = master && slave ? 3 : master ? 1 : slave ? 2 : 0;
                base = mode == 2 ? accessibleRoleColours[role] : roleColours[role];
                partner = mode == 2 ? accessibleRoleColoursLight[role] : roleColoursLight[role];
            }
        }
        // Runs from the note's top left corner to its bottom right. The label is given the same
        // gradient.
        const juce::ColourGradient fill (shade (base, saturation, brightness, note.muted), (float) x + 2.0f,
                                         (float) y + 2.0f, shade (partner, saturation, brightness, note.muted),
                                         (float) (x + w) - 2.0f, (float) (y + h) - 2.0f, false);

        // Body.
        const juce::Rectangle<float> body ((float) x + 2.0f, (float) y + 2.0f, (float) juce::jmax (1, w - 4),
                                           (float) juce::jmax (1, h - 4));
        // The outline further down strokes this same shape, so it follows a bend ribbon too.
        juce::Path shape;
        const bool hasBend = ! note.pitchBendPoints.empty();
        // A bent note of 8 px or less is drawn as a plain rounded bar.
        if (hasBend && w > 8)
        {
            const float x0 = (float) x + 2.0f, bodyW = (float) (w - 4), half = (float) (h - 4) / 2.0f;
            const float mid = (float) y + 2.0f + half;
            // Segments along the ribbon: about one per 3 px, or one per 1.5 px with vibrato so
            // that its waves are not cut flat. A body 300 px wide gets 100 or 200; the reduced
            // quality always takes 8.
            const int n = ! fullQualityBends      ? 8
                          : anyPointVibrato (note) ? juce::jmax (40, (int) (bodyW / 1.5f))
                                                   : juce::jmax (8, (int) (bodyW / 3.0f));
            const std::span<const Sonvale::PitchBendPoint> points (note.pitchBendPoints.data(),
                                                                   note.pitchBendPoints.size());
            // n segments have n + 1 ends. The offsets are worked out once and serve both edges of
            // the ribbon.
            std::vector<float> offset ((size_t) n + 1);
            // Negated because y grows downwards: a bend of +1 moves the ribbon up by one note
            // height.
            for (int k = 0; k <= n; ++k)
                offset[(size_t) k] = -Sonvale::interpolatePitchBend (points, (float) k / (float) n,
                                                                     note.lengthBeats * 0.5f)
                                   * noteHeight;
            for (int k = 0; k <= n; ++k)
            {
                const float px = x0 + (float) k / (float) n * bodyW, py = mid + offset[(size_t) k] - half;
                if (k == 0)
                    shape.startNewSubPath (px, py);
                else
                    shape.lineTo (px, py);
            }
            // The lower edge runs back from right to left, so that both edges form one closed
            // ring; left to right, the outline would cross itself.
            for (int k = n; k >= 0; --k)
                shape.lineTo (x0 + (float) k / (float) n * bodyW, mid + offset[(size_t) k] + half);
            shape.closeSubPath();
        }
        else
            shape.addRoundedRectangle (body, 4.0f);
        g.setGradientFill (fill);
        g.fillPath (shape);

        // Glass.
        if (! largePass && ! hasBend && glass)
        {
            // The shine is made of straight bars that would not follow a ribbon, so bent notes go
            // without it.
            const float bx = (float) x + 2.0f, by = (float) y + 2.0f, bw = (float) (w - 4), bh = (float) (h - 4);
            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.18f), 0.0f, by,
                                                     juce::Colours::transparentWhite, 0.0f, by + 0.4f * bh, false));
            g.fillRoundedRectangle (bx, by, bw, 0.4f * bh, 3.0f);
            // The two 1 px lines as the rectangles they cover: no path per note.
            g.setColour (juce::Colours::white.withAlpha (0.25f));
            g.fillRect (juce::Rectangle<float> (bx + 3.0f, by - 0.5f, juce::jmax (0.0f, bw - 6.0f), 1.0f));
            g.setColour (juce::Colours::white.withAlpha (0.15f));
            g.fillRect (juce::Rectangle<float> (bx - 0.5f, by + 3.0f, 1.0f, juce::jmax (0.0f, bh - 6.0f)));
        }

        // Fades.
        if (hasFade (note) && w > 4)
        {
            const float bw = (float) (w - 4), bh = (float) (h - 4), left = (float) x + 2.0f, top = (float) y + 2.0f;
            const float right = left + bw;
            // Stands in for a length of zero or less, so the divisions below stay valid.
            const float length = note.lengthBeats > 0.0f ? note.lengthBeats : 1.0f;
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            if (note.fadeInBeats > 0.0f)
            {
                // A fade of 1 beat in a note of 4 beats and 80 px gives a wedge of 20 px. A fade
                // longer than the note is held to the full width.
                const float fw = juce::jmin (bw, note.fadeInBeats / length * bw);
                juce::Path wedge;
                // Darkens the corner above a line that climbs from the bottom left to the top at
                // the end of the fade, so the bright part grows like the level.
                wedge.addTriangle (left, top, left, top + bh, left + fw, top);
                g.fillPath (wedge);
            }
            if (note.fadeOutBeats > 0.0f)
            {
                const float fo = juce::jmin (bw, note.fadeOutBeats / length * bw);
                juce::Path wedge;
                wedge.addTriangle (right - fo, top, right, top, right, top + bh);
                g.fillPath (wedge);
            }
        }

        // Outline: selection, then link-drag source, then note loop.
        if (selected)
        {
            // The branches exclude each other: a selected note of a loop shows the selection
            // outline alone.
            g.setColour (juce::Colours::white.withAlpha (0.85f));
            g.strokePath (shape, juce::PathStrokeType (1.5f));
        }
        else if (isDraggingLinkLine && note.id == linkLineSourceNoteId)
        {
            g.setColour (ColorPalette::accentOrange);
            g.strokePath (shape, juce::PathStrokeType (3.0f));
        }
        else if (note.loopId >= 0)
        {
            g.setColour (juce::Colour (0xff00bfff).withAlpha (isLoopSource (note) ? 0.8f : 0.5f));
            g.strokePath (shape, juce::PathStrokeType (1.5f));
        }

        // Label.
        if (! (largePass && ! selected && w <= 95))
        {
            // In a large pass only selected notes and those wider than 95 px get here. The context
            // holds pointers to locals of this pass, so it may not be kept after the call.
            NoteLabelContext context;
            context.note = &note;
            context.x = x;
            context.y = y;
            context.w = w;
            context.h = h;
            context.selected = selected;
            context.fill = &fill;
            context.slaveLink = slaveLink;
            context.geometry = &geometry;
            context.labelFont = &labelFont;
            drawNoteLabel (g, context);
        }

        // Badges, right-aligned 4 px inside the note, then the marks of the editing tools.
        if (note.isRoot || note.bounced)
            drawNoteBadges (g, note, x, y, w, h, badgeFont, badgeFontSize);
        // A note whose track is not in the list counts as not vocal.
        const auto track = std::find_if (tracks.begin(), tracks.end(), [&] (const auto& t) { return t.id == note.trackId; });
        const bool vocal = track != tracks.end()
                        && (track->synthType == Sonvale::SynthType::DiffSinger || track->synthType == Sonvale::SynthType::Utau);
        drawNoteEditOverlays (g, note, x, y, w, h, selected, vocal);
    }
    // Runs after the loop so that no note covers these overlays. It gets all notes, not the culled
    // list, and the track test along with them.
    drawEditOverlaysAfterNotes (g, notes, geometry, onShownTrack);
}

// badgeFont and badgeFontSize belong to the caller and carry the last font from note to note. The
// two must change together, since the size tells whether the font still fits.
void PianoRollComponent::drawNoteBadges (juce::Graphics& g, const Sonvale::Note& note, int x, int y, int w, int h,
                                         juce::Font& badgeFont, int& badgeFontSize)
{
    {
        // The square's side is 8 px less than the note's height but at least 10: a height of 24
        // gives a side of 16 and a font size of 12.
        const int s = juce::jmax (10, h - 8);
        if (badgeFontSize != juce::jmax (8, s - 4))
        {
            badgeFontSize = juce::jmax (8, s - 4);
            badgeFont = ui::font ((float) badgeFontSize, true);
        }
        auto badge = [&] (int bx, juce::Colour colour, const juce::String& text, juce::Colour textColour) {
            const juce::Rectangle<float> square ((float) bx, (float) y + 3.0f, (float) s, (float) s);
            g.setColour (colour);
            g.fillRoundedRectangle (square, 3.0f);
            g.setColour (textColour);
            g.setFont (badgeFont);
            g.drawText (text, square, juce::Justification::centred, false);
        };
        // Measured from the right edge: x 100, width 80 and side 16 put the badge at 160. With
        // both badges the second goes to 142, its own width and a 2 px gap further left.
        const int badgeX = x + w - s - 4;
        if (note.isRoot)
            badge (badgeX, ColorPalette::accentGold.withAlpha (0.8f), "R", ColorPalette::bgBase);
        if (note.bounced)
            badge (note.isRoot ? badgeX - (s + 2) : badgeX, ColorPalette::accentTeal.withAlpha (0.85f),
                   juce::String (juce::CharPointer_UTF8 ("\xe2\x9d\x84")), juce::Colours::white);
    }
}
