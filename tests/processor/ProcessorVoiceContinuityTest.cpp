#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "processor/TrackSettings.h"
#include "processor/RenderCopies.h"
#include "processor/Transport.h"
#include "processor/ProcessorFacets.h"
#include "BlockRig.h"

#include "support/PlayingHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

// A note held through edits of other notes, links and clips keeps its voice:
// the blocks sound sample for sample as a render without the edits does.
namespace
{
using namespace blocktest;

constexpr int block = 256;
constexpr int edits = 1000;
constexpr float farBeat = 4000.0f; // the edited notes never sound

struct HeldRender
{
    zibrotest::PlayingHost head { block };
    bool daw;
    Rig rig;
    ProcessorFacets& p = *rig.p;
    int track = 0;
    std::vector<int> mine; // the notes the edits made and keep
    std::vector<float> out;

    // The held note sounds through; inClip: it stands in a clip. daw: a
    // plug-in played by its host, else the program's own transport.
    HeldRender (bool inClip, bool playedByHost)
        : daw (playedByHost), rig (daw ? pluginFlavour : ProcessorFlavour::standaloneProgram(), block)
    {
        auto& first = p.getTrackSettings().getTracksForEdit().front();
        first.useExternalInstrument = false; // the sine of the internal voices, with no bank loaded
        track = first.id;
        auto& notes = p.getNotesAndLinks();
        notes.addNoteWithParams (57, 0.0f, 10000.0f, 100, track);
        notes.addNoteWithParams (64, farBeat, 1.0f, 100, track);
        if (inClip)
        {
            int clip = -1;
            EXPECT_TRUE (p.getClipEditing().wrapTrackMidiInClip (track, &clip));
        }
        EXPECT_TRUE (p.getRenderCopies().refreshRenderSnapshot());
        if (daw)
            p.setPlayHead (&head);
        else
            p.getTransport().startPreviewTransport (false);
    }
    ~HeldRender() { p.setPlayHead (nullptr); }

    void runBlock()
    {
        rig.run (block);
        if (! daw)
            rig.advance (block);
        out.insert (out.end(), rig.left(), rig.left() + block);
    }

    // Edit k: notes added before and after the held one's id, deleted again,
    // linked, re-rationed and unlinked, all far from the playhead.
    void edit (int k)
    {
        auto& notes = p.getNotesAndLinks();
        switch (k % 5)
        {
            case 0:
            case 1:
                mine.push_back (notes.addNoteWithParams (40 + k % 30, farBeat + (float) (k % 7), 1.0f, 90, track));
                break;
            case 2:
                if (mine.size() >= 2)
                {
                    const auto made = notes.createLink (mine[mine.size() - 1], mine[mine.size() - 2]);
                    (void) made;
                }
                break;
            case 3:
                if (! mine.empty())
                {
                    notes.deleteNoteById (mine.front());
                    mine.erase (mine.begin());
                }
                break;
            default:
                for (const auto& link : notes.getLinks())
                {
                    notes.setLinkRatio (link.id, 3, 2, false);
                    break;
                }
                break;
        }
        p.getRenderCopies().refreshRenderSnapshot();
    }
};

TEST (ProcessorVoiceContinuity, HeldNoteSurvivesUnrelatedEditsSampleExact)
{
    for (const bool daw : { false, true })
    for (const bool inClip : { false, true })
    {
        HeldRender quiet (inClip, daw), edited (inClip, daw);
        for (int b = 0; b < 8; ++b)
        {
            quiet.runBlock();
            edited.runBlock();
        }
        for (int k = 0; k < edits; ++k)
        {
            edited.edit (k);
            quiet.runBlock();
            edited.runBlock();
        }
        ASSERT_EQ (quiet.out.size(), edited.out.size());
        float peak = 0.0f;
        for (const float v : quiet.out)
            peak = std::max (peak, std::abs (v));
        ASSERT_GT (peak, 0.01f) << "the held note sounds";
        size_t firstDiff = quiet.out.size();
        for (size_t i = 0; i < quiet.out.size() && firstDiff == quiet.out.size(); ++i)
            if (std::memcmp (&quiet.out[i], &edited.out[i], sizeof (float)) != 0)
                firstDiff = i;
        EXPECT_EQ (firstDiff, quiet.out.size())
            << (daw ? "host playback, " : "own transport, ") << (inClip ? "clip note" : "free note") << ": first differing sample " << firstDiff << " (block "
            << firstDiff / block << ")";
    }
}
} // namespace
