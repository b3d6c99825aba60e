// fvclient: sends one request to a program of the system through the naming service
// and waits for the notice that answers it.
//
//   fvclient [-n host:port] [--timeout S] [--poll-ms N] make-tiles P1 P2 P3 P4 P5 P6 P7 P8
//   fvclient ... register-photos TEXT          image store, notice 0 / 1
//   fvclient ... make-plan-list KIND           image store, notice 2 / 3
//   fvclient ... plan-list KIND                image store, prints the list
//   fvclient ... coordinate-query P1 .. P8     image store, notice 6 / 7, prints the records
//   fvclient ... shot-query P1 P2 P3 P4        image store, notice 8 / 9, prints the records
//   fvclient ... register-tiles PATH           map store, notice 0 / 1
//   fvclient ... map-info MAP ZOOM             map store, notice 2 / 3, prints the info text
//   fvclient ... map-tile MAP ZOOM X Y         map store, notice 4 / 5, prints the tile record
//   fvclient ... make-synthesis-list KIND      map store, notice 6 / 7
//   fvclient ... synthesis-list                map store, prints the list
//   fvclient ... delete-synthesis-plan NO      map store, notice 10 / 11
//   fvclient ... take-notice add|map S [S ...] waits for a notice of one of the statuses
//   fvclient --help | --version
//
// A notice is taken as every client of the system takes it: a get, and once it is one
// of ours, the emptying set (4294967295, 4294967295); a notice for another client is
// left alone. One of ours that is already there before the request goes out was left by
// an earlier request (a client that gave up): it is emptied first, with a line, so that
// it is never taken for the answer. Prints "notice = <status>, <detail>". The notice is
// polled every 20 ms (--poll-ms: as slowly as a client that polls once per cycle, for
// tests of the shared mailbox). Names that are not bound yet are asked for again until
// the time-out, so a program that is still starting is waited for; a naming service
// that does not answer is said at once.
//
// The stores write the answers of the queries to data ports before their notice: the
// coordinate records to "Parqueta0.inCoordAdditinalData", the shot records to
// "Rovanta0.inAdditinalData", the map info and tile record to
// "Vistrel0.inMapAdditinalDataInfo" and "Vistrel0.inMapAdditinalData" (the shipped
// configuration's connect.* lines). While that program is not running, fvclient binds
// an in-port of its own at the same name ("<instance>.rtc/<port>.inport"), where the
// store's joiner finds it, prints each text it receives as "text = <text>" and unbinds
// it at the end. A running program keeps its name and its answer.
//
// make-tiles is not sent when Parqueta0's request mailbox already holds the same eight
// values: the component takes a request only when it differs from the last one it
// took, so the same values again would wait for a notice that never comes.
//
// Every argument is checked before anything is sent: the IDL's unsigned longs take a
// whole number from 0 to 4294967295, its doubles a finite number; anything else is bad
// use, so a mistyped value never reaches a program wrapped or cut short.
//
// Options may stand anywhere on the line; a later -n, --timeout or --poll-ms wins over
// an earlier one. --help and --version print to standard output and end with 0
// wherever they stand.
//
// Thread-safety: parseArguments is a pure function; runInvocation initialises nothing
// itself but drives the ORB it is given, from one thread.
#pragma once

#include <omniORB4/CORBA.h>
#include <rtm/LayerDefaults.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "tool_contract.h"

namespace fv {
namespace tools {

// Exit statuses: the rows of the tools' one table that a request can end with.
constexpr int kClientDone = kExitDone;              // the success notice; a list printed
constexpr int kClientFailed = kExitFailed;          // the failure notice
constexpr int kClientBadUse = kExitBadUse;          // the command line is refused; nothing sent
constexpr int kClientNoNaming = kExitUnreachable;   // the naming service does not answer
constexpr int kClientNotRunning = kExitNotRunning;  // the program is not bound, or bound but gone
constexpr int kClientRefused = kExitRefused;        // the program refused (set result not 0)
constexpr int kClientNoAnswer = kExitTimeOut;       // no notice within the time-out
constexpr int kClientRepeated = kExitRepeated;      // make-tiles: the values Parqueta0 holds
constexpr int kClientBroken = kExitBroken;          // a call failed midway, or an unknown notice

// N -> std::uint32_t, R -> double, S and M -> std::string.
using ArgValue = std::variant<std::uint32_t, double, std::string>;
using ArgValues = std::vector<ArgValue>;

// Where the notice that answers a command is taken.
enum class NoticeFrom {
  kNone,      // the command prints what it got and ends
  kTiles,     // Parqueta0's tile notice: the first notice there is ours
  kAddStore,  // the image store's notice, success or failure status of the row
  kMapStore,  // the map store's notice, success or failure status of the row
  kArgument,  // take-notice: the mailbox and the statuses come from the arguments
};

class Session;

// Sends the request; kRequestSent, or the exit status when it did not go out.
constexpr int kRequestSent = -1;
using SendRequest = int (*)(Session& session, const ArgValues& values);

// One sub-command: what it takes, what it sends, how its answer is waited for.
struct Command {
  const char* name;
  // One letter per argument: N an IDL unsigned long, R an IDL double, S an IDL string
  // as given, M a store's notice mailbox ("add" the image store's, "map" the map
  // store's); a final '+' lets the last argument be given again and again.
  const char* args;
  SendRequest send;
  NoticeFrom notice;
  // The notice's status that ends with kClientDone, and the one that ends with
  // kClientFailed; any other status (make-tiles takes whatever comes) is kClientBroken.
  std::uint32_t success;
  std::uint32_t failure;
  // Why the program refuses a request (its set returning non-zero), for the user.
  const char* refusal;
  // The in-port the program's answer is written to ("" when none), and whether it
  // carries one text (RTC::TimedString) or a list of them (RTC::TimedStringSeq).
  const char* answer_port;
  bool answer_is_list;
};

const std::vector<Command>& commands();

struct ClientOptions {
  std::string naming = rtm::layerDefault("corba.nameservers");
  double timeout_s = 60;
  int poll_ms = 20;
};

// A command line taken apart. With help or version, `shown` (the usage text or the
// version line) is printed and the program ends with 0; with usage_error nothing may be
// sent: `error` is the reason that the one refused line gives, and the program ends with
// `exit_code`.
struct Invocation {
  ClientOptions options;
  const Command* command = nullptr;
  ArgValues values;
  bool help = false;
  bool version = false;
  std::string shown;
  bool usage_error = false;
  std::string error;
  int exit_code = kClientDone;
};

// args: the command line without the program name.
Invocation parseArguments(const std::vector<std::string>& args);

// Sends the request of `invocation` (parsed without error) and waits for its answer;
// returns the exit status. Notices and answers go to `out`, what went wrong to `err`.
// CORBA exceptions from the calls are left to the caller (kClientBroken).
int runInvocation(CORBA::ORB_ptr orb, const Invocation& invocation, std::ostream& out,
                  std::ostream& err);

}  // namespace tools
}  // namespace fv
