/* A configuration file loaded by the public API library's loader with the
 * "distributed_logger" class: the element's options, the whole file saved
 * (checked by xmllint) and loaded again, and the loader's refusals. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "OptionsTestSupport.h"
#include "XmlConfigTestSupport.h"
#include "support/LogFixture.h"
#include "xml/Infrastructure.h"
#include "zephc/DdsXmlConfiguration.h"

namespace {

/* A file of the test's own, removed at the end. */
class TempFile {
public:
    // mkstemp rewrites the X's of path_ in place, so the member has to be a writable array and
    // path() names the real file only after construction. ok_ becomes true only when the whole
    // text was written; a failed open or a short write leaves it false, which is why the tests
    // assert ok() before they load.
    explicit TempFile(const std::string &text)
    {
        const int fd = mkstemp(path_);
        if (fd < 0) return;
        ok_ = write(fd, text.data(), text.size()) == (ssize_t)text.size();
        close(fd);
    }
    ~TempFile() { unlink(path_); }
    // A copy would hold the same path, and the first of the two destroyed would unlink the file
    // under the other.
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    bool ok() const { return ok_; }
    const char *path() const { return path_; }

private:
    char path_[32] = "/tmp/dl_config_XXXXXX";
    bool ok_ = false;
};

// Saves twice. The first pass has no buffer and only yields context.length; the second starts from
// a reset context and writes into a buffer of that length plus one. The resize drops the extra
// byte, so the string holds just the XML. Only the second pass's return code reaches the caller.
std::string savedConfiguration(const DDS_XMLConfiguration *c, DDS_ReturnCode_t *rc)
{
    ORXXMLSaveContext context;
    ORXXMLSaveContext_initialize(&context);
    DDS_XMLConfiguration_save(c, &context);
    std::string text(context.length + 1, '\0');
    ORXXMLSaveContext_initialize(&context);
    context.buffer = text.data();
    context.bufferSize = (int32_t)text.size();
    *rc = DDS_XMLConfiguration_save(c, &context);
    text.resize(context.length);
    return text;
}

// Gives each test its own extension class. The base is set up first and torn down last, so the
// class is created and destroyed while the log fixture is in place.
class DistLoggerXmlFile : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        dlClass_ = ORX_DL_XMLConfig_createXMLExtensionClass(dloptions::recordParseReport);
        ASSERT_NE(dlClass_, nullptr);
    }
    void TearDown() override
    {
        ORX_DL_XMLConfig_destroyXMLExtensionClass(dlClass_);
        LogFixture::TearDown();
    }
    // The result borrows dlClass_, so it is usable only until TearDown destroys the class.
    DDS_XMLExtension extension() const { return {dlClass_, ORX_DL_XMLConfig_save}; }

    ORXXMLExtensionClass *dlClass_ = nullptr;
};

TEST_F(DistLoggerXmlFile, LoadsTheElementAndSavesAFileThatLoadsBackEqual)
{
    // The unknown element before the logger's own must not disturb the load, and NOTICE has to
    // arrive as the number 500.
    TempFile file("<?xml version=\"1.0\"?>\n<dds>\n  <other_element>ignored</other_element>\n"
                  "  <distributed_logger>\n    <filter_level>NOTICE</filter_level>\n    <enabled>true</enabled>\n"
                  "    <thread><mask>STDIO</mask><cpu_list><element>3</element></cpu_list></thread>\n"
                  "    <queue_size>300</queue_size>\n  </distributed_logger>\n</dds>\n");
    ASSERT_TRUE(file.ok());
    const DDS_XMLExtension ext = extension();
    DDS_XMLConfiguration *c = DDS_XMLConfiguration_load_file(file.path(), &ext, 1);
    ASSERT_NE(c, nullptr) << logtest::allLogged();
    ORX_DL_Options *options =
        ORX_DL_XMLConfig_getDLOptions(ORX_DL_XMLConfig_getDLXMLObjectFromRoot(DDS_XMLConfiguration_get_root(c)));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->filterLevel, 500);
    EXPECT_EQ(options->enabled, 1);
    EXPECT_EQ(options->queueSize, 300);
    EXPECT_EQ(options->threadSettings.mask, DDS_THREAD_SETTINGS_STDIO);

    DDS_ReturnCode_t rc = 1;
    const std::string text = savedConfiguration(c, &rc);
    EXPECT_EQ(rc, DDS_RETCODE_OK);
    // rfind with position 0 tests for a prefix: the saved text starts at the root, without the XML
    // declaration and without other_element, and is indented by four spaces a level.
    EXPECT_EQ(text.rfind("<dds>\n    <distributed_logger>\n        <filter_level>NOTICE</filter_level>\n", 0), 0u)
        << text;
    TempFile again(text);
    ASSERT_TRUE(again.ok());
    // xmllint is optional: where the shell does not find it, this check is skipped and the reload
    // below still runs.
    if (system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(system(("xmllint --noout " + std::string(again.path())).c_str()), 0) << text;
    }
    DDS_XMLConfiguration *reloaded = DDS_XMLConfiguration_load_file(again.path(), &ext, 1);
    ASSERT_NE(reloaded, nullptr) << text;
    EXPECT_TRUE(ORX_DL_Options_equals(
        ORX_DL_XMLConfig_getDLOptions(ORX_DL_XMLConfig_getDLXMLObjectFromRoot(DDS_XMLConfiguration_get_root(reloaded))),
        options));
    // The options pointer was reached through c, so both configurations are kept until the
    // comparison is done.
    DDS_XMLConfiguration_delete(reloaded);
    DDS_XMLConfiguration_delete(c);
}

TEST_F(DistLoggerXmlFile, RefusalsLeaveNothingBehind)
{
    const DDS_XMLExtension ext = extension();
    EXPECT_EQ(DDS_XMLConfiguration_load_file(nullptr, &ext, 1), nullptr);
    EXPECT_EQ(DDS_XMLConfiguration_load_file("/nonexistent/dl.xml", &ext, 1), nullptr);
    TempFile bad("<dds><distributed_logger><queue_size>0</queue_size></distributed_logger></dds>");
    ASSERT_TRUE(bad.ok());
    // A queue_size of 0 is refused, and one bad value fails the whole load instead of being
    // replaced by a default.
    dloptions::printedBy([&] { EXPECT_EQ(DDS_XMLConfiguration_load_file(bad.path(), &ext, 1), nullptr); });
    /* The same class twice: the second registration is refused. */
    const DDS_XMLExtension twice[] = {ext, ext};
    TempFile good("<dds/>");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(DDS_XMLConfiguration_load_file(good.path(), twice, 2), nullptr);
    /* The class was unregistered again: it serves a later load. */
    DDS_XMLConfiguration *c = DDS_XMLConfiguration_load_file(good.path(), &ext, 1);
    // A root without a distributed_logger element is still a valid configuration.
    ASSERT_NE(c, nullptr);
    ORXXMLSaveContext context;
    ORXXMLSaveContext_initialize(&context);
    EXPECT_EQ(DDS_XMLConfiguration_save(nullptr, &context), DDS_RETCODE_BAD_PARAMETER);
    EXPECT_EQ(DDS_XMLConfiguration_save(c, nullptr), DDS_RETCODE_BAD_PARAMETER);
    DDS_XMLConfiguration_delete(c);
    DDS_XMLConfiguration_delete(nullptr);
}

} // namespace
