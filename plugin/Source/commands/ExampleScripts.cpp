#include "commands/ExampleScripts.h"

namespace
{
const char* const humanize = R"LUA(-- Humanize velocity: moves every note's velocity by a random amount in -20..+20.
if os and os.time then math.randomseed(os.time()) else math.randomseed(0) end
local notes = zibro.get_notes() or {}
local changed = 0
for _, n in ipairs(notes) do
  local v = (n.velocity or 100) + math.random(-20, 20)
  if v < 1 then v = 1 end
  if v > 127 then v = 127 end
  zibro.set_note_velocity({ noteId = n.id, velocity = v })
  changed = changed + 1
end
print("Humanized " .. changed .. " notes (velocity +/-20)")
)LUA";

const char* const octaveDouble = R"LUA(-- Octave double: adds a copy one octave up of every note that stays in range.
local notes = zibro.get_notes() or {}
local created = 0
for _, n in ipairs(notes) do
  if n.midiNote + 12 <= 127 then
    zibro.create_note({ midiNote = n.midiNote + 12, startBeat = n.startBeat, lengthBeats = n.lengthBeats,
                        trackId = n.trackId, velocity = math.floor((n.velocity or 100) * 0.7) })
    created = created + 1
  end
end
print("Created " .. created .. " octave notes")
)LUA";

const char* const noteStats = R"LUA(-- Note statistics: counts, pitch range, averages and notes per track.
local notes = zibro.get_notes() or {}
local links = zibro.get_links() or {}
if #notes == 0 then
  print("No notes in the arrangement.")
  return
end
local lo, hi, vel, len = 127, 0, 0, 0
local perTrack = {}
for _, n in ipairs(notes) do
  if n.midiNote < lo then lo = n.midiNote end
  if n.midiNote > hi then hi = n.midiNote end
  vel = vel + (n.velocity or 0)
  len = len + (n.lengthBeats or 0)
  local t = n.trackId or 0
  perTrack[t] = (perTrack[t] or 0) + 1
end
print("=== Note Statistics ===")
print("Total notes: " .. #notes)
print("Harmonic links: " .. #links)
print("Pitch range: " .. lo .. " - " .. hi)
print("Average velocity: " .. math.floor(vel / #notes))
print(string.format("Average length: %.2f beats", len / #notes))
local ids = {}
for t in pairs(perTrack) do ids[#ids + 1] = t end
table.sort(ids)
for _, t in ipairs(ids) do print("Track " .. t .. ": " .. perTrack[t] .. " notes") end
)LUA";

const char* const filterToScale = R"LUA(-- Filter to scale: moves every note to the nearest pitch of C major.
local scale = { 0, 2, 4, 5, 7, 9, 11 }
local notes = zibro.get_notes() or {}
local moved = 0
for _, n in ipairs(notes) do
  local pc = n.midiNote % 12
  local best, bestDist = pc, 99
  for _, s in ipairs(scale) do
    local d = math.abs(pc - s)
    if d > 6 then d = 12 - d end
    if d < bestDist then best, bestDist = s, d end
  end
  local target = n.midiNote - pc + best
  if target ~= n.midiNote and target >= 0 and target <= 127 then
    zibro.move_note({ noteId = n.id, midiNote = target, startBeat = n.startBeat })
    moved = moved + 1
  end
end
print("Moved " .. moved .. " of " .. #notes .. " notes to C major")
)LUA";

const char* const retrograde = R"LUA(-- Retrograde: mirrors every note in time between the earliest start and the latest end.
local notes = zibro.get_notes() or {}
if #notes < 2 then
  print("Need at least 2 notes to reverse.")
  return
end
local first, last = math.huge, -math.huge
for _, n in ipairs(notes) do
  if n.startBeat < first then first = n.startBeat end
  if n.startBeat + n.lengthBeats > last then last = n.startBeat + n.lengthBeats end
end
for _, n in ipairs(notes) do
  zibro.move_note({ noteId = n.id, midiNote = n.midiNote, startBeat = last - (n.startBeat + n.lengthBeats) + first })
end
print("Reversed " .. #notes .. " notes")
)LUA";

const char* const velocityScale = R"LUA(-- Velocity scale: a transform with one parameter, the factor.
transform = {
  label = "Velocity Scale",
  category = "Dynamics",
  params = {
    { id = "factor", label = "Factor", type = "float", min = 0.0, max = 2.0, default = 1.0, step = 0.05 },
  },
}
function apply(p)
  local factor = (p and p.factor) or 1.0
  local notes = zibro.get_notes() or {}
  for _, n in ipairs(notes) do
    local v = math.floor((n.velocity or 100) * factor + 0.5)
    if v < 1 then v = 1 end
    if v > 127 then v = 127 end
    zibro.set_note_velocity({ noteId = n.id, velocity = v })
  end
  print("Scaled " .. #notes .. " notes by " .. factor)
end
)LUA";

const zibro::scripts::ExampleScript examples[] = {
    { "Transforms", "humanize-velocity.lua", humanize },  { "Generators", "octave-double.lua", octaveDouble },
    { "Analysis", "note-stats.lua", noteStats },          { "Transforms", "filter-to-scale.lua", filterToScale },
    { "Transforms", "retrograde.lua", retrograde },        { "Transforms", "velocity-scale.lua", velocityScale },
};
} // namespace

const zibro::scripts::ExampleScript* zibro::scripts::getExampleScripts (int& count) noexcept
{
    count = (int) (sizeof (examples) / sizeof (examples[0]));
    return examples;
}

int zibro::scripts::writeExampleScriptsIfFolderEmpty (const juce::File& scriptsFolder)
{
    if (! scriptsFolder.isDirectory() && ! scriptsFolder.createDirectory())
        return 0;
    if (scriptsFolder.getNumberOfChildFiles (juce::File::findFiles, "*") > 0)
        return 0;
    int written = 0;
    for (const auto& e : examples)
    {
        const auto folder = scriptsFolder.getChildFile (e.folder);
        folder.createDirectory();
        const auto file = folder.getChildFile (e.file);
        if (file.exists())
            continue;
        if (file.replaceWithText (juce::String (e.text), false, false, "\r\n"))
            ++written;
    }
    return written;
}
