#pragma once

// Perfect harmony: retunes a selection to pure intervals by replacing the
// links among it with a network of simple just ratios. These are the
// processor-free stages: the note table, fitting a just ratio to an interval,
// the ranked candidate scan, the five link passes (spanning, common tones,
// extra masters, zone bridges, connectivity repair) and the statistics and
// summary line. The processor supplies a LinkHost that reads present
// frequencies and makes links, and does the undo and notification around it.
//
// Message thread (the host's operations are the processor's message-thread
// link operations); nothing here keeps state between runs.
//
// Rankings compare quantised keys (1e-9 steps) instead of "within 1e-9"
// tolerances, so every order is a strict weak ordering.

#include "jichord/JIChordGenerator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Sonvale::harmony::perfect
{
struct PerfectHarmonyOptions
{
    bool saveUndo = true;
    int primeLimit = 5;
    double tenneyCeiling = 9.0;
    double maxResidualCents = 18.0;
    double maxScanDistanceBeats = 0.0;
    double nearOverlapBeats = 0.125;
    int maxParentsPerNote = 8;
    double redundantParentAgreementCents = 6.0;
    bool connectTemporalZones = true;
    double temporalZoneMaxGapBeats = 2.0;
    int maxTemporalLinksPerZoneBoundary = 1;
    bool linkCommonTones = true;
    double commonToneReachBeats = 8.0;
};

struct PerfectHarmonyResult
{
    int notesConsidered = 0;
    int candidateEdges = 0;
    int linksCreated = 0;
    int rejectedResidual = 0;
    int rejectedDistance = 0;
    int rejectedCycle = 0;
    int rejectedContradiction = 0;
    int temporalBridgeLinks = 0;
    int commonToneLinks = 0;
    int unlinkedNotes = 0;
    double meanTenney = 0.0;
    double worstTenney = 0.0;
    double meanResidualCents = 0.0;
    double worstResidualCents = 0.0;
    double parentPathDisagreementMax = 0.0;
};

struct NoteInfo
{
    int id = 0;
    int midiNote = 60;
    float start = 0.0f;
    float end = 0.0f;
    double frequency = 0.0;
};

// A proposed link slave <- master with the two harmonics.
struct Candidate
{
    int masterId = 0;
    int slaveId = 0;
    int slaveHarmonic = 1;
    int masterHarmonic = 1;
    double tenney = 0.0;
    double residualCents = 0.0;
    double distanceBeats = 0.0;
    double score = 0.0;
};

struct RatioFit
{
    int numerator = 1;
    int denominator = 1;
    double tenney = 0.0;
    double residualCents = 0.0;
};

inline constexpr int ratioListSize = 768;
inline constexpr size_t candidateCap = 200000;

// The options with the clamps applied at use.
PerfectHarmonyOptions clampOptions (const PerfectHarmonyOptions& options) noexcept;

// The just ratios a run fits against (prime limit and ceiling already clamped).
std::vector<JIChord::Ratio> ratioList (const PerfectHarmonyOptions& clamped);

// The simplest ratio (least 2T + residual, earlier on ties) within the residual
// limit and the Tenney ceiling, the octave left aside; nothing when none fits.
std::optional<RatioFit> fitRatio (double q, const std::vector<JIChord::Ratio>& ratios, double maxResidualCents,
                                  double tenneyCeiling) noexcept;

// Master a, slave b: a candidate scored 10T + residual, the harmonics turned
// round when the slave lies below its master.
std::optional<Candidate> fitPair (const NoteInfo& master, const NoteInfo& slave,
                                  const std::vector<JIChord::Ratio>& ratios, double maxResidualCents,
                                  double tenneyCeiling) noexcept;

// By start, end, id.
void sortNoteTable (std::vector<NoteInfo>& table);

// By score, residual, master id, slave id.
void rankCandidates (std::vector<Candidate>& candidates);

// Pairs the sorted table within the time window and ranks what fits. Sets
// candidateEdges, rejectedResidual and rejectedDistance; `log` receives the
// cap line when the 200000-candidate cap ends the scan.
std::vector<Candidate> scanCandidates (const std::vector<NoteInfo>& sortedTable,
                                       const std::vector<JIChord::Ratio>& ratios,
                                       const PerfectHarmonyOptions& clamped, PerfectHarmonyResult& result,
                                       std::string* capLogLine = nullptr);

// What the link passes need of the project.
class LinkHost
{
public:
    virtual ~LinkHost() = default;
    virtual bool wouldCreateCycle (int slaveId, int masterId) = 0;
    // A link slave <- master by the two harmonics, its octave chosen from the
    // two notes' keys; false when refused.
    virtual bool createLink (int slaveId, int masterId, int slaveHarmonic, int masterHarmonic) = 0;
    // The present solved frequency, links made so far included.
    virtual double presentFrequency (int noteId) = 0;
    // The key of a stored free note; nothing for any other id.
    virtual std::optional<int> storedNoteKey (int noteId) = 0;
    virtual void log (const std::string& line) = 0;
};

// The five passes over an already-cleared selection. Returns the applied
// candidates in creation order; counts into result.
std::vector<Candidate> runLinkPasses (const std::vector<NoteInfo>& sortedTable,
                                      const std::vector<Candidate>& ranked,
                                      const std::vector<JIChord::Ratio>& ratios,
                                      const PerfectHarmonyOptions& clamped, LinkHost& host,
                                      PerfectHarmonyResult& result);

// Means, maxima and unlinked notes from the applied links.
void fillStatistics (const std::vector<Candidate>& applied, PerfectHarmonyResult& result);

// "[PERFECT HARMONY] notes=... unlinked=..."
std::string summaryLine (const PerfectHarmonyResult& result);
} // namespace Sonvale::harmony::perfect
