/* Helpers of the collator tests: a type plug-in stand-in whose endpoint data
 * is a record of switches and counters, a property with finite limits, and a
 * fixture that builds a collator inside a held reader area. */
#ifndef tests_pres_collator_CollatorTestSupport_h
#define tests_pres_collator_CollatorTestSupport_h

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "clock/Clock.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/collator/Collator.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/WorkerFixture.h"
#include "xcdr/stream/Stream.h"

namespace collatortest {

/* The endpoint data of the stand-in type. */
struct FakeType {
    // Reported by fakeKeyMax whatever else it is asked, and kept apart from keySize so that a test
    // can change one without the other. The collator sizes its serialized-key pool by this value;
    // at 0 a user-keyed type gets no such pool.
    uint32_t keyMaxSize = 12; /* serialized key maximum size */
    uint32_t keySize = 12;    /* bytes serializeKey writes and the size operation reports */
    int32_t serializeKeyFails = 0;
    // Raised by fakeGet after its allocation succeeded and lowered by fakeReturn, so a failed get
    // leaves it alone. TearDown expects 0 once the collator is gone; a positive rest is a sample
    // never returned, a negative one a sample returned too often.
    int32_t liveSamples = 0; /* getSample - returnSample */
    int32_t liveCreated = 0; /* createSample - deleteSample */
    int32_t getSampleFails = 0;
    // One byte repeated over the whole hash, so samples hashed under the same setting share a key
    // hash. A test that wants distinct instances from instanceToKeyHash has to change it between
    // calls.
    uint8_t keyHashByte = 0; /* instanceToKeyHash fills the hash with it */
};

/* Points a received sample's payload and inline QoS at the given bytes
 * (empty: none). */
inline void pointReceivedAt(PRESPsReaderQueueReceivedSample &rs, MIGGeneratorSample &sample, std::vector<char> &payload,
                            std::vector<char> &qos)
{
    // The pointers are borrowed from the vectors, which must outlive the received sample and must
    // not be resized while it is in use. An empty vector is turned into null explicitly, because
    // data() of an empty vector may be non-null.
    rs.data.pointer = payload.empty() ? nullptr : payload.data();
    rs.data.length = (int32_t)payload.size();
    sample.inlineQos.pointer = qos.empty() ? nullptr : qos.data();
    sample.inlineQos.length = (int32_t)qos.size();
    // The inline QoS length is carried twice, in the buffer and beside it; both have to say the
    // same.
    sample.inlineQosLength = (int32_t)qos.size();
}

inline int32_t fakeUserKeyKind() { return PRES_TYPEPLUGIN_USER_KEY; }
inline int32_t fakeGuidKeyKind() { return PRES_TYPEPLUGIN_GUID_KEY; }

// The 16 bytes are a placeholder for a sample, as no operation here looks inside it. The counter
// moves after the allocation succeeded, so a creation that runs out of memory here leaves the
// balance at 0.
inline void *fakeCreate(PRESTypePluginEndpointData ed)
{
    void *p = nullptr;
    if (!ORXOsapiHeap_allocateBufferNotAligned(&p, 16)) return nullptr;
    static_cast<FakeType *>(ed)->liveCreated++;
    return p;
}
inline void fakeDelete(PRESTypePluginEndpointData ed, void *sample)
{
    static_cast<FakeType *>(ed)->liveCreated--;
    ORXOsapiHeap_freeBufferNotAligned(sample);
}
// Same allocation as fakeCreate but counted separately. A sample taken with one pair of functions
// and given back with the other would be freed all the same, yet leave one counter at 1 and the
// other at -1, which TearDown reports. When it fails, *handle is not written.
inline void *fakeGet(PRESTypePluginEndpointData ed, void **handle)
{
    auto *t = static_cast<FakeType *>(ed);
    if (t->getSampleFails) return nullptr;
    void *p = nullptr;
    if (!ORXOsapiHeap_allocateBufferNotAligned(&p, 16)) return nullptr;
    t->liveSamples++;
    *handle = p;
    return p;
}
inline void fakeReturn(PRESTypePluginEndpointData ed, void *sample, void *)
{
    static_cast<FakeType *>(ed)->liveSamples--;
    ORXOsapiHeap_freeBufferNotAligned(sample);
}
inline uint32_t fakeKeyMax(PRESTypePluginEndpointData ed, int32_t, uint16_t, uint32_t)
{
    return static_cast<FakeType *>(ed)->keyMaxSize;
}
inline uint32_t fakeSize(PRESTypePluginEndpointData ed, int32_t, uint16_t, uint32_t, const void *)
{
    return static_cast<FakeType *>(ed)->keySize;
}
inline int32_t fakeSerializeKey(PRESTypePluginEndpointData ed, const void *, ORXCdrStream *stream, int32_t, uint16_t,
                                int32_t, void *)
{
    auto *t = static_cast<FakeType *>(ed);
    // Both refusals come before the first write, so a failed call leaves the cursor where it was.
    // With the default key of 12 bytes a stream length of 11 is refused and 12 is accepted.
    if (t->serializeKeyFails || t->keySize > stream->length) return 0;
    // The bytes do not depend on the sample, so serialized keys cannot tell two instances apart
    // here; the fixture does that with the key hash in the instance handle.
    memset(stream->cursor, 0xAB, t->keySize);
    stream->cursor += t->keySize;
    return 1;
}
inline int32_t fakeKeyHash(PRESTypePluginEndpointData ed, MIGRtpsKeyHash *hash, const void *, uint16_t)
{
    memset(hash->value, static_cast<FakeType *>(ed)->keyHashByte, sizeof(hash->value));
    hash->length = 16;
    return 1;
}

inline PRESTypePlugin makePlugin(bool userKey)
{
    PRESTypePlugin p;
    // Operations not assigned below stay null. A test that leads the collator to another operation
    // has to set it in its own copy of the plug-in.
    memset(&p, 0, sizeof(p));
    p.createSample = fakeCreate;
    p.deleteSample = fakeDelete;
    p.getSample = fakeGet;
    p.returnSample = fakeReturn;
    // The choice decides whether keys are stored: with a user key the collator keeps serialized
    // keys in a pool, with a GUID key the key hash is enough and no pool is made.
    p.getKeyKind = userKey ? fakeUserKeyKind : fakeGuidKeyKind;
    p.getSerializedKeyMaxSize = fakeKeyMax;
    p.getSerializedSampleSize = fakeSize;
    p.serializeKey = fakeSerializeKey;
    p.instanceToKeyHash = fakeKeyHash;
    return p;
}

// Time stands still at 100 s, the same instant as the fixture's now_, so no delay runs out while a
// test executes. Tests about elapsed time pass other times or use a real clock.
inline int32_t fakeClockTime(ORXClock *, ORXNtpTime *time) noexcept
{
    time->sec = 100;
    time->frac = 0;
    return 1;
}

inline ORXNtpTime infinite()
{
    ORXNtpTime t;
    ORXNtpTime_setInfinite(&t);
    return t;
}
inline ORXNtpTime seconds(int64_t s) { return ORXNtpTime{s, 0}; }

/* Settings of a virtual writer list, read when the reader needs one. */
inline const PRESReaderQueueVirtualWriterListProperty *virtualWriterListProperty()
{
    // Built on the first call and shared by its callers afterwards, hence const: a test that needs
    // other settings copies it first, as makeGroupList does. The empty initializer leaves the
    // fields not set here, such as the acknowledgment kind, at zero.
    static const PRESReaderQueueVirtualWriterListProperty p = [] {
        PRESReaderQueueVirtualWriterListProperty v = {};
        // A growth triple is initial count, maximum and increment, and a negative maximum means
        // unlimited: this one starts with 2, grows by 1 and has no upper end.
        v.remoteWriterGrowth = {2, -1, 1};
        v.virtualWriterGrowth = {2, -1, 1};
        v.dataAvailabilityTimeout = {0, 0};
        v.endpointAvailabilityTimeout = {0, 0};
        v.physicalSamplesPerVirtualSample = 2;
        v.intervalGrowth = {8, -1, 1};
        v.virtualReaderGrowth = {1, -1, 1};
        v.remoteWriterListGrowth = {2, -1, 1};
        v.virtualSampleGrowth = {4, -1, 1};
        return v;
    }();
    return &p;
}

/* A keep-last reader over XCDR with finite limits and no instance removal. */
inline PRESCstReaderCollatorProperty defaultProperty()
{
    PRESCstReaderCollatorProperty p;
    // Fields not set below are zero, among them the virtual writer mode, the acknowledgment kind
    // and the instance removal kinds. Tests switch features on from this state, so a default added
    // here reaches each of them.
    memset(&p, 0, sizeof(p));
    p.virtualWriterList = virtualWriterListProperty();
    p.base.sampleBufferBound = -1;
    p.base.reliabilityKind = PRES_CST_READER_COLLATOR_RELIABLE;
    p.remoteWriterCount = {2, 8, 1};
    PRESCstReaderCollatorChildProperty &c = p.childProperty;
    // Room for 4 samples at first and 10 at most. The limit of 5 per instance below is smaller
    // than this total, so a test that wants all 10 samples in one instance lifts that limit to -1
    // first.
    c.sampleCount = {4, 10, 1};
    c.maxSamplesPerRemoteWriter = 10;
    c.maxSamplesPerInstance = 5;
    // With one bucket each hash falls into bucket 0, so lookups depend on comparing keys within
    // the bucket and not on the hash.
    c.instanceHashBuckets = 1;
    c.instanceCount = {2, 4, 1};
    // Kept different from instanceCount on purpose of the growth checks: a pool limited to 6
    // follows the total, one limited to 4 follows the registered instances.
    c.totalInstanceCount = {2, 6, 1};
    c.remoteWritersPerInstanceCount = {1, -1, 1};
    c.remoteVirtualWritersPerInstanceCount = {1, 2, 1};
    c.infoCount = {2, 8, 1};
    c.outstandingReadCount = {1, 2, 1};
    c.maxSamplesPerRead = 4;
    c.deadlinePeriod = infinite();
    c.minimumSeparation = seconds(0);
    c.autopurgeNoWriterSamplesDelay = infinite();
    c.autopurgeDisposedSamplesDelay = infinite();
    c.autopurgeDisposedInstancesDelay = infinite();
    c.autopurgeNoWriterInstancesDelay = seconds(0);
    c.autopurgeRemoteNotAliveWriterDelay = infinite();
    c.dataRepresentationMask = PRES_CST_READER_COLLATOR_XCDR;
    c.historyDepth = 1;
    c.topicName = "Topic";
    c.typeName = "Type";
    return p;
}

/* A collator over the stand-in type, built inside the held reader area so
 * that every call is checked against it. */
class CollatorFixture : public workertest::WorkerFixture {
protected:
    // The base class comes first because it provides the factory and worker used here. The area
    // stays entered until TearDown. No collator is made yet, so a test can still change property_,
    // plugin_ and type_ before it calls create().
    void SetUp() override
    {
        WorkerFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        area_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 10, "reader");
        ASSERT_NE(area_, nullptr);
        int32_t failReason = 0;
        ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, &failReason, area_));
        clock_.getTime = fakeClockTime;
        property_ = defaultProperty();
    }
    // The order matters: the collator is deleted while its area is still held, the area is
    // destroyed after it was left, and the sample counters are read once the collator has given
    // everything back. The worker and factory go last.
    void TearDown() override
    {
        destroy();
        int32_t failReason = 0;
        VRAKWorker_leaveExclusiveArea(worker_, &failReason, area_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, area_);
        EXPECT_EQ(type_.liveSamples, 0);
        EXPECT_EQ(type_.liveCreated, 0);
        WorkerFixture::TearDown();
    }
    // Returned by value so that a test can add a listener, a group list or a connection before
    // creation; those are null here. The pointers lead to members of the fixture, which outlive
    // the collator.
    PRESCstReaderCollatorResources resources()
    {
        PRESCstReaderCollatorResources r;
        memset(&r, 0, sizeof(r));
        r.typePlugin = &plugin_;
        r.typePluginEndpointData = &type_;
        r.clock = &clock_;
        r.readerArea = area_;
        return r;
    }
    // Overwrites c_ without deleting what it held, so a test that creates twice calls destroy() in
    // between. On refusal c_ becomes null, which destroy() accepts.
    PRESCstReaderCollator *create()
    {
        PRESCstReaderCollatorResources r = resources();
        c_ = PRESCstReaderCollator_new(&property_, &r, worker_);
        return c_;
    }
    void destroy()
    {
        PRESCstReaderCollator_delete(c_, worker_);
        c_ = nullptr;
    }

    /* A committed entry of `samples` NOT_READ samples in instance `keyByte`
     * (asserted and registered here); a plain DATA for one sample, a batch
     * entry otherwise. */
    PRESCstReaderCollatorEntry *commit(uint8_t keyByte, int32_t samples = 1, bool counted = true)
    {
        int32_t reason = 0;
        PRESCstReaderCollatorEntry *e =
            PRESCstReaderCollator_getCollatorEntry(c_, &reason, samples == 1, 1, 0, 1, counted ? 1 : 0, worker_);
        if (e == nullptr) return nullptr;
        // A plain DATA entry already comes with its sample, so for one sample the loop starts at 1
        // and does nothing. A batch entry comes empty: for 3 samples the loop runs from 0 to 2 and
        // adds three.
        for (int32_t i = samples == 1 ? 1 : 0; i < samples; ++i) {
            if (zeph::pres::detail::addBatchSample(c_, e, &reason, worker_) == nullptr) {
                PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
                return nullptr;
            }
        }
        if (samples != 1) e->hasData = 1;
        // The handle has to be in place before the instance is asserted, since the entry is what
        // tells assertInstance which instance is meant. Up to the link below, the entry belongs to
        // this method, which returns it on each failure; afterwards it goes with the collator.
        setHandle(&e->instanceHandle, keyByte, PRES_INSTANCE_HANDLE_KIND_XCDR);
        int32_t created = 0, registered = 0;
        PRESCstReaderCollatorKeyedEntry *k =
            PRESCstReaderCollator_assertInstance(c_, &created, &registered, e, nullptr, &now_, nullptr, 1, worker_);
        if (k == nullptr) {
            PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
            return nullptr;
        }
        zeph::pres::detail::linkCommittedEntry(c_, k->registered, e);
        return e;
    }

    // The byte is put at both ends of the 16-byte hash and the rest is zero: keyByte 2 gives 02,
    // fourteen zero bytes, 02. Handles of different key bytes thus differ in the first and the
    // last byte.
    static void setHandle(PRESInstanceHandle *h, uint8_t keyByte, int32_t kind)
    {
        memset(h->keyHash, 0, sizeof(h->keyHash));
        h->keyHash[0] = keyByte;
        h->keyHash[15] = keyByte;
        h->length = 16;
        h->kind = kind;
    }
    PRESCstReaderCollatorKeyedEntry *find(uint8_t keyByte, int32_t kind = PRES_INSTANCE_HANDLE_KIND_XCDR)
    {
        PRESInstanceHandle h;
        setHandle(&h, keyByte, kind);
        return PRESCstReaderCollator_findInstance(c_, &h);
    }

    /* Puts a registered instance into a state list, as state changes do. */
    void setState(PRESCstReaderCollatorKeyedEntry *k, int32_t state, int64_t changeSec)
    {
        // The node links the instance into one state list at a time, so it has to leave its
        // present list before it is added to another. A null inlineList means that it is in none.
        if (k->node.inlineList != nullptr) VRAKInlineList_removeNodeEA(k->node.inlineList, &k->node);
        VRAKInlineList *list = state == PRES_INSTANCE_STATE_ALIVE      ? &c_->aliveInstanceList
                               : state == PRES_INSTANCE_STATE_DISPOSED ? &c_->disposedInstanceList
                                                                       : &c_->noWritersInstanceList;
        VRAKInlineList_addNodeToBackEA(list, &k->node);
        k->registered->instanceState = state;
        k->registered->viewState = PRES_VIEW_STATE_NEW;
        k->stateChangeTime = seconds(changeSec);
        if (state == PRES_INSTANCE_STATE_ALIVE) c_->statistics.alive_instance_count++;
        if (state == PRES_INSTANCE_STATE_DISPOSED) c_->statistics.disposed_instance_count++;
        if (state == PRES_INSTANCE_STATE_NO_WRITERS) c_->statistics.no_writers_instance_count++;
    }

    // A null pool counts as 0 in use, because several pools of the collator exist only when a
    // feature asks for them or after their first use.
    static int32_t inUse(VRAKFastBufferPool *pool)
    {
        if (pool == nullptr) return 0;
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool, &info);
        return info.buffersInUse;
    }

    // resources() hands out the address of this member, so a test that replaces the plug-in does
    // so while no collator exists.
    PRESTypePlugin plugin_ = makePlugin(true);
    FakeType type_;
    ORXClock clock_{};
    VRAKExclusiveArea *area_ = nullptr;
    PRESCstReaderCollatorProperty property_{};
    PRESCstReaderCollator *c_ = nullptr;
    ORXNtpTime now_ = seconds(100);
};

} // namespace collatortest

#endif /* tests_pres_collator_CollatorTestSupport_h */
