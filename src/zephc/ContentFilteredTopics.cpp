/* Content-filtered topics of a participant (Zephc.h), over the core's
 * content-filtered topics (pres/participant/ContentFilteredTopic.h) with
 * the SQL filter class (SqlFilter.h), and the tie of a reader to one
 * (pres/participant/ContentFilteredGroup.h).
 *
 * The core's association hands its reader record to the reader's service
 * as the reader itself; zephc's record (FilteredReaderLink) is not the
 * core reader, so its service slot leads to a notify of this file that
 * passes the core reader on. (The core's lookup of a subscriber's reader
 * by topic name, PRESPsService_lookupEndpointFromGroup, takes an
 * associated record for the core reader itself; zephc never calls it.) */
#include <string.h>

#include <algorithm>

#include "osapi/memory/Heap.h"
#include "pres/participant/ContentFilteredGroup.h"
#include "pres/participant/ContentFilteredTopic.h"
#include "pres/psService/events/PsContentFilterChange.h"
#include "zephc/MonitoringStart.h"
#include "zephc/MonitoringUpdates.h"
#include "zephc/Runtime.h"
#include "zephc/SqlFilter.h"
#include "zephc/ZephcSupport.h"

namespace zephc {

namespace {

/* The parameters as the core takes them: the pointers, then the strings,
 * in one aligned heap block (null on failure or for none). */
void *parameterBlock(const std::vector<std::string> &parameters)
{
    if (parameters.empty()) return nullptr;
    size_t size = parameters.size() * sizeof(char *) + 1;
    for (const std::string &p : parameters) size += p.size() + 1;
    void *block = nullptr;
    if (!ORXOsapiHeap_allocateStructureAligned(&block, char *, size, 8)) return nullptr;
    char **pointers = static_cast<char **>(block);
    char *text = reinterpret_cast<char *>(pointers + parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        pointers[i] = text;
        memcpy(text, parameters[i].c_str(), parameters[i].size() + 1);
        text += parameters[i].size() + 1;
    }
    *text = '\0';
    return block;
}

bool parametersFit(const std::vector<std::string> &parameters)
{
    if (parameters.size() > ZEPHC_SQL_FILTER_MAX_PARAMETERS) return false;
    return std::all_of(parameters.begin(), parameters.end(), [](const std::string &p) {
        return p.size() <= ZEPHC_SQL_FILTER_MAX_PARAMETER_LENGTH && p.find('\0') == std::string::npos;
    });
}

/* The service slot of a link: the core's filter change, for its reader. */
int32_t notifyLinkedReader(void *service, void *, int32_t changed, const PRESContentFilteredTopicPolicy *policy,
                           const PRESContentFilterProperty *property, VRAKWorker *worker)
{
    auto *link = static_cast<FilteredReaderLink *>(service);
    return PRESPsService_notifyOfContentFilterPolicyChange(link->psService, link->reader, changed, policy, property,
                                                           worker);
}

template <typename T>
bool listHolds(const std::vector<std::unique_ptr<T>> &list, const T *item)
{
    return item != nullptr &&
           std::any_of(list.begin(), list.end(), [&](const std::unique_ptr<T> &p) { return p.get() == item; });
}

} // namespace

/* ---- Participant ---------------------------------------------------------------- */

TopicDescription Participant::lookupTopicDescription(const std::string &name)
{
    std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
    TopicDescription found;
    for (const auto &t : topics_) {
        if (t->name_ == name) found.topic = t.get();
    }
    for (const auto &f : filteredTopics_) {
        if (f->name_ == name) found.filteredTopic = f.get();
    }
    return found;
}

ContentFilteredTopic *Participant::createContentFilteredTopic(const std::string &name, Topic *related,
                                                              const std::string &expression,
                                                              const std::vector<std::string> &parameters)
{
    std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
    if (!listHolds(topics_, related) || !parametersFit(parameters) || name.empty() ||
        expression.size() > ZEPHC_SQL_FILTER_MAX_EXPRESSION_LENGTH || expression.find('\0') != std::string::npos) {
        return nullptr;
    }
    const TopicDescription taken = lookupTopicDescription(name);
    if (taken.topic != nullptr || taken.filteredTopic != nullptr) return nullptr;
    void *block = parameterBlock(parameters);
    if (block == nullptr && !parameters.empty()) return nullptr;
    std::unique_ptr<ContentFilteredTopic> topic(new ContentFilteredTopic);
    topic->participant_ = this;
    topic->related_ = related;
    topic->name_ = name;
    topic->expression_ = expression;
    topic->parameters_ = parameters;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    /* The block is the core's from here, on failure too. */
    topic->core_ = PRESParticipant_createContentFilteredTopic(
        runtime_->participant, &reason, name.c_str(), static_cast<PRESTopic *>(related->core_), expression.c_str(),
        block, (int32_t)parameters.size(), ZEPHC_SQL_FILTER_NAME, nullptr, worker());
    if (topic->core_ == nullptr) return nullptr;
    ++related->users_;
    filteredTopics_.push_back(std::move(topic));
    return filteredTopics_.back().get();
}

bool Participant::deleteContentFilteredTopic(ContentFilteredTopic *topic)
{
    std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
    if (!listHolds(filteredTopics_, topic) || topic->users_ != 0) return false;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (PRESParticipant_destroyContentFilteredTopic(
            runtime_->participant, &reason, static_cast<PRESContentFilteredTopic *>(topic->core_), worker()) != 1) {
        return false;
    }
    --topic->related_->users_;
    auto it = std::find_if(filteredTopics_.begin(), filteredTopics_.end(),
                           [&](const std::unique_ptr<ContentFilteredTopic> &p) { return p.get() == topic; });
    filteredTopics_.erase(it);
    return true;
}

Reader *Participant::createReader(ContentFilteredTopic *topic, const EndpointQos &qos, DataAvailable onData)
{
    const detail::DeferredUpdates deferred; /* matches reported after the lock */
    Reader *made = [&]() -> Reader * {
        std::lock_guard<std::recursive_mutex> hold(entitiesLock_);
        if (!listHolds(filteredTopics_, topic)) return nullptr;
        std::unique_ptr<Reader> reader(new Reader);
        reader->participant_ = this;
        reader->topic_ = topic->related_;
        reader->filtered_ = topic;
        reader->qos_ = qos;
        reader->onData_ = std::move(onData);
        if (!EndpointRecords::create(*this, *reader)) {
            delete reader->listener_;
            return nullptr;
        }
        ++reader->topic_->users_;
        ++topic->users_;
        readers_.push_back(std::move(reader));
        return readers_.back().get();
    }();
    /* Monitoring is told with no entity lock held (zephc/MonitoringStart.h). */
    if (made != nullptr && monitored_) {
        const Guid g = made->guid();
        const uint32_t words[4] = {g.hostId, g.appId, g.instanceId, g.objectId};
        detail::assertMonitoredEndpoint(made, made->group_, this, false, words);
    }
    return made;
}

/* ---- ContentFilteredTopic --------------------------------------------------------- */

bool ContentFilteredTopic::setParameters(const std::vector<std::string> &parameters)
{
    std::lock_guard<std::recursive_mutex> hold(participant_->entitiesLock_);
    if (!parametersFit(parameters)) return false;
    void *block = parameterBlock(parameters);
    if (block == nullptr && !parameters.empty()) return false;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    /* The block is the core's from here; a refusal restores the old
     * parameters and filter in the core and in every reader. */
    if (PRESContentFilteredTopic_updateFilterParameters(static_cast<PRESContentFilteredTopic *>(core_), &reason, block,
                                                        (int32_t)parameters.size(), participant_->worker()) != 1) {
        return false;
    }
    parameters_ = parameters;
    return true;
}

/* ---- Reader ties ------------------------------------------------------------------ */

bool EndpointRecords::tieFilter(Participant &p, Reader &r)
{
    auto *link = new FilteredReaderLink{};
    link->head.service = &link->service;
    link->service.service = link;
    link->service.notifyOfContentFilterPolicyChange = notifyLinkedReader;
    link->psService = runtimeOf(p).service;
    link->reader = static_cast<PRESPsReader *>(r.core_);
    r.filterLink_ = link;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    /* A refused policy leaves the association recorded: untie removes it. */
    link->associated = true;
    return PRESContentFilteredTopic_associateReader(static_cast<PRESContentFilteredTopic *>(r.filtered_->core_),
                                                    &link->head, &reason, p.worker()) == 1;
}

void EndpointRecords::untieFilter(Participant &p, Reader &r)
{
    FilteredReaderLink *link = r.filterLink_;
    if (link == nullptr) return;
    if (link->associated) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        (void)PRESContentFilteredTopic_disassociateReader(runtimeOf(p).participant, &link->head, &reason, p.worker());
    }
    delete link;
    r.filterLink_ = nullptr;
}

} // namespace zephc
