#pragma once

// Tuning output modes: how a tuned note leaves the program, on the processor
// output and on a hosted instrument's stream. Pure functions of track records
// and the processor's mode; any thread, no allocation.

#include "model/Track.h"
#include "model/TrackListView.h"

#include <cstdint>
#include <vector>

namespace zibro::output
{
enum class TuningOutputMode : int32_t
{
    mpeBend = 0,
    noteOnTuning = 1,
    noteExpression = 2,
    all = 3,
    none = 4,
    noteExpressionAndMpe = 5,
    noteOnAndNoteExpression = 6,
};

static constexpr int defaultTuningOutputMode = 3;
static constexpr int hostedMtsMode = 7;

constexpr int clampTuningOutputMode (int m) noexcept { return m < 0 ? 0 : (m > 6 ? 6 : m); }
constexpr bool modeUsesMpeBend (int m) noexcept { return m == 0 || m == 3 || m == 5; }

// The track's own mode clamped to 0..6, or the processor's mode for -1.
int effectiveTrackMode (const Sonvale::Track& track, int processorMode) noexcept;

// MPE output is active: never in a ZODA instance, otherwise when any track's
// effective mode bends.
bool isMpeOutputActive (Sonvale::TrackListView tracks, int processorMode, bool zodaInstance) noexcept;

// Mode of the first track whose midiChannel - 1 is `channel0`; the
// processor's mode when no track uses it.
int modeForChannel (Sonvale::TrackListView tracks, int channel0, int processorMode) noexcept;

// Hosted-instrument tuning: the stored value clamped to -1..7, and a
// negative value (or no track) reading as 2, note expression.
struct HostedTuningFlags
{
    int mode = 2;
    bool memberChannelBend = false;
    bool noteOnTuning = false;
    bool noteExpression = true;
    bool mtsRetune = false;
};

HostedTuningFlags hostedTuningFlags (const Sonvale::Track* track) noexcept;
HostedTuningFlags hostedTuningFlagsForMode (int storedMode) noexcept;

// How per-note tuning can reach the instrument loaded on a hosted track.
// The plug-in host hands every note to a plug-in untuned (NoteOn.tuning 0,
// no note expression), so a mode that asks only for those by marker retunes
// nothing by itself; the instrument's own MTS or MPE support carries it.
enum class HostedTuningReach : std::uint8_t
{
    unknown = 0, // no instrument loaded: the stored mode as it is
    mts = 1,     // takes MIDI Tuning Standard retunes
    mpe = 2,     // takes per-channel bend on MPE member channels
    neither = 3, // none of them: its notes cannot be retuned
};

// The flags of the track's mode, with a marker-only mode (-1, 1, 2, 6) also
// retuning by MTS or by member-channel bend where the instrument takes it.
HostedTuningFlags hostedTuningFlags (const Sonvale::Track* track, HostedTuningReach reach) noexcept;
} // namespace zibro::output
