// Shared by the archive and package tests: a temporary folder per test, the fixture folder, and
// whole-file reads for comparing results.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace varno::test {

// Supplies the archive tests with paths, whole-file access and a clean folder. Fixtures are looked
// up below the folder compiled in as VARNO_TEST_FIXTURES, and a TempFolder test gets an empty root
// from SetUp that TearDown removes. read_file gives an empty string for a file it cannot open, so
// a missing and an empty file look the same.
inline std::filesystem::path zip_fixture(const std::string& name)
{
    return std::filesystem::path(VARNO_TEST_FIXTURES) / "zip" / name;
}

inline std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

class TempFolder : public ::testing::Test {
protected:
    std::filesystem::path root;

    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        // The process id keeps parallel runs apart. Slashes were replaced above because
        // parameterized test names contain them and would create nested folders.
        root = std::filesystem::temp_directory_path() / ("varno-zip-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }
};

} // namespace varno::test
