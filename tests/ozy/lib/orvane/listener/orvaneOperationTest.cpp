// Each operation has one end: a ledger of completion functions, for every way in which one can end.
#include <orvane/specBuilders.h>

#include "tests/ozy/lib/orvane/updates/managerTest.h"

namespace {

using Texts = std::vector<std::string>;

/* What the application saw of one listener, in order: its final signals and its completions. */
struct Ledger {
    Texts texts;
    std::string message;              /* of the last completion's error */
    std::function<void()> inFunction; /* once */
    int numDestroyed = 0;
    int depth = 0; /* of functions of the library that the test is in */

    OrvaneListener *New() {
        OrvaneListener *listener = orvane_listener_new();
        orvane_listener_set_completed_func(listener, OnCompleted, this, OnDestroy);
        for (const std::string signal : {"success", "failure"})
            On(listener, signal.c_str(), [this, signal] { texts.push_back("signal " + signal); });
        return listener;
    }
    /* The texts in one line. */
    std::string Text() const {
        std::string line;
        for (const std::string &text : texts)
            line += (line.empty() ? "" : ", ") + text;
        return line;
    }

    static void OnCompleted(OrvaneListener *listener, OrvaneOutcome outcome, gpointer data) {
        auto *ledger = static_cast<Ledger *>(data);
        EXPECT_EQ(0, ledger->depth) << "inside the function that began the operation";
        ledger->texts.push_back(NickOf(outcome));
        GError *error = nullptr;
        OrvaneOutcome known = outcome;
        if (orvane_listener_get_error(listener, &error)) {
            EXPECT_TRUE(error->domain == ORVANE_ERROR);
            ledger->message = error->message;
            g_error_free(error);
        }
        orvane_listener_get_outcome(listener, &known);
        EXPECT_EQ(outcome, known);
        if (ledger->inFunction)
            std::exchange(ledger->inFunction, nullptr)();
    }

private:
    static void OnDestroy(gpointer data) { static_cast<Ledger *>(data)->numDestroyed++; }
};

} // namespace

struct OperationEnds : ManagerTest {
    Ledger ledger;

    ~OperationEnds() override { DropAll(); }

    /* Begins an operation; the application has released its reference when this returns. */
    void Begin(const std::function<void(OrvaneListener *)> &begin) {
        OrvaneListener *listener = ledger.New();
        ledger.depth++;
        begin(listener);
        ledger.depth--;
        g_object_unref(listener);
    }
    void BeginCall(const CannedAnswer &answer = TimeReply()) {
        service->answers["CurrentTime"] = answer;
        Begin([&](OrvaneListener *listener) { CurrentTime(listener); });
    }
    void BeginLoad() {
        Begin([&](OrvaneListener *listener) { Load(Machine("vm-1"), listener); });
    }
    void BeginConnect(const std::string &url) {
        Begin([&](OrvaneListener *listener) {
            orvane_session_connect(session, url.c_str(), "u", "p", listener);
        });
    }
    void Retrieve(OrvaneListener *listener, const CannedAnswer &answer = Fault("InvalidProperty")) {
        for (const char *method : {"RetrieveProperties", "RetrievePropertiesEx"})
            service->answers[method] = answer;
        GObject *properties =
            orvane_property_spec_new(SKEMA_TYPE_OZY_VIRTUAL_MACHINE, FALSE, "nmae", nullptr);
        GObject *object = orvane_object_spec_new(Machine("vm-1"), FALSE, FALSE, nullptr);
        const ValueArrayPtr filters(orvane_filter_spec_set_new(
            TRUE, orvane_filter_spec_new(TRUE, properties, object, nullptr), nullptr));
        orvane_session_retrieve_contents(session, filters.get(), listener);
    }
    void Answer(const char *method, const CannedAnswer &answer) {
        service->server.Send(service->Last(method).connection, answer.bytes);
    }
    /* Another session, which is connected, and an empty ledger. */
    void ConnectAnew() {
        ledger.texts.clear();
        ledger.message.clear();
        ledger.numDestroyed = 0;
        DropAll();
        StartOver();
        ManagerTest::Connect();
    }
    void DropAll() {
        proxies.clear();
        g_clear_object(&session);
        testLoop::Settle();
    }
};

/* What comes after what, and with which words, for every end. */
TEST_F(OperationEnds, AreReportedOnceAfterTheSignals) {
    using Run = std::function<void()>;
    constexpr const char *kSuccess = "signal success, succeeded";
    constexpr const char *kFault = "signal failure, fault";
    constexpr const char *kTransport = "signal failure, transport";
    constexpr const char *kNotSent = "signal failure, not-sent";
    const CannedAnswer page = HttpReply("<html/>", 404);
    const auto retrieve = [this](const CannedAnswer &answer) -> Run {
        return [this, answer] {
            const ObjectPtr<OrvaneListener> listener(ledger.New());
            Retrieve(listener.get(), answer);
            testLoop::Settle();
            EXPECT_EQ(1u, ledger.texts.size());
            Disconnect();
        };
    };
    const auto call = [this](const CannedAnswer &answer) -> Run {
        return [this, answer] { BeginCall(answer); };
    };
    /* An unanswered call, and what ends it. */
    const auto open = [this](const Run &end) -> Run {
        return [this, end] {
            BeginCall(CannedAnswer{});
            testLoop::Settle();
            end();
        };
    };
    /* An operation of a session without a connection. */
    const auto apart = [this](const std::function<void(OrvaneListener *)> &begin) -> Run {
        return [this, begin] {
            Disconnect();
            Begin(begin);
        };
    };
    const auto connect = [this](const char *method, const CannedAnswer &answer) -> Run {
        return [this, method, answer] {
            Disconnect();
            service->answers[method] = answer;
            BeginConnect(Url());
        };
    };
    /* A connect to a URL. */
    const auto reach = [this](const char *url) -> Run {
        return [this, url] {
            Disconnect();
            BeginConnect(url);
            testLoop::RunUntil([&] { return ledger.texts.size() > 1; });
        };
    };
    const struct {
        const char *name;
        Run run;
        const char *texts;
        const char *message;
    } rows[] = {
        {"success", [&] { BeginCall(); }, kSuccess, ""},
        {"a fault", call(Fault("InvalidPowerState")), kFault, "InvalidPowerState: no"},
        {"a fault about a path", call(Fault("InvalidProperty", "<name>config.nmae</name>")), kFault,
         "InvalidProperty: no (property config.nmae)"},
        {"status 404 with a page that is XML", call(page), kTransport, "HTTP status 404"},
        {"a page that is not XML", call(HttpReply("<p>welcome")), kTransport, "no SOAP message"},
        {"a connection that breaks", call(CannedAnswer{.bytes = "HTTP", .close = true}), kTransport,
         "(error "},
        {"the session is disconnected", open([&] { Disconnect(); }), "disconnected",
         "connection ended"},
        {"the session is released", open([&] { DropAll(); }), "session-released",
         "session was released"},
        {"a shutdown", open([&] {
             orvane_shutdown();
             EXPECT_THAT(ledger.texts, ElementsAre("shut-down")) << "from there";
         }),
         "shut-down", "shut down"},
        {"a call that is given up",
         [&] {
             service->answers["CurrentTime"] = {};
             Begin([&](OrvaneListener *listener) {
                 CurrentTime(listener);
                 orvane_session_cancel_listener(session, ORVANE_LISTENER(g_object_ref(listener)));
             });
         },
         "cancelled", "cancelled"},
        {"a call on a session without a connection",
         [&] {
             const auto instance = Instance();
             apart([&](auto *l) { skema_ozy_service_instance_current_time(instance.get(), l); })();
         },
         "not-sent", "Nothing was sent"},
        {"a call on a session that was released",
         [&] {
             const auto instance = Instance();
             DropAll();
             g_test_expect_message(nullptr, G_LOG_LEVEL_CRITICAL, "*IsLive*");
             Begin([&](auto *l) { skema_ozy_service_instance_current_time(instance.get(), l); });
             g_test_assert_expected_messages();
         },
         "not-sent", "Nothing was sent"},
        {"a load on a session without a connection",
         [&] {
             SkemaQormManagedObject *machine = Machine("vm-1");
             apart([&](auto *l) { Load(machine, l); })();
         },
         kNotSent, "Nothing was sent"},
        {"a connect to no URL",
         apart([&](auto *l) { orvane_session_connect(session, nullptr, "u", "p", l); }), kNotSent,
         "Nothing was sent"},
        {"a wrong password", connect("Login", Fault("InvalidLogin")), kFault,
         "password is wrong. (InvalidLogin: no)"},
        {"a connect that is refused", reach("http://user:hidden@127.0.0.1:1/sdk?hidden#hidden"),
         kTransport, "http://127.0.0.1:1/sdk: The connection was refused"},
        {"a connect whose login cannot be sent",
         apart([&](auto *l) { orvane_session_sspi_connect(session, Url().c_str(), nullptr, l); }),
         kNotSent, "/sdk: Nothing was sent"},
        {"a load that is answered with a page",
         [&] {
             service->answers["CreateFilter"] = page;
             BeginLoad();
         },
         kTransport, "/sdk: HTTP status 404"},
        {"a connect to an unknown host", reach("http://a.invalid/"), kTransport,
         "http://a.invalid/: The name of the host is not known"},
        {"a connect before its login",
         [&] {
             connect("Login", {})();
             testLoop::Settle();
             DropAll();
         },
         "session-released", "session was released"},
        {"a load whose object is released",
         [&] {
             BeginLoad();
             testLoop::Settle();
             proxies.clear();
         },
         "object-gone", "released before"},
        {"a load when the connection ends",
         [&] {
             BeginLoad();
             Disconnect();
         },
         "signal failure, disconnected", "connection ended"},
        {"a retrieval that fails, then the connection ends", retrieve(Fault("InvalidProperty")),
         "fault, signal failure", "InvalidProperty: no"},
        {"a disconnect", [&] { Begin([&](auto *l) { orvane_session_disconnect(session, l); }); },
         kSuccess, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ConnectAnew();
        row.run();
        testLoop::RunUntil([&] { return ledger.numDestroyed > 0; }, 300);
        DropAll();
        testLoop::Settle();
        EXPECT_EQ(row.texts, ledger.Text());
        EXPECT_THAT(ledger.message, HasSubstr(row.message));
        EXPECT_EQ(row.message[0] == '\0', ledger.message.empty());
        EXPECT_EQ(1, ledger.numDestroyed) << "the listener is freed";
    }
}

TEST_F(OperationEnds, AreReportedLaterWhileTheLibraryIsShutDown) {
    const auto connect = [&](OrvaneListener *listener) {
        orvane_session_connect(session, Url().c_str(), "u", "p", listener);
    };
    const std::tuple<const char *, std::function<void(OrvaneListener *)>, bool> rows[] = {
        {"a call", [&](auto *l) { CurrentTime(l); }, false},
        {"a load", [&](auto *l) { Load(Machine("vm-1"), l); }, true},
        {"a retrieval", [&](auto *l) { Retrieve(l); }, false},
        {"a disconnect", [&](auto *l) { orvane_session_disconnect(session, l); }, true},
        {"a connect", connect, true},
    };
    for (const bool isStartedAgain : {true, false}) {
        for (const auto &[name, begin, hasSignal] : rows) {
            SCOPED_TRACE(name);
            ConnectAnew();
            orvane_shutdown();
            Begin(begin);
            EXPECT_EQ(hasSignal ? "signal failure" : "", ledger.Text());
            if (isStartedAgain)
                orvane_init(testLoop::Callback, testLoop::CallbackRemove);
            else
                orvane_shutdown();
            testLoop::Settle();
            EXPECT_EQ(hasSignal ? "signal failure, not-sent" : "not-sent", ledger.Text());
        }
    }
}

TEST_F(OperationEnds, FollowATaskToItsEnd) {
    service->answers["PowerOnVM_Task"] = Reply("PowerOnVM_Task", "task-1", "type=\"Task\"");
    auto *machine = SKEMA_OZY_VIRTUAL_MACHINE(Machine("vm-1"));
    for (const bool isCancelled : {false, true}) {
        ledger.texts.clear();
        Begin([&](OrvaneListener *listener) {
            skema_ozy_virtual_machine_power_on(machine, nullptr, listener);
        });
        ASSERT_TRUE(RunUntilCount("CreateFilter", isCancelled ? 2 : 1));
        EXPECT_THAT(ledger.texts, IsEmpty());
        Update(TaskUpdate("enter", "success", Tag("cancelled", isCancelled ? "true" : "false")));
        testLoop::Settle();
        EXPECT_EQ(isCancelled ? "signal failure, cancelled" : "signal success, succeeded",
                  ledger.Text());
    }
}

TEST_F(OperationEnds, AllowTheNextOperationInTheFunction) {
    const ObjectPtr<OrvaneListener> owner(ledger.New());
    OrvaneListener *listener = owner.get();
    CurrentTime(listener);
    ledger.inFunction = [&] { CurrentTime(listener); };
    testLoop::Settle();
    EXPECT_THAT(ledger.texts,
                ElementsAre("signal success", "succeeded", "signal success", "succeeded"));

    /* one that is begun before the former has ended replaces it */
    ledger.texts.clear();
    service->answers["CurrentTime"] = {};
    CurrentTime(listener);
    testLoop::Settle();
    service->answers["CurrentTime"] = Fault("SystemError");
    CurrentTime(listener);
    testLoop::Settle();
    EXPECT_THAT(ledger.texts, ElementsAre("cancelled", "signal failure", "fault"));

    /* a retrieval that failed no longer belongs to the listener */
    ledger.texts.clear();
    Retrieve(listener);
    ledger.inFunction = [&] { Load(Machine("vm-1"), listener); };
    testLoop::Settle();
    Disconnect();
    testLoop::Settle();
    EXPECT_THAT(ledger.texts, ElementsAre("fault", "signal failure", "disconnected"));
}

/* The listener begins a call before its former operation has ended; then the reply to the former one comes. */
TEST_F(OperationEnds, AreNotThoseOfAFormerOperation) {
    const auto load = [&](OrvaneListener *l) { Load(Machine("vm-1"), l); };
    const struct {
        const char *name;
        std::function<void(OrvaneListener *)> begin;
        std::function<void()> answer;
    } rows[] = {
        {"a call", [&](auto *l) { CurrentTime(l); },
         [&] { Answer("CurrentTime", Reply("CurrentTime")); }},
        {"a load", load, [&] { Update(Enter("VirtualMachine", "vm-1")); }},
        {"a load whose object is released", load, [&] { proxies.clear(); }},
        {"a retrieval",
         [&](auto *l) {
             orvane_session_load_properties(session, Machine("vm-1"), l, TRUE, nullptr);
         },
         [&] { Answer("RetrieveProperties", Fault("InvalidProperty")); }},
    };
    for (const bool hasFunction : {true, false}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            ConnectAnew();
            const ObjectPtr<OrvaneListener> owner(hasFunction ? ledger.New()
                                                              : orvane_listener_new());
            OrvaneListener *listener = owner.get();
            for (const char *method :
                 {"CurrentTime", "RetrieveProperties", "RetrieveServiceContent"})
                service->answers[method] = {};
            row.begin(listener);
            testLoop::Settle();
            skema_ozy_service_instance_retrieve_content(Instance().get(), listener);
            testLoop::Settle();
            EXPECT_EQ(hasFunction ? "cancelled" : "", ledger.Text());
            row.answer();
            testLoop::Settle();
            EXPECT_LE(ledger.texts.size(), 1u) << "nothing of the former operation";
            /* without a function the signals are those of both, but an end is only that of a call's own reply */
            if (hasFunction || strcmp(row.name, "a call") == 0) {
                EXPECT_FALSE(orvane_listener_get_outcome(listener, nullptr));
            }
            Answer("RetrieveServiceContent", Fault("SystemError"));
            testLoop::Settle();
            EXPECT_EQ(hasFunction ? "cancelled, signal failure, fault" : "", ledger.Text());
            EXPECT_TRUE(orvane_listener_get_outcome(listener, nullptr));
        }
    }
}

/* A listener of a retrieval begins a call, then a load. The reply to the retrieval must not be taken for that of the load. */
TEST_F(OperationEnds, AreNotThoseOfAnOperationOfTheSameKind) {
    OrvaneListener *listener = ledger.New();
    service->answers["RetrieveProperties"] = {};
    orvane_session_load_properties(session, Machine("vm-1"), listener, TRUE, nullptr);
    service->answers["CurrentTime"] = {};
    CurrentTime(listener);
    Load(Machine("vm-2"), listener);
    testLoop::Settle();
    Answer("RetrieveProperties", Reply("RetrieveProperties"));
    testLoop::Settle();
    EXPECT_THAT(ledger.texts, ElementsAre("cancelled", "cancelled"));
    Update(Enter("VirtualMachine", "vm-2"));
    EXPECT_THAT(ledger.texts, ElementsAre("cancelled", "cancelled", "signal success", "succeeded"));
    g_object_unref(listener);
}

/* A call of another session is not affected by the end of the session of the former one. */
TEST_F(OperationEnds, DoNotComeFromAnotherSession) {
    OrvaneListener *listener = ledger.New();
    service->answers["CurrentTime"] = {};
    const auto instance = Instance();
    OrvaneSession *former = std::exchange(session, orvane_session_new());
    ASSERT_EQ("success", SessionTest::Connect());
    skema_ozy_service_instance_current_time(instance.get(), listener);
    testLoop::Settle();
    CurrentTime(listener);
    testLoop::Settle();
    g_object_unref(former);
    testLoop::Settle();
    EXPECT_THAT(ledger.texts, ElementsAre("cancelled"));
    Answer("CurrentTime", TimeReply());
    testLoop::Settle();
    EXPECT_THAT(ledger.texts, ElementsAre("cancelled", "signal success", "succeeded"));
    g_object_unref(listener);
}

/* What a handler of the final signal does changes nothing about the one end. */
TEST_F(OperationEnds, AreReportedOnceWhateverAHandlerDoes) {
    constexpr const char *kSuccess = "signal success, succeeded";
    Ledger other;
    const auto setFunction = [&](OrvaneListener *listener) {
        orvane_listener_set_completed_func(listener, Ledger::OnCompleted, &other, nullptr);
    };
    const auto begin = [&](OrvaneListener *listener) { CurrentTime(listener); };
    const auto abort = [&](OrvaneListener *listener) {
        EXPECT_FALSE(orvane_listener_abort(listener));
    };
    const auto release = [&](OrvaneListener *) { DropAll(); };
    const auto disconnect = [&](auto *) { orvane_session_disconnect(session, nullptr); };
    const auto shutDown = [](OrvaneListener *) { orvane_shutdown(); };
    const auto setAndBegin = [&](OrvaneListener *listener) {
        setFunction(listener);
        begin(listener);
    };
    const auto beginAndAbort = [&](OrvaneListener *listener) {
        begin(listener);
        EXPECT_TRUE(orvane_listener_abort(listener));
    };
    const struct {
        const char *name;
        const char *signal;
        std::function<void(OrvaneListener *)> run;
        const char *texts;
        const char *others = ""; /* of the function that is set by the handler */
    } rows[] = {
        {"begins another", "success", begin,
         "signal success, succeeded, signal success, succeeded"},
        {"begins another", "acknowledge", begin, "cancelled, signal success, succeeded"},
        {"sets a function", "success", setFunction, "signal success", "succeeded"},
        {"sets a function and begins another", "success", setAndBegin,
         "signal success, signal success", "succeeded, succeeded"},
        {"aborts", "success", abort, kSuccess},
        {"begins another and aborts that", "success", beginAndAbort,
         "signal success, succeeded, signal failure, cancelled"},
        {"releases the session", "acknowledge", release, kSuccess},
        {"releases the session", "success", release, kSuccess},
        {"disconnects", "acknowledge", disconnect, kSuccess},
        {"disconnects", "success", disconnect, kSuccess},
        {"shuts down", "notify::state", shutDown, "shut-down"},
        {"shuts down", "acknowledge", shutDown, "shut-down"},
        {"shuts down", "success", shutDown, kSuccess},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " in " + row.signal);
        other.texts.clear();
        ConnectAnew();
        const ObjectPtr<OrvaneListener> listener(ledger.New());
        auto run = row.run;
        On(listener.get(), row.signal, [&] {
            if (run)
                std::exchange(run, nullptr)(listener.get());
        });
        CurrentTime(listener.get());
        testLoop::Settle();
        EXPECT_EQ(row.texts, ledger.Text());
        EXPECT_EQ(row.others, other.Text());
    }
}

TEST_F(OperationEnds, ReachFunctionsThatAreSetLate) {
    OrvaneListener *listener = orvane_listener_new();
    Ledger once;
    EXPECT_FALSE(orvane_listener_get_outcome(listener, nullptr));
    CurrentTime(listener);
    orvane_listener_set_completed_func(listener, Ledger::OnCompleted, &ledger, nullptr);
    orvane_listener_call_when_completed(listener, Ledger::OnCompleted, &once, nullptr);
    testLoop::Settle();
    EXPECT_THAT(ledger.texts, ElementsAre("succeeded"));
    EXPECT_THAT(once.texts, ElementsAre("succeeded"));

    /* after the end: from the loop, and only the one for that operation */
    orvane_listener_call_when_completed(listener, Ledger::OnCompleted, &once, nullptr);
    EXPECT_EQ(1u, once.texts.size());
    testLoop::Settle();
    EXPECT_EQ(2u, once.texts.size());
    EXPECT_EQ(1u, ledger.texts.size());

    /* without a function the reference is the application's only */
    service->answers["CurrentTime"] = {};
    CurrentTime(listener);
    orvane_listener_set_completed_func(listener, nullptr, nullptr, nullptr);
    g_object_add_weak_pointer(G_OBJECT(listener), reinterpret_cast<gpointer *>(&listener));
    g_object_unref(listener);
    EXPECT_EQ(nullptr, listener);
}

/* A function may run the loop, and wait there for an operation that has ended already. */
TEST_F(OperationEnds, AreReportedInALoopInsideAFunction) {
    Disconnect();
    Ledger other;
    const auto machine = NewObject<SkemaQormManagedObject>(SKEMA_TYPE_OZY_TASK);
    const auto fail = [&](Ledger &to) {
        const ObjectPtr<OrvaneListener> listener(to.New());
        Load(machine.get(), listener.get());
    };
    fail(ledger);
    fail(other);
    ledger.inFunction = [&] {
        EXPECT_TRUE(testLoop::RunUntil([&] { return other.texts.size() == 2; }));
    };
    testLoop::Settle();
    EXPECT_EQ(2u, ledger.texts.size());
    EXPECT_EQ(2u, other.texts.size());

    /* the library is shut down in a function: the rest is reported from there */
    fail(ledger);
    other.inFunction = orvane_shutdown;
    fail(other);
    fail(ledger);
    testLoop::Settle();
    EXPECT_EQ(6u, ledger.texts.size());
    EXPECT_EQ(4u, other.texts.size());
}

/* The reply to a call of a session whose second connect was refused is dropped, with the listener's reference: but not
 * with that of an application that has a completion function. */
TEST_F(OperationEnds, LeaveTheReferenceToTheApplication) {
    service->answers["CurrentTime"] = {};
    OrvaneListener *listener = ledger.New();
    CurrentTime(listener);
    testLoop::Settle();
    Ending refused;
    orvane_session_connect(session, Url().c_str(), "u", "p", refused.listener);
    Answer("CurrentTime", Reply("CurrentTime"));
    testLoop::Settle();
    EXPECT_THAT(ledger.texts, ElementsAre("disconnected"));
    EXPECT_EQ(0, ledger.numDestroyed);
    g_object_unref(listener);
    EXPECT_EQ(1, ledger.numDestroyed);
}
