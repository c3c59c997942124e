/*
 * Stores the operator wiring as constant data and returns a row by reference, so choosing an
 * algorithm builds and copies nothing. Inputs and carriers are bit sets made with op(), while the
 * two feedback fields are plain operator numbers 1..6, and the two forms must not be mixed. Rows
 * may share a graph and differ only in feedback: rows 1 and 2 have the same inputs and carriers,
 * but loop operator 6 and operator 2.
 */
#include "synth/fm/core/FmAlgorithms.h"

namespace fmcore
{
namespace
{
// Maps a front-panel number 1..6 to its bit: op (1) is 0x01, op (4) is 0x08, op (6) is 0x20.
// Several modulators are joined with |, so op (4) | op (5) gives 0x18. An operator without inputs
// is written as a plain 0, since op (0) would shift by -1.
constexpr std::uint8_t op (int n) { return static_cast<std::uint8_t> (1u << (n - 1)); }

// Each row: modulators of operators 1..6, carriers, feedback source, target.
constexpr Algorithm kAlgorithms[32] = {
    /*  1 */ { { op (2), 0, op (4), op (5), op (6), 0 }, op (1) | op (3), 6, 6 },
    /*  2 */ { { op (2), 0, op (4), op (5), op (6), 0 }, op (1) | op (3), 2, 2 },
    /*  3 */ { { op (2), op (3), 0, op (5), op (6), 0 }, op (1) | op (4), 6, 6 },
    /*  4 */ { { op (2), op (3), 0, op (5), op (6), 0 }, op (1) | op (4), 4, 6 },
    /*  5 */ { { op (2), 0, op (4), 0, op (6), 0 }, op (1) | op (3) | op (5), 6, 6 },
    /*  6 */ { { op (2), 0, op (4), 0, op (6), 0 }, op (1) | op (3) | op (5), 5, 6 },
    /*  7 */ { { op (2), 0, op (4) | op (5), 0, op (6), 0 }, op (1) | op (3), 6, 6 },
    /*  8 */ { { op (2), 0, op (4) | op (5), 0, op (6), 0 }, op (1) | op (3), 4, 4 },
    /*  9 */ { { op (2), 0, op (4) | op (5), 0, op (6), 0 }, op (1) | op (3), 2, 2 },
    /* 10 */ { { op (2), op (3), 0, op (5) | op (6), 0, 0 }, op (1) | op (4), 3, 3 },
    /* 11 */ { { op (2), op (3), 0, op (5) | op (6), 0, 0 }, op (1) | op (4), 6, 6 },
    /* 12 */ { { op (2), 0, op (4) | op (5) | op (6), 0, 0, 0 }, op (1) | op (3), 2, 2 },
    /* 13 */ { { op (2), 0, op (4) | op (5) | op (6), 0, 0, 0 }, op (1) | op (3), 6, 6 },
    /* 14 */ { { op (2), 0, op (4), op (5) | op (6), 0, 0 }, op (1) | op (3), 6, 6 },
    /* 15 */ { { op (2), 0, op (4), op (5) | op (6), 0, 0 }, op (1) | op (3), 2, 2 },
    /* 16 */ { { op (2) | op (3) | op (5), 0, op (4), 0, op (6), 0 }, op (1), 6, 6 },
    /* 17 */ { { op (2) | op (3) | op (5), 0, op (4), 0, op (6), 0 }, op (1), 2, 2 },
    /* 18 */ { { op (2) | op (3) | op (4), 0, 0, op (5), op (6), 0 }, op (1), 3, 3 },
    /* 19 */ { { op (2), op (3), 0, op (6), op (6), 0 }, op (1) | op (4) | op (5), 6, 6 },
    /* 20 */ { { op (3), op (3), 0, op (5) | op (6), 0, 0 }, op (1) | op (2) | op (4), 3, 3 },
    /* 21 */ { { op (3), op (3), 0, op (6), op (6), 0 }, op (1) | op (2) | op (4) | op (5), 3, 3 },
    /* 22 */ { { op (2), 0, op (6), op (6), op (6), 0 }, op (1) | op (3) | op (4) | op (5), 6, 6 },
    /* 23 */ { { 0, op (3), 0, op (6), op (6), 0 }, op (1) | op (2) | op (4) | op (5), 6, 6 },
    /* 24 */ { { 0, 0, op (6), op (6), op (6), 0 }, op (1) | op (2) | op (3) | op (4) | op (5), 6, 6 },
    /* 25 */ { { 0, 0, 0, op (6), op (6), 0 }, op (1) | op (2) | op (3) | op (4) | op (5), 6, 6 },
    /* 26 */ { { 0, op (3), 0, op (5) | op (6), 0, 0 }, op (1) | op (2) | op (4), 6, 6 },
    /* 27 */ { { 0, op (3), 0, op (5) | op (6), 0, 0 }, op (1) | op (2) | op (4), 3, 3 },
    /* 28 */ { { op (2), 0, op (4), op (5), 0, 0 }, op (1) | op (3) | op (6), 5, 5 },
    /* 29 */ { { 0, 0, op (4), 0, op (6), 0 }, op (1) | op (2) | op (3) | op (5), 6, 6 },
    /* 30 */ { { 0, 0, op (4), op (5), 0, 0 }, op (1) | op (2) | op (3) | op (6), 5, 5 },
    /* 31 */ { { 0, 0, 0, 0, op (6), 0 }, op (1) | op (2) | op (3) | op (4) | op (5), 6, 6 },
    /* 32 */ { { 0, 0, 0, 0, 0, 0 }, 0x3F, 6, 6 },
};
} // namespace

// The mask wraps rather than clamps: 32 gives row 0 and -1 gives row 31. It keeps the index in
// bounds only because the table has exactly 32 rows, a power of two. The reference points into
// static data and stays valid for the whole run.
const Algorithm& algorithm (int index) noexcept { return kAlgorithms[index & 31]; }
} // namespace fmcore
