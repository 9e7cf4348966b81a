/*
 * Compares whole request texts with literals, so that a changed space, line end or element order
 * fails a test. Most texts come from requestFor(); the completion and account forms are built by
 * calling their functions on a gateway::Transaction. Other tests post to the simulated servers and
 * look at what a parser there reads, which shows that field contents survive escaping without
 * altering the structure. The rest covers values refused before the reader gets a command and the
 * numbers generated for empty fields.
 */
#include <regex>
#include <set>

#include "gateway/requests/worldpay.h"
#include "tests/gateway/gateway_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Requests = GatewayTest;

/// The text with CR LF for every line end that is not marked with "|"; "~" joins two lines.
std::string withCrLf(const std::string& text) {
  // The first pass puts a CR before each line end whose preceding character is no marker; the
  // second deletes "|" alone but "~" together with its line end. So "a\nb|\nc~\nd" becomes
  // "a\r\nb\ncd". The pattern needs a character before the line end, so the texts given here must
  // not contain blank lines.
  const std::string lines = std::regex_replace(text, std::regex{"([^|~])\n"}, "$1\r\n");
  return std::regex_replace(lines, std::regex{"\\||~\n"}, "");
}

// Stops before the closing Application tag because its indent differs: five spaces in the form for
// posting, four in the completion and account forms.
const std::string kSender = R"(    <Credentials>
        <AccountID>1001</AccountID>
        <AccountToken>SECRET</AccountToken>
        <AcceptorID>3003</AcceptorID>
    </Credentials>
    <Application>
        <ApplicationID>11654</ApplicationID>
        <ApplicationName>Norvik Common L2</ApplicationName>
        <ApplicationVersion>1.00</ApplicationVersion>
)";

TEST_F(Requests, ATappedSaleIsLaidOutToTheByte) {
  // Several of these values do not reach the request as given: market code 12 becomes 7, terminal
  // type -1 becomes 1, capability 8 becomes 6 and card present 4 becomes 2, while cardholder
  // present 7 stays. PartialApprovalOff is inverted, so 1 is written as PartialApprovedFlag 0.
  data.MarketCode = 12;
  data.TerminalType = -1;
  data.TerminalCapabilityCode = 8;
  data.CardPresentCode = 4;
  data.CardholderPresentCode = 7;
  data.PartialApprovalOff = 1;
  data.DuplicateCheckDisableFlag = 1;
  data.DuplicateOverrideFlag = 1;
  put(data.TicketNumber, "T2");
  put(data.TerminalID, "0042");
  tap("01 FFEE12 02 ABCD  57 C102 E1E2" + kPaymentMark);

  EXPECT_EQ(requestFor(kWorldPay), R"(<CreditCardSale xmlns="urn:t">
    <Credentials>
        <AccountID>1001</AccountID>
        <AccountToken>SECRET</AccountToken>
        <AcceptorID>3003</AcceptorID>
    </Credentials>
    <Application>
        <ApplicationID>11655</ApplicationID>
        <ApplicationName>Norvik CTLS Certification</ApplicationName>
        <ApplicationVersion>1.00</ApplicationVersion>
     </Application>
    <Card>
        <EMVData>3+4mAcHf7hICq81XAuHi3+9NAsDe</EMVData>
        <EMVDataKeySerialNumber>ABCD</EMVDataKeySerialNumber>
        <EncryptedEMVFormat>1</EncryptedEMVFormat>
        <EncryptedEMVData>E1E2</EncryptedEMVData>
    </Card>
    <Transaction>
        <TransactionAmount>12.50</TransactionAmount>
        <MarketCode>7</MarketCode>
        <ReferenceNumber>R1</ReferenceNumber>
        <TicketNumber>T2</TicketNumber>
        <PartialApprovedFlag>0</PartialApprovedFlag>
        <DuplicateCheckDisableFlag>1</DuplicateCheckDisableFlag>
        <DuplicateOverrideFlag>1</DuplicateOverrideFlag>
        <PaymentType>0</PaymentType>
        <SubmissionType>0</SubmissionType>
        <NetworkTransactionID></NetworkTransactionID>
    </Transaction>
    <Terminal>
        <TerminalID>0042</TerminalID>
        <TerminalType>1</TerminalType>
        <TerminalCapabilityCode>6</TerminalCapabilityCode>
        <TerminalEnvironmentCode>2</TerminalEnvironmentCode>
        <CardPresentCode>2</CardPresentCode>
        <CVVPresenceCode>0</CVVPresenceCode>
        <CardInputCode>7</CardInputCode>
        <CardholderPresentCode>7</CardholderPresentCode>
        <MotoECICode>1</MotoECICode>
        <TerminalEMVKernelVersion>V1.10</TerminalEMVKernelVersion>
        <TerminalModel>TZ2140</TerminalModel>
        <TerminalPinCapability>2</TerminalPinCapability>
    </Terminal>
</CreditCardSale>)");
  // The replaced market code is also written back into the caller's data, where later requests
  // will find it.
  EXPECT_EQ(data.MarketCode, 7);
}

TEST_F(Requests, AReversalOfAnAccountIsLaidOutToTheByte) {
  fill(GATEWAY_PARTIAL_REVERSAL);
  data.TerminalEnvironmentCode = 7;
  data.CardInputCode = 11;
  // With 2 in these fields PartialApprovedFlag is 1 and both duplicate elements are left out,
  // whereas the 1 in the tapped sale gives 0 and writes both.
  data.PartialApprovalOff = data.DuplicateCheckDisableFlag = data.DuplicateOverrideFlag = 2;
  put(data.OriginalAuthorizedAmount, "20.00");
  put(data.SalesTaxAmount, "1.00");
  put(data.TipAmount, "2.00");
  // An account identifier brings a PaymentAccount element where the tapped sale has its Card
  // element.
  put(data.PaymentAccountID, "ACC");
  put(data.PaymentAccountReferenceNumber, "REF");

  // The break inside OriginalAuthorizedAmount and the closing PaymentAccount tag on its
  // neighbour's line are part of the expected bytes, so reformatting this literal breaks the test.
  EXPECT_EQ(requestFor(kWorldPay), "<CreditCardReversal xmlns=\"urn:t\">\n" + kSender +
                                       R"(     </Application>
    <PaymentAccount>
        <PaymentAccountID>ACC</PaymentAccountID>
        <PaymentAccountType>0</PaymentAccountType>
        <PaymentAccountReferenceNumber>REF</PaymentAccountReferenceNumber>    </PaymentAccount>
    <Transaction>
        <ReversalType>2</ReversalType>
        <TransactionID>777</TransactionID>
        <OriginalAuthorizedAmount>
20.00</OriginalAuthorizedAmount>
        <SalesTaxAmount>1.00</SalesTaxAmount>
        <TipAmount>2.00</TipAmount>
        <CashBackAmount></CashBackAmount>
        <TransactionAmount>12.50</TransactionAmount>
        <MarketCode>0</MarketCode>
        <ReferenceNumber>R1</ReferenceNumber>
        <TicketNumber></TicketNumber>
        <PartialApprovedFlag>1</PartialApprovedFlag>
        <PaymentType>0</PaymentType>
        <SubmissionType>0</SubmissionType>
        <NetworkTransactionID></NetworkTransactionID>
    </Transaction>
    <Terminal>
        <TerminalID></TerminalID>
        <TerminalType>0</TerminalType>
        <TerminalCapabilityCode>0</TerminalCapabilityCode>
        <TerminalEnvironmentCode>3</TerminalEnvironmentCode>
        <CardPresentCode>0</CardPresentCode>
        <CVVPresenceCode>0</CVVPresenceCode>
        <CardInputCode>6</CardInputCode>
        <CardholderPresentCode>0</CardholderPresentCode>
        <MotoECICode>1</MotoECICode>
    </Terminal>
</CreditCardReversal>)");
}

TEST_F(Requests, TheCompletionFormIsLaidOutToTheByte) {
  fill(GATEWAY_FULL_REVERSAL);
  data.MarketCode = 12;
  // This form reads the same 2 differently from the one above: PartialApprovedFlag becomes 0 and
  // DuplicateCheckDisableFlag is written as 1. Market code 12 also passes unchanged.
  data.Contactless = data.PartialApprovalOff = data.DuplicateCheckDisableFlag = 2;
  put(data.TipAmount, "2.00");
  put(data.TicketNumber, "T2");
  gateway::Transaction transaction{data, nullptr, gateway::Gateway::kWorldPay, 0, false};

  // Amounts that were not given appear as 0.00 and the empty TerminalID as 0001, where the posted
  // form leaves such elements empty. Lines end in CR LF except after PartialApprovedFlag, and
  // nothing separates ReversalType from TransactionID.
  EXPECT_EQ(worldPayCompletionXML(transaction),
            withCrLf("<CreditCardReversal xmlns=\"urn:t\">" + kSender + R"(    </Application>
    <Transaction>
        <ReversalType>1</ReversalType>~
        <TransactionID>777</TransactionID>
        <TransactionAmount>12.50</TransactionAmount>
        <OriginalAuthorizedAmount>0.00</OriginalAuthorizedAmount>
        <SalesTaxAmount>0.00</SalesTaxAmount>
        <TipAmount>2.00</TipAmount>
        <CashBackAmount>0.00</CashBackAmount>
        <ReferenceNumber>R1</ReferenceNumber>
        <TicketNumber>T2</TicketNumber>
        <MarketCode>12</MarketCode>
        <PartialApprovedFlag>0</PartialApprovedFlag>|
        <DuplicateCheckDisableFlag>1</DuplicateCheckDisableFlag>
        <PaymentType>0</PaymentType>
        <SubmissionType>0</SubmissionType>
    </Transaction>
    <Terminal>
        <TerminalID>0001</TerminalID>
        <TerminalType>0</TerminalType>
        <TerminalCapabilityCode>0</TerminalCapabilityCode>
        <TerminalEnvironmentCode>0</TerminalEnvironmentCode>
        <CardPresentCode>0</CardPresentCode>
        <CVVPresenceCode>0</CVVPresenceCode>
        <CardInputCode>7</CardInputCode>
        <CardholderPresentCode>0</CardholderPresentCode>
        <MotoECICode>1</MotoECICode>
    </Terminal>
</CreditCardReversal>
)"));
}

TEST_F(Requests, TheAccountRequestsAreLaidOutToTheByte) {
  const auto request = [](const std::string& root, const std::string& account) {
    return withCrLf('<' + root + " xmlns=\"urn:s\">" + kSender + R"(    </Application>
    <Transaction>
        <TransactionID>777</TransactionID>
    </Transaction>
    <PaymentAccount>|
)" + account + "    </PaymentAccount>\n</" +
                    root + ">\n");
  };
  // The line end after the reference is a parameter because it depends on the source: CR LF after
  // the local time, a bare LF after a number taken from the data.
  const auto creation = [&](const std::string& reference, const std::string& end) {
    return request("PaymentAccountCreateWithTransID",
                   "        <PaymentAccountReferenceNumber>" + reference +
                       "</PaymentAccountReferenceNumber>" + end +
                       "        <PaymentAccountType>0</PaymentAccountType>\n");
  };
  using enum gateway::AccountRequest;
  // The transaction refers to data and does not copy it, so the fields put below show up in the
  // later calls.
  const gateway::Transaction transaction{data, nullptr, gateway::Gateway::kWorldPay, 0, false};
  setLocalTime();

  EXPECT_EQ(worldPayToken(transaction, kCreate), creation("2024-05-06 07:08:09", "\n"));
  put(data.PaymentAccountReferenceNumber, "REF");
  EXPECT_EQ(worldPayToken(transaction, kCreate), creation("REF", "|\n"));
  put(data.PaymentAccountID, "ACC");
  // Deletion names the account by PaymentAccountID alone, although the reference number is still
  // set.
  EXPECT_EQ(worldPayToken(transaction, kDelete),
            request("PaymentAccountDelete", "        <PaymentAccountID>ACC</PaymentAccountID>|\n"));
}

TEST_F(Requests, WorldNetBodiesAreLaidOutToTheByte) {
  tap("01" + kPaymentMark);
  EXPECT_EQ(requestFor(kWorldNet), R"({
  "channel": "POS",
  "terminal": "1001",
  "order": {
    "orderId": "R1",
    "currency": "USD",
    "totalAmount": 12.50
  },
  "customerAccount": {
    "payloadType": "RAW",
    "device": {
      "type": "TZ2140_KEM",
      "category": "UNATTENDED",
      "serialNumber": "SN42"
    },
    "rawData": "01DFEF4D02C0DE"
  },
  "autoCapture": true,
  "processAsSale": true
}
)");
  fill(GATEWAY_AUTHORIZATION);
  tap();
  EXPECT_TRUE(
      requestFor(kWorldNet).ends_with("\"autoCapture\": false,\n  \"processAsSale\": false\n}\n"));

  connect(NVK_DEVICE_VAQ2);
  // Each entry holds what follows the operator member. A void adds nothing, so its body has no
  // amount.
  for (const auto& [type, rest] : std::map<int, std::string>{
           {GATEWAY_COMPLETION, ",\n  \"terminal\": \"1001\",\n  \"captureAmount\": 12.50"},
           {GATEWAY_VOID, ""},
           {GATEWAY_RETURN,
            ",\n  \"refundReason\": \"Refund for 777\",\n  \"refundAmount\": 12.50"}}) {
    fill(type);
    EXPECT_EQ(requestFor(kWorldNet), "{\n  \"operator\": \"VAQ\"" + rest + "\n}\n");
  }
}

TEST_F(Requests, NoValueCanChangeTheFormOfARequest) {
  const std::string hostile = "</a>&\"\\\r\n/?# \xC3\xA9\xE9";
  // The lone Latin-1 byte E9 is read back as UTF-8 C3 A9 from both bodies. The URL path below is
  // escaped byte by byte instead and so keeps it as %E9.
  const std::string asRead = "</a>&\"\\\r\n/?# \xC3\xA9\xC3\xA9";
  fill(GATEWAY_RETURN);
  put(data.TransactionID, hostile);
  put(data.TerminalID, "a\x01z");

  server(kWorldPay);
  EXPECT_TRUE(run(kWorldPay).isApproval());
  EXPECT_EQ(parsedBy(kWorldPay)["TransactionID"], asRead);
  EXPECT_EQ(parsedBy(kWorldPay)["TerminalID"], "a z");

  server(kWorldNet);
  EXPECT_TRUE(run(kWorldNet).isApproval());
  EXPECT_EQ(parsedBy(kWorldNet)["refundReason"], "Refund for " + asRead);
  EXPECT_EQ(callsTo(kWorldNet).back(),
            "POST /merchant/api/v1/transaction/payments/"
            "%3C%2Fa%3E%26%22%5C%0D%0A%2F%3F%23%20%C3%A9%E9/refunds");

  // Dots are not changed by percent-encoding, and a path segment of two dots means the parent
  // directory, so this identifier is refused with 5 instead of being escaped.
  put(data.TransactionID, "..");
  EXPECT_EQ(start(kWorldNet), 5);
}

TEST_F(Requests, AnXmlParserTakesEveryRequestWhateverItsFieldsHold) {
  struct Case {
    std::string text;
    std::string asRead;
  };
  const std::string allowed =
      "\x7F\xC2\x85\xEF\xB7\x90\xEF\xBF\xBD\xF0\x9F\x92\xB3\xF4\x8F\xBF\xBF";
  const std::vector<Case> cases{
      {"\xEF\xBF\xBE", " "},
      {"\xEF\xBF\xBF", " "},
      {"a\x01\x0B\x1Fz", "a   z"},
      {"]]>&#xFFFE;&#1;", "]]>&#xFFFE;&#1;"},
      // Not UTF-8, so taken for Latin-1: a surrogate's bytes and a code beyond the last.
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {allowed, allowed}};
  server(kWorldPay);
  for (const Case& each : cases) {
    SCOPED_TRACE(toHex(asBytes(each.text)));
    fill(GATEWAY_SALE);
    put(data.ReferenceNumber, each.text);
    put(data.TicketNumber, each.text);
    // The text replaces as many bytes at the start of the track as it has itself, which keeps the
    // length stated in the reader's data right. It must not be longer than kTrack, or substr()
    // throws.
    const std::string track = each.text + kTrack.substr(each.text.size());
    tap(plain("00" + item("DFEE23", "80 17 001800 02 00" + ascii(track) + "A1B2") + kPaymentMark));

    const Answer answer = run();
    ASSERT_TRUE(answer.isApproval()) << answer;
    Server::Record parsed = parsedBy(kWorldPay);
    EXPECT_EQ((Texts{parsed["ReferenceNumber"], parsed["TicketNumber"]}),
              (Texts{each.asRead, each.asRead}));
    EXPECT_PRED2(has, parsed["MagneprintData"], each.asRead + kTrack.substr(each.text.size()));
  }
}

TEST_F(Requests, AFieldWithoutItsNulEndsAtItsWidth) {
  fill(GATEWAY_RETURN);
  // The 24 digits fill the whole field and leave no room for a NUL. Both checks expect the closing
  // character right behind them, so one byte read too far would fail.
  const std::string full(24, '7');
  put(data.TransactionID, full);
  put(data.SalesTaxAmount, "1.00");
  EXPECT_TRUE(has(requestFor(kWorldPay), "<TransactionID>" + full + "<"));
  EXPECT_TRUE(has(requestFor(kWorldNet), "Refund for " + full + '"'));
}

TEST_F(Requests, WorldNetRefusesWhatItCannotCarryBeforeAnyCardIsRead) {
  for (const int type : {0, 1, 2, 4}) {
    // The amount goes into the JSON without quotes, so it must be a plain decimal number. The last
    // entry would otherwise add a member of its own. The forms 1e3 and -1 are valid JSON numbers
    // but are refused as well.
    for (const char* amount :
         {"", "12,50", "1e3", "-1", ".5", "5.", "012", "1.2.3", "1,\"x\": 2"}) {
      fill(type);
      put(data.TransactionAmount, amount);
      EXPECT_EQ(start(kWorldNet), 5) << type << ' ' << amount;
    }
  }
  for (const int type : {-1, 5, 6, 7, 10}) {
    fill(type);
    EXPECT_EQ(start(kWorldNet), 2) << type;
  }
  // No command went to the reader during any of these refusals.
  EXPECT_EQ(sent(), Texts{});

  fill(GATEWAY_VOID);
  put(data.TransactionAmount, "");
  EXPECT_EQ(run(kWorldNet | kRequestOnly).code, 0) << "its body has no amount";
}

TEST_F(Requests, NumbersDifferWithinOneSecondWhateverTheApplicationSeeds) {
  std::set<std::string> orders;
  for (int sale = 0; sale < 20; ++sale) {
    // Seeding with the same value each round would make rand() repeat itself, so 20 different
    // numbers show that the reference does not depend on the application's seed.
    std::srand(1);
    fill(GATEWAY_VOID);
    put(data.ReferenceNumber, "");
    ASSERT_EQ(executeTransaction(&data, recordAnswer, kWorldNet | kRequestOnly), 0);
    // Two groups of eight digits, neither starting with 0, give 16 digits that are written back
    // into the caller's data.
    EXPECT_TRUE(std::regex_match(data.ReferenceNumber, std::regex{"([1-9][0-9]{7}){2}"}));
    orders.insert(data.ReferenceNumber);
  }
  EXPECT_EQ(orders.size(), 20U);

  put(data.ReferenceNumber, "");
  gateway::Transaction transaction{data, nullptr, gateway::Gateway::kWorldPay, 0, false};
  // The completion form fills empty fields by its own measure: eight characters for the reference
  // and six for the ticket.
  worldPayCompletionXML(transaction);
  EXPECT_EQ(std::strlen(data.ReferenceNumber), 8U);
  EXPECT_EQ(std::strlen(data.TicketNumber), 6U);
}

}  // namespace
}  // namespace nvk::test
