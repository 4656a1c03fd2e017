/* The Cyclone DDS peer's codec of one value, for the interoperability
 * tests of generated types (CyclonePeerTypes.cmake): C, built with the
 * peer's generated types and libddsc, and called from the tests through
 * this header alone (the peer's headers and ours name the same records).
 */
#ifndef tests_support_CyclonePeerCodec_h
#define tests_support_CyclonePeerCodec_h

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct dds_topic_descriptor;

/* One structure or union of the list: its TypeCode name and the peer's descriptor. */
struct ZephPeerType {
    const char *typeCodeName;
    const struct dds_topic_descriptor *descriptor;
};

/* The table generated for the test program, ended by a null name. */
extern const struct ZephPeerType zeph_peer_types[];

/* Reads the value in `in` (the body after the encapsulation header, little
 * endian, XCDR version 1 or 2) with the peer's codec and writes it again:
 * *out is a buffer of *outSize bytes to free with zeph_peer_free, or null
 * when the peer refuses the input. Returns 1 on success. */
int zeph_peer_reencode(const struct dds_topic_descriptor *descriptor, const uint8_t *in, uint32_t inSize,
                       uint32_t xcdrVersion, uint8_t **out, uint32_t *outSize);
void zeph_peer_free(uint8_t *buffer);

#ifdef __cplusplus
}
#endif

#endif /* tests_support_CyclonePeerCodec_h */
