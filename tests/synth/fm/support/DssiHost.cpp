/*
 * Drives one plug-in instance through the C function tables of DSSI and LADSPA, kept behind opaque
 * pointers so that the class needs neither API in its header. The constructor opens the library
 * and keeps the descriptor; instantiate() then creates the handle, wires the ports and sets ready,
 * which the configure, program and render calls test before they touch the handle. render() moves
 * the output ports along its result buffers block by block, and runSilence() points them back at
 * scratch. Without the two API headers the bodies shrink to stubs and ready stays false.
 */
#include "DssiHost.h"

#if __has_include(<dssi.h>) && __has_include(<ladspa.h>)
#include <dlfcn.h>
#include <dssi.h>
#define ZIBRO_HAVE_DSSI 1
#endif

#include <algorithm>

namespace fmtest
{
#ifdef ZIBRO_HAVE_DSSI
namespace
{
const DSSI_Descriptor* dssi (const void* d) { return static_cast<const DSSI_Descriptor*> (d); }

// Start value of a control port, taken from the default its range hint declares. With bounds 0 and
// 100 the low hint gives 0 * 0.75 + 100 * 0.25 = 25, the high one 75.
float defaultValue (const LADSPA_PortRangeHint& hint) noexcept
{
    const auto h = hint.HintDescriptor;
    const float lo = hint.LowerBound, hi = hint.UpperBound;
    switch (h & LADSPA_HINT_DEFAULT_MASK)
    {
        case LADSPA_HINT_DEFAULT_MINIMUM: return lo;
        case LADSPA_HINT_DEFAULT_LOW: return lo * 0.75f + hi * 0.25f;
        case LADSPA_HINT_DEFAULT_MIDDLE: return (lo + hi) * 0.5f;
        case LADSPA_HINT_DEFAULT_HIGH: return lo * 0.25f + hi * 0.75f;
        case LADSPA_HINT_DEFAULT_MAXIMUM: return hi;
        case LADSPA_HINT_DEFAULT_0: return 0.0f;
        case LADSPA_HINT_DEFAULT_1: return 1.0f;
        case LADSPA_HINT_DEFAULT_100: return 100.0f;
        case LADSPA_HINT_DEFAULT_440: return 440.0f;
        // With no default declared, LowerBound means something only if the hint flags it as a
        // bound; otherwise 0 is used.
        default: return LADSPA_IS_HINT_BOUNDED_BELOW (h) ? lo : 0.0f;
    }
}
} // namespace
#endif

// A failed step returns early with ready still false rather than throwing. A library that did open
// stays in its member for the destructor to close.
DssiHost::DssiHost (const std::string& libraryPath, double sampleRate, int pluginIndex)
    : rate (sampleRate)
{
#ifdef ZIBRO_HAVE_DSSI
    library = dlopen (libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return;
    auto entry = reinterpret_cast<DSSI_Descriptor_Function> (dlsym (library, "dssi_descriptor"));
    const DSSI_Descriptor* d = entry != nullptr ? entry (static_cast<unsigned long> (pluginIndex)) : nullptr;
    // DSSI lets a plug-in leave run_synth null, but run() has no other way to produce sound, so
    // such a plug-in is turned down.
    if (d == nullptr || d->LADSPA_Plugin == nullptr || d->run_synth == nullptr)
        return;
    descriptor = d;
    instantiate();
#else
    (void) libraryPath;
    (void) pluginIndex;
#endif
}

// Needs descriptor to be set; the constructor and restart() both end here. ready turns true only
// as the last step, so a handle can exist while ready is false: an instance without audio outputs
// is not activated, yet still has to be cleaned up.
void DssiHost::instantiate()
{
#ifdef ZIBRO_HAVE_DSSI
    const LADSPA_Descriptor* ladspa = dssi (descriptor)->LADSPA_Plugin;
    outputPorts.clear();
    handle = ladspa->instantiate (ladspa, static_cast<unsigned long> (rate));
    if (handle == nullptr)
        return;
    // Sized before the loop takes addresses into them. The plug-in keeps those pointers, so
    // neither vector may be resized while the instance lives.
    controls.assign (ladspa->PortCount, 0.0f);
    scratch.assign (kBlock, 0.0f);
    for (unsigned long p = 0; p < ladspa->PortCount; ++p)
    {
        const LADSPA_PortDescriptor pd = ladspa->PortDescriptors[p];
        if (LADSPA_IS_PORT_CONTROL (pd))
        {
            controls[p] = defaultValue (ladspa->PortRangeHints[p]);
            ladspa->connect_port (handle, p, &controls[p]);
        }
        else if (LADSPA_IS_PORT_AUDIO (pd))
        {
            // Inputs (none on an instrument, normally) read silence.
            if (LADSPA_IS_PORT_OUTPUT (pd))
                outputPorts.push_back (p);
            else
                ladspa->connect_port (handle, p, scratch.data());
        }
    }
    // The outputs are only listed so far; render() and runSilence() connect them before each run.
    if (outputPorts.empty())
        return;
    if (ladspa->activate != nullptr)
        ladspa->activate (handle);
    ready = true;
#endif
}

bool DssiHost::restart()
{
#ifdef ZIBRO_HAVE_DSSI
    if (handle == nullptr)
        return false;
    const LADSPA_Descriptor* ladspa = dssi (descriptor)->LADSPA_Plugin;
    // deactivate() pairs with activate(), which only a ready instance has passed.
    if (ready && ladspa->deactivate != nullptr)
        ladspa->deactivate (handle);
    ladspa->cleanup (handle);
    handle = nullptr;
    ready = false;
    // The library and descriptor are reused, while the control ports go back to their default
    // values.
    instantiate();
#endif
    return ready;
}

// The instance has to go before the library, because cleanup() is code inside it.
DssiHost::~DssiHost()
{
#ifdef ZIBRO_HAVE_DSSI
    if (handle != nullptr)
    {
        const LADSPA_Descriptor* ladspa = dssi (descriptor)->LADSPA_Plugin;
        if (ready && ladspa->deactivate != nullptr)
            ladspa->deactivate (handle);
        ladspa->cleanup (handle);
    }
    if (library != nullptr)
        dlclose (library);
#endif
}

std::string DssiHost::configure (const std::string& key, const std::string& value)
{
#ifdef ZIBRO_HAVE_DSSI
    if (! ready || dssi (descriptor)->configure == nullptr)
        return "no configure";
    char* message = dssi (descriptor)->configure (handle, key.c_str(), value.c_str());
    if (message == nullptr)
        return {};
    // DSSI hands over the message as malloc'd memory, so it is copied and then released with
    // free().
    std::string text (message);
    free (message);
    return text.empty() ? std::string ("error") : text;
#else
    (void) key;
    (void) value;
    return "no DSSI";
#endif
}

std::string DssiHost::programName (int index) const
{
#ifdef ZIBRO_HAVE_DSSI
    if (ready && dssi (descriptor)->get_program != nullptr)
        if (const DSSI_Program_Descriptor* p = dssi (descriptor)->get_program (handle, static_cast<unsigned long> (index)))
            return p->Name != nullptr ? std::string (p->Name) : std::string();
#endif
    (void) index;
    return {};
}

void DssiHost::selectProgram (int bank, int program)
{
#ifdef ZIBRO_HAVE_DSSI
    if (ready && dssi (descriptor)->select_program != nullptr)
        dssi (descriptor)->select_program (handle, static_cast<unsigned long> (bank), static_cast<unsigned long> (program));
#endif
    (void) bank;
    (void) program;
}

// Callers must have checked ready and connected every output port to at least count floats. Event
// times count from the start of this block.
void DssiHost::run (std::size_t count, const void* events, std::size_t eventCount)
{
#ifdef ZIBRO_HAVE_DSSI
    auto* list = static_cast<snd_seq_event_t*> (const_cast<void*> (events));
    dssi (descriptor)->run_synth (handle, static_cast<unsigned long> (count), eventCount > 0 ? list : nullptr,
                                  static_cast<unsigned long> (eventCount));
#else
    (void) count;
    (void) events;
    (void) eventCount;
#endif
}

// All outputs share the one scratch block, overwritten by each run, so count may be any length.
// Even a count of 0 moves the ports to scratch.
void DssiHost::runSilence (std::size_t count)
{
#ifdef ZIBRO_HAVE_DSSI
    if (! ready)
        return;
    const LADSPA_Descriptor* ladspa = dssi (descriptor)->LADSPA_Plugin;
    for (unsigned long p : outputPorts)
        ladspa->connect_port (handle, p, scratch.data());
    for (std::size_t pos = 0; pos < count; pos += kBlock)
        run (std::min (kBlock, count - pos), nullptr, 0);
#else
    (void) count;
#endif
}

std::vector<std::vector<float>> DssiHost::render (const std::vector<Note>& notes, double holdSeconds, double totalSeconds,
                                                  double tailSeconds)
{
    std::vector<std::vector<float>> out;
#ifdef ZIBRO_HAVE_DSSI
    if (! ready)
        return out;
    const auto total = static_cast<std::size_t> (totalSeconds * rate);
    const auto hold = static_cast<std::size_t> (holdSeconds * rate);
    // Allocated at full length up front, because the ports will point straight into these buffers.
    out.assign (outputPorts.size(), std::vector<float> (total, 0.0f));
    // A silent lead-in lets the plug-in take a program change.
    runSilence (kLeadIn);

    const LADSPA_Descriptor* ladspa = dssi (descriptor)->LADSPA_Plugin;
    std::vector<snd_seq_event_t> events;
    for (std::size_t pos = 0; pos < total; pos += kBlock)
    {
        const std::size_t n = std::min (kBlock, total - pos);
        events.clear();
        auto add = [&] (unsigned char type, const Note& note, std::size_t at) {
            snd_seq_event_t e {};
            e.type = type;
            // The tick carries the sample offset inside the block. A hold of 24000 samples falls
            // in the block starting at 23808, so its note-offs get 192.
            e.time.tick = static_cast<unsigned int> (at - pos);
            e.data.note.channel = 0;
            e.data.note.note = static_cast<unsigned char> (note.key);
            e.data.note.velocity = type == SND_SEQ_EVENT_NOTEON ? static_cast<unsigned char> (note.velocity) : 0;
            events.push_back (e);
        };
        // Note-ons are queued before note-offs, so with a hold of 0 each note still starts before
        // it is released in the same block.
        if (pos == 0)
            for (const Note& note : notes)
                add (SND_SEQ_EVENT_NOTEON, note, 0);
        if (hold >= pos && hold < pos + n)
            for (const Note& note : notes)
                add (SND_SEQ_EVENT_NOTEOFF, note, hold);
        // The plug-in writes directly into the result, so the ports advance with pos before each
        // run.
        for (std::size_t c = 0; c < outputPorts.size(); ++c)
            ladspa->connect_port (handle, outputPorts[c], out[c].data() + pos);
        run (n, events.data(), events.size());
    }
    // Notes held to the end are released here; released notes die before
    // the next render.
    if (hold >= total)
    {
        events.clear();
        for (const Note& note : notes)
        {
            snd_seq_event_t e {};
            e.type = SND_SEQ_EVENT_NOTEOFF;
            e.data.note.note = static_cast<unsigned char> (note.key);
            events.push_back (e);
        }
        // The result buffers are already full, so the block that carries these releases goes to
        // scratch.
        for (unsigned long p : outputPorts)
            ladspa->connect_port (handle, p, scratch.data());
        run (kBlock, events.data(), events.size());
    }
    // Besides letting the notes die away, this takes the ports off the buffers in out, which pass
    // to the caller.
    runSilence (static_cast<std::size_t> (tailSeconds * rate));
#else
    (void) notes;
    (void) holdSeconds;
    (void) totalSeconds;
    (void) tailSeconds;
#endif
    return out;
}

// The outputs are added without scaling, so two equal channels come out at twice the level of one.
// The result is empty when render() returned no channels.
std::vector<float> DssiHost::renderMono (const std::vector<Note>& notes, double holdSeconds, double totalSeconds, double tailSeconds)
{
    auto channels = render (notes, holdSeconds, totalSeconds, tailSeconds);
    if (channels.empty())
        return {};
    std::vector<float> mono = std::move (channels[0]);
    for (std::size_t c = 1; c < channels.size(); ++c)
        for (std::size_t i = 0; i < mono.size(); ++i)
            mono[i] += channels[c][i];
    return mono;
}

// A single byte 65 has 7 bits, which need two characters: shifted left by 5 it is 2080 = 32 * 64 +
// 32, giving "1 gg 65". The top bit of each byte is dropped from both the characters and the sum.
std::string encodeSevenInSix (const std::uint8_t* data, std::size_t size)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text = std::to_string (size) + " ";
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; i += 6)
    {
        const int count = static_cast<int> (std::min<std::size_t> (6, size - i));
        std::uint64_t bits = 0;
        for (int k = 0; k < count; ++k)
        {
            bits = (bits << 7) | (data[i + static_cast<std::size_t> (k)] & 0x7Fu);
            sum += data[i + static_cast<std::size_t> (k)] & 0x7Fu;
        }
        // Rounds the bits up to whole characters: a full group has 42 bits and 7 characters, while
        // a last group of 4 bytes has 28 bits and takes 5, with 2 zero bits shifted in below.
        const int chars = (7 * count + 5) / 6;
        bits <<= chars * 6 - 7 * count;
        for (int c = chars - 1; c >= 0; --c)
            text += kAlphabet[(bits >> (6 * c)) & 63u];
    }
    return text + " " + std::to_string (sum);
}
} // namespace fmtest
