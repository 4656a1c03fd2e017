/* Shared by the TypeCode printer files of the cdr_print module. */
#ifndef cdr_print_TypeCodePrint_impl_h
#define cdr_print_TypeCodePrint_impl_h

#include <stddef.h>
#include <stdint.h>

#include "cdr/print/CdrPrint_impl.h"
#include "cdr/print/TypeCodePrint.h"
#include "log/common/Log.h"

/* Buffer of a union label's text (an enumerator's scoped name at most). */
#define ORX_CDR_TYPECODE_PRINT_LABEL_SIZE 256

/* Failures of the TypeCode printers: error level, CDR module, TypeCode bit. */
#define ORXCdrTypeCodePrint_logError(METHOD, TMPL, ...)                                                                \
    ORXLog_msg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_ERROR, ORX_CDR_SUBMODULE_MASK_TYPECODE, NULL, (METHOD),      \
               (TMPL), ##__VA_ARGS__)
#define ORXCdrTypeCodePrint_logParamError(METHOD, TMPL, FORMAT, ...)                                                   \
    ORXLog_paramMsg(ORXCdrLog, ORX_LOG_MODULE_CDR, ORX_LOG_BIT_ERROR, ORX_CDR_SUBMODULE_MASK_TYPECODE, NULL, (METHOD), \
                    (TMPL), (FORMAT), ##__VA_ARGS__)

/* Writes n bytes of a name taken from a TypeCode (possibly received from a
 * peer). XML: as an attribute value, escaped; a control character or bytes
 * that are not UTF-8 (which XML cannot hold) fail. IDL: only an identifier (letters, digits and "_", not
 * starting with a digit), or with scoped a "::"-separated list of them,
 * is written; anything else fails, as it would change the IDL's meaning. */
int32_t ORXCdrTypeCodePrint_printName(struct ORXXMLSaveContext *context, int32_t formatKind, const char *name, size_t n,
                                      bool scoped) noexcept;

/* Sequences whose bound is at or above this print as unbounded. */
uint32_t ORXCdrTypeCodePrint_unboundedSize(void) noexcept;

namespace zeph::cdr::detail {

/* The print formats of the TypeCode printers. */
inline bool isIdl(int32_t formatKind) noexcept { return formatKind == ORX_CDR_TYPECODE_PRINT_IDL; }

inline bool isKnownFormat(int32_t formatKind) noexcept
{
    return formatKind == ORX_CDR_TYPECODE_PRINT_IDL || formatKind == ORX_CDR_TYPECODE_PRINT_XML;
}

} // namespace zeph::cdr::detail

#endif /* cdr_print_TypeCodePrint_impl_h */
