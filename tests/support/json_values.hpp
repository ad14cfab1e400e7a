// JSON values written inline in a test, and XML parts with the declaration packages carry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"

inline constexpr const char* kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

inline std::string with_decl(const std::string& body) { return kDecl + body; }

// The value of a JSON text; it lives for the whole test program.
inline const tavrolin::base::json::Value& J(const char* text) {
  static std::vector<std::unique_ptr<tavrolin::base::json::Document>> keep;
  auto result = tavrolin::base::json::parse(text);
  EXPECT_FALSE(result.error) << text << ": " << *result.error;
  keep.push_back(std::make_unique<tavrolin::base::json::Document>(std::move(result.document)));
  return keep.back()->root();
}
