#pragma once

// A processor in a temporary home with a lattice view on it, painted into an
// image of a fixed size with the fit switched off, so the lattice origin is
// the centre of the body: (300, 226) in a 600 x 452 view at zoom 1.

#include "lattice/LatticeView.h"

#include "harmony/LinkStore.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "state/UndoHistory.h"
#include "support/HostParameters.h"
#include "support/MessagePump.h"
#include "support/NoteBuilders.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace latticetest
{
struct LatticeRig
{
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owner = createProcessor (ProcessorFlavour::standaloneProgram());
    ProcessorFacets& p = *owner;
    std::set<int> selection;
    std::unique_ptr<LatticeView> view;
    juce::Image image { juce::Image::ARGB, 600, 452, true };
    static constexpr float originX = 300.0f, originY = 226.0f;

    LatticeRig()
    {
        view = std::make_unique<LatticeView> (p);
        view->setSize (600, 452);
        view->fitRequested = false;
        view->selectionProvider = [this] { return selection; };
    }
    ~LatticeRig()
    {
        view.reset();
        owner.reset();
        zibrotest::pumpPending();
    }

    NotesAndLinks& notes() { return p.getNotesAndLinks(); }

    int add (int midi, float start = 0.0f, float length = 1.0f, float cents = 0.0f)
    {
        return zibrotest::addStoredNote (p, midi, start, length, 0, cents).id;
    }
    int link (int slave, int master, int sh, int mh, int octave = 0)
    {
        return zibrotest::addLink (p, slave, master, sh, mh, octave);
    }
    void edit (int id, const std::function<void (Sonvale::Note&)>& change)
    {
        change (*notes().findNoteForEdit (id));
        notes().markNoteLinkDataChanged (false);
    }

    void paint()
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        view->paint (g);
    }

    const LatticeView::PlacedNode* placedNode (int id) const
    {
        for (const auto& n : view->placed)
            if (n.noteId == id)
                return &n;
        return nullptr;
    }

    juce::Point<float> origin() const { return juce::Point<float> (originX, originY) + view->pan; }
    float step() const { return 90.0f * view->zoom; }
    size_t undoDepth() const; // in its own file, so the rig's users need not see the undo area
};
} // namespace latticetest
