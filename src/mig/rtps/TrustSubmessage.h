/* Framing of protected RTPS content for a security plug-in: the headers of
 * SECURE_PREFIX, SECURE_BODY, SECURE_POSTFIX and their whole-message forms
 * SECURE_RTPS_PREFIX and SECURE_RTPS_POSTFIX, finding a submessage by id,
 * and the INFO_SRC that accompanies a protected whole message.
 *
 * Writers append at buffer->pointer + buffer->length, raise buffer->length
 * and hand back (in *outArea) the part the caller fills. Every writer takes
 * the capacity of buffer->pointer in octets and writes nothing (result 0)
 * when the header and area do not fit, or when the rounded length does not
 * fit the 16-bit octetsToNextHeader. Readers check every header and length
 * against buffer->length before they read; a buffer with a negative length
 * is empty. Written headers carry flag 0x01 (little-endian) and a
 * little-endian length.
 *
 * Callers' view of the checks: the writers answer 0 where they had no
 * failure before, and the INFO_SRC operations take the lengths of both
 * buffers; a call that fits behaves as before.
 */
#ifndef mig_rtps_TrustSubmessage_h
#define mig_rtps_TrustSubmessage_h

#include <stdint.h>

#include "log/Export.h"
#include "vrak/buffer/Buffer.h"

/* Octets of the transformation id (kind and key id) at the head of a prefix. */
#define MIG_RTPS_TRUST_TRANSFORMATION_ID_SIZE 8
#define MIG_RTPS_TRUST_INFO_SRC_SIZE 24

ORX_EXTERN_C_BEGIN

/* Writes SECURE_RTPS_PREFIX (low octet of wholeMessage non-zero) or
 * SECURE_PREFIX: flags | 0x01, octetsToNextHeader = prefixBodyLength + 8
 * rounded up to 4, the 24-bit kind big-endian then kindOctet, the 4 octets
 * of keyId; *outArea = the octetsToNextHeader - 8 octets after them. */
ORXDllExport int32_t MIGRtpsTrustSubmessage_serializePrefix(struct VRAKBuffer *buffer, uint32_t capacity,
                                                            struct VRAKBuffer *outArea, uint8_t flags, uint32_t kind24,
                                                            uint8_t kindOctet, const uint8_t *keyId,
                                                            uint32_t prefixBodyLength,
                                                            int32_t wholeMessage) ORX_NOEXCEPT;
/* SECURE_BODY with length rounded up to 4; *outArea = the body. */
ORXDllExport int32_t MIGRtpsTrustSubmessage_serializeBody(struct VRAKBuffer *buffer, uint32_t capacity,
                                                          struct VRAKBuffer *outArea, uint32_t length) ORX_NOEXCEPT;
/* SECURE_RTPS_POSTFIX (wholeMessage) or SECURE_POSTFIX, as the body. */
ORXDllExport int32_t MIGRtpsTrustSubmessage_serializePostfix(struct VRAKBuffer *buffer, uint32_t capacity,
                                                             struct VRAKBuffer *outArea, uint32_t length,
                                                             int32_t wholeMessage) ORX_NOEXCEPT;

/* The header at buffer->pointer (length little-endian when flag 0x01 is
 * set): 4, or 0 when fewer than 4 octets are there. */
ORXDllExport int32_t MIGRtpsTrustSubmessage_deserializeSubMsgHeader(uint8_t *idOut, uint8_t *flagsOut,
                                                                    uint16_t *lengthOut,
                                                                    const struct VRAKBuffer *buffer) ORX_NOEXCEPT;
/* Requires the prefix id and a length of at least 8 that fits; copies the
 * transformation id, gives the flags (whole-message form, when flagsOut is
 * given) and *outArea = the rest. octetsToNextHeader + 4, or 0. */
ORXDllExport int32_t MIGRtpsTrustSubmessage_deserializePrefix(uint8_t *transformationIdOut, uint8_t *flagsOut,
                                                              struct VRAKBuffer *outArea,
                                                              const struct VRAKBuffer *buffer,
                                                              int32_t wholeMessage) ORX_NOEXCEPT;
/* A SECURE_BODY gives its body; any other submessage gives itself, header
 * included. octetsToNextHeader + 4, or 0. */
ORXDllExport int32_t MIGRtpsTrustSubmessage_deserializeBody(struct VRAKBuffer *outArea,
                                                            const struct VRAKBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtpsTrustSubmessage_deserializePostfix(struct VRAKBuffer *outArea,
                                                               const struct VRAKBuffer *buffer,
                                                               int32_t wholeMessage) ORX_NOEXCEPT;
/* Walks the submessages from the buffer's start to the first with the given
 * id: *outSubmessage = (its start, octets to the buffer's end), result its
 * offset (0 for the first: tell found from not found by *outSubmessage).
 * Not found: the offset reached, *outSubmessage empty. A length or header
 * running past the end: 0; a position off the 4-octet grid: a warning, 0. */
ORXDllExport int32_t MIGRtpsTrustSubmessage_skipToSubmessage(struct VRAKBuffer *outSubmessage,
                                                             const struct VRAKBuffer *buffer, uint8_t id) ORX_NOEXCEPT;
/* Writes into out->pointer (out->length octets of room) 0C 01 14 00, leaves
 * the next 4 octets, then copies octets 4 to 19 of the RTPS message. 24, or
 * 0 when out has fewer than 24 octets or the message fewer than 20. */
ORXDllExport int32_t MIGRtpsTrustSubmessage_serializeInfoSrcFromRtpsBuffer(
    struct VRAKBuffer *out, const struct VRAKBuffer *rtpsMessage) ORX_NOEXCEPT;
/* 1 when octets 8 to 23 of the INFO_SRC equal octets 4 to 19 of the
 * message; 0 otherwise or when either is too short. */
ORXDllExport int32_t MIGRtpsTrustSubmessage_validateInfoSrc(const struct VRAKBuffer *infoSrc,
                                                            const struct VRAKBuffer *rtpsMessage) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* mig_rtps_TrustSubmessage_h */
