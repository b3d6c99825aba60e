// fvconsole: the operator console. Hosts the Orchenza component, takes the operator's
// commands from its command line, or else one line at a time from standard input, and
// prints Regento's mode, each completion code with its meaning and the views received.
#include <arpa/inet.h>
#include <coil/stringutil.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <rtm/NamingClient.h>
#include <unistd.h>

#include <RtmControl.hh>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Orchenza.h"
#include "common/code_page_path.h"
#include "common/component_frame.h"
#include "common/log.h"
#include "common/paths.h"
#include "console_commands.h"
#include "console_session.h"
#include "tool_stores.h"
#include "web_console.h"

namespace fs = std::filesystem;

namespace {

using namespace fv::tools;

const char* const kUsage =
    "usage: fvconsole [-f FILE]... [-o \"key: value\"]... [-ORB<option> VALUE]... [COMMAND]...\n"
    "       fvconsole [OPTION]... --http [ADDRESS:]PORT [COMMAND]...\n"
    "       fvconsole --help | --version\n"
    "Hosts the console component Orchenza0. With commands on the command line it runs them\n"
    "in order and ends; without, it reads commands from standard input, one line at a time,\n"
    "until its end or \"quit\". Regento's mode and each completion code are printed as they\n"
    "change, with their meaning and how long the request took.\n"
    "Settings: fvconsole.completion_wait_s (600) how long \"wait\" waits; fvconsole.take_wait_ms\n"
    "(5000) how long a request waits for Regento to take the last one of its kind;\n"
    "fvconsole.answer_wait_ms (5000) how long the start waits for Regento's first answer;\n"
    "Orchenza0.conf.default.map_kind (0) the map kind the map-change mailbox starts with.\n"
    "With --http (or fvconsole.http: ADDRESS:PORT) it serves the console as a web page, on\n"
    "loopback unless an address is given, until it is stopped (SIGINT, SIGTERM); off loopback\n"
    "every page and request needs the token it prints (or fvconsole.http_token), and on\n"
    "0.0.0.0 or [::] the address it prints is one another host can use.\n"
    "Mode 7's text says when Regento starts up again, from regento.error_recovery_ms.\n"
    "Exit status, from the tools' one table: the first command that does not succeed gives\n"
    "it (on standard input the console goes on after it): 0 done, 1 a failure completion, a\n"
    "view not saved or the page's server not started, 2 bad use (nothing set), 3 the\n"
    "middleware cannot start, 5 refused by Regento, 6 no completion in time or the last\n"
    "request not taken, 8 a completion code of no known meaning.\n";

fv::tools::Orchenza* g_console = nullptr;

// Whether Regento's component is active, as its control object ("<instance>.rtc/control")
// says. The instance is the one the status mailbox is joined to. Answers are kept for a
// second, so a Regento that stays in mode 0 costs one call a second, not one a cycle.
class RegentoActivity {
 public:
  explicit RegentoActivity(RTC::Manager& manager)
      : m_naming(manager.getORB(), manager.namingAddress()) {
    m_naming.setCallTimeout(500);
    const std::string joined = coil::trim(
        manager.getConfig().getProperty("connect.Orchenza0.OrchenzaMgrStsServ.OrchenzaMgrSts"));
    const std::string instance = joined.substr(0, joined.find('.'));
    m_path = (instance.empty() ? std::string("Regento0") : instance) + ".rtc/control";
  }

  std::optional<bool> operator()() {
    const auto now = std::chrono::steady_clock::now();
    if (m_askedAt && now - *m_askedAt < std::chrono::seconds(1)) return m_last;
    m_askedAt = now;
    m_last = ask();
    return m_last;
  }

 private:
  std::optional<bool> ask() {
    if (CORBA::is_nil(m_control.in())) {
      CORBA::Object_var obj;
      if (m_naming.resolve(m_path, obj) != rtm::NamingClient::Result::kOk) return std::nullopt;
      m_control = RTMControl::ComponentControl::_unchecked_narrow(obj);
    }
    try {
      CORBA::String_var state = m_control->state();
      const std::string text = state.in();
      if (text == "ACTIVE") return true;
      if (text == "INACTIVE" || text == "CREATED") return false;
      return std::nullopt;  // its error state: the layer brings it back by itself
    } catch (const CORBA::Exception&) {
      m_control = RTMControl::ComponentControl::_nil();  // resolved again next time
      return std::nullopt;
    }
  }

  rtm::NamingClient m_naming;
  std::string m_path;
  RTMControl::ComponentControl_var m_control;
  std::optional<std::chrono::steady_clock::time_point> m_askedAt;
  std::optional<bool> m_last;
};

void moduleInit(RTC::Manager* manager) {
  OrchenzaInit(manager);
  g_console = dynamic_cast<fv::tools::Orchenza*>(manager->createComponent("Orchenza"));
  if (g_console == nullptr) {
    std::cerr << "Component create failed." << std::endl;
    std::abort();
  }
  // Told before the component's first cycle, so its first mode line is already true.
  g_console->board().setErrorRecovery(errorRecoveryOf(manager->getConfig()));
  auto activity = std::make_shared<RegentoActivity>(*manager);
  g_console->setRegentoActiveProbe([activity] { return (*activity)(); });
}

// The host of a URL another machine can use for a console bound to `bound`: an address
// that listens on every interface is no address to visit, so the first address of an
// interface that is up and not loopback (of the same family) is named, else this host's
// name.
std::string reachableHost(const std::string& bound) {
  const bool any4 = bound == "0.0.0.0", any6 = bound == "::" || bound == "[::]";
  if (!any4 && !any6) return bound;
  std::string found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (const ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
      if (a->ifa_addr == nullptr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK))
        continue;
      char text[INET6_ADDRSTRLEN] = {};
      if (a->ifa_addr->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                    sizeof(text));
        found = text;
      } else if (any6 && a->ifa_addr->sa_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
        if (IN6_IS_ADDR_LINKLOCAL(&address)) continue;  // needs a zone another host lacks
        ::inet_ntop(AF_INET6, &address, text, sizeof(text));
        found = text;
      }
    }
    ::freeifaddrs(list);
  }
  if (found.empty()) {
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) == 0 && name[0] != '\0') found = name;
  }
  return found.empty() ? bound : found;
}

std::chrono::milliseconds setting(const coil::Properties& config, const char* key,
                                  unsigned long scale, std::chrono::milliseconds fallback) {
  if (!config.hasKey(key)) return fallback;
  unsigned long value = 0;
  if (!coil::stringTo(config.getProperty(key), value) || value == 0) {
    fv::log() << "[error]" << key << " is not a whole number from 1 = " << config.getProperty(key)
              << ", " << fallback.count() / scale << " is used" << std::endl;
    return fallback;
  }
  return std::chrono::milliseconds(value * scale);
}

// Reads standard input line by line; a stop asked of the program (SIGINT, SIGTERM) ends
// a console that waits for its operator, through the manager's stop descriptor, so an
// idle console sleeps until a line or the stop comes.
class LineReader {
 public:
  explicit LineReader(RTC::Manager& manager) : m_manager(manager) {}
  bool next(std::string& line) {
    for (;;) {
      const size_t end = m_buffer.find('\n');
      if (end != std::string::npos) {
        line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return true;
      }
      if (m_eof) {
        if (m_buffer.empty()) return false;
        line.swap(m_buffer);
        m_buffer.clear();
        return true;
      }
      if (m_manager.shutdownRequested()) return false;
      const int stop = m_manager.shutdownRequestFd();
      pollfd fds[2] = {{0, POLLIN, 0}, {stop, POLLIN, 0}};
      // Without a stop descriptor, the old look every 100 ms.
      if (::poll(fds, stop >= 0 ? 2 : 1, stop >= 0 ? -1 : 100) <= 0) continue;
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(0, chunk, sizeof(chunk));
      if (n <= 0) {
        m_eof = true;
      } else {
        m_buffer.append(chunk, static_cast<size_t>(n));
      }
    }
  }

 private:
  RTC::Manager& m_manager;
  std::string m_buffer;
  bool m_eof = false;
};

int runCommands(ConsoleSession& session, const std::vector<ConsoleCommand>& commands) {
  for (const ConsoleCommand& c : commands) {
    const int code = session.run(c);
    if (code != kExitDone) return code;
  }
  return kExitDone;
}

int runStandardInput(ConsoleSession& session, RTC::Manager& manager) {
  int first = kExitDone;
  LineReader reader(manager);
  std::string line;
  while (reader.next(line)) {
    bool quit = false;
    const int code = session.runLine(line, LineSource::kText, quit);
    if (quit) break;
    if (first == kExitDone) first = code;
  }
  return first;
}

// The console's folder: the page's files are installed beside the program.
std::string programFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

// The page's server, listening once this returns; nothing (with the reason printed) when
// the address is refused or cannot be bound.
std::unique_ptr<WebConsole> startWeb(const std::string& flag, coil::Properties& config,
                                     const std::string& c_root_base, SessionLimits limits,
                                     const std::string& program, int& code) {
  WebSettings web;
  const std::string address = flag.empty() ? config.getProperty("fvconsole.http") : flag;
  std::string why;
  if (!parseHttpAddress(coil::trim(address), web.host, web.port, why)) {
    std::cerr << program << ": --http " << why << std::endl;
    code = kExitBadUse;
    return nullptr;
  }
  web.token = coil::trim(config.getProperty("fvconsole.http_token"));
  web.page_root = config.getProperty("fvconsole.web_root");
  if (web.page_root.empty()) web.page_root = programFolder() + "/fvconsole-web";
  if (config.hasKey("fvconsole.leaflet_root"))
    web.leaflet_root = config.getProperty("fvconsole.leaflet_root");
  // The tile folders lie where the system's programs keep them: below its "c:/".
  fv::setCRoot(fv::resolveCRoot(config.getProperty("system.c_root", ""), c_root_base));
  web.tile_root = fv::utf8LocalPath(fv::kTileRoot);
  // The stores' catalogues, where their programs keep them.
  const fv::stores::CatalogueSettings maps =
      fv::tools::storeCatalogueSettings(config, "MapDataStore", fv::kMapDataDatabase);
  web.map_database = maps.database;
  web.photo_database =
      fv::tools::storeCatalogueSettings(config, "AdditionalDataStore", fv::kAdditionalDataDatabase)
          .database;
  web.store_backend = maps.backend;
  web.store_connection = maps.connection;
  auto console = std::make_unique<WebConsole>(g_console->keys(), g_console->board(),
                                              g_console->views(), limits, web);
  if (!console->start(why)) {
    // The page's own server, not the middleware: the start was tried and failed.
    std::cerr << program << ": " << why << std::endl;
    code = kExitFailed;
    return nullptr;
  }
  const std::string shown = reachableHost(web.host);
  const std::string host =
      shown.find(':') != std::string::npos && shown.front() != '[' ? "[" + shown + "]" : shown;
  fv::log() << "web console at http://" << host << ":" << console->port() << "/"
            << (console->needsToken() ? "?token=" + console->token() : std::string()) << std::endl;
  if (console->needsToken()) fv::log() << "web console token: " << console->token() << std::endl;
  return console;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = std::filesystem::path(argv[0]).filename().string();
  // The middleware's options come first; the first other word starts the commands.
  std::vector<std::string> options, words;
  std::string http;
  bool web = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (words.empty() && arg == "--http") {
      if (i + 1 >= argc) {
        std::cerr << program << ": --http wants [ADDRESS:]PORT" << std::endl;
        return kExitBadUse;
      }
      http = argv[++i];
      web = true;
      continue;
    }
    const bool takes_value = arg == "-f" || arg == "-o" || arg.compare(0, 4, "-ORB") == 0;
    if (!words.empty() || !(takes_value || arg == "--help" || arg == "-h" || arg == "--version")) {
      words.push_back(arg);
      continue;
    }
    options.push_back(arg);
    if (takes_value && i + 1 < argc) options.push_back(argv[++i]);
  }
  const fv::EntryCommand entry = fv::readEntryCommand(options);
  switch (entry.action) {
    case fv::EntryCommand::Action::kHelp:
      std::cout << kUsage << kCommandHelp << std::flush;
      return kExitDone;
    case fv::EntryCommand::Action::kVersion:
      std::cout << program << ": Orchenza "
                << coil::Properties(orchenzaProfile()).getProperty("version") << std::endl;
      return kExitDone;
    case fv::EntryCommand::Action::kRefuse:
      std::cerr << program << ": " << entry.refusal << std::endl;
      return kExitBadUse;
    case fv::EntryCommand::Action::kRun:
      break;
  }
  // Every command is checked before the console starts, so a mistyped line sets nothing.
  const ParsedCommands parsed = parseCommands(words);
  if (!parsed.refusal.empty()) {
    std::cerr << program << ": " << parsed.refusal << std::endl;
    return kExitBadUse;
  }

  std::vector<char*> manager_argv = {argv[0]};
  for (std::string& o : options) manager_argv.push_back(&o[0]);
  manager_argv.push_back(nullptr);
  int manager_argc = static_cast<int>(manager_argv.size()) - 1;
  RTC::Manager* manager = RTC::Manager::init(manager_argc, manager_argv.data());
  fv::installMailboxWake();
  coil::Properties& config = manager->getConfig();
  // The console runs whatever the shared list of components to activate says.
  const std::string active = config.getProperty("manager.components.preactivation");
  bool listed = false;
  for (const std::string& name : coil::splitList(active, ','))
    listed = listed || name == "Orchenza0";
  if (!listed) {
    config.setProperty("manager.components.preactivation",
                       active.empty() ? std::string("Orchenza0") : active + ", Orchenza0");
  }
  SessionLimits limits;
  limits.completion_wait =
      setting(config, "fvconsole.completion_wait_s", 1000, limits.completion_wait);
  limits.take_wait = setting(config, "fvconsole.take_wait_ms", 1, limits.take_wait);
  const auto answer_wait =
      setting(config, "fvconsole.answer_wait_ms", 1, std::chrono::milliseconds(5000));

  manager->setModuleInitProc(moduleInit);
  if (!manager->activateManager()) {
    // As rtmctl says an ORB that does not start: the system is out of reach.
    std::cerr << program << ": the middleware cannot start" << std::endl;
    return kExitUnreachable;
  }
  manager->runManager(true);

  StatusBoard& board = g_console->board();
  board.setStopCheck([manager] { return manager->shutdownRequested(); });
  std::unique_ptr<WebConsole> page;
  if (web || config.hasKey("fvconsole.http")) {
    int code = kExitDone;
    page = startWeb(http, config, entry.c_root_base, limits, program, code);
    if (!page) {
      manager->terminate();
      manager->shutdown();
      return code;
    }
  }
  // A completion already posted is read in the first poll and printed as an earlier one;
  // waiting for that poll keeps it from being taken for the answer to the first request.
  if (!board.waitFirstAnswer(ConsoleClock::now() + answer_wait)) {
    fv::log() << "Regento has not answered within " << answer_wait.count()
              << " ms: requests wait in their mailboxes until it takes them" << std::endl;
  }
  ConsoleSession session(g_console->keys(), board, g_console->views(), limits,
                         [](const std::string& line) { fv::log() << line << std::endl; });
  int code = kExitDone;
  if (page) {
    // The page is the operator's front end until the program is asked to stop.
    code = runCommands(session, parsed.commands);
    while (!manager->shutdownRequested())
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    page.reset();  // before the component it watches goes
  } else {
    code = parsed.commands.empty() ? runStandardInput(session, *manager)
                                   : runCommands(session, parsed.commands);
  }
  manager->terminate();
  manager->shutdown();
  return code;
}
