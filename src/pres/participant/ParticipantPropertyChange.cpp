/* Reading and changing the participant's property record; see
 * ParticipantPropertyChange.h. */
#include "pres/participant/ParticipantPropertyChange.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/Monitoring.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/PartitionTable.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const COMPARE_IMMUTABLE = "PRESParticipant_compareImmutableProperty";
const char *const STORE_MUTABLE = "PRESParticipant_storeMutableProperty";
const char *const STORE_STRING = "PRESParticipant_storeMutableBeforeEnableStringProperty";
const char *const GET_PROPERTY = "PRESParticipant_getProperty";
const char *const SET_PROPERTY = "PRESParticipant_setProperty";

/* ---- Immutable members ---------------------------------------------------- */

int unequal(const char *name, int result) noexcept
{
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, COMPARE_IMMUTABLE, PRES_LOG_PARTICIPANT_UNEQUAL_PROPERTY_s, name);
    return result;
}

int ordered(int32_t current, int32_t proposed) noexcept
{
    if (current < proposed) return 1;
    return current > proposed ? -1 : 0;
}

/* One immutable member compared: its result and the name logged. */
struct ImmutableDifference {
    int result;
    const char *name;
};

/* The members compared before the product version, in order. */
ImmutableDifference compareLeadingMembers(const PRESParticipantProperty &a, const PRESParticipantProperty &b) noexcept
{
    const struct {
        int result;
        const char *name;
    } checks[] = {
        {(int)b.protocolVersion - (int)a.protocolVersion, "protocol version"},
        {(int)b.vendorId - (int)a.vendorId, "vendor ID"},
        {memcmp(&b.facadeProperty, &a.facadeProperty, sizeof(a.facadeProperty)), "active facade property"},
        {memcmp(&b.stringTable, &a.stringTable, sizeof(a.stringTable)), "stringTable"},
        {memcmp(&b.localTypeTable, &a.localTypeTable, sizeof(a.localTypeTable)), "localTypeTable"},
        {memcmp(&b.localTopicTable, &a.localTopicTable, sizeof(a.localTopicTable)), "localTopicTable"},
        {memcmp(&b.topicTypeTable, &a.topicTypeTable, sizeof(a.topicTypeTable)), "topic/type table"},
        {memcmp(&b.remoteParticipantTable, &a.remoteParticipantTable, sizeof(a.remoteParticipantTable)),
         "remoteParticipantTable"},
        {ordered(a.participantUserDataMax, b.participantUserDataMax), "participant user data max"},
        {ordered(a.topicDataMax, b.topicDataMax), "topic data max"},
        {ordered(a.participantUserObjectSize, b.participantUserObjectSize), "participant user object size"},
        {ordered(a.participantUserObjectAlignment, b.participantUserObjectAlignment),
         "participant user object alignment"},
        {ordered(a.topicUserObjectSize, b.topicUserObjectSize), "topic user object size"},
        {ordered(a.topicUserObjectAlignment, b.topicUserObjectAlignment), "topic user object alignment"},
        {PRESProductVersion_compare(&b.productVersion, &a.productVersion), "product version"},
        {(int)(b.builtinEndpointMask - a.builtinEndpointMask), "builtin endpoint mask"},
    };
    for (const auto &check : checks) {
        if (check.result != 0) return {check.result, check.name};
    }
    return {0, nullptr};
}

/* The members compared after the extended mask. */
ImmutableDifference compareTrailingMembers(const PRESParticipantProperty &a, const PRESParticipantProperty &b) noexcept
{
    const char *const tagA = a.domainTag != nullptr ? a.domainTag : "";
    const char *const tagB = b.domainTag != nullptr ? b.domainTag : "";
    const struct {
        int result;
        const char *name;
    } checks[] = {
        {(int)(b.builtinEndpointQosMask - a.builtinEndpointQosMask), "builtin endpoint qos mask"},
        {a.typeCodeMaxSerializedLength != b.typeCodeMaxSerializedLength, "type code maximum serialized length"},
        {a.typeObjectMaxSerializedLength != b.typeObjectMaxSerializedLength, "type object maximum serialized length"},
        {a.serializedTypeObjectDynamicAllocationThreshold != b.serializedTypeObjectDynamicAllocationThreshold,
         "serialized type object dynamic allocation threshold"},
        {a.typeObjectMaxDeserializedLength != b.typeObjectMaxDeserializedLength,
         "type object maximum deserialized length"},
        {a.deserializedTypeObjectDynamicAllocationThreshold != b.deserializedTypeObjectDynamicAllocationThreshold,
         "deserialized type object dynamic allocation threshold"},
        {0, nullptr}, /* the partition settings: logged below, not decisive */
        {strcmp(tagB, tagA), "domainTag"},
        {a.transportInfoListMaxLength != b.transportInfoListMaxLength, "transport_info_list_max_length"},
        {(int)(b.vendorBuiltinEndpointMask - a.vendorBuiltinEndpointMask), "vendor builtin endpoint mask"},
        {(a.securityPluginsLoaded != 0) != (b.securityPluginsLoaded != 0), "NULL-ness of com.orx.serv.load_plugins"},
        {b.serviceKind - a.serviceKind, "service kind"},
    };
    for (const auto &check : checks) {
        if (check.name == nullptr) {
            if (a.maxPartitionCumulativeCharacters != b.maxPartitionCumulativeCharacters)
                (void)unequal("max_partition_cumulative_characters", 0);
            if (a.allowNoPartition != b.allowNoPartition) (void)unequal("allow_no_partition", 0);
            if (a.defaultPartitionMatchAll != b.defaultPartitionMatchAll)
                (void)unequal("default_partition_match_all", 0);
            continue;
        }
        if (check.result != 0) return {check.result, check.name};
    }
    return {0, nullptr};
}

/* ---- Monitoring ----------------------------------------------------------- */

void pushEvent(const PRESParticipant *participant, const void *value, int32_t event) noexcept
{
    const PRESMonitoringPushEventMetricFunction push = PRESMonitoring_g_pushEventMetricToDdsFunction;
    if (push != nullptr) push(value, participant, PRES_MONITORING_PARTICIPANT_CLASS, event);
}

/* ---- Mutable members ------------------------------------------------------ */

bool octetsDiffer(const PRESSequenceOctet &a, const PRESSequenceOctet &b) noexcept
{
    if (a.length != b.length) return true;
    if (a.length == 0) return false;
    if (a.buffer == nullptr || b.buffer == nullptr) return true;
    return memcmp(a.buffer, b.buffer, a.length) != 0;
}

bool storeUserData(PRESParticipant *participant, bool *changed, const PRESParticipantProperty &property) noexcept
{
    PRESParticipantProperty &own = participant->property;
    if (own.participantUserDataMax > 0 && own.userData.buffer == nullptr &&
        !PRESParticipant_initializeSequenceOctetFromPool(&own.userData, participant->remoteParticipantUserDataPool)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, PRES_LOG_GET_BUFFER_FAILURE_s, "Participant");
        return false;
    }
    if (!octetsDiffer(own.userData, property.userData)) return true;
    if (PRESSequenceOctet_copy(&own.userData, &property.userData) != PRES_RETURN_OK) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, PRES_LOG_COPY_SEQUENCE_FAILURE_s, "Participant");
        return false;
    }
    *changed = true;
    pushEvent(participant, &own.userData, PRES_MONITORING_PARTICIPANT_USER_DATA);
    return true;
}

/* The whitelist's names, pointing into the participant's token copy. */
struct WhitelistNames {
    int32_t count;
    int32_t capacity;
    const char **names;
};

void freeWhitelist(PRESParticipant *participant) noexcept
{
    WhitelistNames *names = static_cast<WhitelistNames *>(participant->subjectNameWhitelistSkiplist);
    if (names != nullptr) {
        if (names->names != nullptr) ORXOsapiHeap_free(names->names);
        ORXOsapiHeap_free(names);
    }
    participant->subjectNameWhitelistSkiplist = nullptr;
    if (participant->subjectNameWhitelist != nullptr) ORXOsapiHeap_freeString(participant->subjectNameWhitelist);
    participant->subjectNameWhitelist = nullptr;
    if (participant->subjectNameWhitelistTokens != nullptr)
        ORXOsapiHeap_freeString(participant->subjectNameWhitelistTokens);
    participant->subjectNameWhitelistTokens = nullptr;
}

/* Ends the name at the next separator that no backslash escapes; returns
 * where the next name begins (null at the end of the text). */
char *cutName(char *name) noexcept
{
    for (char *c = name; *c != '\0'; ++c) {
        if (*c == ';' && (c == name || c[-1] != '\\')) {
            *c = '\0';
            return c + 1;
        }
    }
    return nullptr;
}

bool addName(WhitelistNames *names, const char *name) noexcept
{
    for (int32_t i = 0; i < names->count; ++i) {
        if (strcmp(names->names[i], name) == 0) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                        "Subject name to whitelist... found duplicated '%s' item in the list.", name);
            return false;
        }
    }
    if (names->count == names->capacity) {
        const int32_t capacity = names->capacity * 2;
        void *grown = ORXOsapiHeap_realloc(names->names, (size_t)capacity * sizeof(const char *));
        if (grown == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                        "Subject name whitelist.");
            return false;
        }
        names->names = static_cast<const char **>(grown);
        names->capacity = capacity;
    }
    names->names[names->count++] = name;
    return true;
}

/* The names of the token copy into a new name set; false (logged) on a
 * duplicate or when memory runs out. */
bool buildWhitelistNames(PRESParticipant *participant) noexcept
{
    WhitelistNames *names = static_cast<WhitelistNames *>(ORXOsapiHeap_calloc(1, sizeof(WhitelistNames)));
    if (names != nullptr) {
        names->capacity = 2;
        names->names = static_cast<const char **>(ORXOsapiHeap_calloc(2, sizeof(const char *)));
    }
    if (names == nullptr || names->names == nullptr) {
        if (names != nullptr) ORXOsapiHeap_free(names);
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                    "Subject name whitelist.");
        return false;
    }
    participant->subjectNameWhitelistSkiplist = names;
    for (char *name = participant->subjectNameWhitelistTokens; name != nullptr;) {
        char *next = cutName(name);
        if (*name != '\0' && !addName(names, name)) return false;
        name = next;
    }
    return true;
}

bool copyString(char **out, const char *text, const char *what) noexcept
{
    const size_t length = strlen(text);
    if (!ORXOsapiHeap_allocateString(out, length)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", what);
        return false;
    }
    memcpy(*out, text, length + 1);
    return true;
}

PRESReturnCode_t storeWhitelist(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    const char *proposed = PRESSequenceProperty_getValue(&participant->property.propertyList,
                                                         PRES_PARTICIPANT_SUBJECT_NAME_WHITELIST_PROPERTY);
    const char *current = participant->subjectNameWhitelist;
    if (proposed == nullptr && current == nullptr) return PRES_RETURN_OK;
    if (proposed != nullptr && current != nullptr && strcmp(proposed, current) == 0) return PRES_RETURN_OK;
    /* An empty whitelist names nobody, so it admits nobody: the remote
     * participants the old one kept out stay ignored. */
    if (current != nullptr && (proposed == nullptr || proposed[0] != '\0')) {
        const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
        if (hooks != nullptr && hooks->removeIgnoredSubjectNames != nullptr &&
            !hooks->removeIgnoredSubjectNames(participant, worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                        "Ignored remote participants by Subject Name");
            return PRES_RETURN_ERROR;
        }
    }
    freeWhitelist(participant);
    if (proposed == nullptr) return PRES_RETURN_OK;
    if (!participant->property.securityPluginsLoaded) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                    "%s because the Security Plugins are not enabled.",
                                    PRES_PARTICIPANT_SUBJECT_NAME_WHITELIST_PROPERTY);
        return PRES_RETURN_NOT_ALLOWED_BY_SECURITY;
    }
    if (!copyString(&participant->subjectNameWhitelist, proposed, "Subject name whitelist") ||
        !copyString(&participant->subjectNameWhitelistTokens, proposed, "Subject name whitelist token list") ||
        !buildWhitelistNames(participant)) {
        freeWhitelist(participant);
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

PRESReturnCode_t storePropertyList(PRESParticipant *participant, bool *changed, const PRESParticipantProperty &property,
                                   VRAKWorker *worker) noexcept
{
    PRESParticipantProperty &own = participant->property;
    if (own.remoteParticipantPropertyListMaxLength > 0 && own.propertyList.items == nullptr &&
        !PRESParticipant_initializePropertySequenceFromPool((uint32_t)own.remoteParticipantPropertyListMaxLength,
                                                            (uint32_t)own.remoteParticipantPropertyStringMaxLength,
                                                            &own.propertyList,
                                                            participant->remoteParticipantPropertyListPool)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, PRES_LOG_GET_BUFFER_FAILURE_s, "Participant");
        return PRES_RETURN_ERROR;
    }
    const uint32_t longer =
        own.propertyList.length > property.propertyList.length ? own.propertyList.length : property.propertyList.length;
    if (own.propertyList.length == property.propertyList.length &&
        PRESSequenceProperty_compare(&own.propertyList, &property.propertyList, longer) == 0) {
        /* The list is kept even when its whitelist was refused; storing the
         * same list again refuses that whitelist again rather than
         * reporting success with no whitelist in force. A no-op when the
         * whitelist in force is the list's. */
        return storeWhitelist(participant, worker);
    }
    PRESPropertyQosPolicy *ownPolicy = reinterpret_cast<PRESPropertyQosPolicy *>(&own.propertyList);
    if (!PRESPropertyQosPolicy_copy(ownPolicy,
                                    reinterpret_cast<const PRESPropertyQosPolicy *>(&property.propertyList))) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_ANY_FAILURE_s, "copyPropertyPolicy");
        return PRES_RETURN_ERROR;
    }
    pushEvent(participant, &own.propertyList, PRES_MONITORING_PARTICIPANT_PROPERTY);
    const PRESReturnCode_t whitelist = storeWhitelist(participant, worker);
    if (whitelist != PRES_RETURN_OK) return whitelist;
    const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
    if (participant->remoteCredentialThread != nullptr && hooks != nullptr &&
        hooks->validateRemoteIdentities != nullptr && !hooks->validateRemoteIdentities(participant, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, "%s",
                                    "Identities of remote DomainParticipants");
        return PRES_RETURN_ERROR;
    }
    *changed = true;
    return PRES_RETURN_OK;
}

/* The participant's domain tag: the tag of its own property list when the
 * given tag is not empty and the list holds one, else the given tag. It
 * never points into the caller's memory: a tag outside the list lives in a
 * copy the participant owns (the tag is immutable, so that copy is made
 * once). A list without a tag keeps the given tag instead of losing it. */
bool adoptDomainTag(PRESParticipant *participant, const char *given) noexcept
{
    PRESParticipantProperty &own = participant->property;
    const PRESPropertyQosPolicy *ownPolicy = reinterpret_cast<const PRESPropertyQosPolicy *>(&own.propertyList);
    const char *inList = PRESPropertyQosPolicy_getDomainTag(ownPolicy, given);
    if (inList != nullptr) {
        own.domainTag = inList;
        return true;
    }
    if (given == nullptr || given[0] == '\0') {
        own.domainTag = nullptr;
        return true;
    }
    char *&stored = participant->domainTagCopy;
    if (stored == nullptr || strcmp(stored, given) != 0) {
        char *copy = nullptr;
        if (!copyString(&copy, given, "domainTag")) return false;
        if (stored != nullptr) ORXOsapiHeap_freeString(stored);
        stored = copy;
    }
    own.domainTag = stored;
    return true;
}

bool storeNames(PRESParticipant *participant, bool *changed, const PRESParticipantProperty &property) noexcept
{
    VRAKFastBufferPool *pool = participant->remoteParticipantNamePool;
    const int32_t size = pool != nullptr ? VRAKFastBufferPool_getBufferSize(pool) : 0;
    if (size <= 1) return true;
    int32_t nameChanged = 0;
    PRESParticipantProperty &own = participant->property;
    if (!PRESParticipant_storeMutableBeforeEnableStringProperty(participant, &nameChanged, &own.participantName, pool,
                                                                property.participantName, "participant_name.name",
                                                                size - 1)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                    "DDS_DomainParticipantQos: participant_name.name");
        return false;
    }
    if (!PRESParticipant_storeMutableBeforeEnableStringProperty(participant, &nameChanged, &own.participantRoleName,
                                                                pool, property.participantRoleName,
                                                                "participant_name.role_name", size - 1)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                    "DDS_DomainParticipantQos: participant_name.role_name");
        return false;
    }
    if (nameChanged) *changed = true;
    return true;
}

template <typename List, typename Copy>
bool storeLocators(PRESParticipant *participant, bool *changed, List *own, const List &proposed, Copy copy,
                   int32_t event) noexcept
{
    if (ORXNetioLocator_arrayCompare(own->count, own->locators, proposed.count, proposed.locators) == 0) return true;
    if (!copy(own, &proposed)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_ANY_FAILURE_s, "copy locators");
        return false;
    }
    *changed = true;
    if (event != 0) pushEvent(participant, own, event);
    return true;
}

bool storeAllLocators(PRESParticipant *participant, bool *changed, const PRESParticipantProperty &property) noexcept
{
    PRESParticipantProperty &own = participant->property;
    return storeLocators(participant, changed, &own.defaultUnicastLocators, property.defaultUnicastLocators,
                         PRESLocatorQosPolicy_copy, PRES_MONITORING_PARTICIPANT_DEFAULT_UNICAST_LOCATORS) &&
           storeLocators(participant, changed, &own.builtinUnicastLocators, property.builtinUnicastLocators,
                         PRESLocatorQosPolicy_copy, PRES_MONITORING_PARTICIPANT_BUILTIN_UNICAST_LOCATORS) &&
           storeLocators(participant, changed, &own.defaultMulticastLocators, property.defaultMulticastLocators,
                         PRESMulticastLocatorQosPolicy_copy, 0) &&
           storeLocators(participant, changed, &own.builtinMulticastLocators, property.builtinMulticastLocators,
                         PRESMulticastLocatorQosPolicy_copy, PRES_MONITORING_PARTICIPANT_BUILTIN_MULTICAST_LOCATORS);
}

/* The partition text of a property's string record: its characters up to
 * the first NUL within its length. */
PRESPartitionDescriptor partitionOf(const PRESSequenceString &partition) noexcept
{
    if (partition.buffer == nullptr || partition.length == 0) return {0, 0, nullptr};
    const uint32_t length = (uint32_t)strnlen(partition.buffer, partition.length);
    return {partition.maximum, length, partition.buffer};
}

/* Gives a string back to its pool, or to the heap without one; null after. */
void giveBack(char **member, VRAKFastBufferPool *pool) noexcept
{
    if (*member == nullptr) return;
    if (pool != nullptr) {
        VRAKFastBufferPool_returnBuffer(pool, *member);
    } else {
        ORXOsapiHeap_freeString(*member);
    }
    *member = nullptr;
}

/* The participant's own copy of a partition text as its property's
 * partition record describes it (capacity and length count the NUL; the
 * empty text is the empty record). The monitoring event and the
 * configuration listener get this storage, never the caller's. Made before
 * the table changes, so a refused copy changes nothing. */
bool copyPartitionText(PRESSequenceString *copy, const PRESPartitionDescriptor &partition) noexcept
{
    *copy = PRESSequenceString{0, 0, nullptr};
    if (partition.length == 0) return true;
    if (!ORXOsapiHeap_allocateString(&copy->buffer, partition.length)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                    "Participant partition\n");
        return false;
    }
    memcpy(copy->buffer, partition.characters, partition.length);
    copy->buffer[partition.length] = '\0';
    copy->maximum = copy->length = partition.length + 1;
    return true;
}

/* A new partition changes what the participant matches: it counts as a
 * change like the other members, so the configuration listener hears of
 * it. */
bool storePartition(PRESParticipant *participant, bool *changed, const PRESParticipantProperty &property,
                    VRAKWorker *worker) noexcept
{
    char text[PRES_PARTICIPANT_PARTITION_TEXT_MAX];
    PRESPartitionDescriptor current = {sizeof(text), 0, text};
    text[0] = '\0';
    if (participant->participantPartition.manager != nullptr &&
        !PRESQosTable_copyPartitionString(participant, &current, &participant->participantPartition, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                    "Participant partition\n");
        return false;
    }
    const PRESPartitionDescriptor proposed = partitionOf(property.partition);
    if (proposed.length == current.length &&
        (proposed.length == 0 || memcmp(proposed.characters, current.characters, proposed.length) == 0)) {
        return true;
    }
    PRESSequenceString copy;
    if (!copyPartitionText(&copy, proposed)) return false;
    int32_t tableChanged = 0;
    if (!PRESQosTable_copyPartitionFromProperty(participant, &participant->participantPartition, &tableChanged,
                                                &proposed, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                    "Participant partition to Qos table\n");
        giveBack(&copy.buffer, nullptr);
        return false;
    }
    *changed = true;
    PRESSequenceString &own = participant->property.partition;
    giveBack(&own.buffer, nullptr);
    own = copy;
    pushEvent(participant, &own, PRES_MONITORING_PARTICIPANT_PARTITION);
    return true;
}

bool storeRequestTypesFilter(PRESParticipant *participant, bool *changed,
                             const PRESParticipantProperty &property) noexcept
{
    int32_t filterChanged = 0;
    char **member = const_cast<char **>(&participant->property.requestTypesFilter);
    if (!PRESParticipant_storeMutableBeforeEnableStringProperty(participant, &filterChanged, member, nullptr,
                                                                property.requestTypesFilter, "request_types_filter",
                                                                PRES_PARTICIPANT_REQUEST_TYPES_FILTER_MAX)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_MUTABLE, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                    "request_types_filter");
        return false;
    }
    if (filterChanged) *changed = true;
    return true;
}

/* ---- getProperty ---------------------------------------------------------- */

/* The caller's descriptors of the variable members. */
struct CallerBuffers {
    PRESSequenceOctet userData;
    PRESSequenceProperty propertyList;
    char *participantName;
    char *participantRoleName;
    PRESSequenceString partition;
    PRESTransportInfoSeq transportInfoList;
    const char *requestTypesFilter;
};

CallerBuffers rememberBuffers(const PRESParticipantProperty &p) noexcept
{
    return {p.userData,  p.propertyList,      p.participantName,   p.participantRoleName,
            p.partition, p.transportInfoList, p.requestTypesFilter};
}

void restoreBuffers(PRESParticipantProperty *p, const CallerBuffers &b) noexcept
{
    p->userData = b.userData;
    p->propertyList = b.propertyList;
    p->participantName = b.participantName;
    p->participantRoleName = b.participantRoleName;
    p->partition = b.partition;
    p->transportInfoList = b.transportInfoList;
    p->requestTypesFilter = b.requestTypesFilter;
}

bool copyFailed(const char *member) noexcept
{
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, GET_PROPERTY, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", member);
    return false;
}

bool copyPartitionOut(PRESParticipant *participant, PRESSequenceString *out, VRAKWorker *worker) noexcept
{
    if (out->maximum == 0) return true;
    if (participant->participantPartition.manager == nullptr) {
        out->length = 0;
        if (out->buffer != nullptr) out->buffer[0] = '\0';
        return true;
    }
    PRESPartitionDescriptor partition = {out->maximum, 0, out->buffer};
    if (out->buffer == nullptr ||
        !PRESQosTable_copyPartitionString(participant, &partition, &participant->participantPartition, worker)) {
        return copyFailed("Participant partition");
    }
    out->length = partition.length + 1;
    return true;
}

bool copyRequestTypesFilterOut(const PRESParticipant *participant, PRESParticipantProperty *property) noexcept
{
    if (property->requestTypesFilter == nullptr) return true;
    char *out = const_cast<char *>(property->requestTypesFilter);
    const char *own = participant->property.requestTypesFilter;
    if (own == nullptr) {
        ORXOsapiHeap_freeString(out);
        property->requestTypesFilter = nullptr;
        return true;
    }
    const size_t length = strnlen(own, PRES_PARTICIPANT_REQUEST_TYPES_FILTER_MAX);
    memcpy(out, own, length);
    out[length] = '\0';
    return true;
}

/* The record copy shares the participant's locator host names: give the
 * caller copies of its own. */
template <typename List>
void detachHostnames(List *list) noexcept
{
    for (ORXNetioLocator &l : list->locators) l.hostname = nullptr;
}

bool copyLocatorsOut(PRESParticipantProperty *out, const PRESParticipantProperty &own) noexcept
{
    detachHostnames(&out->builtinUnicastLocators);
    detachHostnames(&out->defaultUnicastLocators);
    detachHostnames(&out->builtinMulticastLocators);
    detachHostnames(&out->defaultMulticastLocators);
    if (PRESLocatorQosPolicy_copy(&out->builtinUnicastLocators, &own.builtinUnicastLocators) &&
        PRESLocatorQosPolicy_copy(&out->defaultUnicastLocators, &own.defaultUnicastLocators) &&
        PRESMulticastLocatorQosPolicy_copy(&out->builtinMulticastLocators, &own.builtinMulticastLocators) &&
        PRESMulticastLocatorQosPolicy_copy(&out->defaultMulticastLocators, &own.defaultMulticastLocators)) {
        return true;
    }
    return copyFailed("Participant locators");
}

bool copyVariableMembers(PRESParticipant *participant, PRESParticipantProperty *property, VRAKWorker *worker) noexcept
{
    const PRESParticipantProperty &own = participant->property;
    if (!copyLocatorsOut(property, own)) return false;
    if (property->userData.buffer != nullptr &&
        PRESSequenceOctet_copy(&property->userData, &own.userData) != PRES_RETURN_OK) {
        return copyFailed("Participant user data");
    }
    if (property->propertyList.items != nullptr) {
        PRESPropertyQosPolicy *out = reinterpret_cast<PRESPropertyQosPolicy *>(&property->propertyList);
        if (!PRESPropertyQosPolicy_copy(out, reinterpret_cast<const PRESPropertyQosPolicy *>(&own.propertyList))) {
            return copyFailed("Property list");
        }
        property->domainTag = PRESPropertyQosPolicy_copyDomainTag(out, own.domainTag);
    }
    if (property->participantName != nullptr || property->participantRoleName != nullptr) {
        PRESEntityNameQosPolicy out = {property->participantName, property->participantRoleName};
        const PRESEntityNameQosPolicy source = {own.participantName, own.participantRoleName};
        if (!PRESEntityNameQosPolicy_copyI(&out, &source, 0)) return copyFailed("Participant name");
        property->participantName = out.name;
        property->participantRoleName = out.roleName;
    }
    if (property->transportInfoList.items != nullptr &&
        !PRESTransportInfoSeq_copy(&property->transportInfoList, &own.transportInfoList)) {
        return copyFailed("Transport info");
    }
    if (!copyPartitionOut(participant, &property->partition, worker)) return false;
    return copyRequestTypesFilterOut(participant, property);
}

/* ---- setProperty ---------------------------------------------------------- */

PRESReturnCode_t applyChange(PRESParticipant *participant, const PRESParticipantProperty *property,
                             VRAKWorker *worker) noexcept
{
    int32_t changed = 0;
    const PRESReturnCode_t stored = PRESParticipant_storeMutableProperty(participant, &changed, property, worker);
    if (stored != PRES_RETURN_OK) return stored;
    if (!changed || !PRESParticipant_isEnabled(participant)) return PRES_RETURN_OK;
    uint64_t cell = 0;
    const PRESLocalParticipantConfigListener *listener = participant->localParticipantConfigListener;
    if (listener != nullptr && listener->onAfterLocalParticipantPropertyChanged != nullptr) {
        (void)listener->onAfterLocalParticipantPropertyChanged(listener, &cell, &participant->guid,
                                                               &participant->property, worker);
    }
    if (!PRESParticipant_updateTrustedState(participant, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SET_PROPERTY, ORX_LOG_ANY_FAILURE_s, "update trusted state");
        return PRES_RETURN_ERROR;
    }
    const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
    if (hooks != nullptr && hooks->removeUnmatchedRemoteParticipants != nullptr &&
        !hooks->removeUnmatchedRemoteParticipants(participant, &cell, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SET_PROPERTY, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                                    "Unmatched remote Participants.\n");
        return PRES_RETURN_ERROR;
    }
    return PRES_RETURN_OK;
}

} // namespace

int PRESParticipant_compareImmutableProperty(const struct PRESParticipant *participant,
                                             const struct PRESParticipantProperty *property) noexcept
{
    const PRESParticipantProperty &current = participant->property;
    ImmutableDifference difference = compareLeadingMembers(current, *property);
    if (difference.result != 0) return unequal(difference.name, difference.result);
    if (property->builtinEndpointExtMask != current.builtinEndpointExtMask) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, COMPARE_IMMUTABLE, ORX_LOG_EQUALS_FAILURE_TEMPLATE, "%s",
                                    "builtin endpoint ext mask");
        return (int)(property->builtinEndpointExtMask - current.builtinEndpointExtMask);
    }
    difference = compareTrailingMembers(current, *property);
    if (difference.result != 0) return unequal(difference.name, difference.result);
    return 0;
}

PRESReturnCode_t PRESParticipant_storeMutableProperty(struct PRESParticipant *participant, int32_t *changed,
                                                      const struct PRESParticipantProperty *property,
                                                      struct VRAKWorker *worker) noexcept
{
    bool anyChange = false;
    PRESReturnCode_t result = PRES_RETURN_ERROR;
    if (!storeUserData(participant, &anyChange, *property)) goto done;
    result = storePropertyList(participant, &anyChange, *property, worker);
    if (result != PRES_RETURN_OK) goto done;
    result = PRES_RETURN_ERROR;
    if (!adoptDomainTag(participant, property->domainTag)) goto done;
    if (participant->property.autoenableCreatedEntities != property->autoenableCreatedEntities) {
        participant->property.autoenableCreatedEntities = property->autoenableCreatedEntities;
        anyChange = true;
    }
    if (!storeNames(participant, &anyChange, *property) || !storeAllLocators(participant, &anyChange, *property) ||
        !storePartition(participant, &anyChange, *property, worker) ||
        !storeRequestTypesFilter(participant, &anyChange, *property)) {
        goto done;
    }
    result = PRES_RETURN_OK;
done:
    if (changed != nullptr) *changed = anyChange ? 1 : 0;
    return result;
}

int32_t PRESParticipant_storeMutableBeforeEnableStringProperty(struct PRESParticipant *participant, int32_t *changed,
                                                               char **member, struct VRAKFastBufferPool *pool,
                                                               const char *value, const char *memberName,
                                                               int32_t maximum) noexcept
{
    if (value == *member || (value != nullptr && *member != nullptr && strcmp(value, *member) == 0)) return 1;
    if (PRESParticipant_isEnabled(participant)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_STRING, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                    "DDS_DomainParticipantQos: modified immutable property (%s)", memberName);
        return 0;
    }
    if (value == nullptr) {
        giveBack(member, pool);
        if (changed != nullptr) *changed = 1;
        return 1;
    }
    const size_t length = strnlen(value, maximum > 0 ? (size_t)maximum : 0);
    char *buffer = *member;
    if (pool != nullptr) {
        if (buffer == nullptr) buffer = static_cast<char *>(VRAKFastBufferPool_getBuffer(pool));
    } else if (!ORXOsapiHeap_reallocateString(&buffer, length)) {
        buffer = nullptr;
    }
    if (buffer == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, STORE_STRING, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                    "%s (from %s)", memberName, pool != nullptr ? "fast buffer pool" : "heap");
        return 0;
    }
    memcpy(buffer, value, length);
    buffer[length] = '\0';
    *member = buffer;
    if (changed != nullptr) *changed = 1;
    return 1;
}

int32_t PRESParticipant_getProperty(struct PRESParticipant *participant, struct PRESParticipantProperty *property,
                                    struct VRAKWorker *worker) noexcept
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, GET_PROPERTY, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                    "Participant table EA");
        return 0;
    }
    const CallerBuffers buffers = rememberBuffers(*property);
    *property = participant->property;
    restoreBuffers(property, buffers);
    const int32_t ok = copyVariableMembers(participant, property, worker) ? 1 : 0;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, GET_PROPERTY, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                    "Participant table EA");
    }
    return ok;
}

int32_t PRESParticipant_setProperty(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                    const struct PRESParticipantProperty *property, struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_IMMUTABLE_POLICY;
    int32_t ok = 0;
    if (PRESParticipant_compareImmutableProperty(participant, property) != 0) goto done;
    reason = PRES_RETURN_ERROR;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SET_PROPERTY, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        goto done;
    }
    reason = applyChange(participant, property, worker);
    ok = reason == PRES_RETURN_OK ? 1 : 0;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, SET_PROPERTY, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        reason = PRES_RETURN_ERROR;
        ok = 0;
    }
done:
    if (failReason != nullptr) *failReason = reason;
    return ok;
}

void PRESParticipant_finalizeMutableProperty(struct PRESParticipant *participant) noexcept
{
    PRESParticipantProperty &own = participant->property;
    char **filter = const_cast<char **>(&own.requestTypesFilter);
    giveBack(filter, nullptr);
    freeWhitelist(participant);
    giveBack(&participant->domainTagCopy, nullptr);
    own.domainTag = nullptr;
    giveBack(&own.partition.buffer, nullptr);
    own.partition = PRESSequenceString{0, 0, nullptr};
    PRESParticipantProperty_finalizeLocators(&own);
}

int32_t PRESParticipant_isSubjectNameWhitelisted(const struct PRESParticipant *participant, const char *name) noexcept
{
    const auto *names = static_cast<const WhitelistNames *>(participant->subjectNameWhitelistSkiplist);
    if (names == nullptr || name == nullptr) return 0;
    for (int32_t i = 0; i < names->count; ++i) {
        if (strcmp(names->names[i], name) == 0) return 1;
    }
    return 0;
}
