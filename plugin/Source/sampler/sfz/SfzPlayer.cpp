/*
 * Plays a parsed instrument: loading turns the parser's regions into Region objects with samples
 * attached, and rendering mixes the voices started from them. Incoming notes, controllers and
 * pitch wheel moves go into one queue ordered by delay; renderBlock applies each at its frame and
 * renders the stretches between. A note-on tests the regions against key, velocity, channel,
 * random value and controllers, and starts a voice for each match. Voices keep raw pointers to
 * their Region and sample data, so the region list must stay put while they sound. Key state,
 * controller values and round robin counters are shared by the note-on, note-off and pedal paths.
 */
#include "sampler/sfz/SfzPlayer.h"

#include "sampler/sfz/SfzParser.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace sfz
{
namespace
{
// Controllers are held as 0..1, so the pedal counts as down from controller value 64 of 127
// upwards.
constexpr float sustainThreshold = 64.0f / 127.0f;

// A change of 20 dB is a factor of ten in amplitude: -20 dB gives 0.1 and 0 dB gives 1.
float dbToGain (float dB) noexcept { return std::pow (10.0f, dB / 20.0f); }

// Gain rises from 0 at lo to 1 at hi. When lo equals hi there is no slope to divide by and the
// result is a plain step: 0 below lo, 1 from lo on.
float fadeIn (float x, float lo, float hi, CrossfadeCurve curve) noexcept
{
    float t = 1.0f;
    if (x < lo)
        t = 0.0f;
    else if (x < hi && hi > lo)
        t = (x - lo) / (hi - lo);
    // The square root makes the squares of matching in and out fades add up to 1, so two unrelated
    // layers keep equal power: halfway, each gets 0.707 instead of 0.5.
    return curve == CrossfadeCurve::power ? std::sqrt (t) : t;
}

// Mirror of fadeIn: 1 up to lo, falling to 0 at hi, and a step just above hi when both bounds are
// equal.
float fadeOut (float x, float lo, float hi, CrossfadeCurve curve) noexcept
{
    float t = 1.0f;
    if (x > hi)
        t = 0.0f;
    else if (x > lo && hi > lo)
        t = (hi - x) / (hi - lo);
    return curve == CrossfadeCurve::power ? std::sqrt (t) : t;
}

// An explicit velocity curve wins and is looked up by whole velocity; otherwise ampVeltrack, in
// percent, blends between constant gain and a square law.
float velocityGain (const Region& r, float vel127) noexcept
{
    const int v = std::clamp ((int) std::lround (vel127), 0, 127);
    if (r.hasVelCurve)
        return r.velCurve[(size_t) v];
    const float t = vel127 / 127.0f;
    const float track = r.ampVeltrack / 100.0f;
    // With track 1 this is t squared. With track 0.5 and velocity 64, t is 0.504 and the gain is 1
    // - 0.5 + 0.5 * 0.254 = 0.627.
    if (track >= 0.0f)
        return 1.0f - track + track * t * t;
    // Negative tracking turns the curve round: at track -1 the gain is (1 - t) squared, full at
    // velocity 0 and silent at 127.
    return 1.0f + track - track * (1.0f - t) * (1.0f - t);
}

// Cubic interpolation between d[i] and d[i + 1]; f = 0 returns the first exactly and f = 1 the
// second. It reads from d[i - 1] to d[i + 2], so the data needs readable frames before its first
// and after its last one.
inline float hermite (const float* d, int64_t i, float f) noexcept
{
    const float xm1 = d[i - 1], x0 = d[i], x1 = d[i + 1], x2 = d[i + 2];
    const float c1 = 0.5f * (x1 - xm1);
    const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
    return ((c3 * f + c2) * f + c1) * f + x0;
}
} // namespace

Player::Player() { resetState(); }
Player::~Player() = default;

void Player::setSampleRate (float rate)
{
    // The rate is a divisor in the step ratio and the held time, so zero, negative and non-finite
    // values leave the old rate in place. A voice already playing keeps the ratio it was started
    // with.
    if (rate > 0.0f && std::isfinite (rate))
        sampleRate = rate;
}

void Player::setSamplesPerBlock (int maxFrames)
{
    if (maxFrames > 0)
        samplesPerBlock = maxFrames;
}

// The pointer refers into the region list and is good only until the next load replaces that list.
const Region* Player::getRegion (int index) const noexcept
{
    return index >= 0 && index < (int) regions.size() ? &regions[(size_t) index] : nullptr;
}

// A file that cannot be read returns before finishLoad, so the instrument loaded earlier stays in
// place. Any later failure leaves no regions.
bool Player::loadSfzFile (const std::string& path)
{
    std::string text;
    if (! readWholeFile (path, text))
    {
        lastError = "cannot open " + path;
        return false;
    }
    return finishLoad (path, text);
}

// The text is not read from path; path only supplies the root folder for samples and includes and
// the name shown in messages.
bool Player::loadSfzString (const std::string& path, const std::string& text) { return finishLoad (path, text); }

// Builds the new regions in a local list and moves them into the player only when at least one has
// a sample. The old instrument is dropped first, so a failed load ends with an empty region list
// and lastError set.
bool Player::finishLoad (const std::string& path, const std::string& text)
{
    // Voices point into the regions and the sample data, so this has to come before both are
    // replaced.
    allSoundOff();
    regions.clear();
    seqCounters.clear();
    warnings.clear();
    lastError.clear();
    samples = std::make_unique<SampleCache> (memoryLimit);

    const auto root = std::filesystem::path (path).parent_path();
    auto parsed = parseSfz (text, root);
    warnings = parsed.warnings;
    if (! parsed.ok)
    {
        lastError = parsed.error;
        std::cout << "[Zibro/SFZ] " << parsed.error << " in " << path << std::endl;
        return false;
    }

    std::vector<Region> loaded;
    loaded.reserve (parsed.regions.size());
    for (const auto& pr : parsed.regions)
    {
        Region r;
        applyOpcodes (r, pr.opcodes);
        // note_offset and octave_offset move incoming notes up; moving the
        // regions down instead keeps one note number per voice.
        if (pr.noteShift != 0)
        {
            // With a shift of 12, a region on key 60 moves to 48, and its keycenter with it, so
            // incoming note 48 plays it at its original pitch. A hiKey that lands on -1 can match
            // no key, since keys start at 0.
            r.loKey = std::max (-1, r.loKey - pr.noteShift);
            r.hiKey = std::max (-1, r.hiKey - pr.noteShift);
            r.keycenter -= pr.noteShift;
            r.filKeycenter -= pr.noteShift;
            r.xfinLoKey -= pr.noteShift;
            r.xfinHiKey -= pr.noteShift;
            r.xfoutLoKey -= pr.noteShift;
            r.xfoutHiKey -= pr.noteShift;
        }
        r.samplePath = pr.samplePath;
        std::string error;
        auto file = std::filesystem::path (pr.samplePath).is_absolute() ? std::filesystem::path (pr.samplePath) : root / pr.samplePath;
        r.sample = samples->load (file, error);
        if (r.sample == nullptr)
        {
            // A missing or unreadable sample costs only its own region; the rest of the instrument
            // still loads.
            warnings.push_back (error);
            continue;
        }
        loaded.push_back (std::move (r));
    }
    warnings.insert (warnings.end(), samples->warnings().begin(), samples->warnings().end());
    for (const auto& w : warnings)
        std::cout << "[Zibro/SFZ] " << w << " (" << path << ")" << std::endl;

    if (loaded.empty())
    {
        lastError = "no playable regions";
        return false;
    }
    regions = std::move (loaded);
    // Counters pair with regions by index, so both must have the same length.
    seqCounters.assign (regions.size(), 0);
    resetState();
    return true;
}

// Puts controllers, key state, wheel, queue and round robin back to their starting values; voices
// are not touched. Controllers 7, 10 and 11 start at volume 100, centre pan and full expression,
// because zeros there would mute each voice or push it to the left.
void Player::resetState() noexcept
{
    ccValues.fill (0.0f);
    ccValues[7] = 100.0f / 127.0f;
    ccValues[10] = 64.0f / 127.0f;
    ccValues[11] = 1.0f;
    keyHeld.fill (false);
    keyVelocity.fill (0.0f);
    keyOnClock.fill (0);
    keyChannel.fill (1);
    // A negative gain means the caller set none; startVoice applies it only from 0 up.
    keyGain.fill (-1.0f);
    releasePending.fill (false);
    heldKeys = 0;
    sustainDown = false;
    pitchWheel = 0.0f;
    numEvents = 0;
    std::fill (seqCounters.begin(), seqCounters.end(), 0);
}

void Player::push (const Event& e) noexcept
{
    if (numEvents >= eventCapacity)
        return; // a full queue drops the event rather than allocate
    // Keep the queue ordered by delay, equal delays in call order.
    int at = numEvents;
    // Insertion from the back. The strict comparison stops at an equal delay, so a controller sent
    // before a note at the same frame is still applied before it.
    while (at > 0 && events[(size_t) at - 1].delay > e.delay)
    {
        events[(size_t) at] = events[(size_t) at - 1];
        --at;
    }
    events[(size_t) at] = e;
    ++numEvents;
}

void Player::hdcc (int delay, int cc, float value) noexcept
{
    if (cc < 0 || cc > 127 || ! std::isfinite (value))
        return;
    // Negative delays become 0, which makes the event due at the start of the next block.
    push ({ std::max (0, delay), EventType::cc, cc, std::clamp (value, 0.0f, 1.0f), 0.0f, 1 });
}

void Player::hdNoteOn (int delay, float note, float velocity, int channel, const NoteShape& shape) noexcept
{
    // The range test comes before rounding, and the minimum below catches the top: 127.6 is
    // accepted, rounds to 128 and plays key 127 at pitch 127.6.
    if (! std::isfinite (note) || ! std::isfinite (velocity) || note < 0.0f || note >= 128.0f)
        return;
    // A tuned note plays the regions of the key it lies nearest, retuned from there.
    const int key = std::min (127, (int) std::lround (note));
    push ({ std::max (0, delay), EventType::noteOn, key, std::clamp (velocity, 0.0f, 1.0f), note,
            channel == anyChannel ? anyChannel : std::clamp (channel, 1, 16), shape });
}

void Player::hdNoteOff (int delay, int note, float velocity) noexcept
{
    if (note < 0 || note > 127)
        return;
    push ({ std::max (0, delay), EventType::noteOff, note, velocity, 0.0f, 1 });
}

void Player::hdPitchWheel (int delay, float value) noexcept
{
    if (! std::isfinite (value))
        return;
    push ({ std::max (0, delay), EventType::pitchWheel, 0, std::clamp (value, -1.0f, 1.0f), 0.0f, 1 });
}

// The offset counts from the key itself, not from the current pitch, so repeated calls replace
// each other: note 60 with 0.5 always gives 60.5.
void Player::hdSetVoiceTuneOffset (int note, float semitones) noexcept
{
    if (note < 0 || note > 127 || ! std::isfinite (semitones))
        return;
    const float target = (float) note + semitones;
    for (auto& v : voices)
        if (v.active && v.key == note)
            v.pitchNote = target;
    // Note-ons still waiting in the queue are retuned too, so the call also works before the note
    // has started.
    for (int i = 0; i < numEvents; ++i)
        if (events[(size_t) i].type == EventType::noteOn && events[(size_t) i].number == note)
            events[(size_t) i].pitch = target;
}

void Player::allSoundOff() noexcept
{
    for (auto& v : voices)
        v.active = false;
    // Pending controllers still take effect; pending notes are dropped.
    for (int i = 0; i < numEvents; ++i)
        if (events[(size_t) i].type == EventType::cc || events[(size_t) i].type == EventType::pitchWheel)
            apply (events[(size_t) i]);
    numEvents = 0;
    // The flags and the count must be cleared together: a later note-off for one of these keys
    // then finds it not held and does not take heldKeys below zero.
    keyHeld.fill (false);
    releasePending.fill (false);
    heldKeys = 0;
}

int Player::getNumActiveVoices() const noexcept
{
    int n = 0;
    for (const auto& v : voices)
        n += v.active ? 1 : 0;
    return n;
}

// Xorshift generator. Dividing the state without its low 8 bits by 2 to the 24th gives a value
// from 0 up to but not including 1 for a 32-bit state. A state of zero would stay zero for good.
float Player::nextRandom() noexcept
{
    randomState ^= randomState << 13;
    randomState ^= randomState >> 17;
    randomState ^= randomState << 5;
    return (float) (randomState >> 8) / 16777216.0f;
}

void Player::apply (const Event& e) noexcept
{
    switch (e.type)
    {
        case EventType::noteOn:
            // A note-on with zero velocity is a note-off, as in MIDI.
            if (e.value <= 0.0f)
                noteOff (e.number);
            else
                noteOn (e.number, e.pitch, e.value, e.channel, e.shape);
            break;
        case EventType::noteOff: noteOff (e.number); break;
        case EventType::cc: setController (e.number, e.value); break;
        case EventType::pitchWheel: pitchWheel = e.value; break;
    }
}

void Player::setController (int cc, float value) noexcept
{
    ccValues[(size_t) cc] = value;
    if (cc == 64)
    {
        const bool down = value >= sustainThreshold;
        // Lifting the pedal does the work that noteOff put off: it releases the voices marked as
        // pedalHeld, then fires the release regions of the keys let go meanwhile. Repeated values
        // on the same side of the threshold change nothing.
        if (sustainDown && ! down)
        {
            sustainDown = false;
            for (auto& v : voices)
                if (v.active && v.pedalHeld)
                {
                    v.pedalHeld = false;
                    // A one-shot voice plays to its end whatever the key does, but it is still
                    // marked released, which makes it a preferred one to steal.
                    if (v.loopMode != LoopMode::oneShot)
                        releaseEnvelopes (v);
                    v.noteReleased = true;
                }
            for (int k = 0; k < 128; ++k)
                if (releasePending[(size_t) k])
                {
                    releasePending[(size_t) k] = false;
                    fireReleaseRegions (k);
                }
        }
        sustainDown = down;
    }
}

bool Player::regionMatches (const Region& r, int key, int vel, int channel, float random) const noexcept
{
    if (key < r.loKey || key > r.hiKey || vel < r.loVel || vel > r.hiVel)
        return false;
    if (channel != anyChannel && (channel < r.loChan || channel > r.hiChan))
        return false;
    // Ranges are half open, so with neighbours 0..0.5 and 0.5..1 a value of 0.5 picks only the
    // second. A hiRand of 1 has no upper limit.
    if (random < r.loRand || (random >= r.hiRand && r.hiRand < 1.0f))
        return false;
    for (const auto& c : r.ccConditions)
    {
        const float v = ccValues[(size_t) c.cc] * 127.0f;
        // The small margin absorbs rounding when a controller stored as n / 127 is scaled back to
        // n.
        if (v < c.lo - 0.01f || v > c.hi + 0.01f)
            return false;
    }
    return true;
}

void Player::noteOn (int key, float pitch, float velocity, int channel, const NoteShape& shape) noexcept
{
    const float vel127 = velocity * 127.0f;
    // Clamped to at least 1, so a very soft note that rounds to 0 still matches regions whose
    // velocity range starts at 1.
    const int vel = std::clamp ((int) std::lround (vel127), 1, 127);
    // Taken before this key is counted, so the first and legato triggers see what was held when
    // the note arrived. Striking a held key again does not count it twice.
    const int heldBefore = heldKeys;
    if (! keyHeld[(size_t) key])
        ++heldKeys;
    keyHeld[(size_t) key] = true;
    keyVelocity[(size_t) key] = vel127;
    keyOnClock[(size_t) key] = clock;
    keyChannel[(size_t) key] = channel;
    keyGain[(size_t) key] = shape.gain;
    releasePending[(size_t) key] = false;
    // All voices of one note share this number, which keeps its own layers from choking each other
    // in startVoice.
    ++eventCounter;

    // One draw serves all regions of the note, so regions that split the range 0..1 between them
    // act as alternatives.
    const float random = nextRandom();
    for (size_t i = 0; i < regions.size(); ++i)
    {
        const Region& r = regions[i];
        if (r.trigger == Trigger::release)
            continue;
        if (key < r.loKey || key > r.hiKey || vel < r.loVel || vel > r.hiVel)
            continue;
        // Round robin: every matching note advances the region's counter.
        const int step = seqCounters[i]++;
        // seqPosition counts from 1: with seqLength 3 and seqPosition 2 the region passes at steps
        // 1, 4, 7 and so on. The counter has already moved even if a later test rejects the note.
        if (r.seqLength > 1 && (step % r.seqLength) != r.seqPosition - 1)
            continue;
        if (! regionMatches (r, key, vel, channel, random))
            continue;
        if (r.trigger == Trigger::first && heldBefore > 0)
            continue;
        if (r.trigger == Trigger::legato && heldBefore == 0)
            continue;
        startVoice (r, key, pitch, vel127, false, 1.0f, shape);
    }
}

void Player::noteOff (int key) noexcept
{
    // Only a key that is held lowers the count, so a repeated note-off cannot make it negative.
    if (keyHeld[(size_t) key])
        --heldKeys;
    keyHeld[(size_t) key] = false;
    if (sustainDown)
    {
        bool any = false;
        for (auto& v : voices)
            if (v.active && v.key == key && ! v.releaseTriggered && ! v.noteReleased)
            {
                v.pedalHeld = true;
                any = true;
            }
        // The release regions wait for the pedal as well; striking the key again before then
        // cancels them.
        releasePending[(size_t) key] = true;
        (void) any;
        return;
    }
    releaseKey (key);
    fireReleaseRegions (key);
}

void Player::releaseKey (int key) noexcept
{
    // Voices started by a release trigger are skipped, because they sound as a result of the key
    // going up.
    for (auto& v : voices)
        if (v.active && v.key == key && ! v.releaseTriggered && ! v.noteReleased)
        {
            v.noteReleased = true;
            if (v.loopMode != LoopMode::oneShot)
                releaseEnvelopes (v);
        }
}

// Matches by the velocity, channel and gain stored at note-on; the note-off's own velocity plays
// no part.
void Player::fireReleaseRegions (int key) noexcept
{
    const float vel127 = keyVelocity[(size_t) key];
    const int vel = std::clamp ((int) std::lround (vel127), 1, 127);
    // The clock counts rendered frames, so time spent under the sustain pedal is part of the held
    // time.
    const float held = (float) (clock - keyOnClock[(size_t) key]) / sampleRate;
    float random = -1.0f;
    for (size_t i = 0; i < regions.size(); ++i)
    {
        const Region& r = regions[i];
        if (r.trigger != Trigger::release || key < r.loKey || key > r.hiKey || vel < r.loVel || vel > r.hiVel)
            continue;
        const int step = seqCounters[i]++;
        if (r.seqLength > 1 && (step % r.seqLength) != r.seqPosition - 1)
            continue;
        // Drawn on first need and then shared by the regions that follow; -1 marks it as not drawn
        // yet.
        if (random < 0.0f)
            random = nextRandom();
        if (! regionMatches (r, key, vel, keyChannel[(size_t) key], random))
            continue;
        ++eventCounter;
        // A release sample keeps its own envelope; the note's gain applies to it.
        NoteShape gainOnly;
        gainOnly.gain = keyGain[(size_t) key];
        // rtDecay is in dB per second held: at 6, a key held for 2 seconds starts its release
        // sample at -12 dB, about a quarter of the level.
        startVoice (r, key, (float) key, vel127, true, dbToGain (-r.rtDecay * held), gainOnly);
    }
}

// Fading voices do not count towards maxVoices, so a stolen voice can finish its short fade while
// the new one takes a free slot. The result is null only when each slot is active and none is
// fading.
Player::Voice* Player::allocateVoice() noexcept
{
    int counted = 0;
    Voice* victim = nullptr;
    for (auto& v : voices)
    {
        if (! v.active || v.fading)
            continue;
        // A smaller age means an earlier start, since ages come from a rising counter.
        ++counted;
        // Steal the oldest released voice, else the oldest voice.
        if (victim == nullptr || (v.noteReleased && ! victim->noteReleased) || (v.noteReleased == victim->noteReleased && v.age < victim->age))
            victim = &v;
    }
    if (counted >= maxVoices && victim != nullptr)
        turnOff (*victim, OffMode::fast);

    Voice* oldestFading = nullptr;
    for (auto& v : voices)
    {
        if (! v.active)
            return &v;
        if (v.fading && (oldestFading == nullptr || v.age < oldestFading->age))
            oldestFading = &v;
    }
    return oldestFading; // every slot busy: cut the oldest fading voice
}

void Player::releaseEnvelopes (Voice& v) noexcept
{
    v.amp.release();
    // The pitch envelope is started only when its depth is not zero, so it is released on the same
    // condition.
    if (v.pitchegDepth != 0.0f)
        v.pit.release();
}

void Player::turnOff (Voice& v, OffMode mode) noexcept
{
    // Marking the voice released and dropping the pedal flag keeps a later note-off or pedal lift
    // from releasing it again and replacing the short fade.
    v.noteReleased = true;
    v.pedalHeld = false;
    if (mode == OffMode::fast)
    {
        v.fading = true;
        v.amp.releaseOver (fastReleaseSeconds);
    }
    else
        releaseEnvelopes (v);
}

void Player::startVoice (const Region& r, int key, float pitch, float vel127, bool releaseTrigger, float extraGain,
                         const NoteShape& shape) noexcept
{
    const SampleData* s = r.sample.get();
    if (s == nullptr || r.polyphony == 0 || r.notePolyphony == 0)
        return;
    // r.end names the last frame to play, so 99 means 100 frames; a negative end, or one past the
    // data, plays the whole sample.
    const int64_t endFrame = r.end >= 0 ? std::min<int64_t> (r.end + 1, s->frames) : s->frames;
    if (r.offset >= endFrame)
        return;

    // Choke groups: this region's group silences voices that name it in off_by.
    if (r.group != 0)
        for (auto& v : voices)
            if (v.active && ! v.fading && v.region->hasOffBy && v.region->offBy == r.group && v.eventId != eventCounter)
                turnOff (v, v.region->offMode);

    // Fades out the oldest voices of this group until there is room for one more: with a limit of
    // 2 and two sounding, one goes. The loop ends because turnOff in fast mode sets fading, which
    // takes the voice out of the next count. A negative limit means none.
    auto limitVoices = [&] (int limit, bool sameKey) {
        if (limit < 0)
            return;
        for (;;)
        {
            int count = 0;
            Voice* oldest = nullptr;
            for (auto& v : voices)
                if (v.active && ! v.fading && v.region->group == r.group && (! sameKey || v.key == key))
                {
                    ++count;
                    if (oldest == nullptr || v.age < oldest->age)
                        oldest = &v;
                }
            if (count < limit || oldest == nullptr)
                return;
            turnOff (*oldest, OffMode::fast);
        }
    };
    limitVoices (r.polyphony, false);
    limitVoices (r.notePolyphony, true);

    Voice* slot = allocateVoice();
    if (slot == nullptr)
        return;
    Voice& v = *slot;
    // The slot may hold an earlier voice, so all its state is reset before it is filled.
    v = Voice {};
    v.active = true;
    v.region = &r;
    v.sample = s;
    v.key = key;
    v.pitchNote = pitch;
    v.velocity127 = vel127;
    v.age = ++ageCounter;
    v.eventId = eventCounter;
    v.releaseTriggered = releaseTrigger;
    v.pos = (double) r.offset;
    v.endFrame = endFrame;
    // Sample frames per output frame at original pitch: a 44100 Hz sample at an output rate of
    // 48000 advances 0.91875 frames each time.
    v.rateRatio = s->sampleRate / (double) sampleRate;

    // A loop mode set in the region wins; otherwise a loop found in the sample turns looping on.
    // Loop points are chosen the same way, one by one.
    v.loopMode = r.loopModeSet ? r.loopMode : (s->hasLoop ? LoopMode::loopContinuous : LoopMode::noLoop);
    v.loopStart = r.loopStart >= 0 ? r.loopStart : s->loopStart;
    v.loopEnd = r.loopEnd >= 0 ? r.loopEnd : s->loopEnd;
    const bool loops = v.loopMode == LoopMode::loopContinuous || v.loopMode == LoopMode::loopSustain;
    // The wrap in renderVoice divides by the loop length and reads up to loopEnd, so bounds that
    // are empty, reversed or past the data play without a loop.
    if (loops && ! (v.loopEnd > v.loopStart && v.loopEnd < s->frames))
        v.loopMode = LoopMode::noLoop;
    if (loops)
        v.endFrame = s->frames;

    const float* cc = ccValues.data();
    float volume = r.volume;
    for (const auto& m : r.volumeCc)
        volume += m.amount * cc[m.cc];
    // This gain is fixed for the life of the voice, including the controller terms below.
    // Controllers 7, 10 and 11 and the controller crossfades are read again in renderVoice, so
    // those can move while the note sounds.
    float gain = r.amplitude / 100.0f * dbToGain (volume) * velocityGain (r, vel127) * extraGain;
    if (shape.gain >= 0.0f)
        gain *= shape.gain;
    for (const auto& m : r.amplitudeCc)
        gain *= m.amount / 100.0f * cc[m.cc];
    gain *= fadeIn ((float) key, (float) r.xfinLoKey, (float) r.xfinHiKey, r.xfKeyCurve)
            * fadeOut ((float) key, (float) r.xfoutLoKey, (float) r.xfoutHiKey, r.xfKeyCurve)
            * fadeIn (vel127, (float) r.xfinLoVel, (float) r.xfinHiVel, r.xfVelCurve)
            * fadeOut (vel127, (float) r.xfoutLoVel, (float) r.xfoutHiVel, r.xfVelCurve);
    v.baseGain = gain;
    float pan = r.pan;
    for (const auto& m : r.panCc)
        pan += m.amount * cc[m.cc];
    v.basePan = std::clamp (pan / 100.0f, -1.0f, 1.0f);

    auto ampTimes = resolveEnvelope (r.ampeg, vel127, cc);
    // The caller's stages replace the region's, velocity and controller terms included.
    auto stage = [] (float& target, float value, float hi) {
        // A negative or non-finite value leaves the region's own stage as it is; others are capped
        // at an hour, or at full level for sustain.
        if (value >= 0.0f && std::isfinite (value))
            target = std::min (value, hi);
    };
    stage (ampTimes.attack, shape.attack, 3600.0f);
    stage (ampTimes.decay, shape.decay, 3600.0f);
    stage (ampTimes.sustain, shape.sustain, 1.0f);
    stage (ampTimes.release, shape.release, 3600.0f);
    v.amp.start (ampTimes, sampleRate);
    if (releaseTrigger && v.loopMode != LoopMode::oneShot && v.loopMode != LoopMode::noLoop)
        releaseEnvelopes (v); // nothing will release a looping release sample

    v.pitchegDepth = r.pitcheg.depth;
    if (v.pitchegDepth != 0.0f)
        v.pit.start (resolveEnvelope (r.pitcheg, vel127, cc), sampleRate, Envelope::Shape::linear);

    if (r.filterType != FilterType::none)
    {
        // All terms are in cents. With a keytrack of 100, a key 12 above the centre adds 1200 and
        // doubles the cutoff.
        float cents = r.filKeytrack * (float) (key - r.filKeycenter) + r.filVeltrack * vel127 / 127.0f;
        for (const auto& m : r.cutoffCc)
            cents += m.amount * cc[m.cc];
        v.cutoff = r.cutoff * std::exp2 (cents / 1200.0f);
        v.filegDepth = r.fileg.depth;
        v.filter.setType (r.filterType);
        v.filter.reset();
        if (v.filegDepth != 0.0f)
            v.fil.start (resolveEnvelope (r.fileg, vel127, cc), sampleRate);
        // Gives the filter its coefficients before the first sample; the envelope moves them
        // later.
        updateFilter (v, 0.0f);
    }
}

void Player::updateFilter (Voice& v, float egValue) noexcept
{
    const float hz = v.filegDepth != 0.0f ? v.cutoff * std::exp2 (v.filegDepth * egValue / 1200.0f) : v.cutoff;
    v.filter.setup (hz, v.region->resonance, sampleRate);
}

// Splits the block at event times so that each event takes effect on its own frame: with 512
// frames and a note at delay 100, it renders 0 to 99, starts the note, then renders the rest.
// Voices are added to what the buffers hold, so the caller clears them first.
void Player::renderBlock (float* const* out, int frames) noexcept
{
    if (out == nullptr || out[0] == nullptr || out[1] == nullptr || frames <= 0)
        return;
    int done = 0;
    int consumed = 0;
    while (done < frames)
    {
        // Takes in all events that are due, so the next one left lies beyond done and each pass
        // moves forward.
        while (consumed < numEvents && events[(size_t) consumed].delay <= done)
            apply (events[(size_t) consumed++]);
        int until = frames;
        if (consumed < numEvents)
            until = std::min (frames, events[(size_t) consumed].delay);
        for (auto& v : voices)
            if (v.active)
                renderVoice (v, out[0] + done, out[1] + done, until - done);
        clock += (uint64_t) (until - done);
        done = until;
    }
    // Events beyond this block move into the next one.
    int kept = 0;
    for (int i = consumed; i < numEvents; ++i)
    {
        Event e = events[(size_t) i];
        // Delays count from the start of a block: an event at 600 in a block of 512 becomes 88 in
        // the next. Order is kept, so the queue stays sorted.
        e.delay -= frames;
        events[(size_t) kept++] = e;
    }
    numEvents = kept;
}

void Player::renderVoice (Voice& v, float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;
    const Region& r = *v.region;

    // Pitch, controller gain and pan hold for this span; the gain ramps to its
    // new value across it so controller moves do not click.
    const float bend = pitchWheel >= 0.0f ? pitchWheel * r.bendUp : -pitchWheel * r.bendDown;
    // With a keytrack of 100, key 72 over keycenter 60 gives 12 semitones and doubles the step;
    // with 0 each key plays at the same pitch.
    const float semis = (v.pitchNote - (float) r.keycenter) * r.keytrack / 100.0f + (float) r.transpose + (r.tune + bend) / 100.0f;
    // The pitch envelope moves the step at control rate, as the filter envelope does.
    const bool pitchMoves = v.pitchegDepth != 0.0f;
    double step = std::exp2 ((double) (semis + v.pitchSemis) / 12.0) * v.rateRatio;

    const float* cc = ccValues.data();
    // Volume and expression are squared, so a controller at half way gives a quarter of the
    // amplitude.
    float gain = v.baseGain * dbToGain (volumeDb) * cc[7] * cc[7] * cc[11] * cc[11];
    for (const auto& x : r.xfinCc)
        gain *= fadeIn (cc[x.cc] * 127.0f, x.lo, x.hi, r.xfCcCurve);
    for (const auto& x : r.xfoutCc)
        gain *= fadeOut (cc[x.cc] * 127.0f, x.lo, x.hi, r.xfCcCurve);
    // Controller 10 at 64 adds nothing and at 127 adds a full right; 0 gives slightly below -1,
    // which the clamp catches.
    const float pan = std::clamp (v.basePan + (cc[10] * 127.0f - 64.0f) / 63.0f, -1.0f, 1.0f);
    // Equal power pan over a quarter circle. The factor of root two brings the centre to a gain of
    // 1 on both sides, and a hard pan to 1.414 on one.
    const float angle = (pan + 1.0f) * 0.785398163f;
    const float targetL = gain * std::cos (angle) * 1.41421356f;
    const float targetR = gain * std::sin (angle) * 1.41421356f;
    // A new voice starts at its target, since a ramp up from zero would soften the attack.
    if (! v.gainsSet)
    {
        v.gainL = targetL;
        v.gainR = targetR;
        v.gainsSet = true;
    }
    const float dL = (targetL - v.gainL) / (float) n, dR = (targetR - v.gainR) / (float) n;
    float gL = v.gainL, gR = v.gainR;

    const float* dataL = v.sample->leftData();
    const float* dataR = v.sample->rightData();
    const bool stereo = v.sample->channels == 2;
    const bool filtered = v.filter.getType() != FilterType::none;
    const bool filterMoves = filtered && v.filegDepth != 0.0f;
    double pos = v.pos;

    for (int i = 0; i < n; ++i)
    {
        gL += dL;
        gR += dR;
        // One step change per 32 frames saves an exp2 on each frame. The envelope still advances
        // frame by frame, so its timing holds, and the countdown lives in the voice so it carries
        // across spans.
        if (pitchMoves && --v.pitchCountdown <= 0)
        {
            v.pitchCountdown = 32;
            float eg = 0.0f;
            for (int k = 0; k < 32; ++k)
                eg = v.pit.next();
            v.pitchSemis = v.pitchegDepth * eg / 100.0f;
            step = std::exp2 ((double) (semis + v.pitchSemis) / 12.0) * v.rateRatio;
        }
        // While the envelope is in its delay stage the sample position does not move, so the
        // attack of the sample is not lost.
        if (v.amp.inDelay())
        {
            v.amp.next();
            continue;
        }
        // loopSustain stops wrapping once the amplitude envelope is released, and the voice plays
        // on towards endFrame.
        const bool looping = v.loopMode == LoopMode::loopContinuous || (v.loopMode == LoopMode::loopSustain && ! v.amp.isReleased());
        // loopEnd is the last frame of the loop. With a loop from 100 to 199, position 200.5
        // becomes 100.5; fmod keeps the fraction and copes with steps longer than the loop.
        if (looping && pos >= (double) (v.loopEnd + 1))
            pos = (double) v.loopStart + std::fmod (pos - (double) v.loopStart, (double) (v.loopEnd + 1 - v.loopStart));
        if (pos >= (double) v.endFrame)
        {
            v.active = false;
            break;
        }
        const int64_t idx = (int64_t) pos;
        const float frac = (float) (pos - (double) idx);
        float sl = hermite (dataL, idx, frac);
        float sr = stereo ? hermite (dataR, idx, frac) : sl;
        const float env = v.amp.next();
        if (filtered)
        {
            if (filterMoves && --v.filterCountdown <= 0)
            {
                v.filterCountdown = 32;
                float eg = 0.0f;
                for (int k = 0; k < 32; ++k)
                    eg = v.fil.next();
                updateFilter (v, eg);
            }
            sl = v.filter.process (sl, 0);
            // A mono sample runs only the first filter channel and copies its output, after
            // filtering, to the right side.
            sr = stereo ? v.filter.process (sr, 1) : sl;
        }
        left[i] += sl * env * gL;
        right[i] += sr * env * gR;
        pos += step;
        if (v.amp.isDone())
        {
            v.active = false;
            break;
        }
    }
    v.pos = pos;
    // Storing the exact targets, not the summed gL and gR, keeps rounding errors from building up
    // from span to span.
    v.gainL = targetL;
    v.gainR = targetR;
}
} // namespace sfz
