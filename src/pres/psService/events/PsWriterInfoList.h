/* The writer information of a virtual heartbeat: the writer sample
 * listener's writer-info-list request, which lists the writer history's
 * writer information of one session of the writer, or, for a writer of a
 * publisher with GROUP access scope, of every session of every enabled
 * writer of that publisher. */
#ifndef pres_psService_PsWriterInfoList_h
#define pres_psService_PsWriterInfoList_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct COMMENDWriterSampleListener;
struct MIGRtpsWriterInfoList;
struct VRAKWorker;

/* Fills listOut (the caller's record; its previous content is dropped)
 * with the writer information of the writer of writerCookie: the
 * cookie's session only, or with GROUP access scope (and a writer not
 * exempt from the group's sequence) every session of every enabled writer
 * of the publisher, in row key order. The list's storage is the
 * publisher's and is rebuilt by the next request: the caller reads it at
 * once, under the writer's area. 1, or 0 (logged) when a row cannot be
 * reached or the history refuses. */
ORXDllExport int32_t PRESPsService_writerSampleListenerOnWriterInfoListRequest(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie, struct MIGRtpsWriterInfoList *listOut,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterInfoList_h */
