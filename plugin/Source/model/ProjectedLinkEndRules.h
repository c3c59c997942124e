#pragma once

// How a stored link that names projected notes by their timeline ids (an
// end below zero: a repeat's id) is carried onto graph nodes. One set of
// rules for every carrier of such links, so the whole projection's carry
// and a solve of some groups alone cannot drift apart.
//
// A View over the carrier's nodes gives, for an end found by timeline id
// (Found) and for the instances of a source (items):
//   Found find (int32_t timelineId)   the instance the projection finds by the id
//   bool found (const Found&)
//   bool isFree (int32_t id)          whether the id is a free note's
//   int32_t freeEnd (int32_t id)      the node a free note's id stands for
//   int32_t idOf (Found or item)      graph id
//   bool sameClip (a, b)              of Found or items, in any mix
//   int32_t passOf (Found or item)    pass index (0 for the first)
//   bool hasInstances (const Found&)  whether its source has instances
//   forEachPair (a, b, f)             f (x, y) for x of a's source's instances, y of b's
//   emit (link, slave, master)
//
// Pure; header-only so each carrier's loops inline.

#include "model/HarmonicLink.h"

#include <cstdint>

namespace Sonvale::projectedgraph
{
// True when the link was carried here; false: the general rules apply.
template <typename View>
bool carryByTimelineIds (View& v, const HarmonicLink& link)
{
    const int32_t s = link.slaveNoteId;
    const int32_t m = link.masterNoteId;
    const auto mh = v.find (m);
    const auto sh = v.find (s);

    if (v.found (mh))
    {
        if (! v.found (sh))
        {
            if (! v.isFree (s))
                return false;
            v.emit (link, v.freeEnd (s), v.idOf (mh));
            return true;
        }
        if (! v.isFree (m) && v.sameClip (sh, mh))
        {
            const int32_t gap = v.passOf (sh) - v.passOf (mh);
            if ((gap == 1 || gap == -1) && v.hasInstances (sh) && v.hasInstances (mh))
            {
                const auto& earlier = gap == 1 ? mh : sh;
                const auto& later = gap == 1 ? sh : mh;
                v.forEachPair (earlier, later, [&] (const auto& e, const auto& f) {
                    if (v.sameClip (e, f) && v.sameClip (e, sh) && v.passOf (f) == v.passOf (e) + 1)
                        v.emit (link, v.idOf (f), v.idOf (e)); // the later pass is always the slave
                });
                return true;
            }
            if (gap == 0 && v.hasInstances (sh) && v.hasInstances (mh))
            {
                v.forEachPair (sh, mh, [&] (const auto& a, const auto& b) {
                    if (v.sameClip (a, b) && v.sameClip (a, sh) && v.passOf (a) == v.passOf (b))
                        v.emit (link, v.idOf (a), v.idOf (b));
                });
                return true;
            }
        }
        v.emit (link, v.idOf (sh), v.idOf (mh));
        return true;
    }

    if (v.found (sh) && v.isFree (m))
    {
        v.emit (link, v.idOf (sh), v.freeEnd (m));
        return true;
    }
    return false;
}
} // namespace Sonvale::projectedgraph
