/* A remote writer's or reader's data as a local application sees it: the
 * matched publication data of a local reader and the matched subscription
 * data of a local writer, and whether a remote writer is alive for a local
 * reader.
 *
 * The property records are owned by the caller. A getter fills the
 * property's parameter with a deep copy of the remote row: every name,
 * list, string and buffer the parameter points to lives in one heap block
 * the property owns, and the row's TypeObject v1 (when it has one) is
 * duplicated, so the parameter stays valid after the getter returns, while
 * the row changes and after it is removed. The return operation frees both
 * and leaves the property empty; filling a property that still holds a
 * copy gives the old copy back first. A failed getter leaves the property
 * as it was (it owns nothing new).
 *
 * Read without changing the tables: the getters use the calling worker's
 * per-worker cursors (finished before they return, on every path) and
 * open the remote row's RW area only while it is copied.
 */
#ifndef pres_psService_PsRemoteEndpointProperty_h
#define pres_psService_PsRemoteEndpointProperty_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeObject;
struct PRESPsReader;
struct PRESPsService;
struct PRESPsWriter;
struct VRAKWorker;

/* Zero the record before its first use. storage and typeObject are owned
 * by the property (null: none); the parameter points only into them. The
 * XTypes type identifiers are not kept by the rows and stay null. */
struct PRESPsRemoteWriterProperty {
    struct PRESPsRemoteWriterParameter parameter;
    void *storage;
    struct ORXCdrTypeObject *typeObject;
};

struct PRESPsRemoteReaderProperty {
    struct PRESPsRemoteReaderParameter parameter;
    void *storage;
    struct ORXCdrTypeObject *typeObject;
};

/* The remote reader guid as the local writer (may be null) sees it. With a
 * writer, its match with the reader must exist and be compatible
 * (PRES_RETURN_NOT_FOUND otherwise) and the copy waits while the service
 * changes the reader's data (PRESPsWriter_waitForMatchedSubscriptionData;
 * its failure code is the fail reason). No row: PRES_RETURN_NOT_FOUND.
 * 1 with PRES_RETURN_OK, or 0 (logged) with the fail reason. */
ORXDllExport int32_t PRESPsService_getRemoteReaderProperty(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                           struct PRESPsRemoteReaderProperty *property,
                                                           struct PRESPsWriter *writer, const struct MIGRtpsGuid *guid,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Frees what the getter left in property and clears it. */
ORXDllExport void PRESPsService_returnRemoteReaderProperty(struct PRESPsService *service,
                                                           struct PRESPsRemoteReaderProperty *property) ORX_NOEXCEPT;

/* The remote writer guid as the local reader (may be null) sees it. With a
 * reader, one of the writer's sessions must have a compatible match with
 * it: sessions without a match are skipped, as the liveliness query does
 * (PRES_RETURN_NOT_FOUND when none is compatible). No row:
 * PRES_RETURN_NOT_FOUND. 1 with PRES_RETURN_OK, or 0 (logged). */
ORXDllExport int32_t PRESPsService_getRemoteWriterProperty(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                           struct PRESPsRemoteWriterProperty *property,
                                                           struct PRESPsReader *reader, const struct MIGRtpsGuid *guid,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void PRESPsService_returnRemoteWriterProperty(struct PRESPsService *service,
                                                           struct PRESPsRemoteWriterProperty *property) ORX_NOEXCEPT;

/* Whether the remote writer guid is alive for the local reader: over the
 * sessions its row announces, as PRESPsService_remoteWriterIsAliveInSessions.
 * No row: 0 with PRES_RETURN_NOT_FOUND (warning). */
ORXDllExport int32_t PRESPsService_remoteWriterIsAlive(struct PRESPsService *service, int32_t *alive,
                                                       PRESReturnCode_t *failReason,
                                                       const struct MIGRtpsGuid *localReaderGuid,
                                                       const struct MIGRtpsGuid *remoteWriterGuid,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsRemoteEndpointProperty_h */
