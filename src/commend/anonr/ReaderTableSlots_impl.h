/* The reader-service slots that the anonymous and the best-effort reader
 * services fill alike over their reader tables (ReaderTables.h): destroy a
 * reader, remove a remote writer, set a reader's property, the refused
 * last-received sequence number, and shutdown. Each checks its arguments and
 * logs under the service's own method names and submodule; the services
 * keep only the slots in which they differ. */
#ifndef commend_anonr_ReaderTableSlots_impl_h
#define commend_anonr_ReaderTableSlots_impl_h

#include <stddef.h>

#include "commend/CommendServiceLog_impl.h"
#include "commend/anonr/AnonReaderService.h"
#include "commend/anonr/ReaderTables.h"

namespace zeph::commend::detail {

/* The method names a service's shared slots log under. */
struct ReaderSlotNames {
    const char *destroyReader;
    const char *removeRemoteWriter;
    const char *setReaderProperty;
    const char *setReaderLastReceivedSn;
    const char *shutdown;
};

/* Kind: the service's tables; Names: its method names; PropertyOffset:
 * where the local-reader property begins in the service's reader property. */
template <const COMMENDReaderTablesKind &Kind, const ReaderSlotNames &Names, size_t PropertyOffset>
struct ReaderTableSlots {
    static int32_t destroyReader(COMMENDReaderService *base, uint32_t readerObjectId, VRAKWorker *worker) noexcept
    {
        if (base == nullptr || worker == nullptr) {
            COMMENDServiceLog_msg(ORX_LOG_BIT_FATAL, worker, Kind.submoduleBit, Names.destroyReader,
                                  ORX_LOG_PRECONDITION_FAILURE);
            return 0;
        }
        return COMMENDReaderTables_destroyReader(base, &Kind, readerObjectId, Names.destroyReader, worker);
    }

    static int32_t removeRemoteWriter(COMMENDReaderService *base, uint32_t readerObjectId, const MIGRtpsGuid *guid,
                                      VRAKWorker *worker) noexcept
    {
        if (base == nullptr || guid == nullptr || worker == nullptr) {
            COMMENDServiceLog_msg(ORX_LOG_BIT_FATAL, worker, Kind.submoduleBit, Names.removeRemoteWriter,
                                  ORX_LOG_PRECONDITION_FAILURE);
            return 0;
        }
        return COMMENDReaderTables_removeRemoteWriter(base, &Kind, readerObjectId, guid, Names.removeRemoteWriter,
                                                      worker);
    }

    static int32_t setReaderProperty(COMMENDReaderService *base, uint32_t readerObjectId, const void *readerProperty,
                                     VRAKWorker *worker) noexcept
    {
        if (base == nullptr || readerProperty == nullptr || worker == nullptr) {
            COMMENDServiceLog_msg(ORX_LOG_BIT_FATAL, worker, Kind.submoduleBit, Names.setReaderProperty,
                                  ORX_LOG_PRECONDITION_FAILURE);
            return 0;
        }
        const auto *property = reinterpret_cast<const COMMENDLocalReaderProperty *>(
            static_cast<const char *>(readerProperty) + PropertyOffset);
        return COMMENDReaderTables_setReaderProperty(base, &Kind, readerObjectId, property, Names.setReaderProperty,
                                                     worker);
    }

    /* Neither service keeps received sequence numbers to set. */
    static int32_t setReaderLastReceivedSn(COMMENDReaderService *, int32_t *reasonOut, uint32_t, const MIGRtpsGuid *,
                                           void *, const VRAKSequenceNumber *, VRAKWorker *worker) noexcept
    {
        COMMENDServiceLog_msg(ORX_LOG_BIT_ERROR, worker, Kind.submoduleBit, Names.setReaderLastReceivedSn,
                              ORX_LOG_INVALID_s, "operation");
        if (reasonOut != nullptr) *reasonOut = COMMEND_READER_SERVICE_REASON_NOT_SUPPORTED;
        return 0;
    }

    static void shutdown(COMMENDReaderService *base, VRAKWorker *worker) noexcept
    {
        COMMENDReaderTables_shutdown(base, &Kind, Names.shutdown, worker);
    }

    /* The service's slot table: the shared slots, the service's own
     * createReader and assertRemoteWriter, the common delete
     * (COMMENDAnonReaderService_delete); no statistics or application
     * acknowledgement, and no database, facade or cursors yet. */
    static constexpr COMMENDReaderService table(COMMENDReaderServiceCreateReaderFnc createReader,
                                                COMMENDReaderServiceAssertRemoteWriterFnc assertRemoteWriter) noexcept
    {
        COMMENDReaderService t{};
        t.createReader = createReader;
        t.destroyReader = destroyReader;
        t.assertRemoteWriter = assertRemoteWriter;
        t.removeRemoteWriter = removeRemoteWriter;
        t.setReaderProperty = setReaderProperty;
        t.setReaderLastReceivedSn = setReaderLastReceivedSn;
        t.shutdown = shutdown;
        t.deleteService = COMMENDAnonReaderService_delete;
        return t;
    }
};

} // namespace zeph::commend::detail

#endif /* commend_anonr_ReaderTableSlots_impl_h */
