/* Reading the publication and subscription parameter lists, their key and
 * the key hash of a serialized sample. */
#include <atomic>
#include <string.h>

#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "disc/builtin/BuiltinLogTemplates.h"
#include "disc/builtin/ContentFilterParameters.h"
#include "disc/builtin/EndpointParameterList.h"
#include "disc/builtin/EndpointBuiltinData_impl.h"
#include "disc/builtin/EndpointDataPool.h"
#include "disc/builtin/EndpointParameterList_impl.h"
#include "disc/builtin/PropertyParameters.h"
#include "disc/builtin/SharedTypeObjects.h"
#include "disc/builtin/TypeParameters.h"
#include "log/common/LogTemplates.h"
#include "mig/rtps/RtpsLocator.h"
#include "osapi/utility/RateLimiter.h"
#include "pres/common/PoolSequence.h"
#include "pres/typePlugin/ParameterList.h"
#include "transport/common/VendorId.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

using namespace zeph::disc::detail;

namespace {

// Tested on the raw 32-bit parameterId that readValue receives, not on the reduced id from
// listParameterId, because the switches work on ids without flag bits. Testing the reduced id
// instead could let a parameter that must be understood pass as an ordinary unknown one.
constexpr uint32_t kMustUnderstandBit = 0x40000000u;
// This number is only printed in the multicast warning; no reader compares against it. What a
// record keeps is the single multicastLocator slot.
constexpr int32_t kMulticastLocatorReportedMax = 4;

// These two names go into the log lines written while single values are read. Once the list is
// complete, the deserialize functions put their own name into ListReader.method for the closing
// warning.
const char *const kPublicationValueMethod = "DISCBuiltinTopicPublicationDataPlugin_deserializeParameterValue";
const char *const kSubscriptionValueMethod = "DISCBuiltinTopicSubscriptionDataPlugin_deserializeParameterValue";

/* The vendor id and product version a list carries, found before it is
 * read, so that the vendor rule treats every parameter alike wherever
 * PID_VENDORID stands (a list written back puts it near the start). */
struct ListHead {
    // The has flags tell a value that was found and decoded from the zeros of an initialised head.
    // When one is false, applyListHead leaves alone what the defaults put into the record.
    bool hasVendor;
    uint16_t vendorId;
    bool hasVersion;
    struct PRESProductVersion productVersion;
};

/* What one list read carries from parameter to parameter. */
struct ListReader {
    // Points at a local of the deserialize function that built this reader, so a ListReader must
    // not outlive that one call.
    const EndpointListPools *pools;
    struct MIGRtpsGuid *guid; /* the sample's endpoint GUID */
    // The common part of whichever parameter record is being read. Exactly one of the next two
    // pointers is set, and readValue and readEndpointGuid tell a writer's list from a reader's by
    // testing publication for null.
    struct DISCBuiltinEndpointParameter *c;
    struct PRESPsPublicationParameter *publication;   /* or null */
    struct PRESPsSubscriptionParameter *subscription; /* or null */
    // Set also when the type description arrived but could not be kept, for instance a TypeObject
    // that failed to decode. It means that the peer sent one, not that the record holds one, and
    // only the compression warning at the end reads it.
    bool typeReceived;                                /* a TypeCode or a TypeObject */
    const char *method;
    /* What the rules that span the list remember. */
    bool headSettled;    /* the list's vendor id and product version applied */
    // Set before the GUID is decoded. That is enough for finishList, since a GUID that fails to
    // decode has already ended the read.
    bool guidSeen;       /* PID_ENDPOINT_GUID read */
    bool vendorSeen;     /* PID_VENDORID read: a later one is ignored */
    bool versionSeen;    /* product version read: a later one is ignored */
    bool algorithmsSeen; /* the required cipher mask read */
    ListHead head;
    /* Reported once per read: a peer announcing thousands of locators
     * costs one line per list, not one per locator. */
    bool unicastFull;
    bool multicastFull;
    bool unknownKindSeen; /* a locator of a kind no transport has was skipped */
};

/* The reader last ignored for expecting inline QoS, as a hash of its GUID,
 * so a repeated announcement is not logged again. */
std::atomic<uint64_t> g_lastInlineQosReader{0};

// Done covers a value that was read and one that was skipped on purpose; both let the list go on.
// Failed ends the whole list. Unknown passes the id on to the next reader in the chain, and
// becomes a refusal in readValue only if it is still unknown at the end and carries the
// must-understand bit.
enum class Outcome { Done, Failed, Unknown };

Outcome outcome(bool ok) { return ok ? Outcome::Done : Outcome::Failed; }

// The gate for vendor-specific ids. It is asked about the record's current vendor id, which
// applyListHead has already set from the list, so the answer does not depend on where PID_VENDORID
// stands.
bool isOwnVendor(uint16_t vendorId) { return vendorId == MIG_RTPS_VENDOR_OWN || vendorId == MIG_RTPS_VENDOR_TAMRI; }

// Any octet other than 0 becomes 1, so an octet of 0xFF is stored as 1 and later comparisons see
// just the two values. On a short stream *value keeps what it had.
bool readOctetFlag(struct ORXCdrStream *stream, int32_t *value)
{
    uint8_t octet = 0;
    if (!readOctet(stream, &octet)) {
        return false;
    }
    *value = octet != 0 ? 1 : 0;
    return true;
}

// The word is read unsigned and then reinterpreted, so 0xFFFFFFFF arrives as -1. Callers that use
// the number as a size or a count have to test for negative values themselves, as readTopicQuery
// does.
bool readInt32(struct ORXCdrStream *stream, int32_t *value)
{
    uint32_t word = 0;
    if (!read32(stream, &word)) {
        return false;
    }
    *value = (int32_t)word;
    return true;
}

// Reads in place into the record's own name buffer, with the buffer size as the limit. A record
// without that buffer fails the parameter, and with it the whole list.
bool readName(struct ORXCdrStream *stream, char *buffer)
{
    return buffer != nullptr && ORXCdrStream_deserializeString(stream, buffer, DISC_BUILTIN_ENDPOINT_NAME_BUFFER_SIZE);
}

/* ---- Locators ------------------------------------------------------------------- */

void logTooManyLocators(ListReader *r, bool multicast)
{
    // Each kind has its own flag, so a flood of unicast locators does not hide the one line about
    // multicast. The GUID printed is what the record holds at that moment: locators may stand in
    // the list before PID_ENDPOINT_GUID.
    bool *reported = multicast ? &r->multicastFull : &r->unicastFull;
    if (*reported) {
        return;
    }
    *reported = true;
    DISCBuiltin_inputWarning(r->method, DISC_LOG_BUILTIN_LOCATOR_LIST_MAX_SIZE_xxxsd, r->guid->hostId, r->guid->appId,
                             r->guid->instanceId, multicast ? "multicast" : "unicast",
                             multicast ? kMulticastLocatorReportedMax : DISC_BUILTIN_ENDPOINT_LOCATOR_MAX);
}

/* A locator whose kind no transport of this system has is skipped, never
 * kept (one rate-limited line per read). */
bool knownKind(ListReader *r, const struct ORXNetioLocator &locator)
{
    if (knownLocatorKind(locator.kind)) {
        return true;
    }
    if (!r->unknownKindSeen) {
        r->unknownKindSeen = true;
        DISCBuiltin_inputParamWarning(
            r->method, ORX_LOG_IGNORE_TEMPLATE, "locator of unknown kind %d of endpoint 0x%08X,0x%08X,0x%08X:0x%08X.",
            (int)locator.kind, r->guid->hostId, r->guid->appId, r->guid->instanceId, r->guid->objectId);
    }
    return false;
}

// A result of 0 from the compare means equal. The two encapsulation readers use this to find the
// locator that an earlier plain locator parameter stored, so that the encapsulations are attached
// to it instead of adding it a second time.
bool sameAddressAndPort(const struct ORXNetioLocator *a, const struct ORXNetioLocator *b)
{
    const struct ORXNetioLocatorCompareOptions options = {0, 0, 1, 1};
    return ORXNetioLocator_compareWithCompareOptions(a, b, &options) == 0;
}

// Decodes into a local first, so a truncated locator fails the list without leaving a half-filled
// entry in the record.
bool readUnicastLocator(ListReader *r, struct ORXCdrStream *stream)
{
    struct DISCBuiltinEndpointLocatorList *list = &r->c->unicastLocator;
    struct ORXNetioLocator locator = {};
    if (!MIGRtps_deserializeIpv6Locator(&locator, stream)) {
        return false;
    }
    // A locator of an unknown kind answers true: it has been read and dropped. Answering false
    // here would refuse the whole endpoint because of one address that this system cannot use.
    if (!knownKind(r, locator)) {
        return true;
    }
    // The bound must be tested before the append below, because the peer decides how many locators
    // it sends. Surplus ones are dropped and the endpoint is still accepted with those that
    // fitted.
    if (list->count >= DISC_BUILTIN_ENDPOINT_LOCATOR_MAX) {
        logTooManyLocators(r, false);
        return true;
    }
    // Cleared only when a locator is really kept. If all locators of a list were skipped as
    // unknown kinds, isDefault stays as the defaults left it.
    list->isDefault = 0;
    list->locators[list->count++] = locator;
    return true;
}

bool readMulticastLocator(ListReader *r, struct ORXCdrStream *stream)
{
    struct ORXNetioLocator *slot = &r->subscription->multicastLocator;
    struct ORXNetioLocator locator = {};
    if (!MIGRtps_deserializeIpv6Locator(&locator, stream)) {
        return false;
    }
    if (!knownKind(r, locator)) {
        return true;
    }
    // A kind of -1 marks the slot as empty, here and in readMulticastEncapsulations. The first
    // usable multicast locator wins, and later ones are reported once and dropped.
    if (slot->kind != -1) {
        logTooManyLocators(r, true);
        return true;
    }
    *slot = locator;
    return true;
}

// Takes over the count together with the whole array, so the two always belong to the same source.
// The address, port and kind of the target are not touched.
void copyEncapsulations(struct ORXNetioLocator *to, const struct ORXNetioLocator *from)
{
    to->encapsulationCount = from->encapsulationCount;
    memcpy(to->encapsulations, from->encapsulations, sizeof(to->encapsulations));
}

bool readUnicastEncapsulations(ListReader *r, struct ORXCdrStream *stream)
{
    struct ORXNetioLocator locator = {};
    if (!MIGRtps_deserializeIpv6LocatorWithEncapsulations(&locator, stream)) {
        return false;
    }
    if (!knownKind(r, locator)) {
        return true;
    }
    struct DISCBuiltinEndpointLocatorList *list = &r->c->unicastLocator;
    // The search comes before the test for a full list: a list already at
    // DISC_BUILTIN_ENDPOINT_LOCATOR_MAX can still take the encapsulations of a locator it holds.
    // Only a locator with no match needs a free place.
    for (int32_t i = 0; i < list->count; ++i) {
        if (sameAddressAndPort(&list->locators[i], &locator)) {
            copyEncapsulations(&list->locators[i], &locator);
            return true;
        }
    }
    if (list->count >= DISC_BUILTIN_ENDPOINT_LOCATOR_MAX) {
        logTooManyLocators(r, false);
        return true;
    }
    list->isDefault = 0;
    list->locators[list->count++] = locator;
    return true;
}

bool readMulticastEncapsulations(ListReader *r, struct ORXCdrStream *stream)
{
    struct ORXNetioLocator locator = {};
    if (!MIGRtps_deserializeIpv6LocatorWithEncapsulations(&locator, stream)) {
        return false;
    }
    if (!knownKind(r, locator)) {
        return true;
    }
    struct ORXNetioLocator *slot = &r->subscription->multicastLocator;
    // Three cases: an empty slot takes the whole locator, the same address and port takes only the
    // encapsulations, and a different locator is reported and dropped, because the record has room
    // for one.
    if (slot->kind == -1) {
        *slot = locator;
    } else if (sameAddressAndPort(slot, &locator)) {
        copyEncapsulations(slot, &locator);
    } else {
        logTooManyLocators(r, true);
    }
    return true;
}

/* ---- Identity and type descriptions ------------------------------------------------ */

/* One GUID per list: the key hash of a serialized sample names the first,
 * so a second one is refused rather than read over it. */
bool readEndpointGuid(ListReader *r, struct ORXCdrStream *stream)
{
    if (r->guidSeen) {
        DISCBuiltin_inputParamWarning(r->method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                      "Found more than one occurrence of parameter endpoint GUID in the sample");
        return false;
    }
    r->guidSeen = true;
    if (!MIGRtpsGuid_deserialize(r->guid, stream)) {
        return false;
    }
    // The virtual GUID falls back to the endpoint GUID only while it is still zero. If 0x8002 came
    // earlier its value is kept, and if it comes later it overwrites the fallback, so the two
    // parameters may stand in either order.
    if (isZeroGuid(&r->c->virtualGuid)) {
        r->c->virtualGuid = *r->guid;
    }
    // The low six bits of the last GUID octet give the entity kind; the mask drops the top two
    // bits, which in RTPS tell user entities from built-in ones. For example 0x000003C2 and
    // 0x00000102 both give 0x02, a writer, while 0x000003C7 gives 0x07, a reader. A reader's GUID
    // in a publication list, or the reverse, fails the read.
    const uint32_t kind = r->guid->objectId & 0x3Fu;
    const bool matches = r->publication != nullptr
                             ? (kind == 0x02u || kind == 0x03u || kind == 0x0Cu)
                             : (kind == 0x04u || kind == 0x07u || kind == 0x0Du || kind == 0x3Cu || kind == 0x3Du);
    if (!matches) {
        DISCBuiltin_inputParamWarning(r->method, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                                      r->publication != nullptr ? "RTPS objectId %x does not correspond to a writer."
                                                                : "RTPS objectId %x does not correspond to a reader.",
                                      r->guid->objectId);
        return false;
    }
    return true;
}

/* A TypeObject (held through entry, or null: the parameter's own) replaces
 * one read earlier in the same list. */
void storeTypeObject(ListReader *r, struct ORXCdrTypeObject *typeObject, struct DISCSharedTypeObject *entry)
{
    // Must be reached with a pool present, as it is used without a test; readTypeObject returns
    // early when there is none. A null typeObject also replaces what was there, so the last
    // TypeObject parameter decides even when it could not be read, and the record is then left
    // with no TypeObject.
    struct DISCBuiltinTopicEndpointDataPool *pool = r->pools->pool;
    if (r->c->typeObjectV1 != nullptr) {
        DISCSharedTypeObjects_release(&pool->sharedTypeObjects, pool->typeObjectFactory, r->c->typeObjectV1Entry,
                                      r->c->typeObjectV1);
    }
    r->c->typeObjectV1 = typeObject;
    r->c->typeObjectV1Entry = typeObject != nullptr ? entry : nullptr;
    r->typeReceived = true;
    if (typeObject == nullptr) {
        DISCBuiltin_logWarning(r->method, DISC_LOG_BUILTIN_TYPE_OBJECT_NOT_RECEIVED);
    }
}

/* A TypeObject that names no type, or a constructed type its empty
 * library does not hold (as a list of zeros reads), describes nothing and
 * would not be written again: it counts as not received. */
bool describesNoType(const struct ORXCdrTypeObject *typeObject)
{
    // A missing library and one of length 0 count alike. Kinds below
    // ORX_CDR_TYPE_OBJECT_ENUMERATION_TYPE need no library entry, so a TypeObject naming such a
    // type is kept even with an empty library.
    const bool emptyLibrary = typeObject->library == nullptr || typeObject->library->element.length == 0;
    const uint16_t kind = typeObject->the_type.kind;
    return kind == ORX_CDR_TYPE_OBJECT_NO_TYPE || (emptyLibrary && kind >= ORX_CDR_TYPE_OBJECT_ENUMERATION_TYPE);
}

/* What a TypeObject parameter's reading depends on besides its bytes. */
uint32_t typeObjectContext(const struct ORXCdrStream *stream, bool compressed)
{
    // Equal bytes can decode differently, so compression, byte order and alignment are packed into
    // separate bit ranges of one number: bit 16, from bit 8, and bits 0 to 2. With compression, an
    // endianness value of 1 and a cursor 12 octets past the alignment origin this gives 0x10000 +
    // 0x100 + 4 = 0x10104. Without the alignment part, a value whose padding falls elsewhere could
    // be given another value's TypeObject.
    return (compressed ? UINT32_C(1) << 16 : 0u) | (uint32_t)stream->endianness << 8 |
           (uint32_t)((stream->cursor - stream->alignmentOrigin) & 7);
}

/* The stream is narrowed to the parameter's value: its bytes from the
 * cursor on are the key of the shared TypeObject, looked up before they
 * are read (or decompressed) at all. */
void readTypeObject(ListReader *r, struct ORXCdrStream *stream, bool compressed, void *endpointData)
{
    // Without a pool or factory the parameter is skipped with a warning and the list goes on: an
    // endpoint without a TypeObject is still a valid one. typeReceived stays false in this case.
    if (r->pools->pool == nullptr || r->pools->pool->typeObjectFactory == nullptr) {
        DISCBuiltin_logWarning(r->method, DISC_LOG_BUILTIN_TYPE_OBJECT_NOT_RECEIVED);
        return;
    }
    struct ORXCdrTypeObjectFactory *factory = r->pools->pool->typeObjectFactory;
    struct DISCSharedTypeObjects *shared = &r->pools->pool->sharedTypeObjects;
    // A negative remainder is turned into length 0 below; cast directly to unsigned it would
    // become a huge key length.
    const int64_t left = remaining(stream);
    const struct DISCSharedTypeObjectKey key = DISCSharedTypeObjects_makeKey(
        shared, typeObjectContext(stream, compressed), stream->cursor, left > 0 ? (uint32_t)left : 0u);
    struct DISCSharedTypeObject *entry = DISCSharedTypeObjects_find(shared, &key);
    // On a hit nothing is decoded and the cursor does not move, so code after this call must not
    // take the cursor as the end of the value. The entry goes into the record together with the
    // object, since the later release needs both.
    if (entry != nullptr) {
        storeTypeObject(r, DISCSharedTypeObject_getTypeObject(entry), entry);
        return;
    }
    // endpointData is used only for the compressed form; that is why readCommon can pass null for
    // the plain one. A null result is not a failure of the list: storeTypeObject records that none
    // was received.
    struct ORXCdrTypeObject *typeObject =
        compressed ? DISCBuiltin_deserializeTypeObjectLb(endpointData, stream, factory, nullptr)
                   : ORXCdrTypeObjectFactory_deserializeTypeObject(factory, nullptr, stream);
    // This test has to come before the object is shared. Once added, an empty description would be
    // handed to every later list that carries the same bytes.
    if (typeObject != nullptr && describesNoType(typeObject)) {
        (void)ORXCdrTypeObjectFactory_deleteTypeObject(factory, typeObject);
        typeObject = nullptr;
    }
    // Only objects that were decoded and kept are added, so bytes that fail are decoded again on
    // their next arrival. If no entry comes back, the object is stored with a null entry and
    // belongs to the record alone.
    if (typeObject != nullptr) {
        entry = DISCSharedTypeObjects_add(shared, &key, typeObject);
    }
    storeTypeObject(r, typeObject, entry);
}

void readTypeInformation(ListReader *r, struct ORXCdrStream *stream)
{
    struct VRAKFastBufferPool *pool = r->pools->pool != nullptr ? r->pools->pool->typeInformationPool : nullptr;
    if (pool == nullptr) {
        /* Every announcement of a peer that sends type information would
         * write this line: it is rate limited like malformed input. */
        ORXLog_malformedInputParamMsg(DISCLog, ORX_LOG_MODULE_DISC, ORX_LOG_BIT_WARNING, DISC_SUBMODULE_MASK_BUILTIN,
                                      nullptr, r->method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                      "type information (TypeObject V2 support is disabled, enable by setting "
                                      "domain_participant.discovery_config.enabled_builtin_channels to "
                                      "DDS_DISCOVERYCONFIG_TYPE_LOOKUP_SERVICE_CHANNEL)");
        return;
    }
    // A repeated parameter gives the earlier type information back to its pool before the pointer
    // is overwritten; without this the pool would lose one buffer for each repetition.
    if (r->c->typeInformation != nullptr) {
        DISCBuiltin_deleteTypeInformation(pool, r->c->typeInformation);
    }
    r->c->typeInformation =
        DISCBuiltin_deserializeTypeInformation(stream, pool, ORXXCdrTypeObjectV2_getTypeInformationPrograms());
}

/* Only from our own vendor ids with a product version that sends TypeCodes
 * we read (4.2d or later) and from the second own vendor id. */
bool typeCodeReadable(const struct DISCBuiltinEndpointParameter *c)
{
    if (c->vendorId == MIG_RTPS_VENDOR_TAMRI) {
        return true;
    }
    if (c->vendorId != MIG_RTPS_VENDOR_OWN) {
        return false;
    }
    // Compared field by field from the major number down. 4.3 and 5.0 pass at once, 4.2 with
    // release 101 passes, and 4.2 with release 99 does not. The version is the one applyListHead
    // took from the list, so a TypeCode standing before the version parameter is judged in the
    // same way.
    const struct PRESProductVersion *v = &c->productVersion;
    return v->major >= 5 || (v->major == 4 && v->minor >= 3) ||
           (v->major == 4 && v->minor == 2 && (v->release >= 101 || (v->release == 100 && v->revision >= 0)));
}

void readTypeCode(ListReader *r, struct ORXCdrStream *stream)
{
    /* A second TypeCode in one list is ignored: the first keeps its buffer. */
    if (!typeCodeReadable(r->c) || r->c->typeCode != nullptr) {
        // Returning without an error counts the parameter as read. A TypeCode of another vendor or
        // of an older product is thus stepped over and the endpoint can still be matched.
        return;
    }
    struct VRAKFastBufferPool *pool = r->pools->pool != nullptr ? r->pools->pool->typeCodePool : nullptr;
    r->typeReceived = true;
    if (pool == nullptr || !ORXCdrTypeCode_deserialize(&r->c->typeCode, stream, pool)) {
        // Cleared so that the record does not point at a TypeCode that did not decode. The list is
        // not failed: the endpoint is announced without its TypeCode.
        r->c->typeCode = nullptr;
        DISCBuiltin_logWarning(r->method, DISC_LOG_BUILTIN_TYPE_CODE_NOT_RECEIVED);
    }
}

bool readSecurityInfo(ListReader *r, struct ORXCdrStream *stream)
{
    if (!DISCBuiltin_deserializeEndpointSecurityProtectionInfo(&r->c->securityProtectionInfo, stream)) {
        return false;
    }
    const uint32_t mask = r->c->securityProtectionInfo.bitmask;
    struct DISCAlgorithmRequirements *a = &r->c->securityAlgorithmInfo;
    // The highest bit and at least one bit of 0x18 must be set, and no algorithm value given so
    // far. A mask of 0x80000008 fills both fields with ones, while 0x80000001 leaves them alone.
    // finishList settles both fields once more when the whole list is known.
    if ((mask & 0x80000000u) != 0 && (mask & 0x18u) != 0 && a->supported == 0 && a->required == 0) {
        a->supported = 0xFFFFFFFFu;
        a->required = 0xFFFFFFFFu;
    }
    return true;
}

/* ---- Ids both kinds read ------------------------------------------------------------ */

bool readAliases(ListReader *r, struct ORXCdrStream *stream, struct VRAKFastBufferPool *pool,
                 struct PRESSequenceString *value, const char *what)
{
    // The names need buffers from the pool, so a missing pool is a failure here, unlike in
    // readTypeInformation, where it only means that the value is skipped.
    if (pool != nullptr && DISCBuiltin_deserializeNullDelimitedStringSequence(pool, value, stream)) {
        return true;
    }
    DISCBuiltin_inputParamError(r->method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", what);
    return false;
}

/* The property reader takes a new buffer for every occurrence: a list
 * read earlier in the same sample gives its buffer back first (the last
 * occurrence is kept). */
bool freshList(struct VRAKFastBufferPool *pool, struct PRESSequenceProperty *list)
{
    // The answer is true in every case, so that the call can stand in the && chain of its callers
    // and run before the new buffer is taken. Zeroing maximum and length keeps the sequence from
    // describing the returned buffer.
    if (list->items != nullptr && pool != nullptr) {
        PRESParticipant_returnPropertyQosBuffer(pool, list);
        list->maximum = 0;
        list->length = 0;
    }
    return true;
}

/* Attributes with either top bit set are local markers that are never
 * written (the default is one of them): such a value is ignored. */
bool readSecurityAttributes(struct DISCBuiltinEndpointParameter *c, struct ORXCdrStream *stream)
{
    uint32_t value = 0;
    if (!read32(stream, &value)) {
        return false;
    }
    // 0x80000001 is read and dropped, whereas 0x3FFFFFFF is stored. The dropped value still counts
    // as a successful read, so the record keeps its present attributes and the list goes on.
    if ((value & 0xC0000000u) == 0) {
        c->orxSecurityAttributes = value;
    }
    return true;
}

/* Ids of the own-vendor rule that both kinds read. */
Outcome readCommonVendor(ListReader *r, uint32_t id, struct ORXCdrStream *stream, void *endpointData)
{
    struct DISCBuiltinEndpointParameter *c = r->c;
    struct DISCBuiltinTopicEndpointDataPool *pool = r->pools->pool;
    // readValue comes here only for ids that isCommonVendorId lists, and only for our own vendors.
    // A case added here without adding it there would never be reached.
    switch (id) {
    case 0x8000u:
        if (r->versionSeen) {
            return Outcome::Done;
        }
        r->versionSeen = true;
        return outcome(DISCBuiltin_deserializeProductVersion(&c->productVersion, stream));
    case 0x8002u: {
        /* An all-zero virtual GUID is not written: it leaves the one the
         * endpoint GUID gave. */
        struct MIGRtpsGuid virtualGuid = {};
        const bool ok = MIGRtpsGuid_deserialize(&virtualGuid, stream) != 0;
        // Decoding into a local is what makes this choice possible: written straight into the
        // record, a zero GUID would already have wiped the one copied from the endpoint GUID.
        if (ok && !isZeroGuid(&virtualGuid)) {
            c->virtualGuid = virtualGuid;
        }
        return outcome(ok);
    }
    case 0x8003u: return outcome(DISCBuiltin_deserializeServiceQosPolicy(&c->serviceQosPolicy, stream));
    case 0x8005u: return outcome(MIGRtps_deserializeOrxBool(&c->disablePositiveAcks, stream));
    case 0x800Au:
        return outcome(pool != nullptr &&
                       DISCBuiltin_deserializeEntityNameQosPolicyRole(pool->namePool, &c->entityName, stream));
    case 0x8018u: return outcome(readSecurityAttributes(c, stream));
    case DISC_BUILTIN_PID_TYPE_OBJECT_LB: readTypeObject(r, stream, true, endpointData); return Outcome::Done;
    case 0x8028u:
        return outcome(readAliases(r, stream, pool != nullptr ? pool->topicNamePool : nullptr, &c->topicAliasNames,
                                   "topic name aliases"));
    case 0x8029u:
        return outcome(readAliases(r, stream, pool != nullptr ? pool->typeNamePool : nullptr, &c->typeAliasNames,
                                   "type name aliases"));
    default: return Outcome::Unknown;
    }
}

Outcome readCommonQos(ListReader *r, uint32_t id, struct ORXCdrStream *stream)
{
    struct DISCBuiltinEndpointParameter *c = r->c;
    struct DISCBuiltinTopicEndpointDataPool *pool = r->pools->pool;
    // The last of the readers that both kinds share. Its Unknown makes readValue try the reader
    // for publications or subscriptions. Values kept in pool buffers fail when there is no pool,
    // which refuses the list, so a caller without a pool can read only lists that do not carry
    // them.
    switch (id) {
    case 0x001Au: return outcome(DISCBuiltin_deserializeReliabilityQosPolicy(&c->reliabilityQosPolicy, stream));
    case 0x001Bu: return outcome(DISCBuiltin_deserializeLivelinessQosPolicy(&c->livelinessQosPolicy, stream));
    case 0x001Du: return outcome(DISCBuiltin_deserializeQosPolicyKind(&c->durabilityQosPolicy.kind, stream));
    case 0x001Fu: return outcome(DISCBuiltin_deserializeQosPolicyKind(&c->ownershipKind, stream));
    case 0x0021u: {
        const bool ok = DISCBuiltin_deserializePresentationQosPolicy(&c->presentationQosPolicy, stream) != 0;
        /* Scope 3 travels in its own parameter (0x800C) and is never
         * written here: in this one it stands for the default. */
        if (ok && c->presentationQosPolicy.accessScope == 3) {
            c->presentationQosPolicy.accessScope = 0;
        }
        return outcome(ok);
    }
    case 0x0023u: return outcome(MIGRtps_deserializeDuration(&c->deadlinePeriod, stream));
    case 0x0025u: return outcome(DISCBuiltin_deserializeQosPolicyKind(&c->destinationOrderQosPolicy.kind, stream));
    case 0x0027u: return outcome(MIGRtps_deserializeDuration(&c->latencyBudget, stream));
    case 0x0029u:
        return outcome(pool != nullptr &&
                       DISCBuiltin_deserializePartitionQosPolicy(pool->partitionPool, &c->partitionQosPolicy, stream));
    case 0x002Cu:
        return outcome(pool != nullptr &&
                       DISCBuiltin_deserializeUserDataQosPolicy(pool->userDataPool, &c->userDataQosPolicy, stream));
    case 0x002Du:
        return outcome(pool != nullptr &&
                       DISCBuiltin_deserializeGroupDataQosPolicy(pool->groupDataPool, &c->groupDataQosPolicy, stream));
    case 0x002Eu:
        return outcome(pool != nullptr &&
                       DISCBuiltin_deserializeTopicDataQosPolicy(pool->topicDataPool, &c->topicDataQosPolicy, stream));
    case 0x0073u:
        return outcome(DISCBuiltin_deserializeDataRepresentationQosPolicy(&c->dataRepresentationQosPolicy, stream));
    default: return Outcome::Unknown;
    }
}

Outcome readCommon(ListReader *r, uint32_t id, struct ORXCdrStream *stream)
{
    struct DISCBuiltinEndpointParameter *c = r->c;
    struct DISCBuiltinTopicEndpointDataPool *pool = r->pools->pool;
    switch (id) {
    case 0x0005u: return outcome(readName(stream, c->topic));
    case 0x0007u: return outcome(readName(stream, c->typeName));
    case 0x0015u: return outcome(MIGRtps_deserialize2Octets(&c->protocolVersion, stream));
    case 0x0016u:
        /* The first vendor id is the one the list head applied. */
        if (r->vendorSeen) {
            // The value is skipped without being decoded. Taking a second vendor id would change
            // the answer of isOwnVendor in the middle of the list, and parameters after it would
            // be judged by another rule than those before it.
            return Outcome::Done;
        }
        r->vendorSeen = true;
        return outcome(MIGRtps_deserialize2Octets(&c->vendorId, stream));
    case 0x002Fu: return outcome(readUnicastLocator(r, stream));
    case 0x0053u: {
        uint8_t o[4] = {0, 0, 0, 0};
        const bool ok = fits(stream, 4);
        // The four octets are joined most significant first, whatever the byte order of the list:
        // 00 00 01 02 gives 0x00000102 in a little-endian list too. A normal 32-bit read would
        // swap them there.
        if (ok) {
            memcpy(o, stream->cursor, 4);
            stream->cursor += 4;
            c->groupObjectID = (uint32_t)o[0] << 24 | (uint32_t)o[1] << 16 | (uint32_t)o[2] << 8 | o[3];
        }
        return outcome(ok);
    }
    case 0x0059u:
        // freshList has to run before the reader in this chain, since the reader takes a new
        // buffer each time. The limits come from the pool, because the number and length of the
        // properties are chosen by the peer.
        return outcome(
            pool != nullptr && freshList(pool->propertyPool, &c->propertyQosPolicy.value) &&
            DISCBuiltin_deserializePropertyQosPolicyI(stream, &c->propertyQosPolicy.value, pool->propertyPool,
                                                      (uint32_t)pool->limits.propertyListMaximumLength,
                                                      (uint32_t)pool->limits.propertyStringMaximumLength, 1, c->topic));
    case DISC_BUILTIN_PID_ENDPOINT_GUID: return outcome(readEndpointGuid(r, stream));
    case 0x0062u:
        return outcome(pool != nullptr &&
                       DISCBuiltin_deserializeEntityNameQosPolicyName(pool->namePool, &c->entityName, stream));
    case DISC_BUILTIN_PID_TYPE_OBJECT: readTypeObject(r, stream, false, nullptr); return Outcome::Done;
    case DISC_BUILTIN_PID_TYPE_INFORMATION: readTypeInformation(r, stream); return Outcome::Done;
    case 0x0081u: return outcome(MIGRtpsGuid_deserialize(&c->relatedEndpointGuid, stream));
    case 0x1003u:
        return outcome(pool != nullptr && freshList(pool->dataTagPool, &c->dataTagQosPolicy.tags) &&
                       DISCBuiltin_deserializePropertyQosPolicyI(stream, &c->dataTagQosPolicy.tags, pool->dataTagPool,
                                                                 (uint32_t)pool->limits.dataTagListMaximumLength,
                                                                 (uint32_t)pool->limits.dataTagStringMaximumLength, 0,
                                                                 c->topic));
    case 0x1004u: return outcome(readSecurityInfo(r, stream));
    // The flag lets finishList tell a mask that was sent from one that is only a default. It is
    // set before the read, which does no harm as a failed read ends the list.
    case 0x1013u: r->algorithmsSeen = true; return outcome(read32(stream, &c->securityAlgorithmInfo.required));
    case 0x8004u: readTypeCode(r, stream); return Outcome::Done;
    case 0x802Bu:
        if (!read16(stream, &c->typeProperties)) {
            DISCBuiltin_inputParamError(r->method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", "type properties");
            return Outcome::Failed;
        }
        return Outcome::Done;
    default: return readCommonQos(r, id, stream);
    }
}

/* ---- Ids of one kind ------------------------------------------------------------------ */

/* A filter's buffer back to the filter pool; the pointer cleared. */
void returnFilterBuffer(const EndpointListPools *pools, void **buffer)
{
    // Without a filter pool the buffer cannot be returned, so the pointer is left as it is. The
    // publication reader tests the pointer afterwards for this reason.
    if (*buffer != nullptr && pools->filterPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(pools->filterPool, *buffer);
        *buffer = nullptr;
    }
}

bool readTopicQuery(ListReader *r, struct ORXCdrStream *stream)
{
    // Both values are read and checked as locals before the record changes, so a refused count
    // leaves the earlier property whole. 0 and 256 are accepted; -1 and 257 refuse the whole list,
    // not just this parameter.
    int32_t enable = 0;
    int32_t depth = 0;
    if (!readOctetFlag(stream, &enable) || !readInt32(stream, &depth)) {
        return false;
    }
    if (depth < 0 || depth > DISC_BUILTIN_TOPIC_QUERY_SESSION_MAX) {
        DISCBuiltin_inputWarning(r->method, DISC_LOG_BUILTIN_TOPIC_QUERY_SESSIONS_REFUSED_d, depth);
        return false;
    }
    r->publication->topicQueryPublicationProperty.enable = enable;
    r->publication->topicQueryPublicationProperty.sessionDepth = depth;
    return true;
}

Outcome readPublicationOnly(ListReader *r, uint32_t id, struct ORXCdrStream *stream, bool ownVendor)
{
    struct PRESPsPublicationParameter *p = r->publication;
    switch (id) {
    case 0x0003u: return outcome(MIGRtps_deserializeDuration(&p->persistence, stream));
    case 0x0006u: return outcome(readInt32(stream, &p->strength));
    case 0x0010u: return outcome(MIGRtps_deserializeOrxBool(&p->expectsAck, stream));
    case 0x0013u: return outcome(readInt32(stream, &p->sendQueueSize));
    case 0x001Eu:
        return outcome(DISCBuiltin_deserializeDurabilityServiceQosPolicy(&p->durabilityServiceQosPolicy, stream));
    case 0x002Bu: return outcome(MIGRtps_deserializeDuration(&p->lifespan, stream));
    case 0x0060u: return outcome(readInt32(stream, &p->maxSampleSerializedSize));
    case 0x800Bu:
        return outcome(
            DISCBuiltin_deserializeQosPolicyKind(&p->common.reliabilityQosPolicy.acknowledgmentKind, stream));
    case 0x8025u:
        return outcome(
            DISCBuiltin_deserializeQosPolicyKind(&p->common.reliabilityQosPolicy.instanceStateConsistencyKind, stream));
    case 0x802Au:
        /* A vendor-specific id: another vendor may mean something else by
         * it, and the flag decides matching. */
        if (!ownVendor) {
            return Outcome::Done;
        }
        if (!MIGRtps_deserializeOrxBool(&p->common.reliabilityQosPolicy.exactKindMatch, stream)) {
            DISCBuiltin_inputParamError(r->method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", "exact kind match");
            return Outcome::Failed;
        }
        return Outcome::Done;
    default: break;
    }
    // Any other id stays Unknown, so that readValue can refuse it when it must be understood. The
    // three named here are known ids: from another vendor they are skipped even with that bit set.
    // A new id for the switch below must be added to this test as well, because that switch treats
    // anything left over as the topic query.
    if (id != 0x8006u && id != 0x800Du && id != 0x8014u) {
        return Outcome::Unknown;
    }
    if (!ownVendor) {
        return Outcome::Done;
    }
    switch (id) {
    case 0x8006u:
        /* A later list replaces an earlier one, whose buffer goes back. */
        returnFilterBuffer(r->pools, (void **)&p->locatorFilterQosProperty.buffer);
        // Length and pointer are cleared with the buffer they describe. If the new list then fails
        // to decode, the record does not keep a count for filters that are gone.
        p->locatorFilterQosProperty.length = 0;
        p->locatorFilterQosProperty.filters = nullptr;
        return outcome(r->pools->filterPool != nullptr &&
                       DISCBuiltin_deserializeLocatorFilterQosProperty(r->pools->filterPool,
                                                                       &p->locatorFilterQosProperty, stream));
    case 0x800Du: return outcome(MIGRtpsGuid_deserialize(&p->groupVirtualGuid, stream));
    default: return outcome(readTopicQuery(r, stream));
    }
}

void readContentFilter(ListReader *r, struct ORXCdrStream *stream)
{
    struct PRESContentFilterProperty *filter = &r->subscription->contentFilterProperty;
    /* A later filter replaces an earlier one, whose buffer goes back. */
    returnFilterBuffer(r->pools, (void **)&filter->buffer);
    if (r->pools->filterPool != nullptr &&
        DISCBuiltin_deserializeContentFilterProperty(r->pools->filterPool, filter, stream)) {
        return;
    }
    // A filter that cannot be read does not refuse the reader. All fields that name a filter are
    // cleared, so the endpoint counts as having none and samples are not filtered on the writer's
    // side for it.
    filter->contentFilterName = nullptr;
    filter->relatedTopicName = nullptr;
    filter->filterName = nullptr;
    filter->filterExpression = nullptr;
    filter->parameters = nullptr;
    filter->parameterCount = 0;
    DISCBuiltin_inputError(r->method, DISC_LOG_BUILTIN_CONTENTFILTEREDTOPIC_CAN_NOT_DESERIALIZE_sss,
                           r->c->topic != nullptr ? r->c->topic : "", r->c->typeName != nullptr ? r->c->typeName : "",
                           "Discovery will proceed, but writer-side filtering will be disabled.");
}

/* A reader expecting inline QoS is refused; logged once per reader. */
bool readExpectsInlineQos(ListReader *r, struct ORXCdrStream *stream)
{
    if (!readOctetFlag(stream, &r->subscription->expectsInlineQos)) {
        return false;
    }
    // Only a zero octet lets the list go on. Any other value makes this function answer false at
    // the end, whether or not the message was written.
    if (r->subscription->expectsInlineQos == 0) {
        return true;
    }
    const struct MIGRtpsGuid *g = r->guid;
    // The four GUID words are folded into 64 bits: host 0x10 and instance 0x01 give the high word
    // 0x11, app 0x20 and object 0x107 the low word 0x127. The lowest bit is forced on so that a
    // key is never 0, the starting value of the stored one, and the first such reader is therefore
    // logged. The key decides only about logging, never about refusal.
    const uint64_t key = ((uint64_t)(g->hostId ^ g->instanceId) << 32 | (uint64_t)(g->appId ^ g->objectId)) | 1u;
    // Exchange stores the new key and fetches the old one in a single step, so of several threads
    // reading the same reader's list at once only one logs it. Relaxed order is enough because no
    // other data depends on the key. Only the last reader is remembered: announcements in the
    // order A, B, A write three lines.
    if (g_lastInlineQosReader.exchange(key, std::memory_order_relaxed) != key) {
        DISCBuiltin_paramError(r->method, ORX_LOG_NOT_SUPPORTED_TEMPLATE,
                               "DataReader (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) will be ignored because 'expects "
                               "in-line QoS' is not supported by DataWriters.\n",
                               g->hostId, g->appId, g->instanceId, g->objectId);
    }
    return false;
}

Outcome readSubscriptionVendor(ListReader *r, uint32_t id, struct ORXCdrStream *stream)
{
    struct PRESPsSubscriptionParameter *s = r->subscription;
    switch (id) {
    case 0x8007u: return outcome(readUnicastEncapsulations(r, stream));
    case 0x8008u: return outcome(readMulticastEncapsulations(r, stream));
    case 0x8009u: return outcome(MIGRtps_deserializeOrxBool(&s->expectsVirtualHB, stream));
    case 0x800Bu:
        return outcome(
            DISCBuiltin_deserializeQosPolicyKind(&s->common.reliabilityQosPolicy.acknowledgmentKind, stream));
    case 0x800Cu: return outcome(readInt32(stream, &s->common.presentationQosPolicy.accessScope));
    case 0x8011u: return outcome(readOctetFlag(stream, &s->common.durabilityQosPolicy.directCommunication));
    case 0x8015u: {
        uint32_t words[2] = {0, 0};
        // The 64-bit value is aligned to 8 and read as two words, whose order depends on the byte
        // order of the list. Words read as 1 and then 2 mean 0x0000000100000002 in a big-endian
        // list and 0x0000000200000001 in a little-endian one. The record changes only after both
        // words have been read.
        const bool ok = ORXCdrStream_align(stream, 8) && read32(stream, &words[0]) && read32(stream, &words[1]);
        if (ok) {
            const uint64_t v = stream->endianness == ORX_CDR_BIG_ENDIAN ? ((uint64_t)words[0] << 32 | words[1])
                                                                        : ((uint64_t)words[1] << 32 | words[0]);
            s->_propertyChangeEpoch = (int64_t)v;
        }
        return outcome(ok);
    }
    case 0x8025u:
        return outcome(
            DISCBuiltin_deserializeQosPolicyKind(&s->common.reliabilityQosPolicy.instanceStateConsistencyKind, stream));
    default: return Outcome::Unknown;
    }
}

Outcome readSubscriptionOnly(ListReader *r, uint32_t id, struct ORXCdrStream *stream, uint32_t length, bool ownVendor)
{
    struct PRESPsSubscriptionParameter *s = r->subscription;
    switch (id) {
    case 0x0004u: return outcome(MIGRtps_deserializeDuration(&s->minimumSeparation, stream));
    case 0x0018u: return outcome(readInt32(stream, &s->recvQueueSize));
    case 0x0030u: return outcome(readMulticastLocator(r, stream));
    case 0x0035u: readContentFilter(r, stream); return Outcome::Done;
    case 0x0043u: return outcome(readExpectsInlineQos(r, stream));
    case 0x0074u:
        return outcome(DISCBuiltin_deserializeTypeConsistencyEnforcementQosPolicy(&s->typeConsistency, stream, length));
    default: break;
    }
    // For our own vendors the answer of readSubscriptionVendor is final, Unknown included. For
    // another vendor it is not asked at all, and the second switch decides whether the id is one
    // of ours to be skipped.
    const Outcome vendor = ownVendor ? readSubscriptionVendor(r, id, stream) : Outcome::Unknown;
    if (vendor != Outcome::Unknown || ownVendor) {
        return vendor;
    }
    /* Another vendor's ids of ours are skipped, not unknown. */
    switch (id) {
    // These cases must match those of readSubscriptionVendor. An id handled there but absent here
    // would be unknown when another vendor sends it, and with the must-understand bit it would
    // refuse that vendor's reader.
    case 0x8007u:
    case 0x8008u:
    case 0x8009u:
    case 0x800Bu:
    case 0x800Cu:
    case 0x8011u:
    case 0x8015u:
    case 0x8025u: return Outcome::Done;
    default: return Outcome::Unknown;
    }
}

// Has to name the same ids as the switch in readCommonVendor. For a listed id from another vendor
// readValue answers Done without reading, so such a parameter is skipped even when it is marked as
// one that must be understood.
bool isCommonVendorId(uint32_t id)
{
    switch (id) {
    case 0x8000u:
    case 0x8002u:
    case 0x8003u:
    case 0x8005u:
    case 0x800Au:
    case 0x8018u:
    case DISC_BUILTIN_PID_TYPE_OBJECT_LB:
    case 0x8028u:
    case 0x8029u: return true;
    default: return false;
    }
}

/* One value of a list's first parameter, read from the whole list. */
bool readHeadValue(const struct ORXCdrStream *list, uint32_t pid, int32_t (*decode)(void *, struct ORXCdrStream *),
                   void *value)
{
    const unsigned char *at = nullptr;
    uint32_t length = 0;
    if (!findListParameter((const unsigned char *)list->cursor, (size_t)remaining(list),
                           list->endianness == ORX_CDR_LITTLE_ENDIAN, pid, &at, &length)) {
        return false;
    }
    // Works on a copy of the stream, so looking ahead does not move the cursor from which the list
    // is read afterwards. The copy is narrowed to the one value: alignment starts at the value,
    // and length, counted from bufferStart, ends with it. A value of 4 octets found 40 octets into
    // the buffer gives a length of 44.
    struct ORXCdrStream v = *list;
    v.cursor = (char *)at;
    v.alignmentOrigin = v.cursor;
    v.length = (uint32_t)((v.cursor + length) - v.bufferStart);
    return decode(value, &v) != 0;
}

int32_t readProductVersionValue(void *value, struct ORXCdrStream *stream)
{
    return DISCBuiltin_deserializeProductVersion((struct PRESProductVersion *)value, stream);
}

/* The stream is at the list's first parameter. */
ListHead scanListHead(const struct ORXCdrStream *list)
{
    ListHead head = {};
    // Also keeps a negative remainder away from the cast to size_t in readHeadValue. An empty list
    // gives a head without values.
    if (remaining(list) <= 0) {
        return head;
    }
    head.hasVendor = readHeadValue(list, 0x0016u, MIGRtps_deserialize2Octets, &head.vendorId);
    head.hasVersion = readHeadValue(list, 0x8000u, readProductVersionValue, &head.productVersion);
    return head;
}

/* Before the first parameter (the defaults have run): the list's own
 * vendor id, and its product version when the vendor rule lets it in. */
void applyListHead(ListReader *r)
{
    // This cannot be done before the parameter sequence starts, because the defaults run inside
    // that call and would overwrite the result. readValue therefore calls it at the first
    // parameter, and the flag keeps it from running again.
    r->headSettled = true;
    if (r->head.hasVendor) {
        r->c->vendorId = r->head.vendorId;
    }
    // Asked after the vendor id above is in place. A list without PID_VENDORID is judged by the
    // vendor id the record already has from the defaults. The version of another vendor's product
    // is ignored, since its numbers would be compared with ours.
    if (r->head.hasVersion && isOwnVendor(r->c->vendorId)) {
        r->c->productVersion = r->head.productVersion;
    }
}

int32_t readValue(void *userData, int32_t *accepted, uint32_t parameterId, struct ORXCdrStream *stream, uint32_t length,
                  void *endpointData)
{
    ListReader *r = (ListReader *)userData;
    *accepted = 0;
    if (!r->headSettled) {
        applyListHead(r);
    }
    // The switches compare plain ids, so the flag bits are taken off here; the raw parameterId is
    // still needed for the must-understand test below.
    const uint32_t id = listParameterId(parameterId);
    const bool ownVendor = isOwnVendor(r->c->vendorId);
    Outcome o = Outcome::Unknown;
    if (id >= 0x8000u && isCommonVendorId(id)) {
        // The readers are asked from the general to the special: shared vendor ids first, then the
        // ids both kinds know, then those of one kind. Each one passes on only what it does not
        // know, so an id handled early never reaches a later reader.
        o = ownVendor ? readCommonVendor(r, id, stream, endpointData) : Outcome::Done;
    } else {
        o = readCommon(r, id, stream);
        if (o == Outcome::Unknown) {
            o = r->publication != nullptr ? readPublicationOnly(r, id, stream, ownVendor)
                                          : readSubscriptionOnly(r, id, stream, length, ownVendor);
        }
    }
    if (o == Outcome::Failed) {
        return 0;
    }
    /* A parameter the endpoint must understand and does not: matching it
     * as if the parameter were absent could be wrong, so it is refused. */
    if (o == Outcome::Unknown && (parameterId & kMustUnderstandBit) != 0) {
        // The mark is set before the read fails, so a caller that gets 0 can tell a list with a
        // parameter it does not support from a malformed one. An unknown id without the bit falls
        // through and is accepted without being read.
        r->c->unknownMustUnderstand = 1;
        DISCBuiltin_inputParamError(r->method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "Parameter Id 0x%08X.", id);
        return 0;
    }
    *accepted = 1;
    return 1;
}

// Fits readValue to the callback form of the parameter sequence reader. The sample argument is not
// used, as the ListReader in userData already points into the sample.
int32_t listValue(void *userData, int32_t *accepted, void *, struct ORXCdrStream *stream, uint32_t parameterId,
                  uint32_t length, int32_t, int32_t, void *endpointData)
{
    return readValue(userData, accepted, parameterId, stream, length, endpointData);
}

/* The value readers take their buffers from the pools when a value
 * arrives and refuse a value that already holds one, so the buffers a
 * sample was lent (and what an earlier read into it left) go back to their
 * pools before a list is read; the defaults then drop nothing. The topic
 * and type names stay: they are read in place. */
void giveBuffersBack(struct DISCBuiltinEndpointParameter *c, const EndpointListPools *pools)
{
    if (pools->pool == nullptr) {
        return;
    }
    // The two name pointers are hidden while the pool takes back the rest and are restored
    // afterwards; otherwise the names would go back to their pools too and readName would find no
    // buffer. Filter buffers are not covered here: the deserialize functions return those
    // themselves.
    char *const topic = c->topic;
    char *const typeName = c->typeName;
    c->topic = nullptr;
    c->typeName = nullptr;
    DISCBuiltinTopicEndpointDataPool_returnBuffers(pools->pool, c);
    c->topic = topic;
    c->typeName = typeName;
}


int32_t publicationDefaults(void *sample, void *context)
{
    return setPublicationListDefaults((struct DISCBuiltinTopicPublicationData *)sample,
                                      (const struct MIGInterpreterContext *)context);
}

int32_t subscriptionDefaults(void *sample, void *context)
{
    return setSubscriptionListDefaults((struct DISCBuiltinTopicSubscriptionData *)sample,
                                       (const struct MIGInterpreterContext *)context);
}

/* Reads the encapsulation header (PL_CDR_BE or PL_CDR_LE only) and takes
 * its byte order. */
bool readHeader(struct ORXCdrStream *stream)
{
    if (!fits(stream, 4)) {
        return false;
    }
    // The id is stored most significant octet first in either byte order, which is how the order
    // can be learned from it: octets 00 03 give 0x0003, a little-endian list. The casts to uint8_t
    // prevent sign extension of octets from 0x80 up.
    const uint16_t id = (uint16_t)((uint8_t)stream->cursor[0] << 8 | (uint8_t)stream->cursor[1]);
    if (id != 0x0002u && id != 0x0003u) {
        return false;
    }
    // Steps over all four header octets, the two after the id included, whose content is not
    // looked at. The stream is changed only from here on, so a refused header leaves it as it was.
    stream->cursor += 4;
    stream->endianness = id == 0x0002u ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    // Must follow each change of endianness: the two fields together describe the byte order, and
    // a stale flag would have every later word read in the wrong order.
    stream->needByteSwap = stream->endianness != stream->nativeEndianness ? 1 : 0;
    stream->encapsulationId = id;
    return true;
}

/* What a list leaves that its write-back would not carry is put back to
 * the defaults, so that a record read, written and read again compares
 * equal; a list without an endpoint GUID is refused. */
bool finishList(ListReader *r)
{
    // Also catches an empty list, for which no value reader has run. The corrections below have to
    // wait for the end of the list, because parameters may come in any order: a strength, for
    // example, can stand before the ownership kind that makes it meaningless.
    if (!r->guidSeen) {
        DISCBuiltin_inputParamError(r->method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", "Endpoint GUID.");
        return false;
    }
    struct DISCBuiltinEndpointParameter *c = r->c;
    /* The strength of shared ownership, a group virtual GUID outside group
     * access scope and an exact kind match of another kind than reliable
     * mean nothing and are not sent. */
    if (r->publication != nullptr) {
        struct PRESPsPublicationParameter *p = r->publication;
        // The kinds are compared as numbers: ownership 0 is shared, access scope 2 is group,
        // reliability 2 is reliable. A writer that sends strength 10 with shared ownership ends up
        // with strength 0.
        if (c->ownershipKind == 0) {
            p->strength = 0;
        }
        if (c->presentationQosPolicy.accessScope != 2) {
            memset(&p->groupVirtualGuid, 0, sizeof(p->groupVirtualGuid));
        }
        if (c->reliabilityQosPolicy.kind != 2) {
            c->reliabilityQosPolicy.exactKindMatch = 0;
        }
    }
    /* The required cipher mask travels only with security info that asks
     * for it; without its parameter it is the 'not given' value. */
    const uint32_t mask = c->securityProtectionInfo.bitmask;
    struct DISCAlgorithmRequirements *a = &c->securityAlgorithmInfo;
    // With a mask of 0 both fields become 0, even if 0x1013 was sent. With 0x80000010 and no
    // 0x1013 the required mask becomes all ones, and with the parameter the record's value is
    // kept. A supported mask of 0 becomes all ones in both of these latter cases.
    if ((mask & 0x80000000u) == 0 || (mask & 0x18u) == 0) {
        a->supported = 0;
        a->required = 0;
    } else {
        a->supported = a->supported == 0 ? 0xFFFFFFFFu : a->supported;
        a->required = r->algorithmsSeen ? a->required : 0xFFFFFFFFu;
    }
    return true;
}

void warnTypeObjectCompression(const ListReader *r)
{
    // Only logs and changes nothing in the record. It needs the vendor id, version and
    // typeReceived of the finished list, so it runs after finishList. The limits may be absent, in
    // which case nothing is reported.
    const struct DISCBuiltinEndpointDataLimits *limits = listLimits(r->pools);
    if (r->c->vendorId == MIG_RTPS_VENDOR_OWN && r->c->productVersion.major < 6 && limits != nullptr &&
        limits->typeObjectLbSerializationThreshold == 0 && r->typeReceived) {
        DISCBuiltin_logWarning(r->method, DISC_LOG_BUILTIN_TYPE_OBJECT_LB_NOT_SUPPORTED);
    }
}

/* A key list holds exactly one endpoint GUID; userData counts them. */
int32_t readKeyValue(void *userData, int32_t *accepted, void *sample, struct ORXCdrStream *stream, uint32_t parameterId,
                     uint32_t, int32_t, int32_t, void *)
{
    *accepted = 0;
    // Stricter than the list reader: an id other than the GUID fails at once, even one without the
    // must-understand bit. Both kinds of sample are written through the publication type, so guid
    // must stand at the same place in the subscription data; moving it in one of them would break
    // the key of the other.
    int32_t *guids = (int32_t *)userData;
    if (listParameterId(parameterId) != DISC_BUILTIN_PID_ENDPOINT_GUID || *guids != 0 ||
        !MIGRtpsGuid_deserialize(&((struct DISCBuiltinTopicPublicationData *)sample)->guid, stream)) {
        return 0;
    }
    *guids += 1;
    *accepted = 1;
    return 1;
}

// Clears only the key. A sample that is used again thus does not show the GUID of an earlier read
// when the new list contains none.
int32_t keyDefaults(void *sample, void *)
{
    memset(&((struct DISCBuiltinTopicPublicationData *)sample)->guid, 0, sizeof(struct MIGRtpsGuid));
    return 1;
}

int32_t deserializeKeyList(void **sample, int32_t *dropSample, struct ORXCdrStream *stream,
                           int32_t deserializeEncapsulation, int32_t deserializeKey)
{
    if (dropSample != nullptr) {
        *dropSample = 0;
    }
    if (deserializeEncapsulation && !readHeader(stream)) {
        return 0;
    }
    if (!deserializeKey) {
        return 1;
    }
    // The count is needed after the read as well: an empty list calls readKeyValue for no
    // parameter and can end without an error, and only the test for exactly 1 refuses it.
    int32_t guids = 0;
    return (sample != nullptr && *sample != nullptr &&
            PRESTypePlugin_deserializeParameterSequence(*sample, stream, keyDefaults, readKeyValue, 0, 1, &guids,
                                                        nullptr) &&
            guids == 1)
               ? 1
               : 0;
}

int32_t keyHashOfStream(struct ORXCdrStream *stream, struct MIGRtpsKeyHash *keyHash, const char *method)
{
    // The stream must stand at the encapsulation header, because the byte order is taken from it
    // here; the callers ignore their deserializeEncapsulation argument. Four ids are accepted, two
    // more than in readHeader.
    if (!fits(stream, 4)) {
        return 0;
    }
    const uint16_t id = (uint16_t)((uint8_t)stream->cursor[0] << 8 | (uint8_t)stream->cursor[1]);
    if (id != 0x0002u && id != 0x000Au && id != 0x0003u && id != 0x000Bu) {
        return 0;
    }
    stream->cursor += 4;
    stream->endianness = (id == 0x0002u || id == 0x000Au) ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    stream->needByteSwap = stream->endianness != stream->nativeEndianness ? 1 : 0;
    /* Found as the list reader finds it, so that the key hash names the
     * GUID a read of the same list yields. */
    const unsigned char *value = nullptr;
    uint32_t length = 0;
    if (!findListParameter((const unsigned char *)stream->cursor, (size_t)remaining(stream),
                           stream->endianness == ORX_CDR_LITTLE_ENDIAN, DISC_BUILTIN_PID_ENDPOINT_GUID, &value,
                           &length)) {
        return 0;
    }
    /* The GUID's words are most significant octet first in either byte
     * order of the list, as the GUID's writer puts them. */
    if (length < 16) {
        DISCBuiltin_inputParamError(method, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", "Endpoint GUID.");
        return 0;
    }
    // Each word is loaded with the little-endian argument false, so octets 01 02 03 04 give
    // 0x01020304 in both kinds of list. The length test above guarantees the 16 octets read here.
    const struct MIGRtpsGuid guid = {loadListWord(value, false, 4), loadListWord(value + 4, false, 4),
                                     loadListWord(value + 8, false, 4), loadListWord(value + 12, false, 4)};
    // The cursor is left just behind the GUID value, not at the end of the list. Whoever wants to
    // read the list itself after this call has to set the stream back.
    stream->cursor = (char *)value + 16;
    guidToKeyHash(&guid, keyHash);
    return 1;
}

} // namespace

int32_t DISCBuiltin_deserializeReliabilityQosPolicy(struct PRESReliabilityQosPolicy *value,
                                                    struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    // Reads both parts into locals and restores the cursor on failure, so neither the value nor
    // the position changes unless the whole policy was read. The other fields of the policy are
    // left alone on purpose: the acknowledgment kind, the instance state kind and the exact match
    // flag arrive in parameters of their own, possibly earlier in the list.
    char *const start = stream->cursor;
    struct ORXNtpTime blocking = {0, 0};
    int32_t kind = 0;
    if (!readInt32(stream, &kind) || !MIGRtps_deserializeDuration(&blocking, stream)) {
        stream->cursor = start;
        return 0;
    }
    value->kind = kind;
    value->maxBlockingTime = blocking;
    return 1;
}

int32_t DISCBuiltinTopicPublicationDataPlugin_deserialize(void *endpointData, void **sample, int32_t *dropSample,
                                                          struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                          int32_t deserializeSample, void *) ORX_NOEXCEPT
{
    if (dropSample != nullptr) {
        *dropSample = 0;
    }
    if (deserializeEncapsulation && !readHeader(stream)) {
        return 0;
    }
    // A caller may ask for the header alone. The stream then stands at the first parameter with
    // its byte order set, and the sample is not looked at.
    if (!deserializeSample) {
        return 1;
    }
    struct DISCBuiltinTopicPublicationData *s =
        sample != nullptr ? (struct DISCBuiltinTopicPublicationData *)*sample : nullptr;
    if (s == nullptr || s->parameter == nullptr) {
        return 0;
    }
    // The topic is passed to the property readers even when its own parameter has not arrived yet.
    // Emptied here, it cannot show them the topic of the sample's previous use.
    if (s->parameter->common.topic != nullptr) {
        s->parameter->common.topic[0] = '\0';
    }
    const EndpointListPools pools = publicationListPools(endpointData);
    giveBuffersBack(&s->parameter->common, &pools);
    struct PRESSequenceLocatorFilterProperty *filters = &s->parameter->locatorFilterQosProperty;
    returnFilterBuffer(&pools, (void **)&filters->buffer);
    // The pointer is still set when there was no pool to return the buffer to; in that case length
    // and filters go on describing it.
    if (filters->buffer == nullptr) {
        filters->length = 0;
        filters->filters = nullptr;
    }
    // The values are given by position, so their order must follow the fields of ListReader, and a
    // field added there needs its value in both deserialize functions. scanListHead looks ahead
    // from the current cursor, which is why the header has to be read, and the byte order known,
    // before this point.
    ListReader r = {&pools,
                    &s->guid,
                    &s->parameter->common,
                    s->parameter,
                    nullptr,
                    false,
                    kPublicationValueMethod,
                    false,
                    false,
                    false,
                    false,
                    false,
                    scanListHead(stream),
                    false,
                    false,
                    false};
    // The call sets the defaults and then runs listValue for each parameter; finishList follows
    // only if that succeeded. A refused list has already changed the sample, so after an answer of
    // 0 the caller must not use it as a complete announcement.
    if (!PRESTypePlugin_deserializeParameterSequence(s, stream, publicationDefaults, listValue, 0, 1, &r,
                                                     endpointData) ||
        !finishList(&r)) {
        return 0;
    }
    r.method = "DISCBuiltinTopicPublicationDataPlugin_deserialize";
    warnTypeObjectCompression(&r);
    return 1;
}

int32_t DISCBuiltinTopicSubscriptionDataPlugin_deserialize(void *endpointData, void **sample, int32_t *dropSample,
                                                           struct ORXCdrStream *stream,
                                                           int32_t deserializeEncapsulation, int32_t deserializeSample,
                                                           void *) ORX_NOEXCEPT
{
    if (dropSample != nullptr) {
        *dropSample = 0;
    }
    if (deserializeEncapsulation && !readHeader(stream)) {
        return 0;
    }
    if (!deserializeSample) {
        return 1;
    }
    struct DISCBuiltinTopicSubscriptionData *s =
        sample != nullptr ? (struct DISCBuiltinTopicSubscriptionData *)*sample : nullptr;
    if (s == nullptr || s->parameter == nullptr) {
        return 0;
    }
    struct PRESPsSubscriptionParameter *p = s->parameter;
    if (p->common.topic != nullptr) {
        p->common.topic[0] = '\0';
    }
    // Set before the list is read, so that a record used again does not carry the values of an
    // earlier announcement into a list that leaves out 0x0074 or 0x8011.
    p->typeConsistency.kind = 0;
    p->common.durabilityQosPolicy.directCommunication = 1;
    const EndpointListPools pools = subscriptionListPools(endpointData);
    giveBuffersBack(&p->common, &pools);
    returnFilterBuffer(&pools, (void **)&p->contentFilterProperty.buffer);
    // The null publication pointer is what makes this a subscription read: it selects
    // readSubscriptionOnly and the reader kinds in the GUID check. The order of the values follows
    // the fields of ListReader, as in the publication function.
    ListReader r = {
        &pools, &s->guid, &p->common,           nullptr, p,     false, kSubscriptionValueMethod, false, false, false,
        false,  false,    scanListHead(stream), false,   false, false};
    if (!PRESTypePlugin_deserializeParameterSequence(s, stream, subscriptionDefaults, listValue, 0, 1, &r,
                                                     endpointData) ||
        !finishList(&r)) {
        return 0;
    }
    r.method = "DISCBuiltinTopicSubscriptionDataPlugin_deserialize";
    warnTypeObjectCompression(&r);
    return 1;
}

int32_t DISCBuiltinTopicPublicationDataPlugin_deserializeKey(void *, void **sample, int32_t *dropSample,
                                                             struct ORXCdrStream *stream,
                                                             int32_t deserializeEncapsulation, int32_t deserializeKey,
                                                             void *) ORX_NOEXCEPT
{
    return deserializeKeyList(sample, dropSample, stream, deserializeEncapsulation, deserializeKey);
}

int32_t DISCBuiltinTopicSubscriptionDataPlugin_deserializeKey(void *, void **sample, int32_t *dropSample,
                                                              struct ORXCdrStream *stream,
                                                              int32_t deserializeEncapsulation, int32_t deserializeKey,
                                                              void *) ORX_NOEXCEPT
{
    return deserializeKeyList(sample, dropSample, stream, deserializeEncapsulation, deserializeKey);
}

int32_t DISCBuiltinTopicPublicationDataPlugin_serializedSampleToKeyHash(void *, struct ORXCdrStream *stream,
                                                                        struct MIGRtpsKeyHash *keyHash, int32_t,
                                                                        void *) ORX_NOEXCEPT
{
    // Passes its own name so that a log line about a GUID that is too short tells which of the two
    // plug-ins met it.
    return keyHashOfStream(stream, keyHash, __func__);
}

int32_t DISCBuiltinTopicSubscriptionDataPlugin_serializedSampleToKeyHash(void *, struct ORXCdrStream *stream,
                                                                         struct MIGRtpsKeyHash *keyHash, int32_t,
                                                                         void *) ORX_NOEXCEPT
{
    return keyHashOfStream(stream, keyHash, __func__);
}

int32_t DISCBuiltinTopicPublicationDataPlugin_instanceToKeyHash(void *, struct MIGRtpsKeyHash *keyHash,
                                                                const void *sample, uint16_t) ORX_NOEXCEPT
{
    // Reads nothing but the guid and cannot fail, but the sample must not be null. The
    // encapsulation id is ignored, because the octet order of a key hash does not depend on how
    // the sample would be serialized.
    guidToKeyHash(&((const struct DISCBuiltinTopicPublicationData *)sample)->guid, keyHash);
    return 1;
}
