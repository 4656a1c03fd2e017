/* Fuzz target: APP_ACK, APP_ACK_CONF and HEARTBEAT_VIRTUAL bodies from peer
 * bytes. Octet 0 gives the submessage flags; every entry, interval, writer
 * info and virtual writer the iterators yield is read, and every octet they
 * hand back must lie inside the body. */
#include <cstdlib>
#include <vector>

#include "mig/MigLog.h"
#include "mig/rtps/AppAck.h"
#include "mig/rtps/WriterInfoList.h"
#include "support/Fuzz.h"

namespace {

const char *g_begin;
const char *g_end;

void inside(const char *p, int32_t length)
{
    if (length == 0) return;
    if (length < 0 || p < g_begin || p > g_end || length > g_end - p) std::abort();
}

void walkAppAck(std::vector<char> &bytes, uint8_t flags, bool conf)
{
    MIGRtpsAppAck appAck;
    char *cursor = bytes.data();
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    const int32_t rest = conf ? MIGRtpsAppAck_setConfFromBuffer(&appAck, &cursor, length, flags)
                              : MIGRtpsAppAck_setFromBuffer(&appAck, &cursor, length, flags);
    if (rest < 0) return;
    unsigned steps = 0;
    for (MIGRtpsAppAckPerVirtualWriter *w = MIGRtpsAppAck_getFirstVirtualWriter(&appAck); w != nullptr;
         w = MIGRtpsAppAck_getNextVirtualWriter(&appAck)) {
        for (MIGRtpsAppAckInterval *i = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(w, nullptr); i != nullptr;
             i = MIGRtpsAppAckPerVirtualWriter_getNextInterval(w, nullptr)) {
            inside(i->interval.userData.pointer, i->interval.userData.length);
            if (++steps > bytes.size()) std::abort(); /* every step reads at least one octet */
        }
        if (++steps > bytes.size()) std::abort();
    }
    (void)MIGRtpsAppAck_getSerializedSize(&appAck);
}

void walkWriterInfos(std::vector<char> &bytes, uint8_t flags)
{
    MIGRtpsWriterInfoList list;
    const MIGRtpsGuid writer = {1, 2, 3, 4};
    MIGRtpsWriterInfoList_initFromBuffer(&list, bytes.data(), static_cast<uint32_t>(bytes.size()), flags, &writer);
    unsigned steps = 0;
    for (MIGRtpsWriterInfo *w = MIGRtpsWriterInfoList_getFirstWriterInfo(&list); w != nullptr;
         w = MIGRtpsWriterInfoList_getNextWriterInfo(&list)) {
        /* Alternate: read every virtual writer, or leave them to the skip. */
        if ((steps & 1) == 0) {
            for (MIGRtpsVirtualWriterInfo *v = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(w); v != nullptr;
                 v = MIGRtpsWriterInfo_getNextVirtualWriterInfo(w)) {
                if (++steps > bytes.size() + 2) std::abort();
            }
        }
        if (++steps > bytes.size() + 2) std::abort();
    }
    VRAKSequenceNumber last;
    const MIGRtpsGuid guid = {0, 0, 0, 0};
    (void)MIGRtpsWriterInfoList_getLastAvailableVirtualSn(&list, &last, &guid);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MIGLog_g_instrumentationMask = 0; /* the errors are expected */
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    std::vector<char> bytes(data + 1, data + size);
    g_begin = bytes.data();
    g_end = bytes.data() + bytes.size();
    walkAppAck(bytes, flags, (flags & 0x80) != 0);
    walkWriterInfos(bytes, flags);
    return 0;
}
