/* The key directory of a table: an open-addressing hash of the index nodes
 * by their keys' bytes, so that a lookup of an existing key in a large
 * table costs about the same as in a small one instead of a walk of its
 * bucket's skiplist that deepens as the table grows.
 *
 * The hashed skiplist stays the table's index: iteration, the ordered
 * gotos, weak references and every rule of the index are untouched. The
 * directory only answers "this node holds exactly these key bytes"; a
 * miss says nothing, and the caller searches the index as before. So a
 * directory that lacks a node (being built, being moved, or out of memory)
 * costs time, never a wrong answer. A hit is the node the index search
 * would find: equal key bytes mean an equal key in the same bucket.
 *
 * Writers hold the table area. Readers take no lock: a slot's node is
 * stored with release after its hash, and loaded with acquire; a slot only
 * goes from empty to a node, from a node to a tombstone, and from a
 * tombstone to another node, so a node present throughout a probe is met.
 * Growth makes a larger directory and moves the previous one's entries over
 * a few per change of the table; readers probe the new one, then the
 * previous one; a directory left sparse by removals moves at once to a
 * smaller one. A fully moved directory is retired with a table epoch, as a
 * removed record is, and freed by the clean-up once no cursor started
 * before its retirement is still started.
 */
#include <string.h>

#include <atomic>

#include "osapi/memory/Heap.h"
#include "vrak/table/Table.h"
#include "vrak/table/Table_impl.h"

namespace {

/* A directory is made once the table holds this many records per bucket
 * (and at least MIN_RECORDS): below that the bucket walk is as short. */
constexpr int32_t RECORDS_PER_BUCKET = 8;
constexpr int32_t MIN_RECORDS = 64;
constexpr uint32_t MIN_CAPACITY = 256;
/* Slots of the previous directory moved on per change of the table. */
constexpr uint32_t MOVE_STEP = 16;

VRAKSkiplistNode *const TOMBSTONE = reinterpret_cast<VRAKSkiplistNode *>(uintptr_t{1});

struct Slot {
    VRAKSkiplistNode *node; /* null: empty; TOMBSTONE: removed */
    uint32_t hash;
    uint32_t unused;
};

} // namespace

struct VRAKTableKeyDirectory {
    uint32_t mask;  /* capacity - 1; the capacity is a power of 2 */
    uint32_t used;  /* slots not empty (nodes and tombstones) */
    uint32_t live;  /* slots holding a node */
    uint32_t moved; /* as the previous directory: slots moved on so far */
    int32_t retireEpoch;
    VRAKTableKeyDirectory *nextRetired;
};

namespace {

static_assert(sizeof(VRAKTableKeyDirectory) % alignof(Slot) == 0, "slots follow the header");

Slot *slotsOf(const VRAKTableKeyDirectory *directory)
{
    return reinterpret_cast<Slot *>(const_cast<VRAKTableKeyDirectory *>(directory) + 1);
}

std::atomic_ref<VRAKSkiplistNode *> nodeOf(Slot &slot) { return std::atomic_ref<VRAKSkiplistNode *>(slot.node); }
std::atomic_ref<uint32_t> hashOf(Slot &slot) { return std::atomic_ref<uint32_t>(slot.hash); }

std::atomic_ref<VRAKTableKeyDirectory *> currentOf(VRAKTable *table)
{
    return std::atomic_ref<VRAKTableKeyDirectory *>(table->keyDirectory);
}

std::atomic_ref<VRAKTableKeyDirectory *> previousOf(VRAKTable *table)
{
    return std::atomic_ref<VRAKTableKeyDirectory *>(table->keyDirectoryPrevious);
}

/* A hash of the key's bytes, mixed enough for linear probing of keys that
 * differ in a few low bits (counters, addresses, identifiers). Inlined with
 * a constant size for the common key sizes (see findSized), so that the
 * copies below are plain loads. */
__attribute__((always_inline)) inline uint32_t hashKey(const void *key, size_t size)
{
    constexpr uint64_t MULTIPLIER = 0x9E3779B97F4A7C15ull;
    const unsigned char *bytes = static_cast<const unsigned char *>(key);
    uint64_t h = (uint64_t)size * MULTIPLIER;
    for (; size >= 8; size -= 8, bytes += 8) {
        uint64_t word;
        memcpy(&word, bytes, 8);
        h = (h ^ word) * MULTIPLIER;
        h ^= h >> 29;
    }
    if (size != 0) {
        uint64_t word = 0;
        memcpy(&word, bytes, size);
        h = (h ^ word) * MULTIPLIER;
        h ^= h >> 29;
    }
    return (uint32_t)(h ^ (h >> 32));
}

size_t keySizeOf(const VRAKTable *table) { return (size_t)table->keyType->size; }

uint32_t hashOfNode(const VRAKTable *table, const VRAKSkiplistNode *node)
{
    return hashKey(vrakTableRecordOf(node) + table->keyOffset, keySizeOf(table));
}

VRAKTableKeyDirectory *newDirectory(uint32_t capacity)
{
    VRAKTableKeyDirectory *directory = nullptr;
    const size_t bytes = sizeof(VRAKTableKeyDirectory) + (size_t)capacity * sizeof(Slot);
    if (!ORXOsapiHeap_allocateBufferAligned(&directory, bytes, 64)) {
        return nullptr;
    }
    memset(static_cast<void *>(directory), 0, bytes);
    directory->mask = capacity - 1;
    return directory;
}

void freeDirectory(VRAKTableKeyDirectory *directory)
{
    if (directory != nullptr) {
        ORXOsapiHeap_freeBufferAligned(directory);
    }
}

/* The smallest power of 2 that is at least `n` and MIN_CAPACITY. */
uint32_t capacityFor(uint64_t n)
{
    uint32_t capacity = MIN_CAPACITY;
    while (capacity < n && capacity < (1u << 30)) {
        capacity <<= 1;
    }
    return capacity;
}

/* Lock-free probe for the node with exactly these key bytes (keySize of
 * them: a constant in the sized forms, so the comparison is inlined). */
__attribute__((always_inline)) inline VRAKSkiplistNode *
probe(const VRAKTable *table, const VRAKTableKeyDirectory *directory, uint32_t hash, const void *key, size_t keySize)
{
    Slot *slots = slotsOf(directory);
    const uint32_t mask = directory->mask;
    for (uint32_t i = hash & mask, n = 0; n <= mask; i = (i + 1) & mask, ++n) {
        /* acquire: pairs with the release that published the node, after
         * its record's key and the slot's hash were written. */
        VRAKSkiplistNode *node = nodeOf(slots[i]).load(std::memory_order_acquire);
        if (node == nullptr) {
            return nullptr;
        }
        /* relaxed: a filter only; the key bytes decide. */
        if (node == TOMBSTONE || hashOf(slots[i]).load(std::memory_order_relaxed) != hash) {
            continue;
        }
        if (memcmp(vrakTableRecordOf(node) + table->keyOffset, key, keySize) == 0) {
            return node;
        }
    }
    return nullptr;
}

/* Places a node (table area held); false when the directory is too full,
 * which leaves the node to the index search. */
bool place(VRAKTableKeyDirectory *directory, VRAKSkiplistNode *node, uint32_t hash)
{
    const uint64_t capacity = (uint64_t)directory->mask + 1;
    if (((uint64_t)directory->used + 1) * 4 > capacity * 3) {
        return false;
    }
    Slot *slots = slotsOf(directory);
    for (uint32_t i = hash & directory->mask;; i = (i + 1) & directory->mask) {
        VRAKSkiplistNode *held = nodeOf(slots[i]).load(std::memory_order_relaxed);
        if (held != nullptr && held != TOMBSTONE) {
            continue;
        }
        hashOf(slots[i]).store(hash, std::memory_order_relaxed);
        /* release: publishes the hash and the record's key. */
        nodeOf(slots[i]).store(node, std::memory_order_release);
        if (held == nullptr) {
            ++directory->used;
        }
        ++directory->live;
        return true;
    }
}

void erase(VRAKTableKeyDirectory *directory, const VRAKSkiplistNode *node, uint32_t hash)
{
    Slot *slots = slotsOf(directory);
    for (uint32_t i = hash & directory->mask, n = 0; n <= directory->mask; i = (i + 1) & directory->mask, ++n) {
        VRAKSkiplistNode *held = nodeOf(slots[i]).load(std::memory_order_relaxed);
        if (held == nullptr) {
            return;
        }
        if (held == node) {
            /* release: orders the tombstone with what the writer did
             * before, for readers that meet it. */
            nodeOf(slots[i]).store(TOMBSTONE, std::memory_order_release);
            --directory->live;
            return;
        }
    }
}

/* The first directory of a table that has become large: every node of the
 * index, filled before it is published. */
void build(VRAKTable *table)
{
    const VRAKHashedSkiplist *index = table->index;
    VRAKTableKeyDirectory *directory = newDirectory(capacityFor((uint64_t)index->nodeCount * 3));
    if (directory == nullptr) {
        return; /* lookups keep searching the index */
    }
    for (int32_t b = 0; b < index->bucketCount; ++b) {
        for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(index->buckets[b]); n != nullptr;
             n = VRAKSkiplistNode_getNext(n)) {
            place(directory, n, hashOfNode(table, n));
        }
    }
    currentOf(table).store(directory, std::memory_order_release);
}

/* Retires the fully moved previous directory: out of readers' reach first,
 * then the epoch advance that dates its retirement. */
void retirePrevious(VRAKTable *table, VRAKTableKeyDirectory *previous)
{
    previousOf(table).store(nullptr, std::memory_order_release);
    previous->retireEpoch = vrakTableAdvanceEpochEA(table);
    previous->nextRetired = table->retiredKeyDirectories;
    table->retiredKeyDirectories = previous;
}

/* Moves the next MOVE_STEP slots of the previous directory on. */
void moveStep(VRAKTable *table, uint32_t step)
{
    VRAKTableKeyDirectory *previous = table->keyDirectoryPrevious;
    if (previous == nullptr) {
        return;
    }
    VRAKTableKeyDirectory *current = table->keyDirectory;
    Slot *slots = slotsOf(previous);
    const uint64_t capacity = (uint64_t)previous->mask + 1;
    const uint32_t end = (uint32_t)((uint64_t)previous->moved + step < capacity ? previous->moved + step : capacity);
    for (uint32_t i = previous->moved; i < end; ++i) {
        VRAKSkiplistNode *node = nodeOf(slots[i]).load(std::memory_order_relaxed);
        if (node != nullptr && node != TOMBSTONE) {
            place(current, node, hashOf(slots[i]).load(std::memory_order_relaxed));
        }
    }
    previous->moved = end;
    if (end == capacity) {
        retirePrevious(table, previous);
    }
}

/* Starts moving to a larger (or, after many removals, a cleaner)
 * directory when 5/8 of the current one's slots are used. The new one holds
 * the live nodes at under half its slots and the inserts of the whole move
 * besides (the move takes capacity / MOVE_STEP changes), so a table that
 * only grows keeps between 5/16 and 5/8 of its slots used. */
void growWhenFull(VRAKTable *table)
{
    VRAKTableKeyDirectory *current = table->keyDirectory;
    const uint64_t capacity = (uint64_t)current->mask + 1;
    if ((uint64_t)current->used * 8 < capacity * 5) {
        return;
    }
    if (table->keyDirectoryPrevious != nullptr) {
        moveStep(table, UINT32_MAX); /* finish the move under way first */
    }
    VRAKTableKeyDirectory *next = newDirectory(capacityFor((uint64_t)current->live * 2 + capacity / 8));
    if (next == nullptr) {
        return; /* the current one stays; place refuses once it is full */
    }
    /* The previous one is readable before the new one is published: a
     * reader that finds the new one also finds the previous one. */
    previousOf(table).store(current, std::memory_order_release);
    currentOf(table).store(next, std::memory_order_release);
}

/* After a removal: a directory whose live nodes fell below 1/8 of its
 * slots (and larger than the smallest) moves at once to one of 4 times the
 * live nodes, so that a table that shrank does not keep the slots of its
 * peak. The move costs the slots of the sparse directory, after at least
 * half of the nodes of the last move or growth were removed, so a removal
 * pays a constant on average. The moved directory is retired as on growth. */
void shrinkWhenSparse(VRAKTable *table)
{
    VRAKTableKeyDirectory *current = table->keyDirectory;
    const uint64_t capacity = (uint64_t)current->mask + 1;
    if (capacity <= MIN_CAPACITY || (uint64_t)current->live * 8 >= capacity) {
        return;
    }
    const uint32_t smaller = capacityFor((uint64_t)current->live * 4);
    if (smaller >= capacity) {
        return;
    }
    if (table->keyDirectoryPrevious != nullptr) {
        moveStep(table, UINT32_MAX); /* finish the move under way first */
    }
    VRAKTableKeyDirectory *next = newDirectory(smaller);
    if (next == nullptr) {
        return; /* the current one stays */
    }
    previousOf(table).store(current, std::memory_order_release);
    currentOf(table).store(next, std::memory_order_release);
    moveStep(table, UINT32_MAX);
}

/* The lookup with a key of keySize bytes. */
__attribute__((always_inline)) inline VRAKSkiplistNode *
find(const VRAKTable *table, const VRAKTableKeyDirectory *current, const void *key, size_t keySize)
{
    const uint32_t hash = hashKey(key, keySize);
    VRAKSkiplistNode *node = probe(table, current, hash, key, keySize);
    if (node != nullptr) {
        return node;
    }
    const VRAKTableKeyDirectory *previous = previousOf(const_cast<VRAKTable *>(table)).load(std::memory_order_acquire);
    return previous != nullptr ? probe(table, previous, hash, key, keySize) : nullptr;
}

template <size_t SIZE>
VRAKSkiplistNode *findSized(const VRAKTable *table, const VRAKTableKeyDirectory *current, const void *key)
{
    return find(table, current, key, SIZE);
}

} // namespace

VRAKSkiplistNode *vrakTableKeyDirectoryFind(const VRAKTable *table, const void *key) noexcept
{
    /* acquire: the directory's slots were written before it was published. */
    const VRAKTableKeyDirectory *current = currentOf(const_cast<VRAKTable *>(table)).load(std::memory_order_acquire);
    if (current == nullptr) {
        return nullptr;
    }
    switch (keySizeOf(table)) {
    case 4: return findSized<4>(table, current, key);
    case 8: return findSized<8>(table, current, key);
    case 12: return findSized<12>(table, current, key);
    case 16: return findSized<16>(table, current, key);
    case 24: return findSized<24>(table, current, key);
    case 32: return findSized<32>(table, current, key);
    default: return find(table, current, key, keySizeOf(table));
    }
}

void vrakTableKeyDirectoryInsertEA(VRAKTable *table, VRAKSkiplistNode *node) noexcept
{
    if (table->keyDirectory == nullptr) {
        const int32_t bound = table->index->bucketCount * RECORDS_PER_BUCKET;
        if (table->index->nodeCount >= (bound > MIN_RECORDS ? bound : MIN_RECORDS)) {
            build(table); /* with this node */
        }
        return;
    }
    growWhenFull(table);
    place(table->keyDirectory, node, hashOfNode(table, node));
    moveStep(table, MOVE_STEP);
}

void vrakTableKeyDirectoryRemoveEA(VRAKTable *table, VRAKSkiplistNode *node) noexcept
{
    if (table->keyDirectory == nullptr) {
        return;
    }
    const uint32_t hash = hashOfNode(table, node);
    erase(table->keyDirectory, node, hash);
    if (table->keyDirectoryPrevious != nullptr) {
        erase(table->keyDirectoryPrevious, node, hash);
        moveStep(table, MOVE_STEP);
    }
    shrinkWhenSparse(table);
}

void vrakTableKeyDirectoryFreeRetiredEA(VRAKTable *table, bool all) noexcept
{
    VRAKTableKeyDirectory **link = &table->retiredKeyDirectories;
    while (*link != nullptr) {
        VRAKTableKeyDirectory *retired = *link;
        if (!all && vrakTableAnyCursorHoldsBackEA(table, retired->retireEpoch)) {
            link = &retired->nextRetired;
            continue;
        }
        *link = retired->nextRetired;
        freeDirectory(retired);
    }
}

void vrakTableKeyDirectoryDeleteAll(VRAKTable *table) noexcept
{
    vrakTableKeyDirectoryFreeRetiredEA(table, true);
    freeDirectory(table->keyDirectoryPrevious);
    freeDirectory(table->keyDirectory);
    table->keyDirectoryPrevious = nullptr;
    table->keyDirectory = nullptr;
}
