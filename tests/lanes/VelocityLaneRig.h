/*
 * Sets up a lane panel whose surroundings a test can steer: selection, clock and left button are
 * fields of the rig, which the panel reaches through a pointer and two callbacks. Notes are stored
 * in the processor and read back from it, and the bars can be painted into an image to check
 * pixels.
 */
#pragma once

// What the velocity lane tests share.

#include "LanesRig.h"

#include "model/Note.h"
#include "model/Track.h"
#include "processor/NotesAndLinks.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"

#include <limits>
#include <set>

using lanestest::LanesRig;

namespace velocitylanetest
{
struct VelocityRig : LanesRig
{
    Sonvale::editing::NoteSelection selection;
    juce::uint32 now = 100000;
    bool leftDown = true;
    int t0 = 0;

    VelocityRig()
    {
        t0 = trackId (0);
        panel->currentTrackId = t0;
        panel->setScrollAndZoom (0, 40.0f, 4, 4, 0, 0.0f, true, 4);
        // These hooks belong to this panel alone: after remake() the new one has none of them.
        panel->selectedNotesSource = &selection;
        panel->velocityClock = [this] { return now; };
        panel->leftButtonDown = [this] { return leftDown; };
    }

    // A track of -100 stands for t0, which a default argument cannot name.
    int note (int midi, float start, float length, int velocity = 127, int track = -100)
    {
        const auto n = zibrotest::addStoredNote (*p, midi, start, length, track == -100 ? t0 : track);
        auto held = p->getNotesAndLinks().lockNotes();
        p->getNotesAndLinks().findNoteForEdit (n.id)->velocity = velocity;
        return n.id;
    }

    const Sonvale::Note& stored (int id) { return *p->getNotesAndLinks().findNoteById (id); }

    juce::Colour trackColour() { return (juce::Colour) p->getTrackSettings().getTracks()[0].color; }

    // The bars of an 80 px body at the panel's x 60, drawn over black.
    juce::Image bars (int width = 400)
    {
        juce::Image image (juce::Image::ARGB, width, 80, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        panel->paintVelocityBars (g, { MidiCCLanePanel::headerWidth, 0, width - MidiCCLanePanel::headerWidth, 80 });
        return image;
    }
};
} // namespace velocitylanetest
