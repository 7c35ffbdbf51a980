// The records of requests and replies: for a function, and in a file. No record shows a secret.
#include <csignal>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "ozy/lib/orvane/session/wireFile.h"
#include "tests/ozy/lib/orvane/session/sessionFixture.h"
#include "tests/support/processLimits.h"
#include "tests/support/temporaryFolder.h"

namespace {

/* The lines without time, duration and number, without the bodies. */
std::vector<std::string> Heads(const std::string &text) {
    std::vector<std::string> heads;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(' '))
            continue;
        const size_t mark = line.find_first_of("<>");
        if (mark == std::string::npos)
            heads.push_back(line);
        else
            heads.push_back(line.substr(mark, line.find(' ', line.find(' ', mark + 2) + 1) - mark));
    }
    return heads;
}

struct Wire : SessionTest {
    struct Seen {
        std::vector<OrvaneWireRecord> records; /* their texts are no longer valid */
        std::string text;
        int numDestroyed = 0;
        std::function<void()> then;
    } seen;

    static void OnRecord(OrvaneSession *, const OrvaneWireRecord *record, gpointer data) {
        auto *seen = static_cast<Seen *>(data);
        seen->records.push_back(*record);
        EXPECT_TRUE(g_utf8_validate(record->text, -1, nullptr));
        seen->text.append(record->text) += '\n';
        if (seen->then)
            seen->then();
    }
    void Record() {
        orvane_session_set_wire_func(session, OnRecord, &seen, [](gpointer data) {
            static_cast<Seen *>(data)->numDestroyed++;
        });
    }
};

TEST_F(Wire, EachRequestAndReplyHasARecord) {
    Record();
    service->answers["CurrentTime"] = Fault("NotSupported");
    EXPECT_EQ("success", Connect());
    seen.records.clear();
    seen.text.clear();
    Run([this](auto *l) { CurrentTime(l); });
    ASSERT_EQ(2u, seen.records.size());
    const OrvaneWireRecord &request = seen.records[0];
    const OrvaneWireRecord &reply = seen.records[1];
    EXPECT_EQ(ORVANE_WIRE_REQUEST, request.kind);
    EXPECT_EQ(service->Last("CurrentTime").body.size(), request.numBytes);
    EXPECT_EQ(ORVANE_WIRE_REPLY, reply.kind);
    EXPECT_EQ(request.number, reply.number);
    EXPECT_EQ(500, reply.status);
    EXPECT_EQ(0u, reply.errorCode);
    EXPECT_GE(reply.duration, 0);
    EXPECT_LE(reply.duration, reply.time - request.time + G_USEC_PER_SEC);
    EXPECT_THAT(Heads(seen.text), ElementsAre("> CurrentTime ServiceInstance:ServiceInstance",
                                              "< CurrentTime ServiceInstance:ServiceInstance"));
    EXPECT_THAT(seen.text, HasSubstr("\n    <soapenv:Body>\n      <CurrentTime xmlns=\"urn:ozy25\">"
                                     "\n        <_this type=\"ServiceInstance\">"));
    EXPECT_THAT(seen.text, HasSubstr("\n  Content-Type: text/xml; charset=utf-8\n"));
    EXPECT_THAT(seen.text, HasSubstr("<faultstring>no</faultstring>"));
}

TEST_F(Wire, AFailedTransferIsAReply) {
    Record();
    service->answers["CurrentTime"] = {.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n<a>",
                                       .close = true};
    EXPECT_EQ("success", Connect());
    Run([this](auto *l) { CurrentTime(l); });
    EXPECT_EQ(guint(BASICHTTP_ERROR_GENERIC), seen.records.back().errorCode);
    EXPECT_THAT(seen.text, HasSubstr("ServiceInstance error 52 200 "));
}

TEST_F(Wire, ALimitCutsBodies) {
    service->answers["CurrentTime"] = HttpReply(std::string(1 << 20, '\1') + "<secret");
    EXPECT_EQ("success", Connect());
    Record();
    for (gsize limit : {gsize(0), gsize(3), G_MAXSIZE}) {
        seen.records.clear();
        seen.text.clear();
        orvane_session_set_wire_limit(session, limit);
        Run([this](auto *l) { CurrentTime(l); });
        ASSERT_EQ(2u, seen.records.size());
        EXPECT_EQ(limit != G_MAXSIZE, seen.records[1].isCut);
        EXPECT_EQ((1u << 20) + 7, seen.records[1].numBytes);
        EXPECT_EQ(limit == 3, seen.text.ends_with("  \\x01\\x01\\x01\n  [...]\n")) << limit;
    }
}

/* The function replaces itself, sends a request, and is not called for that one. */
TEST_F(Wire, TheFunctionMayReplaceItselfAndSend) {
    EXPECT_EQ("success", Connect());
    Record();
    Ending ending, inner;
    seen.then = [&] {
        seen.then = nullptr;
        CurrentTime(inner.listener);
        orvane_session_set_wire_func(session, nullptr, nullptr, nullptr);
        EXPECT_EQ(0, seen.numDestroyed);
    };
    CurrentTime(ending.listener);
    EXPECT_EQ(1, seen.numDestroyed);
    Wait(ending);
    Wait(inner);
    EXPECT_EQ("success", ending.text + inner.text.substr(7));
    EXPECT_EQ(1u, seen.records.size());
}

/* Each kind of login with its secrets, in requests, replies, headers and quotes. */
TEST_F(Wire, NoLoginIsShown) {
    const auto answer = [&](const char *method, const std::string &inner, const char *type) {
        const std::string result =
            "<returnval xsi:type=\"" + std::string(type) + "\">" + inner + "</returnval>";
        service->answers[method] =
            HttpReply(ResponseText(method, result), 200, "text/xml",
                      {"Set-Cookie: soap=CANARY; Path=/", "X-Token: CANARY"});
    };
    for (const char *login : {"Login", "CloneSession"})
        answer(login, "<key>CANARY</key><userName>root</userName>", "UserSession");
    answer("AcquireCloneTicket", "CANARY", "xsd:string");
    const std::string url = Url();
    const std::string withUser =
        "http://root:CANARY@127.0.0.1:" + std::to_string(service->server.Port()) +
        "/sdk?ticket=CANARY";
    const std::function<void(OrvaneListener *)> rows[] = {
        [&](auto *l) { orvane_session_connect(session, url.c_str(), "root", "CANARY<&>", l); },
        [&](auto *l) { orvane_session_clone(session, url.c_str(), "CANARY", l); },
        [&](auto *l) { orvane_session_hijack(session, url.c_str(), "soap=CANARY", l); },
        [&](auto *l) { orvane_session_connect(session, withUser.c_str(), "root", "CANARY", l); },
    };
    for (const auto &connect : rows) {
        SCOPED_TRACE(&connect - rows);
        Record();
        Run(connect);
        if (State() == ORVANE_SESSION_CONNECTED) {
            const auto manager = Owned("SessionManager", SKEMA_TYPE_OZY_SESSION_MANAGER);
            Run([&](auto *l) {
                skema_ozy_session_manager_acquire_clone_ticket(
                    SKEMA_OZY_SESSION_MANAGER(manager.get()), l);
            });
            EXPECT_THAT(seen.text, HasSubstr("AcquireCloneTicket SessionManager:SessionManager"));
        }
        Disconnect();
        MakeSession();
    }
    EXPECT_EQ(4, seen.numDestroyed);
    EXPECT_THAT(seen.text, HasSubstr("Login SessionManager:SessionManager"));
    EXPECT_THAT(seen.text, HasSubstr("  Set-Cookie: [redacted]\n"));
    EXPECT_THAT(seen.text, HasSubstr("<userName>root</userName>"));
    EXPECT_THAT(seen.text, Not(HasSubstr("CANARY")));
}

struct WireInFile : Wire {
    TemporaryFolder folder;
    std::string path = folder.Path("wire");

    WireInFile() { orvane_shutdown(); }
    ~WireInFile() override {
        for (const char *name : {"ORVANE_WIRE", "ORVANE_WIRE_BODY"})
            g_unsetenv(name);
    }
    void Start() {
        g_setenv("ORVANE_WIRE", path.c_str(), TRUE);
        EXPECT_TRUE(orvane_init(testLoop::Callback, testLoop::CallbackRemove));
    }
};

TEST_F(WireInFile, HoldsAllSessionsAndNoSecret) {
    g_setenv("ORVANE_WIRE_BODY", "300", TRUE);
    Start();
    EXPECT_EQ("success", Connect());
    EXPECT_EQ("success", Disconnect());
    const std::string text = FileText(path);
    const auto heads = Heads(text);
    ASSERT_LT(3u, heads.size());
    EXPECT_EQ("> GET /sdk/ozyServiceVersions.xml", heads[0]);
    EXPECT_EQ("< GET /sdk/ozyServiceVersions.xml", heads[1]);
    EXPECT_EQ("> RetrieveServiceContent ServiceInstance:ServiceInstance", heads[2]);
    EXPECT_THAT(text, HasSubstr("\n  [...]\n"));
    EXPECT_THAT(text, Not(HasSubstr("pass&lt;word")));
    EXPECT_TRUE(g_regex_match_simple(
        "^[0-9]{4}-[01][0-9]-[0-3][0-9]T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}Z #[0-9]+ < "
        "RetrieveServiceContent "
        "ServiceInstance:ServiceInstance 200 [0-9]+\\.[0-9]{3} ms [0-9]+ bytes$",
        text.c_str(), G_REGEX_MULTILINE, GRegexMatchFlags(0)));
    struct stat status {};
    ASSERT_EQ(0, stat(path.c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
}

TEST_F(WireInFile, OnlyAnOwnRegularFileIsUsed) {
    namespace fs = std::filesystem;
    const std::string other = folder.Path("other");
    const std::pair<const char *, std::function<void()>> rows[] = {
        {"link",
         [&] {
             std::ofstream(other) << "x";
             fs::create_symlink(other, path);
         }},
        {"dangling link", [&] { fs::create_symlink(folder.Path("none"), path); }},
        {"folder", [&] { fs::create_directory(path); }},
        {"FIFO", [&] { ASSERT_EQ(0, mkfifo(path.c_str(), 0600)); }},
        {"device", [&] { path = "/dev/null"; }},
    };
    for (const auto &[what, make] : rows) {
        make();
        LogRing_Clear();
        Start();
        EXPECT_FALSE(WireFile_IsOpen()) << what;
        EXPECT_THAT(LogText(), HasSubstr("WIRE: " + path + " is not written: ")) << what;
        orvane_shutdown();
        if (path.starts_with(folder.Path("")))
            fs::remove(path);
    }
    EXPECT_EQ("x", FileText(other));
    EXPECT_FALSE(fs::exists(folder.Path("none")));
    path = other;
    fs::permissions(other, fs::perms::all);
    Start();
    EXPECT_TRUE(WireFile_IsOpen());
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(other).permissions());
}

TEST_F(WireInFile, CountsWhatAFullDiskTook) {
    Start();
    const auto handler = signal(SIGXFSZ, SIG_IGN);
    {
        const ProcessLimit small(RLIMIT_FSIZE, 10);
        for (const char *record : {"first", "second", "third", "fourth"})
            WireFile_Write(record);
    }
    signal(SIGXFSZ, handler);
    WireFile_Write("fifth");
    WireFile_Write("sixth");
    EXPECT_EQ("first\nseco\n# 3 records were lost\nfifth\nsixth\n", FileText(path));
    EXPECT_THAT(LogText(), HasSubstr("WIRE: records are lost: "));
}

} // namespace
