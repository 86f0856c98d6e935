// The product cost program from end to end: pmv21-host runs the scripts of
// the cost manager and of the clerk without the cost right (scripts/
// pmv21_product_cost*.script) and the host's run modes (scripts/
// pmv21_run_modes.script) on a fresh demo database, on SQLite with the
// server objects in process, and on PostgreSQL through a pmv21-appserver
// process (TLS, the users' passwords from the environment).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/ServerProcess.h"
#include "support/TempFolder.h"
#include "support/TestDatabases.h"

extern char** environ;

namespace {

using testdb::Engine;

struct THostRun {
  int exitCode = -1;
  std::string output;
};

class ProductCostEndToEnd : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    TESTDB_CREATE_DEMO(db, GetParam());
    std::string address = "127.0.0.1";  // the server objects in process
    std::string port = "2110";
    if (GetParam() == Engine::PostgreSQL) {
      // A socket server speaks TLS only: a certificate for the name the
      // workstation settings give, trusted by the host through PMV21_TLS_CA.
      const std::string makeCertificate =
          "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext "
          "subjectAltName=DNS:localhost -keyout '" + folder.Path("server.key") + "' -out '" +
          folder.Path("server.pem") + "' > /dev/null 2>&1";
      ASSERT_EQ(std::system(makeCertificate.c_str()), 0) << "openssl could not make a certificate";
      server = std::make_unique<testdb::ServerProcess>(
          db->ServerName(), folder.Path("appserver.log"),
          std::vector<std::string>{"--tls-cert", folder.Path("server.pem"), "--tls-key", folder.Path("server.key")});
      ASSERT_GT(server->Pid(), 0) << "pmv21-appserver did not start: " << test_support::ReadFile(folder.Path("appserver.log"));
      address = "localhost";
      port = std::to_string(server->Port());
    }
    std::filesystem::create_directories(folder.Path("client"));
    std::filesystem::create_directories(folder.Path("server"));
    folder.Write("registry.ini", "[HKEY_LOCAL_MACHINE\\Software\\VXT\\Corvane]\nClientPath=" + folder.Path("client/") +
                                     "\nServerPath=" + folder.Path("server/") + "\n");
    folder.Write("client/CorvaneC.ini",
                 "[Server Information]\nComputerName=" + address + "\nServerPort=" + port +
                     "\n\n[CodePage]\nUICodePage=936\nDBCodePage=936\n");
    // The host's own services (messages, lookups, validation) read the database directly.
    folder.Write("server/CorvaneS.ini", std::string("[DBE Setting]\nMainDBType=") +
                                            (GetParam() == Engine::SQLite ? "SQLITE" : "POSTGRESQL") +
                                            "\nMainDBName=" + db->Name() + "\n");
  }

  // Runs pmv21-host as the user with the script, in the test's folder.
  THostRun RunHost(const std::string& user, const std::string& script) {
    const std::string host = testdb::BinDir() + "/pmv21-host";
    const std::string outputFile = folder.Path(user + ".out");
    std::vector<std::string> args = {host, "--user", user, "--timeout", "150", "--script",
                                     std::string(PMV21_HOST_SCRIPTS) + "/" + script};
    std::vector<std::string> settings = {"QT_QPA_PLATFORM=offscreen", "PMV21_REGISTRY=" + folder.Path("registry.ini"),
                                         std::string("PMV21_PASSWORD=") + testdb::kTestPassword,
                                         "PMV21_TLS_CA=" + folder.Path("server.pem")};
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& s : settings)
        if (entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0) replaced = true;
      if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), settings.begin(), settings.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string workFolder = folder.Path();

    THostRun run;
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      if (chdir(workFolder.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = test_support::ReadFile(outputFile);
    return run;
  }

  // ME003, ME007, ME013 and MODIFIER of a stored record as texts; none when
  // there is no such record.
  std::vector<std::string> Stored(const char* item, const char* month) {
    appserver::QueryResult r = db->Open()->Query(
        "SELECT ME003, ME007, ME013, MODIFIER FROM CSTME WHERE ME001 = ? AND ME002 = ?", {Variant(item), Variant(month)});
    std::vector<std::string> values;
    if (!r.rows.empty())
      for (const Variant& v : r.rows[0]) values.push_back(VarToStr(v));
    return values;
  }

  test_support::TempFolder folder;
  std::unique_ptr<testdb::TestDatabase> db;
  std::unique_ptr<testdb::ServerProcess> server;
};

TEST_P(ProductCostEndToEnd, TheManagerAndTheClerkWorkThroughTheWindow) {
  const std::vector<std::string> closed = Stored("A0001", "202506"), open = Stored("A0001", "202507");
  ASSERT_EQ(open.size(), 4u);
  struct Case {
    const char* user;
    const char* script;
  };
  for (const Case c : {Case{"MANAGER", "pmv21_product_cost.script"}, Case{"CLERK", "pmv21_product_cost_clerk.script"}}) {
    SCOPED_TRACE(c.user);
    const THostRun run = RunHost(c.user, c.script);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("\nscript ok"), std::string::npos) << run.output;
  }
  // The added records are deleted again and the closed month is as it was.
  EXPECT_TRUE(Stored("A0001", "203001").empty());
  EXPECT_TRUE(Stored("A0001", "203002").empty());
  EXPECT_EQ(Stored("A0001", "202506"), closed);
  // The clerk saved a record whose costs his window never had: they stay.
  std::vector<std::string> saved = Stored("A0001", "202507");
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[3], "CLERK");
  saved.pop_back();
  EXPECT_EQ(saved, std::vector<std::string>(open.begin(), open.end() - 1));
  if (HasFailure() && server) ADD_FAILURE() << "server log:\n" << test_support::ReadFile(folder.Path("appserver.log"));
}

// The host's run modes 7 and 8 give the window a record's values to add
// and to edit (scripts/pmv21_run_modes.script): both are saved as given.
TEST_P(ProductCostEndToEnd, TheHostAddsAndEditsARecordWithItsValues) {
  ASSERT_TRUE(Stored("A0001", "203003").empty());
  const THostRun run = RunHost("MANAGER", "pmv21_run_modes.script");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("\nscript ok"), std::string::npos) << run.output;
  const std::vector<std::string> saved = Stored("A0001", "203003");
  ASSERT_EQ(saved.size(), 4u) << "the record of run mode 7 was saved";
  EXPECT_EQ(saved[0], "150") << "with the quantity of run mode 8";
  EXPECT_EQ(saved[3], "MANAGER");
  if (HasFailure() && server) ADD_FAILURE() << "server log:\n" << test_support::ReadFile(folder.Path("appserver.log"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ProductCostEndToEnd, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return std::string(testdb::EngineName(info.param)); });

}  // namespace
