/* Durability and persistent-storage settings.
 *
 * A durability policy may ask for persistent storage: writer-history samples
 * or durable reader state are then kept in an SQLite file reached through
 * the SQLite ODBC driver. The settings name the file (and an optional ODBC
 * trace file), the journal mode, the synchronisation and the vacuum; toDSN
 * turns them into the connection attributes the driver reads.
 *
 * The file names are outside input turned into driver attributes: a name
 * holding ';', '{', '}', '=' or a control character could add attributes of
 * its own (one of the driver's attributes loads a library), so toDSN refuses
 * such names. Pure values: any thread, under the owner's lock.
 */
#ifndef pres_common_PersistentStorage_h
#define pres_common_PersistentStorage_h

#include <stdint.h>

#include "log/Export.h"

/* Longest file name, without the NUL; deep copies allocate this plus one. */
#define PRES_PERSISTENT_STORAGE_FILE_NAME_MAX 255
#define PRES_PERSISTENT_STORAGE_FURTHER_WORDS 9

ORX_EXTERN_C_BEGIN

typedef int32_t PRESPersistentJournalKind;
#define PRES_PERSISTENT_JOURNAL_DELETE 0
#define PRES_PERSISTENT_JOURNAL_TRUNCATE 1
#define PRES_PERSISTENT_JOURNAL_PERSIST 2
#define PRES_PERSISTENT_JOURNAL_MEMORY 3
#define PRES_PERSISTENT_JOURNAL_WAL 4
#define PRES_PERSISTENT_JOURNAL_OFF 5 /* and any other value */

typedef int32_t PRESPersistentSynchronizationKind;
#define PRES_PERSISTENT_SYNCHRONIZATION_NORMAL 0
#define PRES_PERSISTENT_SYNCHRONIZATION_FULL 1
#define PRES_PERSISTENT_SYNCHRONIZATION_OFF 2 /* and any other value */

struct PRESPersistentStorageSettings {
    int32_t enable;
    char *fileName;      /* at most 255 characters */
    char *traceFileName; /* at most 255 characters, or null */
    PRESPersistentJournalKind journalKind;
    PRESPersistentSynchronizationKind synchronizationKind;
    int32_t vacuum;
    /* carried by the copy; neither compared nor used in the DSN */
    int32_t furtherSettings[PRES_PERSISTENT_STORAGE_FURTHER_WORDS];
};

struct PRESDurabilityQosPolicy {
    int32_t kind;
    int32_t directCommunication;
    int32_t writerDepth;
    struct PRESPersistentStorageSettings storageSettings;
};

/* "DELETE", "TRUNCATE", "PERSIST", "MEMORY", "WAL", "OFF" for any other
 * kind. Kind 2 is SQLite's journal mode "PERSIST" (a name the driver
 * passes to SQLite, which would ignore any other spelling). */
ORXDllExport const char *PRESPersistentJournalKind_toStr(PRESPersistentJournalKind kind) ORX_NOEXCEPT;
/* "NORMAL", "FULL", "OFF" for any other kind. */
ORXDllExport const char *PRESPersistentSynchronizationKind_toStr(PRESPersistentSynchronizationKind kind) ORX_NOEXCEPT;
/* enable, journal kind, synchronisation kind, vacuum, then the file names
 * and the trace file names as unsigned bytes (null before any text). */
ORXDllExport int32_t PRESPersistentStorageSettings_compare(const struct PRESPersistentStorageSettings *a,
                                                           const struct PRESPersistentStorageSettings *b) ORX_NOEXCEPT;
/* Shallow: dst takes src's string pointers (freeing its own first with
 * freeOld). Deep: each string is copied into dst's buffer of 256 bytes,
 * allocated when dst has none and allocate is set (skipped otherwise); a
 * string of 256 characters or more fails. 1 or 0 (logged); a failure may
 * leave the file name copied and the trace file name not. */
ORXDllExport int32_t PRESPersistentStorageSettings_copy(struct PRESPersistentStorageSettings *dst,
                                                        const struct PRESPersistentStorageSettings *src,
                                                        int32_t shallow, int32_t allocate,
                                                        int32_t freeOld) ORX_NOEXCEPT;
ORXDllExport int32_t PRESDurabilityQosPolicy_copy(struct PRESDurabilityQosPolicy *dst,
                                                  const struct PRESDurabilityQosPolicy *src, int32_t shallow,
                                                  int32_t allocate, int32_t freeOld) ORX_NOEXCEPT;
/* Frees the two file names (heap strings) and sets them to null. */
ORXDllExport void PRESDurabilityQosPolicy_finalize(struct PRESDurabilityQosPolicy *policy) ORX_NOEXCEPT;
/* The SQLite ODBC connection attributes of the settings, a new heap string
 * (free with ORXOsapiHeap_freeString), or null (logged). Unlike a plain
 * formatting of the names, a null file name, or a name that holds
 * ';', '{', '}', '=' or a control character, is refused (null). */
ORXDllExport char *
PRESPersistentStorageSettings_toDSN(const struct PRESPersistentStorageSettings *settings) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_common_PersistentStorage_h */
