// A program's consumer table: each consumer on its row's port under the contract's names,
// found by its interface name, and guarded under the member name its row gives it.
#include "common/consumer_wiring.h"

#include <gtest/gtest.h>
#include <rtm/CorbaPort.h>
#include <rtm/testing/LocalOrb.h>

#include <string>
#include <tuple>
#include <vector>

#include "AdditinalDataDBControl.hh"
#include "MapDataDBControl.hh"
#include "common/log.h"
#include "contract/additional_data_store_contract.h"
#include "contract/map_data_store_contract.h"

namespace fv {
namespace {

// Two ports of one provider and one of another, with rows in an order no port keeps on
// its own, so the table's order is what shows.
struct Wired {
  RTC::CorbaPort req{contract::kAdditionalDBReqServ};
  RTC::CorbaPort sts{contract::kAdditionalDBStsServ};
  RTC::CorbaPort map{contract::kMapDataDBStsServ};
  RTC::CorbaConsumer<AdditionalDBReqServ::CoordinateDataGet> coordinates;
  RTC::CorbaConsumer<AdditionalDBReqServ::ShootingTimeDateGet> shots;
  RTC::CorbaConsumer<AdditionalDBStsServ::AddDBNotice> notice;
  RTC::CorbaConsumer<MapDataDBStsServ::MapDataDBNotice> map_notice;
  ConsumerWiring wiring{
      {&req, &contract::kShootingTimeDateGet, &shots},
      {&sts, &contract::kAddDBNotice, &notice},
      {&req, &contract::kCoordinateDataGet, &coordinates},
      {&map, &contract::kMapDataDBNotice, &map_notice},
  };
};

using Registered = std::tuple<std::string, std::string, const RTC::CorbaConsumerBase*>;

std::vector<Registered> registered(const RTC::CorbaPort& port) {
  std::vector<Registered> out;
  for (const RTC::CorbaPort::Consumer& c : port.consumers()) {
    out.emplace_back(c.instance_name, c.type_name, c.consumer);
  }
  return out;
}

TEST(ConsumerWiring, PutsEachConsumerOnItsRowsPortUnderTheContractsNamesInTheTablesOrder) {
  Wired w;
  w.wiring.registerOnPorts();
  EXPECT_EQ(registered(w.req),
            (std::vector<Registered>{
                {"ShootingTimeDateGet", "AdditionalDBReqServ::ShootingTimeDateGet", &w.shots},
                {"CoordinateDataGet", "AdditionalDBReqServ::CoordinateDataGet", &w.coordinates}}));
  EXPECT_EQ(
      registered(w.sts),
      (std::vector<Registered>{{"AddDBNotice", "AdditionalDBStsServ::AddDBNotice", &w.notice}}));
  EXPECT_EQ(registered(w.map),
            (std::vector<Registered>{
                {"MapDataDBNotice", "MapDataDBStsServ::MapDataDBNotice", &w.map_notice}}));
}

TEST(ConsumerWiring, FindsAConsumerByItsInterfaceNameOnly) {
  Wired w;
  struct Case {
    const char* name;
    const RTC::CorbaConsumerBase* expected;
  };
  const Case cases[] = {
      {"CoordinateDataGet", &w.coordinates},
      {"AddDBNotice", &w.notice},
      {"MapDataDBNotice", &w.map_notice},
      // Neither the member name, the type name, the port nor another case finds one.
      {"m_AddDBNoticeCons", nullptr},
      {"AdditionalDBStsServ::AddDBNotice", nullptr},
      {"AdditionalDBStsServ", nullptr},
      {"adddbnotice", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(w.wiring.find(c.name), c.expected) << c.name;
}

// The guard's lines carry the member name derived from each row; a consumer the table
// does not hold is not given another's name.
TEST(ConsumerWiring, GuardsEachCallUnderTheMemberNameItsRowGives) {
  rtm::testing::LocalOrb::orb();
  Wired w;
  RTC::CorbaConsumer<AdditionalDBStsServ::AddDBNotice> stray;
  bool called = false;
  fv::ScopedLogCapture cap;
  EXPECT_FALSE(
      w.wiring.call(w.coordinates, "usSetCoordinateDataGet", [&](auto*) { called = true; }));
  EXPECT_FALSE(w.wiring.call(w.shots, "usSetShootingTimeDateGet", [&](auto*) { called = true; }));
  EXPECT_FALSE(w.wiring.call(w.notice, "GetAddDBNotice", [&](auto*) { called = true; }));
  EXPECT_FALSE(w.wiring.call(w.map_notice, "GetMapDataDBNotice", [&](auto*) { called = true; }));
  EXPECT_FALSE(w.wiring.call(stray, "GetAddDBNotice", [&](auto*) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(cap.text(),
            "[nil]m_CoordinateDataGetCons is not assigned\n"
            "[nil]m_ShootingTimeDateGetCons is not assigned\n"
            "[nil]m_AddDBNoticeCons is not assigned\n"
            "[nil]m_MapDataDBNoticeCons is not assigned\n"
            "[nil]an unwired consumer is not assigned\n");
}

}  // namespace
}  // namespace fv
