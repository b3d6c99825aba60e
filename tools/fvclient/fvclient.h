// fvclient: sends one request to a program of the system through the naming service
// and waits for the notice that answers it.
//
//   fvclient [-n host:port] [--timeout S] [--poll-ms N] make-tiles P1 P2 P3 P4 P5 P6 P7 P8
//   fvclient ... register-photos TEXT          image store, notice 0 / 1
//   fvclient ... make-plan-list KIND           image store, notice 2 / 3
//   fvclient ... plan-list KIND                image store, prints the list
//   fvclient ... coordinate-query P1 .. P8     image store, notice 6 / 7
//   fvclient ... shot-query P1 P2 P3 P4        image store, notice 8 / 9
//   fvclient ... register-tiles PATH           map store, notice 0 / 1
//   fvclient ... map-info MAP ZOOM             map store, notice 2 / 3
//   fvclient ... map-tile MAP ZOOM X Y         map store, notice 4 / 5
//   fvclient ... make-synthesis-list KIND      map store, notice 6 / 7
//   fvclient ... synthesis-list                map store, prints the list
//   fvclient ... delete-synthesis-plan NO      map store, notice 10 / 11
//   fvclient ... take-notice add|map S [S ...] waits for a notice of one of the statuses
//
// A notice is taken as every client of the system takes it: a get, and once it is one
// of ours, the emptying set (4294967295, 4294967295); a notice for another client is
// left alone. Prints "notice = <status>, <detail>". Exit status: 0 for the success
// notice (make-tiles: result 0), 1 for the failure notice (result 1), 2 on time-out,
// error or bad use. The notice is polled every 20 ms (--poll-ms: as slowly as a client
// that polls once per cycle, for tests of the shared mailbox). Names that are not bound
// yet are asked for again until the time-out, so a program that is still starting is
// waited for.
//
// Every argument is checked before anything is sent: the IDL's unsigned longs take a
// whole number from 0 to 4294967295, its doubles a finite number; anything else is bad
// use, so a mistyped value never reaches a program wrapped or cut short.
//
// Thread-safety: parseArguments is a pure function; runInvocation initialises nothing
// itself but drives the ORB it is given, from one thread.
#pragma once

#include <omniORB4/CORBA.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace fv {
namespace tools {

constexpr int kClientDone = 0;      // the success notice
constexpr int kClientFailed = 1;    // the failure notice
constexpr int kClientNoAnswer = 2;  // time-out, refusal, error, and bad use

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
  // kClientFailed; any other status (make-tiles takes whatever comes) is no answer.
  std::uint32_t success;
  std::uint32_t failure;
};

const std::vector<Command>& commands();

struct ClientOptions {
  std::string naming = "127.0.0.1:2809";
  double timeout_s = 60;
  int poll_ms = 20;
};

// A command line taken apart. With usage_error nothing may be sent: `error` is printed
// (when there is one), then the usage text, and the program ends with `exit_code`.
struct Invocation {
  ClientOptions options;
  const Command* command = nullptr;
  ArgValues values;
  bool usage_error = false;
  std::string error;
  int exit_code = kClientDone;
};

// args: the command line without the program name.
Invocation parseArguments(const std::vector<std::string>& args);

extern const char* const kClientUsage;

// Sends the request of `invocation` (parsed without error) and waits for its answer;
// returns the exit status. CORBA exceptions from the calls are left to the caller.
int runInvocation(CORBA::ORB_ptr orb, const Invocation& invocation);

}  // namespace tools
}  // namespace fv
