/* The shared TypeObjects of received announcements. See
 * SharedTypeObjects.h.
 *
 * Records: one heap entry per distinct byte string, holding the bytes
 * (to compare later announcements with), the TypeObject read from them and
 * its uses, in a singly linked list of the table. An entry exists only
 * while it has a use, so the list is no longer than the announcements the
 * pool set holds, and a peer adds at most one entry per announcement it
 * makes us keep. A lookup compares lengths first and bytes only when they
 * and the context agree. */
#include "disc/builtin/SharedTypeObjects.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "cdr/typeObject/TypeObjectFactory.h"
#include "osapi/memory/Heap.h"

struct DISCSharedTypeObject {
    struct DISCSharedTypeObject *next;
    struct ORXCdrTypeObject *typeObject;
    int32_t useCount;       /* >= 1 while in the list */
    uint32_t context;       /* what the reading depended on besides the bytes */
    uint32_t length;        /* of bytes */
    unsigned char bytes[1]; /* length bytes */
};

namespace {

DISCSharedTypeObject **findByBytes(DISCSharedTypeObjects *self, uint32_t context, const void *bytes,
                                   uint32_t length) noexcept
{
    for (DISCSharedTypeObject **at = &self->first; *at != nullptr; at = &(*at)->next) {
        if ((*at)->length == length && (*at)->context == context && memcmp((*at)->bytes, bytes, length) == 0) {
            return at;
        }
    }
    return nullptr;
}

DISCSharedTypeObject **findByObject(DISCSharedTypeObjects *self, const ORXCdrTypeObject *typeObject) noexcept
{
    for (DISCSharedTypeObject **at = &self->first; *at != nullptr; at = &(*at)->next) {
        if ((*at)->typeObject == typeObject) {
            return at;
        }
    }
    return nullptr;
}

void freeEntry(DISCSharedTypeObject *entry) noexcept { ORXOsapiHeap_freeBufferAligned(entry); }

} // namespace

ORXCdrTypeObject *DISCSharedTypeObjects_share(DISCSharedTypeObjects *self, ORXCdrTypeObjectFactory *factory,
                                              uint32_t context, const void *bytes, uint32_t length,
                                              ORXCdrTypeObject *fresh) noexcept
{
    if (fresh == nullptr) {
        return nullptr;
    }
    if (self == nullptr || bytes == nullptr || length == 0) {
        return fresh;
    }
    DISCSharedTypeObject **held = findByBytes(self, context, bytes, length);
    if (held != nullptr && (*held)->useCount < INT32_MAX) {
        ++(*held)->useCount;
        (void)ORXCdrTypeObjectFactory_deleteTypeObject(factory, fresh);
        return (*held)->typeObject;
    }
    const uint64_t size = (uint64_t)offsetof(DISCSharedTypeObject, bytes) + length;
    DISCSharedTypeObject *entry = nullptr;
    if (size > (uint64_t)INT32_MAX || !ORXOsapiHeap_allocateBufferAligned(&entry, (int32_t)size, 8)) {
        return fresh; /* kept unshared */
    }
    entry->typeObject = fresh;
    entry->useCount = 1;
    entry->context = context;
    entry->length = length;
    memcpy(entry->bytes, bytes, length);
    entry->next = self->first;
    self->first = entry;
    ++self->entryCount;
    return fresh;
}

void DISCSharedTypeObjects_release(DISCSharedTypeObjects *self, ORXCdrTypeObjectFactory *factory,
                                   ORXCdrTypeObject *typeObject) noexcept
{
    if (typeObject == nullptr) {
        return;
    }
    DISCSharedTypeObject **held = self != nullptr ? findByObject(self, typeObject) : nullptr;
    if (held == nullptr) {
        (void)ORXCdrTypeObjectFactory_deleteTypeObject(factory, typeObject);
        return;
    }
    DISCSharedTypeObject *entry = *held;
    if (--entry->useCount > 0) {
        return;
    }
    *held = entry->next;
    --self->entryCount;
    (void)ORXCdrTypeObjectFactory_deleteTypeObject(factory, entry->typeObject);
    freeEntry(entry);
}

int32_t DISCSharedTypeObjects_getUseCount(const DISCSharedTypeObjects *self,
                                          const ORXCdrTypeObject *typeObject) noexcept
{
    DISCSharedTypeObject **held = self != nullptr && typeObject != nullptr
                                      ? findByObject(const_cast<DISCSharedTypeObjects *>(self), typeObject)
                                      : nullptr;
    return held != nullptr ? (*held)->useCount : 0;
}

void DISCSharedTypeObjects_finalize(DISCSharedTypeObjects *self, ORXCdrTypeObjectFactory *factory) noexcept
{
    if (self == nullptr) {
        return;
    }
    while (self->first != nullptr) {
        DISCSharedTypeObject *entry = self->first;
        self->first = entry->next;
        (void)ORXCdrTypeObjectFactory_deleteTypeObject(factory, entry->typeObject);
        freeEntry(entry);
    }
    self->entryCount = 0;
}
