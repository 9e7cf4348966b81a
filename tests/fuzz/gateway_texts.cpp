// What is read out of a gateway's answer, and what is done to a value on its way into a request.

#include "gateway/posting.h"
#include "gateway/requests/escape.h"
#include "gateway/requests/worldpay.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;
using namespace nvk::gateway;

FUZZ_TARGET(input) {
  constexpr auto kNowhere = std::string_view::npos;
  const std::string_view text = asText(input);
  FUZZ_CHECK(tokenIn(text).size() < 512);
  FUZZ_CHECK(xmlValue(text, "a").find("</a>") == kNowhere);

  const std::string xml = escapeXml(text);
  FUZZ_CHECK(xml.find_first_of("<>\"\r\n") == kNowhere);
  FUZZ_CHECK(xml.find("\xEF\xBF\xBE") == kNowhere && xml.find("\xEF\xBF\xBF") == kNowhere);
  FUZZ_CHECK(percentEncoded(text).find_first_of("/?#\\ \r\n") == kNowhere);
  const std::string json = escapeJson(text);
  for (size_t at = 0; at < json.size(); at += json[at] == '\\' ? 2 : 1) {
    FUZZ_CHECK(json[at] != '"' && static_cast<uint8_t>(json[at]) >= ' ');
  }
}
