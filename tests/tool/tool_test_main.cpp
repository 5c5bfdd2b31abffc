// Test main for the tool's tests. The tool writes its masks beside its own
// executable, so every test process first copies itself into a fresh
// temporary folder (with a long, non-ASCII path) and runs from there.
#include "tool_test_support.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

// Under LeakSanitizer: Qt 5.15's offscreen platform plugin never frees the
// screen and cursor it makes when the application starts (a bare
// QApplication on it loses the same 7 blocks, 368 bytes). Those blocks are
// the only ones let through: allocated inside Qt's platform start, which
// only a full stack shows, hence the slow unwinder in these tests.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:QGuiApplicationPrivate::createPlatformIntegration\n";
}

namespace {
const char kTopEnv[] = "RWSETTOOL_TEST_TOP";
const char kExeDirEnv[] = "RWSETTOOL_TEST_EXEDIR";

bool onlyListing(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

int runFromCopy(char** argv)
{
    std::error_code ec;
    std::string tmpl = (fs::temp_directory_path(ec) / "rwsettool-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        perror("mkdtemp");
        return 1;
    }
    // Longer than the 100-byte link buffer, and not ASCII.
    fs::path exeDir = fs::path(tmpl) / "a data folder whose name alone runs well past the one hundred bytes of a short buffer 掩码目录";
    fs::create_directories(exeDir, ec);
    fs::path copy = exeDir / "rwsettool_test";
    fs::copy_file("/proc/self/exe", copy, ec);
    if (ec) {
        fprintf(stderr, "cannot copy the test program: %s\n", ec.message().c_str());
        return 1;
    }
    fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
    setenv(kTopEnv, tmpl.c_str(), 1);
    setenv(kExeDirEnv, exeDir.c_str(), 1);
    execv(copy.c_str(), argv);
    perror("execv");
    return 1;
}
}  // namespace

QString testTopDir()
{
    return QString::fromUtf8(getenv(kTopEnv));
}

QString testExeDir()
{
    return QString::fromUtf8(getenv(kExeDirEnv));
}

int main(int argc, char** argv)
{
    if (!onlyListing(argc, argv) && !getenv(kTopEnv))
        return runFromCopy(argv);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (getenv(kTopEnv) && !testTopDir().isEmpty())
        QDir(testTopDir()).removeRecursively();
    return rc;
}
