#include "model/RenderNote.h"

#include <algorithm>
#include <memory>
#include <new>
#include <type_traits>

namespace Sonvale
{
// A record is plain data: storage from operator new holds records, each
// written whole before it is read.
static_assert (std::is_trivially_copyable_v<RenderNote> && std::is_trivially_destructible_v<RenderNote>,
               "unwritten chunks hold records that need no construction");

RenderNoteRecords RenderNoteRecords::unwrittenChunks (size_t count)
{
    RenderNoteRecords r;
    r.n = count;
    const auto chunkCount = (count + chunkSize - 1) / chunkSize;
    r.chunks.reserve (chunkCount);
    r.chunkBegin.reserve (chunkCount + 1);
    r.chunkBegin.push_back (0);
    for (size_t c = 0; c < chunkCount; ++c)
    {
        const auto length = std::min (chunkSize, count - c * chunkSize);
        // On a throw the shared pointer frees what it was handed.
        std::shared_ptr<RenderNote[]> chunk (static_cast<RenderNote*> (::operator new (length * sizeof (RenderNote))),
                                             [] (RenderNote* p) { ::operator delete (static_cast<void*> (p)); });
        r.chunks.push_back (std::move (chunk));
        r.chunkBegin.push_back (c * chunkSize + length);
    }
    r.index();
    return r;
}
} // namespace Sonvale
