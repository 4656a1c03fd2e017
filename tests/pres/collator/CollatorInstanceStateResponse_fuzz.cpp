/* Fuzz target: an instance-state response applied to a collator that
 * recovers instance states. Byte 0 sets the case (bit 0: complete snapshot,
 * bit 1: destination order by source timestamp, bits 2 and 3: propagation
 * of dispose of unregistered and of unregister of disposed instances,
 * bits 5 to 7: the alive, disposed and unregistered lists absent); byte 1
 * the sender (bits 0-1: host 1 to 3 of the writer that sends, bits 2-3 of
 * the writer the response names, bit 4: a request to the sender is
 * outstanding, bit 5: the response is sent a second time after a new
 * request); byte 2 the states of instances 1 to 4 (two bits each: alive,
 * disposed, no writers, detached). Writer 1 writes instances 1 to 3, writer
 * 2 instances 2 to 4. Each further 7 bytes are one list element: byte 0
 * bits 0-1 the list, bit 2 a key hash present, bits 3-5 the instance
 * (1 to 8, of which 5 to 8 unknown); bytes 1-4 the seconds (little-endian);
 * bytes 5-6 the fraction's upper half (0xFFFF and 0xFFFE name the fractions
 * of the invalid and the infinite time). Whatever the input, the collator's
 * read-condition mask matches its counts, every instance has a legal state,
 * and everything goes back when the collator is deleted. */
#include <stdint.h>
#include <string.h>

#include "CollatorFuzzWorld.h"
#include "CollatorTestSupport.h"
#include "InstanceStateResponseSupport.h"
#include "pres/collator/CollatorInstanceStateResponse.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorState.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

namespace {

using collatorfuzz::fuzzGetSample;
using collatorfuzz::fuzzReturnSample;

collatorfuzz::World *world;
const ORXNtpTime kNow = {100, 0};

MIGRtpsGuid writerGuid(uint32_t host) { return MIGRtpsGuid{host, 0, 0, 0x102}; }

PRESCstReaderCollator *makeCollator(uint8_t flags)
{
    PRESCstReaderCollatorProperty property = collatortest::defaultProperty();
    property.base.instanceStateConsistencyKind = PRES_CST_READER_COLLATOR_RECOVER_INSTANCE_STATE;
    PRESCstReaderCollatorChildProperty &p = property.childProperty;
    p.instanceCount = {2, -1, 1};
    p.totalInstanceCount = {2, -1, 1};
    p.sampleCount = {4, -1, 1};
    p.maxSamplesPerInstance = -1;
    p.autopurgeNoWriterInstancesDelay = collatortest::infinite();
    p.keepMinimumStateForInstances = 1;
    p.destinationOrderKind = (flags & 2) ? PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP : 0;
    p.propagateDisposeOfUnregisteredInstances = (flags & 4) ? 1 : 0;
    p.propagateUnregisterOfDisposedInstances = (flags & 8) ? 1 : 0;
    PRESCstReaderCollatorResources r;
    memset(&r, 0, sizeof(r));
    r.typePlugin = &world->plugin;
    r.typePluginEndpointData = &world->type;
    r.clock = &world->clock;
    r.readerArea = world->area;
    return PRESCstReaderCollator_new(&property, &r, world->worker);
}

PRESCstReaderCollatorRemoteWriterQueue *makeQueue(PRESCstReaderCollator *c, uint32_t host)
{
    PRESCstReaderCollatorRemoteWriterProperty p{};
    p.writerGuid = writerGuid(host);
    p.lifespan = collatortest::infinite();
    return PRESCstReaderCollator_getRemoteWriterQueue(c, nullptr, nullptr, &p, world->worker);
}

/* Instance `key` with one committed sample, its writers and its state. */
void makeInstance(PRESCstReaderCollator *c, uint8_t key, int32_t stateCode,
                  PRESCstReaderCollatorRemoteWriterQueue *const writers[2])
{
    VRAKWorker *w = world->worker;
    int32_t reason = 0;
    PRESCstReaderCollatorEntry *e = PRESCstReaderCollator_getCollatorEntry(c, &reason, 1, 1, 0, 1, 1, w);
    zephFuzzCheck(e != nullptr);
    PRESInstanceHandle h;
    memset(&h, 0, sizeof(h));
    h.keyHash[0] = key;
    h.keyHash[15] = key;
    h.length = 16;
    h.kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
    e->instanceHandle = h;
    int32_t created = 0, registered = 0;
    PRESCstReaderCollatorKeyedEntry *k =
        PRESCstReaderCollator_assertInstance(c, &created, &registered, e, nullptr, &kNow, nullptr, 1, w);
    zephFuzzCheck(k != nullptr);
    zeph::pres::detail::linkCommittedEntry(c, k->registered, e);
    for (int i = 0; i < 2; ++i) {
        if (writers[i] != nullptr) {
            zephFuzzCheck(PRESCstReaderCollator_assertRemoteWriterInstance(c, k->registered, writers[i], w) != nullptr);
        }
    }
    static const int32_t kStates[] = {PRES_INSTANCE_STATE_ALIVE, PRES_INSTANCE_STATE_DISPOSED,
                                      PRES_INSTANCE_STATE_NO_WRITERS, PRES_INSTANCE_STATE_NO_WRITERS};
    PRESCstReaderCollator_changeInstanceState(c, k->registered, PRES_VIEW_STATE_NEW, kStates[stateCode], nullptr, &kNow,
                                              "fuzz", w);
    if (stateCode == 3) zephFuzzCheck(PRESCstReaderCollator_removeInstance(c, k, 0, nullptr, w) == 1);
}

void fillResponse(isrtest::Response &response, uint8_t flags, const uint8_t *data, size_t size)
{
    response.setComplete((flags & 1) != 0);
    for (size_t at = 0; at + 7 <= size; at += 7) {
        const uint8_t *b = data + at;
        static const int32_t kLists[] = {PRES_INSTANCE_STATE_ALIVE, PRES_INSTANCE_STATE_DISPOSED,
                                         PRES_INSTANCE_STATE_NO_WRITERS, PRES_INSTANCE_STATE_ALIVE};
        uint8_t key[16] = {};
        key[0] = key[15] = (uint8_t)(((b[0] >> 3) & 7) + 1);
        const uint32_t sec = (uint32_t)b[1] | (uint32_t)b[2] << 8 | (uint32_t)b[3] << 16 | (uint32_t)b[4] << 24;
        const uint32_t upper = (uint32_t)b[5] | (uint32_t)b[6] << 8;
        const uint32_t frac = upper == 0xFFFFu ? 0xFFFFFFFFu : upper == 0xFFFEu ? 0xFFFFFFFEu : upper << 16;
        zephFuzzCheck(response.add(kLists[b[0] & 3], (b[0] & 4) ? key : nullptr, sec, frac));
    }
}

/* The read-condition mask is exactly the combinations whose count is above
 * 0, and every registered instance has a legal state. */
void checkCollator(PRESCstReaderCollator *c)
{
    for (int i = 0; i < PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT; ++i) {
        zephFuzzCheck(c->conditionStateCount[i] >= 0);
        zephFuzzCheck(((c->readConditionStateMask >> i) & 1u) == (c->conditionStateCount[i] > 0 ? 1u : 0u));
    }
    for (PRESCstReaderCollatorRegisteredKeyedEntry *r = c->firstRegisteredInstance; r != nullptr;
         r = r->nextRegistered) {
        zephFuzzCheck(r->instanceState == PRES_INSTANCE_STATE_ALIVE ||
                      r->instanceState == PRES_INSTANCE_STATE_DISPOSED ||
                      r->instanceState == PRES_INSTANCE_STATE_NO_WRITERS);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    world = collatorfuzz::makeWorld(fuzzGetSample, fuzzReturnSample, [](PRESCstReaderCollatorProperty &) {});
    PRESCstReaderCollator_delete(world->collator, world->worker);
    world->collator = nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    const uint8_t sender = data[1];
    PRESCstReaderCollator *c = makeCollator(flags);
    zephFuzzCheck(c != nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *one = makeQueue(c, 1);
    PRESCstReaderCollatorRemoteWriterQueue *two = makeQueue(c, 2);
    zephFuzzCheck(one != nullptr && two != nullptr && makeQueue(c, 3) != nullptr);
    for (uint8_t key = 1; key <= 4; ++key) {
        PRESCstReaderCollatorRemoteWriterQueue *const writers[2] = {key <= 3 ? one : nullptr, key >= 2 ? two : nullptr};
        makeInstance(c, key, (data[2] >> (2 * (key - 1))) & 3, writers);
    }
    {
        isrtest::Response response;
        zephFuzzCheck(response.ok());
        response.setWriter(writerGuid(((sender >> 2) & 3) % 3 + 1));
        fillResponse(response, flags, data + 3, size - 3);
        /* Absent lists: kept aside and put back for the record's own clean-up. */
        ZEPH_WriterHistory_InstanceStateDataResponse *r = response.get();
        ZEPH_WriterHistory_InstanceUpdateDataSeq *kept[3] = {r->aliveInstances, r->disposedInstances,
                                                             r->unregisteredInstances};
        if (flags & 0x20) r->aliveInstances = nullptr;
        if (flags & 0x40) r->disposedInstances = nullptr;
        if (flags & 0x80) r->unregisteredInstances = nullptr;
        const MIGRtpsGuid from = writerGuid((sender & 3) % 3 + 1);
        for (int round = 0; round < ((sender & 0x20) ? 2 : 1); ++round) {
            if (sender & 0x10) PRESCstReaderCollator_noteInstanceStateRequest(c, &from);
            int32_t added = 0;
            uint32_t mask = 0;
            PRESCstReaderCollator_processInstanceStateResponse(c, &added, &mask, nullptr, r, &from, &kNow,
                                                               world->worker);
            zephFuzzCheck(mask == c->readConditionStateMask);
            checkCollator(c);
        }
        r->aliveInstances = kept[0];
        r->disposedInstances = kept[1];
        r->unregisteredInstances = kept[2];
    }
    PRESCstReaderCollator_delete(c, world->worker);
    zephFuzzCheck(collatorfuzz::liveSamples == 0);
    return 0;
}
