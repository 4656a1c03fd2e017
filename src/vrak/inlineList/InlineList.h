/* Intrusive doubly linked list and the tree built from the same links.
 *
 * The links live inside the caller's record (a VRAKInlineListNode as its first
 * member), so adding and removing never allocate. The list's first member is
 * itself a node (the sentinel), whose `next` is the first node; the first
 * node's `prev` points at it, which lets removal treat every node alike.
 *
 * The EA operations take no lock: the caller holds whatever protects the list
 * (normally the owner's exclusive area). They are inline because every user
 * performs them on the fields directly; the move operations are exported.
 */
#ifndef vrak_inlineList_InlineList_h
#define vrak_inlineList_InlineList_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct VRAKInlineList;

struct VRAKInlineListNode {
    struct VRAKInlineList *inlineList; /* NULL when in no list */
    struct VRAKInlineListNode *next;   /* NULL for the last */
    struct VRAKInlineListNode *prev;   /* the sentinel for the first; NULL when in no list */
};

struct VRAKInlineList {
    struct VRAKInlineListNode sentinel; /* next = first node; the other members stay NULL */
    struct VRAKInlineListNode *last;
    int32_t size;
    void *userField; /* the owner's; the list operations never touch it */
};

struct VRAKInlineListUserDataNode {
    struct VRAKInlineListNode node;
    void *userData;
};

struct VRAKInlineTree {
    struct VRAKInlineListNode node; /* among the siblings; its list is the parent's children */
    void *userField;
    struct VRAKInlineList children;
};

#define VRAK_INLINE_LIST_INITIALIZER                                                                                   \
    {                                                                                                                  \
        {NULL, NULL, NULL}, NULL, 0, NULL                                                                              \
    }

ORXDllExport struct VRAKInlineList *VRAKInlineList_new(void) ORX_NOEXCEPT;
ORXDllExport void VRAKInlineList_delete(struct VRAKInlineList *list) ORX_NOEXCEPT;
ORXDllExport struct VRAKInlineListNode *VRAKInlineList_moveNodeToList(struct VRAKInlineList *destination,
                                                                      struct VRAKInlineList *source,
                                                                      struct VRAKInlineListNode *node) ORX_NOEXCEPT;
ORXDllExport struct VRAKInlineListNode *
VRAKInlineList_moveNodeToListFront(struct VRAKInlineList *destination, struct VRAKInlineList *source,
                                   struct VRAKInlineListNode *node) ORX_NOEXCEPT;
ORXDllExport void VRAKInlineList_moveAllNodesToListFront(struct VRAKInlineList *destination,
                                                         struct VRAKInlineList *source) ORX_NOEXCEPT;
ORXDllExport struct VRAKInlineListNode *VRAKInlineList_moveFrontNodesToList(struct VRAKInlineList *destination,
                                                                            struct VRAKInlineList *source,
                                                                            int32_t count) ORX_NOEXCEPT;

/* ---- Inline operations ------------------------------------------------- */

static inline void VRAKInlineList_init(struct VRAKInlineList *list)
{
    list->sentinel.inlineList = NULL;
    list->sentinel.next = NULL;
    list->sentinel.prev = NULL;
    list->last = NULL;
    list->size = 0;
    list->userField = NULL;
}

static inline struct VRAKInlineListNode *VRAKInlineList_getFirst(const struct VRAKInlineList *list)
{
    return list->sentinel.next;
}

static inline struct VRAKInlineListNode *VRAKInlineList_getLast(const struct VRAKInlineList *list)
{
    return list->last;
}

static inline int32_t VRAKInlineList_getSize(const struct VRAKInlineList *list) { return list->size; }

static inline struct VRAKInlineListNode *VRAKInlineListNode_getNext(const struct VRAKInlineListNode *node)
{
    return node->next;
}

/* NULL instead of the sentinel for the first node. */
static inline struct VRAKInlineListNode *VRAKInlineListNode_getPrev(const struct VRAKInlineListNode *node)
{
    if (node->prev == NULL || node->inlineList == NULL || node->prev == &node->inlineList->sentinel) {
        return NULL;
    }
    return node->prev;
}

static inline struct VRAKInlineList *VRAKInlineListNode_getList(const struct VRAKInlineListNode *node)
{
    return node->inlineList;
}

static inline void VRAKInlineList_addNodeToFrontEA(struct VRAKInlineList *list, struct VRAKInlineListNode *node)
{
    node->inlineList = list;
    node->next = list->sentinel.next;
    node->prev = &list->sentinel;
    if (list->sentinel.next != NULL) {
        list->sentinel.next->prev = node;
    } else {
        list->last = node;
    }
    ++list->size;
    list->sentinel.next = node;
}

static inline void VRAKInlineList_addNodeToBackEA(struct VRAKInlineList *list, struct VRAKInlineListNode *node)
{
    if (list->last == NULL) {
        VRAKInlineList_addNodeToFrontEA(list, node);
        return;
    }
    node->inlineList = list;
    list->last->next = node;
    node->prev = list->last;
    node->next = NULL;
    ++list->size;
    list->last = node;
}

static inline void VRAKInlineList_addNodeBeforeEA(struct VRAKInlineList *list, struct VRAKInlineListNode *node,
                                                  struct VRAKInlineListNode *before)
{
    node->inlineList = before->inlineList;
    node->next = before;
    node->prev = before->prev;
    before->prev->next = node;
    before->prev = node;
    ++list->size;
}

static inline void VRAKInlineList_removeNodeEA(struct VRAKInlineList *list, struct VRAKInlineListNode *node)
{
    if (list->last == node) {
        list->last = (node->prev == &list->sentinel) ? NULL : node->prev;
    }
    node->prev->next = node->next;
    if (node->next != NULL) {
        node->next->prev = node->prev;
    }
    --list->size;
    node->inlineList = NULL;
    node->next = NULL;
    node->prev = NULL;
}

/* ---- Inline tree ------------------------------------------------------- */

static inline void VRAKInlineTree_init(struct VRAKInlineTree *node)
{
    node->node.inlineList = NULL;
    node->node.next = NULL;
    node->node.prev = NULL;
    node->userField = NULL;
    VRAKInlineList_init(&node->children);
}

static inline struct VRAKInlineTree *VRAKInlineTree_getFirstChild(const struct VRAKInlineTree *node)
{
    return (struct VRAKInlineTree *)node->children.sentinel.next;
}

static inline struct VRAKInlineTree *VRAKInlineTree_getNextSibling(const struct VRAKInlineTree *node)
{
    return (struct VRAKInlineTree *)node->node.next;
}

/* The parent's `children` list is embedded in the parent record, so the parent
 * is found from the list pointer by the member offset. */
static inline struct VRAKInlineTree *VRAKInlineTree_getParent(const struct VRAKInlineTree *node)
{
    if (node->node.inlineList == NULL) {
        return NULL;
    }
    return (struct VRAKInlineTree *)((char *)node->node.inlineList - offsetof(struct VRAKInlineTree, children));
}

static inline int32_t VRAKInlineTree_isTop(const struct VRAKInlineTree *node)
{
    return node->node.inlineList == NULL ? 1 : 0;
}

static inline int32_t VRAKInlineTree_isLeaf(const struct VRAKInlineTree *node)
{
    return node->children.sentinel.next == NULL ? 1 : 0;
}

static inline int32_t VRAKInlineTree_getChildCount(const struct VRAKInlineTree *node) { return node->children.size; }

static inline void VRAKInlineTree_addChildEA(struct VRAKInlineTree *parent, struct VRAKInlineTree *child)
{
    VRAKInlineList_addNodeToBackEA(&parent->children, &child->node);
}

static inline void VRAKInlineTree_removeChildEA(struct VRAKInlineTree *parent, struct VRAKInlineTree *child)
{
    VRAKInlineList_removeNodeEA(&parent->children, &child->node);
}

ORX_EXTERN_C_END

#endif /* vrak_inlineList_InlineList_h */
