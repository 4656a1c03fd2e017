/* The distributed logger's own diagnostics. The logger does not log through
 * the core's logging (its messages may be on their way through it): each
 * diagnostic is one line on standard output, "label: operation: text\n",
 * the label naming the severity ("DL Error", "DL Warning", "DL Info").
 *
 * Shared by the logger's modules; not exported.
 */
#ifndef dist_logger_options_Diagnostic_h
#define dist_logger_options_Diagnostic_h

#ifndef __cplusplus
#error "dist_logger/options/Diagnostic.h is C++ only"
#endif

#include "log/Export.h"

#define ORX_DL_LABEL_ERROR "DL Error"
#define ORX_DL_LABEL_WARNING "DL Warning"
#define ORX_DL_LABEL_INFO "DL Info"

namespace zeph::dist_logger::detail {

/* Prints "label: operation: <formatted text>\n" on standard output and
 * flushes it; a text that does not fit 1024 characters is cut. */
void printDiagnostic(const char *label, const char *operation, const char *format, ...) noexcept ORX_PRINTF_LIKE(3, 4);

} // namespace zeph::dist_logger::detail

#endif /* dist_logger_options_Diagnostic_h */
