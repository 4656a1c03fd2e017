/* A writer service that records what the writer endpoint hands it (a
 * function-table test double of COMMENDWriterService). */
#ifndef tests_pres_psService_RecordingWriterService_h
#define tests_pres_psService_RecordingWriterService_h

#include <string.h>

#include <vector>

#include "commend/facade/ProtocolService.h"
#include "mig/generator/Generator.h"
#include "netio/common/LocatorInlineList.h"
#include "commend/common/FilterStatus.h"

namespace psrig {

/* A writer service that records each write's sequence number, payload and
 * filter status, and refuses when told to. */
struct RecordingService {
    COMMENDWriterService parent;
    struct Write {
        VRAKSequenceNumber sn;
        std::vector<char> data;
        bool withFilter;
        uint32_t filterResult;
        uint32_t filterValidity;
        uint8_t flags;
        ORXNtpTime jobTime;                  /* zero when none was given */
        std::vector<uint8_t> topicQueryInfo; /* empty: the sample carried none */
        std::vector<uint8_t> inlineQos;
        std::vector<uint32_t> destinationPorts; /* the sample's explicit destinations */
    };
    std::vector<Write> writes;
    bool refuse = false;
    /* Report each sample's successor as the new first unacknowledged
     * sequence number (as the reliable service does when no reader holds
     * the sample back). */
    bool reportFirstUnacked = false;
    /* Clear the sample's flags once recorded (a service that changes the
     * sample it is handed). */
    bool clearFlags = false;
};

inline int32_t recordWrite(COMMENDWriterService *service, VRAKSequenceNumber *snOut, const VRAKWeakReference *,
                           const VRAKSequenceNumber *, const VRAKSequenceNumber *, MIGGeneratorSample *sample, void *,
                           const ORXNtpTime *jobTime, const COMMENDFilterStatus *filterStatus, VRAKWorker *) noexcept
{
    auto *self = reinterpret_cast<RecordingService *>(service);
    if (self->refuse) return 0;
    RecordingService::Write w{sample->sn, {}, filterStatus != nullptr, 0, 0, sample->flags, ORXNtpTime{0, 0}, {},
                              {},         {}};
    if (jobTime != nullptr) w.jobTime = *jobTime;
    if (sample->serializedData != nullptr && sample->serializedData[0].buffer.pointer != nullptr) {
        const VRAKBuffer &b = sample->serializedData[0].buffer;
        w.data.assign(b.pointer, b.pointer + b.length);
    }
    if (sample->topicQueryInfo != nullptr) w.topicQueryInfo.assign(sample->topicQueryInfo, sample->topicQueryInfo + 48);
    if (sample->inlineQos.pointer != nullptr && sample->inlineQos.length > 0) {
        const auto *q = reinterpret_cast<const uint8_t *>(sample->inlineQos.pointer);
        w.inlineQos.assign(q, q + sample->inlineQos.length);
    }
    if (sample->destinations != nullptr) {
        for (const VRAKInlineListNode *n = VRAKInlineList_getFirst(sample->destinations); n != nullptr; n = n->next) {
            w.destinationPorts.push_back(reinterpret_cast<const ORXNetioLocatorInlineNode *>(n)->locator.port);
        }
    }
    if (filterStatus != nullptr) {
        w.filterResult = filterStatus->result;
        w.filterValidity = filterStatus->validity;
    }
    self->writes.push_back(w);
    if (self->clearFlags) sample->flags = 0;
    if (snOut != nullptr) {
        *snOut = self->reportFirstUnacked ? VRAKSequenceNumber{sample->sn.high, sample->sn.low + 1}
                                          : VRAKSequenceNumber{0, 0};
    }
    return 1;
}

/* One parameter of a recorded DATA's inline QoS (PID, length, value), or
 * null. */
inline const uint8_t *inlineQosParameter(const std::vector<uint8_t> &qos, uint16_t pid)
{
    size_t at = 0;
    while (at + 4 <= qos.size()) {
        uint16_t p, len;
        memcpy(&p, &qos[at], 2);
        memcpy(&len, &qos[at + 2], 2);
        if (p == 1) break;
        if (p == pid) return &qos[at + 4];
        at += 4 + len;
    }
    return nullptr;
}

} // namespace psrig

#endif /* tests_pres_psService_RecordingWriterService_h */
