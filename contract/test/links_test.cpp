// Every program of the system made in one process, with the service interfaces it
// registers read back from its ports: each provides exactly what its contract header
// lists, and every consumer of every program is registered on the port, with the
// instance and type names, of an interface some program provides. A provider or a
// consumer row spelt by hand, or a consumer put on the wrong port, fails here before a
// connection in etc/ finds it at run time.
#include <gtest/gtest.h>
#include <rtm/testing/LocalOrb.h>
#include <rtm/testing/ManualExecutionContext.h>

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

}  // namespace
}  // namespace contract
}  // namespace fv
