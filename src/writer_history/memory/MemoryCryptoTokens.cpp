/* Crypto tokens kept with an in-memory history.
 *
 * A writer whose payload is protected and whose history keeps its tokens
 * hands the history its serialized crypto tokens at creation and later the
 * participant's serialized key-revision state; the history gives both back
 * through getCryptoTokens, for as long as it lives. The in-memory record
 * offers these slots only once the token store is enabled on it.
 *
 * The buffers hold key material in serialized form: every block is zeroed
 * before it is freed, and a replaced block only after its successor exists
 * (a failed store keeps the state stored before). */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "writer_history/memory/MemoryPlugin_impl.h"

namespace {

const char *const STORE_METHOD = "WriterHistoryMemoryPlugin_storeKeyRevisionInterceptorState";
const char *const KEEP_METHOD = "WriterHistoryMemoryPlugin_keepCreationCryptoTokens";

void whTokensWipe(struct VRAKBuffer *buffer, int32_t emptyLength) noexcept
{
    if (buffer->pointer != nullptr) {
        if (buffer->length > 0) {
            volatile char *p = buffer->pointer;
            for (int32_t i = 0; i < buffer->length; ++i) p[i] = 0;
        }
        ORXOsapiHeap_freeArray(buffer->pointer);
    }
    buffer->pointer = nullptr;
    buffer->length = emptyLength;
}

/* A heap copy of length bytes of source into *copy; false (logged under
 * method) when the heap refuses. */
bool whTokensCopy(char **copy, const char *source, int32_t length, const char *method) noexcept
{
    *copy = nullptr;
    if (!ORXOsapiHeap_allocateArray(copy, length, char)) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, method, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, (int)length, 1);
        return false;
    }
    memcpy(*copy, source, (size_t)length);
    return true;
}

int32_t whTokensGet(struct ZEPH_WriterHistory_Plugin *, struct VRAKBuffer **tokens,
                    struct VRAKBuffer **keyRevisionTokens, void *handle) noexcept
{
    auto *history = (struct WriterHistoryMemory *)handle;
    if (tokens != nullptr) *tokens = nullptr;
    if (keyRevisionTokens != nullptr) *keyRevisionTokens = nullptr;
    if (history == nullptr || tokens == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    *tokens = &history->cryptoTokens;
    if (keyRevisionTokens != nullptr) *keyRevisionTokens = &history->keyRevisionCryptoTokens;
    ++history->cryptoTokenLoanCount;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* Ends one loan; the tokens stay with the history (it has no other place
 * to keep them) until it is destroyed. */
int32_t whTokensReturn(struct ZEPH_WriterHistory_Plugin *, void *handle, struct VRAKWorker *) noexcept
{
    auto *history = (struct WriterHistoryMemory *)handle;
    if (history == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    if (history->cryptoTokenLoanCount > 0) --history->cryptoTokenLoanCount;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t whTokensStoreKeyRevisionState(struct ZEPH_WriterHistory_Plugin *, void *handle, const struct VRAKBuffer *state,
                                      struct VRAKWorker *) noexcept
{
    auto *history = (struct WriterHistoryMemory *)handle;
    if (history == nullptr || state == nullptr || (state->length > 0 && state->pointer == nullptr)) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, STORE_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    char *copy = nullptr;
    if (state->length > 0 && !whTokensCopy(&copy, state->pointer, state->length, STORE_METHOD)) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    whTokensWipe(&history->keyRevisionCryptoTokens, -1);
    history->keyRevisionCryptoTokens.pointer = copy;
    history->keyRevisionCryptoTokens.length = state->length < 0 ? -1 : state->length;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

} // namespace

int32_t ZEPH_WriterHistory_MemoryPlugin_enableCryptoTokenStore(struct ZEPH_WriterHistory_Plugin *plugin) ORX_NOEXCEPT
{
    if (plugin == nullptr || plugin->classId != ZEPH_WRITER_HISTORY_CLASS_ID_MEMORY) {
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    plugin->getCryptoTokens = zeph::writer_history::detail::memorySlot<whTokensGet>();
    plugin->returnCryptoTokens = zeph::writer_history::detail::memorySlot<whTokensReturn>();
    plugin->storeKeyRevisionInterceptorState =
        zeph::writer_history::detail::memorySlot<whTokensStoreKeyRevisionState>();
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t
WriterHistoryMemoryPlugin_keepCreationCryptoTokens(const struct ZEPH_WriterHistory_Plugin *plugin,
                                                   struct WriterHistoryMemory *history,
                                                   const struct ZEPH_WriterHistory_Property *property) ORX_NOEXCEPT
{
    /* The copied property never keeps the driver's block. */
    history->property.cryptoTokens.length = 0;
    history->property.cryptoTokens.pointer = nullptr;
    history->cryptoTokens.length = 0;
    history->cryptoTokens.pointer = nullptr;
    history->keyRevisionCryptoTokens.length = -1;
    history->keyRevisionCryptoTokens.pointer = nullptr;
    history->cryptoTokenLoanCount = 0;
    const struct VRAKBuffer *given = &property->cryptoTokens;
    if (plugin == nullptr || plugin->getCryptoTokens != zeph::writer_history::detail::memorySlot<whTokensGet>() ||
        given->length <= 0 || given->pointer == nullptr) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    if (!whTokensCopy(&history->cryptoTokens.pointer, given->pointer, given->length, KEEP_METHOD)) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    history->cryptoTokens.length = given->length;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

void WriterHistoryMemoryPlugin_releaseCryptoTokens(struct WriterHistoryMemory *history) ORX_NOEXCEPT
{
    whTokensWipe(&history->cryptoTokens, 0);
    whTokensWipe(&history->keyRevisionCryptoTokens, -1);
    history->cryptoTokenLoanCount = 0;
}
