/* Fuzz target: TypeLookup request and reply samples as peers send them,
 * dispatched to a participant's type lookup service.
 *
 * Input: byte 0 chooses what arrives (bit 0: a reply, else a request; bit
 * 1: the secure channel; bit 2: a getTypes operation, else
 * getTypeDependencies; bit 3: an unknown operation; bit 4: the header
 * writer GUID of another participant; bit 5: the reply-to prefix of
 * another participant; bit 6: a non-empty continuation point); byte 1 the
 * low byte of the related sequence number; the rest a serialized TypeObject
 * v2 container whose pairs give the identifiers, TypeObjects and dependent
 * identifiers the sample carries.
 *
 * The participant knows one local type (answers) and waits for one remote
 * type whose requests are outstanding (replies). Checked after each input:
 * a request is answered only when its writer and reply-to prefix are the
 * sender's, and only with pairs whose TypeObjects hash to their
 * identifiers; a stored TypeObject of the waited-for type hashes to its
 * identifier; the request list never holds more than the scheduled
 * requests plus one per reply. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/common/Log.h"
#include "pres/PresLog.h"
#include "pres/topicType/SerializedTypeContainer.h"
#include "pres/topicType/TypeLookupService.h"
#include "pres/topicType/TypeObjectV2State.h"
#include "pres/topicType/TypeResolution.h"
#include "support/Fuzz.h"
#include "support/TypeCodeBuilder.h"
#include "support/TypeLookupForwarderStandIn.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace {

using typelookupstandin::ReplySample;
using typelookupstandin::RequestSample;

// kLocal is the participant under test. kPeer is the one prefix that remoteParticipant recognizes,
// and every sample is sent in its name.
const MIGRtpsGuidPrefix kLocal = {0x0A000001u, 0x1u, 0x1u};
const MIGRtpsGuidPrefix kPeer = {0x0A000002u, 0x2u, 0x2u};

// Holds what is costly to build and is shared by all inputs: workers, database, areas and the two
// types. The per-input state lives in Participant, and only replies and badReply change between
// inputs.
struct Harness {
    VRAKWorkerFactory *workers = nullptr;
    VRAKWorker *worker = nullptr;
    VRAKDatabase *database = nullptr;
    VRAKExclusiveArea *tableEa = nullptr;
    VRAKExclusiveArea *recordEa = nullptr;
    ORXXCdrTypeObjectV2 *local = nullptr;  /* identifiers of the local type (its TypeObjects are in the table) */
    ORXXCdrTypeObjectV2 *remote = nullptr; /* the waited-for type, never asserted with its TypeObjects */
    /* What the service wrote during one input. */
    int32_t replies = 0;
    // Once set it stays set for the rest of the input, so one bad reply among several is enough to
    // fail the check in sendRequest.
    bool badReply = false;
};

// The callbacks reach the harness through this pointer, as kOps passes them a null param.
Harness *g_h = nullptr;

// Hands out 1 each time, which differs from the 7 that setUp gives its two outstanding requests.
int32_t nextSn(void *, int32_t, VRAKSequenceNumber *sn, VRAKWorker *)
{
    *sn = VRAKSequenceNumber{0, 1};
    return 1;
}
// Requests are accepted and dropped; replies are counted and inspected.
int32_t write(void *, int32_t isReply, int32_t, const MIGRtpsGuid *destination, void *sample, VRAKWorker *)
{
    if (!isReply) {
        return 1;
    }
    ++g_h->replies;
    auto *reply = static_cast<ReplySample *>(sample);
    // Violations are collected here and checked after the dispatch. A reply must go to the peer's
    // host and instance, and any TypeObjects in it must verify against their identifiers; a reply
    // without types has nothing to verify.
    g_h->badReply = g_h->badReply || destination->hostId != kPeer.hostId ||
                    destination->instanceId != kPeer.instanceId ||
                    (reply->hasTypes && !PRESTypeObjectV2_verifyContainer(&reply->types.types, nullptr));
    return 1;
}
int32_t remoteParticipant(void *, uint8_t vendor[2], int32_t *authenticated, const MIGRtpsGuidPrefix *prefix,
                          VRAKWorker *)
{
    // Both outputs are filled in before the prefix is compared, so the return value alone tells
    // whether the participant is known.
    vendor[0] = 1;
    vendor[1] = 0x99;
    *authenticated = 1;
    return prefix->hostId == kPeer.hostId && prefix->appId == kPeer.appId && prefix->instanceId == kPeer.instanceId;
}
// Accepts the event and forgets it, so no request event fires while an input runs.
int32_t postEvent(void *, int32_t, const PRESTypeObjectV2Time *, const PRESTypeLookupRequestCookie *, VRAKWorker *)
{
    return 1;
}
// The time stands still, which keeps a run repeatable for the same input.
void now(void *, PRESTypeObjectV2Time *t) { *t = PRESTypeObjectV2Time{100, 0}; }

// One constant table serves every participant and outlives each service that is given its address.
const PRESTypeLookupServiceOps kOps = {nullptr, nextSn, write, remoteParticipant, postEvent, now};

// The outer struct holds an inner struct, so the type has a dependent type of its own. The type
// code can go once the TypeObjects are built; the returned holder belongs to the caller.
ORXXCdrTypeObjectV2 *makeType(const char *name)
{
    ORXCdrTypeCode *inner = tcb::structType("Inner", 1);
    tcb::member(inner, 0, "v", tcb::c(ORXCdr_g_tc_long));
    ORXCdrTypeCode *outer = tcb::structType(name, 2);
    tcb::member(outer, 0, "a", inner);
    tcb::member(outer, 1, "w", tcb::c(ORXCdr_g_tc_long));
    ORXXCdrTypeObjectV2 *holder = ORXXCdrTypeObjectV2_createTypeObjectFromTypeCode(outer, nullptr);
    ORXXCdrTypeCode_destroyTypeCode(outer);
    return holder;
}

// Runs once per process, and nothing releases the harness. The areas and the database come first
// because each participant's table is later created in them.
void makeHarness()
{
    g_h = new Harness();
    Harness &h = *g_h;
    h.workers = VRAKWorkerFactory_new(64);
    h.worker = VRAKWorkerFactory_createWorker(h.workers, "fuzz");
    VRAKExclusiveArea *databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(h.workers, 100, "database");
    h.database = VRAKDatabase_new(h.workers, databaseEa, nullptr, h.worker);
    h.tableEa = VRAKDatabase_createExclusiveAreaEx(h.database, 10, "participant", h.worker);
    h.recordEa = VRAKDatabase_createExclusiveAreaEx(h.database, 20, "records", h.worker);
    zephFuzzCheck(h.database != nullptr && ORXXCdrTypeObjectV2_createTypeObjectV2Programs());
    h.local = makeType("Local");
    h.remote = makeType("Remote");
    zephFuzzCheck(h.local != nullptr && h.remote != nullptr);
}

/* The participant of one input: its table, state and service. */
struct Participant {
    PRESTypeObjectV2Table table = {};
    PRESTypeObjectV2State *state = nullptr;
    PRESPsTypeLookupService service = {};
    // References to the two records of the waited-for type; checkRemoteRecord uses the complete
    // one to find what a reply stored.
    VRAKWeakReference remoteComplete = {};
    VRAKWeakReference remoteMinimal = {};
};

// Brings a participant to the state in which both kinds of sample can have an effect: a local type
// to answer with and two sent requests to match. The secure argument must be the channel of the
// coming sample, or no reply could match these requests.
void setUp(Participant *p, bool secure)
{
    Harness &h = *g_h;
    // Failures during set-up stop the fuzzer, since they do not depend on the input bytes.
    zephFuzzCheck(PRESTypeObjectV2Table_initialize(&p->table, h.database, h.tableEa, h.recordEa, 4, 0, h.worker));
    p->table.maxRecordCount = 32;
    p->state = PRESTypeObjectV2State_new(h.worker);
    zephFuzzCheck(p->state != nullptr);
    PRESTypeObjectV2State_attach(p->state, &p->table);
    const PRESPsTypeLookupServiceProperty property = {kLocal, {1, 0x42}, 0xF000u, 1, 1, nullptr};
    zephFuzzCheck(PRESPsTypeLookupService_initialize(&p->service, &p->table, typelookupstandin::forwarder(), &kOps,
                                                     &property, h.worker));
    /* The local type, with its TypeObjects (the holder keeps copies). */
    ORXXCdrTypeObjectV2 *copy = makeType("Local");
    VRAKWeakReference c, m;
    // The references to the local records are not kept: requests look the type up by identifier.
    zephFuzzCheck(copy != nullptr && PRESParticipant_assertTypeObjectV2(&p->table, &c, &m, copy, h.worker));
    ORXXCdrTypeObjectV2_delete(copy);
    /* The remote type known by identifier, with both requests sent. */
    DDS_XTypes_TypeIdentifierWithDependencies complete, minimal;
    DDS_XTypes_TypeIdentifierWithDependencies_initialize(&complete);
    DDS_XTypes_TypeIdentifierWithDependencies_initialize(&minimal);
    complete.typeid_with_size.type_id = h.remote->complete.typeIdentifier;
    complete.dependent_typeid_count = -1;
    minimal.typeid_with_size.type_id = h.remote->minimal.typeIdentifier;
    minimal.dependent_typeid_count = -1;
    // Only identifiers are asserted, so the record starts without a TypeObject, and one that
    // checkRemoteRecord finds there arrived with the reply.
    zephFuzzCheck(PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(
        &p->table, &p->remoteComplete, &p->remoteMinimal, &complete, &minimal, h.worker));
    DDS_XTypes_TypeIdentifierWithDependencies_finalize(&complete);
    DDS_XTypes_TypeIdentifierWithDependencies_finalize(&minimal);
    // One sent request for each operation, both numbered 7 and both for the complete identifier.
    // An input starting with bytes 0x05 and 0x07 is thus a plain getTypes reply that matches the
    // first of them.
    for (int32_t op : {PRES_TYPE_LOOKUP_GET_TYPES_HASH, PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH}) {
        int32_t added = 0;
        const VRAKSequenceNumber sn = {0, 7};
        zephFuzzCheck(PRESTypeLookupRequestList_addRequest(p->service.requestList, &added, 0, op, &kPeer,
                                                           &h.remote->complete.typeIdentifier, h.worker));
        zephFuzzCheck(PRESTypeLookupRequestList_markSent(p->service.requestList, op, &kPeer,
                                                         &h.remote->complete.typeIdentifier, &sn, secure ? 1 : 0));
    }
}

// The database is shared between inputs, so this participant's table must be gone from it before
// the next setUp creates another. The order is service, table, database cleanup, and then the
// state, detached before it is finalized.
void tearDown(Participant *p)
{
    Harness &h = *g_h;
    PRESPsTypeLookupService_finalizeService(&p->service, h.worker);
    PRESTypeObjectV2Table_finalize(&p->table, h.worker);
    int32_t finished = 0;
    (void)VRAKDatabase_cleanup(h.database, &finished, h.worker);
    PRESTypeObjectV2State_attach(nullptr, &p->table);
    PRESPsTypeLookupService_finalize(p->state, h.worker);
}

/* A stored TypeObject of the waited-for type hashes to its identifier. */
void checkRemoteRecord(Participant *p)
{
    VRAKCursor *cursor = nullptr;
    zephFuzzCheck(VRAKCursorPerWorker_assertAndStartCursorFnc(p->table.cursor, &cursor, nullptr, g_h->worker));
    PRESTypeObjectV2RW rw;
    // Three cases skip the check: the record is not found, it cannot be read, or it still has no
    // TypeObject because the reply did not resolve it.
    if (VRAKCursor_gotoWeakReference(cursor, nullptr, &p->remoteComplete) &&
        VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0) && rw.typeObject != nullptr) {
        uint8_t hash[14];
        // The hash is computed afresh from the stored TypeObject and compared over all 14 bytes,
        // so the check does not rely on what the service recorded about it.
        zephFuzzCheck(ORXXCdrTypeObjectV2_computeEquivalenceHash(hash, nullptr, rw.typeObject, nullptr) &&
                      memcmp(hash, g_h->remote->complete.typeIdentifier._u.equivalence_hash, 14) == 0);
    }
    // Reached with or without a record, so the cursor is finished before tearDown finalizes the
    // table it came from.
    VRAKCursor_finish(cursor);
}

// Builds a request from the identifiers of the pairs, ignoring their TypeObjects, dispatches it as
// coming from kPeer and checks what write saw.
void sendRequest(Participant *p, uint8_t control, const DDS_XTypes_TypeIdentifierTypeObjectPairSeq *pairs)
{
    RequestSample sample;
    // The unknown operation wins over the getTypes bit: control 0x0C gives 0x7777, not getTypes.
    sample.operationHash = (control & 0x8)   ? 0x7777
                           : (control & 0x4) ? PRES_TYPE_LOOKUP_GET_TYPES_HASH
                                             : PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH;
    // The sequence accessors take a non-const pointer; the pairs are only read.
    auto *list = const_cast<DDS_XTypes_TypeIdentifierTypeObjectPairSeq *>(pairs);
    const int32_t n = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(list);
    zephFuzzCheck(DDS_XTypes_TypeIdentifierSeq_ensure_length(&sample.typeIds, n, n));
    for (int32_t i = 0; i < n; ++i) {
        zephFuzzCheck(DDS_XTypes_TypeIdentifier_copy(
            DDS_XTypes_TypeIdentifierSeq_get_reference(&sample.typeIds, i),
            &DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(list, i)->type_identifier));
    }
    const MIGRtpsGuid sender = {kPeer.hostId, kPeer.appId, kPeer.instanceId, 0x000300c3u};
    // The header starts out equal to the sender. The control bits then alter the header or the
    // reply-to prefix, while the sender passed to sampleInfo stays the real one, which is the
    // mismatch the service has to notice.
    sample.writerGuid = sender;
    if (control & 0x10) {
        // XOR with a non-zero value is sure to change the word: 0x2 becomes 0x57.
        sample.writerGuid.appId ^= 0x55;
    }
    MIGRtpsGuidPrefix replyTo = kPeer;
    if (control & 0x20) {
        replyTo.instanceId ^= 0x55;
    }
    const auto info = typelookupstandin::sampleInfo(sender, replyTo);
    int32_t code = 0;
    // The harness outlives the input, so results of the previous one must be cleared before the
    // dispatch.
    g_h->replies = 0;
    g_h->badReply = false;
    (void)PRESPsService_dispatchTypeLookupRequestSample(&p->service, &code,
                                                        (control & 0x2) ? PRES_TYPE_LOOKUP_REQUEST_SECURE_CHANNEL
                                                                        : PRES_TYPE_LOOKUP_REQUEST_CHANNEL,
                                                        &sample, reinterpret_cast<const uint8_t *>(&info), g_h->worker);
    zephFuzzCheck(!g_h->badReply);
    // 0x30 covers both forgery bits. With control 0x10 a single reply stops the fuzzer; with both
    // bits clear a reply is allowed but not required, since the request may name types the
    // participant does not have.
    zephFuzzCheck(g_h->replies == 0 || (control & 0x30) == 0);
}

// Builds a reply from kPeer to a request of kLocal. Bits 4 and 5 have no effect here.
void sendReply(Participant *p, uint8_t control, uint8_t snLow, const DDS_XTypes_TypeIdentifierTypeObjectPairSeq *pairs)
{
    ReplySample sample;
    sample.operationHash = (control & 0x8)   ? 0x7777
                           : (control & 0x4) ? PRES_TYPE_LOOKUP_GET_TYPES_HASH
                                             : PRES_TYPE_LOOKUP_GET_TYPE_DEPENDENCIES_HASH;
    auto *list = const_cast<DDS_XTypes_TypeIdentifierTypeObjectPairSeq *>(pairs);
    const int32_t n = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(list);
    // Both parts are filled whatever the operation is, so the service also meets replies that
    // carry data their operation does not call for.
    sample.hasTypes = true;
    sample.hasDependencies = true;
    zephFuzzCheck(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_copy(&sample.types.types, list) != nullptr);
    // The identifiers of the pairs serve a second time as the dependent types, so one container
    // feeds both operations.
    zephFuzzCheck(DDS_XTypes_TypeIdentifierWithSizeSeq_ensure_length(&sample.dependencies.dependent_typeids, n, n));
    for (int32_t i = 0; i < n; ++i) {
        DDS_XTypes_TypeIdentifierWithSize *e =
            DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(&sample.dependencies.dependent_typeids, i);
        zephFuzzCheck(DDS_XTypes_TypeIdentifier_copy(
            &e->type_id, &DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(list, i)->type_identifier));
        // The index stands in for the size: the values vary within a sample but do not match the
        // real TypeObjects.
        e->typeobject_serialized_size = (uint32_t)i;
    }
    if (control & 0x40) {
        zephFuzzCheck(ORXXCdrOctetSeq_ensure_length(&sample.dependencies.continuation_point, 1, 32));
    }
    sample.relatedWriterGuid = MIGRtpsGuid{kLocal.hostId, kLocal.appId, kLocal.instanceId, 0x000300c3u};
    // Only the low byte comes from the input. 7 matches the requests set up earlier; other values
    // must leave them outstanding.
    sample.relatedSequenceNumber = VRAKSequenceNumber{0, snLow};
    const MIGRtpsGuid sender = {kPeer.hostId, kPeer.appId, kPeer.instanceId, 0x000301c3u};
    const auto info = typelookupstandin::sampleInfo(sender, kPeer);
    (void)PRESPsService_dispatchTypeLookupReplySample(
        &p->service, (control & 0x2) ? PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL : PRES_TYPE_LOOKUP_REPLY_CHANNEL, &sample,
        reinterpret_cast<const uint8_t *>(&info), g_h->worker);
    // Checked after every reply, matching or not: an unsolicited one must not leave a wrong
    // TypeObject in the record either.
    checkRemoteRecord(p);
    /* Two were scheduled; a dependencies reply may add one getTypes. */
    zephFuzzCheck(PRESTypeLookupRequestList_getCount(p->service.requestList) <= 3);
}

} // namespace

// Logging is switched off because malformed input is the normal case here and messages would slow
// the run.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    PRESLog_g_instrumentationMask = 0;
    ORXXCdrLog_g_instrumentationMask = 0;
    makeHarness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Covers drivers that call the input function without the optional initialize hook.
    if (g_h == nullptr) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    // Both control bytes must be present. The check also keeps size - 2 below from wrapping
    // around.
    if (size < 2) {
        return 0;
    }
    const uint8_t control = data[0];
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq pairs;
    zephFuzzCheck(DDS_XTypes_TypeIdentifierTypeObjectPairSeq_initialize(&pairs));
    // With exactly two bytes the container has length 0 and a null pointer, so no address past the
    // input is formed. A container that does not parse ends the input before any participant is
    // built.
    if (PRESTypeObjectV2_deserializeContainer(&pairs, (uint32_t)(size - 2), size > 2 ? data + 2 : nullptr)) {
        // A new participant for each input, so that a finding can be reproduced from its input
        // alone.
        Participant p;
        setUp(&p, (control & 0x2) != 0);
        if (control & 0x1) {
            sendReply(&p, control, data[1], &pairs);
        } else {
            sendRequest(&p, control, &pairs);
        }
        tearDown(&p);
    }
    // Runs whether or not the container parsed, as the sequence was initialized in both cases and
    // may hold pairs read before a failure.
    DDS_XTypes_TypeIdentifierTypeObjectPairSeq_finalize(&pairs);
    return 0;
}
