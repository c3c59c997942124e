// The costs an editor feels as a hitch on a project of one linked tree
// (chain, random tree, star) at 1k, 10k and 100k notes, through the public
// calls an editor makes, with each goal printed beside its figures:
//  - the first getActualNoteFrequency / getResolvedNoteFrequency after an
//    edit (a leaf ratio, the root link's ratio), and beside it what the
//    query paid before it read the editing model: the render snapshot's
//    rebuild;
//  - linking the notes one createLink at a time (total and the longest call);
//  - a root ratio edit with cascade on a project whose stored keys are far
//    from their linked pitches, so every note's key jump is logged;
//  - the autosave: the message thread's part of it (the capture) and the
//    peak of resident memory above the start while the writer runs, beside
//    the capture as it was (the whole session document built on the message
//    thread) and the text built whole in memory.
// Medians and max over the repeats (default 21).
//
// Run: bench_editing_queries [repeats] [chain|tree|star] [size]

#include "LinkedShapes.h"
#include "ProcessorBenchSetUp.h"
#include "support/ResidentMemory.h"

#include "editing/NoteStore.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "log/DebugLog.h"
#include "processor/NoteFrequencies.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorStateSession.h"
#include "processor/ProjectSession.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "safeio/AtomicFile.h"
#include "state/ProjectStateStore.h"
#include "state/StateSerializer.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>

namespace
{
using namespace linkedbench;

enum class Form { chain, tree, star };
const char* formName (Form f) { return f == Form::chain ? "chain" : f == Form::tree ? "tree" : "star"; }

struct Project
{
    std::unique_ptr<ProcessorFacets> p;
    std::vector<int> notes;
    std::vector<int> links; // link of note k at k - 1
};

int masterOf (Form form, int k, std::mt19937& rng)
{
    return form == Form::chain ? k - 1 : form == Form::star ? 0 : (int) (rng() % (unsigned) k);
}

// `linked`: the links put in through the stores (else the notes are left apart).
// `keysOff`: every key but the root's written far below where its links put it.
Project makeProject (Form form, int count, bool linked, bool keysOff = false)
{
    zibrobench::startInTempHome();
    Project pr;
    pr.p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    auto& nl = pr.p->getNotesAndLinks();
    std::mt19937 rng (181);
    const int track = pr.p->getTrackSettings().getTracks().front().id;
    {
        auto held = nl.lockNotes();
        for (int k = 0; k < count; ++k)
        {
            Sonvale::Note n;
            n.id = nl.getNoteStore().allocateNoteId();
            n.midiNote = k == 0 ? 60 : keysOff ? 20 : 48 + (int) (rng() % 24);
            n.startBeat = 0.25f * (float) k;
            n.lengthBeats = 0.5f;
            n.trackId = track;
            n.isRoot = k == 0;
            pr.notes.push_back (n.id);
            nl.getNoteStore().appendIndexed (n);
        }
        if (linked)
            for (int k = 1; k < count; ++k)
            {
                auto link = Sonvale::harmony::blankLink();
                link.id = nl.getLinkStore().allocateLinkId();
                link.slaveNoteId = pr.notes[(size_t) k];
                link.masterNoteId = pr.notes[(size_t) masterOf (form, k, rng)];
                const bool up = k % 2 == 1;
                link.slaveHarmonic = up ? 3 : 2;
                link.masterHarmonic = up ? 2 : 3;
                nl.getLinkStore().appendLink (link);
                pr.links.push_back (link.id);
            }
    }
    nl.markNoteLinkDataChanged (true);
    pr.p->getRenderCopies().publishRenderState();
    return pr;
}

double us (double ms) { return ms * 1000.0; }

void queries (Form form, int count, int repeats)
{
    auto pr = makeProject (form, count, true);
    auto& nl = pr.p->getNotesAndLinks();
    auto& copies = pr.p->getRenderCopies();
    std::mt19937 rng (5);
    for (const bool root : { false, true })
    {
        Samples first, resolved, rebuild;
        for (int r = 0; r < repeats; ++r)
        {
            const int link = root ? pr.links.front() : pr.links.back();
            nl.setLinkRatio (link, r % 2 == 0 ? 5 : 3, r % 2 == 0 ? 4 : 2, true);
            const int id = pr.notes[rng() % pr.notes.size()];
            float hz = 0.0f;
            first.values.push_back (us (timeMs ([&] { hz = nl.getActualNoteFrequency (id); })));
            resolved.values.push_back (us (timeMs ([&] { hz += pr.p->getNoteFrequencies().getResolvedNoteFrequency (pr.notes.back()); })));
            // What the first query paid before: the snapshot built on its thread.
            rebuild.values.push_back (us (timeMs ([&] { copies.refreshRenderSnapshot(); })));
            copies.publishRenderState();
            if (hz <= 0.0f)
                std::printf ("!");
        }
        std::printf ("%-6s %7d  first query after a %-10s %8.2f / %8.2f us   resolved %8.2f / %8.2f us   (goal <= 2 us)   before: snapshot rebuild %9.1f / %9.1f us\n",
                     formName (form), count, root ? "root edit" : "leaf edit", first.median(), first.max(), resolved.median(),
                     resolved.max(), rebuild.median(), rebuild.max());
    }
}

void linking (Form form, int count)
{
    auto pr = makeProject (form, count, false);
    auto& nl = pr.p->getNotesAndLinks();
    std::mt19937 rng (181);
    Samples calls;
    double total = 0.0;
    for (int k = 1; k < count; ++k)
    {
        const int master = pr.notes[(size_t) masterOf (form, k, rng)];
        const double ms = timeMs ([&] { (void) nl.createLink (pr.notes[(size_t) k], master); });
        calls.values.push_back (ms);
        total += ms;
    }
    std::printf ("%-6s %7d  createLink one at a time: total %9.1f ms (goal at 100k <= 3000 ms), call median %.4f / max %.3f ms (goal max <= 2 ms)\n",
                 formName (form), count, total, calls.median(), calls.max());
}

void keyJumps (int count, int repeats)
{
    auto pr = makeProject (Form::chain, count, true, true);
    auto& nl = pr.p->getNotesAndLinks();
    Samples edit;
    for (int r = 0; r < repeats; ++r)
    {
        // Back to keys far from their pitches, so each cascade logs every note.
        if (r > 0)
        {
            auto held = nl.lockNotes();
            for (size_t k = 1; k < pr.notes.size(); ++k)
                if (auto* n = nl.getNoteStore().findNoteForEdit (pr.notes[k]))
                    n->midiNote = 20;
            nl.markNoteLinkDataChanged (true);
        }
        pr.p->getRenderCopies().publishRenderState();
        edit.values.push_back (timeMs ([&] { nl.setLinkRatio (pr.links.front(), r % 2 == 0 ? 5 : 3, r % 2 == 0 ? 4 : 2, true); }));
    }
    flushDebugLog();
    std::printf ("chain  %7d  root ratio edit, every key jumping (logged): %.2f / %.2f ms (issue's before: 300-530 ms at 100k; goal <= 5 ms with publish)\n",
                 count, edit.median(), edit.max());
}

// Resident memory's peak above `base` while `work` runs on this thread.
template <typename Work>
double peakAboveMiB (Work&& work)
{
    // Memory an earlier row freed goes back first, so it is not reused unseen.
    (void) ::malloc_trim (0);
    const double base = zibrobench::residentMiB();
    std::atomic<bool> done { false };
    std::atomic<double> peak { base };
    std::thread sampler ([&] {
        while (! done.load())
        {
            const double now = zibrobench::residentMiB();
            if (now > peak.load())
                peak.store (now);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    work();
    done = true;
    sampler.join();
    return peak.load() - base;
}

void autosave (Form form, int count, int repeats)
{
    auto pr = makeProject (form, count, true);
    auto& session = pr.p->getProjectSession();
    Samples capture, oldCapture, peak, oldPeak;
    for (int r = 0; r < repeats; ++r)
    {
        peak.values.push_back (peakAboveMiB ([&] {
            capture.values.push_back (timeMs ([&] { session.writeAutosave (false); }));
            while (session.isAutosaveInProgress())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }));
        // Before: the whole document on the message thread, its text whole.
        oldPeak.values.push_back (peakAboveMiB ([&] {
            AutosaveSnapshot s;
            oldCapture.values.push_back (timeMs ([&] {
                s.notes = pr.p->getNotesAndLinks().getNoteStore().copyNotes();
                s.links = pr.p->getNotesAndLinks().getLinks();
                ProcessorStateSession state (*pr.p);
                s.session = StateSerializer::createDocument (state, ProjectSession::hostStateContext, true);
            }));
            s.file = session.getRecoveryFile().getSiblingFile ("before.xml");
            (void) zibro::safeio::writeTextAtomically (s.file, zibro::recovery::recoveryText (s));
            (void) s.file.deleteFile();
        }));
        std::printf (".");
        std::fflush (stdout);
    }
    std::printf ("\n%-6s %7d  autosave on the message thread %7.2f / %7.2f ms (goal <= 2 ms), peak +%6.1f / +%6.1f MiB (goal <= +30)   before: %7.2f / %7.2f ms, peak +%6.1f / +%6.1f MiB\n",
                 formName (form), count, capture.median(), capture.max(), peak.median(), peak.max(), oldCapture.median(),
                 oldCapture.max(), oldPeak.median(), oldPeak.max());
}
} // namespace

int main (int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max (1, std::atoi (argv[1])) : 21;
    const std::string only = argc > 2 ? argv[2] : "";
    const int onlySize = argc > 3 ? std::atoi (argv[3]) : 0;
    for (const int count : { 1000, 10000, 100000 })
    {
        if (onlySize != 0 && count != onlySize)
            continue;
        for (const auto form : { Form::chain, Form::tree, Form::star })
        {
            if (! only.empty() && only != formName (form))
                continue;
            queries (form, count, repeats);
            linking (form, count);
            autosave (form, count, std::min (repeats, 5));
        }
        keyJumps (count, std::min (repeats, 5));
    }
    return 0;
}
