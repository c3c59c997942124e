// The velocity lane: bars of the current track's stored notes showing their
// velocity, pan or expression, the pick of the note under the pointer (with
// cycling through overlapping notes) and the batch edit of the selection.

#include "lanes/MidiCCLanePanel.h"
#include "lanes/LaneEditSteps.h"

#include "editing/NoteStore.h"
#include "processor/NoteValueEdits.h"
#include "lanes/LaneNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "lanes/LaneTracksAndTimeline.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"

#include <algorithm>
#include <cmath>

const juce::Colour MidiCCLanePanel::velColor { 0xffe8a838 };

namespace
{
struct VelocityMode
{
    const char* label;
    const char* name;
    const char* defaultText;
    int lowest;
};

constexpr VelocityMode velocityModes[] = {
    { "Vel", "Velocity", "100", 1 },
    { "Pan", "Pan", "64", 0 },
    { "Expr", "Expression", "127", 0 },
};

const VelocityMode& modeOf (int mode) { return velocityModes[juce::jlimit (0, 2, mode)]; }

int fieldOf (const Sonvale::Note& n, int mode)
{
    return mode == 1 ? n.pan : mode == 2 ? n.expression : n.velocity;
}

struct BarInfo
{
    int noteId = 0, midiNote = 0, value = 0;
    float x = 0.0f, width = 0.0f, barHeight = 0.0f;
    juce::Rectangle<int> rect;
    bool selected = false;
};
} // namespace

void MidiCCLanePanel::paintVelocityLane (juce::Graphics& g, juce::Rectangle<int> lane)
{
    const int x = lane.getX(), y = lane.getY(), w = lane.getWidth(), h = lane.getHeight();
    const juce::Rectangle<int> body (x + headerWidth, y, juce::jmax (0, w - headerWidth), h);
    if (velocityExpanded)
    {
        g.setColour (ColorPalette::bgDeep);
        g.fillRect (body);
    }
    g.setColour (velColor.withAlpha (0.55f));
    g.fillRect (0, y, 2, h);
    g.setGradientFill (juce::ColourGradient (ColorPalette::bgRaised.interpolatedWith (velColor, 0.08f), 0.0f, (float) y,
                                             ColorPalette::bgBase.interpolatedWith (velColor, 0.04f), 0.0f,
                                             (float) (y + h), false));
    g.fillRect (2, y, 58, h);
    g.setColour (velColor.withAlpha (0.2f));
    g.fillRect (59, y, 1, h);

    const float cy = (float) y + (float) h / 2.0f;
    juce::Path triangle;
    if (velocityExpanded)
        triangle.addTriangle (7.5f, cy - 2.0f, 14.5f, cy - 2.0f, 11.0f, cy + 3.0f);
    else
        triangle.addTriangle (9.5f, cy - 3.5f, 9.5f, cy + 3.5f, 14.0f, cy);
    g.setColour (velColor.withAlpha (0.75f));
    g.fillPath (triangle);

    g.setColour (velColor.withAlpha (0.9f));
    g.setFont (ui::font (9.0f, true));
    g.drawText (modeOf (velocityLaneMode).label, juce::Rectangle<int> (16, y, 41, h), juce::Justification::centredLeft,
                false);

    if (! velocityExpanded)
        return;
    g.saveState();
    g.reduceClipRegion (body);
    paintLaneGrid (g, body);
    g.restoreState();
    paintVelocityBars (g, body);
}

void MidiCCLanePanel::paintVelocityBars (juce::Graphics& g, juce::Rectangle<int> body)
{
    if (body.isEmpty() || ! (pixelsPerBeat > 0.0f))
        return;
    const auto& tracks = LaneTracks (processor).getTracks();
    // No track at all: the bars take a palette colour.
    juce::Colour colour = ColorPalette::accentBlue;
    if (! tracks.empty())
    {
        const int index = LaneTracks (processor).trackIndexForId (currentTrackId);
        colour = (juce::Colour) tracks[(std::size_t) juce::jmax (0, index)].color;
    }

    g.saveState();
    g.reduceClipRegion (body);
    g.setOrigin (headerWidth - scrollX, body.getY());
    const auto clip = g.getClipBounds();
    const auto cx = (float) clip.getX(), cw = (float) clip.getWidth();
    const float H = (float) body.getHeight();

    std::vector<BarInfo> bars;
    {
        // Only the fields the bars need are read, under the note lock.
        const auto reads = LaneNotes (processor).read();
        const auto notes = reads.store().notes();
        bars.reserve (notes.size());
        for (const auto& n : notes)
        {
            if (n.trackId != currentTrackId)
                continue;
            const float x = n.startBeat * pixelsPerBeat;
            float w = n.lengthBeats * pixelsPerBeat;
            if (x + w < cx || x > cx + cw)
                continue;
            w = juce::jmax (4.0f, w);
            BarInfo b;
            b.noteId = n.id;
            b.midiNote = n.midiNote;
            b.value = fieldOf (n, velocityLaneMode);
            b.x = x;
            b.width = w;
            b.barHeight = (float) b.value / 127.0f * H;
            b.selected = selectedNotesSource != nullptr && selectedNotesSource->count (n.id) > 0;
            const int left = (int) std::floor (x), top = (int) std::floor (H - b.barHeight);
            const int right = (int) std::ceil (x + w - 1.0f);
            b.rect = { left, top, juce::jmax (1, right - left), (int) H - top };
            bars.push_back (b);
        }
    }
    // Later bars paint over earlier ones: selected bars, and higher notes, end on top.
    std::sort (bars.begin(), bars.end(), [] (const BarInfo& a, const BarInfo& b) {
        if (a.selected != b.selected)
            return ! a.selected;
        return a.midiNote < b.midiNote;
    });
    const auto faint = colour.withAlpha (0.25f), strip = colour.brighter (0.2f).withAlpha (0.35f);
    const auto selectedStrip = colour.brighter (0.4f), outline = juce::Colours::white.withAlpha (0.6f);
    for (const auto& b : bars)
    {
        const auto& r = b.rect;
        if (b.selected)
        {
            g.setColour (colour);
            g.fillRect (r);
            g.setColour (selectedStrip);
            g.fillRect (r.withHeight (3));
            // The 1 px outline as four whole-pixel rectangles (the float path would build edge tables).
            g.setColour (outline);
            g.fillRect (r.getX(), r.getY(), r.getWidth(), 1);
            g.fillRect (r.getX(), r.getBottom() - 1, r.getWidth(), 1);
            g.fillRect (r.getX(), r.getY() + 1, 1, r.getHeight() - 2);
            g.fillRect (r.getRight() - 1, r.getY() + 1, 1, r.getHeight() - 2);
        }
        else
        {
            g.setColour (faint);
            g.fillRect (r);
            g.setColour (strip);
            g.fillRect (r.withHeight (2));
        }
    }
    g.restoreState();
}

std::vector<int> MidiCCLanePanel::findNotesAtVelocityPos (int x, int y, int laneTop, int laneHeight) const
{
    if (! (pixelsPerBeat > 0.0f) || laneHeight <= 0)
        return {};
    const float beat = (float) (x + scrollX - headerWidth) / pixelsPerBeat;
    const float v = 1.0f - (float) (y - laneTop) / (float) laneHeight;
    if (v < 0.0f || v > 1.0f)
        return {};
    const float minLength = 4.0f / pixelsPerBeat; // the bars' 4 px minimum
    struct Candidate
    {
        int id, midiNote;
        bool selected;
    };
    std::vector<Candidate> candidates;
    {
        const auto reads = LaneNotes (processor).read();
        for (const auto& n : reads.store().notes())
            if (n.trackId == currentTrackId && n.startBeat <= beat && beat <= n.startBeat + juce::jmax (n.lengthBeats, minLength))
                candidates.push_back ({ n.id, n.midiNote, selectedNotesSource != nullptr && selectedNotesSource->count (n.id) > 0 });
    }
    std::stable_sort (candidates.begin(), candidates.end(), [] (const Candidate& a, const Candidate& b) {
        if (a.selected != b.selected)
            return a.selected;
        return a.midiNote > b.midiNote;
    });
    std::vector<int> ids;
    ids.reserve (candidates.size());
    for (const auto& c : candidates)
        ids.push_back (c.id);
    return ids;
}

int MidiCCLanePanel::findNoteAtVelocityPos (int x, int y, int laneTop, int laneHeight)
{
    const auto candidates = findNotesAtVelocityPos (x, y, laneTop, laneHeight);
    if (candidates.empty())
        return -1;
    if (candidates.size() == 1 || ! leftButtonDown())
        return candidates.front();

    const juce::uint32 now = velocityClock();
    const juce::Point<int> here (x, y);
    const bool fresh = (int) lastVelocityClickPos.getDistanceFrom (here) > 14 || now - lastVelocityClickTime > 1999u;
    const auto sameSet = [&] {
        if (candidates.size() != velocityCycleIds.size())
            return false;
        auto a = candidates, b = velocityCycleIds;
        std::sort (a.begin(), a.end());
        std::sort (b.begin(), b.end());
        return a == b;
    };
    int result = candidates.front();
    if (fresh || ! sameSet())
    {
        velocityCycleIds = candidates;
        velocityCycleIndex = 0;
    }
    else
    {
        velocityCycleIndex = (velocityCycleIndex + 1) % (int) velocityCycleIds.size();
        const int wanted = velocityCycleIds[(std::size_t) velocityCycleIndex];
        if (std::find (candidates.begin(), candidates.end(), wanted) != candidates.end())
            result = wanted;
    }
    lastVelocityClickTime = now;
    lastVelocityClickPos = here;
    return result;
}

juce::PopupMenu MidiCCLanePanel::buildVelocityContextMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, juce::String ("Set All ") + modeOf (velocityLaneMode).name + " To...");
    menu.addItem (2, "Scale By...");
    menu.addItem (3, "Add...");
    menu.addItem (4, "Randomize...");
    return menu;
}

void MidiCCLanePanel::showVelocityContextMenu()
{
    if (selectedNotesSource == nullptr || selectedNotesSource->empty())
        return;
    juce::Component::SafePointer<MidiCCLanePanel> self (this);
    const std::set<int> ids = *selectedNotesSource;
    const int mode = velocityLaneMode;
    buildVelocityContextMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (this), [self, ids, mode] (int item) {
            if (self == nullptr || item < 1 || item > 4)
                return;
            struct Ask
            {
                const char *title, *message, *initial;
            };
            const Ask asks[] = {
                { "Set Value", "Set to (0-127):", modeOf (mode).defaultText },
                { "Scale", "Scale factor (e.g., 0.5 = half, 2.0 = double):", "1.0" },
                { "Add", "Value to add (negative to subtract):", "10" },
                { "Randomize", "Random range +/- (e.g., 10):", "10" },
            };
            const auto& ask = asks[item - 1];
            auto* window = new juce::AlertWindow (ask.title, ask.message, juce::MessageBoxIconType::QuestionIcon);
            window->addTextEditor ("val", ask.initial, "Value:", false);
            window->addButton ("OK", 1);
            window->addButton ("Cancel", 0);
            window->enterModalState (true, juce::ModalCallbackFunction::create ([self, window, ids, mode, item] (int result) {
                                         if (result == 1 && self != nullptr)
                                             self->applyVelocityBatchEdit (
                                                 item, window->getTextEditorContents ("val").getFloatValue(), ids, mode);
                                         delete window;
                                     }),
                                     false);
        });
}

void MidiCCLanePanel::applyVelocityBatchEdit (int item, float f, const std::set<int>& noteIds, int mode)
{
    if (item < 1 || item > 4)
        return;
    const int lo = modeOf (mode).lowest;
    // Typed values far outside 0..127 act like the nearest of +-1000 (every
    // result is clamped to 0..127 anyway), so no conversion to int overflows.
    f = std::isnan (f) ? 0.0f : juce::jlimit (-1000.0f, 1000.0f, f);
    // A negative range counts by its size: the random source needs a positive bound.
    const int n = item == 4 ? std::abs ((int) f) : (int) f;
    const auto clampValue = [lo] (int v) { return juce::jlimit (lo, 127, v); };
    auto edit = LaneEditSteps (processor).beginEdit ({});
    zibro::noteedits::editStoredNoteValues (
        processor, noteIds, (zibro::noteedits::NoteValueField) juce::jlimit (0, 2, mode), [&] (int v) {
            switch (item)
            {
                case 1: return clampValue (n);
                case 2: return clampValue ((int) std::round ((float) v * f));
                case 3: return clampValue (v + n);
                default: return clampValue (v + juce::Random::getSystemRandom().nextInt (2 * n + 1) - n);
            }
        });
    repaint();
}
