/* Writer-history attributes: the name/value configuration that the
 * writer-history driver hands to a plug-in when it creates a history.
 *
 *     struct ZEPH_WriterHistory_AttributeSeq seq = ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER;
 *     ZEPH_WriterHistory_AttributeSeq_assert_attribute(&seq, 1, "dsn", "Linux_64_Generic_SQLite");
 *     const char *dsn = ZEPH_WriterHistory_AttributeSeq_get_attribute_value(&seq, "DSN");
 *     ZEPH_WriterHistory_AttributeSeq_finalize(&seq);
 *
 * Names match without regard to the case of ASCII letters; the first match
 * wins. A sequence is used by one thread at a time.
 */
#ifndef writer_history_common_Attribute_h
#define writer_history_common_Attribute_h

#include <stdint.h>

#include "log/Export.h"
#include "writer_history/WriterHistoryLog.h"

#define ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER                                                                  \
    {                                                                                                                  \
        0, 0, NULL                                                                                                     \
    }

ORX_EXTERN_C_BEGIN

struct ZEPH_WriterHistory_Attribute {
    char *name;    /* never null in a stored attribute */
    char *value;   /* may be null */
    int32_t owned; /* 1: both strings are heap strings of this attribute */
};

struct ZEPH_WriterHistory_AttributeSeq {
    uint32_t maximum;                            /* elements allocated in buffer */
    uint32_t length;                             /* elements in use */
    struct ZEPH_WriterHistory_Attribute *buffer; /* heap array, or null */
};

ORXDllExport const char *
ZEPH_WriterHistory_AttributeSeq_get_attribute_value(const struct ZEPH_WriterHistory_AttributeSeq *seq,
                                                    const char *name) ORX_NOEXCEPT;
ORXDllExport struct ZEPH_WriterHistory_Attribute *
ZEPH_WriterHistory_AttributeSeq_get_attribute(const struct ZEPH_WriterHistory_AttributeSeq *seq,
                                              const char *name) ORX_NOEXCEPT;
/* Length first (1 longer left, -1 shorter), then names and values as
 * unsigned bytes; a null value sorts before every text. */
ORXDllExport int32_t ZEPH_WriterHistory_AttributeSeq_compare(const struct ZEPH_WriterHistory_AttributeSeq *left,
                                                             const struct ZEPH_WriterHistory_AttributeSeq *right)
    ORX_NOEXCEPT;
/* Sets name to value, appending the attribute when absent. With copy the
 * strings are duplicated (a null value then becomes an empty text), else
 * borrowed. 1 success; 0 failure with the sequence's content unchanged. */
ORXDllExport int32_t ZEPH_WriterHistory_AttributeSeq_assert_attribute(struct ZEPH_WriterHistory_AttributeSeq *seq,
                                                                      int32_t copy, const char *name,
                                                                      const char *value) ORX_NOEXCEPT;
/* Frees owned strings and the buffer; the sequence is left empty. */
ORXDllExport void ZEPH_WriterHistory_AttributeSeq_finalize(struct ZEPH_WriterHistory_AttributeSeq *seq) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_common_Attribute_h */
