// pmv21-host: the reference host of the program module. See HostUsage() and
// the README for the options and the script commands.
#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/HostApp.h"

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

// The offscreen platform says what it cannot do (raise a window, size
// hints) at every window; that is expected there and only hides what matters.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith("This plugin does not support") || message.startsWith("QStandardPaths: XDG_RUNTIME_DIR"))
    return;
  if (qtDefaultHandler) qtDefaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  THostOptions options;
  try {
    options = ParseHostOptions(args);
  } catch (const std::exception& e) {
    std::cerr << "pmv21-host: " << e.what() << "\n" << HostUsage();
    return kExitUsage;
  }
  if (options.Help) {
    std::cout << HostUsage();
    return kExitOk;
  }
  std::vector<TScriptCommand> commands;
  if (!options.Script.empty()) {
    std::ifstream file(options.Script, std::ios::binary);
    if (!file) {
      std::cerr << "pmv21-host: cannot read the script " << options.Script << "\n";
      return kExitUsage;
    }
    std::stringstream text;
    text << file.rdbuf();
    try {
      commands = ParseScript(text.str());
    } catch (const std::exception& e) {
      std::cerr << "pmv21-host: " << options.Script << ": " << e.what() << "\n";
      return kExitUsage;
    }
  }
  // Without a display the program runs on the offscreen platform.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (options.Script.empty() && options.Screenshot.empty())
      std::cerr << "pmv21-host: no display, so the window is shown offscreen where nobody can close it;\n"
                   "  use --screenshot FILE or --script FILE, or stop the host with Ctrl+C\n";
  }
  qtDefaultHandler = qInstallMessageHandler(FilterQtMessages);
  QApplication app(argc, argv);
  QApplication::setApplicationName("pmv21-host");
  // The host ends when the program has ended, not when its last window closes.
  QApplication::setQuitOnLastWindowClosed(false);
  int code = kExitOk;
  {
    THostApp host(options, std::cout, std::cerr);
    code = host.Run(commands);
  }
  return code;
}
