// Replays the inputs of one fuzz target: each file of its seed corpus and
// of its regression folder is one test, which fails when the target stops
// the process (a broken check, a sanitizer report, a crash).
#include <gtest/gtest.h>

#include "../support/log_lock.h"


#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::string> Inputs(const char* folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = std::filesystem::path(info.param).filename().string();
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class KV_FUZZ_SUITE : public ::testing::TestWithParam<std::string> {};
// A target may have no input here: nothing ever broke it, and its seeds are
// left to the fuzz run.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KV_FUZZ_SUITE);

TEST_P(KV_FUZZ_SUITE, RunsWithoutAFault)
{
#ifdef KV_REPLAY_LOCK_LOG
    // The job driver empties the machine's one log file: wait for the
    // whole-filter tests of other build folders to be done with it, or fail
    // saying so before CTest's time-out.
    kvtest::LogLock lock;
    ASSERT_TRUE(lock.Held()) << lock.Why();
#endif
    std::ifstream in(GetParam(), std::ios::binary);
    ASSERT_TRUE(in) << GetParam();
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    static const uint8_t none = 0;  // libFuzzer hands an empty input over as a valid pointer
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, KV_FUZZ_SUITE, ::testing::ValuesIn(Inputs(KV_FUZZ_CORPUS)), TestName);
INSTANTIATE_TEST_SUITE_P(Regressions, KV_FUZZ_SUITE, ::testing::ValuesIn(Inputs(KV_FUZZ_REGRESSIONS)),
                         TestName);

}  // namespace
