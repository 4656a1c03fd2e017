/* The walk over the writer information of a virtual heartbeat that both
 * reader queues (the unkeyed queue and the keyed reader's collator) make:
 * the virtual writers the remote writer announces, its part as their
 * physical writer, the writer's physical writers the information did not
 * name, and the virtual writers of the other writers of the information.
 * The queue supplies how it finds virtual and physical writers and what a
 * new physical writer and an updated virtual writer lead to. */
#ifndef pres_readerQueue_WriterInfoWalk_h
#define pres_readerQueue_WriterInfoWalk_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsWriterInfoList;
struct PRESReaderQueueVirtualWriter;
struct PRESReaderQueuePhysicalWriter;
struct PRESReaderQueueVirtualWriterList;

struct PRESReaderQueueWriterInfoWalk {
    struct PRESReaderQueueVirtualWriterList *list; /* the queue's virtual writers */
    struct MIGRtpsGuid writerGuid;                 /* the remote writer the information is of */
    int32_t groupScope;                            /* 1: every writer named must be one the group knows */
    /* Non-null: a physical writer of the writer held by another remote
     * writer queue is left alone. */
    const void *remoteWriterQueue;
    void *context;
    /* The virtual writer of guid, asserted; null (logged) on failure. */
    struct PRESReaderQueueVirtualWriter *(*virtualWriter)(void *context, const struct MIGRtpsGuid *guid);
    /* The writer's physical writer in vw, asserted (*existed: it was
     * there); null (logged) on failure. */
    struct PRESReaderQueuePhysicalWriter *(*physicalWriter)(void *context, struct PRESReaderQueueVirtualWriter *vw,
                                                            int32_t *existed);
    /* The writer became a physical writer of vw. */
    void (*newPhysicalWriter)(void *context, struct PRESReaderQueueVirtualWriter *vw);
    /* vw's information changed: commits what it frees. */
    void (*commit)(void *context, struct PRESReaderQueueVirtualWriter *vw);
};

/* Applies the information to the queue through walk. 0 (nothing done)
 * when the information holds none of walk->writerGuid, else 1. */
ORXDllExport int32_t PRESReaderQueueWriterInfoWalk_run(const struct PRESReaderQueueWriterInfoWalk *walk,
                                                       struct MIGRtpsWriterInfoList *infos) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_readerQueue_WriterInfoWalk_h */
