/* The instance side of the writer-history driver: key hashes of GUID keys,
 * registering instances with the plug-in, pruning expired entries, and the
 * history-listener callbacks that tell the owner an instance was replaced
 * or a sample removed.
 *
 * The owner's callbacks keep the generic slot type of the listener record;
 * the signatures below are the ones the driver calls them with. */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverInstance_h
#define pres_writerHistoryDriver_WriterHistoryDriverInstance_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* onInstanceReplaced: non-zero on success. */
typedef int32_t (*PRESWriterHistoryDriverOnInstanceReplacedFunction)(
    struct PRESWriterHistoryDriverListener *listener, const struct MIGRtpsKeyHash *keyHash,
    struct PRESWriterHistoryDriverListenerContext *context);
/* onSampleRemoved: non-zero on success. */
typedef int32_t (*PRESWriterHistoryDriverOnSampleRemovedFunction)(
    struct PRESWriterHistoryDriverListener *listener, const void *sample,
    struct PRESWriterHistoryDriverListenerContext *context);
/* onNotify: the owner's notification with two values of the history. */
typedef void (*PRESWriterHistoryDriverOnNotifyFunction)(struct PRESWriterHistoryDriverListener *listener, void *first,
                                                        struct PRESWriterHistoryDriverListenerContext *context,
                                                        void *second);

/* The key hash of a GUID key: the four words, each big-endian. */
ORXDllExport void PRESWriterHistoryDriver_keyHashFromGuid(struct MIGRtpsKeyHash *keyHash,
                                                          const struct MIGRtpsGuid *guid) ORX_NOEXCEPT;
/* The inverse of PRESWriterHistoryDriver_keyHashFromGuid. */
ORXDllExport void PRESWriterHistoryDriver_guidFromKeyHash(struct MIGRtpsGuid *guid,
                                                          const struct MIGRtpsKeyHash *keyHash) ORX_NOEXCEPT;

/* Registers the instance of sample (keyHash null or nil: computed from the
 * sample). 1 with *handle set; 0 with *failReason set (6: the key hash
 * cannot be computed; else the translated plug-in result). */
ORXDllExport int32_t PRESWriterHistoryDriver_registerInstance(struct PRESWriterHistoryDriver *driver,
                                                              uint32_t *failReason, struct MIGRtpsKeyHash *handle,
                                                              void *sample, const struct MIGRtpsKeyHash *keyHash,
                                                              const struct ORXNtpTime *sourceTimestamp,
                                                              const struct ORXNtpTime *now,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The same for a GUID key (four words in host order). */
ORXDllExport int32_t PRESWriterHistoryDriver_registerInstanceX(struct PRESWriterHistoryDriver *driver,
                                                               uint32_t *failReason, struct MIGRtpsKeyHash *handle,
                                                               const struct MIGRtpsGuid *guidKey,
                                                               const struct ORXNtpTime *sourceTimestamp,
                                                               const struct ORXNtpTime *now,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Drops expired samples: non-zero when the plug-in pruned some, 0 when it
 * pruned none or failed (logged). */
ORXDllExport int32_t PRESWriterHistoryDriver_pruneExpiredEntries(struct PRESWriterHistoryDriver *driver,
                                                                 const struct ORXNtpTime *now, int32_t onlyOne,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* History-listener slots. */
ORXDllExport int32_t PRESWriterHistoryDriver_onReplaceInstance(struct ZEPH_WriterHistory_Listener *listener,
                                                               const struct MIGRtpsKeyHash *keyHash,
                                                               void *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_onRemoveSample(struct ZEPH_WriterHistory_Listener *listener,
                                                            const struct VRAKBuffer *serializedData,
                                                            void *worker) ORX_NOEXCEPT;
/* Hands a notification of the history to the owner's onNotify. 0. */
ORXDllExport int32_t PRESWriterHistoryDriver_notifyOwner(struct PRESWriterHistoryDriver *driver, void *first,
                                                         void *second) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriverInstance_h */
