/* Simple participant discovery 2: the readers' listeners (bootstrap
 * announcements, configuration samples, configuration writers'
 * liveliness), the removal of a remote participant and the choice of its
 * configuration endpoints.
 *
 * The data-available and liveliness listeners run on the receive thread
 * that delivers the reader's notification, inside the reader's area; they
 * post their work to the participant's event thread (SdpEventTakes.h):
 * the take, or the removal of a participant whose configuration writer
 * lost its liveliness. There each take takes every
 * available sample with a loan, handles them in order and gives the loan
 * back on every path. A sample is checked (key, own participant,
 * signature, instance state) before anything is asserted for it.
 */
#include <cstring>

#include "disc/pluggable/ParticipantDiscoveryServices.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/remoteParticipant/DiscoverySampleCheck.h"
#include "disc/simple_discovery_plugin/SdpLogTemplates.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin2_impl.h"
#include "commend/facade/ProtocolService.h"
#include "event/generator/Generator.h"
#include "log/common/LogTemplates.h"
#include "pres/collator/Collator.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantRemoteIteration.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSignedData.h"
#include "pres/participantChannel/ParticipantConfigChannel.h"
#include "pres/psService/records/PsReader.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/security/SampleSignature.h"
#include "xcdr/stream/Stream.h"

using namespace zeph::disc::detail;

namespace {

using Spdp2 = DISCSimpleParticipantDiscoveryPlugin2;

// The takes log under the name of the listener that posted them, although they run later on the
// event thread, so a message leads back to the notification that caused it.
const char *const ANNOUNCEMENT_METHOD = "DISCParticipantAnnouncementChannelReaderListenerSpdp2_onDataAvailable";
const char *const CONFIG_METHOD = "DISCParticipantConfigChannelReader_onDataAvailable";
const char *const LIVELINESS_METHOD = "DISCParticipantConfigChannelReader_onLivelinessChanged";

/* One take's loan, given back when the object goes. */
class Spdp2Take {
public:
    // Construction only stores the reader and the worker. The loan starts with take(), so take()
    // is called once per object: a second call would overwrite the pointers the destructor needs
    // to give the first loan back.
    Spdp2Take(PRESPsReader *reader, VRAKWorker *worker) noexcept : reader_(reader), worker_(worker) {}
    ~Spdp2Take()
    {
        // data_ starts null, so an object whose take() never ran, or left it null, gives nothing
        // back. Returning early from a handler therefore needs no cleanup of its own.
        if (data_ != nullptr) PRESPsReader_finish(reader_, data_, infos_, count_, 0, worker_);
    }
    // A copy would hold the same loan and give it back a second time, so the object stays where it
    // was made.
    Spdp2Take(const Spdp2Take &) = delete;
    Spdp2Take &operator=(const Spdp2Take &) = delete;

    // Fills data_, infos_ and count_ in one call. The reason and the separate info count are
    // dropped: callers learn only whether the take succeeded, and both arrays are walked with
    // count_.
    bool take() noexcept
    {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        int32_t infoCount = 0;
        return PRESPsReader_readOrTakeI(reader_, &reason, &data_, &count_, &infos_, &infoCount, 1, -1, -1, -1, -1,
                                        PRES_PS_READER_SOURCE_ALL, -1, nullptr, worker_) != 0;
    }
    // Gives 0 without a loan, whatever count_ holds, so a loop up to count() never indexes a null
    // array.
    int32_t count() const noexcept { return data_ != nullptr ? count_ : 0; }
    // The entry itself may be null, since a sample that only reports a change of instance state
    // needs no data. handleSample checks for that before it reads an alive sample. The index must
    // be below count().
    DISCBuiltinTopicParticipantData *data(int32_t i) const noexcept
    {
        return static_cast<DISCBuiltinTopicParticipantData *>(data_[i]);
    }
    PRESSampleInfo *info(int32_t i) const noexcept { return static_cast<PRESSampleInfo *>(infos_[i]); }

private:
    PRESPsReader *reader_;
    VRAKWorker *worker_;
    void **data_ = nullptr;
    void **infos_ = nullptr;
    int32_t count_ = 0;
};

/* The remote participant's GUID: the instance's key hash, which for
 * participant data is the GUID's four words, most significant byte first.
 * False when the sample carries no valid instance handle. */
uint32_t bigEndianWord(const uint8_t *b) noexcept
{
    // The bytes 01 02 03 04 give 0x01020304 on any host byte order. Each byte is widened to 32
    // unsigned bits before the shift; otherwise it would be promoted to a signed int, and a first
    // byte of 0x80 or more shifted by 24 would reach the sign bit.
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | (uint32_t)b[3];
}

bool sampleKey(MIGRtpsGuid *guid, const PRESSampleInfo &info) noexcept
{
    // Four words need exactly 16 bytes, so a handle of another length is refused before any byte
    // is read. guid stays unwritten on this path, and the caller must not use it.
    if (!info.instanceHandle.valid || info.instanceHandle.length != 16) return false;
    const uint8_t *k = info.instanceHandle.keyHash;
    *guid = MIGRtpsGuid{bigEndianWord(k), bigEndianWord(k + 4), bigEndianWord(k + 8), bigEndianWord(k + 12)};
    return true;
}

bool isLocal(const Spdp2 &plugin, const MIGRtpsGuid &guid) noexcept
{
    // Only the three prefix words are compared. The fourth names an entity inside the participant,
    // so it has no say in whose sample this is.
    const MIGRtpsGuid &local = plugin.base->guid;
    return guid.hostId == local.hostId && guid.appId == local.appId && guid.instanceId == local.instanceId;
}

/* nanoseconds x 2^32 / 10^9 */
ORXNtpTime sourceTime(const PRESSampleInfo &info) noexcept
{
    const PRESSampleInfoTime &t = info.sourceTimestamp;
    // 2305843009 is 2^32 / 10^9 scaled by 2^29 and rounded down, which replaces a division by a
    // multiplication and a shift. Half a second, 500000000 ns, gives 2147483647, one unit below
    // the exact 2^31. The product of any 32-bit nanosecond value fits in 64 bits, but the factor
    // must be widened first, as it is here.
    return ORXNtpTime{(int64_t)t.sec, (uint32_t)(((uint64_t)t.nanosec * 2305843009ull) >> 29)};
}

// The origin's writer GUID is put together from the participant's prefix and a fixed writer id
// chosen by the caller; nothing in info is consulted for it. Only the timestamp comes from the
// sample.
DISCSampleOrigin originOf(const MIGRtpsGuid &guid, uint32_t writerOid, const PRESSampleInfo &info) noexcept
{
    DISCSampleOrigin origin;
    origin.writerGuid = MIGRtpsGuid{guid.hostId, guid.appId, guid.instanceId, writerOid};
    origin.sourceTimestamp = sourceTime(info);
    return origin;
}

// Sorts out the refusals that are part of normal discovery and do not deserve an error record.
// assertBootstrap asks only after a failure, while assertConfiguration asks before it looks at the
// result.
bool isIgnorableReason(PRESReturnCode_t reason) noexcept
{
    switch (reason) {
    case PRES_RETURN_OUT_OF_RESOURCES:
    case PRES_RETURN_NOT_FOUND:
    case PRES_RETURN_IGNORED:
    case PRES_RETURN_REMOVED_LOCATOR:
    case PRES_RETURN_NOT_MATCHING_PARTITION:
    case PRES_RETURN_NOT_MATCHING_VENDOR_BUILTIN_ENDPOINTS: return true;
    default: return false;
    }
}

/* Disposed or without writers: removed only when no later sample of the
 * instance follows in this take. */
void removeFromSample(Spdp2 *plugin, const MIGRtpsGuid &guid, const PRESSampleInfo &info, uint32_t writerOid,
                      const char *method, VRAKWorker *worker) noexcept
{
    // sampleRank counts the later samples of the same instance in this take. If a dispose is
    // followed by a new alive sample, its rank is 1 and it is skipped, so the participant is not
    // torn down just before the next sample asserts it.
    if (info.sampleRank != 0) return;
    const ORXNtpTime timestamp = sourceTime(info);
    // The instance state is passed on because it selects between deleting a disposed participant
    // and unregistering one that lost its writers. The key alone identifies the participant; the
    // sample's data is not needed.
    if (!spdp2RemoveRemoteParticipant(plugin, guid, info.instanceState, &timestamp, writerOid, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "remote participant");
    }
}

/* ---- Bootstrap announcements ---- */

void assertBootstrap(Spdp2 *plugin, DISCBuiltinTopicParticipantData *sample, const MIGRtpsGuid &guid,
                     const PRESSampleInfo &info, DISCDiscoverySampleCheck &check, VRAKWorker *worker) noexcept
{
    DISCSimpleParticipantDiscoveryBasePlugin *base = plugin->base;
    // The filter runs on the sample as received, before the fields below are written into it.
    if (DISCParticipantDiscoveryPlugin_isRemoteParticipantFilteredOut(plugin->manager, sample)) return;
    // The loaned sample is completed in place. sampleHash and sampleSecurityInfo point into this
    // sample's info and into the caller's check, so they hold only while this one sample is being
    // handled.
    sample->key = guid;
    sample->sampleHash = const_cast<ORXOsapiHash *>(&info.sampleHash);
    sample->sampleSecurityInfo = check.signed_ ? &check.signatureInfo : nullptr;
    // When unknown peers are not accepted, an announcement goes on only if the sender's locators
    // match an entry of the destination list. Others are dropped without a log record.
    if (!base->acceptUnknownPeers &&
        !PRESParticipantParameter_containsDestinationInList(sample->parameter, &base->destinationList, worker)) {
        return;
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, ANNOUNCEMENT_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                  "remote participant announcement from 0x%08X,0x%08X,0x%08X\n", guid.hostId, guid.appId,
                  guid.instanceId);
    // This must come before the assertion, so that the service sees the sample as this call leaves
    // it.
    sdpBoundAnnouncedParticipant(base->property, sample, ANNOUNCEMENT_METHOD, worker);
    const DISCSampleOrigin origin = originOf(guid, SPDP2_ANNOUNCEMENT_WRITER_OID, info);
    DISCParticipantBootstrapInfo bootstrap;
    memset(&bootstrap, 0, sizeof(bootstrap));
    bootstrap.words[0] = 2;
    bootstrap.words[1] = 1;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int32_t previouslyKnown = 0;
    const bool ok = DISCParticipantDiscoveryPlugin_assertRemoteParticipantBootstrap(
                        base->pdpHandle, &reason, &previouslyKnown, nullptr, sample, &base->cookie, &origin, &bootstrap,
                        worker) != 0;
    // An error is logged only for reasons outside the ignorable set. An ignorable failure goes on
    // to the tests below, which decide whether it is worth a message at all.
    if (!ok && !isIgnorableReason(reason)) {
        SDP_INPUT_LOG(ORX_LOG_BIT_ERROR, ANNOUNCEMENT_METHOD, DISC_LOG_SDP_ASSERT_REMOTE_PARTICIPANT_ERROR);
        return;
    }
    // Announcements repeat periodically, so this is the usual way out: a participant that was
    // already known has nothing more to set up. The test stands before the one on ok, so an
    // ignorable refusal of a known participant stays silent too.
    if (previouslyKnown) return;
    if (!ok) {
        /* Participants of other domains are ignored silently. */
        if (DISCParticipantDiscoveryPlugin_isRemoteParticipantOfLocalDomain(plugin->manager, sample)) {
            DISCLog_msg(ORX_LOG_BIT_REMOTE, DISC_SUBMODULE_MASK_SDP, ANNOUNCEMENT_METHOD,
                        DISC_LOG_SDP_PARTICIPANT_IGNORED_xxx, guid.hostId, guid.appId, guid.instanceId);
        }
        return;
    }
    // Reached only when the assertion succeeded for a participant not known before. Its
    // announcement writer is now made known to the announcement channel, with the data its own
    // parameters supply. A failure is logged, and the participant's record stays.
    PRESParticipantChannelRemoteData data;
    spdp2ChannelRemoteData(&data, *sample->parameter);
    if (!PRESParticipantAnnouncementChannel_assertRemoteNonSecureWriter(base->announcementChannel, spdp2Prefix(guid),
                                                                        &data, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, ANNOUNCEMENT_METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                      "SPDP2 remote writer");
    }
}

/* ---- Configuration samples ---- */

/* Steps after a configuration was accepted: the participant's announcement
 * destinations move to what the configuration says. */
bool moveAnnouncementDestinations(Spdp2 *plugin, const MIGRtpsGuid &guid, const DISCBuiltinTopicParticipantData &copy,
                                  const PRESLocatorQosPolicy &storedMulticast,
                                  const PRESLocatorQosPolicy &storedUnicast, int32_t firstConfiguration,
                                  VRAKWorker *worker) noexcept
{
    PRESParticipantAnnouncementChannel *channel = plugin->base->announcementChannel;
    // The lists borrow the locator arrays of the stored policies and copy nothing, so the caller's
    // policies must outlive the calls below.
    const PRESParticipantChannelLocatorList multicast = {(uint32_t)storedMulticast.count, storedMulticast.locators};
    const PRESParticipantChannelLocatorList unicast = {(uint32_t)storedUnicast.count, storedUnicast.locators};
    // The first configuration removes the locators held since the bootstrap, multicast and
    // unicast. Later ones take the other branch, which enables the stored unicast locators again,
    // so that those the new configuration no longer names are not left disabled.
    if (firstConfiguration) {
        if (!PRESParticipantAnnouncementChannel_removeRemoteParticipantLocators(channel, spdp2Prefix(guid), &multicast,
                                                                                &unicast, worker)) {
            SDP_PARAM_LOG(
                ORX_LOG_BIT_ERROR, CONFIG_METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                "remote participant (GUID: 0x%08X,0x%08X,0x%08X) locators from participant announcement channel",
                guid.hostId, guid.appId, guid.instanceId);
            return false;
        }
    } else if (!PRESParticipantAnnouncementChannel_enableRemoteParticipantDestinations(channel, spdp2Prefix(guid),
                                                                                       &unicast, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, CONFIG_METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE,
                      "remote participant (GUID: 0x%08X,0x%08X,0x%08X) locators on participant announcement channel",
                      guid.hostId, guid.appId, guid.instanceId);
        return false;
    }
    // The disabling follows the enabling on purpose. With stored locators A and B and received
    // locators B and C, the calls enable A and B, then disable B and C, so B ends disabled. In the
    // other order B would end enabled.
    const DISCParticipantUnicastLocatorList &received = copy.parameter->metatrafficUnicastLocators;
    const PRESParticipantChannelLocatorList receivedUnicast = {received.count, received.locators};
    if (!PRESParticipantAnnouncementChannel_disableRemoteParticipantDestinations(channel, spdp2Prefix(guid),
                                                                                 &receivedUnicast, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, CONFIG_METHOD, ORX_LOG_FAILED_TO_DISABLE_TEMPLATE,
                      "remote participant (GUID: 0x%08X,0x%08X,0x%08X) locators on participant announcement channel",
                      guid.hostId, guid.appId, guid.instanceId);
        return false;
    }
    return true;
}

// Builds a private copy, completes it from the bootstrap form, asserts it, and then moves the
// announcement destinations. Each step depends on the one before, so a failure at any of them ends
// the handling of this sample.
void assertConfiguration(Spdp2 *plugin, const DISCBuiltinTopicParticipantData &sample, const MIGRtpsGuid &guid,
                         const PRESSampleInfo &info, uint32_t readerOid, VRAKWorker *worker) noexcept
{
    DISCSimpleParticipantDiscoveryBasePlugin *base = plugin->base;
    // Samples with any other view state are dropped without a log record.
    if (info.viewState != 1 && info.viewState != 2) return;
    // Both structures are copied, and copy is pointed at the local parameter, so the key and
    // whatever the next service fills in do not change the loaned sample. The copy is shallow:
    // arrays reached through pointers still belong to the loan.
    DISCBuiltinTopicParticipantData copy = sample;
    PRESParticipantParameter parameter = *sample.parameter;
    copy.parameter = &parameter;
    copy.key = guid;
    SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, CONFIG_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                  "remote participant announcement from 0x%08X,0x%08X,0x%08X", guid.hostId, guid.appId,
                  guid.instanceId);
    // A configuration can arrive before the participant's announcement. It is then dropped here
    // with a remote-level record, not an error, because the order of arrival on the two channels
    // is not fixed.
    if (!DISCParticipantDiscoveryPlugin_getRemoteParticipantImmutableBootstrapInfo(base->pdpHandle, &copy, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, CONFIG_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                      "remote participant RO for (GUID: 0x%08X,0x%08X,0x%08X).", guid.hostId, guid.appId,
                      guid.instanceId);
        return;
    }
    PRESLocatorQosPolicy storedMulticast;
    PRESLocatorQosPolicy storedUnicast;
    // Read before the assertion, which hands the new configuration to the services.
    // moveAnnouncementDestinations needs the locators that were in force until now, and after the
    // assertion they could already be the new ones.
    if (!PRESParticipant_getRemoteParticipantMetatrafficLocators(base->participant, &storedMulticast, &storedUnicast,
                                                                 spdp2Prefix(guid), worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, CONFIG_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                      "remote participant locators for (GUID: 0x%08X,0x%08X,0x%08X).", guid.hostId, guid.appId,
                      guid.instanceId);
        return;
    }
    const DISCSampleOrigin origin = originOf(guid, SPDP2_CONFIG_WRITER_OID, info);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    int32_t firstConfiguration = 0;
    const bool ok = DISCParticipantDiscoveryPlugin_assertRemoteParticipantConfig(
                        base->pdpHandle, &reason, &firstConfiguration, &copy, &origin, &base->cookie, 0, worker) != 0;
    // Tested before ok, so an ignorable reason ends the handling whatever the call returned.
    // reason starts as PRES_RETURN_OK, which is not in the ignorable set, so a call that leaves it
    // alone passes.
    if (isIgnorableReason(reason)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, CONFIG_METHOD, ORX_LOG_IGNORE_TEMPLATE,
                      "ignored remote participant 0x%08X,0x%08X,0x%08X", guid.hostId, guid.appId, guid.instanceId);
        return;
    }
    if (!ok) {
        DISCLog_msg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_SDP, CONFIG_METHOD,
                    DISC_LOG_SDP_ASSERT_REMOTE_PARTICIPANT_ERROR);
        return;
    }
    if (!moveAnnouncementDestinations(plugin, guid, copy, storedMulticast, storedUnicast, firstConfiguration, worker)) {
        return;
    }
    // Only a configuration received through the secure reader goes on to update the participant's
    // liveliness; for the other reader the work is complete here.
    if (readerOid != SPDP2_SECURE_CONFIG_READER_OID) return;
    if (!PRESParticipant_updateRemoteParticipantLiveliness(base->participant, &reason, spdp2Prefix(guid), 0, 1,
                                                           worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, CONFIG_METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                      "remote participant (GUID: 0x%08X,0x%08X,0x%08X) liveliness", guid.hostId, guid.appId,
                      guid.instanceId);
    }
}

/* ---- One sample of either reader ---- */

/* Which reader a sample came through. */
struct SampleRoute {
    // Name under which every record about the sample is logged, so that the shared steps report as
    // the right listener.
    const char *method;
    uint32_t writerOid; /* the origin of a removal */
    // Read only for configuration samples, where it tells the secure reader from the other one.
    uint32_t readerOid;
    bool announcement; /* bootstrap announcement, else configuration */
};

/* Checks the key, drops the local participant's own samples, then
 * asserts (alive) or removes (disposed, without writers). */
void handleSample(Spdp2 *plugin, DISCBuiltinTopicParticipantData *sample, const PRESSampleInfo &info,
                  const SampleRoute &route, VRAKWorker *worker) noexcept
{
    MIGRtpsGuid guid;
    // Without a key there is no participant to act on, so this sample is skipped. The caller's
    // loop goes on with the rest of the take.
    if (!sampleKey(&guid, info)) {
        if (route.announcement) {
            DISCLog_msg(ORX_LOG_BIT_ERROR, DISC_SUBMODULE_MASK_SDP, route.method, DISC_LOG_SDP_GET_KEY_ERROR);
        } else {
            SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, route.method, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                          "Failed to get key.");
        }
        return;
    }
    // A participant can receive its own announcements and configuration. They are dropped before
    // the sample check and before any table is entered, so it never discovers or removes itself.
    if (isLocal(*plugin, guid)) return;
    /* Announcements pass the participant's discovery-sample check first. */
    DISCDiscoverySampleCheck check;
    // State 0 is left out because the switch below ignores it anyway. check is filled only by this
    // call; that is enough, since assertBootstrap is its only reader and is reached only for
    // announcements with a nonzero state.
    if (route.announcement && info.instanceState != 0 &&
        !spdp2AnnouncementVerifies(*plugin, guid, info, sample, &check, worker)) {
        return;
    }
    switch (info.instanceState) {
    case 0: return;
    case PRES_INSTANCE_STATE_ALIVE:
        // An alive sample may come without data or without parameters. Both assert functions
        // dereference the parameter, so this test must stay ahead of them.
        if (sample == nullptr || sample->parameter == nullptr) return;
        if (route.announcement) {
            assertBootstrap(plugin, sample, guid, info, check, worker);
        } else {
            assertConfiguration(plugin, *sample, guid, info, route.readerOid, worker);
        }
        return;
    case PRES_INSTANCE_STATE_DISPOSED:
    case PRES_INSTANCE_STATE_NO_WRITERS:
        // sample may be null here. The removal works from the key and the sample info alone.
        removeFromSample(plugin, guid, info, route.writerOid, route.method, worker);
        return;
    default:
        // An instance state outside the four handled ones breaks an assumption of this code: it is
        // logged as fatal, and the sample changes nothing.
        DISCLog_msg(ORX_LOG_BIT_FATAL, DISC_SUBMODULE_MASK_SDP, route.method, ORX_LOG_PRECONDITION_FAILURE_s,
                    "unknown sampleInfo's instance state");
        return;
    }
}

uint32_t readerOidOf(const Spdp2 &plugin, const PRESPsReader *reader) noexcept
{
    // Every reader other than the secure one is reported as the non-secure one, so the caller must
    // first make sure that reader belongs to this channel, as takeConfigurations does.
    const PRESParticipantChannelReader *secure = plugin.configChannel->channel.secureReader;
    return secure != nullptr && secure->reader == reader ? SPDP2_SECURE_CONFIG_READER_OID
                                                         : PRES_PARTICIPANT_CONFIG_READER_OID;
}

} // namespace

/* ---- Shared steps ---- */

namespace zeph::disc::detail {

/* Whether an announcement may be acted on. With participant discovery
 * signatures on (bit 0 of the manager's mask) every announcement goes
 * through the participant's discovery-sample check (DiscoverySampleCheck.h),
 * which check receives; off, check says unsigned. */
bool spdp2AnnouncementVerifies(const DISCSimpleParticipantDiscoveryPlugin2 &plugin, const MIGRtpsGuid &guid,
                               const PRESSampleInfo &info, const DISCBuiltinTopicParticipantData *sample,
                               DISCDiscoverySampleCheck *check, VRAKWorker *worker) noexcept
{
    // Cleared first, so that the early return below leaves signed_ at 0. assertBootstrap then
    // passes on no signature information.
    memset(check, 0, sizeof(*check));
    // Only the lowest bit counts: a mask of 2 skips the check, while 1 or 3 runs it.
    if ((DISCPluginManager_getParticipantDiscoverySampleSignatureMask(plugin.manager) & 1u) == 0) return true;
    return DISCDiscoverySample_checkParticipantData(plugin.base->participant, spdp2Prefix(guid), &info, sample, check,
                                                    worker) != 0;
}

// Takes the participant apart from the outside in: its announcement writer, its configuration
// endpoints, then its record with the plug-in manager. A failed step returns false at once; the
// steps before it are not undone and those after it do not run.
bool spdp2RemoveRemoteParticipant(DISCSimpleParticipantDiscoveryPlugin2 *plugin, const MIGRtpsGuid &guid,
                                  int32_t instanceState, const ORXNtpTime *sourceTimestamp, uint32_t writerOid,
                                  VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCSimpleParticipantDiscoveryPlugin2_removeRemoteParticipant";
    DISCSimpleParticipantDiscoveryBasePlugin *base = plugin->base;
    int32_t reason = 0;
    int32_t previous = 0;
    // Clears the reauthenticating flag and fetches its former value in one call, so the decision
    // below rests on the state before this removal.
    if (!DISCPluginManager_setRemoteParticipantIsReauthenticating(plugin->manager, &reason, &previous, 0, &guid,
                                                                  worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                      "remote participant (GUID: 0x%08X,0x%08X,0x%08X) reauthenticating flag", guid.hostId, guid.appId,
                      guid.instanceId);
        return false;
    }
    // A participant that was reauthenticating survives this removal: the call reports success and
    // touches nothing else. As the flag is now clear, the next removal goes through unless the
    // flag has been set again. A participant reported as gone is not spared.
    if (previous && reason != DISC_PLUGIN_MANAGER_FAIL_REASON_GONE) return true;
    const bool disposed = instanceState == PRES_INSTANCE_STATE_DISPOSED;
    SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, METHOD, disposed ? ORX_LOG_DELETE_TEMPLATE : ORX_LOG_UNREGISTER_TEMPLATE,
                  "0x%08X,0x%08X,0x%08X", guid.hostId, guid.appId, guid.instanceId);
    if (!PRESParticipantChannel_removeNonSecureRemoteWriter(&base->announcementChannel->channel, spdp2Prefix(guid),
                                                            worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                      "SPDP2 remote participant writer");
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "SPDP2 remote endpoints");
        return false;
    }
    if (!PRESParticipantChannel_removeNonSecureRemoteEndpoints(&plugin->configChannel->channel, spdp2Prefix(guid),
                                                               worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                      "SPDP2 remote participant config endpoints");
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "SPDP2 remote endpoints");
        return false;
    }
    DISCSampleOrigin origin;
    origin.writerGuid = MIGRtpsGuid{guid.hostId, guid.appId, guid.instanceId, writerOid};
    origin.sourceTimestamp = sourceTimestamp != nullptr ? *sourceTimestamp : ORXNtpTime{0, 0};
    // Without a source timestamp no origin is passed at all, and writerOid has no effect. That is
    // the case for a removal caused by lost liveliness, which has no sample behind it.
    const DISCSampleOrigin *originOrNone = sourceTimestamp != nullptr ? &origin : nullptr;
    int32_t removalReason = 0;
    // Only the disposed state deletes the participant; every other state, including a lost writer,
    // takes the unregister call. Both get the same GUID and origin.
    const bool ok = disposed ? DISCParticipantDiscoveryPlugin_removeRemoteParticipant(base->pdpHandle, &removalReason,
                                                                                      &guid, originOrNone, worker)
                             : DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant(
                                   base->pdpHandle, &removalReason, &guid, originOrNone, worker);
    if (!ok) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                      disposed ? "disposed remote participant (GUID: 0x%08X,0x%08X,0x%08X)"
                               : "unregistered remote participant (GUID: 0x%08X,0x%08X,0x%08X)",
                      guid.hostId, guid.appId, guid.instanceId);
    }
    return ok;
}

// Chooses between secure and non-secure configuration endpoints from the security state of the
// remote participant. True also covers the cases where nothing is asserted yet, so a caller must
// not read it as proof that endpoints exist. remote needs its key and parameter set.
bool spdp2AssertRemoteConfigEndpoints(DISCSimpleParticipantDiscoveryPlugin2 *plugin,
                                      const DISCBuiltinTopicParticipantData *remote, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCSimpleParticipantDiscoveryPlugin2_assertRemoteConfigEndpoints";
    DISCSimpleParticipantDiscoveryBasePlugin *base = plugin->base;
    const MIGRtpsGuid &guid = remote->key;
    PRESParticipantChannelRemoteData data;
    spdp2ChannelRemoteData(&data, *remote->parameter);
    // Without security plug-ins there is no status to ask for, and the non-secure endpoints are
    // asserted directly.
    if (base->participant->property.securityPluginsLoaded) {
        int32_t status = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNINITIATED;
        uint16_t vendorId = 0;
        int32_t authorized = 0;
        if (!PRESParticipant_getRemoteParticipantSecurityStatus(base->participant, &vendorId, &authorized, &status,
                                                                spdp2Prefix(guid), worker)) {
            return true; /* not known yet: nothing to assert */
        }
        // Both conditions are needed for the secure endpoints, and this branch returns either way,
        // so a failure here does not fall back to the non-secure ones. An authorized participant
        // falls through to them when secure participant discovery is off.
        if (status == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED && base->secureParticipantDiscovery) {
            if (PRESParticipantConfigChannel_assertRemoteSecureEndpoints(plugin->configChannel, spdp2Prefix(guid),
                                                                         &data, worker)) {
                return true;
            }
            SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                          "Remote %s (guid: 0x%08X,0x%08X,0x%08X) secure participant config channel.", "DP",
                          guid.hostId, guid.appId, guid.instanceId);
            return false;
        }
        const bool admittedUnauthenticated = status == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED &&
                                             PRESParticipant_areUnauthenticatedParticipantsAllowed(base->participant);
        // Any other state, such as an authentication that has not started, counts as success with
        // nothing asserted, so the non-secure endpoints are not opened to a participant whose
        // status is still undecided.
        if (status != PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED && !admittedUnauthenticated) return true;
    }
    if (PRESParticipantConfigChannel_assertRemoteNonSecureEndpoints(plugin->configChannel, spdp2Prefix(guid), &data,
                                                                    worker)) {
        return true;
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                  "Remote %s (guid: 0x%08X,0x%08X,0x%08X) participant config channel.", "DP", guid.hostId, guid.appId,
                  guid.instanceId);
    return false;
}

} // namespace zeph::disc::detail

/* ---- Reader listeners ---- */

namespace {

/* Whether reader is still one of channel's: a take posted before the
 * channel's entities were finalized finds them gone. */
bool isEnabledChannelReader(const PRESParticipantChannel &channel, const PRESPsReader *reader) noexcept
{
    // Asked first, so the channel's reader records are looked at only while the channel is
    // enabled.
    if (!PRESParticipantChannel_isEnabled(&channel)) return false;
    const PRESParticipantChannelReader *readers[2] = {channel.nonSecureReader, channel.secureReader};
    for (const PRESParticipantChannelReader *r : readers) {
        // Either record may be missing. The posted reader is only compared by address and not
        // dereferenced, because it may already be gone when the take runs.
        if (r != nullptr && r->reader == reader) return true;
    }
    return false;
}

/* The takes, on the participant's event thread (SdpEventTakes.h); the
 * argument is the reader, or the writer's GUID for the removal. */
PRESPsReader *readerArgument(const void *argument) noexcept
{
    // The argument holds the bytes of the pointer, not the reader itself. They are copied out,
    // which makes no demand on the alignment of the argument's storage.
    PRESPsReader *reader = nullptr;
    memcpy(&reader, argument, sizeof(reader));
    return reader;
}

void takeAnnouncements(void *owner, const void *argument, VRAKWorker *worker) noexcept
{
    auto *plugin = static_cast<Spdp2 *>(owner);
    PRESPsReader *reader = readerArgument(argument);
    const PRESParticipantAnnouncementChannel *channel = plugin->base->announcementChannel;
    // The state is tested here and not when the take is posted, because the channel can be
    // disabled or released between the two. The reader must not be used before this test has
    // passed.
    if (channel == nullptr || !channel->announcementEnabled || !isEnabledChannelReader(channel->channel, reader)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_WARNING, ANNOUNCEMENT_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                      "participant announcement channel sample. Ignoring because the channel is not enabled.");
        return;
    }
    Spdp2Take take(reader, worker);
    if (!take.take()) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, ANNOUNCEMENT_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                      "Failed to take sample on participant announcement channel.");
        return;
    }
    const SampleRoute route = {ANNOUNCEMENT_METHOD, SPDP2_ANNOUNCEMENT_WRITER_OID,
                               PRES_PARTICIPANT_BOOTSTRAP_READER_OID, true};
    // The samples are handled in the order they were taken. removeFromSample relies on that: it
    // skips a removal because a later sample of the same instance is still to come in this loop.
    for (int32_t i = 0; i < take.count(); ++i) handleSample(plugin, take.data(i), *take.info(i), route, worker);
}

void takeConfigurations(void *owner, const void *argument, VRAKWorker *worker) noexcept
{
    auto *plugin = static_cast<Spdp2 *>(owner);
    PRESPsReader *reader = readerArgument(argument);
    if (!plugin->configChannel->configEnabled || !isEnabledChannelReader(plugin->configChannel->channel, reader)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_WARNING, CONFIG_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                      "Participant config reader received sample but channel is not enabled.");
        return;
    }
    // Resolved only after the test above has shown that the reader belongs to the channel, as
    // readerOidOf requires.
    const uint32_t readerOid = readerOidOf(*plugin, reader);
    Spdp2Take take(reader, worker);
    if (!take.take()) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, CONFIG_METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                      "Failed to take sample.");
        return;
    }
    // Both configuration readers use the same writer id as the origin of a removal; only readerOid
    // keeps them apart.
    const SampleRoute route = {CONFIG_METHOD, SPDP2_CONFIG_WRITER_OID, readerOid, false};
    for (int32_t i = 0; i < take.count(); ++i) handleSample(plugin, take.data(i), *take.info(i), route, worker);
}

/* A configuration writer lost its liveliness: its participant goes. */
void removeSilentParticipant(void *owner, const void *argument, VRAKWorker *worker) noexcept
{
    MIGRtpsGuid guid;
    memcpy(&guid, argument, sizeof(guid));
    // The state without writers leads to the unregister call, and the null timestamp to a removal
    // without an origin. A participant that is reauthenticating is spared here as well.
    if (!spdp2RemoveRemoteParticipant(static_cast<Spdp2 *>(owner), guid, PRES_INSTANCE_STATE_NO_WRITERS, nullptr,
                                      SPDP2_CONFIG_WRITER_OID, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, LIVELINESS_METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                      "remote participant");
    }
}

/* The work posted to the participant's event thread. The receive thread
 * calls the readers' listeners inside the reader's exclusive area, and the
 * discovery services enter the plug-in manager's tables, whose area lies
 * below every area the participant and its readers use: samples are taken
 * and handled where no area is held. */
void postTake(Spdp2 *plugin, SdpTakeFunction take, const void *argument, size_t size, const char *method) noexcept
{
    // A participant without a facade yields a null generator, which is handed to sdpTakesPost as
    // it is.
    const COMMENDFacade *facade = plugin->base->participant->facade;
    ORXEventGenerator *generator = facade != nullptr ? facade->eventGenerator : nullptr;
    // argument points at a variable of the listener, which no longer exists when the work runs. It
    // is therefore passed with its size, and the posted work must rely on the bytes, not on that
    // address.
    if (sdpTakesPost(&plugin->takes, generator, take, argument, size, nullptr)) return;
    SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "take of received samples");
}

} // namespace

void DISCParticipantAnnouncementChannelReaderListenerSpdp2_onDataAvailable(struct PRESPsReaderListener *listener,
                                                                           struct PRESPsReader *reader,
                                                                           struct VRAKWorker *) noexcept
{
    // The plug-in is found by stepping back from the listener's address by the field's offset.
    // This holds only when the service calls the record embedded in the plug-in; with a copy of
    // the record the result would point at unrelated memory.
    Spdp2 *plugin = spdp2From<Spdp2>(listener, offsetof(Spdp2, announcementReaderListener));
    postTake(plugin, takeAnnouncements, &reader, sizeof(reader), ANNOUNCEMENT_METHOD);
}

void DISCParticipantConfigChannelReader_onDataAvailable(struct PRESPsReaderListener *listener,
                                                        struct PRESPsReader *reader, struct VRAKWorker *) noexcept
{
    // One record serves both configuration readers, so the listener says nothing about which of
    // them has data. The reader pointer is posted along for that.
    Spdp2 *plugin = spdp2From<Spdp2>(listener, offsetof(Spdp2, configReaderListener));
    postTake(plugin, takeConfigurations, &reader, sizeof(reader), CONFIG_METHOD);
}

void DISCParticipantConfigChannelReader_onLivelinessChanged(struct PRESPsReaderListener *listener,
                                                            struct PRESPsReader *,
                                                            const struct PRESLivelinessChangedStatus *status,
                                                            struct VRAKWorker *) noexcept
{
    // Only a change of exactly 1 goes on, because the status names a single writer. A writer that
    // comes back to life lowers the count, giving -1, and ends here.
    if (status->not_alive_count_change != 1) return;
    Spdp2 *plugin = spdp2From<Spdp2>(listener, offsetof(Spdp2, configReaderListener));
    // The handle names the writer that was lost. Its first 12 bytes are the prefix it shares with
    // its participant; the last 4 name the writer itself and are replaced by the participant's
    // object id, which gives the GUID the removal needs.
    const uint8_t *k = status->last_publication_handle.keyHash;
    const MIGRtpsGuid guid{bigEndianWord(k), bigEndianWord(k + 4), bigEndianWord(k + 8),
                           DISC_SIMPLE_PARTICIPANT_DISCOVERY_PARTICIPANT_OID};
    postTake(plugin, removeSilentParticipant, &guid, sizeof(guid), LIVELINESS_METHOD);
}
