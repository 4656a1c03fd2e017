/* The writer operations of the DDS API that the distributed logger's
 * writers call beyond Dds.h: writes with a source timestamp, writes with
 * write parameters, and the writer listener's data-request and
 * data-return callbacks that serve a write made with a cookie in place of
 * the sample (a deferred write).
 *
 *     DDS_DataWriterListener l = DDS_DataWriterListener_INITIALIZER;
 *     l.listener_data = owner;
 *     l.on_data_request = giveCopy;            // the sample of the cookie
 *     l.on_data_return = releaseCopy;          // after it was written
 *     DDS_DataWriter_set_listener(writer, &l, 0);
 *     DDS_WriteParams_t p = DDS_WRITEPARAMS_DEFAULT;
 *     DDS_Cookie_from_pointer(&p.cookie, owner);
 *     DDS_DataWriter_write_w_params_untyped_generalI(writer, NULL, NULL, NULL, &p);
 *
 * Decision: a write with a cookie asks the listener for the sample on the
 * caller's thread, writes it at once and hands it back, so the data that
 * goes out is what on_data_request gave at the time of the write, and the
 * callback never runs on a middleware thread while an area of the writer
 * is held. The writer's property "dds.data_writer.enable_deferred_write" is
 * carried to the core with the writer's other properties; the core's own
 * deferred path (which would request the data again for each send) is not
 * taken, since zephc hands the core the sample itself.
 *
 * Listeners are kept per writer GUID, so a listener never passes to a later
 * writer; DDS_DataWriter_set_listener with null removes it (a writer that
 * is deleted with its listener set leaves one small entry behind).
 * The callbacks run on the thread that writes; set_listener may be called
 * from any thread, and a write in progress uses the listener it found.
 */
#ifndef zephc_DdsWriterListener_h
#define zephc_DdsWriterListener_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"

ORX_EXTERN_C_BEGIN


/* An empty cookie; 0 for null. */
ORXDllExport uint8_t DDS_Cookie_t_initialize(DDS_Cookie_t *self) ORX_NOEXCEPT;
/* Empties the cookie; nothing for null. */
ORXDllExport void DDS_Cookie_t_finalize(DDS_Cookie_t *self) ORX_NOEXCEPT;
/* The cookie holds the pointer's value; 0 for a null cookie. */
ORXDllExport uint8_t DDS_Cookie_from_pointer(DDS_Cookie_t *self, const void *pointer) ORX_NOEXCEPT;
/* The pointer a cookie of from_pointer holds; null for null or a cookie of
 * another length. */
ORXDllExport void *DDS_Cookie_to_pointer(const DDS_Cookie_t *self) ORX_NOEXCEPT;


/* The callbacks of a writer's listener that zephc calls (listener_data
 * first). Absent ones are null. */
typedef void *(*DDS_DataWriterListener_DataRequestCallback)(void *listener_data, DDS_DataWriter *writer,
                                                            const DDS_Cookie_t *cookie);
typedef void (*DDS_DataWriterListener_DataReturnCallback)(void *listener_data, DDS_DataWriter *writer, void *sample,
                                                          const DDS_Cookie_t *cookie);
typedef struct DDS_DataWriterListener {
    void *listener_data;
    /* The sample that a write with this cookie publishes; null refuses
     * the write (ERROR). */
    DDS_DataWriterListener_DataRequestCallback on_data_request;
    /* Called once the sample of on_data_request was written (or refused). */
    DDS_DataWriterListener_DataReturnCallback on_data_return;
} DDS_DataWriterListener;
#define DDS_DataWriterListener_INITIALIZER                                                                             \
    {                                                                                                                  \
        NULL, NULL, NULL                                                                                               \
    }

/* A match status as DDS reports it. */
typedef struct DDS_PublicationMatchedStatus {
    int32_t total_count;
    int32_t current_count;
} DDS_PublicationMatchedStatus;

/* Sets (a copy of) the listener of the writer, or removes it (null). The
 * mask is kept for the DDS signature; zephc calls only the two callbacks
 * above. BAD_PARAMETER for a null writer, OUT_OF_RESOURCES without memory. */
ORXDllExport DDS_ReturnCode_t DDS_DataWriter_set_listener(DDS_DataWriter *writer,
                                                          const DDS_DataWriterListener *listener,
                                                          uint32_t mask) ORX_NOEXCEPT;

/* Writes the sample with the given source timestamp (zephc::Writer::write
 * with a time). BAD_PARAMETER for a null writer, sample or time, or a time
 * of negative seconds or nanoseconds of 10^9 or more; ERROR when the core
 * refuses it. */
ORXDllExport DDS_ReturnCode_t DDS_DataWriter_write_w_timestamp_untyped_generalI(
    DDS_DataWriter *writer, void *reserved1, void *reserved2, const void *sample, const DDS_InstanceHandle_t *handle,
    const DDS_Time_t *sourceTimestamp) ORX_NOEXCEPT;

/* Writes with parameters: with a cookie (length above 0) the sample is the
 * one the writer's listener gives for it (sample is then not read), else
 * sample; with a valid source timestamp that time. BAD_PARAMETER for a null
 * writer or params, no sample and no cookie, or a cookie longer than
 * DDS_COOKIE_MAX_LENGTH; ERROR when no listener gives a sample or the core
 * refuses the write. */
ORXDllExport DDS_ReturnCode_t
DDS_DataWriter_write_w_params_untyped_generalI(DDS_DataWriter *writer, const DDS_InstanceHandle_t *target,
                                               const void *sample, const DDS_WriteParams_t *params) ORX_NOEXCEPT;

/* The writer's publication-matched status. BAD_PARAMETER for a null
 * argument, ERROR when it cannot be read. */
ORXDllExport DDS_ReturnCode_t DDS_DataWriter_get_publication_matched_status(
    DDS_DataWriter *writer, DDS_PublicationMatchedStatus *status) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* zephc_DdsWriterListener_h */
