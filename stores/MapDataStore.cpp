#include "stores/MapDataStore.h"

#include "common/component_frame.h"
#include "common/paths.h"
#include "contract/map_data_store_contract.h"
#include "stores/port_time.h"

namespace {

// Assigning a const char* to a CORBA string member copies the characters, so text may go away
// afterwards. A NUL inside text would end the copy there.
void fill(RTC::TimedString& value, const std::string& text) {
  fv::stores::stampNow(value.tm);
  value.data = text.c_str();
}

}  // namespace

// The returned pointer refers to the vector's own array; being static, the vector is built once
// and keeps the pointer valid after the call.
const char* const* mapDataStoreProfile() {
  static const std::vector<const char*> profile = fv::stores::storeProfile(
      "MapDataStore", "Map-data store on SQLite", {"conf.default.database", fv::kMapDataDatabase});
  return profile.data();
}

MapDataStore::MapDataStore(RTC::Manager* manager)
    : StoreFrame(manager, "MapDataStore", fv::contract::kMapDataDBNotice.instance,
                 fv::kMapDataDatabase),
      m_outMapAdditinalDataInfoOut("outMapAdditinalDataInfo", m_outMapAdditinalDataInfo),
      m_outMapAdditinalDataOut("outMapAdditinalData", m_outMapAdditinalData),
      m_MapDataDBReqServPort(fv::contract::kMapDataDBReqServ),
      m_MapDataDBStsServPort(fv::contract::kMapDataDBStsServ),
      m_planList("[]"),
      m_MapDBReqRegistAddData(m_requests),
      m_MapDBReqGetAddDataInfo(m_requests),
      m_MapDBReqGetAddData(m_requests),
      m_MapDBReqMakeSynthesisPlanList(m_requests),
      m_MapDBReqGetSynthesisPlanList(m_planList),
      m_MapDBReqDelSynthesisPlanList(m_requests),
      m_MapDataDBNotice(m_notices) {}

MapDataStore::~MapDataStore() = default;

void MapDataStore::addStorePorts() {
  addOutPort("outMapAdditinalDataInfo", m_outMapAdditinalDataInfoOut);
  addOutPort("outMapAdditinalData", m_outMapAdditinalDataOut);

  fv::contract::provide(m_MapDataDBReqServPort, fv::contract::kMapDBReqRegistAddData,
                        m_MapDBReqRegistAddData);
  fv::contract::provide(m_MapDataDBReqServPort, fv::contract::kMapDBReqGetAddDataInfo,
                        m_MapDBReqGetAddDataInfo);
  fv::contract::provide(m_MapDataDBReqServPort, fv::contract::kMapDBReqGetAddData,
                        m_MapDBReqGetAddData);
  fv::contract::provide(m_MapDataDBReqServPort, fv::contract::kMapDBReqMakeSynthesisPlanList,
                        m_MapDBReqMakeSynthesisPlanList);
  fv::contract::provide(m_MapDataDBReqServPort, fv::contract::kMapDBReqGetSynthesisPlanList,
                        m_MapDBReqGetSynthesisPlanList);
  fv::contract::provide(m_MapDataDBReqServPort, fv::contract::kMapDBReqDelSynthesisPlanList,
                        m_MapDBReqDelSynthesisPlanList);
  fv::contract::provide(m_MapDataDBStsServPort, fv::contract::kMapDataDBNotice, m_MapDataDBNotice);
  addPort(m_MapDataDBReqServPort);
  addPort(m_MapDataDBStsServPort);
}

// Passing *this as the MapDataOutputs ties the service to this component, which must outlive it.
// m_planList is the object the get servant reads.
std::unique_ptr<fv::stores::MapDataService> MapDataStore::makeService(
    fv::stores::MapCatalogue& catalogue) {
  return std::make_unique<fv::stores::MapDataService>(catalogue, m_notices, *this, m_planList);
}

fv::stores::Status MapDataStore::loadLists(fv::stores::MapDataService& service) {
  return service.loadPlanList();
}

// write() without an argument sends the variable bound to the port in the constructor, so it must
// be filled first.
bool MapDataStore::writeMapInfo(const std::string& text) {
  fill(m_outMapAdditinalDataInfo, text);
  return m_outMapAdditinalDataInfoOut.write();
}

// Uses its own variable, so a tile record never overwrites the map information held for the other
// port.
bool MapDataStore::writeTileRecord(const std::string& text) {
  fill(m_outMapAdditinalData, text);
  return m_outMapAdditinalDataOut.write();
}

extern "C" void MapDataStoreInit(RTC::Manager* manager) {
  fv::registerComponent<MapDataStore>(manager, mapDataStoreProfile());
}
