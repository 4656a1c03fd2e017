/* The protected path of the writer-history driver: encoding serialized
 * data through the security interceptor and stamping it with the key
 * revision it was encoded with, the freshness of stored data against the
 * participant's current revision, sample signatures, and the byte form of
 * the writer's crypto tokens that a durable history stores.
 *
 * The driver takes no lock: every operation runs with the writer's record
 * held by its caller. The participant's key-revision values are read as
 * they stand.
 */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverSecurity_h
#define pres_writerHistoryDriver_WriterHistoryDriverSecurity_h

#include <stdint.h>

#include "log/Export.h"

/* Results of PRESWriterHistoryDriverSecurity_encode. */
#define PRES_WHD_ENCODE_OK 0
#define PRES_WHD_ENCODE_FAILURE 2
#define PRES_WHD_ENCODE_BUFFER_TOO_SMALL 3
/* Key revisions are 24-bit numbers. */
#define PRES_WHD_KEY_REVISION_MAX 0xFFFFFFu
/* The freshness window never exceeds this many revisions. */
#define PRES_WHD_KEY_REVISION_WINDOW_MAX 8
/* Status bits that enter the signature data: 0, 1 and 22. */
#define PRES_WHD_SIGNED_STATUS_BITS 0x400003u

ORX_EXTERN_C_BEGIN

struct PRESWriterHistoryDriver;
struct PRESWriterHistoryDriverSecurity;
struct PRESWriterHistoryDriverKeyRevisions;
struct PRESSampleSignature;
struct PRESSampleHash;
struct PRESSecurityGenericMessage;
struct VRAKBuffer;
struct VRAKSequenceNumber;
struct VRAKSequenceNumberIntervalList;
struct VRAKWorker;
struct PRESWriterHistoryDriverVirtualWriterInfo;
struct PRESWriterHistoryDriverOriginalWriterInfo;
struct ZEPH_WriterHistory_Plugin;
struct MIGRtpsGuid;

/* Encodes in into out (out->length: the capacity in, the encoded length
 * out; 0 after a size failure) with writerHandle, or the record's own
 * handle when null. With keyRevisionList, records sn there with the active
 * key revision. PRES_WHD_ENCODE_OK, _BUFFER_TOO_SMALL (the interceptor
 * needs more than the capacity) or _FAILURE (logged). */
ORXDllExport int32_t PRESWriterHistoryDriverSecurity_encode(const struct PRESWriterHistoryDriverSecurity *security,
                                                            struct VRAKBuffer *out, const struct VRAKBuffer *in,
                                                            struct VRAKSequenceNumberIntervalList *keyRevisionList,
                                                            const struct VRAKSequenceNumber *sn, void *writerHandle,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Records sn in list with revision as its 4-byte user data. A windowed
 * list whose window is full records nothing for a number below its first
 * interval (success). An ordered list uses its ordered insert, another its
 * explicit insert; an insert that added the number trims a windowed list.
 * 0 when the insert fails. */
ORXDllExport int32_t PRESWriterHistoryDriver_recordKeyRevision(struct VRAKSequenceNumberIntervalList *list,
                                                               const struct VRAKSequenceNumber *sn,
                                                               int32_t revision) ORX_NOEXCEPT;

/* The distance from revision to current on the 24-bit circle: current -
 * revision, or current + 0xFFFFFF - revision when current is smaller. */
ORXDllExport uint32_t PRESWriterHistoryDriver_keyRevisionDistance(uint32_t revision, uint32_t current) ORX_NOEXCEPT;

/* 1 when every encapsulation of the count buffers that holds data (4
 * bytes or more; shorter or empty buffers are passed over) was encoded
 * with a revision inside the freshness window: the smaller of depth and 8
 * with the widening flag, else 1. Always 1 when the revisions are off
 * (keyRevisions null or depth 0). */
ORXDllExport int32_t PRESWriterHistoryDriver_isKeyRevisionFresh(
    const struct PRESWriterHistoryDriverKeyRevisions *keyRevisions, int32_t depth,
    const struct VRAKBuffer *encapsulations, int32_t count) ORX_NOEXCEPT;

/* Fills signature for a sample: a new session epoch, the driver's
 * signature key id as nonce, the plug-ins' signature over the signature
 * data (the status bits reduced to PRES_WHD_SIGNED_STATUS_BITS, hash may
 * be null), length 0 without an interceptor. With withHmac, the express
 * signature under the plug-ins' express-signature key; without such a key
 * the signature carries none (express length 0) - a fixed key of the
 * library's own would authenticate nothing. 0 on failure (logged). */
ORXDllExport int32_t PRESWriterHistoryDriver_generateSampleSignature(
    struct PRESWriterHistoryDriver *driver, struct PRESSampleSignature *signature, int32_t statusBits,
    const struct PRESSampleHash *hash, int32_t withHmac, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The byte form of tokens under keyMaterial (the key-material property's
 * value, never logged) in out. Without tokens: out becomes {0, null} with
 * key revisions on (depth non-zero), {-1, null} with them off; 1. A buffer
 * shorter than the serializer needs is replaced by a new block of at least
 * the need (for the participant's token buffer, growing by doubling up to
 * one revision's size times the depth when that is larger); the new block
 * is allocated before the old one is freed, so a failed allocation leaves
 * out as it was. On success out->length is the serialized length. 0 on
 * failure (logged). */
ORXDllExport int32_t PRESWriterHistoryDriver_encodeLocalTokens(struct PRESWriterHistoryDriver *driver,
                                                               struct VRAKBuffer *out,
                                                               const struct PRESSecurityGenericMessage *tokens,
                                                               const char *keyMaterial,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Installs the writer's crypto tokens a durable history stored (stored,
 * under keyMaterial) as the writer's own: a writer-token record is taken
 * from the channel, filled by the interceptor and installed, and given
 * back in every case. 0 when no record can be had, the tokens do not
 * deserialize (wrong key material) or cannot be installed (logged; the
 * key material itself is never logged). */
ORXDllExport int32_t PRESWriterHistoryDriver_setCryptoTokens(struct PRESWriterHistoryDriver *driver,
                                                             const struct VRAKBuffer *stored, const char *keyMaterial,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The key-revision tokens a durable history stored, back in a record of
 * the channel (kind PRES_WHD_TOKEN_MESSAGE_KIND_KEY_REVISION) for the
 * restore of its data. stored->length -1 (none stored): *message null, 1.
 * Otherwise 1 with *message the record, which the caller gives back with
 * PRESWriterHistoryDriver_returnTokenMessage and the same kind; 0 (and the
 * record given back) when none can be had or the tokens were tampered
 * with (logged). */
ORXDllExport int32_t PRESWriterHistoryDriver_takeRestoredKeyRevisionTokens(struct PRESWriterHistoryDriver *driver,
                                                                           struct PRESSecurityGenericMessage **message,
                                                                           const struct VRAKBuffer *stored,
                                                                           const char *keyMaterial,
                                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives message (may be null) back to the channel with the kind it was
 * taken as. */
ORXDllExport void PRESWriterHistoryDriver_returnTokenMessage(struct PRESWriterHistoryDriver *driver,
                                                             struct PRESSecurityGenericMessage *message, int32_t kind,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The virtual-writer entry of the original writer a write, dispose,
 * unregister, batched sample or end of coherent set names (info: its GUID
 * and sequence number, both rewritten: an all-zero GUID or the writer's
 * virtual GUID becomes the virtual GUID and resolves to the writer's own
 * entry; the unknown sequence number (-1, 0xFFFFFFFF) becomes the entry's
 * next one). A writer first seen gets an entry that starts at (0, 1), or
 * after the last sequence number the history holds for it when the plug-in
 * can tell. Unless skipSequenceCheck is set, a sequence number below the
 * entry's next one is out of order: refused (null, *failReason 16) unless
 * the writer allows out-of-order writes; an accepted number at or above the
 * next one becomes the next one. The caller advances the entry after a
 * successful add. Null on failure with *failReason (may be null) set. */
ORXDllExport struct PRESWriterHistoryDriverVirtualWriterInfo *
PRESWriterHistoryDriver_resolveAndCheckOriginalWriterInfo(struct PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                          struct PRESWriterHistoryDriverOriginalWriterInfo *info,
                                                          int32_t skipSequenceCheck,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The history's last sequence number of an original writer's samples
 * (the plug-in's optional getLastAvailableVirtualSn). */
typedef int32_t (*PRESWriterHistoryDriverGetLastAvailableVirtualSnFunction)(struct ZEPH_WriterHistory_Plugin *plugin,
                                                                            struct VRAKSequenceNumber *sn,
                                                                            void *history,
                                                                            const struct MIGRtpsGuid *guid);

/* 1 when encoding for this writer requires the interceptor handle of the
 * original writer: the low four bits of the writer's entity kind (the
 * lowest byte of its entity id) are 0xB, 0xC, 0xD or 0xE. */
ORXDllExport int32_t PRESWriterHistoryDriver_requireOriginalWriterInterceptorHandleForEncoding(
    const struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;

/* ---- Protected data in the history ---------------------------------------- */

struct ZEPH_WriterHistory_Listener;
struct ZEPH_WriterHistory_Sample;

/* 1 when the writer's payload is protected (it has a security handle and
 * an interceptor that encodes). */
ORXDllExport int32_t PRESWriterHistoryDriver_isPayloadProtected(const struct PRESWriterHistoryDriver *driver)
    ORX_NOEXCEPT;

/* Creates the two key-revision lists (samples and instances) with their
 * pools, when the payload is protected and the participant keeps past key
 * revisions (depth non-zero); nothing otherwise. 1, or 0 (logged; what was
 * made is deleted with the driver). */
ORXDllExport int32_t PRESWriterHistoryDriver_createKeyRevisionLists(struct PRESWriterHistoryDriver *driver,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Deletes the lists, their node allocator and their pools (any may be
 * absent). */
ORXDllExport void PRESWriterHistoryDriver_deleteKeyRevisionLists(struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;

/* Encodes the serialized bytes in buffer (buffer->length of them; the
 * buffer holds capacity bytes) in place and pads the result with zeros to
 * 4 bytes: sn is stamped with the active key revision in the sample list.
 * encodeHandle is the security handle to encode with (null: the writer's).
 * 1, or 0 (logged) with buffer->length unchanged; the plain bytes are then
 * still in the buffer. Encoding comes after compression. */
ORXDllExport int32_t PRESWriterHistoryDriver_encodeSerializedBuffer(struct PRESWriterHistoryDriver *driver,
                                                                    struct VRAKBuffer *buffer, uint32_t capacity,
                                                                    const struct VRAKSequenceNumber *sn,
                                                                    void *encodeHandle,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Encodes the data buffer of every encapsulation of every session's batch
 * in progress (once per batch: bit 1 of batchFlushState). Each is encoded
 * into a serialization buffer of the history that then replaces it; the old
 * one goes back (its plain data overwritten first). Every buffer is
 * encoded before any is replaced: 1, or 0 with *failReason 17 (encoding)
 * and every batch plain and whole, for the next flush to encode. */
ORXDllExport int32_t PRESWriterHistoryDriver_encodeBatches(struct PRESWriterHistoryDriver *driver, uint32_t *failReason,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The history-listener slot called when the history releases a sample: its
 * sequence number leaves the key-revision sample list. 0, or 2 (logged). */
ORXDllExport int32_t PRESWriterHistoryDriver_finalizeSample(struct ZEPH_WriterHistory_Listener *listener,
                                                            struct ZEPH_WriterHistory_Sample *sample,
                                                            void *worker) ORX_NOEXCEPT;

/* Re-encodes data (in place) under the tokens in force: through the
 * interceptor's retransformation, or with durable set its durable one
 * (restoredTokens, the record of restored key-revision tokens or 0, and
 * restored handed on unchanged). The scratch is the driver's decodeBuffer,
 * taken from the history sized to the data and given back in every case
 * (zeroed first: it held plain data). 0 on success, 2 on failure (logged). */
ORXDllExport int32_t PRESWriterHistoryDriver_retransformSerializedDataWithParams(
    struct ZEPH_WriterHistory_Listener *listener, struct VRAKBuffer *data, int32_t durable, int32_t restored,
    uint64_t restoredTokens, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The two history-listener slots over it: without the durable values (as
 * the in-memory history calls it, once per encapsulation buffer with that
 * encapsulation's identifier, which the re-encoding does not need), and
 * with them. */
ORXDllExport int32_t PRESWriterHistoryDriver_retransformSerializedData(struct ZEPH_WriterHistory_Listener *listener,
                                                                       struct VRAKBuffer *data,
                                                                       uint16_t encapsulationId,
                                                                       void *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESWriterHistoryDriver_retransformDurableSerializedData(
    struct ZEPH_WriterHistory_Listener *listener, struct VRAKBuffer *data, uint64_t restoredTokens, int32_t restored,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Sets the history-listener slots of a protected writer (finalizeSample
 * with key revisions on, the two retransformation slots). */
ORXDllExport void PRESWriterHistoryDriver_installSecuritySlots(struct PRESWriterHistoryDriver *driver) ORX_NOEXCEPT;

/* The freshness rule for data about to be handed out: when one of the count
 * encapsulation buffers (data of 4 bytes or more) was encoded with a
 * revision outside the freshness window, every buffer with data is
 * re-encoded in place (through the plug-in's retransformSample (plug-in,
 * sample, history, worker) when it offers one and sample is given, else
 * through the interceptor) and sn is stamped again with
 * the active revision in list (may be null). Nothing when the data is
 * fresh or key revisions are off. 1, or 0 (logged): the data must not be
 * handed out. */
ORXDllExport int32_t PRESWriterHistoryDriver_refreshKeyRevision(struct PRESWriterHistoryDriver *driver,
                                                                struct ZEPH_WriterHistory_Sample *sample,
                                                                struct VRAKBuffer *encapsulations, int32_t count,
                                                                struct VRAKSequenceNumberIntervalList *list,
                                                                const struct VRAKSequenceNumber *sn,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The freshness rule for a stored sample about to be lent out: applies to
 * a sample whose SN the key-revision sample list holds (it was encoded and
 * stamped), with its serialized-data buffers, through the plug-in's
 * retransformSample when it offers one. 1 (fresh, refreshed, or not
 * stamped), or 0 (logged): the sample must not be lent. */
ORXDllExport int32_t PRESWriterHistoryDriver_refreshSampleKeyRevision(struct PRESWriterHistoryDriver *driver,
                                                                      struct ZEPH_WriterHistory_Sample *sample,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Overwrites a string that held key material with zeros (null: nothing). */
ORXDllExport void PRESWriterHistoryDriver_zeroKeyMaterial(char *keyMaterial) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_writerHistoryDriver_WriterHistoryDriverSecurity_h */
