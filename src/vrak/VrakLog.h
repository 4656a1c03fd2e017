/* Submodule bits of the foundation module VRAKLog (module word
 * ORX_LOG_MODULE_VRAK, 0x40000). Every VRAK call site passes one of them with
 * its level bit; VRAKLog_g_submoduleMask filters on them. */
#ifndef vrak_VrakLog_h
#define vrak_VrakLog_h

#include "log/common/Log.h"

#define VRAK_SUBMODULE_MASK_BUFFER 0x1u
#define VRAK_SUBMODULE_MASK_FAST_BUFFER 0x2u
#define VRAK_SUBMODULE_MASK_SEQUENCE_NUMBER 0x8u
#define VRAK_SUBMODULE_MASK_INLINE_LIST 0x10u
#define VRAK_SUBMODULE_MASK_CONCURRENT_QUEUE 0x20u
#define VRAK_SUBMODULE_MASK_ORDERED_DATA_TYPE 0x80u
#define VRAK_SUBMODULE_MASK_WORKER 0x100u
#define VRAK_SUBMODULE_MASK_SKIPLIST 0x200u
#define VRAK_SUBMODULE_MASK_HASHED_SKIPLIST 0x400u
#define VRAK_SUBMODULE_MASK_TABLE 0x800u
#define VRAK_SUBMODULE_MASK_DATABASE 0x1000u
#define VRAK_SUBMODULE_MASK_STRING 0x2000u
#define VRAK_SUBMODULE_MASK_BIT_VECTOR 0x8000u
#define VRAK_SUBMODULE_MASK_INLINE_MEMORY 0x20000u
#define VRAK_SUBMODULE_MASK_PLUGGABLE_ALLOCATOR 0x40000u
#define VRAK_SUBMODULE_MASK_SHARED_POINTER 0x80000u

/* Shorthands for a VRAK log call at a level with a submodule bit. */
#define VRAKLog_msg(LEVEL, SUB, METHOD, TMPL, ...)                                                                     \
    ORXLog_msg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), (SUB), NULL, (METHOD), (TMPL), ##__VA_ARGS__)
#define VRAKLog_paramMsg(LEVEL, SUB, METHOD, TMPL, FORMAT, ...)                                                        \
    ORXLog_paramMsg(VRAKLog, ORX_LOG_MODULE_VRAK, (LEVEL), (SUB), NULL, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

#endif /* vrak_VrakLog_h */
