/* The announcement readers' check of received samples. See
 * DiscoverySampleCheck.h. */
#include "disc/remoteParticipant/DiscoverySampleCheck.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "log/common/LogTemplates.h"
#include "osapi/utility/RateLimiter.h"
#include "pres/PresLog.h"
#include "pres/participant/RemoteParticipantSignedData.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/security/SampleSignature.h"
#include "xcdr/stream/Stream.h"

namespace {

const char *const CHECK_METHOD = "DISCDiscoverySample_check";

/* Instance states of a sample information. */
const int32_t INSTANCE_DISPOSED = 2;
const int32_t INSTANCE_NO_WRITERS = 4;

/* Encapsulations whose low bit set means little-endian (CDR_LE, PL_CDR_LE,
 * and the XCDR2 forms). */
bool littleEndianEncapsulation(uint16_t encapsulationId) noexcept { return (encapsulationId & 0x1u) != 0; }

/* The received signature into *out; false when it does not read. */
bool readSignature(const PRESSampleInfo &info, PRESSampleSignature *out) noexcept
{
    // info.sampleSignature is dereferenced without a null check, so a caller must have seen that
    // it is set; DISCDiscoverySample_check does so through isSigned.
    const PRESPsReaderQueueSampleSignature &raw = *info.sampleSignature;
    // The bounds are tested before the copy because the length becomes a size_t there: a length of
    // -1 would turn into a huge count, and one above the maximum would overrun bytes.
    if (raw.length < 0 || raw.length > PRES_PS_READER_QUEUE_SAMPLE_SIGNATURE_MAX) return false;
    /* The stream reads from a copy: the deserializer takes a writable
     * buffer. */
    char bytes[PRES_PS_READER_QUEUE_SAMPLE_SIGNATURE_MAX];
    memcpy(bytes, raw.value, (size_t)raw.length);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, bytes, (uint32_t)raw.length);
    // The low bit of the encapsulation picks the order: 0x0003 (PL_CDR_LE) reads as little-endian,
    // 0x0002 (PL_CDR_BE) as big-endian. This has to follow the stream's initialization, and the
    // swap flag has to follow this line because it is worked out from the new order.
    stream.endianness = littleEndianEncapsulation(info.encapsulationId) ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
    // Cleared first, so that fields the deserializer does not fill read as zero and not as stack
    // contents.
    memset(out, 0, sizeof(*out));
    return PRESSampleSignature_deserialize(out, &stream, (uint32_t)raw.length) != 0;
}

} // namespace

// Only the two named instance states give a non-zero base; any other state, alive included, gives
// 0. For example, state 4 with mask 0x40 gives 2 with the default-locators bit added, while state
// 2 with mask 0 gives plain 3.
uint32_t DISCDiscoverySample_statusInfo(int32_t instanceState, uint32_t vendorMask) noexcept
{
    uint32_t status = instanceState == INSTANCE_DISPOSED ? 3u : (instanceState == INSTANCE_NO_WRITERS ? 2u : 0u);
    if ((vendorMask & DISC_DISCOVERY_SAMPLE_SECOND_SLOT_FLAG) != 0)
        status |= PRES_DISCOVERY_SAMPLE_STATUS_DEFAULT_LOCATORS;
    return status;
}

int32_t DISCDiscoverySample_check(struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
                                  const struct PRESSampleInfo *info, uint32_t vendorMask,
                                  struct DISCDiscoverySampleCheck *check, struct VRAKWorker *worker) noexcept
{
    // The result is cleared before the first return, so a caller finds signed_ at 0 after a
    // dropped or unsigned sample and never reads stale epoch or nonce values.
    if (check != nullptr) memset(check, 0, sizeof(*check));
    if (prefix == nullptr || info == nullptr) return 0;
    /* A plug-in without participant (its tests) has nothing to check
     * against. */
    if (participant == nullptr) return 1;
    // Left uninitialized on purpose of cost only for unsigned samples: each later use is guarded
    // by isSigned, and a signed sample has had it filled by readSignature by then.
    PRESSampleSignature signature;
    // A length of 0 counts as unsigned, but a negative length counts as signed, so that
    // readSignature rejects it and the sample is dropped instead of passing as one without a
    // signature.
    const bool isSigned = info->sampleSignature != nullptr && info->sampleSignature->length != 0;
    if (isSigned && !readSignature(*info, &signature)) {
        /* Anyone on the network can send this: the line is rate limited. */
        ORXLog_malformedInputParamMsg(PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_WARNING,
                                      PRES_SUBMODULE_MASK_PARTICIPANT, worker, CHECK_METHOD,
                                      ORX_LOG_SAMPLE_REJECTED_TEMPLATE,
                                      "Discovery sample of remote %s (GUID: 0x%08X,0x%08X,0x%08X) with a malformed "
                                      "signature.",
                                      "DP", prefix->hostId, prefix->appId, prefix->instanceId);
        return 0;
    }
    const int32_t secondSlot = (vendorMask & DISC_DISCOVERY_SAMPLE_SECOND_SLOT_FLAG) != 0 ? 1 : 0;
    // An unsigned sample goes through this call too, with a null signature, so the participant's
    // check decides whether a missing signature is acceptable. The status info and the slot come
    // from the same mask and therefore agree about the default locators.
    if (!PRESParticipant_verifyRemoteParticipantDiscoverySampleSignatureI(
            participant, prefix, isSigned ? &signature : nullptr,
            DISCDiscoverySample_statusInfo(info->instanceState, vendorMask), &info->sampleHash, secondSlot, worker)) {
        return 0;
    }
    // Epoch and nonce are handed out only after the check has accepted the signature; a rejected
    // sample leaves them at zero.
    if (check != nullptr && isSigned) {
        check->signed_ = 1;
        check->signatureInfo.epoch = signature.epoch;
        check->signatureInfo.nonce = signature.nonce;
    }
    return 1;
}

int32_t DISCDiscoverySample_checkParticipantData(struct PRESParticipant *participant,
                                                 const struct MIGRtpsGuidPrefix *prefix,
                                                 const struct PRESSampleInfo *info,
                                                 const struct DISCBuiltinTopicParticipantData *data,
                                                 struct DISCDiscoverySampleCheck *check,
                                                 struct VRAKWorker *worker) noexcept
{
    // Without valid data the announced mask must not be read, as for a disposed sample, so the
    // mask becomes 0 and the first signature slot is used. A null info is tolerated here and then
    // dropped by DISCDiscoverySample_check.
    const bool withData = info != nullptr && info->validData && data != nullptr && data->parameter != nullptr;
    const uint32_t vendorMask = withData ? data->parameter->vendorBuiltinEndpointMask : 0u;
    return DISCDiscoverySample_check(participant, prefix, info, vendorMask, check, worker);
}
