/* The diagnostic line of Diagnostic.h: formatted into a stack buffer, then
 * written with one call so that lines of several threads do not mix. */
#include "dist_logger/options/Diagnostic.h"

#include <stdarg.h>
#include <stdio.h>

namespace zeph::dist_logger::detail {

void printDiagnostic(const char *label, const char *operation, const char *format, ...) noexcept
{
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) text[0] = '\0';
    fprintf(stdout, "%s: %s: %s\n", label, operation, text);
    fflush(stdout);
}

} // namespace zeph::dist_logger::detail
