/* The writer listeners and parameterised writes of DdsWriterListener.h.
 *
 * Records: one process-wide table of (writer GUID, listener) rows, fixed in
 * size so that setting a listener allocates nothing; guarded by one mutex
 * that is held only to copy a row in or out, never while a callback runs. */
#include "zephc/DdsWriterListener.h"

#include <string.h>

#include <mutex>

#include "zephc/DdsServiceRequest_impl.h"
#include "zephc/Zephc.h"

const DDS_WriteParams_t DDS_WRITEPARAMS_DEFAULT = {{0, {0}}, {{0}, 16, 0}, {DDS_TIME_INVALID_SEC, 0u}, {{0}}};

namespace zeph::zephc::detail {
namespace {

/* Writers with a listener at once, process-wide. */
constexpr size_t WRITER_LISTENER_ROWS = 256;

struct WriterListenerRow {
    ::zephc::Guid writer;
    bool used;
    DDS_DataWriterListener listener;
};

struct WriterListenerTable {
    std::mutex lock;
    WriterListenerRow rows[WRITER_LISTENER_ROWS];
};

WriterListenerTable &writerListenerTable()
{
    static WriterListenerTable table{};
    return table;
}

bool sameWriterGuid(const ::zephc::Guid &a, const ::zephc::Guid &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId && a.objectId == b.objectId;
}

::zephc::Writer *listenedWriter(DDS_DataWriter *w) { return reinterpret_cast<::zephc::Writer *>(w); }

/* The listener of the writer into *out; false when it has none. */
bool writerListenerOf(DDS_DataWriter *writer, DDS_DataWriterListener *out)
{
    const ::zephc::Guid &guid = listenedWriter(writer)->guid();
    WriterListenerTable &table = writerListenerTable();
    std::lock_guard<std::mutex> hold(table.lock);
    for (const WriterListenerRow &row : table.rows) {
        if (row.used && sameWriterGuid(row.writer, guid)) {
            *out = row.listener;
            return true;
        }
    }
    return false;
}

/* Nanoseconds since the epoch of a valid DDS time; -1 for an invalid one. */
int64_t writeTimeNanoseconds(const DDS_Time_t &t)
{
    if (t.sec < 0 || t.nanosec >= 1000000000u || t.sec > INT64_MAX / 1000000000LL - 1) return -1;
    return t.sec * 1000000000LL + (int64_t)t.nanosec;
}

DDS_ReturnCode_t writeSampleAt(DDS_DataWriter *writer, const void *sample, const DDS_Time_t &stamp)
{
    bool written = false;
    if (stamp.sec == DDS_TIME_INVALID_SEC) {
        written = listenedWriter(writer)->write(sample);
    } else {
        const int64_t ns = writeTimeNanoseconds(stamp);
        if (ns < 0) return DDS_RETCODE_BAD_PARAMETER;
        written = listenedWriter(writer)->write(sample, ns);
    }
    return written ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;
}

/* A write with a cookie: the listener's sample, written and handed back. */
DDS_ReturnCode_t writeRequestedSample(DDS_DataWriter *writer, const DDS_WriteParams_t &params)
{
    DDS_DataWriterListener listener;
    if (!writerListenerOf(writer, &listener) || listener.on_data_request == nullptr) return DDS_RETCODE_ERROR;
    void *sample = listener.on_data_request(listener.listener_data, writer, &params.cookie);
    if (sample == nullptr) return DDS_RETCODE_ERROR;
    const DDS_ReturnCode_t result = writeSampleAt(writer, sample, params.source_timestamp);
    if (listener.on_data_return != nullptr) {
        listener.on_data_return(listener.listener_data, writer, sample, &params.cookie);
    }
    return result;
}

} // namespace
} // namespace zeph::zephc::detail

using namespace zeph::zephc::detail;

extern "C" {

uint8_t DDS_Cookie_t_initialize(DDS_Cookie_t *self) noexcept
{
    if (self == nullptr) return 0;
    memset(self, 0, sizeof(*self));
    return 1;
}

void DDS_Cookie_t_finalize(DDS_Cookie_t *self) noexcept
{
    if (self != nullptr) memset(self, 0, sizeof(*self));
}

uint8_t DDS_Cookie_from_pointer(DDS_Cookie_t *self, const void *pointer) noexcept
{
    static_assert(sizeof(void *) <= DDS_COOKIE_MAX_LENGTH, "a pointer fits a cookie");
    if (self == nullptr) return 0;
    memset(self, 0, sizeof(*self));
    memcpy(self->value, &pointer, sizeof(pointer));
    self->length = (int32_t)sizeof(pointer);
    return 1;
}

void *DDS_Cookie_to_pointer(const DDS_Cookie_t *self) noexcept
{
    if (self == nullptr || self->length != (int32_t)sizeof(void *)) return nullptr;
    void *pointer = nullptr;
    memcpy(&pointer, self->value, sizeof(pointer));
    return pointer;
}

DDS_ReturnCode_t DDS_DataWriter_set_listener(DDS_DataWriter *writer, const DDS_DataWriterListener *listener,
                                             uint32_t) noexcept
{
    if (writer == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    const zephc::Guid &guid = listenedWriter(writer)->guid();
    WriterListenerTable &table = writerListenerTable();
    std::lock_guard<std::mutex> hold(table.lock);
    WriterListenerRow *free = nullptr;
    for (WriterListenerRow &row : table.rows) {
        if (row.used && sameWriterGuid(row.writer, guid)) {
            if (listener == nullptr) {
                row = WriterListenerRow{};
            } else {
                row.listener = *listener;
            }
            return DDS_RETCODE_OK;
        }
        if (!row.used && free == nullptr) free = &row;
    }
    if (listener == nullptr) return DDS_RETCODE_OK;
    if (free == nullptr) return DDS_RETCODE_OUT_OF_RESOURCES;
    *free = WriterListenerRow{guid, true, *listener};
    return DDS_RETCODE_OK;
}

DDS_ReturnCode_t DDS_DataWriter_write_w_timestamp_untyped_generalI(DDS_DataWriter *writer, void *, void *,
                                                                   const void *sample, const DDS_InstanceHandle_t *,
                                                                   const DDS_Time_t *sourceTimestamp) noexcept
{
    if (writer == nullptr || sample == nullptr || sourceTimestamp == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    if (writeTimeNanoseconds(*sourceTimestamp) < 0) return DDS_RETCODE_BAD_PARAMETER;
    return writeSampleAt(writer, sample, *sourceTimestamp);
}

DDS_ReturnCode_t DDS_DataWriter_write_w_params_untyped_generalI(DDS_DataWriter *writer,
                                                                const DDS_InstanceHandle_t *target, const void *sample,
                                                                const DDS_WriteParams_t *params) noexcept
{
    /* The service request channel's writer writes on the channel (to
     * target, or every matched reader); the others through their listener
     * or with the sample given. */
    if (isServiceRequestWriter(writer)) return writeServiceRequest(writer, target, sample, params);
    if (writer == nullptr || params == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    if (params->cookie.length < 0 || params->cookie.length > DDS_COOKIE_MAX_LENGTH) return DDS_RETCODE_BAD_PARAMETER;
    if (params->cookie.length > 0) return writeRequestedSample(writer, *params);
    if (sample == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    return writeSampleAt(writer, sample, params->source_timestamp);
}

DDS_ReturnCode_t DDS_DataWriter_get_publication_matched_status(DDS_DataWriter *writer,
                                                               DDS_PublicationMatchedStatus *status) noexcept
{
    if (writer == nullptr || status == nullptr) return DDS_RETCODE_BAD_PARAMETER;
    const zephc::MatchedStatus matched = listenedWriter(writer)->publicationMatched();
    if (matched.current < 0) return DDS_RETCODE_ERROR;
    status->total_count = matched.total;
    status->current_count = matched.current;
    return DDS_RETCODE_OK;
}

} // extern "C"
