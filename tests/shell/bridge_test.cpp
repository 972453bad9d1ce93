// Drives the real GTK shell and WebKitGTK with a test page and a command table of its own: answers on
// the main thread and from a worker, the shell's refusal for an unknown name, a command's refusal,
// events emitted from a worker thread, managed state, and the embedded index.html served through the
// asset scheme. The page reports what it saw through one last command; the checks happen here. When
// every check passes, the window is closed through the shell, which must end the process with status 0;
// a failed check ends it with status 1.
#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"
#include "ui/shell_config.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using varno::shell::Invoke;

struct ManagedProbe {
    std::string marker;
};

// The arguments the page sends to both echo commands (same value as in bridge_page.html).
const json echo_args = json::parse(R"({"slug":"árvíztűrő \"tükör\" \\ </script> )" "\u2028" R"(","n":5,)"
                                   R"("nested":{"b":[1,null,true],"a":"x"}})");

const std::string refusal_text = "invalid args `slug` for command `refuse`: <b>nem</b> \"idézet\" \\ árvíz";

// Keys deliberately out of alphabetical order: the page must see them in the order they were written.
std::string tick_payload(int sequence)
{
    return R"({"z":"utolsó","seq":)" + std::to_string(sequence)
        + R"(,"a":"\"idézet\" \\ </script> )" "\u2028" R"( <b>x</b>"})";
}

std::string read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Checks {
    int failures = 0;

    void expect(bool passed, const std::string& what)
    {
        std::cout << (passed ? "ok:   " : "FAIL: ") << what << "\n";
        if (!passed)
            ++failures;
    }

    void expect_equal(const json& actual, const json& expected, const std::string& what)
    {
        bool passed = actual == expected;
        expect(passed, what);
        if (!passed)
            std::cout << "      expected " << expected.dump() << "\n      actual   " << actual.dump() << "\n";
    }
};

// What emitting from the worker gave back: a good event must pass, a bad name or payload must not.
struct EmitResults {
    std::atomic<int> delivered{0};
    std::atomic<bool> bad_name_refused{false};
    std::atomic<bool> bad_payload_refused{false};
};

void check_report(const json& report, const EmitResults& emits)
{
    Checks checks;
    if (report.contains("failure")) {
        checks.expect(false, "the page ran to its end: " + report["failure"].dump());
    } else {
        checks.expect_equal(report["api_at_start"], true, "the global API exists before the page's first script");
        checks.expect_equal(report["echo"], json{{"resolved", true}, {"value", echo_args}},
            "a call answered on the main thread resolves with the JSON answer");
        checks.expect_equal(report["echo_from_worker"], json{{"resolved", true}, {"value", echo_args}},
            "a call answered from a worker thread resolves with the JSON answer");
        checks.expect_equal(report["managed"], json{{"resolved", true}, {"value", "probe-7"}},
            "commands reach the managed state through the application handle");
        checks.expect_equal(report["unknown"],
            json{{"resolved", false}, {"error", "Command Login not found"}, {"type", "string"}},
            "an unknown name is refused with the shell's text");
        checks.expect_equal(report["markup_name"],
            json{{"resolved", false}, {"error", "Command <img src=x onerror=\"window.injected=1\"> not found"},
                {"type", "string"}},
            "a refusal holding markup reaches the page as text");
        checks.expect_equal(report["injected"], false, "no refusal text was run as markup");
        checks.expect_equal(report["refusal"], json{{"resolved", false}, {"error", refusal_text}, {"type", "string"}},
            "a command's refusal reaches the page as its exact text");

        const json& events = report["events"];
        checks.expect_equal(events["started"], json{{"resolved", true}, {"value", nullptr}}, "start_events answered null");
        json expected_events = json::array();
        for (int sequence = 1; sequence <= 3; ++sequence)
            expected_events.push_back(
                {{"event", "tick"}, {"keys", {"z", "seq", "a"}}, {"text", tick_payload(sequence)}});
        checks.expect_equal(events["received"], expected_events,
            "events emitted from a worker reach the listener in order, payload text and key order intact");
        checks.expect_equal(events["second_handler_calls"], 3, "every listener of the event is called");
        checks.expect(emits.delivered == 3, "emitting a valid event succeeds");
        checks.expect(emits.bad_name_refused, "an event name with a blank is refused");
        checks.expect(emits.bad_payload_refused, "a payload that is not JSON is refused");

        std::string page = read_file(VARNO_INDEX_HTML);
        checks.expect(!page.empty() && report["index_html"] == page,
            "index.html from the asset table is the source page, byte for byte");
    }

    std::cout.flush();
    if (checks.failures > 0)
        std::_Exit(EXIT_FAILURE);
}

varno::shell::InvokeHandler test_commands(std::shared_ptr<EmitResults> emits)
{
    return [emits](Invoke& invoke) {
        const std::string& name = invoke.name;
        if (name == "echo") {
            invoke.responder.resolve(invoke.args.dump());
        } else if (name == "echo_from_worker") {
            invoke.app.runtime().spawn([responder = invoke.responder, args = invoke.args] { responder.resolve(args.dump()); });
        } else if (name == "managed_value") {
            auto probe = invoke.app.state<ManagedProbe>(name);
            invoke.responder.resolve(probe ? json((*probe)->marker).dump() : json(nullptr).dump());
        } else if (name == "refuse") {
            invoke.responder.reject(refusal_text);
        } else if (name == "start_events") {
            int count = invoke.args.value("count", 0);
            invoke.app.runtime().spawn([app = invoke.app, emits, count] {
                emits->bad_name_refused = !app.emit("tick tock", "{}");
                emits->bad_payload_refused = !app.emit("tick", "{\"seq\":");
                for (int sequence = 1; sequence <= count; ++sequence) {
                    if (app.emit("tick", tick_payload(sequence)))
                        ++emits->delivered;
                }
            });
            invoke.responder.resolve("null");
        } else if (name == "finish") {
            check_report(invoke.args, *emits);
            invoke.responder.resolve("null");
            (void)invoke.window->close();
        } else {
            return false;
        }
        return true;
    };
}

} // namespace

int main()
{
    std::string page_br = read_file(VARNO_BRIDGE_PAGE_BR);
    std::string page = read_file(VARNO_BRIDGE_PAGE);
    if (page_br.empty() || page.empty()) {
        std::cerr << "test page missing\n";
        return EXIT_FAILURE;
    }

    // The product's own context, so the window and the real index.html asset are what the launcher
    // uses; only the start page is the test's.
    auto context = varno::ui::build_app_context();
    context.assets.push_back({
        .key = "/bridge_page.html",
        .mime_type = "text/html",
        .brotli_bytes = reinterpret_cast<const std::uint8_t*>(page_br.data()),
        .brotli_size = page_br.size(),
        .plain_size = page.size(),
    });
    context.windows.front().url = "bridge_page.html";

    auto emits = std::make_shared<EmitResults>();
    varno::shell::Builder builder;
    builder.state->manage(std::make_shared<ManagedProbe>(ManagedProbe{"probe-7"}));
    builder.invoke_handler = test_commands(emits);
    builder.runtime = varno::runtime::Runtime::create();

    auto run = varno::shell::run(std::move(builder), std::move(context));
    std::cerr << "the shell gave back: " << (run ? std::string("nothing") : run.error()) << "\n";
    return EXIT_FAILURE;
}
