/* The shared TypeObjects of received announcements. See
 * SharedTypeObjects.h.
 *
 * Records: one heap entry per distinct key, holding the key's bytes (to
 * compare later announcements with), the TypeObject read from them and its
 * uses, chained in the bucket its hash picks. An entry exists only while it
 * has a use, so the entries are no more than the announcements the pool set
 * holds. The buckets double when the entries outnumber them (up to
 * kMaxBuckets); a doubling the heap refuses keeps the chains as they are,
 * longer but whole. A lookup compares hash, length and context first and
 * the bytes only when they agree. */
#include "disc/builtin/SharedTypeObjects.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cdr/typeObject/TypeObjectFactory.h"
#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Math.h"

struct DISCSharedTypeObject {
    struct DISCSharedTypeObject *next; /* in its bucket */
    struct ORXCdrTypeObject *typeObject;
    uint64_t hash;
    int32_t useCount;       /* >= 1 while held */
    uint32_t context;       /* what the reading depended on besides the bytes */
    uint32_t length;        /* of bytes */
    unsigned char bytes[1]; /* length bytes */
};

namespace {

constexpr uint32_t kFirstBuckets = 16;
constexpr uint32_t kMaxBuckets = UINT32_C(1) << 22;

void putU32(ORXOsapiSHA256State *state, uint32_t value) noexcept
{
    const uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    ORXOsapiSHA256State_update(state, b, sizeof(b));
}

/* Chains of the bucket array: a new array of count empty chains, or null. */
DISCSharedTypeObject **newBuckets(uint32_t count) noexcept
{
    DISCSharedTypeObject **buckets = nullptr;
    if (!ORXOsapiHeap_allocateArray(&buckets, count, DISCSharedTypeObject *)) {
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        buckets[i] = nullptr;
    }
    return buckets;
}

DISCSharedTypeObject **chainOf(const DISCSharedTypeObjects *self, uint64_t hash) noexcept
{
    return &self->buckets[(uint32_t)hash & (self->bucketCount - 1)];
}

/* Moves every entry into twice the buckets; refused: nothing changes. */
void grow(DISCSharedTypeObjects *self) noexcept
{
    if (self->bucketCount >= kMaxBuckets) {
        return;
    }
    const uint32_t count = self->bucketCount * 2;
    DISCSharedTypeObject **buckets = newBuckets(count);
    if (buckets == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < self->bucketCount; ++i) {
        while (self->buckets[i] != nullptr) {
            DISCSharedTypeObject *entry = self->buckets[i];
            self->buckets[i] = entry->next;
            DISCSharedTypeObject **chain = &buckets[(uint32_t)entry->hash & (count - 1)];
            entry->next = *chain;
            *chain = entry;
        }
    }
    ORXOsapiHeap_freeArray(self->buckets);
    self->buckets = buckets;
    self->bucketCount = count;
}

/* The buckets exist and, where the heap allows, outnumber the entries. */
bool makeRoom(DISCSharedTypeObjects *self) noexcept
{
    if (self->buckets == nullptr) {
        self->buckets = newBuckets(kFirstBuckets);
        if (self->buckets == nullptr) {
            return false;
        }
        self->bucketCount = kFirstBuckets;
    }
    if ((uint32_t)self->entryCount >= self->bucketCount) {
        grow(self);
    }
    return true;
}

bool matches(const DISCSharedTypeObject *entry, const DISCSharedTypeObjectKey *key) noexcept
{
    return entry->hash == key->hash && entry->length == key->length && entry->context == key->context &&
           memcmp(entry->bytes, key->bytes, key->length) == 0;
}

void freeEntry(ORXCdrTypeObjectFactory *factory, DISCSharedTypeObject *entry) noexcept
{
    (void)ORXCdrTypeObjectFactory_deleteTypeObject(factory, entry->typeObject);
    ORXOsapiHeap_freeBufferAligned(entry);
}

/* Takes entry out of its chain; false when it is not in it. */
bool unlink(DISCSharedTypeObjects *self, const DISCSharedTypeObject *entry) noexcept
{
    if (self->buckets == nullptr) {
        return false;
    }
    for (DISCSharedTypeObject **at = chainOf(self, entry->hash); *at != nullptr; at = &(*at)->next) {
        if (*at == entry) {
            *at = entry->next;
            --self->entryCount;
            return true;
        }
    }
    return false;
}

} // namespace


DISCSharedTypeObjectKey DISCSharedTypeObjects_makeKey(DISCSharedTypeObjects *self, uint32_t context, const void *bytes,
                                                      uint32_t length) noexcept
{
    DISCSharedTypeObjectKey key = {bytes, bytes != nullptr ? length : 0, context, 0};
    if (self == nullptr || key.length == 0) {
        return key;
    }
    if (!self->seeded) {
        /* Without the kernel's source the seed stays zero: lookups still
         * work, only the guard against aimed chains is lost. */
        (void)ORXOsapiUtility_getRandomBytes(self->seed, sizeof(self->seed), 1);
        self->seeded = 1;
    }
    ORXOsapiSHA256State state;
    ORXOsapiSHA256State_start(&state);
    ORXOsapiSHA256State_update(&state, self->seed, sizeof(self->seed));
    putU32(&state, context);
    putU32(&state, length);
    ORXOsapiSHA256State_update(&state, bytes, length);
    uint8_t digest[32];
    ORXOsapiSHA256State_finish(&state, digest);
    for (int i = 0; i < 8; ++i) {
        key.hash = key.hash << 8 | digest[i];
    }
    return key;
}

DISCSharedTypeObject *DISCSharedTypeObjects_find(DISCSharedTypeObjects *self,
                                                 const DISCSharedTypeObjectKey *key) noexcept
{
    if (self == nullptr || key == nullptr || key->length == 0 || self->buckets == nullptr) {
        return nullptr;
    }
    for (DISCSharedTypeObject *at = *chainOf(self, key->hash); at != nullptr; at = at->next) {
        if (matches(at, key)) {
            if (at->useCount == INT32_MAX) {
                return nullptr;
            }
            ++at->useCount;
            return at;
        }
    }
    return nullptr;
}

DISCSharedTypeObject *DISCSharedTypeObjects_add(DISCSharedTypeObjects *self, const DISCSharedTypeObjectKey *key,
                                                ORXCdrTypeObject *fresh) noexcept
{
    if (self == nullptr || key == nullptr || fresh == nullptr || key->length == 0) {
        return nullptr;
    }
    const uint64_t size = (uint64_t)offsetof(DISCSharedTypeObject, bytes) + key->length;
    DISCSharedTypeObject *entry = nullptr;
    if (size > (uint64_t)INT32_MAX || self->entryCount == INT32_MAX || !makeRoom(self) ||
        !ORXOsapiHeap_allocateBufferAligned(&entry, (int32_t)size, 8)) {
        return nullptr; /* kept unshared */
    }
    entry->typeObject = fresh;
    entry->hash = key->hash;
    entry->useCount = 1;
    entry->context = key->context;
    entry->length = key->length;
    memcpy(entry->bytes, key->bytes, key->length);
    DISCSharedTypeObject **chain = chainOf(self, key->hash);
    entry->next = *chain;
    *chain = entry;
    ++self->entryCount;
    return entry;
}

ORXCdrTypeObject *DISCSharedTypeObject_getTypeObject(const DISCSharedTypeObject *entry) noexcept
{
    return entry != nullptr ? entry->typeObject : nullptr;
}

int32_t DISCSharedTypeObject_getUseCount(const DISCSharedTypeObject *entry) noexcept
{
    return entry != nullptr ? entry->useCount : 0;
}

void DISCSharedTypeObjects_release(DISCSharedTypeObjects *self, ORXCdrTypeObjectFactory *factory,
                                   DISCSharedTypeObject *entry, ORXCdrTypeObject *typeObject) noexcept
{
    if (typeObject == nullptr) {
        return;
    }
    if (self == nullptr || entry == nullptr || entry->typeObject != typeObject) {
        (void)ORXCdrTypeObjectFactory_deleteTypeObject(factory, typeObject);
        return;
    }
    if (--entry->useCount > 0) {
        return;
    }
    (void)unlink(self, entry);
    freeEntry(factory, entry);
}

void DISCSharedTypeObjects_finalize(DISCSharedTypeObjects *self, ORXCdrTypeObjectFactory *factory) noexcept
{
    if (self == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < self->bucketCount; ++i) {
        while (self->buckets[i] != nullptr) {
            DISCSharedTypeObject *entry = self->buckets[i];
            self->buckets[i] = entry->next;
            freeEntry(factory, entry);
        }
    }
    if (self->buckets != nullptr) {
        ORXOsapiHeap_freeArray(self->buckets);
    }
    self->buckets = nullptr;
    self->bucketCount = 0;
    self->entryCount = 0;
}
