#include "support/json.h"

#include <gtest/gtest.h>

namespace nvk::json {
namespace {

TEST(Json, ADocumentIsReadByItsMeaningWhateverItsSpacing) {
  for (const std::string_view document :
       {R"({"a":{"b":"OK1"},"n":[1,-2.5e3,true,null]})",
        "\r\n{ \"a\" :\t{ \"b\": \"O\\u004B1\" } , \"n\": [ 1, -2.5e3 , true, null ] }\n"}) {
    const std::optional<Value> value = parse(document);
    ASSERT_TRUE(value) << document;
    ASSERT_TRUE(value->member("a"));
    EXPECT_EQ(value->member("a")->textOf("b"), "OK1");
    EXPECT_EQ(value->member("n")->items.size(), 4U);
    EXPECT_EQ(value->member("n")->items[1].text, "-2.5e3");
    EXPECT_EQ(value->textOf("a"), std::nullopt);
  }
  EXPECT_EQ(parse(R"(["\ud83d\ude00 \"\\\/\n"])")->items.at(0).text, "\xF0\x9F\x98\x80 \"\\/\n");
}

TEST(Json, WhatIsNotOneWellFormedValueIsNothing) {
  const std::string deep =
      std::string(kDeepestNesting + 1, '[') + std::string(kDeepestNesting + 1, ']');
  for (const std::string_view document : std::vector<std::string_view>{"",
                                                                       " ",
                                                                       "{",
                                                                       R"({"a":1,})",
                                                                       R"({"a" 1})",
                                                                       R"({a:1})",
                                                                       "[1,]",
                                                                       "[01]",
                                                                       "[1.]",
                                                                       "[-]",
                                                                       "[.5]",
                                                                       "[1e]",
                                                                       R"(["\x"])",
                                                                       "[\"a\nb\"]",
                                                                       R"(["\ud83d"])",
                                                                       R"(["\ude00"])",
                                                                       "[\"a",
                                                                       "{}{}",
                                                                       "truex",
                                                                       "[nul]",
                                                                       std::string_view{deep}}) {
    EXPECT_FALSE(parse(document)) << document;
  }
  EXPECT_TRUE(parse(deep.substr(1, deep.size() - 2)));
}

}  // namespace
}  // namespace nvk::json
