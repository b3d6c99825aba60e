#include "stores/AdditionalDataStore.h"

#include "common/component_frame.h"
#include "common/log.h"
#include "stores/photo_import.h"
#include "stores/port_time.h"
#include "stores/store_settings.h"

namespace {

const char* const kProfile[] = {
    "implementation_id",
    "AdditionalDataStore",
    "type_name",
    "AdditionalDataStore",
    "description",
    "Image-additional-data store on SQLite",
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
    "c:/DBRelateData/AdditionalData.sqlite",
    "conf.default.import_on_first_start",
    "",
    "",
};

void fill(RTC::TimedStringSeq& value, const std::vector<std::string>& texts) {
  fv::stores::stampNow(value.tm);
  value.data.length(static_cast<CORBA::ULong>(texts.size()));
  for (CORBA::ULong i = 0; i < texts.size(); ++i) value.data[i] = texts[i].c_str();
}

}  // namespace

const char* const* additionalDataStoreProfile() { return kProfile; }

AdditionalDataStore::AdditionalDataStore(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_outCoordAdditinalDataOut("outCoordAdditinalData", m_outCoordAdditinalData),
      m_outAdditinalDataOut("outAdditinalData", m_outAdditinalData),
      m_AdditionalDBReqServPort("AdditionalDBReqServ"),
      m_AdditionalDBStsServPort("AdditionalDBStsServ"),
      m_notices("AddDBNotice"),
      m_CoordinateDataGet(m_requests),
      m_ShootingTimeDateGet(m_requests),
      m_AddDBReqRegistAddData(m_requests),
      m_AddDBReqMakeShootingPlanList(m_requests),
      m_AddDBReqGetShootingPlanList(m_planLists),
      m_AddDBNotice(m_notices) {}

AdditionalDataStore::~AdditionalDataStore() = default;

RTC::ReturnCode_t AdditionalDataStore::onInitialize() {
  addOutPort("outCoordAdditinalData", m_outCoordAdditinalDataOut);
  addOutPort("outAdditinalData", m_outAdditinalDataOut);

  m_AdditionalDBReqServPort.registerProvider(
      "CoordinateDataGet", "AdditionalDBReqServ::CoordinateDataGet", m_CoordinateDataGet);
  m_AdditionalDBReqServPort.registerProvider(
      "ShootingTimeDateGet", "AdditionalDBReqServ::ShootingTimeDateGet", m_ShootingTimeDateGet);
  m_AdditionalDBReqServPort.registerProvider("AddDBReqRegistAddData",
                                             "AdditionalDBReqServ::AddDBReqRegistAddData",
                                             m_AddDBReqRegistAddData);
  m_AdditionalDBReqServPort.registerProvider("AddDBReqMakeShootingPlanList",
                                             "AdditionalDBReqServ::AddDBReqMakeShootingPlanList",
                                             m_AddDBReqMakeShootingPlanList);
  m_AdditionalDBReqServPort.registerProvider("AddDBReqGetShootingPlanList",
                                             "AdditionalDBReqServ::AddDBReqGetShootingPlanList",
                                             m_AddDBReqGetShootingPlanList);
  m_AdditionalDBStsServPort.registerProvider("AddDBNotice", "AdditionalDBStsServ::AddDBNotice",
                                             m_AddDBNotice);
  addPort(m_AdditionalDBReqServPort);
  addPort(m_AdditionalDBStsServPort);

  bindParameter("database", m_database, "c:/DBRelateData/AdditionalData.sqlite");
  bindParameter("import_on_first_start", m_importOnFirstStart, "");

  bool created = false;
  fv::stores::Status s = fv::stores::openStoreDatabase(m_db, m_database, &created);
  m_catalogue.reset(new fv::stores::PhotoCatalogue(m_db));
  if (s) s = m_catalogue->initialise();
  m_service.reset(
      new fv::stores::AdditionalDataService(*m_catalogue, m_notices, *this, m_planLists));
  if (s) s = m_service->loadPlanLists();
  if (!s) {
    fv::log() << "[error]AdditionalDataStore: database " << m_database << ": " << s.message
              << std::endl;
    return RTC::RTC_ERROR;
  }
  fv::log() << "[debug]AdditionalDataStore: database " << m_database
            << (created ? " created" : " opened") << std::endl;
  if (created) {
    for (const std::string& folder : fv::stores::splitList(m_importOnFirstStart)) {
      fv::stores::registerPhotoFolder(*m_catalogue, folder);
    }
  }
  return RTC::RTC_OK;
}

RTC::ReturnCode_t AdditionalDataStore::onFinalize() {
  m_service.reset();
  m_catalogue.reset();
  m_db.close();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t AdditionalDataStore::onDeactivated(RTC::UniqueId) {
  m_requests.clear();
  m_notices.reset();
  if (m_service) m_service->reset();
  return RTC::RTC_OK;
}

RTC::ReturnCode_t AdditionalDataStore::onExecute(RTC::UniqueId) {
  fv::stores::serveNextRequest(
      m_notices, m_requests,
      [this](const fv::stores::AdditionalDataRequest& request) { m_service->serve(request); });
  return RTC::RTC_OK;
}

bool AdditionalDataStore::writeCoordinateRecords(const std::vector<std::string>& texts) {
  fill(m_outCoordAdditinalData, texts);
  return m_outCoordAdditinalDataOut.write();
}

bool AdditionalDataStore::writeShotRecords(const std::vector<std::string>& texts) {
  fill(m_outAdditinalData, texts);
  return m_outAdditinalDataOut.write();
}

extern "C" void AdditionalDataStoreInit(RTC::Manager* manager) {
  fv::registerComponent<AdditionalDataStore>(manager, kProfile);
}
