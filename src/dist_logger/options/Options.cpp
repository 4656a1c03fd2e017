/* The options record of Options.h. Every operation works on the record it is
 * given and nothing else: no global state, no lock. */
#include "dist_logger/options/Options.h"

#include <string.h>

#include "dist_logger/options/Diagnostic.h"
#include "osapi/memory/Heap.h"

namespace {

using zeph::dist_logger::detail::printDiagnostic;

const char *const NULL_RECORD = "ORX_DL_Options is null";

/* Reports a null record under the operation's printed name; true when the
 * record is there. */
bool present(const ORX_DL_Options *self, const char *operation) noexcept
{
    if (self != nullptr) return true;
    printDiagnostic(ORX_DL_LABEL_ERROR, operation, "%s", NULL_RECORD);
    return false;
}

/* Replaces *field by a copy of value; a failed copy leaves the field null.
 * The copy is made before the old string is released, so value may be the
 * field's own string (a setter given its getter's result). */
DDS_ReturnCode_t replaceString(char **field, const char *value, const char *operation, const char *failureText) noexcept
{
    char *copy = DDS_String_dup(value);
    DDS_String_free(*field);
    *field = copy;
    if (copy == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, operation, "%s", failureText);
        return DDS_RETCODE_ERROR;
    }
    return DDS_RETCODE_OK;
}

bool sameString(const char *left, const char *right) noexcept
{
    if (left == nullptr || right == nullptr) return left == right;
    return strcmp(left, right) == 0;
}

/* The strings of a copy: each string set in origin is duplicated into the
 * destination, whose string it replaces is released (a destination that
 * already held strings would otherwise leak them); the first failure ends
 * the copy, leaving the strings not reached yet as they were. */
bool copyStrings(ORX_DL_Options *destination, const ORX_DL_Options *origin) noexcept
{
    static const char *const OPERATION = "ORX_DL_Options_copy";
    struct Field {
        char **to;
        const char *from;
        const char *failureText;
    };
    const Field fields[] = {
        {&destination->applicationKind, origin->applicationKind, "Unable to to copy Application Kind"},
        {&destination->qosLibrary, origin->qosLibrary, "Unable to copy QoS library"},
        {&destination->qosProfile, origin->qosProfile, "Unable to copy QoS profile"},
    };
    for (const Field &field : fields) {
        /* A destination sharing origin's string (a record assigned
         * bitwise) keeps it: releasing it would release origin's. */
        if (field.from == nullptr || *field.to == field.from) continue;
        char *copy = DDS_String_dup(field.from);
        if (copy == nullptr) {
            printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", field.failureText);
            return false;
        }
        DDS_String_free(*field.to);
        *field.to = copy;
    }
    return true;
}

} // namespace

extern "C" {

/* ---- Life ---------------------------------------------------------------- */

int32_t ORX_DL_Options_initialize(ORX_DL_Options *self) noexcept
{
    if (self == nullptr) return 0;
    self->domainParticipant = nullptr;
    self->reserved = 0;
    self->enabled = 1;
    self->remoteAdministrationEnabled = 0;
    self->filterLevel = ORX_DL_OPTIONS_FILTER_LEVEL_DEFAULT;
    self->domainId = ORX_DL_OPTIONS_DOMAIN_ID_DEFAULT;
    self->qosLibrary = nullptr;
    self->qosProfile = nullptr;
    self->queueSize = ORX_DL_OPTIONS_QUEUE_SIZE_DEFAULT;
    DDS_ThreadSettings_t_initialize(&self->threadSettings);
    self->applicationKind = nullptr;
    self->echoToStdout = 1;
    self->logInfrastructureMessages = 1;
    return 0;
}

ORX_DL_Options *ORX_DL_Options_createDefault(void) noexcept
{
    ORX_DL_Options *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, struct ORX_DL_Options) || self == nullptr) {
        printDiagnostic(ORX_DL_LABEL_WARNING, "ORX_DL_Options_createDefault", "%s",
                        "Unable to allocate memory for ORX_DL_Options");
        return nullptr;
    }
    memset(self, 0, sizeof *self);
    ORX_DL_Options_initialize(self);
    return self;
}

int32_t ORX_DL_Options_copy(ORX_DL_Options *destination, const ORX_DL_Options *origin) noexcept
{
    static const char *const OPERATION = "ORX_DL_Options_copy";
    if (destination == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "Pointer to destination ORX_DL_Options is NULL");
        return 0;
    }
    if (origin == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "Pointer to origin ORX_DL_Option s is NULL");
        return 0;
    }
    if (destination == origin) return 1;
    destination->enabled = origin->enabled;
    destination->remoteAdministrationEnabled = origin->remoteAdministrationEnabled;
    destination->filterLevel = origin->filterLevel;
    destination->queueSize = origin->queueSize;
    destination->domainId = origin->domainId;
    destination->echoToStdout = origin->echoToStdout;
    destination->logInfrastructureMessages = origin->logInfrastructureMessages;
    if (!copyStrings(destination, origin)) return 0;
    /* A CPU list that cannot be copied fails the copy: reporting success
     * would hand the logger settings other than the ones given. */
    if (DDS_ThreadSettings_t_copy(&destination->threadSettings, &origin->threadSettings) == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "Unable to copy thread settings");
        return 0;
    }
    destination->domainParticipant = origin->domainParticipant;
    destination->reserved = origin->reserved;
    return 1;
}

int32_t ORX_DL_Options_equals(const ORX_DL_Options *left, const ORX_DL_Options *right) noexcept
{
    if (left == nullptr || right == nullptr) return 0;
    return left->domainParticipant == right->domainParticipant && left->reserved == right->reserved &&
           left->enabled == right->enabled && left->remoteAdministrationEnabled == right->remoteAdministrationEnabled &&
           left->filterLevel == right->filterLevel && left->domainId == right->domainId &&
           left->queueSize == right->queueSize && left->echoToStdout == right->echoToStdout &&
           left->logInfrastructureMessages == right->logInfrastructureMessages &&
           DDS_ThreadSettings_is_equal(&left->threadSettings, &right->threadSettings) &&
           sameString(left->qosLibrary, right->qosLibrary) && sameString(left->qosProfile, right->qosProfile) &&
           sameString(left->applicationKind, right->applicationKind);
}

void ORX_DL_Options_finalize(ORX_DL_Options *self) noexcept
{
    if (self == nullptr) {
        printDiagnostic(ORX_DL_LABEL_INFO, "ORX_DL_Options_finalize", "%s", "ORX_DL_Options was already NULL");
        return;
    }
    DDS_ThreadSettings_t_finalize(&self->threadSettings);
    DDS_String_free(self->applicationKind);
    self->applicationKind = nullptr;
    DDS_String_free(self->qosLibrary);
    self->qosLibrary = nullptr;
    DDS_String_free(self->qosProfile);
    self->qosProfile = nullptr;
}

int32_t ORX_DL_Options_delete(ORX_DL_Options *self) noexcept
{
    ORX_DL_Options_finalize(self);
    if (self != nullptr) ORXOsapiHeap_freeStructure(self);
    return 0;
}

/* ---- Accessors ------------------------------------------------------------ */

DDS_DomainParticipant *ORX_DL_Options_getDomainParticipant(const ORX_DL_Options *self) noexcept
{
    return present(self, "ORX_DL_Options_getDomainParticipant") ? self->domainParticipant : nullptr;
}

DDS_ReturnCode_t ORX_DL_Options_setDomainParticipant(ORX_DL_Options *self, DDS_DomainParticipant *participant) noexcept
{
    static const char *const OPERATION = "ORX_DL_Options_setDomainParticipant";
    if (!present(self, OPERATION)) return DDS_RETCODE_NO_DATA;
    if (participant == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "domainParticipant is null");
        return DDS_RETCODE_BAD_PARAMETER;
    }
    self->domainParticipant = participant;
    return DDS_RETCODE_OK;
}

int32_t ORX_DL_Options_isRemoteAdministrationEnabled(const ORX_DL_Options *self) noexcept
{
    return present(self, "ORX_DL_Options_isRemoteAdministrationEnabled") ? self->remoteAdministrationEnabled : 0;
}

DDS_ReturnCode_t ORX_DL_Options_setRemoteAdministrationEnabled(ORX_DL_Options *self, int32_t enabled) noexcept
{
    if (!present(self, "ORX_DL_Options_setRemoteAdministrationEnabled")) return DDS_RETCODE_NO_DATA;
    self->remoteAdministrationEnabled = enabled;
    return DDS_RETCODE_OK;
}

int32_t ORX_DL_Options_getFilterLevel(const ORX_DL_Options *self) noexcept
{
    return present(self, "ORX_DL_Options_getFilterLevel") ? self->filterLevel : -1;
}

DDS_ReturnCode_t ORX_DL_Options_setFilterLevel(ORX_DL_Options *self, int32_t level) noexcept
{
    static const char *const OPERATION = "ORX_DL_Options_setFilterLevel";
    if (!present(self, OPERATION)) return DDS_RETCODE_NO_DATA;
    if (level < 0) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "Filter Level must be positive or zero");
        return DDS_RETCODE_BAD_PARAMETER;
    }
    self->filterLevel = level;
    return DDS_RETCODE_OK;
}

int32_t ORX_DL_Options_getDomainId(const ORX_DL_Options *self) noexcept
{
    /* The printed name is the one the message has always carried. */
    return present(self, "ORX_DL_Options_hetDomainId") ? self->domainId : -1;
}

DDS_ReturnCode_t ORX_DL_Options_setDomainId(ORX_DL_Options *self, int32_t domainId) noexcept
{
    static const char *const OPERATION = "ORX_DL_Options_setDomainId";
    if (!present(self, OPERATION)) return DDS_RETCODE_NO_DATA;
    if (domainId < 0) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "Domain Id must be positive or zero");
        return DDS_RETCODE_BAD_PARAMETER;
    }
    self->domainId = domainId;
    return DDS_RETCODE_OK;
}

const char *ORX_DL_Options_getQosLibrary(const ORX_DL_Options *self) noexcept
{
    return present(self, "ORX_DL_Options_getQoSLibrary") ? self->qosLibrary : nullptr;
}

DDS_ReturnCode_t ORX_DL_Options_setQosLibrary(ORX_DL_Options *self, const char *library) noexcept
{
    static const char *const OPERATION = "ORX_DL_Options_setQoSLibrary";
    if (!present(self, OPERATION)) return DDS_RETCODE_NO_DATA;
    if (library == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "QoS Library is NULL");
        return DDS_RETCODE_BAD_PARAMETER;
    }
    return replaceString(&self->qosLibrary, library, OPERATION, "Unable to allocate memory for qosLibrary");
}

const char *ORX_DL_Options_getQosProfile(const ORX_DL_Options *self) noexcept
{
    return present(self, "ORX_DL_Options_getQoSProfile") ? self->qosProfile : nullptr;
}

DDS_ReturnCode_t ORX_DL_Options_setQosProfile(ORX_DL_Options *self, const char *profile) noexcept
{
    static const char *const OPERATION = "ORX_DL_Options_setQoSProfile";
    if (!present(self, OPERATION)) return DDS_RETCODE_NO_DATA;
    if (profile == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "QoS Profile is NULL");
        return DDS_RETCODE_BAD_PARAMETER;
    }
    return replaceString(&self->qosProfile, profile, OPERATION, "Unable to allocate memory for qosProfile");
}

int32_t ORX_DL_Options_getQueueSize(const ORX_DL_Options *self) noexcept
{
    return present(self, "ORX_DL_Options_getQueueSize") ? self->queueSize : -1;
}

DDS_ReturnCode_t ORX_DL_Options_setQueueSize(ORX_DL_Options *self, int32_t size) noexcept
{
    static const char *const OPERATION = "ORX_DL_Options_setQueueSize";
    if (!present(self, OPERATION)) return DDS_RETCODE_NO_DATA;
    if (size < 1) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "Queue Size must be positive");
        return DDS_RETCODE_BAD_PARAMETER;
    }
    self->queueSize = size;
    return DDS_RETCODE_OK;
}

DDS_ThreadSettings_t *ORX_DL_Options_getThreadSettings(ORX_DL_Options *self) noexcept
{
    return present(self, "ORX_DL_Options_getThreadSettings") ? &self->threadSettings : nullptr;
}

DDS_ReturnCode_t ORX_DL_Options_setThreadSettings(ORX_DL_Options *self, const DDS_ThreadSettings_t *settings) noexcept
{
    static const char *const OPERATION = "ORX_DL_Options_setThreadSettings";
    if (!present(self, OPERATION)) return DDS_RETCODE_NO_DATA;
    if (DDS_ThreadSettings_t_copy(&self->threadSettings, settings) == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "couldn't copy thread settings");
        return DDS_RETCODE_ERROR;
    }
    return DDS_RETCODE_OK;
}

const char *ORX_DL_Options_getApplicationKind(const ORX_DL_Options *self) noexcept
{
    return present(self, "ORX_DL_Options_getApplicationKind") ? self->applicationKind : nullptr;
}

DDS_ReturnCode_t ORX_DL_Options_setApplicationKind(ORX_DL_Options *self, const char *kind) noexcept
{
    static const char *const OPERATION = "ORX_DL_Options_setApplicationKind";
    if (kind != nullptr &&
        strnlen(kind, ORX_DL_OPTIONS_APPLICATION_KIND_MAX + 1) > ORX_DL_OPTIONS_APPLICATION_KIND_MAX) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "Application Kind exceeded the maximum size");
        return DDS_RETCODE_ERROR;
    }
    if (!present(self, OPERATION)) return DDS_RETCODE_NO_DATA;
    if (kind == nullptr) {
        printDiagnostic(ORX_DL_LABEL_ERROR, OPERATION, "%s", "application kind is NULL");
        return DDS_RETCODE_BAD_PARAMETER;
    }
    return replaceString(&self->applicationKind, kind, OPERATION, "Unable to allocate memory for Application Kind");
}

int32_t ORX_DL_Options_getEchoToStdout(const ORX_DL_Options *self) noexcept
{
    return present(self, "ORX_DL_Options_getEchoToStdout") ? self->echoToStdout : 0;
}

DDS_ReturnCode_t ORX_DL_Options_setEchoToStdout(ORX_DL_Options *self, int32_t echo) noexcept
{
    if (!present(self, "ORX_DL_Options_setEchoToStdout")) return DDS_RETCODE_NO_DATA;
    self->echoToStdout = echo;
    return DDS_RETCODE_OK;
}

int32_t ORX_DL_Options_getLogInfrastructureMessages(const ORX_DL_Options *self) noexcept
{
    return present(self, "ORX_DL_Options_getLogInfrastructureMessages") ? self->logInfrastructureMessages : 0;
}

DDS_ReturnCode_t ORX_DL_Options_setLogInfrastructureMessages(ORX_DL_Options *self, int32_t log) noexcept
{
    if (!present(self, "ORX_DL_Options_setLogInfrastructureMessages")) return DDS_RETCODE_NO_DATA;
    self->logInfrastructureMessages = log;
    return DDS_RETCODE_OK;
}

} /* extern "C" */
