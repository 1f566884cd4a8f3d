/*
 * Counts the processors in the calling thread's affinity mask, clamped between 1 and `most`; a
 * failed query counts as one processor.
 */
#include "WorkerPool.h"

#include <algorithm>

#include <sched.h>

namespace quillmore {

std::size_t WorkerPool::usableProcessors(std::size_t most)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const int usable = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::max(usable, 1)), 1,
                                   std::max<std::size_t>(most, 1));
}

} // namespace quillmore
