// Every program of the system made in one process, with the service interfaces it
// registers read back from its ports: each provides exactly what its contract header
// lists, and every consumer of every program is registered on the port, with the
// instance and type names, of an interface some program provides. A provider or a
// consumer row spelt by hand, or a consumer put on the wrong port, fails here before a
// connection in etc/ finds it at run time. The shipped configuration is read as well:
// each program's consumers are exactly those its "connect." lines join, each to a
// program that provides that interface, so a consumer left out of a program's wiring
// (or a line for one it does not have) fails here too.
#include <coil/Properties.h>
#include <coil/stringutil.h>
#include <gtest/gtest.h>
#include <rtm/testing/LocalOrb.h>
#include <rtm/testing/ManualExecutionContext.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Orchenza.h"
#include "blendora/Blendora.h"
#include "common/log.h"
#include "contract/additional_data_store_contract.h"
#include "contract/blendora_contract.h"
#include "contract/map_data_store_contract.h"
#include "contract/parqueta_contract.h"
#include "contract/regento_contract.h"
#include "contract/rovanta_contract.h"
#include "contract/vistrel_contract.h"
#include "parqueta/Parqueta.h"
#include "regento/Regento.h"
#include "rovanta/Rovanta.h"
#include "stores/AdditionalDataStore.h"
#include "stores/MapDataStore.h"
#include "tests/support/temp_c_root.h"
#include "vistrel/Vistrel.h"

namespace fv {
namespace contract {
namespace {

// (port, instance name, type name)
using Name = std::tuple<std::string, std::string, std::string>;

struct Wired {
  std::set<Name> provided;
  std::vector<Name> consumed;
};

template <size_t N>
std::set<Name> listed(const ServiceInterface* const (&links)[N]) {
  std::set<Name> names;
  for (const ServiceInterface* link : links) names.insert({link->port, link->instance, link->type});
  return names;
}

// The program's registrations once its initialisation has run, as a manager would run it.
template <class Component>
Wired wired(const char* const* profile, const char* instance) {
  Component comp(nullptr);
  coil::Properties properties(profile);
  properties.setProperty("instance_name", instance);
  comp.setProperties(properties);
  rtm::testing::ManualExecutionContext ec(comp);
  Wired w;
  {
    fv::ScopedLogCapture quiet;
    if (ec.initialize() != RTC::RTC_OK) {
      ADD_FAILURE() << instance << " did not initialise: " << quiet.text();
      return w;
    }
  }
  for (const RTC::CorbaPort* port : comp.servicePorts()) {
    for (const RTC::CorbaPort::Provider& p : port->providers()) {
      w.provided.insert({port->getName(), p.instance_name, p.type_name});
    }
    for (const RTC::CorbaPort::Consumer& c : port->consumers()) {
      w.consumed.push_back({port->getName(), c.instance_name, c.type_name});
    }
  }
  ec.finalize();
  return w;
}

struct Program {
  const char* instance;
  Wired wired;
  std::set<Name> contract;
};

class Links : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rtm::testing::LocalOrb::orb();
    s_root = new fvtest::TempCRoot("fv-links");
    s_programs = new std::vector<Program>{
        {"Regento0", wired<regento::Regento>(regento::regentoProfile(), "Regento0"),
         listed(kRegentoProvides)},
        {"Orchenza0", wired<tools::Orchenza>(tools::orchenzaProfile(), "Orchenza0"),
         listed(kConsoleProvides)},
        {"Parqueta0", wired<parqueta::Parqueta>(parqueta::parquetaProfile(), "Parqueta0"),
         listed(kParquetaProvides)},
        {"Vistrel0", wired<vistrel::Vistrel>(vistrel::vistrelProfile(), "Vistrel0"),
         listed(kVistrelProvides)},
        {"Rovanta0", wired<rovanta::Rovanta>(rovanta::rovantaProfile(), "Rovanta0"),
         listed(kRovantaProvides)},
        {"Blendora0", wired<blendora::Blendora>(blendora::blendoraProfile(), "Blendora0"),
         listed(kBlendoraProvides)},
        {"AdditionalDataStore0",
         wired<::AdditionalDataStore>(::additionalDataStoreProfile(), "AdditionalDataStore0"),
         listed(kAdditionalDataStoreProvides)},
        {"MapDataStore0", wired<::MapDataStore>(::mapDataStoreProfile(), "MapDataStore0"),
         listed(kMapDataStoreProvides)},
    };
  }
  static void TearDownTestSuite() {
    delete s_programs;
    delete s_root;
  }

  static fvtest::TempCRoot* s_root;
  static std::vector<Program>* s_programs;
};

fvtest::TempCRoot* Links::s_root = nullptr;
std::vector<Program>* Links::s_programs = nullptr;

std::string text(const Name& n) {
  return std::get<0>(n) + " / " + std::get<1>(n) + " (" + std::get<2>(n) + ")";
}

TEST_F(Links, EveryProgramProvidesExactlyWhatItsContractLists) {
  for (const Program& program : *s_programs) {
    for (const Name& n : program.contract) {
      EXPECT_EQ(program.wired.provided.count(n), 1u)
          << program.instance << " does not provide " << text(n);
    }
    for (const Name& n : program.wired.provided) {
      EXPECT_EQ(program.contract.count(n), 1u)
          << program.instance << " provides " << text(n) << ", which its contract does not list";
    }
  }
}

TEST_F(Links, EveryConsumerJoinsAnInterfaceSomeProgramProvides) {
  std::set<Name> provided;
  for (const Program& program : *s_programs) {
    provided.insert(program.contract.begin(), program.contract.end());
  }
  size_t consumers = 0;
  for (const Program& program : *s_programs) {
    for (const Name& n : program.wired.consumed) {
      ++consumers;
      EXPECT_EQ(provided.count(n), 1u)
          << program.instance << " consumes " << text(n) << ", which no program provides";
    }
  }
  // Regento alone wires twenty-six; the sum says the programs were read at all.
  EXPECT_GE(consumers, 26u);
}

// A consumer as the shipped configuration joins it: "connect.<instance>.<port>.<interface>:
// <provider>" (the provider's port and interface the same), or ":
// <provider>.<port>.<interface>". The out-ports' lines have one part less and are not
// read here.
struct Connection {
  std::string provider;
  Name target;  // the provider's port and instance name; the type is the consumer's
};

using ConsumerKey = std::tuple<std::string, std::string, std::string>;  // (program, port, name)

std::map<ConsumerKey, Connection> shippedConnections() {
  coil::Properties conf;
  EXPECT_TRUE(conf.load(FV_SOURCE_DIR "/etc/system.conf"));
  const coil::Properties connect = conf.getNode("connect.");
  std::map<ConsumerKey, Connection> out;
  for (const std::string& key : connect.propertyNames()) {
    const std::vector<std::string> consumer = coil::splitList(key, '.');
    if (consumer.size() != 3) continue;
    const std::vector<std::string> value = coil::splitList(connect.getProperty(key), '.');
    Connection c;
    if (value.size() == 1) {
      c = {value[0], {consumer[1], consumer[2], ""}};
    } else if (value.size() == 3) {
      c = {value[0], {value[1], value[2], ""}};
    } else {
      ADD_FAILURE() << "connect." << key << " names no provider it can be joined to";
      continue;
    }
    out[{consumer[0], consumer[1], consumer[2]}] = c;
  }
  return out;
}

TEST_F(Links, EveryConsumerIsJoinedByTheShippedConfigurationToAProviderOfItsInterface) {
  std::map<std::string, const Program*> by_instance;
  for (const Program& program : *s_programs) by_instance[program.instance] = &program;
  std::map<ConsumerKey, Connection> connections = shippedConnections();
  ASSERT_FALSE(connections.empty());

  for (const Program& program : *s_programs) {
    std::set<Name> once;
    for (const Name& n : program.wired.consumed) {
      EXPECT_TRUE(once.insert(n).second) << program.instance << " consumes " << text(n) << " twice";
      const auto found = connections.find({program.instance, std::get<0>(n), std::get<1>(n)});
      if (found == connections.end()) {
        ADD_FAILURE() << program.instance << " consumes " << text(n)
                      << ", which the shipped configuration does not join";
        continue;
      }
      const Connection& c = found->second;
      const auto provider = by_instance.find(c.provider);
      const Name target{std::get<0>(c.target), std::get<1>(c.target), std::get<2>(n)};
      EXPECT_TRUE(provider != by_instance.end() && provider->second->contract.count(target) == 1)
          << program.instance << "'s " << text(n) << " is joined to " << c.provider << "'s "
          << text(target) << ", which " << c.provider << " does not provide";
      connections.erase(found);
    }
  }
  // What is left joins a consumer no program has: the layer never reads such a line.
  for (const auto& left : connections) {
    ADD_FAILURE() << "connect." << std::get<0>(left.first) << "." << std::get<1>(left.first) << "."
                  << std::get<2>(left.first) << " joins a consumer " << std::get<0>(left.first)
                  << " does not register";
  }
}

}  // namespace
}  // namespace contract
}  // namespace fv
