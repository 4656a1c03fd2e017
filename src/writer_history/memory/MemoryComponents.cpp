/* The components that a history's options call for and that other files
 * of the writer-history module provide: the virtual-writer list, the
 * remote-reader manager and the durable-subscription manager.
 *
 * Application acknowledgement, durable subscriptions and
 * virtualWriterListEnabled each ask for the virtual-writer list and the
 * remote-reader manager; durable subscriptions also ask for the
 * durable-subscription manager. Those components are not part of this
 * build yet: the history is created with the options recorded in its
 * property and the component pointers null, which the operations that need
 * a component test. Creating and deleting them belongs here and nowhere
 * else, so adding a component touches only these two functions.
 */
#include "writer_history/memory/MemoryPlugin_impl.h"

int32_t WriterHistoryMemoryPlugin_createComponents(struct WriterHistoryMemory *history,
                                                   const char **failure) ORX_NOEXCEPT
{
    if (failure != nullptr) *failure = nullptr;
    history->virtualWriterList = nullptr;
    history->remoteReaderManager = nullptr;
    history->durableSubscriptionManager = nullptr;
    return 1;
}

void WriterHistoryMemoryPlugin_deleteComponents(struct WriterHistoryMemory *history) ORX_NOEXCEPT
{
    history->durableSubscriptionManager = nullptr;
    history->remoteReaderManager = nullptr;
    history->virtualWriterList = nullptr;
}
