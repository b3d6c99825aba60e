/*
 * Parses a command line, settles which naming service to ask, and then lists the bound components
 * or sends one request to a component's control object over CORBA. runRtmctl refuses a bad line
 * before it builds a Tool, whose constructor sets up the ORB and the root context that list and
 * command share. Both resolve control objects through one helper and turn CORBA failures into a
 * row's state or an exit status. The destructor destroys the ORB at the end of the run.
 */
#include "rtmctl.h"

#include <coil/Properties.h>
#include <coil/stringutil.h>
#include <rtm/LayerDefaults.h>
#include <rtm/NamingClient.h>
#include <rtm/NamingPath.h>
#include <rtm/OrbOptions.h>
#include <rtm/RTObject.h>

#include <RtmControl.hh>
#include <algorithm>
#include <iomanip>
#include <omniORB4/Naming.hh>

#include "tool_line.h"

namespace fv {
namespace tools {
namespace {

constexpr int kNoNaming = kExitUnreachable;
constexpr int kNoComponent = kExitNotRunning;
constexpr int kRefused = kExitRefused;

// The control IDL carries the return code as a short; a value the layer does not define
// is shown as such instead of being cast into the enum.
const char* returnCodeText(CORBA::Short rc) {
  if (rc < RTC::RTC_OK || rc > RTC::PRECONDITION_NOT_MET) return "UNKNOWN";
  return RTC::toString(static_cast<RTC::ReturnCode_t>(rc));
}

// The ORB and the root naming context for one run of the tool; the -t bound covers both
// the connection and every call, so a frozen component costs one time-out.
class Tool {
 public:
  // file_config: the -f file's settings, for its TLS files when it names them.
  Tool(const std::string& naming, const std::string& timeout_ms,
       const coil::Properties& file_config) {
    // Starts empty, so only the TLS keys named here reach the ORB from the file; its other
    // settings, a time-out among them, do not.
    coil::Properties config;
    for (const char* key : {"corba.ssl.ca_file", "corba.ssl.key_file",
                            "corba.ssl.key_password_file", "corba.ssl.key_password"}) {
      if (file_config.hasKey(key)) config.setProperty(key, file_config.getProperty(key));
    }
    config.setProperty("corba.call_timeout_ms", timeout_ms);
    config.setProperty("corba.connect_timeout_ms", timeout_ms);
    int argc = 0;
    char* argv[] = {nullptr};
    m_orb = rtm::OrbOptions(config).initOrb(argc, argv);
    const std::string loc = rtm::nameServiceLocation(naming);
    CORBA::Object_var obj = m_orb->string_to_object(loc.c_str());
    // Unchecked, because a checked narrow may ask the remote object for its type, one more call
    // that could wait for the time-out.
    m_root = CosNaming::NamingContext::_unchecked_narrow(obj);
  }
  ~Tool() {
    // An exception leaving a destructor would terminate the process and lose the exit status the
    // run has already settled.
    try {
      m_orb->destroy();
    } catch (const CORBA::Exception&) {
    }
  }

  int list(std::ostream& out, std::ostream& err) {
    CosNaming::BindingList_var bindings;
    CosNaming::BindingIterator_var rest;
    try {
      // Asks for up to 1000 bindings at once. The iterator for what is left is nil when nothing
      // is; otherwise it is an object on the server, destroyed here so that it does not linger
      // there.
      m_root->list(1000, bindings.out(), rest.out());
      if (!CORBA::is_nil(rest.in())) rest->destroy();
    } catch (const CORBA::Exception& e) {
      err << "rtmctl: naming service unreachable (" << e._name() << ")\n";
      return kNoNaming;
    }
    std::vector<ComponentRow> rows;
    for (CORBA::ULong i = 0; i < bindings->length(); ++i) {
      const CosNaming::Binding& b = bindings[i];
      if (b.binding_name.length() != 1 || std::string(b.binding_name[0].kind) != "rtc") continue;
      ComponentRow row;
      row.instance = b.binding_name[0].id.in();
      row.type = "-";
      try {
        RTMControl::ComponentControl_var ctl = control(row.instance);
        // Both remote calls finish before the row is touched, so a component that fails on the
        // second keeps the type "-" and is not left half filled.
        CORBA::String_var t = ctl->type_name();
        CORBA::String_var s = ctl->state();
        row.type = t.in();
        row.state = s.in();
      } catch (const CosNaming::NamingContext::NotFound&) {
        // NotFound is itself a CORBA::Exception, so its handler has to stand first or an unbound
        // control object would show as UNREACHABLE.
        row.state = "NO-CONTROL";
      } catch (const CORBA::Exception&) {
        row.state = "UNREACHABLE";
      }
      rows.push_back(row);
    }
    writeComponentList(rows, out);
    return 0;
  }

  int command(const std::string& what, const std::string& instance, std::ostream& out,
              std::ostream& err) {
    RTMControl::ComponentControl_var ctl;
    // The lookup is caught apart from the calls, so a failure here blames the naming service and a
    // failure below blames the component.
    try {
      ctl = control(instance);
    } catch (const CosNaming::NamingContext::NotFound&) {
      err << "rtmctl: " << instance << " is not bound in the naming service\n";
      return kNoComponent;
    } catch (const CORBA::Exception& e) {
      err << "rtmctl: naming service unreachable (" << e._name() << ")\n";
      return kNoNaming;
    }
    try {
      if (what == "exit") {
        // No state is read after this request, since a component on its way out may no longer
        // answer.
        ctl->exit();
        out << instance << " exit requested\n";
        return 0;
      }
      if (what != "state") {
        // Zero means accepted. On a refusal the state is read for the message; if that read fails,
        // the handler below answers with kNoComponent instead of kRefused.
        CORBA::Short rc = 0;
        if (what == "activate") rc = ctl->activate();
        if (what == "deactivate") rc = ctl->deactivate();
        if (what == "reset") rc = ctl->reset();
        if (rc != 0) {
          CORBA::String_var s = ctl->state();
          err << "rtmctl: " << what << " " << instance << " refused: " << returnCodeText(rc)
              << " (state " << s.in() << ")\n";
          return kRefused;
        }
      }
      // Reached directly by state, and by the other requests once accepted, so activate prints the
      // state read after its call.
      CORBA::String_var s = ctl->state();
      out << instance << ' ' << s.in() << '\n';
      return 0;
    } catch (const CORBA::Exception& e) {
      err << "rtmctl: " << instance << " does not answer (" << e._name() << ")\n";
      return kNoComponent;
    }
  }

 private:
  // Gives the caller a reference to release, hence the _var at both call sites. An unbound name
  // comes out of resolve as NotFound, which both callers tell apart from other failures.
  RTMControl::ComponentControl_ptr control(const std::string& instance) {
    CORBA::Object_var obj =
        m_root->resolve(rtm::toName(rtm::componentObjectPath(instance, "control")));
    return RTMControl::ComponentControl::_unchecked_narrow(obj);
  }

  CORBA::ORB_var m_orb;
  CosNaming::NamingContext_var m_root;
};

}  // namespace

void writeComponentList(const std::vector<ComponentRow>& rows, std::ostream& out) {
  if (rows.empty()) {
    out << "no components in the naming service\n";
    return;
  }
  // Columns at least as wide as they always were, wider when a name needs it.
  size_t instance_width = 24;
  size_t type_width = 16;
  for (const ComponentRow& row : rows) {
    instance_width = std::max(instance_width, row.instance.size());
    type_width = std::max(type_width, row.type.size());
  }
  for (const ComponentRow& row : rows) {
    // setw holds for one item only, so each padded cell sets its own; the state comes last and
    // unpadded.
    out << std::left << std::setw(static_cast<int>(instance_width)) << row.instance << ' '
        << std::setw(static_cast<int>(type_width)) << row.type << ' ' << row.state << '\n';
  }
}

int runRtmctl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string naming;
  std::string config_file;
  double timeout_s = 2;
  unsigned int old_timeout_ms = 0;
  std::vector<std::string> rest;
  CLI::App app(
      "Lists the components bound in the naming service and drives their control objects.\n"
      "  rtmctl [-n host:port] [-f FILE] [--timeout S] list\n"
      "  rtmctl [-n host:port] [-f FILE] [--timeout S] "
      "state|activate|deactivate|reset|exit <instance>",
      "rtmctl");
  // As before the shared parser, a later -n or -f wins over an earlier one: a wrapper may
  // put its defaults first and the caller's choice after them.
  app.add_option("-n", naming, "the naming service: host:port, a socket path or ssl:host:port")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("-f", config_file, "a configuration file, for corba.nameservers and its TLS files")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  CLI::Option* timeout =
      addTimeoutOption(app, timeout_s, 0.001, "the bound of the connection and of every call");
  // The old form, in ms: the system scripts and tests still write it.
  CLI::Option* old_timeout = app.add_option("-t", old_timeout_ms, "old form of --timeout, in ms")
                                 ->check(CLI::Range(1u, 4294967295u))
                                 ->excludes(timeout);
  app.add_option("command", rest, "list, or state|activate|deactivate|reset|exit <instance>");
  const int parsed = parseToolLine(app, args, out, err);
  // Zero or more is the final exit status, as for --help or a refused option; a negative result
  // means go on.
  if (parsed >= 0) return parsed;
  // Adding 0.5 before the cut rounds to the nearest millisecond: 0.0126 s gives 13.1, so 13. The
  // lower limit of 0.001 s gives 1.5, so 1, and not 0.
  const std::string timeout_ms =
      old_timeout->count() > 0 ? std::to_string(old_timeout_ms)
                               : std::to_string(static_cast<unsigned long>(timeout_s * 1000 + 0.5));
  coil::Properties config;
  if (!config_file.empty() && !config.load(config_file)) {
    return refuseLine(err, "rtmctl", "cannot read " + config_file);
  }
  // The order of choice is -n, then the file's first server, then the layer's default.
  if (naming.empty()) {
    // Of a list of naming services, the tool asks the first.
    const std::vector<std::string> servers =
        coil::splitList(config.getProperty("corba.nameservers"));
    if (!servers.empty()) naming = servers[0];
  }
  if (naming.empty()) naming = rtm::layerDefault("corba.nameservers");
  static const std::vector<std::string> with_instance = {"state", "activate", "deactivate", "reset",
                                                         "exit"};
  const bool is_list = rest.size() == 1 && rest[0] == "list";
  const bool is_cmd = rest.size() == 2 && std::find(with_instance.begin(), with_instance.end(),
                                                    rest[0]) != with_instance.end();
  // Has to come before the refusal below, which reads rest[0].
  if (rest.empty()) return refuseLine(err, "rtmctl", "no command");
  if (!is_list && !is_cmd) {
    return refuseLine(err, "rtmctl",
                      "\"" + rest[0] + "\" followed by " + std::to_string(rest.size() - 1) +
                          " word(s) is no command");
  }
  try {
    // Only a line that passed the checks above gets here, so bad use starts no ORB.
    Tool tool(naming, timeout_ms, config);
    return is_list ? tool.list(out, err) : tool.command(rest[0], rest[1], out, err);
  } catch (const CORBA::Exception& e) {
    err << "rtmctl: " << e._name() << "\n";
    return kNoNaming;
  }
}

}  // namespace tools
}  // namespace fv
