#pragma once

// A session with plain members for the state document tests. Every model
// callback records whether the calling thread held the state lock, so a test
// can prove the serializer never touches the model without it.

#include "editing/ScopedNoteLock.h"
#include "state/KeptElements.h"
#include "state/StatePacking.h"
#include "state/StateSession.h"

#include <juce_core/juce_core.h>

namespace zibrotest
{
struct FakeSession : zibro::state::StateSession
{
    juce::SpinLock lock;
    std::vector<Sonvale::Note> noteList;
    std::vector<Sonvale::HarmonicLink> linkList;
    std::vector<Sonvale::NoteLoop> loopList;
    std::vector<Sonvale::Track> trackList;
    std::int32_t nextNote = 1, nextLink = 1, nextLoop = 1;
    juce::String instance = "instance-1", project;
    zibro::state::FrameSettings frame;
    zibro::state::KeptElements kept;
    TempoMap tempo;
    TimeSignatureMap signature;
    int numerator = 4, denominator = 4;
    int restoredNumerator = 0, restoredDenominator = 0;
    int themeApplications = 0, noteIndexRebuilds = 0, linkIndexRebuilds = 0, fullClears = 0, tempoReconciles = 0;
    bool lastTempoMapApplied = false;
    std::unique_ptr<juce::XmlElement> parameterTree = std::make_unique<juce::XmlElement> ("Parameters");
    int unlockedCalls = 0;
    juce::StringArray log;

    FakeSession() { tempo.setPoints ({ { 0.0, 120.0 } }); }

    void check() { unlockedCalls += Sonvale::editing::ScopedNoteLock::isHeldByCurrentThread (lock) ? 0 : 1; }

    juce::SpinLock& stateLock() override { return lock; }
    std::vector<Sonvale::Note>& notes() override { check(); return noteList; }
    std::vector<Sonvale::HarmonicLink>& links() override { check(); return linkList; }
    std::vector<Sonvale::NoteLoop>& noteLoops() override { check(); return loopList; }
    const std::vector<Sonvale::Track>& tracks() override { check(); return trackList; }
    std::int32_t nextNoteId() override { check(); return nextNote; }
    void setNextNoteId (std::int32_t v) override { check(); nextNote = v; }
    std::int32_t nextLinkId() override { check(); return nextLink; }
    void setNextLinkId (std::int32_t v) override { check(); nextLink = v; }
    std::int32_t nextLoopId() override { check(); return nextLoop; }
    void setNextLoopId (std::int32_t v) override { check(); nextLoop = v; }
    void rebuildNoteIdIndex() override { check(); ++noteIndexRebuilds; }
    void rebuildLinkIdIndex() override { check(); ++linkIndexRebuilds; }
    juce::String instanceUuid() override { return instance; }
    void setInstanceUuid (const juce::String& u) override { instance = u; }
    juce::String projectUuid() override { return project; }
    void setProjectUuid (const juce::String& u) override { project = u; }
    zibro::state::FrameSettings& frameSettings() override { return frame; }
    void applyUserThemePreference() override { ++themeApplications; }
    void clearForFullRestore() override { check(); ++fullClears; }
    void debugLog (const juce::String& line) override { log.add (line); }
    std::unique_ptr<juce::XmlElement> parameterTreeXml() override { return std::make_unique<juce::XmlElement> (*parameterTree); }
    void replaceParameterTree (const juce::XmlElement& tree) override { parameterTree = std::make_unique<juce::XmlElement> (tree); }
    TempoMap* tempoMap() override { return &tempo; }
    TimeSignatureMap* timeSignatureMap() override { return &signature; }
    void timeSignatureRestored (int n, int d, double) override { restoredNumerator = n; restoredDenominator = d; }
    int currentNumerator() override { return numerator; }
    int currentDenominator() override { return denominator; }
    void reconcileTempoAfterLoad (bool applied) override { ++tempoReconciles; lastTempoMapApplied = applied; }
    zibro::state::KeptElements& keptElements() override { return kept; }
    zibro::state::MtsEspSwitches mtsSwitches;
    int mtsRestores = 0;
    zibro::state::MtsEspSwitches mtsEspSwitches() override { return mtsSwitches; }
    void mtsEspSwitchesRestored (const zibro::state::MtsEspSwitches& s) override
    {
        check();
        mtsSwitches = s;
        ++mtsRestores;
    }
};

inline Sonvale::Note makeNote (int id, int midi, float start, int trackId = 0)
{
    Sonvale::Note n;
    n.id = id;
    n.midiNote = midi;
    n.startBeat = start;
    n.trackId = trackId;
    return n;
}

inline Sonvale::HarmonicLink makeLink (int id, int slave, int master, int sh = 3, int mh = 2, int oct = 0)
{
    return { id, slave, master, sh, mh, oct };
}

// The document as text without its save time, for byte comparisons. Written
// as the host state packs it: JUCE's one-line text crashes on an element with
// text beside child elements, which a restored document may hold.
inline juce::String withoutTimestamp (const juce::XmlElement& root)
{
    juce::XmlElement copy (root);
    copy.removeAttribute ("saveTimestamp");
    juce::MemoryBlock packed;
    zibro::state::packXml (copy, packed);
    // After the 8-byte header, up to the terminating zero.
    return juce::String::fromUTF8 (static_cast<const char*> (packed.getData()) + 8, (int) packed.getSize() - 9);
}

inline std::unique_ptr<juce::XmlElement> xml (const juce::String& text)
{
    return juce::parseXML (text);
}
} // namespace zibrotest
