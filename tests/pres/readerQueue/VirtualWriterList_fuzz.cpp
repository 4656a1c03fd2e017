/* Fuzz target: sequences of what peers can make a virtual writer list do.
 *
 * Input: one byte of settings (bit 0 group access, bit 1 application
 * acknowledgement, bit 2 a required group of quorum 2, bit 3 a zero data
 * time-out), then operations of four bytes: kind, virtual writer, physical
 * writer and a number (virtual sequence number or epoch). Kinds: a sample,
 * heartbeat information, removal of a physical writer, the end of a wait,
 * a time-out of the first waiting sample, a read, an acknowledgement, all
 * read samples acknowledged, a sent message, a confirmation.
 * Checked (besides memory safety): a sample in the data-availability list
 * waits and belongs to a writer of the list, and the list takes every record
 * out of the message when deleted. The loop commits after every operation as
 * the queue does (samples at or below the frontier are duplicates it drops). */
#include <stdint.h>
#include <string.h>

#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

namespace {


MIGRtpsGuid guidOf(uint32_t host, uint32_t id) { return MIGRtpsGuid{host, 2, 3, id}; }

int32_t accept(const PRESReaderQueueListener *, void *, PRESReaderQueueVirtualWriter *) { return 1; }

int32_t acceptSample(const PRESReaderQueueListener *, void *, PRESReaderQueueVirtualWriter *,
                     PRESReaderQueueVirtualSample *)
{
    return 1;
}

const PRESReaderQueueListener kListener = {accept, accept, acceptSample, nullptr};
const VRAKSequenceNumber kFirstRelevant = {0, 1};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    zephFuzzQuietLog();
    if (size < 1) return 0;
    const uint8_t settings = bytes[0];
    char alpha[] = "alpha";
    PRESEndpointGroup group = {alpha, 2};
    PRESReaderQueueVirtualWriterListProperty p = {};
    p.remoteWriterGrowth = {2, 8, 2};
    p.virtualWriterGrowth = {1, 4, 1};
    p.dataAvailabilityTimeout = (settings & 8) ? ORXNtpTime{0, 0} : ORXNtpTime{1, 0};
    p.endpointAvailabilityTimeout = {1, 0};
    if (settings & 4) p.requiredMatchedEndpointGroups = {1, 1, &group};
    p.accessScope = (settings & 1) ? 2 : 0;
    p.reliabilityKind = 2;
    p.acknowledgmentKind = (settings & 2) ? 1 : 0;
    p.physicalSamplesPerVirtualSample = 2;
    p.intervalGrowth = {4, 64, 4};
    p.virtualReaderGrowth = {1, 1, 1};
    p.remoteWriterListGrowth = {2, 8, 2};
    p.virtualWriterMode = 2;
    p.virtualSampleGrowth = {4, 32, 4};
    PRESReaderQueueVirtualWriterList *list = PRESReaderQueueVirtualWriterList_new(&p, &kListener, nullptr);
    if (list == nullptr) return 0;
    PRESReaderQueueAppAckMessage message;
    VRAKInlineList_init(&message.records);
    VRAKInlineList changed;
    VRAKInlineList_init(&changed);

    for (size_t at = 1; at + 4 <= size; at += 4) {
        const uint8_t kind = bytes[at] % 10;
        const MIGRtpsGuid vGuid = guidOf(1, bytes[at + 1] % 3);
        const MIGRtpsGuid pGuid = guidOf(2, bytes[at + 2] % 4);
        const VRAKSequenceNumber number = VRAKSequenceNumber_fromBits(bytes[at + 3] % 40);
        int32_t reason = 0;
        PRESReaderQueueVirtualWriter *vw =
            PRESReaderQueueVirtualWriterList_assertVirtualWriter(list, nullptr, &reason, &vGuid, 0);
        if (vw == nullptr) continue;
        PRESReaderQueuePhysicalWriter *pw = PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &pGuid);
        switch (kind) {
        case 0: {
            PRESReaderQueueVirtualSampleParams params = {};
            params.appAckMessage = &message;
            params.virtualSn = number;
            params.physicalGuid = pGuid;
            params.roleName = (bytes[at + 2] & 4) ? alpha : nullptr;
            params.remoteReliabilityKind = 1 + (bytes[at + 2] >> 7);
            params.firstRelevantSn = &kFirstRelevant;
            params.physicalSn = VRAKSequenceNumber_fromBits(bytes[at + 3]);
            PRESReaderQueueVirtualWriter_assertVirtualSample(vw, &reason, nullptr, nullptr, &params);
            break;
        }
        case 1:
            if (pw != nullptr) {
                const PRESReaderQueueVirtualWriterInfo info = {number, VRAKSequenceNumber_fromBits(bytes[at + 2] % 40),
                                                               number, number};
                PRESReaderQueueVirtualWriter_updateVirtualWriterInfo(vw, pw, &info, &number);
            }
            break;
        case 2: PRESReaderQueueVirtualWriter_removePhysicalWriter(vw, &pGuid); break;
        case 3: PRESReaderQueueVirtualWriter_stopWaitingForRequiredMatchedEndpointGroups(vw); break;
        case 4:
            if (PRESReaderQueueVirtualSample *s =
                    PRESReaderQueueVirtualWriterList_getFirstVirtualSampleInDataAvailabilityTimeoutList(list)) {
                s->ready = PRES_VIRTUAL_SAMPLE_READY;
                PRESReaderQueueVirtualWriterList_removeVirtualSampleFromDataAvailabilityTimeoutList(list, s);
            }
            break;
        case 5:
            if (vw->appAckState != nullptr)
                PRESReaderQueueVirtualWriterList_assertReadSequenceNumber(list, vw, &number);
            break;
        case 6:
            if (vw->appAckState != nullptr) {
                PRESReaderQueueVirtualWriter_acknowledgeVirtualSample(vw, nullptr, nullptr, &number, nullptr, nullptr,
                                                                      0);
            }
            break;
        case 7:
            PRESReaderQueueVirtualWriterList_acknowledgeAllReadSamples(list, &changed, nullptr, nullptr, nullptr);
            break;
        case 8: PRESReaderQueueVirtualWriterList_setWaitingForAppAckConf(list, &message); break;
        default: {
            const PRESReaderQueueAppAckConfirmation c = {vGuid, (int32_t)(bytes[at + 3] % 8)};
            const PRESReaderQueueAppAckConfirmationSeq seq = {1, &c};
            PRESReaderQueueVirtualWriterList_confirmAcknowledgement(list, &changed, nullptr, &pGuid, &seq, nullptr);
            break;
        }
        }
        /* The queue commits after every message. */
        while (PRESReaderQueueVirtualSample *s = PRESReaderQueueVirtualWriter_getNextComittableVirtualSample(vw)) {
            if (VRAKSequenceNumber_compareValues(&s->virtualSn, &vw->lastCommittedVirtualSn) > 0) {
                vw->lastCommittedVirtualSn = s->virtualSn;
            }
            PRESReaderQueueVirtualWriter_removeVirtualSample(vw, s);
        }
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list->dataAvailabilityList); n != nullptr; n = n->next) {
            auto *s = reinterpret_cast<PRESReaderQueueVirtualSample *>(n);
            zephFuzzCheck(s->ready == PRES_VIRTUAL_SAMPLE_WAITING);
            zephFuzzCheck(PRESReaderQueueVirtualWriterList_findVirtualWriter(list, &s->virtualWriter->virtualGuid) ==
                          s->virtualWriter);
        }
    }
    PRESReaderQueueVirtualWriterList_delete(list);
    zephFuzzCheck(message.records.size == 0);
    return 0;
}
