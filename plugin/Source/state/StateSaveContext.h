#pragma once

// The purpose of one save or restore of the state document. The numbers are
// stable: callers pass them through and the host-state holder keeps 3.

enum class StateSaveContext : int
{
    Project = 0,
    Preset = 1,
    Duplicate = 2,    // undo and redo snapshots, the format round-trip self-test
    Unspecified = 3   // the host state; restores like Project
};

namespace zibro::state
{
using ::StateSaveContext;

// The text of the root's saveContext attribute; empty for Unspecified (no attribute).
inline const char* saveContextAttributeText (StateSaveContext context) noexcept
{
    switch (context)
    {
        case StateSaveContext::Preset:      return "preset";
        case StateSaveContext::Duplicate:   return "duplicate";
        case StateSaveContext::Unspecified: return "";
        case StateSaveContext::Project:     break;
    }
    return "project";
}
} // namespace zibro::state
