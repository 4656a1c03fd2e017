/* A writer-information list of a virtual heartbeat built in memory for
 * tests: writers, each with the virtual writers it announces (all numbers
 * the same value). */
#ifndef tests_support_WriterInfos_h
#define tests_support_WriterInfos_h

#include <initializer_list>
#include <memory>
#include <vector>

#include "mig/rtps/WriterInfoList.h"
#include "vrak/inlineList/InlineList.h"

namespace writerinfotest {

// Stores each writer with its own inner list of virtual writers, and links the writers into an
// outer list only when that list is requested. A writer added later is missing until the next
// request. The list points into this object, which must outlive it and stay in place.
class WriterInfos {
public:
    void add(const MIGRtpsGuid &writer, std::initializer_list<MIGRtpsGuid> virtualWriters, uint32_t sn)
    {
        writers_.push_back(std::make_unique<Writer>());
        Writer &w = *writers_.back();
        VRAKInlineList_init(&w.virtualInfos);
        w.info.writerGuid = writer;
        // Points into the same heap record, so the address still holds when writers_ grows.
        w.info.virtualWriterInfos = &w.virtualInfos;
        for (const MIGRtpsGuid &g : virtualWriters) {
            w.virtuals.push_back(std::make_unique<MIGRtpsVirtualWriterInfo>());
            MIGRtpsVirtualWriterInfo &vi = *w.virtuals.back();
            vi.virtualGuid = g;
            // With sn 7 all four become {0, 7}, so received and available numbers agree.
            vi.lastReceivedVirtualSn = vi.lastAvailableVirtualSn = vi.lastReceivedRtpsSn =
                vi.lastAvailableRtpsSn = {0, sn};
            VRAKInlineList_addNodeToBackEA(&w.virtualInfos, &vi.node);
        }
    }
    MIGRtpsWriterInfoList *list()
    {
        // The head is reset on each call, before the stored writers are added in order.
        VRAKInlineList_init(&infos_);
        MIGRtpsWriterInfoList_initFromInlineList(&list_, &infos_);
        for (auto &w : writers_) MIGRtpsWriterInfoList_addWriterInfo(&list_, &w->info);
        return &list_;
    }

private:
    struct Writer {
        MIGRtpsWriterInfo info = {};
        VRAKInlineList virtualInfos;
        // Allocated one by one because virtualInfos links the nodes inside them.
        std::vector<std::unique_ptr<MIGRtpsVirtualWriterInfo>> virtuals;
    };
    std::vector<std::unique_ptr<Writer>> writers_;
    VRAKInlineList infos_;
    MIGRtpsWriterInfoList list_ = {};
};

} // namespace writerinfotest

#endif /* tests_support_WriterInfos_h */
