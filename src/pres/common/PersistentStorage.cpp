/* Persistent-storage settings: names of the kinds, compare, copy, finalize
 * and the SQLite ODBC data-source text. The settings own their file names
 * only after a deep copy allocated them (heap strings of 256 bytes). */
#include "pres/common/PersistentStorage.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "pres/PresLog.h"

#define PRES_STORAGE_PARAM_ERROR(METHOD, TMPL, FORMAT, ...)                                                            \
    PRESLog_paramMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_COMMON, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace {

const char kDsnFormat[] = "StepAPI=0;Timeout=60000;SyncPragma=%s;Vacuum=%s;NoTXN=0;ShortNames=0;LongNames=0;NoCreat=0;"
                          "JournalMode=%s;NoWCHAR=0;NoWCHAR=0;Database=%s%s%s";

int32_t sign(int32_t a, int32_t b) { return a > b ? 1 : (a < b ? -1 : 0); }

int32_t compareNames(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr) {
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    }
    const int c = strcmp(a, b);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

void freeName(char **name)
{
    if (*name != nullptr) {
        ORXOsapiHeap_freeString(*name);
        *name = nullptr;
    }
}

/* One deep string copy into dst's 256-byte buffer. */
bool copyName(char **dst, const char *src, int32_t allocate, int32_t freeOld, const char *word)
{
    if (src == nullptr) {
        if (freeOld) {
            freeName(dst);
        }
        *dst = nullptr;
        return true;
    }
    if (*dst == nullptr) {
        if (!allocate) {
            return true;
        }
        if (!ORXOsapiHeap_allocateString(dst, PRES_PERSISTENT_STORAGE_FILE_NAME_MAX)) {
            PRES_STORAGE_PARAM_ERROR(__func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", word);
            return false;
        }
    }
    const size_t length = strnlen(src, PRES_PERSISTENT_STORAGE_FILE_NAME_MAX + 1);
    if (length > PRES_PERSISTENT_STORAGE_FILE_NAME_MAX) {
        PRES_STORAGE_PARAM_ERROR(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", word);
        return false;
    }
    memcpy(*dst, src, length + 1);
    return true;
}

/* A file name that may stand as the value of a driver attribute. */
bool isSafeAttributeValue(const char *name)
{
    for (const unsigned char *p = (const unsigned char *)name; *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7F || *p == ';' || *p == '{' || *p == '}' || *p == '=') {
            return false;
        }
    }
    return true;
}

} // namespace

const char *PRESPersistentJournalKind_toStr(PRESPersistentJournalKind kind) noexcept
{
    static const char *const kNames[] = {"DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL"};
    return kind >= 0 && kind < (int32_t)(sizeof(kNames) / sizeof(kNames[0])) ? kNames[kind] : "OFF";
}

const char *PRESPersistentSynchronizationKind_toStr(PRESPersistentSynchronizationKind kind) noexcept
{
    return kind == PRES_PERSISTENT_SYNCHRONIZATION_NORMAL
               ? "NORMAL"
               : (kind == PRES_PERSISTENT_SYNCHRONIZATION_FULL ? "FULL" : "OFF");
}

int32_t PRESPersistentStorageSettings_compare(const struct PRESPersistentStorageSettings *a,
                                              const struct PRESPersistentStorageSettings *b) noexcept
{
    int32_t c = sign(a->enable, b->enable);
    if (c == 0) {
        c = sign(a->journalKind, b->journalKind);
    }
    if (c == 0) {
        c = sign(a->synchronizationKind, b->synchronizationKind);
    }
    if (c == 0) {
        c = sign(a->vacuum, b->vacuum);
    }
    if (c == 0) {
        c = compareNames(a->fileName, b->fileName);
    }
    if (c == 0) {
        c = compareNames(a->traceFileName, b->traceFileName);
    }
    return c;
}

int32_t PRESPersistentStorageSettings_copy(struct PRESPersistentStorageSettings *dst,
                                           const struct PRESPersistentStorageSettings *src, int32_t shallow,
                                           int32_t allocate, int32_t freeOld) noexcept
{
    dst->enable = src->enable;
    dst->journalKind = src->journalKind;
    dst->synchronizationKind = src->synchronizationKind;
    dst->vacuum = src->vacuum;
    if (shallow) {
        if (freeOld) {
            if (dst->fileName != src->fileName) {
                freeName(&dst->fileName);
            }
            if (dst->traceFileName != src->traceFileName) {
                freeName(&dst->traceFileName);
            }
        }
        dst->fileName = src->fileName;
        dst->traceFileName = src->traceFileName;
    } else {
        if (!copyName(&dst->fileName, src->fileName, allocate, freeOld, "fileName") ||
            !copyName(&dst->traceFileName, src->traceFileName, allocate, freeOld, "traceFileName")) {
            return 0;
        }
    }
    memcpy(dst->furtherSettings, src->furtherSettings, sizeof(dst->furtherSettings));
    return 1;
}

int32_t PRESDurabilityQosPolicy_copy(struct PRESDurabilityQosPolicy *dst, const struct PRESDurabilityQosPolicy *src,
                                     int32_t shallow, int32_t allocate, int32_t freeOld) noexcept
{
    dst->kind = src->kind;
    dst->directCommunication = src->directCommunication;
    dst->writerDepth = src->writerDepth;
    if (!PRESPersistentStorageSettings_copy(&dst->storageSettings, &src->storageSettings, shallow, allocate, freeOld)) {
        PRES_STORAGE_PARAM_ERROR(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "storageSettings.\n");
        return 0;
    }
    return 1;
}

void PRESDurabilityQosPolicy_finalize(struct PRESDurabilityQosPolicy *policy) noexcept
{
    freeName(&policy->storageSettings.fileName);
    freeName(&policy->storageSettings.traceFileName);
}

char *PRESPersistentStorageSettings_toDSN(const struct PRESPersistentStorageSettings *settings) noexcept
{
    const char *file = settings->fileName;
    const char *trace = settings->traceFileName;
    if (file == nullptr || !isSafeAttributeValue(file) || (trace != nullptr && !isSafeAttributeValue(trace))) {
        PRES_STORAGE_PARAM_ERROR(__func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                                 "file name missing or holding ';', '{', '}', '=' or a control "
                                 "character\n");
        return nullptr;
    }
    const char *sync = PRESPersistentSynchronizationKind_toStr(settings->synchronizationKind);
    const char *vacuum = settings->vacuum ? "FULL" : "NONE";
    const char *journal = PRESPersistentJournalKind_toStr(settings->journalKind);
    const char *traceKey = trace != nullptr ? ";Tracefile=" : "";
    const char *traceValue = trace != nullptr ? trace : "";
    const int32_t length =
        ORXOsapiUtility_snprintf(nullptr, 0, kDsnFormat, sync, vacuum, journal, file, traceKey, traceValue);
    if (length < 0) {
        PRES_STORAGE_PARAM_ERROR(__func__, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "DSN string.");
        return nullptr;
    }
    char *dsn = nullptr;
    if (!ORXOsapiHeap_allocateString(&dsn, (size_t)length)) {
        PRES_STORAGE_PARAM_ERROR(__func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", "DSN string.");
        return nullptr;
    }
    if (ORXOsapiUtility_snprintf(dsn, (size_t)length + 1, kDsnFormat, sync, vacuum, journal, file, traceKey,
                                 traceValue) != length) {
        PRES_STORAGE_PARAM_ERROR(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "DSN value.");
        ORXOsapiHeap_freeString(dsn);
        return nullptr;
    }
    return dsn;
}
