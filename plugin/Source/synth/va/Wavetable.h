#pragma once

// Wavetable bank of the virtual-analog synthesizer.
//
// A table is one cycle of 2048 samples kept at twelve band-limited mip levels:
// level L keeps 2048 >> (L + 1) harmonics (at least 1), so an oscillator that
// reads at most 2^L table samples per output sample never aliases. The bank
// starts with 32 built-in tables computed from harmonic recipes; user tables
// (single cycles read from audio files) are appended after them.
//
// Threads: tables are immutable once appended; the audio thread reads them
// through plain pointers without locks. Building (init, generateBuiltinWaveforms,
// addFromHarmonics, loadWaveform) allocates and runs on the message thread, or
// under the owner's lock; the list is reserved for 512 entries so appending
// never moves the list or any table.
//
// Lifecycle: construct, init (builds the built-ins), then any number of
// loadWaveform calls. init replaces every table: the new tables are built into
// fresh storage first and the old ones are released only afterwards, so the
// owner must re-resolve table pointers after init (the voice manager does).

#include <array>
#include <complex>
#include <memory>
#include <string>
#include <vector>

namespace VA
{
// Mip levels as the oscillators read them. Level L holds the same harmonics
// as the table's level L, resynthesised at a power-of-two size at least 16
// times its highest harmonic, so a six-point interpolator images them below
// -100 dB, or 32 times for a four-point one (below -99 dB, and a 1/n
// spectrum far lower); each level is stored with wrap-around guard samples
// (two before, three after) so reads need no index masking. Built off the
// audio thread.
struct ReadLevels
{
    static constexpr int MAX_LEVELS = 12;
    static constexpr int GUARD_BEFORE = 2;
    static constexpr int GUARD_AFTER = 3;

    std::vector<float> samples;
    // Empty, or laid out as samples: level L + 1 at level L's size less
    // level L, so a fade between them reads blended samples once.
    std::vector<float> toNext;
    std::array<int, MAX_LEVELS> offset {}; // of the level's sample 0 in samples
    std::array<int, MAX_LEVELS> size {};   // power of two
    int count = 0;
    int points = 6; // of the interpolator: 6 or 4

    // From complex harmonic amplitudes c[0..H]: the signal is
    // c0 + sum 2 Re(c_h e^(i 2 pi h t)); level L keeps harmonics up to
    // 1024 >> L (at least 1), level 0 all of them.
    // `fades` also fills toNext.
    static ReadLevels fromHarmonics (const std::vector<std::complex<double>>& c, int points = 6, bool fades = false);
};

struct Wavetable
{
    static constexpr int TABLE_SIZE = 2048;
    static constexpr int NUM_LEVELS = 12;

    std::string name;
    std::string category;
    std::string path; // source file; empty for built-ins
    std::array<std::array<float, TABLE_SIZE>, NUM_LEVELS> levels {};
    int levelCount = 0; // NUM_LEVELS once built
    ReadLevels reads;   // filled with the levels
};

namespace FFTUtil
{
// In-place complex radix-2 FFT (size a power of two). The inverse is not
// scaled; divide by the size afterwards.
void fft (std::vector<std::complex<double>>& data, bool inverse);
} // namespace FFTUtil

class WavetableBank
{
public:
    static constexpr int MAX_TABLES = 512;
    static constexpr int NUM_BUILTIN = 32;

    WavetableBank();

    // Message thread (or the owner's prepare). Replaces all tables by the built-ins.
    void init (double sampleRate);
    // Appends the 32 built-in tables.
    void generateBuiltinWaveforms();
    // Appends one table from harmonic amplitudes (element i is harmonic i + 1).
    // Refused silently when the bank is full.
    void addFromHarmonics (const std::string& name, const std::string& category, const std::vector<double>& harmonics);
    // Appends one cycle of audio resampled to 2048 samples. Returns the new
    // index, the index of an existing table with that name, or -1 for missing,
    // too short or silent data and for a full bank.
    int loadWaveform (const std::string& name, const std::string& category, const float* samples, int count, const std::string& sourcePath);
    // loadWaveform in two steps, so the slow part can run outside the lock
    // that guards appending: build (any thread, null for missing, too short
    // or silent data), then append (the existing index for a known name, -1
    // for a full bank or a null table).
    static std::unique_ptr<Wavetable> buildWaveform (const std::string& name, const std::string& category, const float* samples,
                                                     int count, const std::string& sourcePath);
    int appendWaveform (std::unique_ptr<Wavetable> table);

    int findTable (const std::string& name) const;
    // Any thread; null for an index out of range.
    const Wavetable* getTable (int index) const noexcept;
    int getTableCount() const noexcept { return static_cast<int> (tables.size()); }
    std::vector<std::string> getTableNames() const;
    double getSampleRate() const noexcept { return sampleRate; }

    // Fills levels 1..11 from level 0 and sets levelCount.
    static void generateMipMapLevels (Wavetable& table);

private:
    static std::vector<std::unique_ptr<Wavetable>> makeList();
    static void appendBuiltins (std::vector<std::unique_ptr<Wavetable>>& list);

    double sampleRate = 44100.0;
    std::vector<std::unique_ptr<Wavetable>> tables;
};
} // namespace VA
