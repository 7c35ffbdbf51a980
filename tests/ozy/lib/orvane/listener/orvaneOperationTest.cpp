// Each operation has one end: a ledger of completion functions, for every way in which one can end.
#include <orvane/operation.h>
#include <orvane/specBuilders.h>

#include "tests/ozy/lib/orvane/updates/managerTest.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using Texts = std::vector<std::string>;

const char *NickOf(OrvaneOutcome outcome) {
    static auto *outcomes = static_cast<GEnumClass *>(g_type_class_ref(ORVANE_TYPE_OUTCOME));
    return g_enum_get_value(outcomes, outcome)->value_nick;
}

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
        g_signal_connect_swapped(listener, "success", G_CALLBACK(OnSuccess), this);
        g_signal_connect_swapped(listener, "failure", G_CALLBACK(OnFailure), this);
        return listener;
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
    static void OnSuccess(Ledger *ledger) { ledger->texts.push_back("signal success"); }
    static void OnFailure(Ledger *ledger) { ledger->texts.push_back("signal failure"); }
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
    void BeginCall() {
        Begin([&](OrvaneListener *listener) { CurrentTime(listener); });
    }
    void BeginUnansweredCall() {
        service->answers["CurrentTime"] = {};
        BeginCall();
        testLoop::Settle();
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
    void DropAll() {
        proxies.clear();
        g_clear_object(&session);
        testLoop::Settle();
    }
};

/* What comes after what, and with which words, for every end. */
TEST_F(OperationEnds, AreReportedOnceAfterTheSignals) {
    using Ends = OperationEnds;
    const auto retrieve = [](const CannedAnswer &answer) {
        return [answer](Ends *test) {
            OrvaneListener *listener = test->ledger.New();
            test->Retrieve(listener, answer);
            testLoop::Settle();
            EXPECT_EQ(1u, test->ledger.texts.size());
            test->Disconnect();
            g_object_unref(listener);
        };
    };
    const auto call = [](const CannedAnswer &answer) {
        return [answer](Ends *test) {
            test->service->answers["CurrentTime"] = answer;
            test->BeginCall();
        };
    };
    const auto connect = [](const char *method, const CannedAnswer &answer) {
        return [=](Ends *test) {
            test->Disconnect();
            test->service->answers[method] = answer;
            test->BeginConnect(test->Url());
        };
    };
    const struct {
        const char *name;
        std::function<void(Ends *)> run;
        Texts texts;
        const char *message;
    } rows[] = {
        {"success", [](Ends *test) { test->BeginCall(); }, {"signal success", "succeeded"}, ""},
        {"a fault",
         call(Fault("InvalidPowerState")),
         {"signal failure", "fault"},
         "InvalidPowerState: no"},
        {"a fault about a path",
         call(Fault("InvalidProperty", "<name>config.nmae</name>")),
         {"signal failure", "fault"},
         "InvalidProperty: no (property config.nmae)"},
        {"status 404 with a page that is XML",
         call(HttpReply("<html/>", 404)),
         {"signal failure", "transport"},
         "HTTP status 404"},
        {"a page that is not XML",
         call(HttpReply("<p>welcome")),
         {"signal failure", "transport"},
         "no SOAP message"},
        {"a connection that breaks",
         call(CannedAnswer{.bytes = "HTTP", .close = true}),
         {"signal failure", "transport"},
         "(error "},
        {"the session is disconnected",
         [](Ends *test) {
             test->BeginUnansweredCall();
             test->Disconnect();
         },
         {"disconnected"},
         "connection ended"},
        {"the session is released",
         [](Ends *test) {
             test->BeginUnansweredCall();
             test->DropAll();
         },
         {"session-released"},
         "session was released"},
        {"a shutdown",
         [](Ends *test) {
             test->BeginUnansweredCall();
             orvane_shutdown();
             EXPECT_THAT(test->ledger.texts, ElementsAre("shut-down")) << "from there";
         },
         {"shut-down"},
         "shut down"},
        {"a call that is given up",
         [](Ends *test) {
             test->service->answers["CurrentTime"] = {};
             test->Begin([test](OrvaneListener *listener) {
                 test->CurrentTime(listener);
                 orvane_session_cancel_listener(test->session,
                                                ORVANE_LISTENER(g_object_ref(listener)));
             });
         },
         {"cancelled"},
         "cancelled"},
        {"a call on a session without a connection",
         [](Ends *test) {
             const auto instance = test->Instance();
             test->Disconnect();
             test->Begin([&](OrvaneListener *listener) {
                 skema_ozy_service_instance_current_time(instance.get(), listener);
             });
         },
         {"not-sent"},
         "Nothing was sent"},
        {"a call on a session that was released",
         [](Ends *test) {
             const auto instance = test->Instance();
             test->DropAll();
             g_test_expect_message(nullptr, G_LOG_LEVEL_CRITICAL, "*IsLive*");
             test->Begin([&](OrvaneListener *listener) {
                 skema_ozy_service_instance_current_time(instance.get(), listener);
             });
             g_test_assert_expected_messages();
         },
         {"not-sent"},
         "Nothing was sent"},
        {"a load on a session without a connection",
         [](Ends *test) {
             SkemaQormManagedObject *machine = test->Machine("vm-1");
             test->Disconnect();
             test->Begin([&](OrvaneListener *listener) { test->Load(machine, listener); });
         },
         {"signal failure", "not-sent"},
         "Nothing was sent"},
        {"a connect to no URL",
         [](Ends *test) {
             test->Disconnect();
             test->Begin([&](OrvaneListener *listener) {
                 orvane_session_connect(test->session, nullptr, "u", "p", listener);
             });
         },
         {"signal failure", "not-sent"},
         "Nothing was sent"},
        {"a wrong password",
         connect("Login", Fault("InvalidLogin")),
         {"signal failure", "fault"},
         "password is wrong. (InvalidLogin: no)"},
        {"a connect to something else",
         connect("RetrieveServiceContent", HttpReply("<html/>", 404)),
         {"signal failure", "transport"},
         "HTTP status 404"},
        {"a connect that is refused",
         [](Ends *test) {
             test->Disconnect();
             test->BeginConnect("http://user:hidden@127.0.0.1:1/sdk?hidden#hidden");
         },
         {"signal failure", "transport"},
         "http://127.0.0.1:1/sdk: The connection was refused"},
        {"a connect whose login cannot be sent",
         [](Ends *test) {
             test->Disconnect();
             test->Begin([&](OrvaneListener *listener) {
                 orvane_session_sspi_connect(test->session, test->Url().c_str(), nullptr, listener);
             });
         },
         {"signal failure", "not-sent"},
         "/sdk: Nothing was sent"},
        {"a load that is answered with a page",
         [](Ends *test) {
             test->service->answers["CreateFilter"] = HttpReply("<html/>", 404);
             test->BeginLoad();
         },
         {"signal failure", "transport"},
         "/sdk: HTTP status 404"},
        {"a connect to an unknown host",
         [](Ends *test) {
             test->Disconnect();
             test->BeginConnect("http://a.invalid/");
             testLoop::RunUntil([&] { return test->ledger.texts.size() > 1; });
         },
         {"signal failure", "transport"},
         "http://a.invalid/: The name of the host is not known"},
        {"a connect before its login",
         [](Ends *test) {
             test->Disconnect();
             test->service->answers["Login"] = {};
             test->BeginConnect(test->Url());
             testLoop::Settle();
             test->DropAll();
         },
         {"session-released"},
         "session was released"},
        {"a load whose object is released",
         [](Ends *test) {
             test->BeginLoad();
             testLoop::Settle();
             test->proxies.clear();
         },
         {"object-gone"},
         "released before"},
        {"a load when the connection ends",
         [](Ends *test) {
             test->BeginLoad();
             test->Disconnect();
         },
         {"signal failure", "disconnected"},
         "connection ended"},
        {"a retrieval that fails, then the connection ends",
         retrieve(Fault("InvalidProperty")),
         {"fault", "signal failure"},
         "InvalidProperty: no"},
        {"a retrieval that gets a page",
         retrieve(HttpReply("<html/>", 404)),
         {"transport", "signal failure"},
         "HTTP status 404"},
        {"a disconnect",
         [](Ends *test) {
             test->Begin([&](OrvaneListener *listener) {
                 orvane_session_disconnect(test->session, listener);
             });
         },
         {"signal success", "succeeded"},
         ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ledger.texts.clear();
        ledger.message.clear();
        ledger.numDestroyed = 0;
        DropAll();
        StartOver();
        ASSERT_EQ("success", SessionTest::Connect());
        row.run(this);
        testLoop::RunUntil([&] { return ledger.numDestroyed > 0; }, 300);
        DropAll();
        testLoop::Settle();
        EXPECT_EQ(row.texts, ledger.texts);
        EXPECT_THAT(ledger.message, HasSubstr(row.message));
        EXPECT_EQ(row.message[0] == '\0', ledger.message.empty());
        EXPECT_EQ(1, ledger.numDestroyed) << "the listener is freed";
    }
}

TEST_F(OperationEnds, AreReportedLaterWhileTheLibraryIsShutDown) {
    using Ends = OperationEnds;
    const struct {
        const char *name;
        std::function<void(Ends *, OrvaneListener *)> begin;
        bool hasSignal;
    } rows[] = {
        {"a call", [](Ends *test, OrvaneListener *listener) { test->CurrentTime(listener); },
         false},
        {"a load",
         [](Ends *test, OrvaneListener *listener) { test->Load(test->Machine("vm-1"), listener); },
         true},
        {"a retrieval", [](Ends *test, OrvaneListener *listener) { test->Retrieve(listener); },
         false},
        {"a disconnect",
         [](Ends *test, OrvaneListener *listener) {
             orvane_session_disconnect(test->session, listener);
         },
         true},
        {"a connect",
         [](Ends *test, OrvaneListener *listener) {
             orvane_session_connect(test->session, test->Url().c_str(), "u", "p", listener);
         },
         true},
    };
    for (const bool isStartedAgain : {true, false}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            proxies.clear();
            StartOver();
            ledger.texts.clear();
            SetUp();
            orvane_shutdown();
            Begin([&](OrvaneListener *listener) { row.begin(this, listener); });
            EXPECT_EQ(row.hasSignal ? Texts{"signal failure"} : Texts{}, ledger.texts);
            if (isStartedAgain)
                orvane_init(testLoop::Callback, testLoop::CallbackRemove);
            else
                orvane_shutdown();
            testLoop::Settle();
            EXPECT_EQ(row.hasSignal ? Texts({"signal failure", "not-sent"}) : Texts{"not-sent"},
                      ledger.texts);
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
        Update("<objectSet><kind>enter</kind><obj type=\"Task\">task-1</obj><changeSet><name>info"
               "</name><op>assign</op><val xsi:type=\"TaskInfo\"><key>k</key><cancelled>" +
               std::string(isCancelled ? "true" : "false") +
               "</cancelled><state>success</state></val></changeSet></objectSet>");
        testLoop::Settle();
        EXPECT_THAT(ledger.texts, isCancelled ? ElementsAre("signal failure", "cancelled")
                                              : ElementsAre("signal success", "succeeded"));
    }
}

TEST_F(OperationEnds, AllowTheNextOperationInTheFunction) {
    OrvaneListener *listener = ledger.New();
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
    g_object_unref(listener);
}

/* The listener begins a call before its former operation has ended; then the reply to the former one comes. */
TEST_F(OperationEnds, AreNotThoseOfAFormerOperation) {
    using Ends = OperationEnds;
    const struct {
        const char *name;
        std::function<void(Ends *, OrvaneListener *)> begin;
        std::function<void(Ends *)> answer;
    } rows[] = {
        {"a call",
         [](Ends *test, OrvaneListener *listener) {
             test->service->answers["CurrentTime"] = {};
             test->CurrentTime(listener);
         },
         [](Ends *test) { test->Answer("CurrentTime", Reply("CurrentTime")); }},
        {"a load",
         [](Ends *test, OrvaneListener *listener) { test->Load(test->Machine("vm-1"), listener); },
         [](Ends *test) { test->Update(Enter("VirtualMachine", "vm-1")); }},
        {"a load whose object is released",
         [](Ends *test, OrvaneListener *listener) { test->Load(test->Machine("vm-1"), listener); },
         [](Ends *test) { test->proxies.clear(); }},
        {"a retrieval",
         [](Ends *test, OrvaneListener *listener) {
             test->service->answers["RetrieveProperties"] = {};
             orvane_session_load_properties(test->session, test->Machine("vm-1"), listener, TRUE,
                                            nullptr);
         },
         [](Ends *test) { test->Answer("RetrieveProperties", Fault("InvalidProperty")); }},
    };
    for (const bool hasFunction : {true, false}) {
        for (const auto &row : rows) {
            SCOPED_TRACE(row.name);
            ledger.texts.clear();
            proxies.clear();
            SessionTest::StartOver();
            SetUp();
            OrvaneListener *listener = hasFunction ? ledger.New() : orvane_listener_new();
            row.begin(this, listener);
            testLoop::Settle();
            service->answers["RetrieveServiceContent"] = {};
            skema_ozy_service_instance_retrieve_content(Instance().get(), listener);
            testLoop::Settle();
            EXPECT_EQ(hasFunction ? Texts{"cancelled"} : Texts{}, ledger.texts);
            row.answer(this);
            testLoop::Settle();
            EXPECT_LE(ledger.texts.size(), 1u) << "nothing of the former operation";
            /* without a function the signals are those of both, but an end is only that of a call's own reply */
            if (hasFunction || strcmp(row.name, "a call") == 0) {
                EXPECT_FALSE(orvane_listener_get_outcome(listener, nullptr));
            }
            Answer("RetrieveServiceContent", Fault("SystemError"));
            testLoop::Settle();
            EXPECT_EQ(hasFunction ? Texts({"cancelled", "signal failure", "fault"}) : Texts(),
                      ledger.texts);
            EXPECT_TRUE(orvane_listener_get_outcome(listener, nullptr));
            g_object_unref(listener);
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
    Answer("CurrentTime",
           Reply("CurrentTime", "2026-01-02T03:04:05Z", "xsi:type=\"xsd:dateTime\""));
    testLoop::Settle();
    EXPECT_THAT(ledger.texts, ElementsAre("cancelled", "signal success", "succeeded"));
    g_object_unref(listener);
}

/* What a handler of the final signal does changes nothing about the one end. */
TEST_F(OperationEnds, AreReportedOnceWhateverAHandlerDoes) {
    struct Handler {
        OperationEnds *test;
        std::function<void(OrvaneListener *)> run;
        static void Run(OrvaneListener *listener, Handler *handler) {
            if (handler->run)
                std::exchange(handler->run, nullptr)(listener);
        }
    };
    Ledger other;
    const auto setFunction = [&](OrvaneListener *listener) {
        orvane_listener_set_completed_func(listener, Ledger::OnCompleted, &other, nullptr);
    };
    const auto begin = [&](OrvaneListener *listener) { CurrentTime(listener); };
    const auto abort = [&](OrvaneListener *listener) {
        EXPECT_FALSE(orvane_listener_abort(listener));
    };
    const auto release = [&](OrvaneListener *) { DropAll(); };
    const struct {
        const char *name;
        const char *signal;
        std::function<void(OrvaneListener *)> run;
        Texts texts;
        Texts others; /* of the function that is set by the handler */
    } rows[] = {
        {"begins another",
         "success",
         begin,
         {"signal success", "succeeded", "signal success", "succeeded"},
         {}},
        {"begins another", "acknowledge", begin, {"cancelled", "signal success", "succeeded"}, {}},
        {"sets a function", "success", setFunction, {"signal success"}, {"succeeded"}},
        {"sets a function and begins another",
         "success",
         [&](OrvaneListener *listener) {
             setFunction(listener);
             begin(listener);
         },
         {"signal success", "signal success"},
         {"succeeded", "succeeded"}},
        {"aborts", "success", abort, {"signal success", "succeeded"}, {}},
        {"begins another and aborts that",
         "success",
         [&](OrvaneListener *listener) {
             begin(listener);
             EXPECT_TRUE(orvane_listener_abort(listener));
         },
         {"signal success", "succeeded", "signal failure", "cancelled"},
         {}},
        {"releases the session", "acknowledge", release, {"signal success", "succeeded"}, {}},
        {"releases the session", "success", release, {"signal success", "succeeded"}, {}},
        {"shuts down",
         "acknowledge",
         [](OrvaneListener *) { orvane_shutdown(); },
         {"shut-down"},
         {}},
        {"shuts down",
         "success",
         [](OrvaneListener *) { orvane_shutdown(); },
         {"signal success", "succeeded"},
         {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " in " + row.signal);
        ledger.texts.clear();
        other.texts.clear();
        StartOver();
        SetUp();
        OrvaneListener *listener = ledger.New();
        Handler handler{this, row.run};
        g_signal_connect(listener, row.signal, G_CALLBACK(Handler::Run), &handler);
        CurrentTime(listener);
        testLoop::Settle();
        EXPECT_EQ(row.texts, ledger.texts);
        EXPECT_EQ(row.others, other.texts);
        g_object_unref(listener);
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
    SkemaQormManagedObject *machine =
        SKEMA_QORM_MANAGED_OBJECT(g_object_ref_sink(g_object_new(SKEMA_TYPE_OZY_TASK, nullptr)));
    const auto fail = [&](Ledger &to) {
        OrvaneListener *listener = to.New();
        Load(machine, listener);
        g_object_unref(listener);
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
    g_object_unref(machine);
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
    service->server.Send(service->Last("CurrentTime").connection, Reply("CurrentTime").bytes);
    testLoop::Settle();
    EXPECT_THAT(ledger.texts, ElementsAre("disconnected"));
    EXPECT_EQ(0, ledger.numDestroyed);
    g_object_unref(listener);
    EXPECT_EQ(1, ledger.numDestroyed);
}
