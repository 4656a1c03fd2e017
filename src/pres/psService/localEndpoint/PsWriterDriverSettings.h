/* The settings a local writer's enabling hands its writer-history driver
 * beside the sample and instance limits (PsWriterEnable.cpp fills those):
 *
 * - sample keep durations: the reliable protocol's minimal and maximal
 *   sample keep durations and its sample separation. A writer whose
 *   protocol settings were never given (made without a property) keeps
 *   them infinite;
 * - autopurge delays of unregistered and disposed instances from the
 *   writer data lifecycle; an unset delay (seconds -1) stays infinite;
 * - the durability kind in force. A durable writer (transient local,
 *   transient, persistent) may lower it locally with
 *   "dds.data_writer.history.local_durability" ("DDS_VOLATILE_DURABILITY_QOS"
 *   or "DDS_TRANSIENT_LOCAL_DURABILITY_QOS", case ignored; any other text
 *   fails) or, when that is absent, with
 *   "dds.data_writer.history.purge_samples_after_acknowledgment" (true:
 *   volatile). A volatile writer reads neither;
 * - the persistent-storage settings of the durability; when they are
 *   enabled the history restores what it stored, keeps no in-memory state
 *   and sizes its caches from the writer's resource limits;
 * - the initial send window (0 when the history sample limit is the
 *   window: the history itself bounds it);
 * - "dds.data_writer.history.allow_out_of_order_write",
 *   "dds.data_writer.history.source_timestamp_based_autopurge_instances_delay",
 *   "dds.data_writer.history.key_material_key" (writer, else participant),
 *   "dds.data_writer.protocol.keep_reader_appack_state" and
 *   "dds.data_writer.history.enable_virtual_writer_info_tracking" (writer);
 * - the largest message the transports take (the smallest maximum of the
 *   installed transports; left 0 without a network configurator);
 * - "dds.xtypes.compliance_mask" and "dds.rpc.compliance_mask" (writer,
 *   else participant; default the process-wide masks);
 * - "dds.participant.endianness" (writer, else participant): -1 the
 *   platform's order, 0 big, 1 little endian; any other value fails;
 * - the key-hash settings of a keyed writer. A writer of the builtin
 *   discovery types (key kind 1) reads them from the participant's
 *   "dds.participant.discovery_data_writer.protocol.*" properties, the
 *   liveliness writer from "dds.participant.inter_participant_data_writer.
 *   protocol.*"; a user writer takes disable_inline_keyhash from its
 *   protocol settings and "dds.data_writer.protocol.disable_inline_keyhash_
 *   in_dispose" (writer, else participant). A user writer serializes the
 *   key with a dispose: its protocol settings have no switch that turns it
 *   off, and peers that cannot read a key hash alone still find the
 *   instance;
 * - the virtual-heartbeat flag (PRESWriterHistoryDriverProperty);
 * - sample signatures: forced by the writer's setting, else
 *   "dds.data_writer.compute_sample_signature" (writer); a signing writer
 *   stamps its signatures with the participant's epoch id;
 * - whether the type needs filtering on serialized data (given).
 *
 * Property lists are read only; the driver property takes pointers into
 * them (key material key) and into the durability (file names), which the
 * driver copies when it is made. No lock; the caller holds the writer's
 * record.
 */
#ifndef pres_psService_PsWriterDriverSettings_h
#define pres_psService_PsWriterDriverSettings_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct ORXNetioConfigurator;
struct PRESDurabilityQosPolicy;
struct PRESPsResourceLimits;
struct PRESPsWriterDataLifecycle;
struct PRESPsWriterProtocolSettings;
struct PRESSequenceProperty;
struct PRESPsService;
struct PRESWriterHistoryDriverProperty;
struct VRAKWeakReference;
struct VRAKWorker;

struct PRESPsWriterDriverSettingsInput {
    const struct PRESDurabilityQosPolicy *durability;
    const struct PRESPsWriterDataLifecycle *lifecycle;
    /* Null: the writer's protocol settings were never given. */
    const struct PRESPsWriterProtocolSettings *protocol;
    const struct PRESPsResourceLimits *resourceLimits;
    /* The limit that bounds the send window: maximal batches of a batching
     * writer, else maximal samples; -1 unlimited. */
    int32_t historySampleLimit;
    const struct PRESSequenceProperty *writerProperties;      /* may be null */
    const struct PRESSequenceProperty *participantProperties; /* may be null */
    struct ORXNetioConfigurator *configurator;                /* may be null */
    /* Keys: the entity kind is a keyed one, the type's key kind and the
     * writer's object id. */
    int32_t keyed;
    int32_t keyKind;
    uint32_t objectId;
    /* Virtual heartbeats. */
    int32_t reliabilityKind;
    int32_t accessScope;
    int32_t keepsOwnVirtualGuid; /* 1: the writer's own virtual GUID under group access scope */
    /* Sample signatures. */
    int32_t signatureRequired;  /* the writer's setting that forces them */
    int32_t signatureCompanion; /* the writer's setting beside it */
    uint32_t epochId;           /* the participant's */
    int32_t filterOnSerialized; /* the type needs filtering on serialized data */
};

/* Fills the members of property described above. 1, or 0 after logging
 * ERROR under method when a property holds a value of the wrong kind or
 * the transports' message size cannot be read; property may then hold
 * some of the values. */
ORXDllExport int32_t PRESPsService_fillWriterDriverSettings(struct PRESWriterHistoryDriverProperty *property,
                                                            const struct PRESPsWriterDriverSettingsInput *in,
                                                            const char *method, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* *requiresFilter := whether the type of the topic behind topicRef needs
 * filtering on serialized data (0 without a participant). 1, or 0 after
 * logging ERROR when the topic's local type cannot be read (the caller
 * logs what it failed to do). */
ORXDllExport int32_t PRESPsService_typeRequiresFilterOnSerialized(struct PRESPsService *service,
                                                                  const struct VRAKWeakReference *topicRef,
                                                                  int32_t *requiresFilter,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterDriverSettings_h */
