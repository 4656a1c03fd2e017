/* Helpers of the type plug-in tests. */
#ifndef tests_pres_typePlugin_TypePluginTestSupport_h
#define tests_pres_typePlugin_TypePluginTestSupport_h

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pres/common/PropertyList.h"
#include "pres/typePlugin/TypePlugin.h"

namespace typeplugintest {

/* An attribute list over owned strings. */
class Attributes {
public:
    Attributes(std::initializer_list<std::pair<std::string, std::string>> items) : items_(items)
    {
        for (auto &item : items_) {
            properties_.push_back(PRESProperty{item.first.data(), item.second.data(), 0});
        }
        list_.length = (uint32_t)properties_.size();
        list_.properties = properties_.empty() ? nullptr : properties_.data();
    }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;
    const PRESTypePluginAttributeList *list() const { return &list_; }

private:
    std::vector<std::pair<std::string, std::string>> items_;
    std::vector<PRESProperty> properties_;
    PRESTypePluginAttributeList list_{};
};

} // namespace typeplugintest

#endif /* tests_pres_typePlugin_TypePluginTestSupport_h */
