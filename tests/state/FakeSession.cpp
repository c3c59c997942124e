/*
 * Answers the serializer's session callbacks from plain members and counts the notifications it
 * gets. Access to notes, links, loops, tracks and id counters goes through a lock check that
 * counts a violation instead of failing, so a test compares the total at the end.
 */
#include "FakeSession.h"

namespace zibrotest
{
FakeSession::FakeSession() { tempo.setPoints ({ { 0.0, 120.0 } }); }

FakeSession::~FakeSession() = default;

// A lock held by another thread counts as not held.
void FakeSession::check() { unlockedCalls += Sonvale::editing::ScopedNoteLock::isHeldByCurrentThread (lock) ? 0 : 1; }

juce::SpinLock& FakeSession::stateLock() { return lock; }

// The check covers the moment of the call; later use of the returned reference is not seen.
std::vector<Sonvale::Note>& FakeSession::notes() { check(); return noteList; }

std::vector<Sonvale::HarmonicLink>& FakeSession::links() { check(); return linkList; }

std::vector<Sonvale::NoteLoop>& FakeSession::noteLoops() { check(); return loopList; }

const std::vector<Sonvale::Track>& FakeSession::tracks() { check(); return trackList; }

std::int32_t FakeSession::nextNoteId() { check(); return nextNote; }

void FakeSession::setNextNoteId (std::int32_t v) { check(); nextNote = v; }

std::int32_t FakeSession::nextLinkId() { check(); return nextLink; }

void FakeSession::setNextLinkId (std::int32_t v) { check(); nextLink = v; }

std::int32_t FakeSession::nextLoopId() { check(); return nextLoop; }

void FakeSession::setNextLoopId (std::int32_t v) { check(); nextLoop = v; }

void FakeSession::rebuildNoteIdIndex() { check(); ++noteIndexRebuilds; }

void FakeSession::rebuildLinkIdIndex() { check(); ++linkIndexRebuilds; }

// The identifiers are read and set without the check, so these calls never raise unlockedCalls.
juce::String FakeSession::instanceUuid() { return instance; }

void FakeSession::setInstanceUuid (const juce::String& u) { instance = u; }

juce::String FakeSession::projectUuid() { return project; }

void FakeSession::setProjectUuid (const juce::String& u) { project = u; }

zibro::state::FrameSettings& FakeSession::frameSettings() { return frame; }

void FakeSession::applyUserThemePreference() { ++themeApplications; }

void FakeSession::clearForFullRestore() { check(); ++fullClears; }

void FakeSession::debugLog (const juce::String& line) { log.add (line); }

// Hands out a deep copy that the caller owns. parameterTree must not be null here, so a test that
// replaces it needs well-formed XML.
std::unique_ptr<juce::XmlElement> FakeSession::parameterTreeXml() { return std::make_unique<juce::XmlElement> (*parameterTree); }

void FakeSession::replaceParameterTree (const juce::XmlElement& tree) { parameterTree = std::make_unique<juce::XmlElement> (tree); }

TempoMap* FakeSession::tempoMap() { return &tempo; }

TimeSignatureMap* FakeSession::timeSignatureMap() { return &signature; }

// Kept apart from numerator and denominator, so a restore does not change what currentNumerator()
// and currentDenominator() report.
void FakeSession::timeSignatureRestored (int n, int d, double) { restoredNumerator = n; restoredDenominator = d; }

int FakeSession::currentNumerator() { return numerator; }

int FakeSession::currentDenominator() { return denominator; }

// Only the flag of the latest call is kept, while the counter covers all of them.
void FakeSession::reconcileTempoAfterLoad (bool applied) { ++tempoReconciles; lastTempoMapApplied = applied; }

zibro::state::KeptElements& FakeSession::keptElements() { return kept; }

zibro::state::MtsEspSwitches FakeSession::mtsEspSwitches() { return mtsSwitches; }

void FakeSession::mtsEspSwitchesRestored (const zibro::state::MtsEspSwitches& s)
{
    check();
    mtsSwitches = s;
    // The counter tells a restore with unchanged values from no restore at all.
    ++mtsRestores;
}
} // namespace zibrotest
