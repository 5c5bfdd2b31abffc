// The log lock never lets a test go on without it.
#include <gtest/gtest.h>

#include "log_lock.h"

#include <cstdlib>
#include <string>

namespace {

// Each test gets its own lock file in a fresh temporary folder, so it never contends for the
// machine-wide kPath.
class LogLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/kvlock-XXXXXX";
        // mkdtemp replaces the X's in place, so afterwards name holds the folder it made.
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        path_ = dir_ + "/lock";
    }
    void TearDown() override
    {
        // The file goes before the folder, because rmdir fails on a folder that is not empty.
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_, path_;
};

TEST_F(LogLockTest, HeldElsewhereIsNotHeldAndSaysWhy)
{
    // flock locks conflict between separate opens, so a second LogLock in the same process still
    // finds the lock busy.
    kvtest::LogLock other(std::chrono::seconds(1), path_);
    ASSERT_TRUE(other.Held()) << other.Why();

    const auto start = std::chrono::steady_clock::now();
    kvtest::LogLock lock(std::chrono::seconds(1), path_);
    // With a 1 s bound, the constructor retries every 50 ms until the deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "it did not wait";
    EXPECT_FALSE(lock.Held());
    EXPECT_NE(lock.Why().find("was not free within 1 s"), std::string::npos) << lock.Why();
    EXPECT_NE(lock.Why().find(path_), std::string::npos) << lock.Why();
}

TEST_F(LogLockTest, FreedIsTakenByTheNextOne)
{
    {
        kvtest::LogLock first(std::chrono::seconds(1), path_);
        ASSERT_TRUE(first.Held());
    }
    // first's destructor closed its descriptor, which dropped the flock.
    kvtest::LogLock second(std::chrono::seconds(1), path_);
    EXPECT_TRUE(second.Held());
    EXPECT_EQ(second.Why(), "");
    // Forever makes a blocking flock call, which returns at once on a free fresh file.
    kvtest::LogLock forever(kvtest::LogLock::Forever, dir_ + "/other");
    EXPECT_TRUE(forever.Held());
    unlink((dir_ + "/other").c_str());
}

TEST_F(LogLockTest, UnopenableIsNotHeldAndSaysWhy)
{
    // O_CREAT does not make missing folders, so open fails with ENOENT.
    kvtest::LogLock lock(std::chrono::seconds(1), dir_ + "/missing/lock");
    EXPECT_FALSE(lock.Held());
    EXPECT_NE(lock.Why().find("could not be taken: No such file or directory"), std::string::npos) << lock.Why();
}

}  // namespace
