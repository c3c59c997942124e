// The audio block's mix of what sounds beside the generator: the vocal
// tracks and snippets, auditions, the reference track, audio clips and file
// previews, through the bus and master chains (from processBlock).

#include "processor/SonvaleProcessor.h"
#include "processor/BlockRenderContext.h"
#include "processor/MediaPlayback.h"
#include "processor/Transport.h"
#include "processor/VocalTracks.h"

#include "analysis/ReferenceAudioTrack.h"
#include "effects/EffectChain.h"
#include "presets/FilePreviewPlayer.h"

// Audio thread.
void SonvaleProcessor::mixBlockAudio (juce::AudioBuffer<float>& buffer, int n, bool stereo, double blockStartBeat)
{
    // Captures only the processor, so it fits std::function's own storage.
    const AirwindowsEffectChain::SidechainProvider sidechainProvider =
        [this] (int trackId, const float*& l, const float*& r) { return blockContext.getSidechainAudio (trackId, blockContext.blockSamples, l, r); };
    blockContext.blockSamples = n;

    auto& transport = getTransport();
    const bool playing = transport.isPreviewPlaying();
    auto& media = getMediaPlayback();
    if (stereo && n > 0)
    {
        float* left = buffer.getWritePointer (0);
        float* right = buffer.getWritePointer (1);
        const double seconds = transport.getTempoMap().beatToSeconds (blockStartBeat);

        if (playing)
            getVocalTracks().mixVocalTracks (left, right, n, seconds);
        media.mixAuditionSounds (left, right, n);
        getVocalTracks().mixVocalSnippets (left, right, n);
        blockContext.runBusChain (left, right, n, &sidechainProvider);
        if (playing)
        {
            if (auto& reference = media.getReferenceTrack(); reference.isLoaded())
                reference.mixIntoBuffer (left, right, n, seconds, currentSampleRate);
            media.mixAudioClips (left, right, n, blockStartBeat);
        }
        if (auto& filePreview = media.getFilePreviewPlayer(); filePreview.isPlaying())
            filePreview.mixIntoBuffer (left, right, n, currentSampleRate);
        blockContext.runMasterChain (left, right, n, &sidechainProvider);

        if (flavour.standalone)
        {
            if (! transport.isExportInProgress() && playing)
                transport.runMetronomeStep (left, right, n, blockStartBeat);
            blockContext.applyMasterGainAndClip (left, right, n);
        }
    }
    else if (stereo && flavour.standalone)
        blockContext.applyMasterGainAndClip (nullptr, nullptr, 0);
}
