/* Builds instance-state response records for the collator's tests and fuzz
 * target: the three optional lists, the answering writer's GUID in network
 * byte order and the complete-snapshot flag. The record owns what it holds
 * and frees it when it goes. */
#ifndef tests_pres_collator_InstanceStateResponseSupport_h
#define tests_pres_collator_InstanceStateResponseSupport_h

#include <string.h>

#include "mig/rtps/Rtps.h"
#include "osapi/memory/Heap.h"
#include "pres/collator/Collator.h"
#include "writer_history/common/InstanceStateData.h"

namespace isrtest {

class Response {
public:
    Response()
    {
        const TypeAllocationParams all = {1, 1, 1};
        memset(&r_, 0, sizeof(r_));
        ok_ = ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(&r_, &all) != 0;
    }
    ~Response()
    {
        const TypeDeallocationParams all = {1, 1};
        ZEPH_WriterHistory_InstanceStateDataResponse_finalize_w_params(&r_, &all);
    }
    Response(const Response &) = delete;
    Response &operator=(const Response &) = delete;

    bool ok() const { return ok_; }
    ZEPH_WriterHistory_InstanceStateDataResponse *get() { return &r_; }

    void setWriter(const MIGRtpsGuid &g)
    {
        const uint32_t words[4] = {g.hostId, g.appId, g.instanceId, g.objectId};
        uint8_t b[16];
        for (int w = 0; w < 4; ++w) {
            for (int i = 0; i < 4; ++i) b[w * 4 + i] = (uint8_t)(words[w] >> (24 - 8 * i));
        }
        memcpy(&r_.driverValue1, b, 8);
        memcpy(&r_.driverValue2, b + 8, 8);
    }
    void setComplete(bool complete) { r_.fullResponse = complete ? 1 : 0; }

    /* The list of an instance state (1 alive, 2 disposed, 4 unregistered). */
    ZEPH_WriterHistory_InstanceUpdateDataSeq *list(int32_t state)
    {
        return state == PRES_INSTANCE_STATE_ALIVE      ? r_.aliveInstances
               : state == PRES_INSTANCE_STATE_DISPOSED ? r_.disposedInstances
                                                       : r_.unregisteredInstances;
    }
    /* Appends an element; key none: the element has no key hash. */
    bool add(int32_t state, const uint8_t *key, uint32_t sec, uint32_t frac)
    {
        ZEPH_WriterHistory_InstanceUpdateDataSeq *seq = list(state);
        if (seq == nullptr) return false;
        const int32_t n = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_length(seq);
        if (!ZEPH_WriterHistory_InstanceUpdateDataSeq_ensure_length(seq, n + 1, n + 8)) return false;
        ZEPH_WriterHistory_InstanceUpdateData *e = ZEPH_WriterHistory_InstanceUpdateDataSeq_get_reference(seq, n);
        e->timeSeconds = (int32_t)sec;
        e->timeFraction = frac;
        if (key != nullptr) {
            if (e->keyHash == nullptr &&
                !ORXOsapiHeap_allocateStructure(&e->keyHash, ZEPH_WriterHistory_KeyHashValue)) {
                return false;
            }
            memcpy(e->keyHash->value, key, 16);
        } else if (e->keyHash != nullptr) {
            ORXOsapiHeap_freeStructure(e->keyHash);
            e->keyHash = nullptr;
        }
        return true;
    }
    /* The key hash the collator tests give instance keyByte. */
    bool addKey(int32_t state, uint8_t keyByte, uint32_t sec, uint32_t frac = 0)
    {
        uint8_t key[16] = {};
        key[0] = keyByte;
        key[15] = keyByte;
        return add(state, key, sec, frac);
    }

private:
    ZEPH_WriterHistory_InstanceStateDataResponse r_;
    bool ok_ = false;
};

} // namespace isrtest

#endif /* tests_pres_collator_InstanceStateResponseSupport_h */
