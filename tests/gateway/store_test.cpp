/*
 * Stores requests on disk, then posts or deletes them later. A stored request consists of a file
 * of its own, named by an identifier made from the time, and an entry in the gateway's records
 * file that holds the identifier, address and memo. Forwarding finds an entry, checks it, posts
 * the file's content and removes both once the gateway has given a recognisable answer. When the
 * records cannot be rewritten, the request is emptied and marked as settled instead, so that it is
 * not posted twice; a later call clears up. Several tests block a step by putting a directory
 * where a file should go.
 */
#include "tests/gateway/store_test.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include "support/worker.h"

namespace nvk::test {
namespace {

using namespace sim;
using Store = StoreTest;

// The identifier that the first request stored at the test clock's starting time gets: date, time
// and milliseconds, 23 characters.
const std::string kFirstId = "2024_05_06_07_08_09_123";

std::string replaced(std::string text, const std::string& part, const std::string& by) {
  // If the part is missing, find() returns npos and replace() throws, so a test cannot go on with
  // an unchanged text unnoticed.
  return text.replace(text.find(part), part.size(), by);
}

TEST_F(Store, AWorldPayRequestAndItsEntryAreLaidOutToTheByte) {
  fill(GATEWAY_SALE);
  data.TestMode = 1;
  tap();
  // Taken before storing, as the text to compare with: the stored request must equal it except for
  // the DeferredAuthIndicator line.
  const std::string request = requestFor(kWorldPay);

  data.StoreIfOffline = 1;
  put(data.Memo, "table 4");
  tap();
  ASSERT_EQ(start(), 0);
  // Storing ends without a final answer, since no gateway has been asked for one.
  EXPECT_EQ(finalAnswer(), std::nullopt);
  expectCallbacksBack();

  // The prefix wp_trans_ has 9 characters and the identifier 23. Its milliseconds start at offset
  // 20 and are reused below, because the entry's timestamp writes a colon before them where the
  // identifier has an underscore.
  const std::string id = requestFiles().at(0).substr(9, 23);
  EXPECT_EQ(contentOf("wp_trans_" + id + ".txt"),
            replaced(request, "<Transaction>\n",
                     "<Transaction>\n        <DeferredAuthIndicator>1</DeferredAuthIndicator>\n"));
  EXPECT_EQ(contentOf("wp_records.txt"),
            "\"timestamp\": \"2024-05-06 07:08:11:" + id.substr(20) + "\",\n\"id\": \"" + id + R"(",
"name": "DOE/J",
"pan": "4761cccccccc0010",
"amount": "12.50",
"transactionID": "777",
"paymentAccountID": "",
"encrypted": false,
"url": "https://127.0.0.1:1/cert/transaction",
"memo": "table 4"
)");
  // Both files can be read and written by their owner alone.
  EXPECT_EQ(modeOf(requestFiles()[0]), 0600U);
  EXPECT_EQ(modeOf("wp_records.txt"), 0600U);
}

TEST_F(Store, AScrambledWorldNetRequestAndItsEntryAreLaidOutToTheByte) {
  std::filesystem::create_directory("records");
  // This moves the records file only; the request's own file still goes to the working directory,
  // as the two checks below show.
  setWorldNetFilePath("records", 7);
  // A WorldPay path of 100 characters leaves the WorldNet directory set above in force.
  setWorldPayFilePath(std::string(100, 'x').c_str(), 100);
  std::string request = requestFor(kWorldNet);
  put(data.FilePassword, "{x");
  store("m", kWorldNet);

  // The file holds the request XORed with the password, repeated over its length. The body starts
  // with a brace, as this password does, so the first byte becomes 0: the file must be read by its
  // length and not as a C string.
  for (size_t i = 0; i < request.size(); ++i) request[i] ^= "{x"[i % 2];
  EXPECT_EQ(contentOf("wn_trans_" + kFirstId + ".txt"), request);
  // Unlike a WorldPay entry this one has a method and an accountToken. The latter is empty here,
  // and a forward gets its key from the caller.
  EXPECT_EQ(contentOf("records/wn_records.txt"), R"("timestamp": "2024-05-06 07:08:09:123",
"id": "2024_05_06_07_08_09_123",
"name": "",
"pan": "",
"amount": "12.50",
"transactionID": "777",
"accountToken": "",
"paymentAccountID": "",
"encrypted": true,
"url": "https://127.0.0.1:1/merchant/api/v1/transaction/payments/777/reverse",
"method": "PATCH",
"memo": "m"
)");

  // Resetting the WorldPay path resets WorldNet's too: the records remain in their directory, but
  // the forward now looks in the working directory and finds none.
  setWorldPayFilePath(nullptr, 0);
  EXPECT_EQ(printedBy([] { EXPECT_EQ(forward("", kWorldNet), 10); }),
            "Can not open the WorldNet records\n");
}

TEST_F(Store, AGatewayThatAnswersGetsTheRequestAtOnce) {
  server(kWorldPay);
  data.StoreIfOffline = 1;
  EXPECT_TRUE(run().isApproval());
  // The HEAD call finds out whether the gateway is in reach; the request follows at once and
  // leaves no file behind.
  EXPECT_EQ(callsTo(kWorldPay), (Texts{"HEAD /transaction", "POST /transaction"}));
  EXPECT_EQ(requestFiles(), Texts{});
}

TEST_F(Store, EveryKindOfRequestCanBeForwardedAndDeleted) {
  reader().on("02-40", {ok(kTapOutput)});
  for (const int which : {kWorldPay, kWorldNet}) {
    server(which);
    for (const int type : {0, 1, 2, 3, 4, 5, 8, 9}) {
      if (which == kWorldNet && type == GATEWAY_CREDIT) continue;
      SCOPED_TRACE(which + type);
      fill(type);
      data.TestMode = type % 2;
      data.Contactless = 1;
      put(data.FilePassword, "sesame");
      run(which);
      // The call of a direct run is the yardstick: the same request, stored and forwarded, must
      // arrive as the same method and path. With WorldNet a token call may come first, hence the
      // last one.
      const std::string call = callsTo(which).back();
      store("posted", which);
      store("deleted", which);

      // Deleting needs the password as well, because the request was stored scrambled.
      EXPECT_EQ(remove("deleted", which, "sesame"), 0);
      EXPECT_EQ(callsTo(which), Texts{});
      EXPECT_EQ(forward("posted", which, "sesame"), 0);
      EXPECT_TRUE(finalAnswer().value().isApproval());
      EXPECT_EQ(callsTo(which).back(), call);
      EXPECT_EQ(requestFiles(), Texts{});
    }
  }
  EXPECT_EQ(contentOf("wp_records.txt") + contentOf("wn_records.txt"), "");
}

TEST_F(Store, ARequestStaysUntilTheGatewayHasAnsweredIt) {
  server(kWorldPay);
  store("");
  server(kWorldPay).answer("<CreditCardVoidResponse", 200, Server::Manner::kBrokenOff);
  EXPECT_EQ(forward(""), 0);
  EXPECT_TRUE(finalAnswer().value().has("Communication ERROR"));
  // Neither a page of another kind nor the response to a sale settles a void. The caller still
  // gets the text and a return value of 0, but the request stays for another try.
  for (const char* other : {"<html>Busy</html>", "<CreditCardSaleResponse xmlns='x'>"}) {
    server(kWorldPay).answer(other);
    EXPECT_EQ(forward(""), 0);
    EXPECT_EQ(finalAnswer(), (Answer{0, other}));
  }

  const std::string request = contentOf(requestFiles().at(0));
  // A decline is a final answer as well, so it settles the request just as an approval does.
  const std::string decline = "<CreditCardVoidResponse xmlns='x'>Declined";
  run(kRequestOnly);  // From here on answers come with their requests.
  server(kWorldPay).answer(decline);
  EXPECT_EQ(forward(""), 0);
  EXPECT_EQ(finalAnswer(), (Answer{0, request + "\n\n" + decline}));
  EXPECT_EQ(requestFiles(), Texts{});
}

TEST_F(Store, AnAnswerIsKnownByItsMeaningWhateverItsSpacingOrAttributes) {
  struct Case {
    int which;
    std::string answer;
    bool isAnswer;
    Server::Manner manner = Server::Manner::kWhole;
  };
  // A WorldPay answer counts if its root element has exactly the expected name, whatever prolog,
  // comment, spacing or attributes come with it. A WorldNet answer counts if it is a complete JSON
  // document with an object named transactionResult at its top level; a string, a nested member or
  // a missing brace does not do.
  const std::vector<Case> cases{
      {kWorldPay,
       "<?xml version=\"1.0\"?>\n<CreditCardVoidResponse "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns=\"urn:t\">Declined",
       true},
      {kWorldPay, "<!-- v2 --><CreditCardVoidResponse\n>", true},
      {kWorldPay, "<CreditCardVoidResponses xmlns='x'>", false},
      {kWorldPay, "<Error><CreditCardVoidResponse xmlns='x'/></Error>", false},
      {kWorldNet, R"({ "transactionResult" : {"status": "DECLINED"} })", true},
      {kWorldNet, R"({"transactionResult":"none"})", false},
      {kWorldNet, R"({"errorCode":"X_500_001","request":{"transactionResult":{}}})", false},
      {kWorldNet, R"({"transactionResult":{})", false},
      // The document is in the body, whatever the header lines hold.
      {kWorldPay, "<CreditCardVoidResponse xmlns='x'>", true, Server::Manner::kLinked},
      {kWorldNet, R"({"transactionResult":{}})", true, Server::Manner::kLinked}};
  for (const int which : {kWorldPay, kWorldNet}) {
    server(which);
    store("token", which);
    EXPECT_EQ(forward("token", which), 0);  // So that the next answer is the post's.
    finalAnswer();
  }
  for (const Case& each : cases) {
    SCOPED_TRACE(each.answer);
    store("m", each.which);
    server(each.which).answer(each.answer, 201, each.manner);
    EXPECT_EQ(forward("m", each.which), 0);
    EXPECT_EQ(finalAnswer(), (Answer{0, each.answer}));
    EXPECT_EQ(requestFiles().empty(), each.isAnswer);
    // An unrecognised answer leaves the request in place. It has the same memo as the next one and
    // would be found first, so it must go before the next round.
    if (!each.isAnswer) {
      EXPECT_EQ(remove("m", each.which), 0);
    }
  }
}

TEST_F(Store, ARequestWhoseEntryCannotBeRemovedIsNeverPostedAgain) {
  server(kWorldPay);
  store("first");
  put(data.TransactionID, "888");
  store("second");
  store("deleted");
  // The directory takes the name under which the new version of the records is written, so each
  // attempt to drop an entry fails from here on.
  std::filesystem::create_directory("tmp_wp_records.txt");  // The records cannot be rewritten.
  EXPECT_EQ(forward(""), 0);
  EXPECT_TRUE(finalAnswer().value().isApproval());
  // The first entry is still in the records, but its request is marked as settled, so the call
  // passes over it and posts the second.
  EXPECT_EQ(forward(""), 0);
  EXPECT_EQ(parsedBy(kWorldPay)["TransactionID"], "888");
  EXPECT_EQ(remove("deleted"), 10) << "settled, but its entry stays";
  // Three entries are left and all of them are settled, so there is nothing to post.
  EXPECT_EQ(forward(""), 10);
  EXPECT_EQ(callsTo(kWorldPay).size(), 2U);
  EXPECT_EQ(requestFiles(), Texts{});
  const Texts settled = requestFiles("_settled_");
  EXPECT_EQ(settled.size(), 3U);
  for (const std::string& file : settled) EXPECT_EQ(contentOf(file), "") << "no card data stays";

  std::filesystem::remove("tmp_wp_records.txt");
  // The call finds no request to post, but on its way it drops the settled entries and their files
  // now that the records can be written again.
  EXPECT_EQ(printedBy([] { EXPECT_EQ(forward(""), 10); }), "Could not find the WorldPay record\n");
  EXPECT_EQ(contentOf("wp_records.txt"), "");
  EXPECT_EQ(requestFiles("_settled_"), Texts{});
}

TEST_F(Store, ARequestThatCannotBeRenamedIsEmptiedInPlaceAndItsEntryGoesAtTheNextCall) {
  server(kWorldPay);
  store("first");
  put(data.TransactionID, "888");
  store("second");
  const std::string first = "wp_trans_" + kFirstId + ".txt";
  // A request is normally settled by renaming its file to this name. As that is blocked too,
  // emptying the file is the last way to mark it.
  std::filesystem::create_directory("wp_settled_" + kFirstId + ".txt");  // Its name is taken.
  std::filesystem::create_directory("tmp_wp_records.txt");
  EXPECT_EQ(forward(""), 0);
  EXPECT_TRUE(finalAnswer().value().isApproval());
  // One of the two is the first request, now empty under its old name; the other still waits.
  EXPECT_EQ(requestFiles().size(), 2U);
  EXPECT_EQ(contentOf(first), "") << "no card data stays";

  std::filesystem::remove("tmp_wp_records.txt");
  // The empty file is recognised as settled, so it is neither posted nor reported, and the second
  // request goes out.
  EXPECT_EQ(printedBy([] { EXPECT_EQ(forward(""), 0); }), "");
  EXPECT_EQ(parsedBy(kWorldPay)["TransactionID"], "888");
  EXPECT_EQ(printedBy([] { EXPECT_EQ(forward(""), 10); }), "Could not find the WorldPay record\n");
  EXPECT_EQ(callsTo(kWorldPay).size(), 2U);
  EXPECT_EQ(contentOf("wp_records.txt"), "");
  EXPECT_EQ(requestFiles(), Texts{});
}

TEST_F(Store, ARequestAnsweredOnAFullDiskIsNotPostedAgainByTheNextProcess) {
  server(kWorldPay);
  store("first");
  put(data.TransactionID, "888");
  store("second");

  // The process that posts it has no room left to rewrite the records.
  std::fflush(nullptr);
  // The limit set below would otherwise hold for the whole test program, so the forward runs in a
  // process of its own.
  const pid_t child = fork();
  if (child == 0) {
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is ignored
    // the write fails with an error that the code can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit full{};
    getrlimit(RLIMIT_FSIZE, &full);
    // One entry is longer than 100 bytes, so the records that must keep the second request cannot
    // be written.
    full.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &full);
    // Leaves without running exit handlers or the fixture's cleanup, which belong to the parent,
    // and hands over the forward's result as the exit status.
    _exit(forward("first"));
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(parsedBy(kWorldPay)["TransactionID"], "777");

  // The parent shares no memory with the child's forward, so it can know from the files alone that
  // the first request was answered.
  EXPECT_EQ(forward(""), 0);
  EXPECT_TRUE(finalAnswer().value().isApproval());
  EXPECT_EQ(parsedBy(kWorldPay)["TransactionID"], "888");
  EXPECT_EQ(callsTo(kWorldPay).size(), 2U);
  EXPECT_EQ(requestFiles(), Texts{});
  EXPECT_EQ(contentOf("wp_records.txt"), "");
}

TEST_F(Store, AStoreAfterTheClockWentBackTakesNoIdentifierOfASettledEntry) {
  server(kWorldPay);
  store("first");
  // Keeps the settled entry in the records, with its identifier still in use.
  std::filesystem::create_directory("tmp_wp_records.txt");
  EXPECT_EQ(forward(""), 0);
  EXPECT_TRUE(finalAnswer().value().isApproval());
  std::filesystem::remove("tmp_wp_records.txt");
  ASSERT_EQ(requestFiles("_settled_"), Texts{"wp_settled_" + kFirstId + ".txt"});

  // Stepped back by a millisecond, the clock comes to the settled entry's identifier again.
  for (const char* sale : {"888", "999"}) {
    // Both stores start from the same reading, so they must step past identifiers that are taken,
    // the settled one among them. A new request under that identifier would be taken for settled
    // and never be posted.
    setWallClock(WallTime{1'714'972'089'122ms});
    put(data.TransactionID, sale);
    store(sale);
  }
  for (const char* sale : {"888", "999"}) {
    ASSERT_EQ(forward(""), 0);
    EXPECT_TRUE(finalAnswer().value().isApproval());
    EXPECT_EQ(parsedBy(kWorldPay)["TransactionID"], sale);
  }
  EXPECT_EQ(forward(""), 10);
  // The first request and the two stored after the clock change make three posts.
  EXPECT_EQ(callsTo(kWorldPay).size(), 3U);
  EXPECT_EQ(contentOf("wp_records.txt"), "");
  EXPECT_EQ(requestFiles(), Texts{});
}

TEST_F(Store, AForwardFromAnotherWorkingDirectoryPostsAndLosesNothing) {
  server(kWorldPay);
  store("first");
  put(data.TransactionID, "888");
  store("second");
  const std::string records = contentOf("wp_records.txt");

  // The records are in reach, the requests' own files are not.
  std::filesystem::create_directory("elsewhere");
  std::filesystem::current_path("elsewhere");
  // Only the records are looked up under this path. Request files are sought in the working
  // directory, so none of them is found from here.
  setWorldPayFilePath("..", 2);
  const std::string printed = printedBy([] { EXPECT_EQ(forward(""), 10); });
  std::filesystem::current_path("..");
  setWorldPayFilePath(nullptr, 0);
  EXPECT_PRED2(has, printed, "Could not find file wp_trans_" + kFirstId + ".txt\n");
  EXPECT_EQ(callsTo(kWorldPay), Texts{});
  // A request file that cannot be found is no proof that the request is settled, so the entries
  // must stay as they are.
  EXPECT_EQ(contentOf("wp_records.txt"), records);
  EXPECT_EQ(requestFiles().size(), 2U);

  for (const char* sale : {"777", "888"}) {
    ASSERT_EQ(forward(""), 0);
    EXPECT_TRUE(finalAnswer().value().isApproval());
    EXPECT_EQ(parsedBy(kWorldPay)["TransactionID"], sale);
  }
  EXPECT_EQ(forward(""), 10);
  EXPECT_EQ(callsTo(kWorldPay).size(), 2U);
  EXPECT_EQ(requestFiles(), Texts{});
  EXPECT_EQ(contentOf("wp_records.txt"), "");
}

TEST_F(Store, ThreadsThatForwardTogetherPostEachRequestOnce) {
  constexpr size_t kCount = 6;
  server(kWorldPay);
  for (size_t i = 0; i < kCount; ++i) store("");
  // Each thread goes on until a forward finds nothing more. Six posts in total mean that no
  // request was picked up by both threads.
  const auto forwardAll = [] {
    while (forward("") == 0) {
    }
  };
  ASSERT_EQ(startWorker(forwardAll), 0);
  forwardAll();
  ASSERT_TRUE(awaitWorkers());
  EXPECT_EQ(callsTo(kWorldPay).size(), kCount);
}

TEST_F(Store, EachForwardPostsUnderItsOwnKey) {
  // Three merchants' voids. The first post is held while the other two calls wait their turn.
  const Texts ids{"1", "2", "3"};
  server(kWorldNet);
  for (const std::string& id : ids) {
    put(data.TransactionID, id);
    store(id, kWorldNet);
  }
  const auto forwardWithKey = [](const std::string& id) {
    const std::string key = "KEY_" + id;
    EXPECT_EQ(forwardTransaction_WorldNet(key.c_str(), lengthOf(key), recordAnswer, id.c_str(),
                                          lengthOf(id), nullptr, 0, 0),
              0);
  };
  server(kWorldNet).answer(R"({"token":")" + std::string(100, 't') + R"(","x":1})");
  // Holds back the answer to the first post, so that this forward is still under way when the
  // other two start.
  server(kWorldNet).answer(R"({"transactionResult":{"approvalCode": "OK1"}})", 201,
                           Server::Manner::kHeld);
  ASSERT_EQ(startWorker([&] { forwardWithKey(ids[0]); }), 0);
  Texts received;
  // Takes the token call and the post of the first forward. They are therefore missing from the
  // list evaluated below, which covers merchants 2 and 3.
  for (int call = 0; call < 2; ++call) received.push_back(server(kWorldNet).next().at("headers"));
  for (const std::string& id : {ids[1], ids[2]}) {
    // The identifier is copied because the reference points into the loop's braced list, which is
    // gone by the time a waiting worker uses it.
    ASSERT_EQ(startWorker([&, id] { forwardWithKey(id); }), 0);
  }
  sleepFor(1ms);  // Until both wait.
  server(kWorldNet).release();
  ASSERT_TRUE(awaitWorkers());

  // Each post's key is that of the token request before it.
  std::map<std::string, std::string> keyOfPost;
  std::string key;
  for (auto& call : server(kWorldNet).takeReceived()) {
    const std::string& headers = call["headers"];
    const size_t basic = headers.find("Authorization: Basic ");
    if (basic != std::string::npos) {
      // The searched text has 21 characters, so the key runs from there to the end of the line, as
      // in KEY_2.
      key = headers.substr(basic + 21, headers.find('\n', basic) - basic - 21);
    } else {
      keyOfPost[call["path"]] = key;
    }
  }
  // The two waiting forwards may run in either order, so the map is compared by path and not by
  // sequence.
  EXPECT_EQ(keyOfPost, (std::map<std::string, std::string>{
                           {"/merchant/api/v1/transaction/payments/2/reverse", "KEY_2"},
                           {"/merchant/api/v1/transaction/payments/3/reverse", "KEY_3"}}));
  EXPECT_PRED2(has, received[0], "Authorization: Basic KEY_1\n");
  EXPECT_EQ(requestFiles(), Texts{});
}

TEST_F(Store, RequestsOfOneMillisecondAreKeptApartAndFoundByAgeIdentifierOrMemo) {
  // A file with the next identifier but without an entry. Storing must pass over that number and
  // must not overwrite the file, so the four requests get 123, 125, 126 and 127.
  writeFile("wp_trans_2024_05_06_07_08_09_124.txt", "someone else's");
  for (const char* memo : {"a", "b", "c", "b"}) store(memo);
  const auto left = [] {
    std::string milliseconds;
    // The milliseconds start at offset 29: 9 characters of prefix and 20 of date and time.
    for (const std::string& name : requestFiles()) milliseconds += name.substr(29, 3) + ' ';
    return milliseconds;
  };
  EXPECT_EQ(left(), "123 124 125 126 127 ");

  // Two entries have this memo and the older one, 125, goes. The identifier then picks 127, and
  // the empty key takes the oldest entry left, 123.
  EXPECT_EQ(remove("b"), 0);
  EXPECT_EQ(left(), "123 124 126 127 ");
  EXPECT_EQ(remove("2024_05_06_07_08_09_127"), 0);
  EXPECT_EQ(remove(""), 0);
  EXPECT_EQ(left(), "124 126 ");
  EXPECT_EQ(contentOf(requestFiles()[0]), "someone else's");
  EXPECT_EQ(modeOf("wp_records.txt"), 0600U);
}

TEST_F(Store, ARefusedForwardPostsAndRemovesNothing) {
  server(kWorldPay);
  put(data.FilePassword, "sesame");
  store("m");
  const auto refusal = [](const std::string& key, int mode, const std::string& password) {
    return printedBy([&] { EXPECT_EQ(forward(key, mode, password), 10); });
  };
  EXPECT_EQ(refusal("other", 0, "sesame"), "Could not find the WorldPay record\n");
  EXPECT_EQ(refusal("m", 1, ""), "Password Error\n");
  EXPECT_EQ(refusal("m", 1, "wrong"), "Didn't decrypt xml correctly\n");
  EXPECT_EQ(refusal("m", 0, ""), "Didn't decrypt xml correctly\n");

  // A missing callback and a key length of 150 are refused with 5 as arguments, before the records
  // matter. With the device closed the result is 147.
  EXPECT_EQ(forwardTransaction(nullptr, "m", 1, "sesame", 6, 0), 5);
  EXPECT_EQ(forwardTransaction_WorldNet("K", 150, recordAnswer, "m", 1, nullptr, 0, 0), 5);
  device_close();
  EXPECT_EQ(forward("m", 0, "sesame"), 147);
  EXPECT_EQ(callsTo(kWorldPay), Texts{});
  EXPECT_EQ(requestFiles().size(), 1U);
  EXPECT_PRED2(has, contentOf("wp_records.txt"), kFirstId);
}

TEST_F(Store, AStoreThatFailsIsReported) {
  const Answer failure{10, "ERROR: The request could not be stored"};
  data.StoreOnly = 1;
  // There is no such directory, so the records file cannot be opened and the caller learns that
  // nothing was stored.
  setWorldPayFilePath("missing", 7);
  EXPECT_EQ(printedBy([&] { EXPECT_EQ(run(), failure); }), "Could not open file wp_records.txt\n");

  setWorldPayFilePath(nullptr, 0);
  NVK_setSetting("NVK_WORLDNET_URL", nullptr);
  EXPECT_EQ(run(kWorldNet), failure) << "it could never be forwarded";
}

TEST_F(Store, ACardCannotWriteLinesOfItsOwnIntoTheRecords) {
  fill(GATEWAY_SALE);
  tap("01" + item("FF8105", item("5F20", ascii("X\",\n\"id\": \"../a\r\x7F"))) + kPaymentMark);
  store("say \"hi\"\t");
  const std::string records = contentOf("wp_records.txt");
  // Quotes, line breaks and the control characters CR and DEL each become one space, so the name
  // stays within its own line.
  EXPECT_PRED2(has, records, "\"name\": \"X ,  id :  ../a  \",\n");
  // A WorldPay entry has ten lines, so a count of 10 means that the card's text added none.
  EXPECT_EQ(std::ranges::count(records, '\n'), 10);
  // The memo is found by the text it was stored with, although its quotes and tab cannot stand in
  // the entry as they are.
  EXPECT_EQ(remove("say \"hi\"\t"), 0);
}

TEST_F(Store, TheRecordsCannotNameAnotherFileOrAnotherServer) {
  server(kWorldNet);
  store("m", kWorldNet);
  const std::string records = contentOf("wn_records.txt");
  const std::string base = server(kWorldNet).url("/merchant/");
  // With this directory and the copied file the path wn_trans_x/../victim.txt really exists, so
  // the refusal comes from checking the identifier and not from a missing file.
  std::filesystem::create_directory("wn_trans_x");
  std::filesystem::copy(requestFiles().at(0), "victim.txt");

  // The addresses all lie on the right server but leave the configured base: by another path, by a
  // longer name that begins like it, or by parent steps, plain and percent-encoded. The last entry
  // changes the method.
  for (const auto& [part, by] : std::vector<std::pair<std::string, std::string>>{
           {kFirstId, "x/../victim"},
           {base, server(kWorldNet).url("/elsewhere/merchant/")},
           {base, server(kWorldNet).url("/merchant.evil/merchant/")},
           {base, base + "../elsewhere/merchant/"},
           {base, base + "%2E%2E/elsewhere/merchant/"},
           {"PATCH", "DELETE"}}) {
    writeFile("wn_records.txt", replaced(records, part, by));
    EXPECT_EQ(forward("m", kWorldNet), 10) << by;
  }
  EXPECT_EQ(callsTo(kWorldNet), Texts{});
  EXPECT_EQ(remove("m", kWorldNet), 0) << "what cannot be posted can still be deleted";
}

TEST_F(Store, ARequestIsPostedOnlyToTheAddressThatItWasStoredFor) {
  const std::string certification = server(kWorldPay).url("/cert/transaction");
  data.TestMode = 1;
  store("m");
  const std::string records = contentOf("wp_records.txt");
  const std::string refusal =
      "The stored request is for neither NVK_WORLDPAY_TRANSACTION_URL nor "
      "NVK_WORLDPAY_TRANSACTION_CERT_URL\n";

  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_CERT_URL", nullptr);
  EXPECT_EQ(printedBy([] { EXPECT_EQ(forward("m"), 10); }), refusal);
  // The address must match the setting exactly; containing it, with text added before or behind,
  // is not enough.
  for (const std::string& other : {certification + "/more", "x" + certification}) {
    NVK_setSetting("NVK_WORLDPAY_TRANSACTION_CERT_URL", certification.c_str());
    writeFile("wp_records.txt", replaced(records, certification, other));
    EXPECT_EQ(printedBy([] { EXPECT_EQ(forward("m"), 10); }), refusal) << other;
  }
  EXPECT_EQ(callsTo(kWorldPay), Texts{});
  EXPECT_EQ(requestFiles().size(), 1U);

  writeFile("wp_records.txt", records);
  EXPECT_EQ(forward("m"), 0);
  EXPECT_TRUE(finalAnswer().value().isApproval());
  EXPECT_EQ(callsTo(kWorldPay), Texts{"POST /cert/transaction"});
}

TEST_F(Store, AWorldNetRequestForATestBaseUnderTheProductionOneStaysOutOfProduction) {
  const std::string production = server(kWorldNet).url("/merchant/");
  // This address also begins with the production one, so comparing beginnings alone would accept
  // it as a production request.
  const std::string test = production + "test/merchant/";
  NVK_setSetting("NVK_WORLDNET_TEST_URL", test.c_str());
  data.TestMode = 1;
  store("m", kWorldNet);

  // Without the test setting the stored address fits the production base by its beginning only,
  // and the forward must refuse it instead of sending a test request there.
  NVK_setSetting("NVK_WORLDNET_TEST_URL", nullptr);
  EXPECT_EQ(printedBy([] { EXPECT_EQ(forward("m", kWorldNet), 10); }),
            "The stored request is for neither NVK_WORLDNET_URL nor NVK_WORLDNET_TEST_URL\n");
  EXPECT_EQ(callsTo(kWorldNet), Texts{});
  EXPECT_EQ(requestFiles().size(), 1U);

  NVK_setSetting("NVK_WORLDNET_TEST_URL", test.c_str());
  // With the setting back, the token is fetched under the test base too and not under production.
  EXPECT_EQ(forward("m", kWorldNet), 0);
  EXPECT_EQ(callsTo(kWorldNet),
            (Texts{"GET /merchant/test/merchant/api/v1/account/authenticate",
                   "PATCH /merchant/test/merchant/api/v1/transaction/payments/777/reverse"}));
}

TEST_F(Store, AnEntryWhoseRequestIsOutOfReachIsPassedOverAndKeptUntilItIsInReach) {
  server(kWorldPay);
  store("away");
  put(data.FilePassword, "sesame");
  store("scrambled");
  put(data.FilePassword, "");
  store("kept");
  std::filesystem::create_directory("elsewhere");
  // The three requests were stored under 123, 124 and 125; the first two files are moved away and
  // the third stays.
  const Texts away{"wp_trans_" + kFirstId + ".txt", "wp_trans_2024_05_06_07_08_09_124.txt"};
  for (const std::string& file : away) std::filesystem::rename(file, "elsewhere/" + file);

  Texts missing;
  for (const std::string& file : away) missing.push_back("Could not find file " + file + "\n");
  const std::string notFound = "Could not find the WorldPay record\n";
  EXPECT_EQ(printedBy([] { EXPECT_EQ(remove("away"), 10); }), missing[0] + notFound);
  EXPECT_EQ(printedBy([] { EXPECT_EQ(forward("scrambled"), 10); }), missing[1] + notFound);
  // The empty key tries the entries in order: it reports the two without a file, then posts the
  // third and succeeds.
  EXPECT_EQ(printedBy([] { EXPECT_EQ(forward(""), 0); }), missing[0] + missing[1]);
  EXPECT_TRUE(finalAnswer().value().isApproval());
  EXPECT_EQ(callsTo(kWorldPay).size(), 1U);
  EXPECT_PRED2(has, contentOf("wp_records.txt"), "\"memo\": \"away\"");
  EXPECT_PRED2(has, contentOf("wp_records.txt"), "\"memo\": \"scrambled\"");

  for (const std::string& file : away) std::filesystem::rename("elsewhere/" + file, file);
  EXPECT_EQ(remove("away"), 0);
  // With its file back, the scrambled request is asked for its password again, and the refusal
  // leaves it in place.
  EXPECT_EQ(printedBy([] { EXPECT_EQ(remove("scrambled"), 10); }), "Password Error\n");
  EXPECT_EQ(remove("scrambled", kWorldPay, "sesame"), 0);
  EXPECT_EQ(contentOf("wp_records.txt"), "");
  EXPECT_EQ(requestFiles(), Texts{});
  EXPECT_EQ(callsTo(kWorldPay).size(), 0U);
}

TEST_F(Store, AForwardFromAForwardsCallbackPostsTheNextRequest) {
  server(kWorldPay);
  store("a");
  put(data.TransactionID, "888");
  store("b");
  // The callback is a plain function pointer, so the lambda cannot capture anything and passes the
  // inner result on through a static variable.
  static int inner = -1;
  const WorldPayCallback forwardNext = [](const char* text, int code, int reserved) {
    recordAnswer(text, code, reserved);
    // Called while the outer forward is still running. The answered request must already be
    // settled and no lock held, or this call would post the same request again or wait forever.
    inner = forwardTransaction(recordAnswer, nullptr, 0, nullptr, 0, 0);
  };
  EXPECT_EQ(forwardTransaction(forwardNext, nullptr, 0, nullptr, 0, 0), 0);
  EXPECT_EQ(inner, 0);
  EXPECT_EQ(callsTo(kWorldPay).size(), 2U);
  EXPECT_EQ(parsedBy(kWorldPay)["TransactionID"], "888");
  EXPECT_EQ(requestFiles(), Texts{});
}

TEST_F(Store, ARemovalDoesNotDropWhatAnotherThreadIsStoring) {
  constexpr int kCount = 25;
  for (int i = 0; i < kCount; ++i) store("old");
  // Removing rewrites the records while the other thread adds to them. An entry added between
  // reading and replacing the file would be lost, and one of the removals at the end would then
  // fail.
  ASSERT_EQ(startWorker([] {
              for (int i = 0; i < kCount; ++i) EXPECT_EQ(remove("old"), 0);
            }),
            0);
  put(data.Memo, "new");
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(start(), 0);

  EXPECT_EQ(finalAnswer(), std::nullopt);
  // Exactly as many entries must be found as were stored, and no request file may be left without
  // one.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(remove("new"), 0);
  EXPECT_EQ(requestFiles(), Texts{});
}

}  // namespace
}  // namespace nvk::test
