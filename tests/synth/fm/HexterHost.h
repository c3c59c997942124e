/*
 * Loads a synth plug-in, plays notes through it offline and returns the samples. The constructor
 * sets ready only after the library, descriptor, instance and output port have all been obtained,
 * and programName and render return empty results without it. Each render selects a program, sends
 * the note events block by block and then runs the plug-in on into a scratch buffer until the
 * notes have faded. The instance lives across renders, so that tail is what separates one result
 * from the next.
 */
#pragma once

// A minimal DSSI host around Debian's hexter plug-in (a DX7 emulator), used
// only as a reference in tests: it loads the shared object with dlopen, picks
// a program from the plug-in's own bank and renders notes offline. When the
// plug-in or the headers are missing, available() is false and the tests
// that need it skip.

#if __has_include(<dssi.h>) && __has_include(<ladspa.h>)
#include <dlfcn.h>
#include <dssi.h>
// Every use of a plug-in type or call sits behind this macro, so without the headers the class
// still compiles with the same public methods and reports itself unavailable.
#define ZIBRO_HAVE_DSSI 1
#endif

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace fmtest
{
class HexterHost
{
public:
    static constexpr const char* kPluginPath = "/usr/lib/dssi/hexter.so";
    static constexpr const char* kRomPath = "/usr/share/hexter/dx7_roms.dx7";

    struct Note
    {
        int key = 60;
        int velocity = 100;
    };

    explicit HexterHost (double rate = 48000.0)
    {
#ifdef ZIBRO_HAVE_DSSI
        sampleRate = rate;
        // RTLD_NOW resolves all symbols during loading, so a missing one gives a null library here
        // and not a crash at a later call. RTLD_LOCAL keeps the plug-in's symbols out of later
        // lookups by other libraries.
        library = dlopen (kPluginPath, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        auto entry = reinterpret_cast<DSSI_Descriptor_Function> (dlsym (library, "dssi_descriptor"));
        descriptor = entry != nullptr ? entry (0) : nullptr;
        // Each early return leaves ready false, and the destructor then frees only what was
        // obtained up to that point.
        if (descriptor == nullptr || descriptor->LADSPA_Plugin == nullptr || descriptor->run_synth == nullptr)
            return;
        const LADSPA_Descriptor* ladspa = descriptor->LADSPA_Plugin;
        handle = ladspa->instantiate (ladspa, static_cast<unsigned long> (rate));
        if (handle == nullptr)
            return;
        // The vector gets its final size before any port is connected, because the plug-in keeps
        // the addresses of its elements. Resizing it later could move them and leave the plug-in
        // reading freed memory.
        controls.assign (ladspa->PortCount, 0.0f);
        for (unsigned long p = 0; p < ladspa->PortCount; ++p)
        {
            const LADSPA_PortDescriptor d = ladspa->PortDescriptors[p];
            if (LADSPA_IS_PORT_CONTROL (d))
            {
                controls[p] = defaultValue (ladspa->PortRangeHints[p]);
                ladspa->connect_port (handle, p, &controls[p]);
            }
            else if (LADSPA_IS_PORT_AUDIO (d) && LADSPA_IS_PORT_OUTPUT (d) && outputPort < 0)
                outputPort = static_cast<long> (p);
        }
        // Only the first audio output found is used, which is why the result is mono. Without one
        // there is nothing to record.
        if (outputPort < 0)
            return;
        if (ladspa->activate != nullptr)
            ladspa->activate (handle);
        ready = true;
#else
        (void) rate;
#endif
    }

    // Tears down in reverse order: deactivate only if the constructor finished, then cleanup, then
    // dlclose. The library must go last, since the descriptor and the functions called here live
    // inside it.
    ~HexterHost()
    {
#ifdef ZIBRO_HAVE_DSSI
        if (handle != nullptr)
        {
            if (ready && descriptor->LADSPA_Plugin->deactivate != nullptr)
                descriptor->LADSPA_Plugin->deactivate (handle);
            descriptor->LADSPA_Plugin->cleanup (handle);
        }
        if (library != nullptr)
            dlclose (library);
#endif
    }

    // A copy would hold the same handle and library and release them a second time.
    HexterHost (const HexterHost&) = delete;
    HexterHost& operator= (const HexterHost&) = delete;

    bool available() const noexcept { return ready; }

    // Name of program index in the plug-in's bank, empty past its end.
    std::string programName (int index) const
    {
#ifdef ZIBRO_HAVE_DSSI
        if (ready && descriptor->get_program != nullptr)
            if (const DSSI_Program_Descriptor* p = descriptor->get_program (handle, static_cast<unsigned long> (index)))
                return p->Name != nullptr ? std::string (p->Name) : std::string();
#endif
        (void) index;
        return {};
    }

    // Renders the notes of program (bank 0) held for holdSeconds, then
    // released, for totalSeconds in all. Mono output.
    std::vector<float> render (int program, const std::vector<Note>& notes, double holdSeconds, double totalSeconds)
    {
        std::vector<float> out;
#ifdef ZIBRO_HAVE_DSSI
        if (! ready)
            return out;
        const auto total = static_cast<std::size_t> (totalSeconds * sampleRate);
        const auto hold = static_cast<std::size_t> (holdSeconds * sampleRate);
        out.assign (total, 0.0f);
        if (descriptor->select_program != nullptr)
            descriptor->select_program (handle, 0, static_cast<unsigned long> (program));

        // A silent block first lets the plug-in take the program change.
        std::vector<float> scratch (kBlock);
        // The output port needs a valid buffer for every run, so this block writes into scratch
        // and leaves out untouched.
        descriptor->LADSPA_Plugin->connect_port (handle, static_cast<unsigned long> (outputPort), scratch.data());
        descriptor->run_synth (handle, kBlock, nullptr, 0);

        std::vector<snd_seq_event_t> events;
        for (std::size_t pos = 0; pos < total; pos += kBlock)
        {
            const std::size_t n = std::min<std::size_t> (kBlock, total - pos);
            events.clear();
            auto add = [&] (unsigned char type, const Note& note, std::size_t at) {
                snd_seq_event_t e {};
                e.type = type;
                // The tick is the event's frame offset within the current block: a release at
                // frame 1000 in the block starting at 768 gets 232.
                e.time.tick = static_cast<unsigned int> (at - pos);
                e.data.note.channel = 0;
                e.data.note.note = static_cast<unsigned char> (note.key);
                e.data.note.velocity = type == SND_SEQ_EVENT_NOTEON ? static_cast<unsigned char> (note.velocity) : 0;
                events.push_back (e);
            };
            if (pos == 0)
                for (const Note& note : notes)
                    add (SND_SEQ_EVENT_NOTEON, note, 0);
            // The half-open range matches exactly one block, so each note is released once. The
            // hold time has to be shorter than the total for the release to be sent.
            if (hold >= pos && hold < pos + n)
                for (const Note& note : notes)
                    add (SND_SEQ_EVENT_NOTEOFF, note, hold);
            // The plug-in writes straight into the result, so the port is moved on for every
            // block. The last run is shortened to n frames to stay inside out.
            descriptor->LADSPA_Plugin->connect_port (handle, static_cast<unsigned long> (outputPort), out.data() + pos);
            descriptor->run_synth (handle, static_cast<unsigned long> (n), events.empty() ? nullptr : events.data(),
                                   static_cast<unsigned long> (events.size()));
        }
        // Let the released notes die before the next render.
        for (int i = 0; i < 400; ++i)
        {
            // The port still points into out after the last block, so it has to go back to scratch
            // before the plug-in runs again, or the tail would overwrite the recording.
            descriptor->LADSPA_Plugin->connect_port (handle, static_cast<unsigned long> (outputPort), scratch.data());
            descriptor->run_synth (handle, kBlock, nullptr, 0);
        }
#else
        (void) program;
        (void) notes;
        (void) holdSeconds;
        (void) totalSeconds;
#endif
        return out;
    }

private:
    static constexpr unsigned long kBlock = 256;
    double sampleRate = 48000.0;
    bool ready = false;
#ifdef ZIBRO_HAVE_DSSI
    void* library = nullptr;
    const DSSI_Descriptor* descriptor = nullptr;
    LADSPA_Handle handle = nullptr;
    long outputPort = -1;
    std::vector<float> controls;

    // Turns a port's hint into a start value. LOW, MIDDLE and HIGH lie a quarter, half and three
    // quarters of the way between the bounds, so LOW on 0 to 100 gives 25. Without a default hint
    // it takes the lower bound if there is one, else 0.
    static float defaultValue (const LADSPA_PortRangeHint& hint) noexcept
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
            default: return LADSPA_IS_HINT_BOUNDED_BELOW (h) ? lo : 0.0f;
        }
    }
#endif
};
} // namespace fmtest
