// ZibroPluginHost: runs one plug-in for the application's sandbox.
//   ZibroPluginHost <shm-base> <format> <plugin-file> [desc-index]
// Exit status 2 usage, 3 the region or a semaphore cannot be attached, 4 the
// plug-in does not load, 5 started without a parent, 6 an allocation failed
// (pluginhostipc::exitOutOfMemory), 0 on the application's quit flag or when
// the parent goes away.

#include "PluginHostWorker/WorkerBlockExchange.h"
#include "PluginHostWorker/WorkerRequests.h"
#include "PluginHostWorker/WorkerSetup.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace
{
// Ends the process, without clean-up, once the parent is gone: the audio
// thread may be waiting on its semaphore for ever otherwise.
void watchParent (pid_t parent)
{
    for (;;)
    {
        timespec remaining { 2, 0 };
        while (::nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
        {
        }
        const pid_t now = ::getppid();
        if (now != parent || now == 1)
            ::_exit (zibrohost::exitOk);
    }
}
} // namespace

int main (int argc, char** argv)
{
    using namespace zibrohost;
    WorkerArguments arguments;
    if (! parseWorkerArguments (argc, argv, arguments))
    {
        std::fputs (usageText, stderr);
        return exitUsage;
    }
    const pid_t parent = ::getppid();
    if (parent <= 1)
        return exitOrphaned;
    std::thread (watchParent, parent).detach();
    // A reply to an application that has gone must not kill the worker.
    std::signal (SIGPIPE, SIG_IGN);

    juce::ScopedJuceInitialiser_GUI gui;

    pluginhostipc::Region region;
    pluginhostipc::Semaphore dataReady, resultReady;
    if (! region.map (arguments.shmBase) || ! region.headerMatches()
        || ! dataReady.open ("/" + pluginhostipc::dataReadyName (arguments.shmBase))
        || ! resultReady.open ("/" + pluginhostipc::resultReadyName (arguments.shmBase)))
    {
        std::fprintf (stderr, "zibro-plugin-host: failed to attach shm '%s'\n", arguments.shmBase.c_str());
        return exitAttachFailed;
    }
    auto& header = *region.control();
    dataReady.bindHandOff (header.dataHandOff);
    resultReady.bindHandOff (header.resultHandOff);
    pluginhostipc::exitOnOutOfMemory (header);
    const auto settings = audioSettingsFrom (header);

    if (arguments.format == "VST3")
        preloadVst3Objects (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (arguments.pluginFile)));
    juce::String loadError;
    auto plugin = loadPlugin (arguments, settings, loadError);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "zibro-plugin-host: load failed: %s\n", loadError.toRawUTF8());
        reportLoadFailure (header);
        return exitLoadFailed;
    }
    preparePlugin (*plugin, settings, header);

    // Everything below lives until the process ends without destructors.
    auto* processingLock = new std::mutex();
    auto* captured = new CapturedParams();
    auto* capture = new ParamCapture (*captured);
    capture->attachTo (*plugin);
    auto* context = new WorkerContext (*plugin, *processingLock);
    auto* requests = new RequestHandler (*context, pluginhostipc::stateLimitFrom (header));
    auto* exchange = new BlockExchange (*plugin, region, *processingLock, *captured, settings.channelCount,
                                        settings.blockSize);

    std::thread ([requests] { requests->run (std::cin, stdout); }).detach();
    std::thread ([exchange, &dataReady, &resultReady] {
        exchange->run (dataReady, resultReady);
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }).detach();

    juce::MessageManager::getInstance()->runDispatchLoop();
    std::fflush (stdout);
    ::_exit (exitOk);
}
