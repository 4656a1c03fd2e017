/* The records of an instance-state response and their support: element
 * operations of the update-data sequence, initialisation and finalisation
 * of a response under allocation parameters, and deep copies.
 *
 * Ownership: a response owns the sequences its three pointers name; a
 * sequence owns its elements, and an element owns its key hash. */
#include "writer_history/common/InstanceStateData.h"

#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "writer_history/WriterHistoryLog.h"
#include "xcdr/typeObject/SequenceTemplate.h"

ORX_XCDR_SEQUENCE_DEFINE_EX(ZEPH_WriterHistory_InstanceUpdateDataSeq, ZEPH_WriterHistory_InstanceUpdateData, RECORD, 1,
                            ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY,
                            ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON, ORX_LOG_BAD_PARAMETER_s)

namespace {

using Seq = ZEPH_WriterHistory_InstanceUpdateDataSeq;

Seq *whStateNewSequence(const struct TypeAllocationParams *elementParams) noexcept
{
    Seq *sequence = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&sequence, struct ZEPH_WriterHistory_InstanceUpdateDataSeq)) {
        return nullptr;
    }
    if (!ZEPH_WriterHistory_InstanceUpdateDataSeq_initialize(sequence) ||
        (elementParams != nullptr &&
         !ZEPH_WriterHistory_InstanceUpdateDataSeq_set_element_allocation_params(sequence, elementParams)) ||
        !ZEPH_WriterHistory_InstanceUpdateDataSeq_set_maximum(sequence, 0)) {
        ORXOsapiHeap_freeStructure(sequence);
        return nullptr;
    }
    return sequence;
}

void whStateDeleteSequence(Seq **member, const struct TypeDeallocationParams *params) noexcept
{
    Seq *sequence = *member;
    if (sequence == nullptr) return;
    if (params != nullptr) ZEPH_WriterHistory_InstanceUpdateDataSeq_set_element_deallocation_params(sequence, params);
    ZEPH_WriterHistory_InstanceUpdateDataSeq_finalize(sequence);
    ORXOsapiHeap_freeStructure(sequence);
    *member = nullptr;
}

} // namespace

uint8_t
ZEPH_WriterHistory_InstanceUpdateData_initialize_w_params(ZEPH_WriterHistory_InstanceUpdateData *self,
                                                          const struct TypeAllocationParams *params) ORX_NOEXCEPT
{
    if (self == nullptr || params == nullptr) return 0;
    if (params->allocate_optional_members && params->allocate_memory) {
        if (self->keyHash == nullptr &&
            !ORXOsapiHeap_allocateStructure(&self->keyHash, ZEPH_WriterHistory_KeyHashValue)) {
            return 0;
        }
    } else if (!params->allocate_optional_members) {
        self->keyHash = nullptr;
    }
    if (self->keyHash != nullptr) memset(self->keyHash, 0, sizeof(*self->keyHash));
    self->timeSeconds = 0;
    self->timeFraction = 0;
    self->snHigh = 0;
    self->snLow = 0;
    return 1;
}

void ZEPH_WriterHistory_InstanceUpdateData_finalize_w_params(ZEPH_WriterHistory_InstanceUpdateData *self,
                                                             const struct TypeDeallocationParams *params) ORX_NOEXCEPT
{
    if (self == nullptr || params == nullptr) return;
    if (params->delete_optional_members && self->keyHash != nullptr) {
        ORXOsapiHeap_freeStructure(self->keyHash);
        self->keyHash = nullptr;
    }
}

uint8_t ZEPH_WriterHistory_InstanceUpdateData_copy(ZEPH_WriterHistory_InstanceUpdateData *destination,
                                                   const ZEPH_WriterHistory_InstanceUpdateData *source) ORX_NOEXCEPT
{
    if (destination == nullptr || source == nullptr) return 0;
    if (source->keyHash != nullptr) {
        if (destination->keyHash == nullptr &&
            !ORXOsapiHeap_allocateStructure(&destination->keyHash, ZEPH_WriterHistory_KeyHashValue)) {
            return 0;
        }
        memcpy(destination->keyHash, source->keyHash, sizeof(*source->keyHash));
    } else if (destination->keyHash != nullptr) {
        ORXOsapiHeap_freeStructure(destination->keyHash);
        destination->keyHash = nullptr;
    }
    destination->timeSeconds = source->timeSeconds;
    destination->timeFraction = source->timeFraction;
    destination->snHigh = source->snHigh;
    destination->snLow = source->snLow;
    return 1;
}

uint8_t
ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(ZEPH_WriterHistory_InstanceStateDataResponse *self,
                                                                 const struct TypeAllocationParams *params) ORX_NOEXCEPT
{
    if (self == nullptr || params == nullptr) return 0;
    Seq **members[] = {&self->aliveInstances, &self->disposedInstances, &self->unregisteredInstances};
    for (Seq **member : members) {
        if (!params->allocate_optional_members) {
            *member = nullptr;
        } else if (params->allocate_memory) {
            *member = whStateNewSequence(params);
            if (*member == nullptr) return 0;
        } else if (*member != nullptr && !ZEPH_WriterHistory_InstanceUpdateDataSeq_set_maximum(*member, 0)) {
            return 0;
        }
    }
    self->driverValue1 = 0;
    self->driverValue2 = 0;
    memset(self->driverValue128, 0, sizeof(self->driverValue128));
    self->driverValue32 = 0;
    self->fullResponse = 0;
    return 1;
}

void ZEPH_WriterHistory_InstanceStateDataResponse_finalize_w_params(
    ZEPH_WriterHistory_InstanceStateDataResponse *self, const struct TypeDeallocationParams *params) ORX_NOEXCEPT
{
    if (self == nullptr || params == nullptr || !params->delete_optional_members) return;
    whStateDeleteSequence(&self->aliveInstances, params);
    whStateDeleteSequence(&self->disposedInstances, params);
    whStateDeleteSequence(&self->unregisteredInstances, params);
}

uint8_t ZEPH_WriterHistory_InstanceStateDataResponse_copy(ZEPH_WriterHistory_InstanceStateDataResponse *destination,
                                                          const ZEPH_WriterHistory_InstanceStateDataResponse *source)
    ORX_NOEXCEPT
{
    if (destination == nullptr || source == nullptr) return 0;
    static const struct TypeDeallocationParams kDeleteAll = {1, 1};
    Seq **to[] = {&destination->aliveInstances, &destination->disposedInstances, &destination->unregisteredInstances};
    Seq *const from[] = {source->aliveInstances, source->disposedInstances, source->unregisteredInstances};
    for (int i = 0; i < 3; ++i) {
        if (from[i] != nullptr) {
            if (*to[i] == nullptr) {
                /* Elements of a copy carry their key hashes. */
                static const struct TypeAllocationParams kElementDefaults = {1, 0, 1};
                *to[i] = whStateNewSequence(&kElementDefaults);
                if (*to[i] == nullptr) return 0;
            }
            if (ZEPH_WriterHistory_InstanceUpdateDataSeq_copy(*to[i], from[i]) == nullptr) return 0;
        } else if (*to[i] != nullptr) {
            whStateDeleteSequence(to[i], &kDeleteAll);
        }
    }
    /* The driver's values name the answering writer and the reader: a
     * copy without them could never be applied. */
    destination->driverValue1 = source->driverValue1;
    destination->driverValue2 = source->driverValue2;
    memcpy(destination->driverValue128, source->driverValue128, sizeof(destination->driverValue128));
    destination->driverValue32 = source->driverValue32;
    destination->fullResponse = source->fullResponse;
    return 1;
}
