// main() of a fuzzer built as a plain test: every file of the folders (or the
// files) named on the command line goes once through LLVMFuzzerTestOneInput,
// in name order, so the seeds and the regression inputs of past findings are
// checked in every build, not only in the clang fuzzing build. A fuzzer's
// check that fails aborts, and the test with it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

int main (int argc, char** argv)
{
    namespace fs = std::filesystem;
    // A fuzzer keeps its scratch files in the temporary folder (under libFuzzer,
    // one fuzz.sh empties); replayed here, in one inside the process's own
    // temporary home, which goes when the process ends.
    if (const char* root = std::getenv ("ZIBRO_TEST_PROCESS_ROOT"); root != nullptr && *root != '\0')
    {
        std::error_code ec;
        const auto scratch = fs::path (root) / "tmp";
        if (fs::create_directories (scratch, ec) || fs::is_directory (scratch, ec))
            ::setenv ("TMPDIR", scratch.c_str(), 1);
    }
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        std::error_code ec;
        if (fs::is_directory (argv[i], ec))
        {
            for (const auto& entry : fs::directory_iterator (argv[i], ec))
                if (entry.is_regular_file())
                    inputs.push_back (entry.path());
        }
        else if (fs::is_regular_file (argv[i], ec))
            inputs.push_back (argv[i]);
        else
        {
            std::fprintf (stderr, "fuzz replay: no such corpus: %s\n", argv[i]);
            return 2;
        }
    }
    std::sort (inputs.begin(), inputs.end());
    if (inputs.empty())
    {
        std::fprintf (stderr, "fuzz replay: the corpus is empty\n");
        return 2;
    }
    for (const auto& path : inputs)
    {
        std::ifstream in (path, std::ios::binary);
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        std::printf ("fuzz replay: %s (%zu bytes)\n", path.filename().c_str(), bytes.size());
        std::fflush (stdout);
        LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
    }
    std::printf ("fuzz replay: %zu inputs passed\n", inputs.size());
    return 0;
}
