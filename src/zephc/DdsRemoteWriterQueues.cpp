/* Remote-writer queues of a reader fed by the caller (DdsRemoteWriterQueues.h):
 * each call converts its arguments and makes one call of the core reader,
 * which enters the reader's exclusive area itself. Nothing is kept here. */
#include "zephc/DdsRemoteWriterQueues.h"

#include <string.h>

#include "clock/Clock.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"
#include "pres/typePlugin/TypePlugin.h"
#include "zephc/Zephc.h"
#include "zephc/ZephcSupport.h"

// Lets a caller open, fill and close a reader's queue for a writer that it names by GUID. A queue
// is asserted first; samples, disposes and unregisters for that GUID are then accepted until the
// queue is deleted. The three add calls meet in addLocal, which checks arguments, type and queue,
// chooses the timestamps and hands the core fillCopy to copy the data. Core results are folded
// into DDS return codes.
const DDS_RemoteWriterQueueQos DDS_REMOTE_WRITER_QUEUE_QOS_DEFAULT = {0, 0, nullptr, -1, 0, {0, 0, 0, 0}};

namespace {

using zephc::EndpointRecords;

// The C handle is the zephc::Reader pointer under another type. Nothing is checked here, so
// callers refuse null before they dereference the result.
zephc::Reader *readerOf(DDS_DataReader *r) { return reinterpret_cast<zephc::Reader *>(r); }

MIGRtpsGuid coreGuidOf(const DDS_GUID_t &g)
{
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) {
        const uint8_t *b = g.value + 4 * i;
        // The first byte is the most significant whatever the host's byte order: 01 02 03 04 gives
        // 0x01020304. The casts come before the shifts because a promoted byte is a signed int,
        // which a shift by 24 could overflow.
        words[i] = ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | (uint32_t)b[3];
    }
    return MIGRtpsGuid{words[0], words[1], words[2], words[3]};
}

/* Nanoseconds as the wire's time, the fraction rounded up (as a writer's
 * source timestamp is). */
ORXNtpTime ntpOf(int64_t ns)
{
    ORXNtpTime t;
    t.sec = ns / 1000000000LL;
    // Needs ns of zero or more: a negative remainder would turn into a huge unsigned number.
    const uint64_t rest = (uint64_t)(ns % 1000000000LL);
    // 1 ns gives 5 (4.29 rounded up), which still truncates back to 1 ns. The largest remainder,
    // 999999999, gives 0xFFFFFFFC, so rounding up never has to carry into the seconds.
    t.frac = (uint32_t)(((rest << 32) + 999999999u) / 1000000000u);
    return t;
}

ORXNtpTime nowOf(PRESPsReader *core)
{
    // Stays zero when the reader has no service or the service no clock.
    ORXNtpTime now = {0, 0};
    ORXClock *clock = core->service != nullptr ? core->service->internalClock : nullptr;
    if (clock != nullptr) (void)clock->getTime(clock, &now);
    return now;
}

/* What the fill slot copies: the caller's sample with the reader's type. */
struct SampleCopy {
    // Both pointers are borrowed, and the record sits on addLocal's stack, so it is valid only
    // until addLocal returns.
    const zephc::TypeRecord *type;
    const void *sample;
};

int32_t fillCopy(void *userSample, void *argument, int64_t endpointData, VRAKWorker *) noexcept
{
    const auto *copy = static_cast<const SampleCopy *>(argument);
    return copy->type->plugin.copySample(reinterpret_cast<PRESTypePluginEndpointData>((intptr_t)endpointData),
                                         userSample, copy->sample) != 0
               ? 1
               : 0;
}

/* One local sample of kind for the writer, which must have a queue. */
DDS_ReturnCode_t addLocal(DDS_DataReader *reader, int32_t kind, const void *sample, const DDS_GUID_t *writer,
                          const DDS_WriteParams_t *params)
{
    // Only a write needs a sample; dispose and unregister pass null and name their instance
    // through params->handle.
    if (reader == nullptr || writer == nullptr || params == nullptr ||
        (kind == PRES_PS_READER_SAMPLE_WRITE && sample == nullptr)) {
        return DDS_RETCODE_BAD_PARAMETER;
    }
    zephc::Reader &r = *readerOf(reader);
    auto *core = static_cast<PRESPsReader *>(EndpointRecords::coreOf(r));
    const zephc::TypeRecord *type = EndpointRecords::typeOf(r);
    if (core == nullptr || type == nullptr) return DDS_RETCODE_ERROR;
    /* A sample is copied in with the type's copy slot. */
    if (kind == PRES_PS_READER_SAMPLE_WRITE && type->plugin.copySample == nullptr) return DDS_RETCODE_UNSUPPORTED;
    VRAKWorker *worker = EndpointRecords::participantOf(r).worker();
    const MIGRtpsGuid guid = coreGuidOf(*writer);
    // Asked separately so that a missing queue gets its own code; a failure of the add itself is
    // reported as plain ERROR.
    if (!PRESPsReader_remoteWriterQueueExists(core, &guid, worker)) return DDS_RETCODE_PRECONDITION_NOT_MET;
    // A type without the getKeyKind slot counts as unkeyed. Because this follows the queue check,
    // disposing on an unkeyed type without a queue yields PRECONDITION_NOT_MET, not UNSUPPORTED.
    const bool keyed = type->plugin.getKeyKind != nullptr && type->plugin.getKeyKind() != PRES_TYPEPLUGIN_NO_KEY;
    if (kind == PRES_PS_READER_SAMPLE_DISPOSE && !keyed) return DDS_RETCODE_UNSUPPORTED;
    const ORXNtpTime now = nowOf(core);
    ORXNtpTime source;
    const bool timed = params->source_timestamp.sec != DDS_TIME_INVALID_SEC;
    // 2 s and 500000000 ns become 2500000000 ns, then sec 2 and frac 0x80000000. Without a valid
    // timestamp, source stays unset and the core is passed null instead.
    if (timed) source = ntpOf(params->source_timestamp.sec * 1000000000LL + (int64_t)params->source_timestamp.nanosec);
    SampleCopy copy{type, sample};
    return PRESPsReader_addSample(core, fillCopy, &copy, &guid, params->handle.keyHash, 16, timed ? &source : nullptr,
                                  kind, &now, &now, worker) == 1
               ? DDS_RETCODE_OK
               : DDS_RETCODE_ERROR;
}

} // namespace

// Carries a received sample's source time and instance over to an add call; null info gives the
// plain defaults.
DDS_WriteParams_t DDS_WriteParams_from_sample_info(const DDS_SampleInfo *info) noexcept
{
    DDS_WriteParams_t p = DDS_WRITEPARAMS_DEFAULT;
    if (info == nullptr) return p;
    // Zero is a real time; a negative one leaves the default timestamp in place. 2500000000 splits
    // into 2 s and 500000000 ns, which addLocal joins again.
    if (info->source_timestamp_ns >= 0) {
        p.source_timestamp.sec = info->source_timestamp_ns / 1000000000LL;
        p.source_timestamp.nanosec = (uint32_t)(info->source_timestamp_ns % 1000000000LL);
    }
    p.handle = info->instance_handle;
    return p;
}

DDS_ReturnCode_t DDS_DataReader_assert_remote_writer_queue(DDS_DataReader *reader, const DDS_GUID_t *writer,
                                                           const DDS_RemoteWriterQueueQos *qos) noexcept
{
    if (reader == nullptr || writer == nullptr || qos == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    zephc::Reader &r = *readerOf(reader);
    auto *core = static_cast<PRESPsReader *>(EndpointRecords::coreOf(r));
    if (core == nullptr) return DDS_RETCODE_ERROR;
    VRAKWorker *worker = EndpointRecords::participantOf(r).worker();
    const MIGRtpsGuid guid = coreGuidOf(*writer);
    // Asserting twice is harmless, but the second call's qos is not applied: the existing queue is
    // left as it is.
    if (PRESPsReader_remoteWriterQueueExists(core, &guid, worker)) return DDS_RETCODE_OK;
    PRESPsReaderRemoteWriterInfo info;
    // Fields not assigned below reach the core as zero.
    memset(&info, 0, sizeof(info));
    // A negative lifespan maps to the largest time written here and bypasses ntpOf, which cannot
    // take negative input.
    if (qos->lifespan_ns < 0) {
        info.lifespan = ORXNtpTime{0x7FFFFFFF, 0xFFFFFFFFu};
    } else {
        info.lifespan = ntpOf(qos->lifespan_ns);
    }
    info.durabilityKind = qos->durability_kind;
    info.serviceKind = qos->service_kind;
    // The caller's pointer is passed on as it is, null included; no copy is made here.
    info.entityName = qos->entity_name;
    info.vendorId = qos->vendor_id;
    info.productVersion = PRESProductVersion{(int8_t)qos->product_version[0], (int8_t)qos->product_version[1],
                                             (int8_t)qos->product_version[2], (int8_t)qos->product_version[3]};
    return PRESPsReader_addRemoteWriterQueue(core, &guid, &info, worker) == 1 ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;
}

DDS_ReturnCode_t DDS_DataReader_delete_remote_writer_queue(DDS_DataReader *reader, const DDS_GUID_t *writer) noexcept
{
    if (reader == nullptr || writer == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    zephc::Reader &r = *readerOf(reader);
    auto *core = static_cast<PRESPsReader *>(EndpointRecords::coreOf(r));
    if (core == nullptr) return DDS_RETCODE_ERROR;
    const MIGRtpsGuid guid = coreGuidOf(*writer);
    // Unlike assert, there is no existence check beforehand: the core's own PRECONDITION_NOT_MET
    // is passed through, and every other failure becomes ERROR.
    const PRESReturnCode_t rc =
        PRESPsReader_deleteRemoteWriterQueue(core, &guid, EndpointRecords::participantOf(r).worker());
    if (rc == PRES_RETURN_OK) return DDS_RETCODE_OK;
    return rc == PRES_RETURN_PRECONDITION_NOT_MET ? DDS_RETCODE_PRECONDITION_NOT_MET : DDS_RETCODE_ERROR;
}

// The one add form that requires a sample and a type with a copySample slot.
DDS_ReturnCode_t DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(DDS_DataReader *reader, const void *sample,
                                                                           const DDS_GUID_t *writer,
                                                                           const DDS_WriteParams_t *params) noexcept
{
    return addLocal(reader, PRES_PS_READER_SAMPLE_WRITE, sample, writer, params);
}

// The instance comes from the key hash in params->handle, so the type must be keyed.
DDS_ReturnCode_t DDS_DataReader_add_dispose_to_remote_writer_queue_untypedI(DDS_DataReader *reader,
                                                                            const DDS_GUID_t *writer,
                                                                            const DDS_WriteParams_t *params) noexcept
{
    return addLocal(reader, PRES_PS_READER_SAMPLE_DISPOSE, nullptr, writer, params);
}

// Unlike dispose, this is not refused here for an unkeyed type.
DDS_ReturnCode_t DDS_DataReader_add_unregister_to_remote_writer_queue_untypedI(DDS_DataReader *reader,
                                                                               const DDS_GUID_t *writer,
                                                                               const DDS_WriteParams_t *params) noexcept
{
    return addLocal(reader, PRES_PS_READER_SAMPLE_UNREGISTER, nullptr, writer, params);
}
