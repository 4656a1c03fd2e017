/* Every allocation failure while a JSON value is built (nested arrays and
 * objects, strings, merges) and serialized: a refused push leaves the value
 * and its parent as they were, and nothing leaks. */
#include "json/Builder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include "support/AllocFailureWalk.h"

namespace {

/* Pushes value into parent and lets go of its handle: that frees the
 * handle alone when the parent took the value, and the value with it when
 * the push was refused. */
void push(ORXJSONObject *parent, ORXJSONObject *value, const char *name)
{
    if (value == nullptr) {
        return;
    }
    if (name != nullptr) {
        ORXJSONObject_objectPush(parent, value, name);
    } else {
        ORXJSONObject_arrayPush(parent, value);
    }
    ORXJSONObject_builderDelete(value);
}

bool buildAndSerialize()
{
    ORXJSONObject *root = ORXJSONObject_objectNew(1);
    if (root == nullptr) {
        return false;
    }
    push(root, ORXJSONObject_stringNew("text with \"quotes\""), "name");
    push(root, ORXJSONObject_integerNew(-42), "count");
    push(root, ORXJSONObject_doubleNew(2.5), "ratio");
    push(root, ORXJSONObject_booleanNew(1), "on");
    push(root, ORXJSONObject_nullNew(), "none");
    ORXJSONObject *list = ORXJSONObject_arrayNew(0);
    if (list != nullptr) {
        for (int i = 0; i < 6; ++i) {
            push(list, ORXJSONObject_integerNew(i), nullptr);
        }
        ORXJSONObject *inner = ORXJSONObject_objectNew(0);
        if (inner != nullptr) {
            push(inner, ORXJSONObject_stringNew("deep"), "k");
            push(list, inner, nullptr);
        }
        push(root, list, "list");
    }
    ORXJSONObject *extra = ORXJSONObject_objectNew(2);
    if (extra != nullptr) {
        push(extra, ORXJSONObject_integerNew(7), "seven");
        push(extra, ORXJSONObject_stringNew("eight"), "eight");
        ORXJSONObject *merged = ORXJSONObject_objectMerge(root, extra);
        if (merged == nullptr) {
            ORXJSONObject_builderDelete(extra);
        }
    }
    const size_t size = ORXJSONObject_measure(root);
    char *text = static_cast<char *>(malloc(size + 1));
    if (text != nullptr) {
        ORXJSONObject_serialize(root, text);
        free(text);
    }
    ORXJSONObject_builderDelete(root);
    return true;
}

TEST(JsonBuilderAllocFailure, BuildMergeAndSerialize)
{
    const allocwalk::Result r = allocwalk::walk([] { return buildAndSerialize(); });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 15);
}

} // namespace
