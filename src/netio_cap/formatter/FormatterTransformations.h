/* Copies of an RTPS message out of its gather buffers for network capture,
 * optionally with the user data of DATA, DATA_FRAG and DATA_BATCH from user
 * writers and the bodies of SEC_BODY submessages replaced by empty ones.
 *
 * The input is treated as untrusted: it may be a message received from the
 * network. Every length read from it is checked against the octets that
 * remain in the input and the room left in the output; a submessage whose
 * length runs past the end of the input stops the walk with a failure.
 */
#ifndef netio_cap_formatter_FormatterTransformations_h
#define netio_cap_formatter_FormatterTransformations_h

#include <stdint.h>

#include "log/Export.h"

/* Strip-mode bits. */
#define ORX_NETIO_CAP_STRIP_USER_DATA 0x1
#define ORX_NETIO_CAP_STRIP_SECURE_BODY 0x2

/* A stripped message is at most this long. */
#define ORX_NETIO_CAP_STRIPPED_LENGTH_MAX 65535

ORX_EXTERN_C_BEGIN

struct VRAKBuffer;

/* A message as a list of buffers. Absent when null, with fewer than one
 * buffer, or with a null first buffer pointer. */
struct ORXNetioCapGatherList {
    int32_t count;
    const struct VRAKBuffer *buffers;
};

ORXDllExport int32_t ORXNetioCapGatherList_isAbsent(const struct ORXNetioCapGatherList *list) ORX_NOEXCEPT;
/* The sum of the buffer lengths (negative lengths count 0); 0 when absent. */
ORXDllExport int64_t ORXNetioCapGatherList_getLength(const struct ORXNetioCapGatherList *list) ORX_NOEXCEPT;

/* Copies count octets starting at position of the concatenated buffers to
 * destination. A count of 0 or less: 1. A position or a range past the last
 * buffer, or a null buffer pointer on the way: 0 (logged). */
ORXDllExport int32_t ORXNetioCapFormatterTransformations_copyFromGatherBuffer(
    char *destination, const struct ORXNetioCapGatherList *gatherList, int64_t position, int32_t count) ORX_NOEXCEPT;

/* Copies the message to destination (destinationSize octets of room),
 * transformed by stripMode, and stores the octets written in *lengthOut.
 * Mode 0 copies the whole message and fails when it does not fit. Otherwise
 * the 20-octet header (when the message starts with "RTPS" or "RTPX") and
 * then the submessages one by one, at most 65535 octets in all. 1 on
 * success; 0 (logged) on a malformed submessage, including one whose length
 * runs past the end of the message: nothing is undone, but the caller must
 * not use a partial output. */
ORXDllExport int32_t ORXNetioCapFormatterTransformations_stripUserDataAndCopy(
    char *destination, int32_t destinationSize, int32_t *lengthOut, int32_t stripMode,
    const struct ORXNetioCapGatherList *gatherList) ORX_NOEXCEPT;

/* Transforms the one submessage at *position of the gather list (whose
 * total length is inputLength) into [*destinationCursor, destinationLimit),
 * advancing both. Entity ids are big-endian whatever the submessage's byte
 * order, so a writer's kind is octet 3 of its writerId. A stripped DATA
 * keeps its full writer sequence number. 0 (logged) on a malformed
 * submessage or one whose length runs past inputLength. */
ORXDllExport int32_t ORXNetioCapFormatterTransformations_stripUserDataAndCopySubmessage(
    char **destinationCursor, const char *destinationLimit, int64_t *position, int64_t inputLength,
    const struct ORXNetioCapGatherList *gatherList, int32_t stripMode) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* netio_cap_formatter_FormatterTransformations_h */
