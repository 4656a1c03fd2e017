/* What the file and environment parts of the utility module share. */
#ifndef osapi_utility_File_impl_h
#define osapi_utility_File_impl_h

namespace zeph::osapi::detail {

/* What a tree removal could not do, for the caller's message. */
enum class RemoveFailureKind {
    NONE,
    FILE,             /* unlinking a file or link */
    OPEN_DIRECTORY,   /* opening or reading a directory (or too deep a tree) */
    REMOVE_DIRECTORY, /* removing an emptied directory */
};

struct RemoveTreeFailure {
    RemoveFailureKind kind;
    int error;      /* errno of the failed call */
    bool atRoot;    /* the failed entry is the path itself */
    char name[256]; /* the failed entry's name (cut to fit); the path at the root */
};

/* Removes the file, symbolic link or directory tree at path without ever
 * following a symbolic link (every level is opened relative to its parent
 * with O_NOFOLLOW). Returns 1, or 0 with errno set and *failure (when not
 * null) telling which entry failed and how. A missing path gives 1. */
int removeTree(const char *path, RemoveTreeFailure *failure) noexcept;

} // namespace zeph::osapi::detail

#endif /* osapi_utility_File_impl_h */
