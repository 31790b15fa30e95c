// The HTTP client against the loopback test server.
#include "engine/http/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "engine/error.h"
#include "platform/posix/posix_network.h"
#include "tests/fakes/recording_events.h"
#include "tests/fakes/text.h"
#include "tests/server/test_server.h"

namespace pravonell::testing {
namespace {

using testserver::Reply;
using testserver::Request;
using testserver::Respond;
using testserver::Server;

// What one GET through the Client helper left behind: the event log, the file's bytes and every
// length it was set to, the error text if an Error was thrown, and the missing byte count for
// DiskFull. An empty error means Get returned normally.
struct Outcome {
  std::vector<std::string> events;
  std::string file;
  std::vector<std::uint64_t> lengths;
  std::string error;
  std::optional<std::uint64_t> diskFullMissing;  // the bytes a full disk lacked
};

// Each case of these tests is about one answer, so a broken transfer is not
// resumed unless a test asks for it; the resumes' pauses are kept short.
http::ClientOptions Options(http::ClientOptions options, bool resumes) {
  // The vector's size is the number of resumes the client tries.
  // BreaksAreResumedThreeTimesThenTheErrorStands shows three entries giving three reconnect events
  // and four requests. An empty vector means a broken transfer is reported at once.
  options.resumePausesMs = resumes ? std::vector<unsigned>{1, 1, 1} : std::vector<unsigned>{};
  return options;
}

// One client that lives across the GETs of a test, like the window's.
class Client {
 public:
  // pump, clock and waits are declared before client, so they are built first and the HttpClient
  // is handed members that already exist. Moving client above them would hand it references to
  // members not yet constructed.
  explicit Client(http::ClientOptions options = {}, bool resumes = false)
      : client(std::make_shared<posix::PosixNetwork>(), pump, waits, Options(options, resumes)) {}

  // capacity: the most the disk can hold of the file, when limited.
  Outcome Get(std::uint16_t port, const std::string& path, std::optional<std::uint64_t> capacity = {}) {
    // A fresh recorder and file for each call, so one outcome never mixes two GETs. The
    // HttpClient, with its connection and cookies, stays shared across them.
    RecordingEvents events;
    MemoryFile file;
    file.capacity = capacity;
    Outcome outcome;
    // DiskFull is caught on its own first so its missing byte count is kept along with the
    // message; any other Error keeps only its message. Exceptions of other types, such as
    // RunStopped or std::runtime_error, leave this helper, so tests expecting them call
    // client.client.Get directly.
    try {
      client.Get("127.0.0.1", port, path, file, events);
    } catch (const DiskFull& e) {
      outcome.error = Utf8(e.message());
      outcome.diskFullMissing = e.missingBytes();
    } catch (const Error& e) {
      outcome.error = Utf8(e.message());
    }
    // Copied after the try, so a failed GET still reports its events and the bytes that reached
    // the file before the error.
    outcome.events = events.log;
    outcome.file = file.bytes;
    outcome.lengths = file.lengths;
    return outcome;
  }

  CountingPump pump;
  StandardPauses clock;
  PumpedWaits waits{pump, clock};
  http::HttpClient client;
};

// Rebuilds byte for byte what the server's SendPattern sends for offsets 0 to size-1. A received
// file can then be compared with the whole pattern or, for a prefix, with Pattern of its own
// length.
std::string Pattern(std::uint64_t size) {
  std::string bytes(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = testserver::PatternByte(i);
  return bytes;
}

TEST(HttpClient, SendsExactlyTheRequestItShould) {
  Server server([](const Request&) { return Respond("200 OK", "x"); });
  // Builds the exact request head expected: request line, Host with the test port, Accept,
  // User-Agent, any extra lines, then the blank line. The whole string is compared, so header
  // order, spelling and line endings all matter.
  const auto head = [&](const std::string& path, const std::string& more) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
           more + "\r\n";
  };
  Client client;
  // A plain GET sends the default head with no extra lines.
  client.Get(server.port(), "/uploads/download/file/59/Kestrimo.7z");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].head, head("/uploads/download/file/59/Kestrimo.7z", ""));

  // Asked of the server itself: the caches on the way must pass it on.
  RecordingEvents events;
  MemoryFile file;
  // The three arguments before fromOrigin leave capacity, known file and recorder unset. These are
  // the same positions that AnEarlierRunsFileIsConfirmedOrContinued fills.
  client.client.Get("127.0.0.1", server.port(), "/uploads/download/pravonell.lista", file, events, std::nullopt,
                    nullptr, nullptr, /*fromOrigin=*/true);
  ASSERT_EQ(server.requests().size(), 2u);
  // With fromOrigin the two no-cache lines come after User-Agent and just before the blank line.
  EXPECT_EQ(server.requests()[1].head,
            head("/uploads/download/pravonell.lista", "Cache-Control: no-cache\r\nPragma: no-cache\r\n"));
}

TEST(HttpClient, AnnouncedLengthGivesOneBeginRisingCountsAndOneEnd) {
  const std::uint64_t size = 300000;
  Server server([&](const Request&) {
    return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n")
        .SendPattern(size);
  });
  Client client;
  const Outcome outcome = client.Get(server.port(), "/big");
  EXPECT_EQ(outcome.error, "");
  ASSERT_GE(outcome.events.size(), 3u);
  // begin carries the announced length. Every event between begin and end must be a work event
  // holding the running byte count.
  EXPECT_EQ(outcome.events.front(), "begin 300000");
  EXPECT_EQ(outcome.events.back(), "end");
  std::int64_t last = 0;
  // The default receiveBlock bounds how far the count may rise between two work events.
  const auto block = static_cast<std::int64_t>(http::ClientOptions{}.receiveBlock);
  for (std::size_t i = 1; i + 1 < outcome.events.size(); ++i) {
    ASSERT_EQ(outcome.events[i].substr(0, 5), "work ");
    const std::int64_t count = std::stoll(outcome.events[i].substr(5));
    EXPECT_GT(count, last);
    EXPECT_LE(count - last, block);  // one receive block at most
    last = count;
  }
  EXPECT_EQ(last, 300000);
  EXPECT_TRUE(outcome.file == Pattern(size));
  // A single entry: the file was set to the announced 300000 bytes before any body byte was
  // written, and its length never changed afterwards.
  EXPECT_EQ(outcome.lengths, std::vector<std::uint64_t>{size});  // extended first
  // There are events.size()-2 work events, and the window must have been pumped at least once for
  // every work event but one.
  EXPECT_GE(client.pump.pumps, static_cast<int>(outcome.events.size()) - 3);
}

TEST(HttpClient, ResponsesWithoutABody) {
  // Both kinds of bodiless answer must produce no events at all, not even a begin, and must leave
  // the file empty.
  for (const char* head : {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                           "HTTP/1.1 204 No Content\r\n\r\n"}) {
    SCOPED_TRACE(head);
    Server server([&](const Request&) { return Reply().Send(head); });
    Client client;
    const Outcome outcome = client.Get(server.port(), "/empty");
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.events.empty());
    EXPECT_EQ(outcome.file, "");
  }
}

TEST(HttpClient, ErrorStatusReadsItsBodyAndRaisesTheStatusLine) {
  Server server([](const Request&) { return Respond("404 Not Found", "<html>gone</html>"); });
  Client client;
  const Outcome outcome = client.Get(server.port(), "/missing");
  EXPECT_EQ(outcome.error, "HTTP/1.1 404 Not Found");
  // The 17 bytes of the error body are read and counted through begin and work, but they are not
  // written to the file, and the file's length is never set.
  EXPECT_EQ(outcome.events, (std::vector<std::string>{"begin 17", "work 17", "end"}));
  EXPECT_EQ(outcome.file, "");
  EXPECT_TRUE(outcome.lengths.empty());
}

TEST(HttpClient, OtherFinalStatusesFailWithTheirLineAsSent) {
  // The last status has doubled and trailing spaces, which must appear unchanged in the error
  // after the HTTP/1.1 prefix.
  for (const char* status : {"302 Found", "301 Moved Permanently", "401 Unauthorized",
                             "407 Proxy Authentication Required", "500  Odd  spacing "}) {
    SCOPED_TRACE(status);
    Server server([&](const Request&) {
      // Each answer carries a Location header; the single request counted below shows that it is
      // never followed.
      return Respond(status, "see elsewhere", "Location: http://127.0.0.1:1/elsewhere\r\n");
    });
    Client client;
    const Outcome outcome = client.Get(server.port(), "/file");
    EXPECT_EQ(outcome.error, std::string("HTTP/1.1 ") + status);
    EXPECT_EQ(outcome.file, "");
    EXPECT_EQ(server.requests().size(), 1u);  // a redirect is not followed
  }
}

TEST(HttpClient, InterimResponsesAreSkipped) {
  Server server([](const Request&) {
    // Two interim heads arrive in one send before the final 200. The client must parse through
    // both and deliver only the final body.
    return Reply().Send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n")
        .Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  Client client;
  const Outcome outcome = client.Get(server.port(), "/");
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.file, "ok");
}

TEST(HttpClient, ChunkedBodyCountsItsFramingBytes) {
  Server server([](const Request&) {
    return Reply()
        .Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
        .Pause(100)
        .Send("4\r\nWiki\r\n")
        .Pause(100)
        .Send("5\r\npedia\r\n0\r\n\r\n");
  });
  Client client;
  const Outcome outcome = client.Get(server.port(), "/chunked");
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.file, "Wikipedia");
  // Counts include the chunk framing: 4\r\nWiki\r\n is 9 bytes, and 5\r\npedia\r\n0\r\n\r\n adds
  // 15 for a total of 24. begin reports 0 because no length was announced.
  EXPECT_EQ(outcome.events, (std::vector<std::string>{"begin 0", "work 9", "work 24", "end"}));
  // No length was announced, so the file's length is never set.
  EXPECT_TRUE(outcome.lengths.empty());
}

TEST(HttpClient, BodyUntilTheClose) {
  Server server([](const Request&) {
    // No length and no chunking: the body is everything up to the close, and that close counts as
    // success.
    return Reply().Send("HTTP/1.1 200 OK\r\n\r\n").Pause(30).Send("all of it").Close();
  });
  Client client;
  const Outcome outcome = client.Get(server.port(), "/");
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.file, "all of it");
  EXPECT_EQ(outcome.events.back(), "end");
}

TEST(HttpClient, BodyCutShortFailsAfterTheEndEventAndKeepsWhatCame) {
  Server server([](const Request&) {
    return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n").SendPattern(50000).Close();
  });
  Client client;
  const Outcome outcome = client.Get(server.port(), "/cut");
  // The close comes 50000 bytes short of the announced 100000.
  EXPECT_EQ(outcome.error, "Connection Closed Gracefully.");
  EXPECT_EQ(outcome.events.front(), "begin 100000");
  EXPECT_EQ(outcome.events[outcome.events.size() - 2], "work 50000");
  EXPECT_EQ(outcome.events.back(), "end");
  EXPECT_TRUE(outcome.file == Pattern(50000));
  // The file was first set to the announced length, then cut back to the 50000 bytes that actually
  // arrived.
  EXPECT_EQ(outcome.lengths, (std::vector<std::uint64_t>{100000, 50000}));  // cut back
}

// A disk without room for the announced body: nothing is written and the
// file is not extended; the error says how much is lacking. A disk that
// fills up during a body of unknown length stops it at the failed write,
// keeping what was written.
TEST(HttpClient, DiskWithoutRoomStopsTheBody) {
  Server server([](const Request& request) {
    if (request.path == "/chunked") {
      // 186a0 is the hexadecimal chunk size for 100000. The whole pattern is one chunk, and its
      // length is not known before the body starts.
      return Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n186a0\r\n").SendPattern(100000)
          .Send("\r\n0\r\n\r\n");
    }
    return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n").SendPattern(100000);
  });
  Client client;
  const Outcome announced = client.Get(server.port(), "/sized", 40000);
  // 100000 announced against a capacity of 40000 leaves 60000 missing, and this is found before
  // any byte is written.
  EXPECT_EQ(announced.diskFullMissing, std::optional<std::uint64_t>(60000));
  EXPECT_EQ(announced.file, "");
  EXPECT_EQ(std::count(announced.lengths.begin(), announced.lengths.end(), 100000u), 0);  // never extended
  // Even this failure closes with an end event.
  EXPECT_EQ(announced.events.back(), "end");

  const Outcome chunked = client.Get(server.port(), "/chunked", 40000);
  ASSERT_TRUE(chunked.diskFullMissing.has_value());
  // With no announced length the disk fills mid-body. Whatever was written must be a prefix of the
  // pattern no longer than the capacity.
  EXPECT_LE(chunked.file.size(), 40000u);
  EXPECT_TRUE(chunked.file == Pattern(chunked.file.size()));

  // The same client, after two failures, still fetches the file when the capacity equals the
  // announced length.
  const Outcome roomy = client.Get(server.port(), "/sized", 100000);
  EXPECT_EQ(roomy.error, "");
  EXPECT_TRUE(roomy.file == Pattern(100000));
}

// What a hostile or broken server may send: each must fail with its message
// and leave in the file only what a well-framed body had delivered.
TEST(HttpClient, ResponsesThatCannotBeTrustedFail) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Each row is an answer, the exact error text it must raise and what may remain in the file
  // afterwards.
  const struct {
    const char* name;
    Reply reply;
    const char* error;
    const char* file;
  } rows[] = {
      {"length with a sign",
       Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: +16384\r\n\r\n").SendPattern(10000).Close(),
       "Invalid Content-Length.", ""},
      {"length of 20 digits",
       Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 16384000000000000000\r\n\r\n")
           .SendPattern(10000).Close(),
       "Invalid Content-Length.", ""},
      {"length with a blank", Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 16 384\r\n\r\nab").Close(),
       "Invalid Content-Length.", ""},
      {"negative length", Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nab").Close(),
       "Invalid Content-Length.", ""},
      {"two lengths",
       Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 16384\r\n\r\n")
           .SendPattern(16384),
       "Invalid Content-Length.", ""},
      {"two lengths in a list",
       Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 16384, 5\r\n\r\nabcde").Close(),
       "Invalid Content-Length.", ""},
      {"gzip, then chunked",
       Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "4\r\nWiki\r\n0\r\n\r\n"),
       "Unsupported Transfer-Encoding.", ""},
      {"gzip until the close",
       Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n\x1f\x8b\x08").Close(),
       "Unsupported Transfer-Encoding.", ""},
      {"chunk size 0x4000", Reply().Send(chunked + "0x4000\r\n").SendPattern(0x4000).Close(),
       "Invalid chunked encoding.", ""},
      {"chunk size 4000zz", Reply().Send(chunked + "4\r\nWiki\r\n4000zz\r\n").SendPattern(0x4000).Close(),
       "Invalid chunked encoding.", "Wiki"},
      {"close after the status line", Reply().Send("HTTP/1.1 200 OK\r\n").Close(),
       "Connection Closed Gracefully.", ""},
      {"close inside a header line", Reply().Send("HTTP/1.1 200 OK\r\nContent-Le").Close(),
       "Connection Closed Gracefully.", ""},
      {"error answer cut short",
       Reply().Send("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n0123456789").Close(),
       "HTTP/1.1 404 Not Found", ""},
      {"error answer with a garbled length",
       Reply().Send("HTTP/1.1 500 Oops\r\nContent-Length: x\r\n\r\n").Close(), "HTTP/1.1 500 Oops", ""},
  };
  // Only the 4000zz row keeps bytes, its well-framed first chunk Wiki. The two error-status rows
  // report their own status line, not the framing fault in their bodies.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each server captures its row by reference; the rows array outlives every server made in the
    // loop.
    Server server([&](const Request&) { return row.reply; });
    Client client;
    const Outcome outcome = client.Get(server.port(), "/file");
    EXPECT_EQ(outcome.error, row.error);
    EXPECT_EQ(outcome.file, row.file);
    EXPECT_TRUE(outcome.lengths.empty());  // never extended to a length it could not trust
    // Some rows fail before any body begins and so record no events. When there are events, end
    // must be the last.
    if (!outcome.events.empty()) {
      EXPECT_EQ(outcome.events.back(), "end");
    }
  }
}

TEST(HttpClient, ServerThatStopsSendingTimesOutWhileThePumpRuns) {
  Server server([](const Request& request) {
    if (request.path == "/before-head") return Reply().Stall();
    return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").Stall();
  });
  http::ClientOptions options;
  // A 600 ms idle limit keeps the test short yet spans more than one pump slice.
  options.readIdleLimitMs = 600;
  for (const char* path : {"/before-head", "/mid-body"}) {
    SCOPED_TRACE(path);
    Client client(options);
    const Outcome outcome = client.Get(server.port(), path);
    EXPECT_EQ(outcome.error, "Read timed out.");
    EXPECT_GE(client.pump.pumps, 1);  // the window was served while it waited
    // Mid-body, 3 of the announced 10 bytes arrived: the file was set to 10, cut back to 3, and
    // end was still sent.
    if (std::string(path) == "/mid-body") {
      EXPECT_EQ(outcome.events.back(), "end");
      EXPECT_EQ(outcome.file, "abc");
      EXPECT_EQ(outcome.lengths, (std::vector<std::uint64_t>{10, 3}));  // cut back
    } else {
      // The stall comes before the head, so there is no begin and therefore no events.
      EXPECT_TRUE(outcome.events.empty());
    }
  }
}

TEST(HttpClient, ChunkedBodyCutShortFails) {
  Server server([](const Request&) {
    return Reply().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWi").Close();
  });
  Client client;
  const Outcome outcome = client.Get(server.port(), "/");
  EXPECT_EQ(outcome.error, "Connection Closed Gracefully.");
  // The two bytes that came of the four-byte chunk stay in the file.
  EXPECT_EQ(outcome.file, "Wi");
  EXPECT_EQ(outcome.events.back(), "end");
}

TEST(HttpClient, CloseBeforeTheStatusLine) {
  Server server([](const Request&) { return Reply().Close(); });
  Client client;
  const Outcome outcome = client.Get(server.port(), "/");
  EXPECT_EQ(outcome.error, "Connection Closed Gracefully.");
  // Nothing arrived, so there is neither a begin nor an end.
  EXPECT_TRUE(outcome.events.empty());
}

TEST(HttpClient, RefusedConnect) {
  std::uint16_t port;
  {
    // The server is destroyed at the end of this block, so its port no longer accepts connections
    // when the client tries it.
    Server closed([](const Request&) { return Reply(); });
    port = closed.port();
  }
  Client client;
  const Outcome outcome = client.Get(port, "/");
  // The expected text joins the socket error number and its description with CR LF.
  EXPECT_EQ(outcome.error, "Socket Error # 10061\r\nConnection refused.");
  EXPECT_TRUE(outcome.events.empty());
}

TEST(HttpClient, StallIsAnsweredByAStopRequest) {
  Server server([](const Request& request) {
    if (request.path == "/before-head") return Reply().Stall();
    return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").Stall();
  });
  for (const char* path : {"/before-head", "/mid-body"}) {
    SCOPED_TRACE(path);
    Client client;
    RecordingEvents events;
    MemoryFile file;
    // Stopped at the third time the window is served once the server has
    // the request (and, mid-body, once the first bytes are in the file):
    // the stall itself is served, nothing waits for ever.
    int pumpsInTheStall = 0;
    std::chrono::steady_clock::time_point stallBegan;
    // stopWhen is consulted on each pump. Pumps are counted only once the server holds the request
    // and, for /mid-body, once three bytes are in the file; the time of the first counted pump is
    // noted.
    client.pump.stopWhen = [&] {
      const bool stalled = !server.requests().empty() && (std::string(path) == "/before-head" || file.position == 3);
      if (stalled && pumpsInTheStall++ == 0) stallBegan = std::chrono::steady_clock::now();
      // True at the third counted pump, which makes the pump stop the run so that Get throws
      // RunStopped.
      return pumpsInTheStall == 3;
    };
    EXPECT_THROW(client.client.Get("127.0.0.1", server.port(), path, file, events), RunStopped);
    // Time elapsed since the first counted pump, checked against the two slices below.
    const auto waited = std::chrono::steady_clock::now() - stallBegan;
    EXPECT_EQ(pumpsInTheStall, 3);
    // Two empty 250 ms slices came between the first and the third pump.
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    if (std::string(path) == "/mid-body") {
      // The three bytes received before the stall remain, and end was still sent.
      EXPECT_EQ(events.log.back(), "end");
      EXPECT_EQ(file.bytes, "abc");
    } else {
      EXPECT_TRUE(events.log.empty());
    }
  }
}

TEST(HttpClient, ConnectionIsReusedAndCookiesAreSentBack) {
  Server server([](const Request& request) {
    if (request.path == "/first") {
      return Respond("200 OK", "one", "Set-Cookie: session=abc123; Path=/; HttpOnly\r\n"
                                      "Set-Cookie: other=zz; Path=/elsewhere\r\n");
    }
    return Respond("200 OK", "two");
  });
  Client client;
  EXPECT_EQ(client.Get(server.port(), "/first").file, "one");
  EXPECT_EQ(client.Get(server.port(), "/uploads/second").file, "two");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The server recorded the same connection for both requests, so the second GET reused the first
  // socket.
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  // The first request carries no cookie. The second ends with exactly the session cookie as its
  // last header; other, scoped to /elsewhere, is not sent to /uploads/second.
  EXPECT_EQ(requests[0].head.find("Cookie:"), std::string::npos);
  EXPECT_NE(requests[1].head.find("\r\nCookie: session=abc123\r\n\r\n"), std::string::npos)
      << requests[1].head;
}

TEST(HttpClient, ConnectionCloseOrAServerThatLeftMeansANewConnection) {
  Server server([](const Request& request) {
    // Connection: Close with a capital C and a trailing space must still end the connection.
    if (request.path == "/close") return Respond("200 OK", "a", "Connection: Close \r\n");
    // The server closes after answering, without saying so in any header.
    if (request.path == "/then-leave") return Respond("200 OK", "b").Close();
    return Respond("200 OK", "c");
  });
  Client client;
  EXPECT_EQ(client.Get(server.port(), "/close").error, "");
  EXPECT_EQ(client.Get(server.port(), "/then-leave").error, "");
  // Gives the server's close time to reach the client before the third GET.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const Outcome third = client.Get(server.port(), "/again");
  EXPECT_EQ(third.error, "");
  EXPECT_EQ(third.file, "c");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Each of the three requests came on its own connection, and the third still succeeded.
  EXPECT_NE(requests[1].connection, requests[0].connection);
  EXPECT_NE(requests[2].connection, requests[1].connection);
}

// A network whose connect never completes, and one whose lookups fail.
class SlowNetwork final : public http::Network {
 public:
  // Lookups fail only for unknown.invalid; any other name resolves to loopback.
  std::string Resolve(const std::string& host) override {
    if (host == "unknown.invalid") throw http::SocketError{11001};
    return "127.0.0.1";
  }
  std::unique_ptr<http::Connection> Connect(const std::string&, std::uint16_t) override {
    // Connect sleeps 800 ms and then fails. With a 400 ms limit, the client's own time-out must
    // come first.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    throw http::SocketError{10060};
  }
};

TEST(HttpClient, ConnectThatTakesTooLongTimesOutWhilePumping) {
  http::ClientOptions options;
  options.connectLimitMs = 400;
  CountingPump pump;
  StandardPauses clock;
  PumpedWaits waits(pump, clock);
  http::HttpClient client(std::make_shared<SlowNetwork>(), pump, waits, options);
  RecordingEvents events;
  MemoryFile file;
  try {
    client.Get("vendor", 80, "/", file, events);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(Utf8(e.message()), "Connect timed out.");
  }
  EXPECT_GE(pump.pumps, 1);  // served after each slice that ended without a connection

  pump.stopAt = pump.pumps + 1;  // the window closes while connecting
  // The run stops on the next pump during the slow connect, so Get throws RunStopped instead of a
  // time-out.
  EXPECT_THROW(client.Get("vendor", 80, "/", file, events), RunStopped);
}

// A connect that fails with something other than the network's own error
// is reported as that, not as a time-out.
class BrokenNetwork final : public http::Network {
 public:
  std::string Resolve(const std::string&) override { return "127.0.0.1"; }
  std::unique_ptr<http::Connection> Connect(const std::string&, std::uint16_t) override {
    // A non-network exception thrown from Connect.
    throw std::runtime_error("sem memoria para o socket");
  }
};

TEST(HttpClient, ConnectThatFailsOtherwiseSaysWhy) {
  CountingPump pump;
  StandardPauses clock;
  PumpedWaits waits(pump, clock);
  http::HttpClient client(std::make_shared<BrokenNetwork>(), pump, waits);
  RecordingEvents events;
  MemoryFile file;
  try {
    client.Get("vendor", 80, "/", file, events);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // It arrives as the same std::runtime_error with its own text; Get does not turn it into an
    // Error.
    EXPECT_STREQ(e.what(), "sem memoria para o socket");
  }
}

TEST(HttpClient, NameThatDoesNotResolve) {
  CountingPump pump;
  StandardPauses clock;
  PumpedWaits waits(pump, clock);
  // Default options are used here. Resolve fails at once, so Connect's delay never runs.
  http::HttpClient client(std::make_shared<SlowNetwork>(), pump, waits);
  RecordingEvents events;
  MemoryFile file;
  try {
    client.Get("unknown.invalid", 80, "/", file, events);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(Utf8(e.message()), "Socket Error # 11001\r\nHost not found.");
  }
}

// ---- resuming a transfer the network broke ---------------------------------

// The head of a whole answer, and of the 206 that continues it from `from`.
std::string WholeHead(std::uint64_t size, const std::string& validator = "ETag: \"v1\"\r\n") {
  // The validator line defaults to a strong ETag; passing another header line replaces it.
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n" + validator + "\r\n";
}
std::string PartHead(std::uint64_t from, std::uint64_t size, std::uint64_t total) {
  // Content-Range names the first byte, the last byte and the total. PartHead(100000, 100000,
  // 200000) gives bytes 100000-199999/200000 with a Content-Length of 100000.
  return "HTTP/1.1 206 Partial Content\r\nContent-Length: " + std::to_string(size) +
         "\r\nContent-Range: bytes " + std::to_string(from) + "-" + std::to_string(from + size - 1) + "/" +
         std::to_string(total) + "\r\nETag: \"v1\"\r\n\r\n";
}

// The same bytes, one step a byte, so the client reads the head piece by piece.
Reply Trickle(const std::string& bytes) {
  Reply reply;
  // Each byte is its own send followed by a 1 ms pause, so head parsing must cope with a line
  // split at any byte.
  for (char c : bytes) reply.Send(std::string(1, c)).Pause(1);
  return reply;
}

// The part of the pattern from `from`, as the second answer's body.
Reply& AppendPatternFrom(Reply& reply, std::uint64_t from, std::uint64_t size) {
  // Builds the pattern up to from+size and drops its first from bytes. Byte i of the body then
  // equals Pattern at from+i.
  return reply.Send(Pattern(from + size).substr(from));
}

TEST(HttpClientResume, CutAtHalfThenPartialContentGivesTheWholeFile) {
  constexpr std::uint64_t kSize = 200000, kHalf = kSize / 2;
  for (bool trickle : {false, true}) {
    SCOPED_TRACE(trickle ? "206 head byte by byte" : "206 head at once");
    Server server([&](const Request& request) {
      // A request without Range is the first one: it announces all 200000 bytes but closes after
      // 100000.
      if (request.head.find("Range:") == std::string::npos) {
        return Reply().Send(WholeHead(kSize)).SendPattern(kHalf).Close();
      }
      // Only the 206 head is trickled; its body follows in one send.
      Reply reply = trickle ? Trickle(PartHead(kHalf, kSize - kHalf, kSize)) : Reply().Send(PartHead(kHalf, kSize - kHalf, kSize));
      return AppendPatternFrom(reply, kHalf, kSize - kHalf);
    });
    Client client({}, /*resumes=*/true);
    const Outcome outcome = client.Get(server.port(), "/suite.7z");
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.file == Pattern(kSize));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].head.find("Range:"), std::string::npos);  // the first request as ever
    // The second request asks from byte 100000 on, with If-Range carrying the first answer's ETag.
    EXPECT_NE(requests[1].head.find("\r\nRange: bytes=100000-\r\nIf-Range: \"v1\"\r\n"), std::string::npos)
        << requests[1].head;
    // One begin, the reconnect, the work going on from the half, one end.
    EXPECT_EQ(outcome.events.front(), "begin 200000");
    EXPECT_EQ(std::count(outcome.events.begin(), outcome.events.end(), "begin 200000"), 1);
    const auto reconnect = std::find(outcome.events.begin(), outcome.events.end(), "reconnect 1 of 3");
    ASSERT_NE(reconnect, outcome.events.end());
    // The last count before the reconnect is the half, and the first count after it is above the
    // half, so the count carries on instead of restarting.
    EXPECT_EQ(*(reconnect - 1), "work 100000");
    EXPECT_GT(std::stoll((reconnect + 1)->substr(5)), 100000);
    EXPECT_EQ(outcome.events[outcome.events.size() - 2], "work 200000");
    EXPECT_EQ(outcome.events.back(), "end");
  }
}

TEST(HttpClientResume, WhatTheSecondAnswerDecides) {
  constexpr std::uint64_t kSize = 5000, kCut = 2000;
  const std::string changed(3000, 'n');
  const struct {
    const char* name;
    std::string firstValidator;  // a header line of the first answer, or ""
    std::function<Reply(const Request&)> second;
    std::string error;
    std::string file;
    std::string ifRange;  // the If-Range line the second request must carry, or ""
  } rows[] = {
      {"ranges not supported: 200 starts the file over, once",
       "ETag: \"v1\"\r\n", [](const Request&) { return Reply().Send(WholeHead(kSize)).SendPattern(kSize); },
       "", Pattern(kSize), "If-Range: \"v1\"\r\n"},
      {"the file changed: the new file",
       "ETag: \"v1\"\r\n",
       [&](const Request&) { return Respond("200 OK", changed, "ETag: \"v2\"\r\n"); }, "", changed,
       "If-Range: \"v1\"\r\n"},
      {"Last-Modified when there is no ETag",
       "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n",
       [](const Request&) {
         // The 206 continues from the cut at 2000 with the remaining 3000 bytes.
         Reply reply = Reply().Send(PartHead(kCut, kSize - kCut, kSize));
         return AppendPatternFrom(reply, kCut, kSize - kCut);
       },
       "", Pattern(kSize), "If-Range: Tue, 01 Dec 2026 10:00:00 GMT\r\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Server server([&](const Request& request) {
      if (request.head.find("Range:") == std::string::npos) {
        // Each row's first answer announces 5000 bytes with that row's validator and is cut at
        // 2000.
        return Reply().Send(WholeHead(kSize, row.firstValidator)).SendPattern(kCut).Close();
      }
      return row.second(request);
    });
    Client client({}, /*resumes=*/true);
    const Outcome outcome = client.Get(server.port(), "/f");
    EXPECT_EQ(outcome.error, row.error);
    EXPECT_TRUE(outcome.file == row.file) << outcome.file.size() << " bytes";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);  // an answer is never asked again
    // If-Range must carry the first answer's validator: the ETag when there is one, otherwise the
    // Last-Modified date as sent.
    if (!row.ifRange.empty()) {
      EXPECT_NE(requests[1].head.find(row.ifRange), std::string::npos) << requests[1].head;
    }
    EXPECT_EQ(outcome.events.back(), "end");
  }
}

// A continuation the server refuses, in whatever way, is never the end of
// the file: the whole file is asked for at once, without a range, and a
// part that does not fit is never spliced in.
TEST(HttpClientResume, RefusedContinuationFetchesTheWholeFileAtOnce) {
  constexpr std::uint64_t kSize = 5000, kCut = 2000;
  const struct {
    const char* name;
    // Each row builds the answer to the ranged request, and every one of them must be taken as a
    // refusal.
    std::function<Reply()> refusal;
  } rows[] = {
      {"a 206 that starts elsewhere",
       [] {
         // It covers the whole file from 0, not from the cut at 2000.
         Reply reply = Reply().Send(PartHead(0, kSize, kSize));
         return AppendPatternFrom(reply, 0, kSize);
       }},
      {"a 206 of another total",
       [] {
         // It starts at the cut but claims a total of 7000 instead of 5000.
         Reply reply = Reply().Send(PartHead(kCut, kSize, kSize + kCut));
         return AppendPatternFrom(reply, kCut, kSize);
       }},
      {"a 206 without its range", [] { return Respond("206 Partial Content", "xyz"); }},
      {"a 206 whose range has no total",
       [] {
         return Reply().Send("HTTP/1.1 206 Partial Content\r\nContent-Length: 3000\r\nContent-Range: bytes "
                             "2000-4999/*\r\nETag: \"v1\"\r\n\r\n" + Pattern(kSize).substr(kCut));
       }},
      {"a 206 with an empty body",
       [] {
         return Reply().Send("HTTP/1.1 206 Partial Content\r\nContent-Length: 0\r\nContent-Range: bytes "
                             "2000-4999/5000\r\nETag: \"v1\"\r\n\r\n");
       }},
      {"a 206 with a body shorter than its range",
       [] {
         return Reply().Send("HTTP/1.1 206 Partial Content\r\nContent-Length: 10\r\nContent-Range: bytes "
                             "2000-4999/5000\r\nETag: \"v1\"\r\n\r\n" + Pattern(kSize).substr(kCut, 10));
       }},
      {"a filter's 403", [] { return Respond("403 Forbidden", "<html>bloqueado</html>"); }},
      {"a 416 without a total", [] { return Respond("416 Range Not Satisfiable", ""); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Counts requests without Range. It is atomic because the server's handler changes it.
    std::atomic<int> plain{0};
    Server server([&](const Request& request) {
      if (request.head.find("Range:") != std::string::npos) return row.refusal();
      // The first whole answer is cut; the one after the refusal is whole.
      if (plain++ == 0) return Reply().Send(WholeHead(kSize)).SendPattern(kCut).Close();
      return Reply().Send(WholeHead(kSize)).SendPattern(kSize);
    });
    Client client({}, /*resumes=*/true);
    const Outcome outcome = client.Get(server.port(), "/f");
    EXPECT_EQ(outcome.error, "");
    EXPECT_TRUE(outcome.file == Pattern(kSize)) << outcome.file.size() << " bytes";
    const auto requests = server.requests();
    // Three requests: the cut one, the refused ranged one, and one for the whole file without
    // Range.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[1].head.find("Range: bytes=2000-"), std::string::npos) << requests[1].head;
    EXPECT_EQ(requests[2].head.find("Range:"), std::string::npos) << requests[2].head;
    EXPECT_EQ(outcome.events.back(), "end");
    // A single end event across all three requests.
    EXPECT_EQ(std::count(outcome.events.begin(), outcome.events.end(), "end"), 1);
  }
  // A server that refuses the range and then cannot send the whole file
  // either: its own answer is the error, after one request for the whole.
  std::atomic<int> plain{0};
  Server server([&](const Request& request) {
    // Ranged requests are refused with 403; the second plain request gets 404.
    if (request.head.find("Range:") != std::string::npos) return Respond("403 Forbidden", "");
    if (plain++ == 0) return Reply().Send(WholeHead(kSize)).SendPattern(kCut).Close();
    return Respond("404 Not Found", "");
  });
  Client client({}, /*resumes=*/true);
  // The whole-file request's 404 is the error, not the earlier 403.
  EXPECT_EQ(client.Get(server.port(), "/f").error, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(server.requests().size(), 3u);
}

// A transfer counts as complete only when what arrived matches what the
// server announced, and a part is spliced only onto bytes of the same
// version. Each answer is scripted whole, and sent whole and byte by byte.
TEST(HttpClientResume, OnlyTheSameVersionIsSplicedAndOnlyTheWholeFileCompletes) {
  constexpr std::uint64_t kSize = 600;  // small: every byte is also sent alone
  const std::string whole = Pattern(kSize);
  const std::string other(kSize, 'n');
  // Content-Range always claims from through 599 of 600, but the body is only whole[from, to) with
  // no Content-Length, so it ends at the close. For example, part(100, 300, ...) delivers 200
  // bytes where 500 are claimed.
  const auto part = [&](std::uint64_t from, std::uint64_t to, const std::string& headers) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
           std::to_string(kSize - 1) + "/" + std::to_string(kSize) + "\r\n" + headers + "\r\n" +
           whole.substr(from, to - from);
  };
  const std::string lastModified = "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\n";
  const struct {
    const char* name;
    std::vector<std::string> answers;   // one per request, each followed by a close
    std::vector<std::string> requested; // what each later request must carry ("" for no Range)
    std::string error;
    std::string file;
  } rows[] = {
      {"a part without a length that is cut again is resumed again, not passed as whole",
       {WholeHead(kSize) + whole.substr(0, 100), part(100, 300, "ETag: \"v1\"\r\n"),
        part(300, kSize, "ETag: \"v1\"\r\n")},
       {"Range: bytes=100-\r\nIf-Range: \"v1\"\r\n", "Range: bytes=300-\r\nIf-Range: \"v1\"\r\n"},
       "", whole},
      {"a part of another version (If-Range ignored) starts the file over",
       {WholeHead(kSize) + whole.substr(0, 100), part(100, kSize, "ETag: \"v2\"\r\n"),
        "HTTP/1.1 200 OK\r\nContent-Length: 600\r\nETag: \"v2\"\r\n\r\n" + other},
       {"Range: bytes=100-\r\nIf-Range: \"v1\"\r\n", ""}, "", other},
      {"a weak ETag is never sent in If-Range: Last-Modified is",
       {WholeHead(kSize, "ETag: W/\"w1\"\r\n" + lastModified) + whole.substr(0, 100),
        part(100, kSize, "ETag: W/\"w1\"\r\n" + lastModified)},
       {"Range: bytes=100-\r\nIf-Range: Tue, 01 Dec 2026 10:00:00 GMT\r\n"}, "", whole},
      {"a weak ETag alone: the file starts over without a Range",
       {WholeHead(kSize, "ETag: W/\"w1\"\r\n") + whole.substr(0, 100),
        WholeHead(kSize, "ETag: W/\"w1\"\r\n") + whole},
       {""}, "", whole},
      {"a chunked body cut before its last chunk: a 416 with that total says it is whole",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nETag: \"v1\"\r\n\r\n258\r\n" + whole + "\r\n",
        "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */600\r\nContent-Length: 0\r\n\r\n"},
       {"Range: bytes=600-\r\nIf-Range: \"v1\"\r\n"}, "", whole},
      {"a 416 of another total: the whole file is asked for",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nETag: \"v1\"\r\n\r\n258\r\n" + whole + "\r\n",
        "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */900\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 600\r\nETag: \"v2\"\r\n\r\n" + other},
       {"Range: bytes=600-\r\n", ""}, "", other},
  };
  // In the chunked rows, 258 is the hexadecimal size 600, so every byte arrives but the
  // terminating zero chunk never does. The client then asks from 600, and only a 416 naming the
  // same total accepts the file as whole.
  for (const auto& row : rows) {
    for (bool trickle : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (trickle ? ", byte by byte" : ", at once"));
      std::atomic<std::size_t> asked{0};
      Server server([&](const Request&) {
        // Requests past the script get the last answer again, so an extra request shows up as a
        // count mismatch and not as an out-of-range index.
        const std::size_t at = std::min(asked++, row.answers.size() - 1);
        Reply reply = trickle ? Trickle(row.answers[at]) : Reply().Send(row.answers[at]);
        return reply.Close();
      });
      Client client({}, /*resumes=*/true);
      const Outcome outcome = client.Get(server.port(), "/f");
      EXPECT_EQ(outcome.error, row.error);
      EXPECT_TRUE(outcome.file == row.file) << outcome.file.size() << " bytes";
      const auto requests = server.requests();
      ASSERT_EQ(requests.size(), row.answers.size());
      // requested[i] is checked against request i+1; the first request is not checked here.
      for (std::size_t i = 0; i < row.requested.size(); ++i) {
        const std::string& head = requests[i + 1].head;
        if (row.requested[i].empty()) {
          EXPECT_EQ(head.find("Range:"), std::string::npos) << head;
        } else {
          EXPECT_NE(head.find(row.requested[i]), std::string::npos) << head;
        }
        // No later request may carry a weak ETag anywhere in its head.
        EXPECT_EQ(head.find("W/"), std::string::npos) << head;
      }
      EXPECT_EQ(outcome.events.back(), "end");
      EXPECT_EQ(std::count(outcome.events.begin(), outcome.events.end(), "end"), 1);
    }
  }
}

// What a run started again asks of a file an earlier run fetched: a whole
// one is confirmed (a 304 leaves it, with no work event; a 200 replaces
// it), a partial one is continued. The recorder hears of a body that begins
// the file and of what is written.
TEST(HttpClientResume, AnEarlierRunsFileIsConfirmedOrContinued) {
  constexpr std::uint64_t kSize = 3000;
  const std::string whole = Pattern(kSize);
  // Began notes the validators and total it is given, with - for no total. Written keeps only the
  // latest byte count, and Whole is noted.
  struct Recorder final : TransferRecorder {
    std::vector<std::string> heard;
    void Began(const std::string& etag, const std::string& lastModified, std::optional<std::uint64_t> total) override {
      heard.push_back("began " + etag + "|" + lastModified + "|" + (total ? std::to_string(*total) : "-"));
    }
    void Written(std::uint64_t bytes) override { last = bytes; }
    void Whole() override { heard.push_back("whole"); }
    std::uint64_t last = 0;
  };
  // Describes an earlier run's file: whether it was complete, its validators, a total of 3000 and
  // how many bytes it holds.
  const auto known = [&](bool complete, std::string etag, std::string lastModified, std::uint64_t have) {
    KnownFile k;
    k.complete = complete;
    k.etag = std::move(etag);
    k.lastModified = std::move(lastModified);
    k.total = kSize;
    k.have = have;
    return k;
  };
  const std::string lm = "Tue, 01 Dec 2026 10:00:00 GMT";
  const struct {
    const char* name;
    KnownFile known;
    std::string inFile;  // what the file holds when opened
    std::string answer;
    std::string asked;   // a header line the request must carry
    Fetched fetched;
    std::string file;
    std::vector<std::string> events;
  } rows[] = {
      {"a whole file the server still has: kept", known(true, "\"v1\"", lm, kSize), whole,
       "HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n", "If-None-Match: \"v1\"\r\n", Fetched::Kept, whole,
       {}},
      {"no ETag: asked by its date", known(true, "", lm, kSize), whole,
       "HTTP/1.1 304 Not Modified\r\n\r\n", "If-Modified-Since: " + lm + "\r\n", Fetched::Kept, whole, {}},
      {"the server has another file: fetched anew", known(true, "\"v1\"", "", kSize), whole,
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nETag: \"v2\"\r\n\r\nnew", "If-None-Match: \"v1\"\r\n",
       Fetched::Body, "new", {"begin 3", "work 3", "end"}},
      {"a partial file goes on", known(false, "\"v1\"", "", 1000), whole.substr(0, 1000),
       PartHead(1000, kSize - 1000, kSize) + whole.substr(1000), "Range: bytes=1000-\r\nIf-Range: \"v1\"\r\n",
       Fetched::Body, whole, {"begin 3000", "work 3000", "end"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Server server([&](const Request&) { return Reply().Send(row.answer); });
    Client client({}, /*resumes=*/true);
    MemoryFile file;
    // The file opens holding the earlier run's bytes with its position at their end.
    file.bytes = row.inFile;
    file.position = row.inFile.size();
    RecordingEvents events;
    Recorder recorder;
    const Fetched fetched =
        client.client.Get("127.0.0.1", server.port(), "/f", file, events, std::nullopt, &row.known, &recorder);
    EXPECT_EQ(fetched, row.fetched);
    EXPECT_TRUE(file.bytes == row.file) << file.bytes.size() << " bytes";
    // In the continued row, the 206 sends bytes 1000 to 2999, yet begin and work report 3000, the
    // whole file, not the 2000 received.
    EXPECT_EQ(events.log, row.events);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].head.find(row.asked), std::string::npos) << server.requests()[0].head;
    // Every row ends with the recorder told the file is whole, whether by a 304 or by a full body.
    EXPECT_EQ(recorder.heard.back(), "whole");
    if (row.fetched == Fetched::Kept) {
      EXPECT_EQ(recorder.heard.size(), 1u);  // nothing began: the file is left as it was
    } else {
      // The last written count equals the final file size: 3 for the replaced file and 3000 for
      // the continued one.
      EXPECT_EQ(recorder.last, row.file.size());
    }
  }
}

TEST(HttpClientResume, BreaksAreResumedThreeTimesThenTheErrorStands) {
  Server server([](const Request&) {
    // Every answer announces 10 bytes but sends 2 and closes.
    return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab").Close();
  });
  Client client({}, /*resumes=*/true);
  const Outcome outcome = client.Get(server.port(), "/always-cut");
  EXPECT_EQ(outcome.error, "Connection Closed Gracefully.");
  // Three resumes, one per entry in resumePausesMs, plus the first request.
  EXPECT_EQ(server.requests().size(), 4u);
  for (const char* reconnect : {"reconnect 1 of 3", "reconnect 2 of 3", "reconnect 3 of 3"}) {
    EXPECT_NE(std::find(outcome.events.begin(), outcome.events.end(), reconnect), outcome.events.end()) << reconnect;
  }
  EXPECT_EQ(std::count(outcome.events.begin(), outcome.events.end(), "end"), 1);
  EXPECT_EQ(outcome.file, "ab");  // each 200 started the file over
}

TEST(HttpClientResume, ErrorStatusesAreAnswersAndABreakBeforeTheBodyStartsOver) {
  {
    // An error status is a complete answer, so it is never retried.
    Server server([](const Request&) { return Respond("404 Not Found", "nope"); });
    Client client({}, /*resumes=*/true);
    EXPECT_EQ(client.Get(server.port(), "/missing").error, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(server.requests().size(), 1u);
  }
  {
    // An error answer whose body breaks is still that answer.
    Server server([](const Request&) {
      // The body breaks after 2 of 100 bytes, yet the status stands as the error and nothing is
      // retried.
      return Reply().Send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\nab").Close();
    });
    Client client({}, /*resumes=*/true);
    EXPECT_EQ(client.Get(server.port(), "/broken").error, "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(server.requests().size(), 1u);
  }
  {
    int seen = 0;
    // The first connection closes with nothing sent; the second request gets the whole answer.
    Server server([&](const Request&) { return ++seen == 1 ? Reply().Close() : Respond("200 OK", "whole"); });
    Client client({}, /*resumes=*/true);
    const Outcome outcome = client.Get(server.port(), "/closed-first");
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.file, "whole");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].head.find("Range:"), std::string::npos);  // nothing had come: from the start
  }
}

TEST(HttpClientResume, CloseDuringThePauseStopsTheTransfer) {
  Server server([](const Request&) { return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab").Close(); });
  http::ClientOptions options;
  Client client(options, /*resumes=*/true);
  RecordingEvents events;
  MemoryFile file;
  // Stopped the first time the window is served after the break: in the
  // pause before the resume.
  client.pump.stopWhen = [&] { return !events.log.empty() && events.log.back().rfind("reconnect", 0) == 0; };
  // The pump stops as soon as the last event is a reconnect, that is, in the pause before the
  // second request.
  EXPECT_THROW(client.client.Get("127.0.0.1", server.port(), "/f", file, events), RunStopped);
  // Stopping in the pause still closes the transfer with an end event after the reconnect.
  EXPECT_EQ(events.log.back(), "end");
  // The stop lands before the resumed request is sent.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace pravonell::testing
