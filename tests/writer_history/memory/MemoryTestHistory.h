/* A history made through the in-memory plug-in for the tests of its entry
 * operations, and session samples made by its session manager and linked
 * to an entry as the add operations link them. */
#ifndef tests_writer_history_memory_MemoryTestHistory_h
#define tests_writer_history_memory_MemoryTestHistory_h

#include <gtest/gtest.h>

#include <string.h>

#include "support/LogFixture.h"
#include "writer_history/HistoryTestOwner.h"
#include "writer_history/memory/MemoryPlugin.h"
#include "writer_history/memory/MemoryPlugin_impl.h"
#include "writer_history/session/SessionManager.h"

namespace memtest {

/* The session samples an entry is linked to: its own link's and its
 * pooled links'. */
inline int32_t sessionLinkCount(const struct WriterHistoryMemoryEntry *e)
{
    int32_t n = 0;
    for (const struct WriterHistoryMemorySessionSampleInfo *link = WriterHistoryMemoryEntry_firstSessionSampleInfo(e);
         link != nullptr; link = WriterHistoryMemoryEntry_nextSessionSampleInfo(e, link)) {
        if (link->sessionSample != nullptr) ++n;
    }
    return n;
}

class HistoryFixture : public logtest::LogFixture {
protected:
    /* Creates the plug-in and a history from holder_ (set it first). */
    void createHistory(const struct MIGRtpsGuid &guid)
    {
        ASSERT_EQ(ZEPH_WriterHistory_MemoryPlugin_create(&plugin_), ZEPH_WRITERHISTORY_RETCODE_OK);
        listener_ = whtest::makeListener(&owner_);
        void *handle = nullptr;
        ASSERT_EQ(plugin_->createHistory(plugin_, &handle, &holder_.property, &listener_, &guid, &guid, nullptr,
                                         nullptr, 0, nullptr, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        history_ = (struct WriterHistoryMemory *)handle;
        memset(&instance_, 0, sizeof(instance_));
        WriterHistoryMemoryLinkList_init(&instance_.entryList);
        WriterHistoryMemoryPendingList_init(&instance_.pendingList);
    }
    void destroyHistory()
    {
        if (history_ != nullptr) {
            EXPECT_EQ(plugin_->destroyHistory(plugin_, history_, nullptr), ZEPH_WRITERHISTORY_RETCODE_OK);
        }
        if (plugin_ != nullptr) {
            EXPECT_EQ(plugin_->destroy(plugin_), ZEPH_WRITERHISTORY_RETCODE_OK);
        }
        history_ = nullptr;
        plugin_ = nullptr;
    }
    struct WriterHistorySession *session(int32_t id)
    {
        return WriterHistorySessionManager_getSession(history_->sessionManager, id);
    }
    /* A session sample of the entry in one session, added to the session
     * and linked to the entry; null on failure. */
    struct ZEPH_WriterHistory_Sample *linkSessionSample(struct WriterHistoryMemoryEntry *e, int32_t sessionId,
                                                        int32_t withData)
    {
        struct WriterHistorySessionSampleRequest request;
        memset(&request, 0, sizeof(request));
        request.entrySn = e->sn;
        request.kind = (int32_t)e->kind;
        request.coherentSetSn.high = -1;
        request.coherentSetSn.low = 0xFFFFFFFFu;
        request.withData = withData;
        int32_t status = -1;
        struct ZEPH_WriterHistory_Sample *sample =
            WriterHistorySessionManager_getNewSample(history_->sessionManager, &status, sessionId, &request, nullptr);
        if (sample == nullptr) return nullptr;
        EXPECT_EQ(WriterHistorySessionManager_addSample(history_->sessionManager, sample), 1);
        if (WriterHistoryMemoryEntry_addSessionSampleInfo(history_, e, sample, nullptr) == nullptr) return nullptr;
        WriterHistorySessionSample_recordEntry(sample, e);
        return sample;
    }

    struct ZEPH_WriterHistory_Plugin *plugin_ = nullptr;
    whtest::Owner owner_;
    whtest::PropertyHolder holder_;
    struct ZEPH_WriterHistory_Listener listener_;
    struct WriterHistoryMemory *history_ = nullptr;
    /* A hand-made instance the tests' entries belong to. */
    struct WriterHistoryMemoryKeyedEntry instance_;
};

} // namespace memtest

#endif /* tests_writer_history_memory_MemoryTestHistory_h */
