/* The writer history's own log templates, written once in the list below
 * (name, id, text) and expanded into declarations here and definitions in
 * WriterHistoryLogTemplates.cpp. */
#ifndef writer_history_common_WriterHistoryLogTemplates_h
#define writer_history_common_WriterHistoryLogTemplates_h

#include "log/common/Log.h"
#include "log/Export.h"

#define ZEPH_WRITER_HISTORY_LOG_TEMPLATE_LIST(X)                                                                       \
    X(ZEPH_WRITER_HISTORY_LOG_INSTANCE_NOT_FOUND, 0x2161000u, "instance not found\n")                                  \
    X(ZEPH_WRITER_HISTORY_LOG_SAMPLE_NOT_FOUND, 0x2161001u, "sample not found\n")                                      \
    X(ZEPH_WRITER_HISTORY_LOG_OUT_OF_ORDER, 0x2161002u, "out of order\n")                                              \
    X(ZEPH_WRITER_HISTORY_LOG_LIFESPAN_EXPIRED, 0x2161003u, "lifespan expired\n")                                      \
    X(ZEPH_WRITER_HISTORY_LOG_FULL, 0x2161004u, "writer history full\n")                                               \
    X(ZEPH_WRITER_HISTORY_LOG_RESOURCE_CONTENTION, 0x2161005u, "resource contention\n")                                \
    X(ZEPH_WRITER_HISTORY_LOG_OUT_OF_RESOURCES, 0x2161006u, "out of resources\n")                                      \
    X(ZEPH_WRITER_HISTORY_LOG_EMPTY_COHERENT_SET, 0x2161007u, "empty coherent set\n")                                  \
    X(ZEPH_WRITER_HISTORY_LOG_NO_FULLY_ACKED_INSTANCE, 0x2161009u, "no fully acked instances for replacement\n")       \
    X(ZEPH_WRITER_HISTORY_LOG_NO_INSTANCE_FOR_REPLACEMENT, 0x216100Au, "no instances for replacement\n")               \
    X(ZEPH_WRITER_HISTORY_LOG_UNEXPECTED_su, 0x216100Bu, "Unexpected %s (%u)\n")                                       \
    X(ZEPH_WRITER_HISTORY_LOG_EXCEEDED_MAX_ENTRIES, 0x2163000u, "exceeded max entries\n")                              \
    X(ZEPH_WRITER_HISTORY_LOG_LOANED_ENTRY, 0x2163001u, "loaned entry\n")                                              \
    X(ZEPH_WRITER_HISTORY_LOG_ODBC_NOT_SUPPORTED, 0x2164000u, "ODBC WH not supported\n")

ORX_EXTERN_C_BEGIN

#define ZEPH_WRITER_HISTORY_LOG_DECLARE_TEMPLATE(NAME, ID, TEXT)                                                       \
    extern ORXDllVariable const struct ORXLogMessage NAME[1];
ZEPH_WRITER_HISTORY_LOG_TEMPLATE_LIST(ZEPH_WRITER_HISTORY_LOG_DECLARE_TEMPLATE)
#undef ZEPH_WRITER_HISTORY_LOG_DECLARE_TEMPLATE

ORX_EXTERN_C_END

#endif /* writer_history_common_WriterHistoryLogTemplates_h */
