/* Keeping a protected writer's stored data usable across key revisions:
 * re-encoding what was encoded with a revision the participant retires,
 * re-encoding what a durable history restored under the tokens of this
 * run, handing the writer's crypto tokens to a durable history and storing
 * the participant's key-revision tokens with it.
 *
 * A protected writer that does not batch stores its instance keys encoded
 * (its samples too); an instance's key-revision number is its ordering
 * number (historyOrderSn), stamped by the driver when the instance is made
 * and followed by the history's by-number iteration.
 *
 * Every operation runs with the writer's record held by its caller; the
 * (context) ones put the driver's activity-context entry (the operation
 * and the writer's topic) on the calling thread while they run.
 */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverKeyRevision_h
#define pres_writerHistoryDriver_WriterHistoryDriverKeyRevision_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESWriterHistoryDriver;
struct PRESWriterHistoryDriverInstance;
struct PRESSecurityGenericMessage;
struct VRAKBuffer;
struct VRAKWorker;
struct ZEPH_WriterHistory_Plugin;
struct ZEPH_WriterHistory_Sample;

/* The plug-in slots these operations call beyond the in-memory history's
 * iteration and retransformation slots. The restored values are those
 * PRESWriterHistoryDriver_retransformDurableSerializedData hands on:
 * restored is 1 when the history returned key-revision tokens, tokens the
 * record that holds them (null when none). */
typedef int32_t (*PRESWriterHistoryDriverRetransformInstanceWithParamsFunction)(
    struct ZEPH_WriterHistory_Plugin *plugin, struct PRESWriterHistoryDriverInstance *instance, int32_t restored,
    struct PRESSecurityGenericMessage *tokens, void *history, struct VRAKWorker *worker);
typedef int32_t (*PRESWriterHistoryDriverRetransformSampleWithParamsFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                              struct ZEPH_WriterHistory_Sample *sample,
                                                                              int32_t restored,
                                                                              struct PRESSecurityGenericMessage *tokens,
                                                                              void *history, struct VRAKWorker *worker);
/* Stores the serialized key-revision tokens (buffer) with the history. */
typedef int32_t (*PRESWriterHistoryDriverStoreKeyRevisionStateFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                        void *history, const struct VRAKBuffer *buffer,
                                                                        struct VRAKWorker *worker);

/* (context) The participant retired retiredRevision: every stored sample
 * (each session in order) and every instance key recorded with it is
 * re-encoded through the plug-in's retransformation, and the intervals
 * that recorded it take the active revision. Intervals are processed one
 * at a time; a failure leaves the intervals done with the active revision
 * and the failing one (and those after it) with the retired one. 1
 * (also at once without a writer handle or without key revisions), or 0
 * (logged). */
ORXDllExport int32_t PRESWriterHistoryDriver_retransformInstancesAndSamples(struct PRESWriterHistoryDriver *driver,
                                                                            uint32_t retiredRevision,
                                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* (context) Re-encodes what a durable history restored at creation under
 * the tokens of this run. restored: the key-revision tokens the history
 * stored ({-1, null}: none). With none and no key revisions: nothing, 1.
 * Stored tokens are deserialized under keyMaterial (a wrong key material
 * or tampered tokens: 0, logged without the material). Every registered
 * instance of a keyed writer is re-encoded through the plug-in's
 * retransformInstanceWithParams (its retransformInstance when it offers
 * none) under the same exception as samples, and with key revisions on its
 * number is recorded again with the active revision. Every sample that
 * holds data is re-encoded through the plug-in's retransformSampleWithParams
 * (its retransformSample when it offers none), except, with restored
 * tokens and key revisions on, one whose every encapsulation carries
 * revision 0; a re-encoded sample is recorded again with the active
 * revision. The token record goes back with the kind it was taken as. 1,
 * or 0 (logged; the creation then fails). */
ORXDllExport int32_t PRESWriterHistoryDriver_retransformInstancesAndSamplesWithRestoredKeyRevisionCryptoTokens(
    struct PRESWriterHistoryDriver *driver, const struct VRAKBuffer *restored, const char *keyMaterial,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* (context) Serializes the participant's key-revision tokens under the
 * writer's key material into the participant's key-revision token buffer
 * and hands that buffer to the plug-in's storeKeyRevisionInterceptorState.
 * 1 (also when there is no security participant, no key revisions or the
 * plug-in stores no such state), or 0 (logged). */
ORXDllExport int32_t PRESWriterHistoryDriver_storeKeyRevisionCryptoTokens(struct PRESWriterHistoryDriver *driver,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The writer's own crypto tokens for a durable history, before it is
 * created: a writer-token record is taken from the security channel, the
 * interceptor creates the local writer's tokens into it (the writer handle
 * twice, the GUID of the participant's prefix with object id 2 twice) and
 * they are serialized under keyMaterial into tokenBuffer (the buffer the
 * history receives; grown as needed, heap-owned). On success *message is
 * the record, for PRESWriterHistoryDriver_releaseLocalCryptoTokens; on any
 * failure (logged) the record goes back at once and *message is left as
 * it was. Always 1: a durable history then stores no tokens. */
ORXDllExport int32_t PRESWriterHistoryDriver_getCryptoTokens(struct PRESWriterHistoryDriver *driver,
                                                             struct PRESSecurityGenericMessage **message,
                                                             struct VRAKBuffer *tokenBuffer, const char *keyMaterial,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Frees tokenBuffer's block (zeroed first: serialized tokens are key
 * material) and leaves it {0, null}; gives message (may be null) back to
 * the channel as a writer-token record. */
ORXDllExport void PRESWriterHistoryDriver_releaseLocalCryptoTokens(struct PRESWriterHistoryDriver *driver,
                                                                   struct VRAKBuffer *tokenBuffer,
                                                                   struct PRESSecurityGenericMessage *message,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriverKeyRevision_h */
