#include "stores/MapDataStore.h"

#include "common/component_frame.h"
#include "common/log.h"
#include "stores/port_time.h"
#include "stores/store_settings.h"

namespace {

const char* const kProfile[] = {
    "implementation_id",
    "MapDataStore",
    "type_name",
    "MapDataStore",
    "description",
    "Map-data store on SQLite",
    "version",
    "1.0.0",
    "vendor",
    "Korvel",
    "category",
    "Data Store",
    "activity_type",
    "PERIODIC",
    "kind",
    "DataFlowComponent",
    "max_instance",
    "1",
    "language",
    "C++",
    "lang_type",
    "compile",
    "conf.default.database",
    "c:/DBRelateData/MapData.sqlite",
    "",
};

void fill(RTC::TimedString& value, const std::string& text) {
  fv::stores::stampNow(value.tm);
  value.data = text.c_str();
}

}  // namespace

const char* const* mapDataStoreProfile() { return kProfile; }

MapDataStore::MapDataStore(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_outMapAdditinalDataInfoOut("outMapAdditinalDataInfo", m_outMapAdditinalDataInfo),
      m_outMapAdditinalDataOut("outMapAdditinalData", m_outMapAdditinalData),
      m_MapDataDBReqServPort("MapDataDBReqServ"),
      m_MapDataDBStsServPort("MapDataDBStsServ"),
      m_notices("MapDataDBNotice"),
      m_MapDBReqRegistAddData(m_requests),
      m_MapDBReqGetAddDataInfo(m_requests),
      m_MapDBReqGetAddData(m_requests),
      m_MapDBReqMakeSynthesisPlanList(m_requests),
      m_MapDBReqGetSynthesisPlanList(m_planList),
      m_MapDBReqDelSynthesisPlanList(m_requests),
      m_MapDataDBNotice(m_notices) {}

MapDataStore::~MapDataStore() = default;

RTC::ReturnCode_t MapDataStore::onInitialize() {
  addOutPort("outMapAdditinalDataInfo", m_outMapAdditinalDataInfoOut);
  addOutPort("outMapAdditinalData", m_outMapAdditinalDataOut);

  m_MapDataDBReqServPort.registerProvider(
      "MapDBReqRegistAddData", "MapDataDBReqServ::MapDBReqRegistAddData", m_MapDBReqRegistAddData);
  m_MapDataDBReqServPort.registerProvider("MapDBReqGetAddDataInfo",
                                          "MapDataDBReqServ::MapDBReqGetAddDataInfo",
                                          m_MapDBReqGetAddDataInfo);
  m_MapDataDBReqServPort.registerProvider(
      "MapDBReqGetAddData", "MapDataDBReqServ::MapDBReqGetAddData", m_MapDBReqGetAddData);
  m_MapDataDBReqServPort.registerProvider("MapDBReqMakeSynthesisPlanList",
                                          "MapDataDBReqServ::MapDBReqMakeSynthesisPlanList",
                                          m_MapDBReqMakeSynthesisPlanList);
  m_MapDataDBReqServPort.registerProvider("MapDBReqGetSynthesisPlanList",
                                          "MapDataDBReqServ::MapDBReqGetSynthesisPlanList",
                                          m_MapDBReqGetSynthesisPlanList);
  m_MapDataDBReqServPort.registerProvider("MapDBReqDelSynthesisPlanList",
                                          "MapDataDBReqServ::MapDBReqDelSynthesisPlanList",
                                          m_MapDBReqDelSynthesisPlanList);
  m_MapDataDBStsServPort.registerProvider("MapDataDBNotice", "MapDataDBStsServ::MapDataDBNotice",
                                          m_MapDataDBNotice);
  addPort(m_MapDataDBReqServPort);
  addPort(m_MapDataDBStsServPort);

  bindParameter("database", m_database, "c:/DBRelateData/MapData.sqlite");

  bool created = false;
  fv::stores::Status s = fv::stores::openStoreDatabase(m_db, m_database, &created);
  m_catalogue.reset(new fv::stores::MapCatalogue(m_db));
  if (s) s = m_catalogue->initialise();
  m_service.reset(new fv::stores::MapDataService(*m_catalogue, m_notices, *this, m_planList));
  if (s) s = m_service->loadPlanList();
  if (!s) {
    fv::log() << "[error]MapDataStore: database " << m_database << ": " << s.message << std::endl;
    return RTC::RTC_ERROR;
  }
  fv::log() << "[debug]MapDataStore: database " << m_database << (created ? " created" : " opened")
            << std::endl;
  return RTC::RTC_OK;
}

RTC::ReturnCode_t MapDataStore::onFinalize() {
  m_service.reset();
  m_catalogue.reset();
  m_db.close();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t MapDataStore::onDeactivated(RTC::UniqueId) {
  m_requests.clear();
  m_notices.reset();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t MapDataStore::onExecute(RTC::UniqueId) {
  fv::stores::serveNextRequest(
      m_notices, m_requests,
      [this](const fv::stores::MapDataRequest& request) { m_service->serve(request); });
  return RTC::RTC_OK;
}

bool MapDataStore::writeMapInfo(const std::string& text) {
  fill(m_outMapAdditinalDataInfo, text);
  return m_outMapAdditinalDataInfoOut.write();
}

bool MapDataStore::writeTileRecord(const std::string& text) {
  fill(m_outMapAdditinalData, text);
  return m_outMapAdditinalDataOut.write();
}

extern "C" void MapDataStoreInit(RTC::Manager* manager) {
  fv::registerComponent<MapDataStore>(manager, kProfile);
}
