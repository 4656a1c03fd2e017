/* A fixed tree of opaque resources for the path-expression tests and the
 * fuzz target: two applications, each with participants, publishers,
 * writers, a subscriber, readers, a topic and a type. GUIDs are byte
 * patterns of the node's index. */
#ifndef tests_monitoring_resource_PathTree_h
#define tests_monitoring_resource_PathTree_h

#include <stdint.h>
#include <string.h>

#include <deque>
#include <string>

#include "monitoring/resource/ResourceClass.h"
#include "monitoring/resource/ResourcePathExpression.h"

namespace pathtree {

// Builds the same 24 linked nodes on each construction and hands them to the matching operations
// as opaque pointers. The Tree constructor appends nodes through add, which fills in the GUID and
// the parent, child and sibling links. The static callbacks cast the pointers back to nodes and
// are gathered in two interface constants, one that walks the tree and one that shows a node
// without its relatives. A GUID lookup searches whatever tree Tree::current points to, so that
// pointer must be set to a live tree first.
struct Node {
    std::string name;
    uint32_t classId;
    uint8_t guid[16];
    Node *parent = nullptr;
    Node *firstChild = nullptr;
    Node *lastChild = nullptr;
    Node *next = nullptr;
};

class Tree {
public:
    Tree()
    {
        for (const char *appName : {"A", "B"}) {
            Node *app = add(appName, ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION, nullptr);
            apps[appCount++] = app;
            Node *p = add("P", ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT, app);
            Node *p2 = add("Q", ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT, app);
            Node *pub = add("Pub", ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER, p);
            add("W", ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, pub);
            add("W2", ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, pub);
            Node *sub = add("Sub", ORX_MONITORING_RESOURCE_CLASS_ID_SUBSCRIBER, p);
            add("R", ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER, sub);
            add("T", ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC, p);
            add("Ty", ORX_MONITORING_RESOURCE_CLASS_ID_TYPE, p);
            // The inner add is evaluated first, so Q's publisher enters the deque before its
            // writer. A and its descendants fill nodes 0 to 11, B and its own 12 to 23.
            add("W", ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER,
                add("Pub", ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER, p2));
        }
    }
    Node *find(const std::string &path) /* "A/P/Pub/W" by names */
    {
        for (Node &n : nodes) {
            if (pathOf(&n) == path) {
                return &n;
            }
        }
        return nullptr;
    }
    static std::string pathOf(const Node *n)
    {
        return n->parent == nullptr ? n->name : pathOf(n->parent) + "/" + n->name;
    }
    // The path must name a node of the tree. Lowering starts at index 5, past "GUID(", so the
    // prefix keeps its capitals and only the hex digits change.
    std::string guidToken(const std::string &path, bool lower = false)
    {
        char text[ORX_MONITORING_GUID_TOKEN_SIZE];
        DDS_Monitoring_GUID_toStr(find(path)->guid, text);
        std::string s(text);
        if (lower) {
            for (size_t i = 5; i < s.size(); ++i) {
                s[i] = (char)tolower((unsigned char)s[i]);
            }
        }
        return s;
    }

    static void *next(void *r) noexcept { return static_cast<Node *>(r)->next; }
    static void *child(void *r) noexcept { return static_cast<Node *>(r)->firstChild; }
    static void *parentOf(void *r) noexcept { return static_cast<Node *>(r)->parent; }
    static void *none(void *) noexcept { return nullptr; }
    static void describe(void *r, ORX_MonitoringOpaqueResourceDescription *d) noexcept
    {
        const Node *n = static_cast<Node *>(r);
        strncpy(d->name, n->name.c_str(), sizeof d->name - 1);
        memcpy(d->guid, n->guid, 16);
        d->class_id = n->classId;
    }
    /* find by GUID walks every node of the tree (the test's one registry) */
    static Tree *current;
    static void *findByGuid(void *, const uint8_t guid[16]) noexcept
    {
        for (Node &n : current->nodes) {
            if (memcmp(n.guid, guid, 16) == 0) {
                return &n;
            }
        }
        return nullptr;
    }

    // The links and apps are raw pointers into this container. A deque keeps them valid while
    // push_back adds nodes, which a vector would not.
    std::deque<Node> nodes;
    Node *apps[2] = {nullptr, nullptr};
    int appCount = 0;

private:
    Node *add(const char *name, uint32_t classId, Node *parent)
    {
        nodes.push_back(Node{name, classId, {0}});
        Node *n = &nodes.back();
        // Taken after the push, so it runs from 1 to 24 and the first GUID bytes, 0xA1 to 0xB8,
        // all differ. A/Q has index 3: its bytes go A3, AA, B1 and on in steps of 7, wrapping
        // after FE to 05.
        const uint8_t index = (uint8_t)nodes.size();
        for (int i = 0; i < 16; ++i) {
            n->guid[i] = (uint8_t)(0xA0 + index + i * 7);
        }
        n->parent = parent;
        // A first child is stored in firstChild, a later one in the next link of the former last
        // child, so siblings stay in insertion order, which the expected match lists depend on.
        // Applications have no parent and are not linked to each other.
        if (parent != nullptr) {
            (parent->lastChild != nullptr ? parent->lastChild->next : parent->firstChild) = n;
            parent->lastChild = n;
        }
        return n;
    }
};

inline Tree *Tree::current = nullptr;

inline const ORX_MonitoringOpaqueResourceInterface kTreeNavigation = {
    .get_next_sibling = Tree::next,
    .get_first_child = Tree::child,
    .get_parent = Tree::parentOf,
    .find_by_guid = Tree::findByGuid,
    .get_description = Tree::describe,
};

/* The forwarder's applications: no tree below them. */
inline const ORX_MonitoringOpaqueResourceInterface kApplicationNavigation = {
    .get_next_sibling = Tree::none,
    .get_first_child = Tree::none,
    .get_parent = Tree::none,
    .find_by_guid = Tree::findByGuid,
    .get_description = Tree::describe,
};

} // namespace pathtree

#endif /* tests_monitoring_resource_PathTree_h */
