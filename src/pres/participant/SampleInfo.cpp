/* Sample-info copy and finalization. See SampleInfo.h. */
#include "pres/participant/SampleInfo.h"

#include "osapi/memory/Heap.h"
#include "pres/readerQueue/VirtualWriterList.h"

namespace {

PRESReaderQueueCoherentSetInfo *newCoherentSetInfo() noexcept
{
    PRESReaderQueueCoherentSetInfo *info = nullptr;
    if (!ORXOsapiHeap_reallocateMemoryInternal((void **)&info, sizeof(*info), ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,
                                               ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateStructure",
                                               ORX_OSAPI_ALLOC_KIND_STRUCTURE, "struct PRESCoherentSetInfo")) {
        return nullptr;
    }
    return info;
}

} // namespace

struct PRESSampleInfo *PRESSampleInfo_copy(struct PRESSampleInfo *destination,
                                           const struct PRESSampleInfo *source) noexcept
{
    if (destination == source) return destination;
    PRESReaderQueueCoherentSetInfo *own = destination->coherentSetInfo;
    *destination = *source;
    if (source->coherentSetInfo == nullptr) {
        if (own != nullptr) ORXOsapiHeap_freeStructure(own);
        return destination;
    }
    if (own == nullptr) {
        own = newCoherentSetInfo();
        if (own == nullptr) {
            destination->coherentSetInfo = nullptr;
            return nullptr;
        }
    }
    *own = *source->coherentSetInfo;
    destination->coherentSetInfo = own;
    return destination;
}

void PRESSampleInfo_finalize(struct PRESSampleInfo *info) noexcept
{
    if (info->coherentSetInfo != nullptr) ORXOsapiHeap_freeStructure(info->coherentSetInfo);
    info->coherentSetInfo = nullptr;
}
