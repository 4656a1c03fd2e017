/* Test helpers of network capture: RTPS messages built octet by octet, gather
 * lists over them, and a reader of the pcap files and "rtpsvt" packets the
 * capture writes. */
#ifndef tests_netio_cap_CaptureTestSupport_h
#define tests_netio_cap_CaptureTestSupport_h

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "netio_cap/formatter/FormatterTransformations.h"
#include "vrak/buffer/Buffer.h"

namespace captest {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, uint32_t v, bool little)
{
    if (little) {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
    } else {
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
    }
}

inline void put32(Bytes &b, uint32_t v, bool little)
{
    for (int i = 0; i < 4; ++i) {
        b.push_back((uint8_t)(little ? v >> (8 * i) : v >> (24 - 8 * i)));
    }
}

inline void putId(Bytes &b, uint32_t entityId)
{
    put32(b, entityId, false); /* entity ids are big-endian in every submessage */
}

inline Bytes rtpsHeader()
{
    Bytes b = {'R', 'T', 'P', 'S', 2, 5, 0x01, 0xC5};
    for (int i = 0; i < 12; ++i) {
        b.push_back((uint8_t)(0x10 + i));
    }
    return b;
}

/* A submessage: id, flags, body, length in its byte order (flag bit 0). */
inline Bytes submessage(uint8_t id, uint8_t flags, const Bytes &body, int lengthOverride = -1)
{
    Bytes b = {id, flags};
    put16(b, lengthOverride >= 0 ? (uint32_t)lengthOverride : (uint32_t)body.size(), (flags & 1) != 0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

/* DATA from writerId with sequence number (high, low) and payload octets. */
inline Bytes data(bool little, uint32_t writerId, int32_t high, uint32_t low, const Bytes &payload)
{
    Bytes body;
    put16(body, 0, little);  /* extraFlags */
    put16(body, 16, little); /* octetsToInlineQos */
    putId(body, 0);          /* readerId */
    putId(body, writerId);
    put32(body, (uint32_t)high, little);
    put32(body, low, little);
    body.insert(body.end(), payload.begin(), payload.end());
    return submessage(0x15, (uint8_t)((little ? 1 : 0) | 0x04), body);
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

/* Gather buffers over a message cut at the given offsets. */
struct Gather {
    std::vector<VRAKBuffer> buffers;
    ORXNetioCapGatherList list{0, nullptr};

    explicit Gather(Bytes &message, std::vector<size_t> cuts = {})
    {
        size_t start = 0;
        cuts.push_back(message.size());
        for (size_t cut : cuts) {
            buffers.push_back({(int32_t)(cut - start), reinterpret_cast<char *>(message.data() + start)});
            start = cut;
        }
        list = {(int32_t)buffers.size(), buffers.data()};
    }
};

inline uint32_t be32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

inline uint16_t be16(const uint8_t *p) { return (uint16_t)(p[0] << 8 | p[1]); }

inline Bytes readFile(const std::string &path)
{
    Bytes out;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) {
        out.insert(out.end(), chunk, chunk + n);
    }
    fclose(f);
    return out;
}

struct Record {
    uint32_t seconds;
    uint32_t micros;
    Bytes packet;
};

/* The records of a big-endian pcap file; false when it is not one or a
 * record runs past the end. */
inline bool readPcap(const Bytes &file, std::vector<Record> &records)
{
    if (file.size() < 24 || be32(file.data()) != 0xA1B2C3D4u) {
        return false;
    }
    size_t at = 24;
    while (at < file.size()) {
        if (file.size() - at < 16) {
            return false;
        }
        const uint32_t captured = be32(&file[at + 8]);
        if (be32(&file[at + 12]) != captured || file.size() - at - 16 < captured) {
            return false;
        }
        records.push_back({be32(&file[at]), be32(&file[at + 4]),
                           Bytes(file.begin() + (long)at + 16, file.begin() + (long)(at + 16 + captured))});
        at += 16 + captured;
    }
    return true;
}

/* An "rtpsvt" packet: its frame kind and its parameters in order. */
struct Packet {
    uint8_t kind = 0;
    std::vector<std::pair<uint16_t, Bytes>> params;
    Bytes trailer; /* octets after the last parameter */

    const Bytes *param(uint16_t id) const
    {
        for (const auto &p : params) {
            if (p.first == id) {
                return &p.second;
            }
        }
        return nullptr;
    }
};

/* Parses the exported-PDU head and the parameters up to the message ones
 * (0x00C0 and after are read while they fit). */
inline bool parsePacket(const Bytes &b, Packet &out)
{
    static const uint8_t head[] = {0, 12, 0, 6, 'r', 't', 'p', 's', 'v', 't', 0, 0, 0, 0, 1, 0};
    if (b.size() < 17 || memcmp(b.data(), head, sizeof(head)) != 0) {
        return false;
    }
    out.kind = b[16];
    size_t at = 17;
    while (b.size() - at >= 4) {
        const uint16_t id = be16(&b[at]);
        const uint16_t length = be16(&b[at + 2]);
        if (id == 0 && length == 0) {
            out.trailer.assign(b.begin() + (long)at, b.end());
            return true;
        }
        if (b.size() - at - 4 < length) {
            return false;
        }
        out.params.emplace_back(id, Bytes(b.begin() + (long)at + 4, b.begin() + (long)(at + 4 + length)));
        at += 4 + length;
    }
    out.trailer.assign(b.begin() + (long)at, b.end());
    return at == b.size();
}

} // namespace captest

#endif /* tests_netio_cap_CaptureTestSupport_h */
