/* Content-filter properties and the filter sample info.
 *
 * A reader's content filter travels in discovery data as one contiguous
 * block: the content filter name, the related topic name, the filter (class)
 * name and the filter expression, each NUL-terminated, then the expression
 * parameters, each NUL-terminated, up to the block's length. Locally the
 * property is held in the separate form: each string and the parameter
 * block are heap blocks of their own.
 *
 * The block and its parameter count come from peers: both copies check them
 * whole (every string ends inside the block; the parameters counted inside
 * the block equal the announced count; the four strings do not exceed the
 * length) and change the destination only when every check passed.
 */
#ifndef pres_common_ContentFilterProperty_h
#define pres_common_ContentFilterProperty_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/QosPolicy.h"

ORX_EXTERN_C_BEGIN

struct PRESContentFilterProperty {
    int32_t maximum; /* capacity of buffer (contiguous form only) */
    uint32_t length; /* total length of the filter data, parameters included */
    uint8_t *buffer; /* the contiguous block (contiguous form only) */
    char *contentFilterName;
    char *relatedTopicName;
    char *filterName; /* the filter class */
    char *filterExpression;
    uint8_t *parameters; /* the NUL-terminated parameters, one after the other */
    int32_t parameterCount;
};

/* The identities a filter sees with a sample, every GUID as 16 octets in
 * network byte order. */
struct PRESFilterSampleInfo {
    struct PRESOctetGuid relatedSourceGuid;
    struct PRESSequenceNumber relatedSourceSn;
    struct PRESOctetGuid relatedReaderGuid;
    struct PRESOctetGuid sourceGuid;
    struct PRESOctetGuid writerGuid;
    struct PRESSequenceNumber writerSn;
    struct PRESOctetGuid relatedWriterGuid;
    int32_t value;
};

/* Separate-form deep copy: each string src has is copied into a heap string
 * of dst (replacing dst's); the parameters, length minus the four strings
 * (each with its NUL) bytes, into a heap buffer. Refused (0, logged, dst
 * unchanged) when the strings exceed the length or the parameter bytes do
 * not hold exactly parameterCount NUL-terminated parameters; 0 on an
 * allocation failure (dst may then hold some of the new strings). */
ORXDllExport int32_t PRESContentFilterProperty_copy(struct PRESContentFilterProperty *dst,
                                                    const struct PRESContentFilterProperty *src) ORX_NOEXCEPT;
/* Contiguous copy: src's block into dst's buffer, with dst's pointers into
 * it. Empty src or no buffer on either side: dst's length and parameter
 * count become 0, success. Otherwise refused (0, logged, dst unchanged) when
 * dst's maximum is below src's length, when a string does not end inside the
 * block, or when the parameters counted in the block differ from src's
 * parameter count. */
ORXDllExport int32_t PRESContentFilterProperty_copyContiguous(struct PRESContentFilterProperty *dst,
                                                              const struct PRESContentFilterProperty *src) ORX_NOEXCEPT;
/* Frees the separate form's strings and parameters; the count becomes 0. */
ORXDllExport void PRESContentFilterProperty_finalize(struct PRESContentFilterProperty *property) ORX_NOEXCEPT;

/* Fills info with guid2, sn2, guid3, guid4, guid1, sn1, guid5 and value, in
 * the info's order; each GUID's words are stored in network byte order. */
ORXDllExport void PRESFilterSampleInfo_initialize(struct PRESFilterSampleInfo *info, const struct MIGRtpsGuid *guid1,
                                                  const struct PRESSequenceNumber *sn1, const struct MIGRtpsGuid *guid2,
                                                  const struct PRESSequenceNumber *sn2, const struct MIGRtpsGuid *guid3,
                                                  const struct MIGRtpsGuid *guid4, const struct MIGRtpsGuid *guid5,
                                                  int32_t value) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_common_ContentFilterProperty_h */
