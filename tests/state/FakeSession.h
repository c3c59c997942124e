#pragma once

// A session with plain members for the state document tests. Every model
// callback records whether the calling thread held the state lock, so a test
// can prove the serializer never touches the model without it. Its calls
// are compiled once (FakeSession.cpp), not in every test that includes it.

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

    FakeSession();
    ~FakeSession() override;

    void check();

    juce::SpinLock& stateLock() override;
    std::vector<Sonvale::Note>& notes() override;
    std::vector<Sonvale::HarmonicLink>& links() override;
    std::vector<Sonvale::NoteLoop>& noteLoops() override;
    const std::vector<Sonvale::Track>& tracks() override;
    std::int32_t nextNoteId() override;
    void setNextNoteId (std::int32_t v) override;
    std::int32_t nextLinkId() override;
    void setNextLinkId (std::int32_t v) override;
    std::int32_t nextLoopId() override;
    void setNextLoopId (std::int32_t v) override;
    void rebuildNoteIdIndex() override;
    void rebuildLinkIdIndex() override;
    juce::String instanceUuid() override;
    void setInstanceUuid (const juce::String& u) override;
    juce::String projectUuid() override;
    void setProjectUuid (const juce::String& u) override;
    zibro::state::FrameSettings& frameSettings() override;
    void applyUserThemePreference() override;
    void clearForFullRestore() override;
    void debugLog (const juce::String& line) override;
    std::unique_ptr<juce::XmlElement> parameterTreeXml() override;
    void replaceParameterTree (const juce::XmlElement& tree) override;
    TempoMap* tempoMap() override;
    TimeSignatureMap* timeSignatureMap() override;
    void timeSignatureRestored (int n, int d, double) override;
    int currentNumerator() override;
    int currentDenominator() override;
    void reconcileTempoAfterLoad (bool applied) override;
    zibro::state::KeptElements& keptElements() override;
    zibro::state::MtsEspSwitches mtsSwitches;
    int mtsRestores = 0;
    zibro::state::MtsEspSwitches mtsEspSwitches() override;
    void mtsEspSwitchesRestored (const zibro::state::MtsEspSwitches& s) override;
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
