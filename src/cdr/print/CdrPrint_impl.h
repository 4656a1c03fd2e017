/* Shared within the cdr_print module. */
#ifndef cdr_print_CdrPrint_impl_h
#define cdr_print_CdrPrint_impl_h

#include <stdint.h>

/* The value printers report under the CDR module's stream submodule, to which
 * they belong; the TypeCode printers under its TypeCode submodule. */
#define ORX_CDR_SUBMODULE_MASK_PRINT 0x1u
#ifndef ORX_CDR_SUBMODULE_MASK_TYPECODE
#define ORX_CDR_SUBMODULE_MASK_TYPECODE 0x2u
#endif

/* Forms "name[index]" into out (ORX_CDR_PRINT_ELEMENT_NAME_SIZE bytes), the
 * name cut so that the longest index of count elements fits; 0 on failure. */
int32_t ORXCdrPrint_formatElementName(char *out, const char *arrayName, uint32_t count,
                                      uint32_t index) noexcept;

#endif /* cdr_print_CdrPrint_impl_h */
