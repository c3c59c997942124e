/*
 * Moves the rig's preview playhead by a number of samples and plays given stereo samples through
 * the file preview, so that a test knows the position and the input of the next block.
 */
#include "BlockRig.h"

#include "processor/MediaPlayback.h"
#include "processor/Transport.h"
#include "presets/FilePreviewPlayer.h"

namespace blocktest
{
// The step assumes 120 beats a minute, or 2 a second: 24000 samples at 48000 Hz move the playhead
// by one beat.
void Rig::advance (int n) { p->getTransport().setPreviewPlayheadBeat (p->getTransport().getPreviewPlayheadBeat() + n * 120.0 / 60.0 / rate); }

void playSamples (ProcessorFacets& p, const std::vector<float>& l, const std::vector<float>& r, double rate)
{
    juce::AudioBuffer<float> b (2, (int) l.size());
    // The length of l sets the buffer size and the loop, so r must hold at least as many samples.
    for (size_t k = 0; k < l.size(); ++k)
    {
        b.setSample (0, (int) k, l[k]);
        b.setSample (1, (int) k, r[k]);
    }
    p.getMediaPlayback().getFilePreviewPlayer().play (std::move (b), rate, 1.0, 1.0f);
}
} // namespace blocktest
