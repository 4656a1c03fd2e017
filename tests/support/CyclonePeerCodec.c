/* The peer's codec of CyclonePeerCodec.h. */
#include "support/CyclonePeerCodec.h"

#include <stdlib.h>
#include <string.h>

#include "dds/dds.h"
#include "dds/ddsi/ddsi_cdrstream.h"

int zeph_peer_reencode(const struct dds_topic_descriptor *descriptor, const uint8_t *in, uint32_t inSize,
                       uint32_t xcdrVersion, uint8_t **out, uint32_t *outSize)
{
    *out = NULL;
    *outSize = 0;
    /* Zeroed memory, so pointers and sequences in the record start null and empty before the
       stream reader fills them. */
    void *sample = calloc(1, descriptor->m_size);
    if (sample == NULL) {
        return 0;
    }
    dds_istream_t is;
    dds_istream_init(&is, inSize, in, xcdrVersion);
    dds_stream_read(&is, (char *)sample, descriptor->m_ops);
    /* Only a read position past inSize counts as refusal; one that stops short of it passes. */
    const int consumed = is.m_index <= inSize;
    dds_istream_fini(&is);
    dds_ostream_t os;
    dds_ostream_init(&os, 0, xcdrVersion);
    dds_stream_write(&os, (const char *)sample, descriptor->m_ops);
    /* Frees what the record's members own; the record itself came from calloc and goes next. */
    dds_stream_free_sample(sample, descriptor->m_ops);
    free(sample);
    if (!consumed || os.m_index == 0) {
        dds_ostream_fini(&os);
        return 0;
    }
    *out = (uint8_t *)malloc(os.m_index);
    /* Copied because dds_ostream_fini releases os.m_buffer; malloc here pairs with free in
       zeph_peer_free. */
    if (*out != NULL) {
        memcpy(*out, os.m_buffer, os.m_index);
        *outSize = os.m_index;
    }
    dds_ostream_fini(&os);
    return *out != NULL;
}

void zeph_peer_free(uint8_t *buffer) { free(buffer); }
