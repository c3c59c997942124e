#pragma once

// A small offline host for DSSI instrument plug-ins, written against the
// public DSSI and LADSPA headers: it loads the shared object with dlopen,
// instantiates one plug-in at a chosen rate, passes configure keys and
// program changes through, and renders note-on/note-off sequences into
// buffers (one per audio output). Used in tests and benchmarks to run
// reference instruments side by side with ours; when the plug-in or the
// headers are missing, available() is false and callers skip.

#include <cstdint>
#include <string>
#include <vector>

namespace fmtest
{
class DssiHost
{
public:
    struct Note
    {
        int key = 60;
        int velocity = 100;
    };

    DssiHost (const std::string& libraryPath, double sampleRate, int pluginIndex = 0);
    ~DssiHost();
    DssiHost (const DssiHost&) = delete;
    DssiHost& operator= (const DssiHost&) = delete;

    bool available() const noexcept { return ready; }
    double sampleRate() const noexcept { return rate; }
    int outputCount() const noexcept { return static_cast<int> (outputPorts.size()); }

    // Passes a configure key to the plug-in; returns its message, empty on success.
    std::string configure (const std::string& key, const std::string& value);
    // Program name from the plug-in's list, empty past its end.
    std::string programName (int index) const;
    void selectProgram (int bank, int program);

    // Silent samples every render runs before its notes start.
    static constexpr std::size_t kLeadIn = 256;

    // Renders the notes, all started at sample 0, released at holdSeconds,
    // for totalSeconds in all; returns one buffer per audio output. Notes
    // still held at the end are released, then tailSeconds of silence run so
    // released notes never reach the next render.
    std::vector<std::vector<float>> render (const std::vector<Note>& notes, double holdSeconds, double totalSeconds,
                                            double tailSeconds = 2.0);
    // render() summed over the outputs.
    std::vector<float> renderMono (const std::vector<Note>& notes, double holdSeconds, double totalSeconds, double tailSeconds = 2.0);

    // A new instance of the plug-in in place of this one, in its first state
    // (configure keys and program are to be sent again); false when it fails.
    bool restart();

    // Runs count samples with no events and discards them.
    void runSilence (std::size_t count);

private:
    static constexpr std::size_t kBlock = 256;
    double rate = 48000.0;
    bool ready = false;
    void* library = nullptr;
    const void* descriptor = nullptr; // DSSI_Descriptor
    void* handle = nullptr;
    std::vector<unsigned long> outputPorts;
    std::vector<float> controls;
    std::vector<float> scratch;

    void instantiate();
    void run (std::size_t count, const void* events, std::size_t eventCount);
};

// hexter's configure payload for binary data: "<count> <characters> <sum>",
// count bytes, where every six 7-bit bytes become seven characters of the base64
// alphabet (most significant bit first, a last partial group padded with
// zero bits) and sum is the bytes' sum in decimal.
std::string encodeSevenInSix (const std::uint8_t* data, std::size_t size);
} // namespace fmtest
