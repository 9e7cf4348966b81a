#pragma once

#include <filesystem>

#include "tests/gateway/gateway_test.h"

namespace nvk::test {

class StoreTest : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    setLocalTime();
    fill(GATEWAY_VOID);
  }

  /// Stores the record under that memo, of which the callback hears nothing.
  void store(const std::string& memo, int which = kWorldPay) {
    data.StoreOnly = 1;
    put(data.Memo, memo);
    EXPECT_EQ(start(which), 0);
    EXPECT_EQ(finalAnswer(), std::nullopt);
  }

  static int forward(const std::string& key, int mode = kWorldPay,
                     const std::string& password = "") {
    const char* const wanted = key.empty() ? nullptr : key.c_str();
    if ((mode & kWorldNet) == 0) {
      return forwardTransaction(recordAnswer, wanted, lengthOf(key), password.c_str(),
                                lengthOf(password), mode);
    }
    return forwardTransaction_WorldNet("KEY", 3, recordAnswer, wanted, lengthOf(key),
                                       password.c_str(), lengthOf(password), mode & ~kWorldNet);
  }

  static int remove(const std::string& key, int which = kWorldPay,
                    const std::string& password = "") {
    return forward(key, which | 1, password);
  }

  /// The requests' own files, or with "_settled_" those of settled requests, by name.
  static Texts requestFiles(std::string_view kind = "_trans_") {
    Texts names;
    for (const auto& file : std::filesystem::directory_iterator{"."}) {
      if (has(file.path().native(), kind)) names.push_back(file.path().filename());
    }
    std::ranges::sort(names);
    return names;
  }
};

}  // namespace nvk::test
