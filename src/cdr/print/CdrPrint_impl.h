/* Shared within the cdr_print module. */
#ifndef cdr_print_CdrPrint_impl_h
#define cdr_print_CdrPrint_impl_h

#include <stdint.h>

#include "cdr/CdrLog.h"

/* Forms "name[index]" into out (ORX_CDR_PRINT_ELEMENT_NAME_SIZE bytes), the
 * name cut so that the longest index of count elements fits; 0 on failure. */
int32_t ORXCdrPrint_formatElementName(char *out, const char *arrayName, uint32_t count, uint32_t index) noexcept;

#endif /* cdr_print_CdrPrint_impl_h */
