/* The hand-written plug-ins of the examples' types: plain CDR, written little-endian, read in
 * the byte order the encapsulation header names. Every length read from a
 * sample is checked against what is left of it. */
#include "ExampleTypes.h"

#include <string.h>

#include <mutex>
#include <new>
#include <vector>

#include "mig/rtps/Rtps.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "xcdr/stream/Stream.h"

namespace examples {
namespace {

constexpr uint32_t HEADER = 4;
constexpr uint32_t MESSAGE_FIXED = 12; /* id, count, the string's length */
constexpr uint32_t PERF_FIXED = 20;    /* seq, stamp, the payload's length */
constexpr bool HOST_LITTLE = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

/* Writes into [at, end) in one byte order; fails once past the end. */
class Out {
public:
    Out(uint8_t *at, const uint8_t *end, bool little) : at_(at), end_(end), little_(little) {}
    bool put(uint64_t value, uint32_t bytes)
    {
        if ((size_t)(end_ - at_) < bytes) return false;
        if (little_ && HOST_LITTLE) { /* the value's low bytes as they lie */
            memcpy(at_, &value, bytes);
            at_ += bytes;
            return true;
        }
        for (uint32_t i = 0; i < bytes; ++i) {
            const uint32_t shift = 8 * (little_ ? i : bytes - 1 - i);
            *at_++ = (uint8_t)(value >> shift);
        }
        return true;
    }
    bool putBytes(const void *data, uint32_t bytes)
    {
        if ((size_t)(end_ - at_) < bytes) return false;
        memcpy(at_, data, bytes);
        at_ += bytes;
        return true;
    }
    uint8_t *at() const { return at_; }

private:
    uint8_t *at_;
    const uint8_t *end_;
    bool little_;
};

class In {
public:
    In(const uint8_t *at, const uint8_t *end, bool little) : at_(at), end_(end), little_(little) {}
    bool get(uint64_t *value, uint32_t bytes)
    {
        if ((size_t)(end_ - at_) < bytes) return false;
        uint64_t v = 0;
        if (little_ && HOST_LITTLE) {
            memcpy(&v, at_, bytes);
            at_ += bytes;
            *value = v;
            return true;
        }
        for (uint32_t i = 0; i < bytes; ++i) {
            const uint32_t shift = 8 * (little_ ? i : bytes - 1 - i);
            v |= (uint64_t)*at_++ << shift;
        }
        *value = v;
        return true;
    }
    bool getBytes(void *data, uint32_t bytes)
    {
        if ((size_t)(end_ - at_) < bytes) return false;
        memcpy(data, at_, bytes);
        at_ += bytes;
        return true;
    }

private:
    const uint8_t *at_;
    const uint8_t *end_;
    bool little_;
};

/* ---- Message ------------------------------------------------------------------- */

bool putMessage(Out &out, const Message &m, bool keyOnly)
{
    if (!out.put((uint32_t)m.id, 4)) return false;
    if (keyOnly) return true;
    const uint32_t textLength = (uint32_t)strnlen(m.text, MESSAGE_TEXT_MAX);
    return out.put(m.count, 4) && out.put(textLength + 1, 4) && out.putBytes(m.text, textLength) && out.put(0, 1);
}

bool getMessage(In &in, Message *m, bool keyOnly)
{
    uint64_t id = 0, count = 0, length = 0;
    if (!in.get(&id, 4)) return false;
    if (keyOnly) {
        m->id = (int32_t)(uint32_t)id;
        return true;
    }
    if (!in.get(&count, 4) || !in.get(&length, 4) || length == 0 || length > MESSAGE_TEXT_MAX + 1) return false;
    char text[MESSAGE_TEXT_MAX + 1];
    if (!in.getBytes(text, (uint32_t)length) || text[length - 1] != '\0') return false;
    m->id = (int32_t)(uint32_t)id;
    m->count = (uint32_t)count;
    memcpy(m->text, text, length);
    return true;
}

/* ---- PerfSample ------------------------------------------------------------------ */

/* PerfSample and LargeSample: the same layout, up to sizeof(payload). */
template <typename T>
bool putPerf(Out &out, const T &s)
{
    return s.size <= sizeof(s.payload) && out.put(s.seq, 8) && out.put((uint64_t)s.stampNs, 8) && out.put(s.size, 4) &&
           out.putBytes(s.payload, s.size);
}

template <typename T>
bool getPerf(In &in, T *s)
{
    uint64_t seq = 0, stamp = 0, size = 0;
    if (!in.get(&seq, 8) || !in.get(&stamp, 8) || !in.get(&size, 4) || size > sizeof(s->payload)) return false;
    if (!in.getBytes(s->payload, (uint32_t)size)) return false;
    s->seq = seq;
    s->stampNs = (int64_t)stamp;
    s->size = (uint32_t)size;
    return true;
}

/* ---- Streams ------------------------------------------------------------------ */

/* The unwritten part of a stream, in the order its encapsulation asks. */
template <typename Put>
int32_t serializeInto(ORXCdrStream *stream, int32_t withHeader, uint16_t encapsulationId, Put put)
{
    const bool little = withHeader ? (encapsulationId & 1u) != 0 : stream->endianness == ORX_CDR_LITTLE_ENDIAN;
    if (withHeader && !ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, encapsulationId, little)) {
        return 0;
    }
    uint8_t *at = reinterpret_cast<uint8_t *>(stream->cursor);
    const uint8_t *end = reinterpret_cast<const uint8_t *>(stream->bufferStart) + stream->length;
    if (at > end) return 0;
    Out out(at, end, little);
    if (!put(out)) return 0;
    stream->cursor = reinterpret_cast<char *>(out.at());
    return 1;
}

/* Whether an encapsulation id is of plain CDR, XCDR1 (0, 1) or XCDR2 (6,
 * 7): the types are final and hold no member aligned beyond 4 bytes past
 * an offset that is not a multiple of 8, so both versions lay them out
 * alike. */
bool plainCdr(uint16_t id) { return id <= 1 || id == 6 || id == 7; }

/* The unread part of a stream and its byte order; false when the header
 * (when asked for) is missing or names no plain CDR. */
bool inputOf(ORXCdrStream *stream, int32_t withHeader, In *in)
{
    const uint8_t *start = reinterpret_cast<const uint8_t *>(stream->bufferStart);
    const uint8_t *end = start + stream->length;
    if (!withHeader) {
        const uint8_t *at = reinterpret_cast<const uint8_t *>(stream->cursor);
        if (at < start || at > end) return false;
        *in = In(at, end, stream->endianness == ORX_CDR_LITTLE_ENDIAN);
        return true;
    }
    if (stream->length < HEADER || start[0] != 0 || !plainCdr(start[1])) return false;
    *in = In(start + HEADER, end, (start[1] & 1u) != 0);
    return true;
}

int32_t keyKindUser() { return PRES_TYPEPLUGIN_USER_KEY; }
int32_t keyKindNone() { return PRES_TYPEPLUGIN_NO_KEY; }

void *attachParticipant(void *, void *, int32_t, void *, ORXCdrTypeCode *)
{
    return new (std::nothrow) PRESTypePluginDefaultParticipantData{};
}
void detachParticipant(void *d) { delete static_cast<PRESTypePluginDefaultParticipantData *>(d); }
/* No per-endpoint state: the participant data stands for it. */
void *attachEndpoint(void *participantData, void *, int32_t, void *) { return participantData; }
void detachEndpoint(void *) {}

template <typename T>
void *createSample(void *)
{
    return new (std::nothrow) T();
}
template <typename T>
void deleteSample(void *, void *sample)
{
    delete static_cast<T *>(sample);
}
/* Samples given back by readers, kept for the next ones. A PerfSample is
 * 64 KiB: taking a fresh one from the heap for every sample received and
 * freeing it after the take makes the allocator grow and trim its heap
 * again and again once a reader's queue runs deep, and a reader that falls
 * behind then spends its time in the allocator and never catches up.
 *
 * Each thread first keeps up to LOCAL samples of its own, without a lock (a
 * receive thread that stores a sample and takes it back in its listener
 * never goes further); beyond that, at most SHARED samples are kept under a
 * lock for every thread (the examples' readers hold at most 1000), the
 * rest go back to the heap. A thread's own samples move to the shared
 * ones when it ends; from then on, what it gets and puts goes to the
 * shared ones. What is kept stays for the process's life. */
template <typename T>
class SamplePool {
public:
    static constexpr size_t LOCAL = 64;
    static constexpr size_t SHARED = 1024;

    static T *get()
    {
        Local &l = local_;
        if (l.count > 0) return l.slots[--l.count];
        return shared().take();
    }
    static void put(T *s)
    {
        Local &l = local_;
        if (l.count < LOCAL && l.open()) {
            l.slots[l.count++] = s;
            return;
        }
        shared().give(s);
    }

private:
    /* Constant-initialized and trivially destructible, so that reaching it
     * costs no guard; Drain empties it when the thread ends. */
    struct Local {
        T *slots[LOCAL];
        size_t count;
        int32_t state; /* 0 no Drain yet, 1 open, 2 closed (the thread is ending) */

        bool open()
        {
            if (state == 0) {
                static thread_local Drain drain;
                (void)drain;
                state = 1;
            }
            return state == 1;
        }
    };
    struct Drain {
        ~Drain()
        {
            Local &l = local_;
            while (l.count > 0) shared().give(l.slots[--l.count]);
            l.state = 2;
        }
    };
    class Shared {
    public:
        T *take()
        {
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (!free_.empty()) {
                    T *s = free_.back();
                    free_.pop_back();
                    return s;
                }
            }
            return new (std::nothrow) T;
        }
        void give(T *s)
        {
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (free_.size() < SHARED) {
                    free_.push_back(s);
                    return;
                }
            }
            delete s;
        }

    private:
        std::mutex lock_;
        std::vector<T *> free_;
    };
    /* Never destroyed: a reader may give a sample back while the
     * process's static objects are being destroyed. */
    static Shared &shared()
    {
        static Shared *pool = new Shared;
        return *pool;
    }
    static thread_local Local local_;
};

template <typename T>
thread_local typename SamplePool<T>::Local SamplePool<T>::local_ = {};

/* A sample to deserialize into: its members as their initializers give
 * them, the rest (a PerfSample's payload, 64 KiB) left as it is, since
 * deserializing writes what the sample holds; clearing it would cost more
 * than a small sample's whole delivery. */
template <typename T>
void *getSample(void *, void **handle)
{
    T *s = SamplePool<T>::get();
    if (s != nullptr) {
        s->~T();
        s = new (s) T;
    }
    *handle = s;
    return s;
}
template <typename T>
void returnSample(void *, void *sample, void *)
{
    if (sample != nullptr) SamplePool<T>::put(static_cast<T *>(sample));
}

/* The key hash of a key of at most 16 bytes (Message's id): its
 * big-endian CDR, zero padded. */
void messageKeyHash(MIGRtpsKeyHash *hash, int32_t id)
{
    memset(hash->value, 0, sizeof(hash->value));
    const uint32_t v = (uint32_t)id;
    hash->value[0] = (uint8_t)(v >> 24);
    hash->value[1] = (uint8_t)(v >> 16);
    hash->value[2] = (uint8_t)(v >> 8);
    hash->value[3] = (uint8_t)v;
    hash->length = 16;
}

/* The slots every type shares; T's samples made and freed on the heap. */
template <typename T>
PRESTypePlugin basePlugin(const char *name)
{
    PRESTypePlugin p;
    memset(&p, 0, sizeof(p));
    p.onParticipantAttached = attachParticipant;
    p.onParticipantDetached = detachParticipant;
    p.onEndpointAttached = attachEndpoint;
    p.onEndpointDetached = detachEndpoint;
    p.createSample = createSample<T>;
    p.deleteSample = deleteSample<T>;
    p.getSample = getSample<T>;
    p.returnSample = returnSample<T>;
    p.endpointTypeName = name;
    p.typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    p.typePluginVersion = PRES_TYPEPLUGIN_VERSION;
    return p;
}

} // namespace

PRESTypePlugin messagePlugin()
{
    PRESTypePlugin p = basePlugin<Message>("Message");
    p.getKeyKind = keyKindUser;
    p.getSerializedSampleMaxSize = [](void *, int32_t header, uint16_t, uint32_t) -> uint32_t {
        return (header ? HEADER : 0) + MESSAGE_FIXED + MESSAGE_TEXT_MAX + 1;
    };
    p.getSerializedSampleMinSize = [](void *, int32_t header, uint16_t, uint32_t) -> uint32_t {
        return (header ? HEADER : 0) + MESSAGE_FIXED + 1;
    };
    p.getSerializedSampleSize = [](void *, int32_t header, uint16_t, uint32_t, const void *sample) -> uint32_t {
        const auto *m = static_cast<const Message *>(sample);
        return (header ? HEADER : 0) + MESSAGE_FIXED + (uint32_t)strnlen(m->text, MESSAGE_TEXT_MAX) + 1;
    };
    p.getSerializedKeyMaxSize = [](void *, int32_t header, uint16_t, uint32_t) -> uint32_t {
        return (header ? HEADER : 0) + 4;
    };
    p.serialize = [](void *, const void *sample, ORXCdrStream *stream, int32_t header, uint16_t id, int32_t,
                     void *) -> int32_t {
        return serializeInto(stream, header, id,
                             [&](Out &out) { return putMessage(out, *static_cast<const Message *>(sample), false); });
    };
    p.serializeKey = [](void *, const void *sample, ORXCdrStream *stream, int32_t header, uint16_t id, int32_t,
                        void *) -> int32_t {
        return serializeInto(stream, header, id,
                             [&](Out &out) { return putMessage(out, *static_cast<const Message *>(sample), true); });
    };
    p.deserialize = [](void *, void **sample, int32_t *drop, ORXCdrStream *stream, int32_t header, int32_t,
                       void *) -> int32_t {
        In in(nullptr, nullptr, true);
        *drop = 0;
        return inputOf(stream, header, &in) && getMessage(in, static_cast<Message *>(*sample), false) ? 1 : 0;
    };
    p.deserializeKey = [](void *, void **sample, int32_t *drop, ORXCdrStream *stream, int32_t header, int32_t,
                          void *) -> int32_t {
        In in(nullptr, nullptr, true);
        *drop = 0;
        return inputOf(stream, header, &in) && getMessage(in, static_cast<Message *>(*sample), true) ? 1 : 0;
    };
    p.instanceToKeyHash = [](void *, MIGRtpsKeyHash *hash, const void *sample, uint16_t) -> int32_t {
        messageKeyHash(hash, static_cast<const Message *>(sample)->id);
        return 1;
    };
    p.serializedSampleToKeyHash = [](void *, ORXCdrStream *stream, MIGRtpsKeyHash *hash, int32_t header,
                                     void *) -> int32_t {
        In in(nullptr, nullptr, true);
        Message key;
        if (!inputOf(stream, header, &in) || !getMessage(in, &key, true)) return 0;
        messageKeyHash(hash, key.id);
        return 1;
    };
    return p;
}

namespace {

/* The plug-in of PerfSample's layout, T's payload at most. */
template <typename T>
PRESTypePlugin octetsPlugin(const char *name)
{
    PRESTypePlugin p = basePlugin<T>(name);
    p.getKeyKind = keyKindNone;
    p.getSerializedSampleMaxSize = [](void *, int32_t header, uint16_t, uint32_t) -> uint32_t {
        return (header ? HEADER : 0) + PERF_FIXED + (uint32_t)sizeof(T::payload);
    };
    p.getSerializedSampleMinSize = [](void *, int32_t header, uint16_t, uint32_t) -> uint32_t {
        return (header ? HEADER : 0) + PERF_FIXED;
    };
    p.getSerializedSampleSize = [](void *, int32_t header, uint16_t, uint32_t, const void *sample) -> uint32_t {
        return (header ? HEADER : 0) + PERF_FIXED + static_cast<const T *>(sample)->size;
    };
    p.getSerializedKeyMaxSize = [](void *, int32_t header, uint16_t, uint32_t) -> uint32_t {
        return header ? HEADER : 0;
    };
    p.serialize = [](void *, const void *sample, ORXCdrStream *stream, int32_t header, uint16_t id, int32_t,
                     void *) -> int32_t {
        return serializeInto(stream, header, id,
                             [&](Out &out) { return putPerf(out, *static_cast<const T *>(sample)); });
    };
    p.deserialize = [](void *, void **sample, int32_t *drop, ORXCdrStream *stream, int32_t header, int32_t,
                       void *) -> int32_t {
        In in(nullptr, nullptr, true);
        *drop = 0;
        return inputOf(stream, header, &in) && getPerf(in, static_cast<T *>(*sample)) ? 1 : 0;
    };
    return p;
}

} // namespace

PRESTypePlugin perfSamplePlugin() { return octetsPlugin<PerfSample>("PerfSample"); }

PRESTypePlugin largeSamplePlugin() { return octetsPlugin<LargeSample>("LargeSample"); }

bool encodeMessage(const Message &m, uint8_t *out, uint32_t capacity, uint32_t *length)
{
    if (capacity < HEADER) return false;
    const uint8_t header[HEADER] = {0, 1, 0, 0};
    memcpy(out, header, HEADER);
    Out o(out + HEADER, out + capacity, true);
    if (!putMessage(o, m, false)) return false;
    *length = (uint32_t)(o.at() - out);
    return true;
}

bool decodeMessage(const uint8_t *in, uint32_t length, Message *m)
{
    if (length < HEADER || in[0] != 0 || !plainCdr(in[1])) return false;
    In i(in + HEADER, in + length, (in[1] & 1u) != 0);
    return getMessage(i, m, false);
}

} // namespace examples
