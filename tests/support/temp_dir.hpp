// A folder of its own for each test, removed after it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <gtest/gtest.h>

// Each test gets its own temporary folder: SetUp creates it, write puts files into it, and
// TearDown removes it with everything written there.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the current test's name keep the folders of parallel test processes, and
    // of different tests in one process, apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrolin-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Creates or truncates the file in binary mode, so the bytes are written without any line-end
  // translation, and returns its full path.
  std::string write(const std::string& name, std::string_view bytes) {
    auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path dir_;
};

