/* The remote writer as the reliable reader service takes it: the property
 * a local reliable reader's link hands the protocol reader for each
 * session of a matched remote writer. The reliable reader's slot takes
 * this record (not the plain entry-port list the other reader services
 * take): its locators are where the reader's ACKNACKs go. */
#ifndef pres_psService_PsReliableRemoteWriter_h
#define pres_psService_PsReliableRemoteWriter_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct COMMENDEntryportLocatorList;
struct COMMENDSrReaderServiceRemoteWriterProperty;
struct PRESPsServiceRemoteWriterRW;

/* The acknowledgement bitmap limits a remote writer is given when its
 * send queue size is not known. */
#define PRES_PS_RELIABLE_REMOTE_WRITER_BITMAP_LIMIT 32

/* Fills out for session `session` of the remote writer rw: the writer's
 * reachable unicast locators (`locators`, as the link computed them; at
 * most the property's capacity are taken), no session channel locators,
 * the writer's highest announced sequence number of the session when one
 * was announced (else unknown), the reserved sequence number unknown, the
 * bitmap limits PRES_PS_RELIABLE_REMOTE_WRITER_BITMAP_LIMIT and every flag
 * clear. */
ORXDllExport void
PRESPsService_fillReliableRemoteWriterProperty(struct COMMENDSrReaderServiceRemoteWriterProperty *out,
                                               const struct PRESPsServiceRemoteWriterRW *rw, int32_t session,
                                               const struct COMMENDEntryportLocatorList *locators) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReliableRemoteWriter_h */
