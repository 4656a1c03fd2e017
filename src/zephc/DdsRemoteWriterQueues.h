/* Remote-writer queues of a reader, fed by the caller instead of the
 * wire: a thin layer over the core reader's remote-writer queues and its
 * local samples (pres/psService/localEndpoint/PsReaderRemoteWriter.h).
 *
 * A collecting service re-offers what it received through a reader of
 * its own, an isolated one (its property "dds.data_reader.is_isolated" is
 * "true": it matches no writer, ours or a peer's, zephc/Zephc.h): for each
 * remote writer it stands for, it asserts a queue under the writer's GUID,
 * adds that writer's samples, disposes and unregistrations with the
 * writer's GUID and source timestamp, and deletes the queue when the
 * writer leaves. Readers of the isolated reader then take the samples with
 * the original writer as their publication handle.
 *
 * The samples go straight to the reader's committed samples, in the order
 * they are added (the queue itself holds none): the caller is the one
 * that ordered them. A sample is copied with the type's copy slot. Adding
 * for a writer without a queue is refused (PRECONDITION_NOT_MET), so
 * samples of a writer that left are not taken in after its queue went.
 *
 * Threads: any; each call enters the reader's exclusive area alone. */
#ifndef zephc_DdsRemoteWriterQueues_h
#define zephc_DdsRemoteWriterQueues_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"

ORX_EXTERN_C_BEGIN


/* The source timestamp and instance of a received sample. */
ORXDllExport DDS_WriteParams_t DDS_WriteParams_from_sample_info(const DDS_SampleInfo *info) ORX_NOEXCEPT;

/* What a queue takes of the remote writer's publication. */
typedef struct DDS_RemoteWriterQueueQos {
    int32_t durability_kind; /* 0 volatile, 1 transient local, ... */
    int32_t service_kind;    /* the writer participant's service kind */
    const char *entity_name; /* may be null */
    int64_t lifespan_ns;     /* negative: infinite */
    uint16_t vendor_id;
    uint8_t product_version[4];
} DDS_RemoteWriterQueueQos;
extern ORXDllVariable const DDS_RemoteWriterQueueQos DDS_REMOTE_WRITER_QUEUE_QOS_DEFAULT;

/* A queue for the writer in the reader (found when it exists). OK; ERROR
 * when the reader refuses one; BAD_PARAMETER for a null argument. */
ORXDllExport DDS_ReturnCode_t DDS_DataReader_assert_remote_writer_queue(
    DDS_DataReader *reader, const DDS_GUID_t *writer, const DDS_RemoteWriterQueueQos *qos) ORX_NOEXCEPT;
/* OK; PRECONDITION_NOT_MET when the reader has no queue for the writer;
 * ERROR when the reader cannot be reached. */
ORXDllExport DDS_ReturnCode_t DDS_DataReader_delete_remote_writer_queue(DDS_DataReader *reader,
                                                                        const DDS_GUID_t *writer) ORX_NOEXCEPT;

/* One sample of the writer (copied), its dispose (keyed readers only:
 * UNSUPPORTED otherwise) or its unregistration. OK once the reader took
 * or dropped it by its rules; PRECONDITION_NOT_MET without a queue for
 * the writer; BAD_PARAMETER for a null argument; UNSUPPORTED for a sample
 * of a type whose plug-in has no copy slot; ERROR when the reader refused
 * it. */
ORXDllExport DDS_ReturnCode_t DDS_DataReader_add_sample_to_remote_writer_queue_untypedI(
    DDS_DataReader *reader, const void *sample, const DDS_GUID_t *writer, const DDS_WriteParams_t *params) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_DataReader_add_dispose_to_remote_writer_queue_untypedI(
    DDS_DataReader *reader, const DDS_GUID_t *writer, const DDS_WriteParams_t *params) ORX_NOEXCEPT;
ORXDllExport DDS_ReturnCode_t DDS_DataReader_add_unregister_to_remote_writer_queue_untypedI(
    DDS_DataReader *reader, const DDS_GUID_t *writer, const DDS_WriteParams_t *params) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* zephc_DdsRemoteWriterQueues_h */
