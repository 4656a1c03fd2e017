/* Shared by the virtual writer list tests: a property builder, a recording
 * listener, GUID and sequence-number shorthands, and a text snapshot of a
 * list that tests compare before and after a failed call. */
#ifndef tests_pres_readerQueue_VirtualWriterTestSupport_h
#define tests_pres_readerQueue_VirtualWriterTestSupport_h

#include <string>
#include <vector>

#include "pres/PresLog.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "support/LogFixture.h"

namespace vwltest {

inline MIGRtpsGuid guid(uint32_t objectId, uint32_t host = 0x0A0B0C0Du) { return MIGRtpsGuid{host, 2, 3, objectId}; }

inline VRAKSequenceNumber sn(int64_t value) { return VRAKSequenceNumber_fromBits((uint64_t)value); }

inline const VRAKSequenceNumber kUnknownSn = {-1, 0xFFFFFFFFu};

inline PRESReaderQueueVirtualWriterListProperty property()
{
    PRESReaderQueueVirtualWriterListProperty p = {};
    p.remoteWriterGrowth = {2, -1, -1};
    p.virtualWriterGrowth = {2, -1, -1};
    p.responseDataHistoryKind = 0;
    p.dataAvailabilityTimeout = {1, 0};
    p.endpointAvailabilityTimeout = {0, 0};
    p.accessScope = 0;
    p.reliabilityKind = 2;
    p.acknowledgmentKind = 0;
    p.physicalSamplesPerVirtualSample = 2;
    p.intervalGrowth = {32, -1, -1};
    p.responseDataSize = 0;
    p.virtualReaderGrowth = {1, -1, -1};
    p.remoteWriterListGrowth = {2, -1, -1};
    p.virtualWriterMode = 2;
    p.virtualSampleGrowth = {4, -1, -1};
    return p;
}

/* Records every call; each operation answers `answer`. */
struct RecordingListener {
    PRESReaderQueueListener listener;
    int32_t answer = 1;
    std::vector<std::string> calls;
    std::vector<PRESReaderQueueVirtualSample *> samples;

    /* The list keeps its own copy of the operations: the recorder travels as
     * the parameter block. */
    static RecordingListener *of(void *param) { return static_cast<RecordingListener *>(param); }
    static int32_t lost(const PRESReaderQueueListener *, void *l, PRESReaderQueueVirtualWriter *)
    {
        of(l)->calls.push_back("lost");
        return of(l)->answer;
    }
    static int32_t discovered(const PRESReaderQueueListener *, void *l, PRESReaderQueueVirtualWriter *)
    {
        of(l)->calls.push_back("discovered");
        return of(l)->answer;
    }
    static int32_t newSample(const PRESReaderQueueListener *, void *l, PRESReaderQueueVirtualWriter *,
                             PRESReaderQueueVirtualSample *s)
    {
        of(l)->calls.push_back("sample " + std::to_string(VRAKSequenceNumber_toBits(&s->virtualSn)));
        of(l)->samples.push_back(s);
        return of(l)->answer;
    }
    RecordingListener() : listener{lost, discovered, newSample, nullptr} {}
};

/* The arguments of one physical sample of writer `writer`. */
struct SampleArgs {
    PRESReaderQueueVirtualSampleParams params = {};
    VRAKSequenceNumber firstRelevant = {0, 1};
    PRESReaderQueueCoherentSetInfo coherentSet = {{-1, 0xFFFFFFFFu}, {-1, 0xFFFFFFFFu}, 0};

    SampleArgs(uint32_t writer, int64_t virtualSn, const char *role = nullptr, int64_t physicalSn = 0)
    {
        params.virtualSn = sn(virtualSn);
        params.physicalGuid = guid(writer, 0x0101u);
        params.roleName = role;
        params.remoteReliabilityKind = 2;
        params.firstRelevantSn = &firstRelevant;
        params.physicalSn = sn(physicalSn != 0 ? physicalSn : virtualSn);
        params.coherentSet = &coherentSet;
    }
};

inline std::string intervals(VRAKSequenceNumberIntervalList *list)
{
    std::string out;
    for (VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(list); i != nullptr;
         i = VRAKSequenceNumberIntervalList_getNextInterval(list)) {
        if (!out.empty()) out += ",";
        const uint64_t first = VRAKSequenceNumber_toBits(&i->firstSn);
        const uint64_t last = VRAKSequenceNumber_toBits(&i->lastSn);
        out += first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
    }
    return out;
}

/* Everything a caller can observe of the list, as text. */
inline std::string snapshot(PRESReaderQueueVirtualWriterList *list)
{
    std::string out = "vw " + std::to_string(PRESReaderQueueVirtualWriterList_getVirtualWriterCount(list));
    out += " ea " + std::to_string(list->endpointAvailabilityList.size);
    out += " da " + std::to_string(list->dataAvailabilityList.size);
    out += " ida " + std::to_string(list->initialDataAvailabilityList.size);
    out += " pending " + std::to_string(list->pendingAppAckList != nullptr ? list->pendingAppAckList->size : 0);
    out += " rw " + std::to_string(list->remoteWriterChangeCount);
    for (PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(list); vw != nullptr;
         vw = PRESReaderQueueVirtualWriterList_getNextVirtualWriter(list)) {
        out += " | " + std::to_string(vw->virtualGuid.objectId) + " ready " + std::to_string(vw->endpointsReady) +
               std::to_string(vw->initialDataReady) + std::to_string(vw->allGroupsMatched) + " pw " +
               std::to_string(vw->physicalWriters.nodeCount);
        for (int32_t i = 0; i < vw->requiredGroups.length; ++i) {
            out += " q" + std::to_string(vw->requiredGroups.elements[i].quorumCount);
        }
        for (VRAKSkiplistNode *n = vw->physicalWriters.head->forward[0]; n != nullptr; n = n->forward[0]) {
            auto *pw = static_cast<PRESReaderQueuePhysicalWriter *>(n->userData);
            out += " [" + std::to_string(pw->guid.objectId) + " r" +
                   std::to_string(VRAKSequenceNumber_toBits(&pw->receivedVirtualSn)) + " a" +
                   std::to_string(VRAKSequenceNumber_toBits(&pw->announcedVirtualSn)) + "]";
        }
        for (PRESReaderQueueVirtualSample *s = PRESReaderQueueVirtualWriter_getFirstVirtualSample(vw); s != nullptr;
             s = PRESReaderQueueVirtualWriter_getNextVirtualSample(vw)) {
            out += " s" + std::to_string(VRAKSequenceNumber_toBits(&s->virtualSn)) + "x" +
                   std::to_string(s->physicalSampleCount) + (s->ready ? "r" : "w");
        }
        if (PRESReaderQueueVirtualWriterAppAckState *st = vw->appAckState) {
            out += " ack{" + intervals(&st->acknowledgedList) + "} pend{" + intervals(&st->pendingList) + "} read{" +
                   intervals(&st->readList) + "} epoch " + std::to_string(st->epoch) + " await " +
                   std::to_string(st->awaitingList.size) + " wait " + std::to_string(st->waitingForConfirmation);
        }
    }
    return out;
}

class VirtualWriterFixture : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
    }
    void TearDown() override
    {
        PRESReaderQueueVirtualWriterList_delete(list_);
        list_ = nullptr;
        LogFixture::TearDown();
    }

    PRESReaderQueueVirtualWriterList *make(const PRESReaderQueueVirtualWriterListProperty &p, bool withListener = true)
    {
        PRESReaderQueueVirtualWriterList_delete(list_);
        list_ = PRESReaderQueueVirtualWriterList_new(&p, withListener ? &recorder_.listener : nullptr, &recorder_);
        return list_;
    }

    PRESReaderQueueVirtualWriter *writer(uint32_t id = 7)
    {
        int32_t reason = 0;
        const MIGRtpsGuid g = guid(id);
        return PRESReaderQueueVirtualWriterList_assertVirtualWriter(list_, nullptr, &reason, &g, 0);
    }

    PRESReaderQueueVirtualSample *deliver(PRESReaderQueueVirtualWriter *vw, SampleArgs &&args,
                                          int32_t *reason = nullptr)
    {
        int32_t r = 0;
        int32_t existed = -1;
        PRESReaderQueuePhysicalWriter *pw = nullptr;
        PRESReaderQueueVirtualSample *s =
            PRESReaderQueueVirtualWriter_assertVirtualSample(vw, &r, &existed, &pw, &args.params);
        if (reason != nullptr) *reason = r;
        return s;
    }

    /* Commits what is committable, in order; the virtual numbers committed. */
    std::string commit(PRESReaderQueueVirtualWriter *vw)
    {
        std::string out;
        while (PRESReaderQueueVirtualSample *s = PRESReaderQueueVirtualWriter_getNextComittableVirtualSample(vw)) {
            if (!out.empty()) out += ",";
            out += std::to_string(VRAKSequenceNumber_toBits(&s->virtualSn));
            if (VRAKSequenceNumber_compareValues(&s->virtualSn, &vw->lastCommittedVirtualSn) > 0) {
                vw->lastCommittedVirtualSn = s->virtualSn;
            }
            PRESReaderQueueVirtualWriter_removeVirtualSample(vw, s);
        }
        return out;
    }

    RecordingListener recorder_;
    PRESReaderQueueVirtualWriterList *list_ = nullptr;
};

} // namespace vwltest

#endif /* tests_pres_readerQueue_VirtualWriterTestSupport_h */
