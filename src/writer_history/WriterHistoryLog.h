/* Submodule bits of the writer-history module ZEPH_WriterHistory_Log
 * (module word ORX_LOG_MODULE_WRITER_HISTORY, 0x160000): the one place they are
 * written. Every call site of the module passes one of them with its level
 * bit; ZEPH_WriterHistory_Log_g_submoduleMask filters on them. */
#ifndef writer_history_WriterHistoryLog_h
#define writer_history_WriterHistoryLog_h

#include "log/common/Log.h"

#define ZEPH_WRITER_HISTORY_SUBMODULE_MASK_COMMON 0x1000u
#define ZEPH_WRITER_HISTORY_SUBMODULE_MASK_SESSION 0x2000u
#define ZEPH_WRITER_HISTORY_SUBMODULE_MASK_ODBC 0x4000u

#endif /* writer_history_WriterHistoryLog_h */
