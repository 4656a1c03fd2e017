/* The status report of a reliable writer that gives up on a remote reader
 * (the reader is deactivated, or a write timed out because of it): free
 * text lines at the REMOTE level of the writer's log, naming the writer
 * and the reader, how far each one is, and where the reader is reached.
 *
 *     \tLocal writer: "name" (0x...,0x...,0x...,0x...)
 *     \tWriter's first available sequence number: 12
 *     \tWriter's unacknowledged sample count: 3
 *     \tRemote reader: "name" (0x...)
 *     \tReader's lowest unacknowledged sequence number: 10
 *     \tReader's max samples: -1
 *     \tReader's locators: udpv4://10.0.0.5:7410
 *
 * Names announced by a peer are printed with their control and
 * non-printable characters escaped (\xNN, and a backslash as \\), so a
 * peer cannot forge report lines or terminal control sequences. */
#ifndef pres_psService_PsWriterStatusReport_h
#define pres_psService_PsWriterStatusReport_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuid;
struct VRAKWorker;

/* Reasons of a report; any other value prints no header line. */
#define PRES_PS_WRITER_STATUS_REASON_DEACTIVATED 0
#define PRES_PS_WRITER_STATUS_REASON_TIMEOUT 1

/* With the writer's RW area held (the caller's thread). remoteReaderGuid
 * all zero: the reader is not known (only the writer lines). The numbers
 * are gathered whether or not REMOTE logging is on; nothing changes in the
 * writer's or the reader's records. The reader's max samples print as -1:
 * remote reader rows do not keep the announced resource limits. For a
 * timeout (reason 1) of a known reader the name its participant announced
 * joins the reader's name (at most 49 characters). Both names are printed
 * escaped (control and other bytes outside 0x20..0x7E as \xNN), since a
 * peer chooses them. */
ORXDllExport void PRESPsService_logWriterStatusInfo(struct PRESPsService *service,
                                                    const struct PRESPsServiceWriterRW *writerRW,
                                                    const struct MIGRtpsGuid *remoteReaderGuid, int32_t reason,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Copies text into out (size bytes, zero-terminated, cut when it does not
 * fit) with bytes outside 0x20..0x7E as \xNN and a backslash doubled; a
 * null text gives "". The length written. */
ORXDllExport size_t PRESPsService_escapeAnnouncedName(char *out, size_t size, const char *text) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterStatusReport_h */
