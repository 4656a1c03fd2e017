/* The participant's registry of content filter classes, the
 * "contentFilterType" table. A class is a record of filter functions and an
 * opaque filter object registered under a name (kept in the string table).
 * The registry counts the content-filtered topics that use each class and
 * refuses to unregister a class in use.
 *
 * The core registers one class itself when the participant is set up: the
 * default class "ORXSQLFILTER", whose compile accepts every expression and
 * whose evaluations pass every sample.
 *
 * Result-code out-parameters may be null; they are set to PRES_RETURN_ERROR
 * on entry. Registration and unregistration lock the table; lookups and
 * name queries read without the table lock. Any thread with its own worker.
 */
#ifndef pres_participant_ContentFilterType_h
#define pres_participant_ContentFilterType_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "vrak/table/WeakReference.h"

#define PRES_CONTENT_FILTER_TYPE_DEFAULT_NAME "ORXSQLFILTER"
#define PRES_CONTENT_FILTER_TYPE_SYNC_NAME "DDSSyncFilter"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* compile: (context, filter object, expression, parameters, parameter
 * count, TypeCode, type support, previous compiled data or null, error
 * out: 0 success) -> compiled data. */
typedef void *(*PRESContentFilterCompileFunction)(int32_t context, void *filterObject, const char *expression,
                                                  const char **parameters, int32_t parameterCount, const void *typeCode,
                                                  void *typeSupport, void *previousCompiledData, int32_t *errorCode);
/* evaluate (on a deserialized sample) and evaluateOnSerialized: (context,
 * filter object, compiled data, sample, filter sample info) -> 1 pass. */
typedef int32_t (*PRESContentFilterEvaluateFunction)(int32_t context, void *filterObject, void *compiledData,
                                                     const void *sample, const void *sampleInfo);
typedef void *(*PRESContentFilterWriterEvaluateFunction)(void *filterObject, void *writerData, const void *sample,
                                                         const void *sampleInfo);
typedef int32_t (*PRESContentFilterGetFilterInfoFunction)(int32_t context, void *filterObject, void *compiledData);
typedef void (*PRESContentFilterFinalizeFunction)(int32_t context, void *filterObject, void *compiledData);
typedef void *(*PRESContentFilterWriterAttachFunction)(void *filterObject, void *writerInfo, int32_t *errorCode);
typedef void (*PRESContentFilterWriterFinalizeFunction)(void *filterObject, void *writerData);
typedef void (*PRESContentFilterWriterReturnLoanFunction)(void *filterObject, void *writerData, void *result);
/* writerCompile: a remote reader's filter compiled for one writer that the
 * class has attached (writerData from writerAttach): (filter object, writer
 * data, the reader's compiled data, expression, parameters, parameter
 * count, TypeCode, type support, the match's weak reference, results out,
 * error out: 0 success, 1 compile error). results[0] is non-zero when the
 * filter reads key members only, results[1] when the class evaluates this
 * reader itself among all readers of the writer (writerEvaluate). */
typedef void (*PRESContentFilterWriterCompileFunction)(void *filterObject, void *writerData, void *compiledData,
                                                       const char *expression, const char **parameters,
                                                       int32_t parameterCount, const void *typeCode, void *typeSupport,
                                                       const struct VRAKWeakReference *matchRef, int32_t results[2],
                                                       int32_t *errorCode);
/* writerRemoveReader: the remote reader of the match leaves the writer's
 * filter state: (the reader's compiled data, writer data, the match's weak
 * reference). */
typedef void (*PRESContentFilterWriterRemoveReaderFunction)(void *compiledData, void *writerData,
                                                            const struct VRAKWeakReference *matchRef);

/* A filter class as registered and as looked up. Unsupported slots are
 * null. The participant stores every slot and hands it back; the service's
 * writers call the writer slots (writerCompile, writerEvaluate,
 * writerRemoveReader, writerAttach, writerFinalize, writerReturnLoan). */
struct PRESContentFilterType {
    PRESContentFilterCompileFunction compile;
    PRESContentFilterWriterCompileFunction writerCompile;
    PRESContentFilterEvaluateFunction evaluate;
    PRESContentFilterWriterEvaluateFunction writerEvaluate;
    PRESContentFilterEvaluateFunction evaluateOnSerialized;
    PRESContentFilterGetFilterInfoFunction getFilterInfo;
    PRESContentFilterFinalizeFunction finalize;
    PRESContentFilterWriterRemoveReaderFunction writerRemoveReader;
    PRESContentFilterWriterAttachFunction writerAttach;
    PRESContentFilterWriterFinalizeFunction writerFinalize;
    PRESContentFilterWriterReturnLoanFunction writerReturnLoan;
    int32_t registrationFlag;
    int32_t isSyncFilter;
    void *filterObject;
};

/* The table's read-only area: a reserved word, the eleven slots, the filter
 * object, the registration flag and the sync flag. Two are equal when
 * compile, evaluate, evaluateOnSerialized and the filter object are. */
struct PRESContentFilterTypeRO {
    void *reserved;
    PRESContentFilterCompileFunction compile;
    PRESContentFilterWriterCompileFunction writerCompile;
    PRESContentFilterEvaluateFunction evaluate;
    PRESContentFilterWriterEvaluateFunction writerEvaluate;
    PRESContentFilterEvaluateFunction evaluateOnSerialized;
    PRESContentFilterGetFilterInfoFunction getFilterInfo;
    PRESContentFilterFinalizeFunction finalize;
    PRESContentFilterWriterRemoveReaderFunction writerRemoveReader;
    PRESContentFilterWriterAttachFunction writerAttach;
    PRESContentFilterWriterFinalizeFunction writerFinalize;
    PRESContentFilterWriterReturnLoanFunction writerReturnLoan;
    void *filterObject;
    int32_t registrationFlag;
    int32_t isSyncFilter;
};

/* The table's read-write area. */
struct PRESContentFilterTypeRW {
    void *reserved;         /* null; cleared by the clean-up hook */
    int32_t referenceCount; /* content-filtered topics using the class */
    struct VRAKWeakReference self;
};

/* Stores a copy of filterType under name (its registrationFlag member is
 * not read: the argument is stored; isSyncFilter is 1 for the name
 * "DDSSyncFilter"). PRES_RETURN_ALREADY_EXISTS when the name is taken:
 * "already exists" when by an equal class, "not unique" otherwise. A failed
 * registration leaves the name's string count as it was. */
ORXDllExport int32_t PRESParticipant_registerContentFilterType(struct PRESParticipant *participant,
                                                               PRESReturnCode_t *resultCode, const char *name,
                                                               const struct PRESContentFilterType *filterType,
                                                               int32_t registrationFlag,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Removes the class and hands its filter object to filterObjectOut (may be
 * null). PRES_RETURN_NOT_FOUND when not registered,
 * PRES_RETURN_ENTITY_NOT_EMPTY while a content-filtered topic uses it. The
 * attached service is then told (filterServiceHooks of the participant);
 * when it reports a failure the result is 0, yet the class is removed and
 * its name reference released all the same. The result code is never set
 * to PRES_RETURN_OK; the boolean tells success. */
ORXDllExport int32_t PRESParticipant_unregisterContentFilterType(struct PRESParticipant *participant,
                                                                 PRESReturnCode_t *resultCode, const char *name,
                                                                 void **filterObjectOut,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Copies the class into filterTypeOut; with weakReferenceOut also its
 * record's weak reference, and then with addReference non-zero one more
 * user is counted (addReference without weakReferenceOut counts nothing). */
ORXDllExport int32_t PRESParticipant_lookupContentFilterType(struct PRESParticipant *participant, const char *name,
                                                             struct PRESContentFilterType *filterTypeOut,
                                                             struct VRAKWeakReference *weakReferenceOut,
                                                             int32_t addReference,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Counts one user less of the class of the weak reference (the third
 * argument is not read). */
ORXDllExport int32_t PRESParticipant_updateReferenceCountContentFilterType(
    struct PRESParticipant *participant, const struct VRAKWeakReference *weakReference, int32_t ignored,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The class's name (owned by the string table), or null. */
ORXDllExport const char *PRESParticipant_getContentFilterTypeName(struct PRESParticipant *participant,
                                                                  const struct VRAKWeakReference *weakReference,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
/* count = number of registered classes. With names, each name in table
 * order: with copyNames, names[i] (null or a heap string) is reallocated to
 * the name's length + 1 and the name copied; else names[i] points at the
 * string table's text. names must have room for count entries. */
ORXDllExport int32_t PRESParticipant_getContentFilterTypes(struct PRESParticipant *participant, char **names,
                                                           int32_t *count, int32_t copyNames,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Registers the default class "ORXSQLFILTER" with registration flag 1. */
ORXDllExport int32_t PRESContentFilteredTopic_registerDefaultFilter(struct PRESParticipant *participant,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The default class's compile: error 0, a pointer to a constant 1. */
ORXDllExport void *PRESContentFilterSQLCompile(int32_t context, void *filterObject, const char *expression,
                                               const char **parameters, int32_t parameterCount, const void *typeCode,
                                               void *typeSupport, void *previousCompiledData,
                                               int32_t *errorCode) ORX_NOEXCEPT;

/* Table callbacks. */
ORXDllExport int PRESParticipant_compareContentFilterTypeRO(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport int PRESParticipant_compareContentFilterTypeRW(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_printContentFilterTypeRO(const void *area, const char *description,
                                                           int32_t indent) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_printContentFilterTypeRW(const void *area, const char *description,
                                                           int32_t indent) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_cleanupContentFilterTypeRecord(void *participant, const void *key,
                                                                 const void *readOnlyArea, void *readWriteArea,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ContentFilterType_h */
