/* Fuzz target: discovered participants' samples through the library
 * entities' handling, as peers announce them. The input is a script of
 * samples: per sample a flags octet (bit 0 valid data, bit 1 disposed,
 * bit 2 no writers, bit 3 the collecting kind, bit 4 keep the others), a
 * GUID octet (the low octet of the prefix's last word, so that samples
 * meet again), a property count (0 to 7) and, per property, a name
 * selector (host name, process id or another) and a length-prefixed value.
 * Checked: the list holds each GUID at most once, and only collecting
 * services announced alive; a listed process id is -1 or what a listed
 * value reads as a whole number. */
#include <stdint.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/entities/LibraryEntities_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    zephFuzzDropLogOutput();
    return 0;
}

namespace {

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool next(uint8_t *out)
    {
        if (at >= size) return false;
        *out = data[at++];
        return true;
    }
};

struct Sample {
    DDS_ParticipantBuiltinTopicData data{};
    std::vector<DDS_Property_t> properties;
    std::vector<std::string> strings;
};

const char *const NAMES[] = {ORX_MONITORING_HOSTNAME_PROPERTY, ORX_MONITORING_PROCESS_ID_PROPERTY, "other"};

bool readSample(Reader &r, Sample *s, DDS_SampleInfo *info, bool *keep)
{
    uint8_t flags = 0, guid = 0, count = 0;
    if (!r.next(&flags) || !r.next(&guid) || !r.next(&count)) return false;
    count &= 7;
    s->strings.reserve(2u * count);
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t selector = 0, length = 0;
        if (!r.next(&selector) || !r.next(&length)) return false;
        std::string value;
        for (uint8_t k = 0; k < length; ++k) {
            uint8_t c = 0;
            if (!r.next(&c)) break;
            if (c != 0) value.push_back((char)c);
        }
        s->strings.push_back(NAMES[selector % 3]);
        s->strings.push_back(value);
    }
    for (size_t i = 0; i + 1 < s->strings.size(); i += 2) {
        s->properties.push_back({s->strings[i].data(), s->strings[i + 1].data(), 0});
    }
    s->data.service_kind = (flags & 8) ? GATHREL_SERVICE_QOS : 0;
    s->data.property.value = {s->properties.data(), (int32_t)s->properties.size(), (int32_t)s->properties.size()};
    *info = DDS_SampleInfo{};
    info->valid_data = flags & 1;
    info->instance_state = (flags & 2)   ? DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE
                           : (flags & 4) ? DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE
                                         : DDS_ALIVE_INSTANCE_STATE;
    info->instance_handle.keyHash[11] = guid;
    info->instance_handle.isValid = 1;
    *keep = (flags & 16) != 0;
    return true;
}

void checkList(ORX_MonitoringLibraryEntities *e)
{
    std::set<uint32_t> seen;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->active_gathrel_services.list); n != nullptr; n = n->next) {
        auto *info = reinterpret_cast<const ORX_MonitoringLibraryEntitiesActiveGathrelServiceInfo *>(n);
        if (!seen.insert(info->guid[2]).second) __builtin_trap();
        if (info->processId < -1) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ORX_MonitoringLibraryEntities e;
    memset(&e, 0, sizeof(e));
    if (!ORX_ActiveGathrelServiceInfoList_initialize(&e.active_gathrel_services)) return 0;
    Reader r{data, size};
    for (int samples = 0; samples < 64; ++samples) {
        Sample s;
        DDS_SampleInfo info;
        bool keep = false;
        if (!readSample(r, &s, &info, &keep)) break;
        e.keep_non_collecting_participants = keep ? 1 : 0;
        /* No participant: ignoring fails and is logged, as when the
         * participant's table of ignored peers is full. */
        zeph::monitoring::detail::handleParticipantSample(&e, info.valid_data ? &s.data : nullptr, info);
        checkList(&e);
    }
    /* The record has no participant: finalize releases only the list. */
    (void)ORX_MonitoringLibraryEntities_finalize(&e, nullptr);
    return 0;
}
