// A proxy that asks who you are, answered by the HTTP client: the handshake
// against a fake of the system's security packages and a scripted proxy on
// loopback, and the person's prompt.
#include "engine/http/proxy_auth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <functional>
#include <mutex>

#include "engine/http/http_client.h"
#include "platform/posix/posix_network.h"
#include "tests/fakes/recording_events.h"
#include "tests/fakes/text.h"
#include "tests/server/test_server.h"

namespace pravonell::testing {
namespace {

using http::AuthScheme;
using testserver::Reply;
using testserver::Request;
using testserver::Respond;
using testserver::Server;

// Tokens the fake package makes: "<scheme>/<who>/<leg>" and, after the
// first leg, "<- <the proxy's token>".
class FakePackages final : public http::SecurityPackages {
 public:
  // Each Begin call appends one line here, as "begin <scheme> <target> as <who>". The line is
  // added before any of the checks below, so a call that throws is logged too.
  std::vector<std::string> log;
  bool logonRefused = false;                // no credentials in the logon session
  std::vector<AuthScheme> missing;          // packages not on this system
  std::vector<AuthScheme> typedRefused;     // packages that will not take typed credentials
  bool logonGivesUp = false;                // the logon session's handshake stops at the challenge

  // The handshake name is "<scheme>/<who>". Here who is "logon" when no credentials come, or else
  // the typed user and the password joined by a colon. For example, NTLM with ana/certa gives
  // "NTLM/ana:certa". A missing package is checked before either refusal, so it throws
  // AuthUnavailable even when the logon session would also be refused.
  std::unique_ptr<http::AuthHandshake> Begin(AuthScheme scheme, const std::wstring& target,
                                             const http::Credentials* credentials) override {
    const std::string who = credentials == nullptr ? "logon" : Utf8(credentials->Typed()) + ":" + Utf8(credentials->password);
    log.push_back(std::string("begin ") + http::SchemeName(scheme) + " " + Utf8(target) + " as " + who);
    if (std::find(missing.begin(), missing.end(), scheme) != missing.end()) {
      throw http::AuthUnavailable(std::wstring(L"sem ") + WidenLatin1(http::SchemeName(scheme)));
    }
    if (credentials == nullptr && logonRefused) throw http::AuthRefused(L"no logon credentials");
    if (credentials != nullptr && std::find(typedRefused.begin(), typedRefused.end(), scheme) != typedRefused.end()) {
      throw http::AuthRefused(L"typed credentials refused");
    }
    // Only a logon-session handshake (null credentials) can be made to give up. A typed handshake
    // ignores logonGivesUp.
    return std::make_unique<Handshake>(std::string(http::SchemeName(scheme)) + "/" + who,
                                       credentials == nullptr && logonGivesUp);
  }

 private:
  // Each Next call counts one leg. The token it returns is "<name>/<leg>", with " <- <proxy
  // token>" added when the proxy sent one. For example, Next(nullopt) then Next("type2") give
  // "NTLM/logon/1" and then "NTLM/logon/2 <- type2".
  class Handshake final : public http::AuthHandshake {
   public:
    Handshake(std::string name, bool givesUp) : name_(std::move(name)), givesUp_(givesUp) {}
    std::string Next(const std::optional<std::string>& proxyToken) override {
      // A handshake that gives up still makes its first leg, because that leg has no proxy token.
      // It throws only when the proxy's challenge comes back.
      if (proxyToken && givesUp_) throw http::AuthRefused(L"no password for the challenge");
      return name_ + "/" + std::to_string(++legs_) + (proxyToken ? " <- " + *proxyToken : "");
    }

   private:
    std::string name_;
    bool givesUp_;
    int legs_ = 0;
  };
};

// The answers are used in call order, and asked records the attempt number the client passes on
// each call. A call past the end of answers, or one whose answer is nullopt, returns nullopt. So a
// rig with no answers turns any prompt into a cancel.
class FakePrompt final : public http::CredentialsPrompt {
 public:
  std::vector<std::optional<std::pair<std::wstring, std::wstring>>> answers;  // nothing: cancel
  std::vector<int> asked;
  std::optional<http::Credentials> Ask(const std::string&, int attempt) override {
    asked.push_back(attempt);
    if (asked.size() > answers.size() || !answers[asked.size() - 1]) return std::nullopt;
    return http::CredentialsOf(answers[asked.size() - 1]->first, answers[asked.size() - 1]->second);
  }
};

std::string AuthorizationOf(const Request& request) {
  // The leading CRLF means the request line can never match, and the header name must be spelled
  // exactly this way. The 23 below is the length of "Proxy-Authorization: " that follows the CRLF.
  const auto at = request.head.find("\r\nProxy-Authorization: ");
  // A request with no Proxy-Authorization header yields "". That empty string is what the rows
  // expect for a bare request.
  if (at == std::string::npos) return "";
  const auto start = at + 23;
  // If the header were the last line with no CRLF after it, find returns npos, and substr then
  // takes the rest of the head.
  return request.head.substr(start, request.head.find("\r\n", start) - start);
}

// The token of a header value "Scheme <base64>", decoded.
std::string TokenOf(const std::string& value) {
  // The value is split at its first space. A value with no space, including the "" of an absent
  // header, gives "".
  const auto space = value.find(' ');
  if (space == std::string::npos) return "";
  // A token that cannot be decoded shows up as "<not base64>" in the sent list. A row's
  // expectation then fails visibly instead of matching "".
  return http::FromBase64(value.substr(space + 1)).value_or("<not base64>");
}

// Every line in authenticate must end in CRLF. The 19-byte body is "<html>login</html>\n", and
// close adds "Connection: close" and then closes the socket after sending.
Reply Challenge(const std::string& authenticate, bool close = false) {
  std::string head = "HTTP/1.1 407 Proxy Authentication Required\r\n" + authenticate +
                     "Content-Length: 19\r\n" + (close ? "Connection: close\r\n" : "") + "\r\n";
  Reply reply = Reply().Send(head + "<html>login</html>\n");
  return close ? reply.Close() : reply;
}

// An HTTP/1.0 proxy's 407: it closes the connection after it, without saying so.
Reply ChallengeOfHttp10(const std::string& authenticate) {
  return Reply()
      .Send("HTTP/1.0 407 Proxy Authentication Required\r\n" + authenticate + "Content-Length: 19\r\n\r\n" +
            "<html>login</html>\n")
      .Close();
}

// What of the system's packages a row changes.
struct System {
  // The table test copies these fields one by one into the rig's FakePackages before the fetch.
  bool logonRefused = false;
  std::vector<AuthScheme> missing;
  std::vector<AuthScheme> typedRefused;
  bool logonGivesUp = false;
};

struct Row {
  const char* name;
  System system;
  // These are the prompt's answers in order, where nullopt is a cancel. A row that never prompts
  // can still list answers, to show they go unused.
  std::vector<std::optional<std::pair<std::wstring, std::wstring>>> typed;
  // The proxy: what it answers to the n-th request (0-based), given what it carried.
  std::function<Reply(int n, const std::string& authorization, const std::string& token)> proxy;
  std::string error;                     // "" when the file came
  std::vector<std::string> sent;         // the Proxy-Authorization tokens, in order ("" for none)
  std::vector<int> asked;                // the prompts' attempts
  // When this is true, every request must have come on connection 0. When it is false, nothing is
  // checked unless connections is given.
  bool sameConnection;                   // every leg on one connection
  // These are connection numbers as the test server counts them, from 0, one per request in
  // arrival order.
  std::vector<int> connections = {};     // when given: the connection of each request
};

// Each constant ends in CRLF so that several can be joined into one head. The comma inside the
// quoted Basic realm tests that parsing does not split there.
const std::string kNegotiate = "Proxy-Authenticate: Negotiate\r\n";
const std::string kNtlm = "Proxy-Authenticate: NTLM\r\n";
const std::string kBasic = "Proxy-Authenticate: Basic realm=\"Empresa, Matriz\"\r\n";

// A client that answers proxies with the fakes.
struct AuthRig {
  // The client is built on the pump, the waits and the network. The authenticator is then
  // attached, so every Get through a proxy goes through the two fakes.
  explicit AuthRig(http::ClientOptions options = {},
                   std::shared_ptr<http::Network> network = std::make_shared<posix::PosixNetwork>())
      : client{std::move(network), pump, waits, std::move(options)} {
    client.UseProxyAuthentication(&authenticator);
  }

  struct Fetched {
    std::string bytes;
    std::string error;  // "" when the file came
    std::vector<std::string> events;
  };
  // A file fetched through the proxy on this port.
  Fetched Try(std::uint16_t proxyPort, const std::string& path) {
    RecordingEvents events;
    MemoryFile file;
    Fetched fetched;
    // Only Error is caught and turned into its UTF-8 message. The bytes and events are kept even
    // on failure, so a row can check that nothing reached the file.
    try {
      client.Get("vendor.test", 80, path, file, events, http::Proxy{"127.0.0.1", proxyPort});
    } catch (const Error& e) {
      fetched.error = Utf8(e.message());
    }
    fetched.bytes = file.bytes;
    fetched.events = events.log;
    return fetched;
  }
  // This is for fetches that must succeed. Any error fails the test at this point and still
  // returns whatever bytes came.
  std::string Fetch(std::uint16_t proxyPort, const std::string& path) {
    const Fetched fetched = Try(proxyPort, path);
    EXPECT_EQ(fetched.error, "");
    return fetched.bytes;
  }

  FakePackages packages;
  FakePrompt prompt;
  // The authenticator holds the fakes it is given. They are declared above it and the client below
  // it, so they outlive every use of them here.
  http::ProxyAuthenticator authenticator{packages, prompt};
  CountingPump pump;
  StandardPauses clock;
  PumpedWaits waits{pump, clock};
  http::HttpClient client;  // last: made on the others
};

TEST(ProxyAuthentication, HandshakesPromptsAndRefusals) {
  // Each row scripts one proxy and states the expected error, Proxy-Authorization tokens, prompt
  // attempts and connections. Each row runs against a fresh rig and a fresh loopback server.
  const Row rows[] = {
      {"Negotiate with the logon session, preferred to NTLM and Basic", {}, {},
       [](int n, const std::string&, const std::string& token) {
         // Basic, NTLM and Negotiate are offered in that order, yet the first token is Negotiate.
         // So the choice does not follow the header order.
         if (n == 0) return Challenge(kBasic + kNtlm + kNegotiate);
         // The proxy's token "s1" travels base64-encoded, and the fake handshake shows it back as
         // " <- s1" on leg 2.
         if (n == 1 && token == "Negotiate/logon/1") return Challenge("Proxy-Authenticate: Negotiate " + http::Base64Of("s1") + "\r\n");
         if (n == 2 && token == "Negotiate/logon/2 <- s1") return Respond("200 OK", "file");
         // Any request that does not match the expected leg gets a 500. A wrong order of legs then
         // ends in an error instead of a silent pass.
         return Respond("500 Bad Leg", "");
       },
       "", {"", "Negotiate/logon/1", "Negotiate/logon/2 <- s1"}, {}, true},
      {"NTLM in three legs", {}, {},
       [](int n, const std::string&, const std::string& token) {
         if (n == 0) return Challenge(kNtlm);
         if (n == 1 && token == "NTLM/logon/1") return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("type2") + "\r\n");
         if (n == 2 && token == "NTLM/logon/2 <- type2") return Respond("200 OK", "file");
         return Respond("500 Bad Leg", "");
       },
       "", {"", "NTLM/logon/1", "NTLM/logon/2 <- type2"}, {}, true},
      {"a proxy that closes after its first 407 (keep-alive off): the first leg on a new connection", {}, {},
       [](int n, const std::string&, const std::string& token) {
         // The first 407 closes the connection, so leg 1 must go on a new connection. That is why
         // sameConnection is false.
         if (n == 0) return Challenge(kNtlm, /*close=*/true);
         if (n == 1 && token == "NTLM/logon/1") return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("type2") + "\r\n");
         if (n == 2 && token == "NTLM/logon/2 <- type2") return Respond("200 OK", "file");
         return Respond("500 Bad Leg", "");
       },
       "", {"", "NTLM/logon/1", "NTLM/logon/2 <- type2"}, {}, false},
      {"a close in the middle of the handshake: it starts over on a new connection", {}, {},
       [](int n, const std::string&, const std::string& token) {
         if (n == 0) return Challenge(kNtlm);
         // This second challenge closes the connection, which takes the half-done handshake with
         // it. A new Begin restarts the leg count, so "NTLM/logon/1" is sent twice.
         if (n == 1) return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("lost") + "\r\n", /*close=*/true);
         if (n == 2 && token == "NTLM/logon/1") return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("type2") + "\r\n");
         if (n == 3 && token == "NTLM/logon/2 <- type2") return Respond("200 OK", "file");
         return Respond("500 Bad Leg", "");
       },
       "", {"", "NTLM/logon/1", "NTLM/logon/1", "NTLM/logon/2 <- type2"}, {}, false},
      {"an HTTP/1.0 proxy, which closes after each answer: Basic goes on a new connection, asked once", {},
       {{{L"ana", L"certa"}}},
       [](int, const std::string&, const std::string& token) {
         // Every answer that is not the right Basic token closes without a Connection header. The
         // first request goes on connection 0 and the typed Basic on connection 1, with one
         // prompt.
         return token == "ana:certa" ? Respond("200 OK", "file") : ChallengeOfHttp10(kBasic);
       },
       "", {"", "ana:certa"}, {1}, false, {0, 1}},
      {"Proxy-Connection: close after the 407: the next leg on a new connection", {}, {},
       [](int n, const std::string&, const std::string& token) {
         // Here the close is announced only by Proxy-Connection. The expected connections {0, 1,
         // 1} show that the client honors it and keeps the new connection for leg 2.
         if (n == 0) {
           return Reply()
               .Send("HTTP/1.1 407 Proxy Authentication Required\r\n" + kNtlm +
                     "Proxy-Connection: close\r\nContent-Length: 19\r\n\r\n<html>login</html>\n")
               .Close();
         }
         if (n == 1 && token == "NTLM/logon/1") return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("t2") + "\r\n");
         if (n == 2 && token == "NTLM/logon/2 <- t2") return Respond("200 OK", "file");
         return Respond("500 Bad Leg", "");
       },
       "", {"", "NTLM/logon/1", "NTLM/logon/2 <- t2"}, {}, false, {0, 1, 1}},
      {"an NTLM proxy that closes after every bare 407 (keep-alive off): the logon session refused, two wrong "
       "passwords, and the third typed still gets its turn",
       {}, {{{L"ana", L"1"}}, {{L"ana", L"2"}}, {{L"ana", L"3"}}},
       [](int, const std::string&, const std::string& token) {
         // Bare requests and refused legs get a closing NTLM 407, and any leg 1 gets the "t2"
         // challenge. So each attempt runs on its own connection, giving {0, 1, 1, 2, 2, 3, 3, 4,
         // 4}. The prompt is still asked three times after the logon session fails, so the logon
         // attempt does not use up a typed one.
         if (token.empty()) return Challenge(kNtlm, /*close=*/true);
         if (token.size() > 2 && token.substr(token.size() - 2) == "/1") {
           return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("t2") + "\r\n");
         }
         if (token == "NTLM/ana:3/2 <- t2") return Respond("200 OK", "file");
         return Challenge(kNtlm, /*close=*/true);  // refused
       },
       "",
       {"", "NTLM/logon/1", "NTLM/logon/2 <- t2", "NTLM/ana:1/1", "NTLM/ana:1/2 <- t2", "NTLM/ana:2/1",
        "NTLM/ana:2/2 <- t2", "NTLM/ana:3/1", "NTLM/ana:3/2 <- t2"},
       {1, 2, 3}, false, {0, 1, 1, 2, 2, 3, 3, 4, 4}},
      {"a handshake the proxy never ends: it stops after a few legs, saying so", {}, {},
       [](int n, const std::string&, const std::string&) {
         // Every leg gets one more challenge. The expected tokens stop at leg 6, and after that
         // the client fails with the message below.
         if (n == 0) return Challenge(kNtlm);
         return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("t") + "\r\n");
       },
       "O proxy 127.0.0.1 não concluiu a autenticação. Verifique a configuração do proxy com o responsável pela rede "
       "e execute o Pravonell novamente.",
       {"", "NTLM/logon/1", "NTLM/logon/2 <- t", "NTLM/logon/3 <- t", "NTLM/logon/4 <- t", "NTLM/logon/5 <- t",
        "NTLM/logon/6 <- t"},
       {}, true},
      {"a 407 whose page is larger than any refusal page: not read to its end, the next leg on a new connection",
       {}, {},
       [](int n, const std::string&, const std::string& token) {
         // The 407 body is 24 chunks of 0x10000 bytes each, 1,572,864 bytes in all. Since the
         // client does not drain it, the legs that follow arrive on connection 1.
         if (n == 0) {
           std::string page;
           for (int i = 0; i < 24; ++i) page += "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
           return Reply().Send("HTTP/1.1 407 Proxy Authentication Required\r\n" + kNtlm +
                               "Transfer-Encoding: chunked\r\n\r\n" + page + "0\r\n\r\n");
         }
         if (token == "NTLM/logon/1") return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("t2") + "\r\n");
         if (token == "NTLM/logon/2 <- t2") return Respond("200 OK", "file");
         return Respond("500 Bad Leg", "");
       },
       "", {"", "NTLM/logon/1", "NTLM/logon/2 <- t2"}, {}, false, {0, 1, 1}},
      {"a Proxy-Authenticate whose quote is never closed", {}, {},
       [](int, const std::string&, const std::string&) {
         // The realm's quote never closes, so "NTLM" lies inside it. The client fails after the
         // first request, without sending any token.
         return Challenge("Proxy-Authenticate: Basic realm=\"Empresa, NTLM\r\n");
       },
       "O proxy 127.0.0.1 respondeu ao pedido de autenticação com algo que não pôde ser lido. Verifique a "
       "configuração do proxy com o responsável pela rede e execute o Pravonell novamente.",
       {""}, {}, true},
      {"a scheme that changes between legs", {}, {},
       [](int n, const std::string&, const std::string&) {
         // After leg 1 the proxy switches from NTLM to Basic, and the client stops with an error
         // instead of starting Basic.
         if (n == 0) return Challenge(kNtlm);
         return Challenge(kBasic);
       },
       "O proxy 127.0.0.1 mudou o tipo de autenticação no meio da conversa.", {"", "NTLM/logon/1"}, {}, true},
      {"Basic: asked once, the user with its domain", {}, {{{L"EMPRESA\\ana", L"s3nh@"}}},
       [](int n, const std::string& authorization, const std::string& token) {
         // The decoded Basic token keeps the domain and the backslash as typed,
         // "EMPRESA\\ana:s3nh@". The prefix check makes sure the header really says Basic.
         if (n == 0) return Challenge(kBasic);
         if (authorization.rfind("Basic ", 0) == 0 && token == "EMPRESA\\ana:s3nh@") return Respond("200 OK", "file");
         return Respond("500 Bad Leg", "");
       },
       "", {"", "EMPRESA\\ana:s3nh@"}, {1}, true},
      {"the logon session has no credentials: the person is asked, and NTLM goes on with them", {.logonRefused = true},
       {{{L"EMPRESA\\ana", L"x"}}},
       [](int n, const std::string&, const std::string& token) {
         // With the logon session refused in Begin, no logon token is ever sent. The first leg
         // already carries the typed credentials.
         if (n == 0) return Challenge(kNtlm);
         if (n == 1 && token == "NTLM/EMPRESA\\ana:x/1") return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("t2") + "\r\n");
         if (n == 2 && token == "NTLM/EMPRESA\\ana:x/2 <- t2") return Respond("200 OK", "file");
         return Respond("500 Bad Leg", "");
       },
       "", {"", "NTLM/EMPRESA\\ana:x/1", "NTLM/EMPRESA\\ana:x/2 <- t2"}, {1}, true},
      {"the proxy refuses the logon session: then what the person types", {}, {{{L"ana", L"certa"}}},
       [](int n, const std::string&, const std::string& token) {
         if (n == 0) return Challenge(kNtlm);
         // Any NTLM leg 1, from the logon session or a typed one, gets the "t2" challenge. Only
         // the leg 2 decides who passes.
         if (token.rfind("NTLM/", 0) == 0 && token.find("/1") != std::string::npos) {
           return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("t2") + "\r\n");
         }
         // A bare NTLM 407 after the logon session's leg 2 is the refusal. The typed handshake
         // then follows on the same connection, since sameConnection is true for this row.
         if (token == "NTLM/logon/2 <- t2") return Challenge(kNtlm);  // refused
         if (token == "NTLM/ana:certa/2 <- t2") return Respond("200 OK", "file");
         return Respond("500 Bad Leg", "");
       },
       "", {"", "NTLM/logon/1", "NTLM/logon/2 <- t2", "NTLM/ana:certa/1", "NTLM/ana:certa/2 <- t2"}, {1}, true},
      {"a wrong password three times", {}, {{{L"ana", L"1"}}, {{L"ana", L"2"}}, {{L"ana", L"3"}}},
       [](int, const std::string&, const std::string&) { return Challenge(kBasic); },
       "O proxy 127.0.0.1 recusou o usuário e a senha informados. Confira-os com o responsável pela rede e execute o "
       "Pravonell novamente.",
       {"", "ana:1", "ana:2", "ana:3"}, {1, 2, 3}, true},
      {"a wrong password, then the right one", {}, {{{L"ana", L"errada"}}, {{L"ana", L"certa"}}},
       [](int, const std::string&, const std::string& token) {
         // Two prompts are expected here, with attempts 1 and 2. The second answer passes on the
         // next request, with no bare request in between.
         return token == "ana:certa" ? Respond("200 OK", "file") : Challenge(kBasic);
       },
       "", {"", "ana:errada", "ana:certa"}, {1, 2}, true},
      {"a cancel", {}, {std::nullopt},
       [](int, const std::string&, const std::string&) { return Challenge(kBasic); },
       "A autenticação no proxy foi cancelada. O que já foi baixado está guardado: execute o Pravonell novamente para "
       "continuar.",
       {""}, {1}, true},
      {"a scheme this client does not speak", {}, {},
       [](int, const std::string&, const std::string&) {
         // Digest is the only scheme offered, and it is not one of the three AuthScheme values
         // this file uses, so the client fails without sending anything.
         return Challenge("Proxy-Authenticate: Digest realm=\"x\", nonce=\"abc\"\r\n");
       },
       "O proxy 127.0.0.1 pede um tipo de autenticação que o Pravonell não conhece.", {""}, {}, true},
      {"the logon session's package stops at the challenge (no password to answer it): the person is asked, "
       "and NTLM starts again on a new connection, as the proxy still waits for the rest on the first",
       {.logonGivesUp = true}, {{{L"EMPRESA\\ana", L"x"}}},
       [](int n, const std::string&, const std::string& token) {
         // Leg 1 of the logon session goes on connection 0. The "t1" reply makes that handshake
         // throw, so the typed handshake starts from leg 1 on connection 1, giving {0, 0, 1, 1}.
         if (n == 0) return Challenge(kNtlm);
         if (n == 1 && token == "NTLM/logon/1") return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("t1") + "\r\n");
         if (n == 2 && token == "NTLM/EMPRESA\\ana:x/1") return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("t2") + "\r\n");
         if (n == 3 && token == "NTLM/EMPRESA\\ana:x/2 <- t2") return Respond("200 OK", "file");
         return Respond("500 Bad Leg", "");
       },
       "", {"", "NTLM/logon/1", "NTLM/EMPRESA\\ana:x/1", "NTLM/EMPRESA\\ana:x/2 <- t2"}, {1}, false, {0, 0, 1, 1}},
      {"NTLM is not on this system and the proxy offers Basic too: Basic, nobody asked twice",
       {.missing = {AuthScheme::Ntlm}}, {{{L"ana", L"certa"}}},
       [](int n, const std::string& authorization, const std::string& token) {
         // Begin for NTLM throws AuthUnavailable, so the client falls back to Basic and prompts
         // only once.
         if (n == 0) return Challenge(kNtlm + kBasic);
         if (authorization.rfind("Basic ", 0) == 0 && token == "ana:certa") return Respond("200 OK", "file");
         return Respond("500 Bad Leg", "");
       },
       "", {"", "ana:certa"}, {1}, true},
      {"the only scheme offered is not on this system: said, and nobody asked",
       {.missing = {AuthScheme::Ntlm}}, {{{L"ana", L"certa"}}},
       [](int, const std::string&, const std::string&) { return Challenge(kNtlm); },
       "O proxy 127.0.0.1 pede a autenticação NTLM, que este computador não conseguiu fazer (sem NTLM). Peça ao "
       "responsável pela rede que ative no proxy a autenticação Basic ou libere o acesso do Pravonell.",
       {""}, {}, true},
      {"Negotiate will not take what was typed: NTLM with it, asked once",
       {.logonRefused = true, .typedRefused = {AuthScheme::Negotiate}}, {{{L"EMPRESA\\ana", L"x"}}},
       [](int n, const std::string&, const std::string& token) {
         // Negotiate is refused twice, first for the logon session and then for typed credentials.
         // The typed credentials then carry NTLM, and the prompt counts a single attempt.
         if (n == 0) return Challenge(kNegotiate + kNtlm);
         if (n == 1 && token == "NTLM/EMPRESA\\ana:x/1") return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("t2") + "\r\n");
         if (n == 2 && token == "NTLM/EMPRESA\\ana:x/2 <- t2") return Respond("200 OK", "file");
         return Respond("500 Bad Leg", "");
       },
       "", {"", "NTLM/EMPRESA\\ana:x/1", "NTLM/EMPRESA\\ana:x/2 <- t2"}, {1}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::mutex lock;
    std::vector<std::string> sent;
    // The handler runs on the server's side, so the request count is atomic and the sent tokens
    // are guarded by the mutex.
    std::atomic<int> seen{0};
    Server proxy([&](const Request& request) {
      const std::string authorization = AuthorizationOf(request);
      const std::string token = TokenOf(authorization);
      {
        std::lock_guard guard(lock);
        sent.push_back(token);
      }
      // The post-increment hands the row the count before this request, so the first request is n
      // == 0.
      return row.proxy(seen++, authorization, token);
    });
    http::ClientOptions options;
    options.resumePausesMs = {};
    AuthRig rig(options);
    rig.packages.logonRefused = row.system.logonRefused;
    rig.packages.missing = row.system.missing;
    rig.packages.typedRefused = row.system.typedRefused;
    rig.packages.logonGivesUp = row.system.logonGivesUp;
    rig.prompt.answers = row.typed;
    const AuthRig::Fetched fetched = rig.Try(proxy.port(), "/f");
    EXPECT_EQ(fetched.error, row.error);
    // A failed row must leave the file empty, so no 407 page was written into it.
    EXPECT_EQ(fetched.bytes, row.error.empty() ? "file" : "");
    EXPECT_EQ(Lines(sent), Lines(row.sent));
    EXPECT_EQ(rig.prompt.asked, row.asked);
    if (row.sameConnection) {
      for (const Request& request : proxy.requests()) EXPECT_EQ(request.connection, 0) << request.head;
    }
    if (!row.connections.empty()) {
      std::vector<int> connections;
      for (const Request& request : proxy.requests()) connections.push_back(request.connection);
      EXPECT_EQ(connections, row.connections);
    }
    for (const Request& request : proxy.requests()) {
      // Every request, including each leg and each retry on a new connection, must start with the
      // same absolute-form request line.
      EXPECT_EQ(request.head.rfind("GET http://vendor.test/f HTTP/1.1\r\n", 0), 0u) << request.head;
    }
    // No 407's body reached the file or the progress.
    for (const std::string& event : fetched.events) EXPECT_NE(event, "begin 19") << event;
  }
}

// A proxy that keeps the token of every request and answers by it.
struct TokenProxy {
  // The handler records the decoded token under the lock and then lets the given function answer.
  // It captures this, so the server must be built after lock and sent, as the declaration order
  // does.
  explicit TokenProxy(std::function<Reply(const std::string& token)> answer)
      : server([this, answer = std::move(answer)](const Request& request) {
          const std::string token = TokenOf(AuthorizationOf(request));
          {
            std::lock_guard guard(lock);
            sent.push_back(token);
          }
          return answer(token);
        }) {}
  std::uint16_t port() const { return server.port(); }

  std::mutex lock;
  std::vector<std::string> sent;
  Server server;  // last: it stops before what it writes into goes
};

// What was typed serves every later request of the run (Basic goes along
// with each, unasked); a new run asks again.
TEST(ProxyAuthentication, WhatWasTypedServesTheRunAndOnlyIt) {
  // Only the Basic token "ana:certa" passes, and every other request gets a Basic challenge.
  TokenProxy proxy([](const std::string& token) {
    return token == "ana:certa" ? Respond("200 OK", "file") : Challenge(kBasic);
  });
  AuthRig rig;
  // A second answer is given so that a second prompt in the first run would succeed and show up in
  // asked, instead of failing as a cancel.
  rig.prompt.answers = {{{L"ana", L"certa"}}, {{L"ana", L"certa"}}};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.Fetch(proxy.port(), "/f" + std::to_string(i)), "file");
  // There are four requests for three fetches. Only the first goes bare, and the two later fetches
  // carry Basic from the start.
  EXPECT_EQ(Lines(proxy.sent), Lines({"", "ana:certa", "ana:certa", "ana:certa"}));
  EXPECT_EQ(rig.prompt.asked, std::vector<int>{1});
  rig.authenticator.Forget();  // the next run
  rig.Fetch(proxy.port(), "/again");
  EXPECT_EQ(rig.prompt.asked, (std::vector<int>{1, 1}));
}

// A proxy that asks again for a later request on the kept connection (an
// authentication it keeps per request, or one it has forgotten) gets a new
// handshake of the logon session: the finished one was not refused.
TEST(ProxyAuthentication, ProxyThatAsksAgainAfterAHandshakeGetsANewOne) {
  // Each request without a token gets a bare NTLM challenge, and each handshake is finished with
  // the "t2" leg.
  TokenProxy proxy([](const std::string& token) {
    if (token == "NTLM/logon/1") return Challenge("Proxy-Authenticate: NTLM " + http::Base64Of("t2") + "\r\n");
    if (token == "NTLM/logon/2 <- t2") return Respond("200 OK", "file");
    return Challenge(kNtlm);
  });
  AuthRig rig;  // a prompt would be a cancel
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.Fetch(proxy.port(), "/f" + std::to_string(i)), "file");
  EXPECT_TRUE(rig.prompt.asked.empty());
  // The count is 4 fetches times 3 requests each (bare, leg 1, leg 2), which makes 12. So the
  // logon session is never treated as refused.
  EXPECT_EQ(proxy.sent.size(), 12u);
  for (const Request& request : proxy.server.requests()) EXPECT_EQ(request.connection, 0) << request.head;
}

// The user and password typed for one proxy are never sent to another: the
// next of a configuration script's list asks for its own, as a first time.
TEST(ProxyAuthentication, WhatWasTypedForOneProxyGoesToNoOther) {
  // This makes a Basic proxy that accepts only the given "user:password" token.
  const auto basic = [](const std::string& right) {
    return [right](const std::string& token) {
      return token == right ? Respond("200 OK", "file") : Challenge(kBasic);
    };
  };
  TokenProxy first(basic("ana:certa"));
  TokenProxy second(basic("bia:outra"));
  AuthRig rig;
  rig.prompt.answers = {{{L"ana", L"certa"}}, {{L"bia", L"outra"}}};
  // One rig fetches from both proxies in turn, so the second fetch runs after the first proxy's
  // credentials were typed.
  for (const TokenProxy* proxy : {&first, &second}) EXPECT_EQ(rig.Fetch(proxy->port(), "/f"), "file");
  EXPECT_EQ(Lines(first.sent), Lines({"", "ana:certa"}));
  EXPECT_EQ(Lines(second.sent), Lines({"", "bia:outra"}));  // nothing typed for the first
  EXPECT_EQ(rig.prompt.asked, (std::vector<int>{1, 1}));  // the second proxy's prompt is a first one

  // A third proxy offers Negotiate besides Basic: its own best, not the
  // scheme the one before settled on.
  TokenProxy third([](const std::string& token) {
    // Leg 1 of the logon session's Negotiate handshake passes at once, even though Basic is listed
    // first.
    if (token == "Negotiate/logon/1") return Respond("200 OK", "file");
    return Challenge(kBasic + kNegotiate);
  });
  EXPECT_EQ(rig.Fetch(third.port(), "/f"), "file");
  EXPECT_EQ(Lines(third.sent), Lines({"", "Negotiate/logon/1"}));
  EXPECT_EQ(rig.prompt.asked, (std::vector<int>{1, 1}));
}

// The network, whose connect number `hangs` (1-based) never finishes: a
// connect the client gives up on, as on a proxy that stopped answering.
class HangingNetwork final : public http::Network {
 public:
  // Connects are numbered from 1, so hangs == 0 never matches and no connect hangs.
  explicit HangingNetwork(int hangs) : hangs_(hangs) {}
  // Releasing in the destructor lets a thread still stuck in Connect return before the wait state
  // goes away.
  ~HangingNetwork() override { Release(); }
  std::string Resolve(const std::string& host) override { return inner_.Resolve(host); }
  std::unique_ptr<http::Connection> Connect(const std::string& address, std::uint16_t port) override {
    // The connect with the chosen number blocks until Release is called and then throws. Every
    // other connect goes to the POSIX network.
    if (++connects_ == hangs_) {
      std::unique_lock lock(mutex_);
      // The predicate covers a Release that came before the wait, so a late waiter does not block.
      released_.wait(lock, [&] { return release_; });
      throw std::runtime_error("given up on");
    }
    return inner_.Connect(address, port);
  }
  // The flag is set under the mutex, and the notify comes after the lock is dropped.
  void Release() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }

 private:
  posix::PosixNetwork inner_;
  std::atomic<int> connects_{0};
  int hangs_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
};

// A transfer through a proxy that asks, broken in the middle: it is resumed,
// with what was typed and without asking again, and ends with the file.
TEST(ProxyAuthentication, TransferBrokenInTheMiddleOfTheAuthenticationIsResumed) {
  const std::string whole = "0123456789";
  // This is a 200 for 10 bytes that carries only the first 5, "01234". The 206 below supplies
  // bytes 5-9 with the same ETag.
  const std::string cut = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nETag: \"e1\"\r\n\r\n01234";
  const std::string rest =
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r\nETag: \"e1\"\r\n\r\n56789";
  const struct {
    const char* name;
    int hangs;  // the connect that never finishes, 0 for none
    std::function<Reply(int n, const std::string& token)> proxy;
    std::vector<std::string> sent;
  } rows[] = {
      {"the connection breaks after the password went, before the proxy answered: neither passed nor refused", 0,
       [&](int n, const std::string& token) {
         // Bare requests get a Basic challenge. The password's first trip (n == 1) gets a close
         // with no reply. After that the client sends a bare request again and then the same
         // password, with no second prompt.
         if (token != "ana:certa") return Challenge(kBasic);
         if (n == 1) return Reply().Close();  // gone without a word
         return Respond("200 OK", whole);
       },
       {"", "ana:certa", "", "ana:certa"}},
      {"the proxy forgets the password mid-file and closes, and the connect that follows is given up on: a break "
       "of the transfer, resumed from what the file holds",
       3,
       [&](int n, const std::string& token) {
         // The cut 200 closes after 5 bytes. The resumed request already carries the password and
         // gets a closing 407. Connect 3 then hangs, and the fourth request with the password gets
         // the 206 with the rest.
         if (n == 1 && token == "ana:certa") return Reply().Send(cut).Close();
         if (n == 2) return Challenge(kBasic, /*close=*/true);
         if (token == "ana:certa") return Reply().Send(rest);
         return Challenge(kBasic);
       },
       {"", "ana:certa", "ana:certa", "ana:certa"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::atomic<int> seen{0};
    TokenProxy proxy([&](const std::string& token) { return row.proxy(seen++, token); });
    auto network = std::make_shared<HangingNetwork>(row.hangs);
    http::ClientOptions options;
    // The connect limit is short and the resume pauses are 1 ms each, so the hung connect in the
    // second row ends the try quickly.
    options.connectLimitMs = 200;
    options.resumePausesMs = {1, 1};
    AuthRig rig(options, network);
    rig.prompt.answers = {{{L"ana", L"certa"}}};  // a second prompt would be a cancel
    const AuthRig::Fetched fetched = rig.Try(proxy.port(), "/f");
    // Release runs after Try returns and before the network is dropped, so the blocked connect can
    // finish.
    network->Release();
    EXPECT_EQ(fetched.error, "");
    EXPECT_EQ(fetched.bytes, whole);
    EXPECT_EQ(Lines(proxy.sent), Lines(row.sent));
    EXPECT_EQ(rig.prompt.asked, std::vector<int>{1});
  }
}

TEST(ProxyAuthentication, ChallengesAndTokensAsProxiesWriteThem) {
  const struct {
    const char* name;
    std::vector<std::string> headers;
    std::vector<std::pair<AuthScheme, std::string>> challenges;  // token "" for none
  } rows[] = {
      {"one scheme a header", {"Negotiate", "NTLM", "Basic realm=\"proxy\""},
       {{AuthScheme::Negotiate, ""}, {AuthScheme::Ntlm, ""}, {AuthScheme::Basic, ""}}},
      {"several in one header, a realm with a comma", {"Basic realm=\"Empresa, Matriz\", NTLM, Digest nonce=\"a,b\""},
       {{AuthScheme::Basic, ""}, {AuthScheme::Ntlm, ""}}},
      {"a token", {"NTLM " + http::Base64Of(std::string("\x01\x02type2", 7))},
       {{AuthScheme::Ntlm, std::string("\x01\x02type2", 7)}}},
      {"names in any case", {"negotiate", "ntlm"}, {{AuthScheme::Negotiate, ""}, {AuthScheme::Ntlm, ""}}},
      {"only schemes not spoken here", {"Digest realm=\"x\"", "Bearer"}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<http::Challenge> parsed = http::ChallengesOf(row.headers);
    ASSERT_EQ(parsed.size(), row.challenges.size());
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      EXPECT_EQ(parsed[i].scheme, row.challenges[i].first);
      EXPECT_EQ(parsed[i].token.value_or(""), row.challenges[i].second);
    }
  }
  // An undecodable token and a quote that never closes both throw UnreadableChallenge instead of
  // being skipped.
  EXPECT_THROW(http::ChallengesOf({"NTLM not*base64"}), http::UnreadableChallenge);
  EXPECT_THROW(http::ChallengesOf({"Basic realm=\"open, NTLM"}), http::UnreadableChallenge);
  // The escaped quote does not end the realm, so "NTLM" stays inside it and only Basic and
  // Negotiate are parsed.
  EXPECT_EQ(http::ChallengesOf({"Basic realm=\"a \\\" quote, NTLM\", Negotiate"}).size(), 2u);  // an escaped quote
  EXPECT_EQ(http::Preferred(http::ChallengesOf({"Basic realm=\"x\"", "NTLM", "Negotiate"})), AuthScheme::Negotiate);
  // Inputs of lengths 0 to 4 cover each padding case. The last one adds a NUL and high bytes.
  for (const std::string& bytes : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x80", 3)}) {
    EXPECT_EQ(http::FromBase64(http::Base64Of(bytes)), bytes);
  }
  // These are a length that is not a multiple of four, padding in the middle, too much padding,
  // padding only, and a character outside the alphabet.
  for (const char* bad : {"abc", "ab=c", "a===", "====", "ab!d"}) EXPECT_FALSE(http::FromBase64(bad)) << bad;
  // The user splits at the backslash into domain and user, keeping non-ASCII letters. A name with
  // no backslash gets an empty domain.
  const http::Credentials split = http::CredentialsOf(L"DOMÍNIO\\usuário", L"p");
  EXPECT_EQ(split.domain, L"DOMÍNIO");
  EXPECT_EQ(split.user, L"usuário");
  EXPECT_EQ(http::CredentialsOf(L"ana", L"p").domain, L"");
}

}  // namespace
}  // namespace pravonell::testing
