// How long the server takes to refuse a login, by what was wrong: a wrong
// password of a real user, an unknown user, a user with no password set, and
// an empty credential, beside the right password. The refusals must cost the
// same, so that their time does not tell whether a user exists.
//   build/bin/bench_login_timing --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "appserver/Database.h"
#include "appserver/Session.h"

namespace {

const std::string& Db() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / ("pmv21-login-" + std::to_string(getpid()) + ".sqlite"))
                        .string();
    auto db = appserver::OpenStorage(p);
    appserver::InitDatabase(*db);
    appserver::AddDemoCompany(*db);
    appserver::SetUserPassword(*db, "MANAGER", "right password");
    return p;
  }();
  return path;
}

void Login(benchmark::State& state, const char* user, const char* password, bool expected) {
  appserver::TServerSession session(Db());
  for (auto _ : state) {
    bool proved = session.Authenticate(user, password);
    if (proved != expected) state.SkipWithError("unexpected answer");
  }
}

BENCHMARK_CAPTURE(Login, right_password, "MANAGER", "right password", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Login, wrong_password, "MANAGER", "wrong password", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Login, unknown_user, "NOBODY", "right password", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Login, user_without_password, "CLERK", "right password", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Login, empty_credential, "", "", false)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
