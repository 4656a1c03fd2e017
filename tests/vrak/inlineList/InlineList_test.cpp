/* Intrusive list and tree: invariants after every operation. */
#include <vector>

#include <gtest/gtest.h>

#include "vrak/inlineList/InlineList.h"

namespace {

struct Item {
    VRAKInlineListNode node; /* first member */
    char name;
};

std::string contents(const VRAKInlineList *list)
{
    std::string s;
    const VRAKInlineListNode *prev = &list->sentinel;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n; n = VRAKInlineListNode_getNext(n)) {
        EXPECT_EQ(prev, n->prev);
        EXPECT_EQ(list, n->inlineList);
        s += ((Item *)n)->name;
        prev = n;
    }
    EXPECT_EQ((int)s.size(), VRAKInlineList_getSize(list));
    EXPECT_EQ(s.empty() ? nullptr : prev, VRAKInlineList_getLast(list));
    return s;
}

TEST(InlineListTest, AddRemoveAndMoves)
{
    Item items[6];
    const char names[] = "abcxyz";
    for (int i = 0; i < 6; ++i) {
        items[i].node = {nullptr, nullptr, nullptr};
        items[i].name = names[i];
    }
    VRAKInlineList l1, l2;
    VRAKInlineList_init(&l1);
    VRAKInlineList_init(&l2);
    VRAKInlineList_addNodeToBackEA(&l1, &items[0].node);
    VRAKInlineList_addNodeToBackEA(&l1, &items[2].node);
    VRAKInlineList_addNodeBeforeEA(&l1, &items[1].node, &items[2].node);
    EXPECT_EQ("abc", contents(&l1));
    EXPECT_EQ(nullptr, VRAKInlineListNode_getPrev(&items[0].node));
    EXPECT_EQ(&items[0].node, VRAKInlineListNode_getPrev(&items[1].node));

    VRAKInlineList_addNodeToFrontEA(&l2, &items[3].node);
    VRAKInlineList_moveAllNodesToListFront(&l2, &l1);
    EXPECT_EQ("cbax", contents(&l2));
    EXPECT_EQ("", contents(&l1));

    /* Count 0 moves nothing and returns the source's first node. */
    EXPECT_EQ(&items[2].node, VRAKInlineList_moveFrontNodesToList(&l1, &l2, 0));
    EXPECT_EQ("", contents(&l1));
    EXPECT_EQ(&items[0].node, VRAKInlineList_moveFrontNodesToList(&l1, &l2, 2));
    EXPECT_EQ("cb", contents(&l1));
    EXPECT_EQ("ax", contents(&l2));
    EXPECT_EQ(nullptr, VRAKInlineList_moveFrontNodesToList(&l1, &l2, 10));
    EXPECT_EQ("cbax", contents(&l1));

    /* Moving a node returns its former successor so a walk can go on. */
    EXPECT_EQ(&items[0].node, VRAKInlineList_moveNodeToList(&l2, &l1, &items[1].node));
    EXPECT_EQ(nullptr, VRAKInlineList_moveNodeToListFront(&l2, &l1, &items[3].node));
    EXPECT_EQ("xb", contents(&l2));
    EXPECT_EQ("ca", contents(&l1));

    VRAKInlineList_removeNodeEA(&l1, &items[2].node);
    VRAKInlineList_removeNodeEA(&l1, &items[0].node);
    EXPECT_EQ("", contents(&l1));
    EXPECT_EQ(nullptr, l1.sentinel.next);
    EXPECT_EQ(nullptr, items[0].node.inlineList);
    EXPECT_EQ(nullptr, items[0].node.prev);
    EXPECT_EQ(nullptr, items[0].node.next);

    VRAKInlineList *heap = VRAKInlineList_new();
    ASSERT_NE(nullptr, heap);
    EXPECT_EQ(0, VRAKInlineList_getSize(heap));
    EXPECT_EQ(nullptr, heap->userField);
    VRAKInlineList_delete(heap);
}

TEST(InlineListTest, Tree)
{
    VRAKInlineTree root, a, b;
    VRAKInlineTree_init(&root);
    VRAKInlineTree_init(&a);
    VRAKInlineTree_init(&b);
    EXPECT_EQ(nullptr, VRAKInlineTree_getParent(&root));
    EXPECT_EQ(1, VRAKInlineTree_isTop(&root));
    EXPECT_EQ(1, VRAKInlineTree_isLeaf(&root));
    VRAKInlineTree_addChildEA(&root, &a);
    VRAKInlineTree_addChildEA(&root, &b);
    EXPECT_EQ(&root, VRAKInlineTree_getParent(&b));
    EXPECT_EQ(0, VRAKInlineTree_isTop(&a));
    EXPECT_EQ(&a, VRAKInlineTree_getFirstChild(&root));
    EXPECT_EQ(&b, VRAKInlineTree_getNextSibling(&a));
    EXPECT_EQ(2, VRAKInlineTree_getChildCount(&root));
    VRAKInlineTree_removeChildEA(&root, &a);
    EXPECT_EQ(1, VRAKInlineTree_isTop(&a));
    EXPECT_EQ(&b, VRAKInlineTree_getFirstChild(&root));
}

} // namespace
