/* The record layouts of the participant's tables, one definition per table.
 *
 * The string, content-filter-type and locatorRemoteParticipant layouts
 * belong to this module's components. The others are provisional: each
 * names the key the table is found by, and an owner's record of one
 * pointer where the owning component (local topics, topic types, local
 * types, TypeObjects v1 and v2, content-filtered topics and groups, flow
 * controllers, ignored entities and locators, remote participants) has not
 * defined its record yet. That component replaces its definition here,
 * with its own sizes, comparisons, printers and record finalizer.
 */
#include <string.h>

#include "netio/common/Locator.h"
#include "pres/participant/ContentFilterType.h"
#include "pres/participant/ContentFilteredGroup.h"
#include "pres/participant/ContentFilteredTopic.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/LocatorTable.h"
#include "pres/participant/ParticipantRemoteIteration.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantFinalize.h"
#include "pres/participant/RemoteParticipantPrint.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityFinalize.h"
#include "pres/participant/Topic.h"
#include "vrak/table/WeakReference.h"

namespace {

int compareNothing(const void *, const void *) noexcept { return 0; }

void printNothing(const void *, const char *, int32_t) noexcept {}

int compareString(const void *a, const void *b) noexcept
{
    /* strcmp orders as unsigned characters. */
    return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
}

int compareBytes16(const void *a, const void *b) noexcept { return memcmp(a, b, 16); }

int compareWeakReference(const void *a, const void *b) noexcept
{
    return VRAKWeakReference_compare(static_cast<const VRAKWeakReference *>(a),
                                     static_cast<const VRAKWeakReference *>(b));
}

void printWeakReference(const void *value, const char *desc, int32_t indent) noexcept
{
    VRAKWeakReference_print(static_cast<const VRAKWeakReference *>(value), desc, indent);
}

/* "ignoredLocator" keys: class, address and port. Encapsulations are not
 * compared, so a peer announcing an ignored address with other
 * encapsulations is still refused. */
int compareLocatorClassAddressPort(const void *a, const void *b) noexcept
{
    static const ORXNetioLocatorCompareOptions OPTIONS = {0, 0, 1, 1};
    return ORXNetioLocator_compareWithCompareOptions(static_cast<const ORXNetioLocator *>(a),
                                                     static_cast<const ORXNetioLocator *>(b), &OPTIONS);
}

constexpr int32_t PTR = (int32_t)sizeof(void *);
constexpr int32_t WR = (int32_t)sizeof(VRAKWeakReference);

/* An owner's record not defined yet: one pointer, never compared. */
constexpr VRAKOrderedDataType OWNER_RECORD = {PTR, PTR, compareNothing, printNothing};
constexpr VRAKOrderedDataType NO_AREA = {0, 1, nullptr, nullptr};
constexpr VRAKOrderedDataType WEAK_REFERENCE_KEY = {WR, 8, compareWeakReference, printWeakReference};

} // namespace

const PRESParticipantTableLayout PRES_PARTICIPANT_STRING_TABLE_LAYOUT = {
    {PRES_PARTICIPANT_STRING_KEY_SIZE, 1, compareString, PRESParticipant_printString},
    NO_AREA,
    {4, 4, VRAKOrderedDataType_compareInt, VRAKOrderedDataType_printInt},
    nullptr,
    0};

/* Read-only area: the TypeObject, deleted by the record finalizer.
 * Provisional read-write area: the TypeObject v1 component's counters. */
const PRESParticipantTableLayout PRES_PARTICIPANT_TYPE_OBJECT_TABLE_LAYOUT = {
    {16, 1, compareBytes16, printNothing},
    {PTR, PTR, VRAKOrderedDataType_comparePointer, VRAKOrderedDataType_printPointer},
    {8, 4, compareNothing, printNothing},
    PRESParticipant_finalizeTypeObjectRecord,
    0};

const PRESParticipantTableLayout PRES_PARTICIPANT_TYPE_OBJECT_V2_TABLE_LAYOUT = {
    {20, 4, VRAKOrderedDataType_compareFiveUInt, VRAKOrderedDataType_printFiveInt}, NO_AREA, OWNER_RECORD, nullptr, 0};

/* Key: the type name's weak reference; a second registration of a name is
 * judged by the read-only areas (the plug-in records). */
const PRESParticipantTableLayout PRES_PARTICIPANT_LOCAL_TYPE_TABLE_LAYOUT = {
    WEAK_REFERENCE_KEY,
    {(int32_t)sizeof(PRESLocalTypeRO), 8, PRESParticipant_compareLocalTypeRO, PRESParticipant_printLocalTypeRO},
    {(int32_t)sizeof(PRESLocalTypeRW), 8, compareNothing, printNothing},
    nullptr,
    0};

/* Key: the topic name's and (with duplicate names allowed) the type
 * name's weak references; read-only area: the local type's reference. */
const PRESParticipantTableLayout PRES_PARTICIPANT_LOCAL_TOPIC_TABLE_LAYOUT = {
    {(int32_t)sizeof(PRESLocalTopicKey), 8, PRESParticipant_compareLocalTopicKey, printNothing},
    {WR, 8, compareWeakReference, PRESParticipant_printLocalTopicRO},
    {(int32_t)sizeof(PRESLocalTopicRW), 8, PRESParticipant_compareLocalTopicRW, PRESParticipant_printLocalTopicRW},
    PRESParticipant_finalizeLocalTopicRW,
    0};

const PRESParticipantTableLayout PRES_PARTICIPANT_FLOW_CONTROLLER_TABLE_LAYOUT = {
    WEAK_REFERENCE_KEY, NO_AREA, {(int32_t)sizeof(PRESFlowController), 8, compareNothing, printNothing}, nullptr, 0};

const PRESParticipantTableLayout PRES_PARTICIPANT_CONTENT_FILTERED_TOPIC_TABLE_LAYOUT = {
    WEAK_REFERENCE_KEY,
    {(int32_t)sizeof(PRESContentFilteredTopicRO), 8, PRESParticipant_compareContentFilteredTopicRO,
     PRESParticipant_printContentFilteredTopicRO},
    {(int32_t)sizeof(PRESContentFilteredTopicRW), 8, compareNothing, PRESParticipant_printContentFilteredTopicRW},
    PRESParticipant_cleanupContentFilteredTopicRecord,
    0};

const PRESParticipantTableLayout PRES_PARTICIPANT_CONTENT_FILTER_TYPE_TABLE_LAYOUT = {
    WEAK_REFERENCE_KEY,
    {(int32_t)sizeof(PRESContentFilterTypeRO), 8, PRESParticipant_compareContentFilterTypeRO,
     PRESParticipant_printContentFilterTypeRO},
    {(int32_t)sizeof(PRESContentFilterTypeRW), 8, PRESParticipant_compareContentFilterTypeRW,
     PRESParticipant_printContentFilterTypeRW},
    PRESParticipant_cleanupContentFilterTypeRecord,
    0};

const PRESParticipantTableLayout PRES_PARTICIPANT_CONTENT_FILTERED_GROUP_TABLE_LAYOUT = {
    {(int32_t)sizeof(PRESContentFilteredGroupKey), 8, PRESParticipant_compareContentFilteredGroupKey, printNothing},
    {PTR, PTR, VRAKOrderedDataType_comparePointer, PRESParticipant_printContentFilteredGroupRO},
    NO_AREA,
    nullptr,
    0};

/* Provisional: the topic-type component adds its record finalizer (called
 * with the database). */
const PRESParticipantTableLayout PRES_PARTICIPANT_TOPIC_TYPE_TABLE_LAYOUT = {
    {2 * WR, 8, compareWeakReference, printWeakReference},
    {PTR, PTR, VRAKOrderedDataType_comparePointer, VRAKOrderedDataType_printPointer},
    OWNER_RECORD,
    nullptr,
    1};

/* The remote-participant tables hold the records of
 * RemoteParticipantRecord.h; the remote-participant component adds its
 * printers and record finalizers. */
const PRESParticipantTableLayout PRES_PARTICIPANT_REMOTE_PARTICIPANT_SECURITY_TABLE_LAYOUT = {
    {(int32_t)sizeof(PRESRemoteParticipantSecurityKey), 4, VRAKOrderedDataType_compareQuadUInt,
     PRESParticipant_printRemoteParticipantSecurityKey},
    {(int32_t)sizeof(PRESRemoteParticipantSecurityRO), 8, PRESRemoteParticipantSecurityRO_compare,
     PRESParticipant_printRemoteParticipantSecurityRO},
    {(int32_t)sizeof(PRESRemoteParticipantSecurityRW), 8, PRESRemoteParticipantSecurityRW_compare,
     PRESParticipant_printRemoteParticipantSecurityRW},
    PRESParticipant_finalizeRemoteParticipantSecurityRecord,
    0};

/* Also the layout of "remoteParticipantPendingAuthentication". */
const PRESParticipantTableLayout PRES_PARTICIPANT_REMOTE_PARTICIPANT_TABLE_LAYOUT = {
    {(int32_t)sizeof(MIGRtpsGuidPrefix), 4, VRAKOrderedDataType_compareTripleUInt,
     PRESParticipant_printRemoteParticipantKey},
    NO_AREA,
    {(int32_t)sizeof(PRESRemoteParticipantRW), 8, compareNothing, PRESParticipant_printRemoteParticipantRW},
    PRESParticipant_finalizeRemoteParticipantRecord,
    0};

const PRESParticipantTableLayout PRES_PARTICIPANT_IGNORED_ENTITY_TABLE_LAYOUT = {
    {(int32_t)sizeof(PRESIgnoredEntityKey), 4, VRAKOrderedDataType_compareFiveUInt, VRAKOrderedDataType_printFiveInt},
    NO_AREA,
    {(int32_t)sizeof(PRESIgnoredEntityRW), 8, compareNothing, printNothing},
    PRESParticipant_cleanupIgnoredEntityRecord,
    0};

const PRESParticipantTableLayout PRES_PARTICIPANT_IGNORED_LOCATOR_TABLE_LAYOUT = {
    {(int32_t)sizeof(ORXNetioLocator), 8, compareLocatorClassAddressPort, printNothing}, NO_AREA, NO_AREA, nullptr, 0};

/* Key: the topic name's weak reference and the waiting worker's semaphore
 * address, ordered as six unsigned words. */
const PRESParticipantTableLayout PRES_PARTICIPANT_TOPIC_SEMAPHORE_TABLE_LAYOUT = {
    {24, 8, VRAKOrderedDataType_compareSixUInt, printNothing}, NO_AREA, NO_AREA, nullptr, 0};

const PRESParticipantTableLayout PRES_PARTICIPANT_LOCATOR_REMOTE_PARTICIPANT_TABLE_LAYOUT = {
    {(int32_t)sizeof(PRESLocatorParticipantKey), 8, PRESLocatorParticipantKey_compare, PRESLocatorParticipantKey_print},
    {(int32_t)sizeof(PRESLocatorParticipantRO), 8, PRESLocatorParticipantRO_compare, PRESLocatorParticipantRO_print},
    {(int32_t)sizeof(PRESLocatorParticipantRW), 8, PRESLocatorParticipantRW_compare, PRESLocatorParticipantRW_print},
    nullptr,
    0};
