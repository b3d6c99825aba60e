/*
 * Runs a component program from its command line to its exit status. The arguments are checked
 * completely before the middleware starts, so a bad line ends with 1 and no side effects there.
 * After that the manager reads the configuration, the root folder and limits are set from it, and
 * activation calls moduleInit to create the component. Globals carry the caller's choices into
 * that callback and its outcome back out.
 */
#include "common/component_frame.h"

#include <rtm/Limits.h>
#include <rtm/Wake.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "common/log.h"
#include "common/mailbox.h"
#include "common/paths.h"

namespace fv {
namespace {
namespace fs = std::filesystem;

constexpr char kRootKey[] = "system.c_root";

// The manager's callback is a plain function that receives only the manager, so what it needs is
// kept here. The type name is held as a pointer and must outlive the run.
RegisterFunction g_register = nullptr;
const char* g_typeName = nullptr;
// Set while --version asks the registration function for the profile.
coil::Properties* g_profileSink = nullptr;

// Another program runs under the instance name (the layer said so), or a tool's
// component could not be created: this one ends with 1.
bool g_refused = false;
CreateFailure g_onCreateFailure = CreateFailure::kAbort;

// Creates the one component. When that fails without an abort, it sets g_refused and asks the
// manager to end, so that runComponentProgram returns 1 and not the 0 of a normal stop.
void moduleInit(RTC::Manager* manager) {
  g_register(manager);
  if (manager->createComponent(g_typeName) != nullptr) return;
  if (manager->creationRefused()) {
    g_refused = true;
    manager->terminate();
    return;
  }
  std::cerr << "Component create failed." << std::endl;
  if (g_onCreateFailure == CreateFailure::kAbort) std::abort();
  g_refused = true;
  manager->terminate();
}

std::string programName(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return "program";
  return fs::path(argv0).filename().string();
}

// Why `file` cannot be read as a configuration, or "" when it can. Only the name is
// checked: a pipe given as -f is read once, by the manager.
std::string unreadable(const std::string& file) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec) return ec.message();
  if (fs::is_directory(status)) return "it is a folder";
  // Cleared first, so that a failed open which sets no errno is reported as a refused access and
  // not as success.
  errno = 0;
  std::FILE* f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return std::strerror(errno != 0 ? errno : EACCES);
  std::fclose(f);
  return "";
}

// Whether a readable configuration file sets the root; a pipe is not read here.
bool setsRoot(const std::string& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return false;
  coil::Properties lines;
  return lines.load(file) && lines.hasKey(kRootKey);
}

EntryCommand refuse(std::string why) {
  EntryCommand refused;
  refused.action = EntryCommand::Action::kRefuse;
  refused.refusal = std::move(why);
  return refused;
}

}  // namespace

namespace detail {
// Component registration goes through here so that --version can read the profile without a
// running manager. In that mode the manager is null and the function returns before touching it,
// so a registration function must not use the manager on its own.
bool registerFactory(RTC::Manager* manager, coil::Properties& profile, RTC::RtcNewFunc create,
                     RTC::RtcDeleteFunc destroy) {
  if (g_profileSink != nullptr) {
    *g_profileSink = profile;
    return true;
  }
  return manager->registerFactory(profile, create, destroy);
}
}  // namespace detail

std::string entryUsage(const std::string& program) {
  return "usage: " + program +
         " [-f FILE]... [-o \"key: value\"]... [-ORB<option> VALUE]...\n"
         "       " +
         program +
         " --help | --version\n"
         "  -f FILE           configuration lines \"key: value\"; a later file wins\n"
         "  -o \"key: value\"   one configuration line; wins over every file\n"
         "  -ORB<option> V    an omniORB option, passed to the ORB as it is\n"
         "  --help, -h        this text\n"
         "  --version         the component's type name and version\n"
         "A relative system.c_root is taken from the folder of the file that sets it (from\n"
         "the current folder when -o sets it); the root in use is printed at start.\n"
         "Runs until SIGINT, SIGTERM or \"rtmctl exit\". Exit status: 0 then; 1 when the\n"
         "command line or a configuration file is refused, or the middleware cannot start.\n";
}

// Finds the folder a relative root is taken from. The last -f file that sets the root wins, as its
// value does: with a/x.conf and b/y.conf both setting it, the result is the absolute path of b. An
// -o that sets it wins wherever it stands, and the empty result then means the current folder.
std::string cRootBase(const std::vector<std::string>& args) {
  std::string base;
  bool from_option = false;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-f") {
      const std::string& file = args[++i];
      if (setsRoot(file)) {
        std::error_code ec;
        base = fs::absolute(file, ec).parent_path().string();
      }
    } else if (args[i] == "-o") {
      coil::Properties line;
      if (line.loadLine(args[++i]) && line.hasKey(kRootKey)) from_option = true;
    }
  }
  return from_option ? std::string() : base;
}

// Reads the arguments from left to right and stops at the first one it must refuse, even when
// --help came before it. Values of -ORB options are skipped unchecked, since the ORB judges them
// itself.
EntryCommand readEntryCommand(const std::vector<std::string>& args) {
  EntryCommand command;
  bool help = false;
  bool version = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      version = true;
      continue;
    }
    const bool takes_value = arg == "-f" || arg == "-o" || arg.compare(0, 4, "-ORB") == 0;
    if (!takes_value) return refuse("unknown argument \"" + arg + "\" (see --help)");
    if (i + 1 >= args.size()) return refuse(arg + " wants a value (see --help)");
    const std::string& value = args[++i];
    if (arg == "-f") {
      const std::string why = unreadable(value);
      if (!why.empty()) return refuse("cannot read the configuration file " + value + ": " + why);
    } else if (arg == "-o") {
      coil::Properties line;
      if (!line.loadLine(value)) {
        return refuse("-o wants a \"key: value\" line, not \"" + value + "\"");
      }
    }
  }
  command.c_root_base = cRootBase(args);
  // A request for the usage wins over a line that would run, whatever else it holds.
  if (help)
    command.action = EntryCommand::Action::kHelp;
  else if (version)
    command.action = EntryCommand::Action::kVersion;
  return command;
}

// With the base /etc/fv, the root "data" becomes /etc/fv/data and "../x/" becomes /etc/x. An empty
// root gives the base itself, and a lone "/" keeps its slash. The path is normalised as text only,
// so it need not exist and links are not followed.
std::string resolveCRoot(const std::string& root, const std::string& base) {
  std::error_code ec;
  fs::path from = base.empty() ? fs::current_path(ec) : fs::absolute(base, ec);
  fs::path resolved = fs::path(root).is_absolute() ? fs::path(root) : from / root;
  std::string text = resolved.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void installMailboxWake() { setMailboxSetHook(&rtm::noteMailboxSet); }

int runComponentProgram(int argc, char** argv, RegisterFunction registerFn, const char* typeName,
                        CreateFailure on_create_failure) {
  const std::string program = programName(argc > 0 ? argv[0] : nullptr);
  // The guard matters when argc is 0, because argv + 1 would then lie behind the end of the range.
  const EntryCommand command = readEntryCommand(
      argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>());
  switch (command.action) {
    case EntryCommand::Action::kHelp:
      std::cout << entryUsage(program) << std::flush;
      return 0;
    case EntryCommand::Action::kVersion: {
      coil::Properties profile;
      // The sink is set only around this one call; left in place, it would catch later
      // registrations and no factory would reach the manager.
      g_profileSink = &profile;
      registerFn(nullptr);
      g_profileSink = nullptr;
      std::cout << program << ": " << profile.getProperty("type_name", typeName) << ' '
                << profile.getProperty("version", "(no version)") << std::endl;
      return 0;
    }
    case EntryCommand::Action::kRefuse:
      log() << "[error]" << program << ": " << command.refusal << std::endl;
      return 1;
    case EntryCommand::Action::kRun:
      break;
  }

  g_register = registerFn;
  g_typeName = typeName;
  g_onCreateFailure = on_create_failure;

  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager = RTC::Manager::init(argc, argv);
  // The merged configuration no longer tells which file set the root, so the folder found while
  // reading the arguments is passed in. The root has to be fixed before activation, as components
  // created there may already open files below it.
  setCRoot(resolveCRoot(manager->getConfig().getProperty(kRootKey, ""), command.c_root_base));
  setLoggedTextLimit(rtm::limits().logged_text_bytes);
  log() << "[debug]" << kRootKey << " = " << cRoot() << std::endl;
  // Has to come before activateManager, which calls it.
  manager->setModuleInitProc(moduleInit);
  installMailboxWake();
  // Without an ORB (its endpoint taken, say) there is nothing to run: end at once
  // rather than wait for a signal with no component.
  if (!manager->activateManager()) return 1;
  // Blocks until the manager is shut down; only after that does g_refused hold the final answer
  // for the exit status.
  manager->runManager(false);
  return g_refused ? 1 : 0;
}

}  // namespace fv
