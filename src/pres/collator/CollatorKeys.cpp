/* Keys of the collator's instances and the outstanding-loan query. */
#include "pres/collator/CollatorKeys.h"

#include "cdr/stream/Stream.h"
#include "xcdr/stream/Stream.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/Collator_impl.h"
#include "pres/typePlugin/TypePlugin.h"

namespace zeph::pres::detail {
namespace {

// Lets getKey and getKeyX report a reason on each failing path without testing the optional
// pointer themselves.
void keysSetFailure(int32_t *failureCode, int32_t code) noexcept
{
    if (failureCode != nullptr) *failureCode = code;
}

// A collator without a type plug-in, or whose plug-in lacks getKeyKind, counts as having no key.
// getKey therefore refuses it in its precondition, which is why keysDeserializeStored can use the
// plug-in without a null test.
int32_t keysKeyKind(const struct PRESCstReaderCollator *c) noexcept
{
    const struct PRESTypePlugin *plugin = c->base.typePlugin;
    return plugin != nullptr && plugin->getKeyKind != nullptr ? plugin->getKeyKind() : PRES_TYPEPLUGIN_NO_KEY;
}

/* The registered instance of the handle holding a key (for a key-hash key
 * the stored key is the key hash itself, of length 0); none with the failure
 * code set and a WARNING logged. */
struct PRESCstReaderCollatorKeyedEntry *keysFindInstance(struct PRESCstReaderCollator *c, int32_t *failureCode,
                                                         const struct PRESInstanceHandle *handle,
                                                         int32_t needKeyBytes) noexcept
{
    struct PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_findInstance(c, handle);
    // An entry can be found while its registered part is null. That counts as not found too, even
    // if the entry still holds a stored key.
    if (k == nullptr || k->registered == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, nullptr, ORX_LOG_ANY_s, "instance not found");
        keysSetFailure(failureCode, PRES_CST_READER_COLLATOR_GET_KEY_NO_INSTANCE);
        return nullptr;
    }
    // getKey asks for key bytes because it deserializes them, while getKeyX passes 0, since its
    // stored key has length 0 and would be refused here. The length test also keeps a negative
    // length from becoming a huge unsigned stream length later.
    if (k->serializedKey == nullptr || (needKeyBytes && k->serializedKeyLength <= 0)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, nullptr, ORX_LOG_ANY_s, "instance has no key");
        keysSetFailure(failureCode, PRES_CST_READER_COLLATOR_GET_KEY_FAILED);
        return nullptr;
    }
    return k;
}

/* Deserializes the stored key, read in the representation the collator
 * stores keys in, into the caller's key sample. */
int32_t keysDeserializeStored(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorKeyedEntry *k,
                              void *keyHolder) noexcept
{
    const struct PRESTypePlugin *plugin = c->base.typePlugin;
    struct ORXCdrStream stream;
    ORXCdrStream_init(&stream);
    // The stream borrows the stored key, nothing is copied, so it must not outlive the entry.
    // Origin and cursor both stand at the first byte, so CDR alignment is counted from the start
    // of the key.
    stream.bufferStart = reinterpret_cast<char *>(k->serializedKey);
    stream.alignmentOrigin = stream.bufferStart;
    stream.cursor = stream.bufferStart;
    stream.length = (uint32_t)k->serializedKeyLength;
    // Only the XCDR bit is tested: a mask with that bit and others still selects CDR. The choice
    // must agree with how keys are stored, or members would be read at wrong offsets.
    stream.encapsulationId = (c->childProperty.dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR)
                                 ? PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE
                                 : PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_LE;
    void *holder = keyHolder;
    int32_t drop = 0;
    // When the plug-in has a key operation it is the only one tried; its failure ends the call and
    // does not fall back to deserialize.
    if (plugin->deserializeKey != nullptr) {
        if (!plugin->deserializeKey(c->typePluginEndpointData, &holder, &drop, &stream, 1, 1,
                                    c->childProperty.keySerializationParameter)) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, nullptr, ORX_LOG_ANY_FAILURE_s, "deserializeKey");
            return 0;
        }
        return 1;
    }
    /* Without a key operation the sample deserialization reads the key
     * members only. */
    if (plugin->deserialize == nullptr || !plugin->deserialize(c->typePluginEndpointData, &holder, &drop, &stream, 1, 0,
                                                               c->childProperty.keySerializationParameter)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, nullptr, PRES_LOG_CST_READER_COLLATOR_DESERIALIZE_sss, "key",
                                 c->childProperty.topicName != nullptr ? c->childProperty.topicName : "",
                                 c->childProperty.typeName != nullptr ? c->childProperty.typeName : "");
        return 0;
    }
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESCstReaderCollator_hasOutstandingLoans(const struct PRESCstReaderCollator *collator) noexcept
{
    return collator->outstandingLoanCount != 0 ? 1 : 0;
}

int32_t PRESCstReaderCollator_getKey(struct PRESCstReaderCollator *collator, int32_t *failureCode, void *keyHolder,
                                     const struct PRESInstanceHandle *handle) noexcept
{
    assertAreaHeld(collator);
    // A broken precondition reports GET_KEY_FAILED rather than GET_KEY_NO_INSTANCE, so the reader
    // does not go on to search its topic queries' collators for it.
    if (keysKeyKind(collator) != PRES_TYPEPLUGIN_USER_KEY || keyHolder == nullptr || handle == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_FATAL, nullptr, ORX_LOG_PRECONDITION_FAILURE);
        keysSetFailure(failureCode, PRES_CST_READER_COLLATOR_GET_KEY_FAILED);
        return 0;
    }
    const struct PRESCstReaderCollatorKeyedEntry *k = keysFindInstance(collator, failureCode, handle, 1);
    if (k == nullptr) return 0;
    // The helper logs its failure but has no access to the failure code, so it is set here. After
    // a failure keyHolder may be partly filled.
    if (!keysDeserializeStored(collator, k, keyHolder)) {
        keysSetFailure(failureCode, PRES_CST_READER_COLLATOR_GET_KEY_FAILED);
        return 0;
    }
    return 1;
}

int32_t PRESCstReaderCollator_getKeyX(struct PRESCstReaderCollator *collator, int32_t *failureCode, void *keyHolder,
                                      const struct PRESInstanceHandle *handle) noexcept
{
    assertAreaHeld(collator);
    if (keysKeyKind(collator) != PRES_TYPEPLUGIN_GUID_KEY || keyHolder == nullptr || handle == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_FATAL, nullptr, ORX_LOG_PRECONDITION_FAILURE);
        keysSetFailure(failureCode, PRES_CST_READER_COLLATOR_GET_KEY_FAILED);
        return 0;
    }
    const struct PRESCstReaderCollatorKeyedEntry *k = keysFindInstance(collator, failureCode, handle, 0);
    if (k == nullptr) return 0;
    auto *words = static_cast<uint32_t *>(keyHolder);
    for (int i = 0; i < 4; ++i) {
        const uint8_t *b = &k->keyHash[4 * i];
        // Bytes 01 02 03 04 give 0x01020304 on a host of either byte order, and i = 1 reads bytes
        // 4 to 7. Widening before the shift matters: a byte of 0x80 or more shifted by 24 as a
        // plain int would reach the sign bit. keyHolder must be aligned and have room for four
        // uint32_t.
        words[i] = ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | (uint32_t)b[3];
    }
    return 1;
}
